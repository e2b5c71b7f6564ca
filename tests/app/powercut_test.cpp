// SPDX-License-Identifier: MIT
// A power cut, simulated: the build folder, the state and the archive cache
// on an ext4 file system in a file, loop-mounted; the cut is a copy of that
// file taken at a moment (what the disk holds then, without what the
// kernel has not written yet), which is then mounted read-only in the
// original's place for the next start. Needs root and a loop device;
// skipped otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/app.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "downloads/cache.h"
#include "downloads/hosts.h"
#include "game/buildinfo.h"
#include "support/codehost.h"
#include "support/testutil.h"
#include "support/zipmaker.h"
#include "term/term.h"
#include "ticks.h"

namespace recomp::app {
namespace {

using namespace base;
using game::kCommit;
using ui::Screen;

const char* kManifest = R"({
  "title": "Skarncliff", "repo": "test/skarn-recomp",
  "game": {"name": "Skarncliff", "files": ["game.bin"]},
  "setup": {"linux": ["sh", "setup.sh"]},
  "play": "Skarncliff*(recomp).*"
})";

Error run(const std::string& name, std::vector<std::string> args, std::string* out = nullptr) {
  term::Cmd c = term::command(name, std::move(args));
  std::string ignored;
  return c.output(out ? *out : ignored);
}

// An ext4 file system in a file, on a loop device, mounted at a folder.
class Disk {
 public:
  Disk(std::string image, std::string at) : image_(std::move(image)), at_(std::move(at)) {}
  ~Disk() { (void)unmount(); }
  Error make() {
    if (Error e = run("truncate", {"-s", "160M", image_})) return e;
    return run("mkfs.ext4", {"-q", "-F", image_});
  }
  Error mount(bool readOnly = false) {
    std::string dev;
    if (Error e = run("losetup", {"-f", "--show", image_}, &dev)) return e;
    dev_ = trimSpace(dev);
    if (Error e = makeDirs(at_)) return e;
    return run("mount", {"-o", readOnly ? "ro" : "rw", dev_, at_});
  }
  Error unmount() {
    if (dev_.empty()) return {};
    Error e = run("umount", {at_});
    if (!e) e = run("losetup", {"-d", dev_});
    dev_.clear();
    return e;
  }
  // The cut: the image as the disk holds it now. Writes reach the image
  // file through the loop device only once the file system sends them.
  Error copyTo(const std::string& p) const {
    std::error_code ec;
    std::filesystem::copy_file(image_, p, ec);
    return ec ? Error::of("copy " + image_ + ": " + ec.message()) : Error();
  }

 private:
  std::string image_, at_, dev_;
};

