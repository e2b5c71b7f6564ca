// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "downloads/archive.h"
#include "support/codehost.h"
#include "support/zipmaker.h"
#include "support/testutil.h"

using namespace fake;

namespace {

using namespace recomp;
using namespace recomp::base;
using namespace recomp::downloads;

const std::string kPath = "/o/r/archive/v1.zip";

class Fetch : public ::testing::Test {
 protected:
  TempDir tmp;
  CodeHost host;
  std::string tmpdir = tmp.sub("tmp");
  std::string dest = paths::join({tmp.path(), "dest"});
  ScopedEnv env{{"TMPDIR", tmpdir},
                {"TMP", tmpdir},
                {"TEMP", tmpdir},
                {"TARNWICK_ARCHIVE_URL", host.url()},
                {"no_proxy", "127.0.0.1"},
                {"NO_PROXY", "127.0.0.1"}};

  const std::string zip = buildZip({folder("r-v1/"), file("r-v1/README", "readme"), file("r-v1/src/main.c", sampleData(300000)),
                                    file("r-v1/run.sh", "#!/bin/sh\n", 0755)});

  // Temporary archives left in the temporary folder.
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    for (const DirEntry& e : listDir(tmpdir))
      if (paths::match("recomp-*.zip", e.name)) out.push_back(e.name);
    return out;
  }
  std::string at(const std::string& rel) { return paths::join({dest, rel}); }
};

}  // namespace

TEST_F(Fetch, DownloadsAndExtractsTheArchive) {
  host.on(kPath, {200, zip});
  Error err = fetch("o/r", "v1", dest);
  ASSERT_OK(err);
  EXPECT_EQ(slurp(at("README")), "readme");
  EXPECT_EQ(slurp(at("src/main.c")), sampleData(300000));
  EXPECT_EQ(host.hits(kPath), 1);
  EXPECT_TRUE(leftovers().empty());
  // Only the User-Agent is ours; the rest is what any GET needs.
  Seen seen = host.last();
  EXPECT_EQ(seen.target, kPath);
  EXPECT_EQ(seen.headers["user-agent"], "recomp-installer");
  for (const auto& [name, value] : seen.headers)
    EXPECT_TRUE(name == "host" || name == "user-agent" || name == "connection") << name << ": " << value;
}

TEST_F(Fetch, LeavesAGitWorkingCopyAlone) {
  host.on(kPath, {200, zip});
  ASSERT_OK(makeDirs(at(".git")));
  ASSERT_OK(writeFile(at("README"), "local", 0644));
  EXPECT_OK(fetch("o/r", "v1", dest));
  EXPECT_EQ(host.total(), 0);
  EXPECT_EQ(slurp(at("README")), "local");
  // A file named .git is no working copy.
  TempDir other;
  std::string d2 = other.sub("d");
  ASSERT_OK(writeFile(paths::join({d2, ".git"}), "gitdir: elsewhere", 0644));
  EXPECT_OK(fetch("o/r", "v1", d2));
  EXPECT_EQ(slurp(paths::join({d2, "README"})), "readme");
}

TEST_F(Fetch, AStatusOtherThan200StopsBeforeTheBody) {
  // A temporary folder that does not exist: any attempt to make the
  // temporary file would change the error.
  ScopedEnv noTmp{{"TMPDIR", tmpdir + "-missing"}, {"TMP", tmpdir + "-missing"}, {"TEMP", tmpdir + "-missing"}};
  const std::pair<int, const char*> cases[] = {
      {404, "downloading o/r: 404 Not Found"},
      {500, "downloading o/r: 500 Internal Server Error"},
      {403, "downloading o/r: 403 Forbidden"},
  };
  for (const auto& [status, text] : cases) {
    host.on(kPath, {status, zip});
    EXPECT_EQ(fetch("o/r", "v1", dest).text(), text);
  }
  EXPECT_FALSE(isDir(dest));
}

TEST_F(Fetch, FollowsRedirects) {
  host.on(kPath, {302, "the body of a redirect is not the archive", "/codeload/o/r/zip/v1"});
  host.on("/codeload/o/r/zip/v1", {200, zip});
  Error err = fetch("o/r", "v1", dest);
  ASSERT_OK(err);
  EXPECT_EQ(slurp(at("README")), "readme");
  EXPECT_EQ(host.hits("/codeload/o/r/zip/v1"), 1);
}

TEST_F(Fetch, ABodyThatBreaksOffIsADownloadError) {
  Reply cut{200, zip};
  cut.cutAfter = zip.size() / 2;
  host.on(kPath, cut);
  Error err = fetch("o/r", "v1", dest);
  ASSERT_TRUE(err);
  EXPECT_TRUE(startsWith(err.text(), "downloading o/r: ")) << err.text();
  EXPECT_TRUE(leftovers().empty());
  EXPECT_FALSE(fileExists(at("README")));
}

TEST_F(Fetch, ARequestThatFailsGivesTheClientsError) {
  std::string closed;
  {
    CodeHost gone;
    closed = gone.url();
  }
  ScopedEnv url{{"TARNWICK_ARCHIVE_URL", closed}};
  Error err = fetch("o/r", "v1", dest);
  ASSERT_TRUE(err);
  EXPECT_FALSE(startsWith(err.text(), "downloading")) << err.text();
  EXPECT_NE(err.text().find(closed + kPath), std::string::npos) << err.text();
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(Fetch, ArchiveErrorsComeBackAndTheTemporaryFileGoes) {
  const std::pair<std::string, std::string> cases[] = {
      {"this is no archive", "not a ZIP archive"},
      {buildZip({file("r-v1/ok", "ok"), file("r-v1/../x", "evil")}), "r-v1/../x: a path outside the folder"},
  };
  for (const auto& [body, text] : cases) {
    host.on(kPath, {200, body});
    Error err = fetch("o/r", "v1", dest);
    ASSERT_TRUE(err);
    EXPECT_NE(err.text().find(text), std::string::npos) << err.text();
    EXPECT_TRUE(leftovers().empty());
  }
  EXPECT_FALSE(fileExists(paths::join({tmp.path(), "x"})));
}

TEST_F(Fetch, ATemporaryFileThatCannotBeMadeGivesTheFileSystemsError) {
  std::string missing = paths::join({tmp.path(), "no", "such"});
  ScopedEnv noTmp{{"TMPDIR", missing}, {"TMP", missing}, {"TEMP", missing}};
  host.on(kPath, {200, zip});
  Error err = fetch("o/r", "v1", dest);
  ASSERT_TRUE(err);
  EXPECT_FALSE(startsWith(err.text(), "downloading")) << err.text();
  EXPECT_NE(err.text().find("recomp-"), std::string::npos) << err.text();
}

TEST_F(Fetch, RunningTwiceOverwritesAndKeepsOtherFiles) {
  host.on(kPath, {200, zip});
  ASSERT_OK(fetch("o/r", "v1", dest));
  ASSERT_OK(writeFile(at("README"), "edited locally, and longer", 0644));
  ASSERT_OK(writeFile(at("src/extra.c"), "mine", 0644));
  Error err = fetch("o/r", "v1", dest);
  ASSERT_OK(err);
  EXPECT_EQ(slurp(at("README")), "readme");
  EXPECT_EQ(slurp(at("src/extra.c")), "mine");
  EXPECT_EQ(host.hits(kPath), 2);
  EXPECT_TRUE(leftovers().empty());
}
