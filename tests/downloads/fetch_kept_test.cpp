// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/platform.h"
#include "base/text.h"
#include "downloads/cache.h"
#include "downloads/download.h"
#include "downloads/fetch.h"
#include "downloads/hosts.h"
#include "downloads/sha256.h"
#include "support/codehost.h"
#include "support/testutil.h"
#include "support/zipmaker.h"
#include "fetch_support.h"

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace fetchtest;

// Shows the reuse by counting requests: the host's hits on a path rise only when a run really
// downloads, so an unchanged count means that the archive came from the cache.
TEST_F(Fetch, ArchivesOfCommitsAreKeptAndUsedWithoutARequest) {
  host.on(kCommitPath, {200, zip});
  ASSERT_OK(run(kCommit).error);
  // The whole cache folder is compared, so a stray third file would fail this as well as a missing
  // digest.
  EXPECT_EQ(kept(), (std::vector<std::string>{kKept, kKept + ".sha256"}));
  EXPECT_TRUE(slurp(paths::join({cache, kKept})) == zip);

  // Clears the first run's lines, since the comparison below is with the complete list of what was
  // said.
  said = {};
  // A destination of its own: a README found there can only come from the second extraction, not
  // from the first one in dest.
  std::string again = paths::join({tmp.path(), "again"});
  ASSERT_OK(run(kCommit, again).error);
  EXPECT_EQ(host.hits(kCommitPath), 1);
  EXPECT_EQ(slurp(paths::join({again, "README"})), "readme");
  EXPECT_EQ(said.lines, std::vector<std::string>{"Using the archive of o/r downloaded before (" + sizeText(zip.size()) + ")"});

  // A branch moves: never kept.
  host.on(kPath, {200, zip});
  ASSERT_OK(run("v1").error);
  ASSERT_OK(run("v1").error);
  EXPECT_EQ(host.hits(kPath), 2);
  EXPECT_EQ(kept(), (std::vector<std::string>{kKept, kKept + ".sha256"}));
  // Covers both places a download can stay behind: the temporary folder and the .part files in the
  // cache.
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(Fetch, ADamagedArchiveIsNotKeptAndAKeptOneIsDownloadedAgain) {
  std::vector<Item> items{file("r-v1/README", "readme")};
  // Only the entry's checksum is wrong, so the damage shows when the entry's data is checked
  // against it.
  items[0].badCrc = true;
  const std::string damaged = buildZip(items);
  // Damaged as downloaded: a failure of the transfer, and nothing kept.
  host.on(kCommitPath, {200, damaged});
  FetchResult r = run(kCommit);
  EXPECT_EQ(r.fault, FetchFault::kTransfer);
  EXPECT_NE(r.error.text().find("checksum mismatch"), std::string::npos) << r.error.text();
  EXPECT_TRUE(kept().empty());

  // Damaged in the cache (as downloaded, so its digest matches): removed,
  // downloaded again, and the good one kept.
  ASSERT_OK(makeDirs(cache));
  ASSERT_OK(writeFile(paths::join({cache, kKept}), damaged, 0644));
  // With a matching digest the archive passes the SHA-256 check, which leaves the entry's checksum
  // as the only thing that can reveal the damage.
  ASSERT_OK(writeDigest(paths::join({cache, kKept}), sha256Of(damaged)));
  host.on(kCommitPath, {200, zip});
  said = {};
  ASSERT_OK(run(kCommit).error);
  // One hit is the damaged download above, the other the fresh one; trying the kept archive adds
  // none.
  EXPECT_EQ(host.hits(kCommitPath), 2);
  // The damaged archive has no src/main.c, so this file proves that the good one was extracted.
  EXPECT_EQ(slurp(at("src/main.c")), sampleData(300000));
  EXPECT_TRUE(slurp(paths::join({cache, kKept})) == zip);
  EXPECT_EQ(linesWith("That archive is damaged (r-v1/README: checksum mismatch): downloading it again"), 1u);
}

// Each case changes the kept pair in one way, then runs the same fetch. The fetch must succeed
// every time; what differs is whether it costs a request and which reason is given.
TEST_F(Fetch, AKeptArchiveIsCheckedBeforeItIsUsed) {
  const std::string other = "fedcba9876543210fedcba9876543210fedcba98";
  // A well-formed archive with some of the same names: its entries give no sign of the change,
  // only its digest does.
  const std::string tampered = buildZip({folder("r-v1/"), file("r-v1/README", "tampered"), file("r-v1/src/main.c", "x")});
  Options otherComment;
  otherComment.comment = other;
  // The archive's comment names the commit it was made from, which is what the last case is caught
  // by.
  const std::string ofAnother = buildZip({folder("r-v1/"), file("r-v1/README", "another commit")}, otherComment);
  const std::string p = paths::join({cache, kKept});
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string damage;  // why it is not used; "": it is used
  } cases[] = {
      {"as it was kept", [] {}, ""},
      {"another archive in its place",
       [&] { ASSERT_OK(writeFile(p, tampered, 0644)); }, "its SHA-256 is not the one taken when it was downloaded"},
      {"one byte changed",
       [&] {
         std::string bytes = slurp(p);
         // Flipping one bit always changes the byte and leaves the length as it was, so a check of
         // the size alone would miss it.
         bytes[bytes.size() / 2] ^= 1;
         ASSERT_OK(writeFile(p, bytes, 0644));
       },
       "its SHA-256 is not the one taken when it was downloaded"},
      {"no digest", [&] { ASSERT_OK(removeFile(digestPath(p))); }, "no SHA-256 was kept beside it"},
      {"a malformed digest", [&] { ASSERT_OK(writeFile(digestPath(p), "0123\n", 0644)); }, "the SHA-256 beside it is malformed"},
      {"a digest of another name",
       [&] { ASSERT_OK(writeFile(digestPath(p), sha256Of(zip) + "  other.zip\n", 0644)); },
       "the SHA-256 beside it is malformed"},
      {"another commit's archive, with its digest",
       [&] {
         ASSERT_OK(writeFile(p, ofAnother, 0644));
         // The digest is renewed along with the archive, so that check passes and the commit in
         // the comment has to give it away.
         ASSERT_OK(writeDigest(p, sha256Of(ofAnother)));
       },
       "it is the archive of commit " + other + ", not of " + kCommit},
  };
  host.on(kCommitPath, {200, zip});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first turn downloads the archive; later turns start from the good pair that the turn
    // before left in the cache.
    ASSERT_OK(run(kCommit).error);  // kept, or kept again
    ASSERT_EQ(kept(), (std::vector<std::string>{kKept, kKept + ".sha256"}));
#ifndef _WIN32
    // The digest is in the form sha256sum checks.
    EXPECT_EQ(::system(("cd '" + cache + "' && sha256sum --quiet -c '" + kKept + ".sha256'").c_str()), 0);
#endif
    c.change();
    // Taken after the preparing run, so that the download it makes in the first turn is not
    // counted against the case.
    const int before = host.hits(kCommitPath);
    said = {};
    TempDir out;
    const std::string to = paths::join({out.path(), "dest"});
    ASSERT_OK(run(kCommit, to).error);
    EXPECT_EQ(slurp(paths::join({to, "README"})), "readme");
    EXPECT_EQ(host.hits(kCommitPath), before + (c.damage.empty() ? 0 : 1));
    EXPECT_EQ(linesWith("That archive is damaged (" + c.damage + "): downloading it again"), c.damage.empty() ? 0u : 1u);
    EXPECT_TRUE(slurp(p) == zip);
    // After a damaged case the digest must be renewed too, or the next run would reject the good
    // archive.
    EXPECT_EQ(slurp(digestPath(p)), sha256Of(zip) + "  " + kKept + "\n");
  }
}

