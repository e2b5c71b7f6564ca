// SPDX-License-Identifier: MIT
// Extraction on several workers: the same tree as on one, and a cancel
// that stops them all.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <stop_token>
#include <thread>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "downloads/extract.h"
#include "extract_support.h"
#include "support/testutil.h"
#include "support/zipmaker.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace extracttest;
using namespace recomp::downloads;
namespace fs = std::filesystem;

namespace {

// Everything below root as a name → what it is: kind, mode, bytes or
// link target (with tmp for the folder it is in). Links are not followed.
std::map<std::string, std::string> treeOf(const std::string& root, const std::string& tmp) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(fs::path(root), ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string rel = p.lexically_relative(fs::path(root)).generic_string();
    const fs::file_status st = fs::symlink_status(p);
    std::string what = fs::is_symlink(st) ? "link " + replaceAll(fs::read_symlink(p).string(), tmp, "<tmp>")
                       : fs::is_directory(st) ? "folder"
                                              : "file " + slurp(p.string());
#ifndef _WIN32
    struct stat s;
    if (::lstat(p.c_str(), &s) == 0) what += " mode " + std::to_string(s.st_mode & 07777);
#endif
    out[rel] = what;
  }
  return out;
}

// Many files of many sizes in nested folders, as a code host's archive of
// a project has them: folder entries or not, modes, a link, an empty folder.
std::vector<Item> projectItems() {
  std::vector<Item> items = {folder("p-1/")};
  for (int i = 0; i < 240; i++) {
    const std::string dir = "p-1/d" + std::to_string(i % 7) + "/e" + std::to_string(i % 3) + "/";
    if (i % 40 == 0) items.push_back(folder(dir));
    const size_t size = i % 60 == 0 ? (size_t(1) << 19) + size_t(i) : size_t(i) * 97 % 20000;
    items.push_back(file(dir + "f" + std::to_string(i) + ".c", sampleData(size, unsigned(i)), i % 9 == 0 ? 0755 : 0644));
  }
  items.push_back(dosFile("p-1/DOS.TXT", "dos"));
  items.push_back(symlinkTo("p-1/d0/link", "e0"));
  items.push_back(folder("p-1/empty/"));
  return items;
}

}  // namespace

// Each case's tree (and error) on four workers is the one on one worker,
// byte for byte, modes included: the project archive fresh and again over
// a changed tree, and the hostile ones that stop or refuse it.
TEST_F(Unzip, SeveralWorkersMakeTheTreeOneMakes) {
  using Setup = std::function<void(const std::string& dest, const std::string& outside)>;
  struct Case {
    const char* what;
    std::string zip;
    Setup setup;
  };
  const Setup none = [](const std::string&, const std::string&) {};
  const std::vector<Item> project = projectItems();
  const std::string projectZip = zipOf(project);
  auto with = [&](std::vector<Item> extra, size_t at) {
    std::vector<Item> v = project;
    v.insert(v.begin() + long(at), extra.begin(), extra.end());
    return zipOf(v);
  };
  using namespace std::string_literals;
  std::vector<Case> cases = {
      {"a project", projectZip, none},
      {"again over a changed tree", projectZip,
       [&](const std::string& dest, const std::string&) {
         ASSERT_OK(unzip(projectZip, dest));
         ASSERT_OK(writeFile(paths::join({dest, native("d1/e1/f1.c")}), "edited", 0644));
         ASSERT_OK(removeFile(paths::join({dest, native("d2/e2/f2.c")})));
         ASSERT_OK(writeFile(paths::join({dest, native("d3/mine.txt")}), "mine", 0644));
       }},
      {"an entry outside half-way", with({file("p-1/../x", "evil")}, 120), none},
      {"a name with a NUL half-way", with({file("p-1/a\0b"s, "x")}, 120), none},
      {"a name twice", with({file("p-1/d0/e0/f0.c", "the later one")}, 200), none},
      {"a file where a folder goes", projectZip,
       [](const std::string& dest, const std::string&) {
         ASSERT_OK(writeFile(paths::join({dest, "d4"}), "in the way", 0644));
       }},
      {"a top-level .git", with({folder("p-1/.git/"), file("p-1/.git/HEAD", "x")}, 10), none},
      {"a hard link in the tree", projectZip,
       [](const std::string& dest, const std::string& outside) {
         ASSERT_OK(makeDirs(paths::join({dest, "d5", "e2"})));
         const std::string other = paths::join({outside, "shared"});
         ASSERT_OK(writeFile(other, "shared", 0644));
         ASSERT_TRUE(hardLink(other, paths::join({dest, native("d5/e2/f5.c")})));
       }},
      {"a link to a folder in the tree", projectZip,
       [](const std::string& dest, const std::string& outside) {
         if (!makeLink(outside, paths::join({dest, "d6"}), true)) GTEST_SKIP() << "no links here";
       }},
      {"a link to a file in the tree", projectZip,
       [](const std::string& dest, const std::string& outside) {
         ASSERT_OK(makeDirs(paths::join({dest, "d0", "e0"})));
         ASSERT_OK(writeFile(paths::join({outside, "t"}), "outside", 0644));
         if (!makeLink(paths::join({outside, "t"}), paths::join({dest, native("d0/e0/f0.c")}), false))
           GTEST_SKIP() << "no links here";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string& zip = c.zip;
    std::string errors[2];
    std::map<std::string, std::string> trees[2], outsides[2];
    for (int k = 0; k < 2; k++) {
      TempDir t;
      const std::string d = t.sub("dest"), outside = t.sub("outside");
      c.setup(d, outside);
      if (IsSkipped() || HasFatalFailure()) return;
      UnzipOptions opt;
      opt.workers = k == 0 ? 1 : 4;
      errors[k] = replaceAll(unzip(zip, d, opt).text(), t.path(), "<tmp>");
      trees[k] = treeOf(d, t.path());
      outsides[k] = treeOf(outside, t.path());
    }
    EXPECT_EQ(errors[1], errors[0]);
    EXPECT_TRUE(trees[1] == trees[0]);
    EXPECT_TRUE(outsides[1] == outsides[0]);
    EXPECT_GT(trees[0].size(), 10u);
  }
}

// A cancel stops every worker at once: the call returns cancelled, and each
// file is either whole or not there, with no temporary file left.
TEST_F(Unzip, ACancelStopsEveryWorker) {
  std::vector<Item> items = {folder("p/")};
  for (int i = 0; i < 32; i++) items.push_back(file("p/f" + std::to_string(i), sampleData(1 << 18, unsigned(i))));
  const std::string zip = zipOf(items);
  std::stop_source cancel;
  std::thread canceller([&] {
    for (int i = 0; i < 5000 && !exists(at("f1")); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cancel.request_stop();
  });
  UnzipOptions opt;
  opt.stop = cancel.get_token();
  opt.workers = 4;
  Error err = unzip(zip, dest, opt);
  canceller.join();
  EXPECT_TRUE(err.is(Error::Kind::kCancelled)) << err.text();
  EXPECT_EQ(err.text(), "extracting into " + dest + ": cancelled");
  size_t whole = 0;
  for (const DirEntry& e : listDir(dest)) {
    const int i = std::stoi(e.name.substr(1));
    EXPECT_EQ(slurp(at(e.name)), items[size_t(i) + 1].data) << e.name;
    whole++;
  }
  EXPECT_LT(whole, items.size() - 1);
}