class PowerCut : public ::testing::Test {
 protected:
  TempDir t;
  const std::string disk = t.path() + "/disk";
  fake::CodeHost host;
  ScopedEnv env{{"HOME", disk + "/home"},
                {"XDG_CONFIG_HOME", disk + "/config"},
                {"XDG_CACHE_HOME", disk + "/cache"},
                {"TMPDIR", t.sub("tmp")},
                {"TARNWICK_ARCHIVE_URL", host.url()}};
  struct Treat {
    explicit Treat(const std::string& url) { downloads::treatAsCodeHost(url); }
    ~Treat() { downloads::treatAsCodeHost(""); }
  } treat{host.url()};
  std::unique_ptr<Disk> mounted;
  std::unique_ptr<App> a;
  const std::string game = t.sub("the game");
  const std::string top = "skarn-recomp-" + kCommit + "/";
  std::vector<std::pair<std::string, std::string>> files;  // the archive's, as the tree must hold them

  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "a loop-mounted file system needs root";
    if (!fileExists("/dev/loop-control")) GTEST_SKIP() << "no loop devices (/dev/loop-control)";
    mounted = std::make_unique<Disk>(t.path() + "/disk.img", disk);
    ASSERT_OK(mounted->make());
    if (Error e = mounted->mount()) GTEST_SKIP() << "cannot mount a loop device here: " << e.text();
    t.file("the game/game.bin", "x");
    for (int i = 0; i < 20; i++) files.push_back({strf("src/part%d.c", i), fake::sampleData(20000 + i)});
  }
  void serveSetup(const std::string& script) {
    std::vector<fake::Item> items{fake::folder(top), fake::file(top + "setup.sh", script)};
    for (const auto& [name, data] : files) items.push_back(fake::file(top + name, data));
    host.on("/test/skarn-recomp/archive/" + kCommit + ".zip", {200, fake::buildZip(items)});
  }
  void startBuild() {
    ASSERT_OK(newAppFrom(kManifest, a));
    a->flow().folderChosen(Folder::kGame, game);
    a->flow().build();
    ASSERT_EQ(a->flow().screen(), Screen::kWork);
  }
  void settle() {
    ASSERT_NO_FATAL_FAILURE(tickUntilBuilt(*a));
    ASSERT_FALSE(a->buildRun().running());
  }
  // Cuts the power now; the next start finds the disk as it was then.
  void cutAndStartAgain() {
    const std::string cut = t.path() + "/cut.img";
    ASSERT_OK(mounted->copyTo(cut));
    a.reset();
    ASSERT_OK(mounted->unmount());
    mounted = std::make_unique<Disk>(cut, disk);
    ASSERT_OK(mounted->mount(true));
    ASSERT_OK(newAppFrom(kManifest, a));
  }
  std::string repo() { return disk + "/home/recomp/skarn-recomp"; }
  std::string launcher() { return repo() + "/Skarncliff (recomp).sh"; }
};

TEST_F(PowerCut, RightAfterTheDoneScreenTheBuildIsWhole) {
  serveSetup("printf 'echo play\\n' > 'Skarncliff (recomp).sh'\n");
  ASSERT_NO_FATAL_FAILURE(startBuild());
  ASSERT_NO_FATAL_FAILURE(settle());
  ASSERT_EQ(a->flow().screen(), Screen::kDone) << a->buildRun().progress().reason;
  ASSERT_NO_FATAL_FAILURE(cutAndStartAgain());
  EXPECT_EQ(a->flow().screen(), Screen::kDone);
  EXPECT_EQ(a->flow().state().built, kCommit);
  EXPECT_EQ(slurp(launcher()), "echo play\n");
  for (const auto& [name, data] : files) EXPECT_TRUE(slurp(repo() + "/" + name) == data) << name << " lost its bytes";
  // The archive kept for the next build is whole too.
  const std::string kept =
      downloads::archiveCache("test/skarn-recomp") + "/" + downloads::archiveName("test/skarn-recomp", kCommit);
  EXPECT_OK(downloads::checkDigest(kept));
}

// The cut comes once the disk holds the names of what the setup made but
// not yet their bytes (a journal commit, which another file's fsync forces,
// without the data, which ext4 writes later).
TEST_F(PowerCut, ALauncherWithoutBytesShowsNoDoneScreen) {
  serveSetup(
      "printf 'echo play\\n' > 'Skarncliff (recomp).sh'\n"
      "dd if=/dev/null of=committed conv=fsync 2>/dev/null\n"
      "touch ready\n"
      "sleep 60\n");
  ASSERT_NO_FATAL_FAILURE(startBuild());
  for (int i = 0; i < 3000 && !fileExists(repo() + "/ready"); i++) {
    ASSERT_TRUE(a->update());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fileExists(repo() + "/ready"));
  ASSERT_NO_FATAL_FAILURE(cutAndStartAgain());
  ASSERT_TRUE(fileExists(launcher())) << "the cut came before the names were on the disk";
  // The kernel writes data back when it likes: on a machine busy writing
  // elsewhere (a build beside the tests) it may have done so before the cut.
  // Then this moment could not be made, which says nothing of the program.
  if (slurp(launcher()) != "") GTEST_SKIP() << "the kernel wrote the launcher's bytes back before the cut";
  EXPECT_EQ(a->flow().screen(), Screen::kStart);
  EXPECT_EQ(a->flow().message(), kInterruptedMessage);
}

}  // namespace
}  // namespace recomp::app