// Compares the commit in the archive's comment with the one asked for. Capitals and a line end
// after the id make no difference, a comment without a commit id is accepted, and a ref that is
// not a commit id is not compared at all.
TEST_F(Fetch, AnArchiveOfAnotherCommitIsRefused) {
  const std::string other = "fedcba9876543210fedcba9876543210fedcba98";
  auto withComment = [](const std::string& comment) {
    Options o;
    o.comment = comment;
    return buildZip({folder("r-v1/"), file("r-v1/README", "readme")}, o);
  };
  struct Case {
    const char* what;
    std::string ref, comment, error;  // error: "" when it is taken
  } cases[] = {
      {"the commit asked for", kCommit, kCommit, ""},
      {"the commit in capitals", kCommit, "0123456789ABCDEF0123456789ABCDEF01234567", ""},
      {"no comment", kCommit, "", ""},
      {"a comment that names no commit", kCommit, "made by hand", ""},
      {"another commit", kCommit, other, "downloading o/r: it is the archive of commit " + other + ", not of " + kCommit},
      {"another commit, with a line end", kCommit, other + "\n",
       "downloading o/r: it is the archive of commit " + other + ", not of " + kCommit},
      {"a tag names no commit of its own", "v1", other, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.on("/o/r/archive/" + c.ref + ".zip", {200, withComment(c.comment)});
    // An archive kept by an earlier case would be used without a request, and this case's answer
    // from the host never seen. There may be nothing to remove, so the result is not asserted.
    noteIgnored("test", removeFile(paths::join({cache, kKept})));
    TempDir out;
    const std::string to = paths::join({out.path(), "dest"});
    FetchResult r = run(c.ref, to);
    if (c.error.empty()) {
      ASSERT_OK(r.error);
      EXPECT_EQ(slurp(paths::join({to, "README"})), "readme");
    } else {
      EXPECT_EQ(r.error.text(), c.error);
      EXPECT_EQ(r.fault, FetchFault::kTransfer);
      // The refusal comes before the destination folder is made, so nothing of the wrong commit is
      // extracted.
      EXPECT_FALSE(isDir(to));
      EXPECT_FALSE(fileExists(paths::join({cache, kKept})));
    }
    EXPECT_TRUE(leftovers().empty());
  }
}
