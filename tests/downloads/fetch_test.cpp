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

// Drives complete fetches against a scripted host and judges them from outside: the returned
// error, fault and folder, the files at the destination, the requests the host saw and the lines
// said on the way. A test scripts its answers first, then runs the fetch, then reads the counters,
// because hits and sent bytes add up over the life of one host. Tests that need counts from zero
// start a host of their own and point TARNWICK_ARCHIVE_URL at it for that scope. The record in
// said grows as well, so it is cleared where one test counts the lines of several runs separately.
TEST_F(Fetch, DownloadsAndExtractsTheArchive) {
  host.on(kPath, {200, zip});
  FetchResult r = run();
  ASSERT_OK(r.error);
  EXPECT_EQ(r.fault, FetchFault::kNone);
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
  // The final figures, once.
  ASSERT_EQ(said.lines.size(), 1u);
  EXPECT_TRUE(startsWith(said.lines[0], "Downloading o/r: " + sizeText(zip.size()) + " of " + sizeText(zip.size()) + " ("))
      << said.lines[0];
}

TEST_F(Fetch, LeavesAGitWorkingCopyAlone) {
  host.on(kPath, {200, zip});
  // The folder has to exist before the run, since its presence is what makes the fetch succeed
  // without a single request; the total of 0 below rules out even a first contact with the host.
  ASSERT_OK(makeDirs(at(".git")));
  ASSERT_OK(writeFile(at("README"), "local", 0644));
  EXPECT_OK(run().error);
  EXPECT_EQ(host.total(), 0);
  EXPECT_EQ(slurp(at("README")), "local");
  // A file named .git is no working copy.
  TempDir other;
  std::string d2 = other.sub("d");
  ASSERT_OK(writeFile(paths::join({d2, ".git"}), "gitdir: elsewhere", 0644));
  EXPECT_OK(run("v1", d2).error);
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
    // The body is the complete, valid archive each time, so a fetch that overlooked the status
    // would succeed and be caught by the checks below. Setting the path again replaces the answer
    // but not the hit count: three cases with one request each make the 3 expected after the loop.
    host.on(kPath, {status, zip});
    FetchResult r = run();
    EXPECT_EQ(r.error.text(), text);
    EXPECT_EQ(r.fault, FetchFault::kTransfer);
  }
  EXPECT_EQ(host.hits(kPath), 3);  // a status is not retried
  EXPECT_FALSE(isDir(dest));
}

TEST_F(Fetch, FollowsRedirects) {
  host.on(kPath, {302, "the body of a redirect is not the archive", "/codeload/o/r/zip/v1"});
  host.on("/codeload/o/r/zip/v1", {200, zip});
  FetchResult r = run();
  ASSERT_OK(r.error);
  EXPECT_EQ(slurp(at("README")), "readme");
  EXPECT_EQ(host.hits("/codeload/o/r/zip/v1"), 1);
}

TEST_F(Fetch, ADropIsRetriedAndResumedWhereTheServerAllows) {
  for (bool ranges : {true, false}) {
    SCOPED_TRACE(ranges ? "with ranges" : "without");
    CodeHost h;
    ScopedEnv url{{"TARNWICK_ARCHIVE_URL", h.url()}};
    Reply once{200, zip};
    // The first answer ends after half the archive and cutCount limits the cut to that one answer,
    // so the second request can finish: two hits and one line about the break.
    once.cutAfter = zip.size() / 2;
    once.cutCount = 1;
    once.ranges = ranges;
    once.etag = "\"v1\"";
    h.on(kPath, once);
    said = {};
    FetchResult r = run();
    ASSERT_OK(r.error);
    EXPECT_EQ(slurp(at("src/main.c")), sampleData(300000));
    EXPECT_EQ(h.hits(kPath), 2);
    ASSERT_EQ(linesWith("broke off"), 1u);
    EXPECT_TRUE(startsWith(said.lines[0], "The download of o/r broke off (")) << said.lines[0];
    EXPECT_TRUE(endsWith(said.lines[0], "; trying again in 0.01 s (1 of 3)")) << said.lines[0];
    // The host counts a piece once it has gone out, which may be after the
    // client has read it: wait for the count before comparing.
    const uint64_t sent = ranges ? zip.size() : zip.size() / 2 + zip.size();
    // For a 1000-byte archive cut at 500, a resumed download sends 500 + 500 = 1000 bytes and a
    // restarted one 500 + 1000 = 1500. Reaching the sum is only a lower bound; the exact
    // comparisons follow in the branches.
    EXPECT_TRUE(eventually([&] { return h.sent(kPath) >= sent; }, kWait));
    if (ranges) {
      // The offset asked for equals the number of bytes already received, because offsets count
      // from 0: after 500 of 1000 bytes the next is byte 500, asked for as bytes=500-. The ETag
      // goes along in If-Range so that a changed archive comes back whole instead of as a piece.
      EXPECT_EQ(h.last().headers["range"], "bytes=" + std::to_string(zip.size() / 2) + "-");
      EXPECT_EQ(h.last().headers["if-range"], "\"v1\"");
      EXPECT_EQ(h.sent(kPath), zip.size());  // nothing twice
    } else {
      EXPECT_EQ(h.sent(kPath), zip.size() / 2 + zip.size());  // started over
    }
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(Fetch, AResumedDownloadIsOneVersionNeverTwoStitched) {
  // The code host's archives are not byte-stable: two versions of one
  // archive, of one size (stored, so sizes do not depend on the data), and
  // a third of another size.
  auto version = [](unsigned seed, size_t n) {
    // The archive has one top folder, which extraction drops: r-v1/data ends up as data in the
    // destination. The seed changes the content and n its length.
    std::vector<Item> items{folder("r-v1/"), file("r-v1/data", sampleData(n, seed))};
    items[1].method = 0;
    return buildZip(items);
  };
  const std::string v1 = version(1, 200000), v2 = version(2, 200000), v3 = version(3, 250000);
  // Equal sizes are a precondition for the ETag and date cases: were v2 longer or shorter, the
  // size check could catch the change and the validator comparison would go untested.
  ASSERT_EQ(v1.size(), v2.size());
  const size_t half = v1.size() / 2;
  const std::string date = "Tue, 01 Jul 2025 10:00:00 GMT";
  auto answer = [](const std::string& body, const std::string& etag, const std::string& lastModified = "") {
    Reply r{200, body};
    r.ranges = true;
    r.etag = etag;
    r.lastModified = lastModified;
    return r;
  };
  auto cut = [&](Reply r) {
    r.cutAfter = half;
    return r;
  };
  // Makes the host misbehave: it sends a partial answer although If-Range no longer matches, and a
  // shift moves where that part begins. Were half 100000, a shift of -100 would start it at 99900,
  // a mismatch the fetch has to notice from the reply itself.
  auto faulty = [](Reply r, int64_t shift = 0) {
    r.ignoreIfRange = true;
    r.rangeShift = shift;
    return r;
  };
  // One row scripts the answers in the order of the requests and says what must come out. result
  // points at v1, v2 or v3 themselves, and the checks below compare these addresses, so a row must
  // not point at a copy.
  struct Case {
    const char* what;
    std::vector<Reply> answers;  // the first breaks off half-way
    std::string ifRange;         // sent with the second request; "": no Range either
    const std::string* result;   // the only version that may come out; null: the fetch fails
    int requests;
    std::string says;  // a line the fetch says, or its error
  } cases[] = {
      {"206, the rest of the same version", {cut(answer(v1, "\"one\"")), answer(v1, "\"one\"")}, "\"one\"", &v1, 2, ""},
      {"206 at a wrong offset", {cut(answer(v1, "\"one\"")), faulty(answer(v1, "\"one\""), -100), answer(v1, "\"one\"")},
       "\"one\"", &v1, 3,
       "The archive of o/r changed on the server (the rest began at byte " + std::to_string(half - 100) + ", not " +
           std::to_string(half) + "); downloading it again from the start"},
      {"206 of another size, same ETag", {cut(answer(v1, "\"one\"")), faulty(answer(v3, "\"one\"")), answer(v3, "\"one\"")},
       "\"one\"", &v3, 3,
       "The archive of o/r changed on the server (another size: " + std::to_string(v3.size()) + " bytes, not " +
           std::to_string(v1.size()) + "); downloading it again from the start"},
      {"206 with another ETag", {cut(answer(v1, "\"one\"")), faulty(answer(v2, "\"two\"")), answer(v2, "\"two\"")}, "\"one\"",
       &v2, 3, "The archive of o/r changed on the server (another ETag); downloading it again from the start"},
      {"206 with another Last-Modified", {cut(answer(v1, "", date)), faulty(answer(v2, "", "Wed, 02 Jul 2025 10:00:00 GMT")),
                                          answer(v2, "", "Wed, 02 Jul 2025 10:00:00 GMT")},
       date, &v2, 3, "The archive of o/r changed on the server (another Last-Modified date); downloading it again from the start"},
      {"200: the server has another version", {cut(answer(v1, "\"one\"")), answer(v2, "\"two\"")}, "\"one\"", &v2, 2, ""},
      {"416", {cut(answer(v1, "\"one\"")), Reply{416, ""}, answer(v1, "\"one\"")}, "\"one\"", &v1, 3,
       "The archive of o/r changed on the server (the server cannot send the rest: 416 Range Not Satisfiable); "
       "downloading it again from the start"},
      {"no validator: started over, never resumed", {cut(answer(v1, "")), answer(v2, "")}, "", &v2, 2, ""},
      {"Last-Modified when there is no ETag", {cut(answer(v1, "", date)), answer(v1, "", date)}, date, &v1, 2, ""},
      {"a weak ETag is not a validator", {cut(answer(v1, "W/\"one\"", date)), answer(v1, "W/\"one\"", date)}, date, &v1, 2, ""},
      {"changed again after starting over", {cut(answer(v1, "\"one\"")), Reply{416, ""}, cut(answer(v1, "\"one\"")), Reply{416, ""}},
       "\"one\"", nullptr, 4,
       "downloading o/r: the archive changed on the server again while it was downloaded (the server cannot send the "
       "rest: 416 Range Not Satisfiable)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CodeHost h;
    ScopedEnv url{{"TARNWICK_ARCHIVE_URL", h.url()}};
    h.onEach(kPath, c.answers);
    said = {};
    TempDir out;
    const std::string to = paths::join({out.path(), "dest"});
    FetchResult r = run("v1", to);
    EXPECT_EQ(h.hits(kPath), c.requests);
    std::vector<Seen> seen = h.requests(kPath);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].headers.count("range"), 0u);
    if (c.ifRange.empty()) {
      EXPECT_EQ(seen[1].headers.count("range"), 0u);
      EXPECT_EQ(seen[1].headers.count("if-range"), 0u);
    } else {
      EXPECT_EQ(seen[1].headers["range"], "bytes=" + std::to_string(half) + "-");
      // The row with a weak ETag expects the date here, because If-Range takes only a strong
      // validator; with neither a strong ETag nor a date there is nothing to send and the whole
      // archive is asked for again.
      EXPECT_EQ(seen[1].headers["if-range"], c.ifRange);
    }
    if (c.result) {
      ASSERT_OK(r.error);
      const std::string got = slurp(paths::join({to, "data"}));
      // The content is rebuilt from size and seed: v1 is 200000 bytes of seed 1, v2 the same of
      // seed 2, v3 250000 of seed 3. A mix of two versions equals none of them. EXPECT_TRUE around
      // the comparison keeps a failure from printing both strings.
      EXPECT_TRUE(got == (c.result == &v3 ? sampleData(250000, 3) : sampleData(200000, c.result == &v1 ? 1 : 2)))
          << "the archive is not one served version";
      if (!c.says.empty()) {
        EXPECT_EQ(linesWith(c.says), 1u);
      }
      EXPECT_EQ(linesWith("changed on the server"), c.says.empty() ? 0u : 1u);
      // After starting over, the next request asks for the whole archive.
      if (c.requests == 3) {
        EXPECT_EQ(seen[2].headers.count("range"), 0u);
      }
    } else {
      EXPECT_EQ(r.error.text(), c.says);
      EXPECT_EQ(r.fault, FetchFault::kTransfer);
      EXPECT_FALSE(isDir(to));
    }
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(Fetch, NetworkFaultsFailWithAClearReasonAndLeaveNothing) {
  std::string closed;
  {
    CodeHost gone;
    // The address outlives its host: once the inner scope ends nothing listens there, which gives
    // the refused connection tried at the end.
    closed = gone.url();
  }
  Reply silent{200, zip};
  silent.stall = true;
  Reply drip{200, zip};
  drip.bytesPerSecond = 10;
  Reply early{200, zip};
  early.cutAfter = zip.size() / 3;
  Reply longer{200, zip};
  longer.length = int64_t(zip.size()) + 1000;  // the connection closes 1000 bytes short
  struct Case {
    const char* what;
    Reply reply;
    int hits;             // requests made: one, or four with three retries
    const char* says;     // in the error
  } cases[] = {
      {"never answers", silent, 1, "stalled"},
      {"drips", drip, 1, "stalled"},
      {"closes early", early, 4, "downloading o/r: "},
      {"wrong length", longer, 4, "downloading o/r: "},
      {"redirects for ever", {302, "", kPath}, 1, "GET "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CodeHost h;
    ScopedEnv url{{"TARNWICK_ARCHIVE_URL", h.url()}};
    h.on(kPath, c.reply);
    said = {};
    FetchResult r = run();
    // Comes after run has returned, so the fetch had to give up by its own limit and not because
    // the host moved on.
    h.release();
    EXPECT_TRUE(r.error);
    EXPECT_FALSE(r.error.is(Error::Kind::kCancelled));
    EXPECT_EQ(r.fault, FetchFault::kTransfer);
    EXPECT_NE(r.error.text().find(c.says), std::string::npos) << r.error.text();
    // A redirect loop requests the path again on every hop within one attempt, so its hit count is
    // not the number of attempts and is left unchecked. Its 1 still serves the next check, which
    // expects no retry.
    if (std::string(c.what) != "redirects for ever") {
      EXPECT_EQ(h.hits(kPath), c.hits);
    }
    // Each retry is announced once, so four requests give three lines and a stall, which is not
    // retried, gives none.
    EXPECT_EQ(linesWith("broke off"), size_t(c.hits - 1));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_FALSE(isDir(dest));
  }
  ScopedEnv url{{"TARNWICK_ARCHIVE_URL", closed}};
  FetchResult refused = run();
  EXPECT_EQ(refused.fault, FetchFault::kTransfer);
  EXPECT_NE(refused.error.text().find(closed + kPath), std::string::npos) << refused.error.text();
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(Fetch, ACancelEndsTheDownloadAndRemovesItsFile) {
  // A fixed commit downloads into the cache folder, a branch into the
  // temporary folder: neither file may stay.
  for (const std::string& ref : {std::string("v1"), kCommit}) {
    SCOPED_TRACE(ref);
    const std::string path = "/o/r/archive/" + ref + ".zip";
    Reply stuck{200, zip};
    stuck.stallAfter = 100000;
    host.on(path, stuck);
    std::stop_source stop;
    FetchOptions o = options(stop.get_token());
    // A minute of patience keeps the stall limit out of the way; a shorter one could end the call
    // first, with an error of another kind than kCancelled.
    o.limits.stallMs = 60000;
    auto call = std::async(std::launch::async, [&] { return fetch("o/r", ref, dest, o); });
    ASSERT_TRUE(eventually([&] { return host.sent(path) >= 100000; }, kWait));
    // The file exists while the download runs.
    ASSERT_TRUE(eventually([&] { return leftovers().size() == 1; }, kWait));
    stop.request_stop();
    endsSoon(call, "the cancel did not end the download");
    FetchResult r = call.get();
    EXPECT_TRUE(r.error.is(Error::Kind::kCancelled)) << r.error.text();
    EXPECT_TRUE(leftovers().empty());
    EXPECT_TRUE(kept().empty());
    EXPECT_FALSE(isDir(dest));
  }
}

TEST_F(Fetch, ShowsProgressAtMostFourTimesASecond) {
  // About two seconds at this pace; stored data does not shrink.
  std::vector<Item> items{file("r-v1/big", sampleData(400000, 5))};
  items[0].method = 0;
  const std::string stored = buildZip(items);
  Reply paced{200, stored};
  // Two seconds at one line per 250 ms leave room for about eight live lines; asking for at least
  // three further down allows for a slow machine.
  paced.bytesPerSecond = 200000;
  host.on(kPath, paced);
  Reply unsized = paced;
  unsized.length = -1;
  host.on("/o/r/archive/v2.zip", unsized);

  ASSERT_OK(run().error);
  ASSERT_GE(said.live.size(), 3u);
  for (size_t i = 0; i < said.live.size(); i++) {
    EXPECT_TRUE(startsWith(said.live[i], "Downloading o/r: ")) << said.live[i];
    EXPECT_NE(said.live[i].find(" of " + sizeText(stored.size()) + " ("), std::string::npos) << said.live[i];
    EXPECT_TRUE(endsWith(said.live[i], "/s)")) << said.live[i];
    // 250 ms apart where the meter read the clock; these stamps are taken
    // a little later, each by its own delay.
    if (i > 0) {
      EXPECT_GE(said.liveAt[i] - said.liveAt[i - 1], std::chrono::milliseconds(240));
    }
  }
  ASSERT_EQ(said.lines.size(), 1u);
  EXPECT_TRUE(startsWith(said.lines[0], "Downloading o/r: " + sizeText(stored.size()) + " of " + sizeText(stored.size())))
      << said.lines[0];

  // Without a length there is no "of".
  said = {};
  ASSERT_OK(run("v2").error);
  ASSERT_GE(said.live.size(), 1u);
  EXPECT_EQ(said.live[0].find(" of "), std::string::npos) << said.live[0];
  ASSERT_EQ(said.lines.size(), 1u);
  // rfind from position 0 tests for a prefix. After the size comes the bracket at once, with no
  // total between them.
  EXPECT_EQ(said.lines[0].rfind("Downloading o/r: " + sizeText(stored.size()) + " (", 0), 0u) << said.lines[0];
}

TEST_F(Fetch, AnArchiveIsKeptOnlyOnceItHasExtractedCleanly) {
  host.on(kCommitPath, {200, zip});
  tmp.file("a file", "in the way");
  FetchResult r = run(kCommit, paths::join({tmp.path(), "a file", "dest"}));
  EXPECT_EQ(r.fault, FetchFault::kWrite);
  EXPECT_TRUE(kept().empty());
  EXPECT_TRUE(leftovers().empty());
  ASSERT_OK(run(kCommit).error);
  EXPECT_EQ(kept(), (std::vector<std::string>{kKept, kKept + ".sha256"}));
}

TEST_F(Fetch, NothingIsKeptFromAnotherAddress) {
  // TARNWICK_ARCHIVE_URL names a mirror, not the code host: its archive of
  // a commit is not known to be the code host's.
  treatAsCodeHost("");
  host.on(kCommitPath, {200, zip});
  ASSERT_OK(run(kCommit).error);
  // The second run repeats the first exactly. A kept archive would show as one hit and a line
  // about an earlier download; two hits and no such line prove that nothing was reused.
  ASSERT_OK(run(kCommit).error);
  EXPECT_EQ(host.hits(kCommitPath), 2);
  EXPECT_TRUE(kept().empty());
  EXPECT_EQ(linesWith("downloaded before"), 0u);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(Fetch, ArchiveErrorsComeBackAndTheTemporaryFileGoes) {
  const std::pair<std::string, std::string> cases[] = {
      {"this is no archive", "not a ZIP archive"},
      {buildZip({file("r-v1/ok", "ok"), file("r-v1/../x", "evil")}), "r-v1/../x: a path outside the folder"},
  };
  for (const auto& [body, text] : cases) {
    host.on(kPath, {200, body});
    FetchResult r = run();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.fault, FetchFault::kTransfer);  // the archive's fault, not the disk's
    EXPECT_NE(r.error.text().find(text), std::string::npos) << r.error.text();
    EXPECT_TRUE(leftovers().empty());
  }
  EXPECT_FALSE(fileExists(paths::join({tmp.path(), "x"})));
}

TEST_F(Fetch, ATemporaryFileThatCannotBeMadeIsAWriteFailure) {
  std::string missing = paths::join({tmp.path(), "no", "such"});
  ScopedEnv noTmp{{"TMPDIR", missing}, {"TMP", missing}, {"TEMP", missing}};
  host.on(kPath, {200, zip});
  FetchResult r = run();
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.fault, FetchFault::kWrite);
  EXPECT_EQ(r.folder, missing);
  EXPECT_FALSE(startsWith(r.error.text(), "downloading")) << r.error.text();
  EXPECT_NE(r.error.text().find("recomp-"), std::string::npos) << r.error.text();
}

TEST_F(Fetch, SourcesThatCannotBeWrittenAreAWriteFailure) {
  host.on(kPath, {200, zip});
  tmp.file("a file", "in the way");
  struct Case {
    const char* what;
    std::string dest;
  } cases[] = {
      {"a file where a folder goes", paths::join({tmp.path(), "a file", "dest"})},
      {"a name too long", paths::join({tmp.path(), std::string(300, 'n'), "dest"})},
      {"a read-only folder", paths::join({tmp.sub("read-only"), "dest"})},
  };
  // All three rows must report the destination asked for as the folder, not the parent that is in
  // the way. A name of 300 characters is over the 255 that common file systems allow.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "a read-only folder") {
      if (kWindows) continue;  // Wine ignores a folder's read-only attribute
      // Mode 0555 keeps the folder readable and enterable but takes away writing, so creating dest
      // inside it fails.
      ASSERT_OK(setMode(paths::dir(c.dest), 0555));
#ifndef _WIN32
      if (geteuid() == 0) continue;  // permissions do not bind root
#endif
    }
    FetchResult r = run("v1", c.dest);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.fault, FetchFault::kWrite);
    EXPECT_EQ(r.folder, c.dest);
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(Fetch, RunningTwiceOverwritesAndKeepsOtherFiles) {
  host.on(kPath, {200, zip});
  ASSERT_OK(run().error);
  // The local text is longer than the archive's, so a file overwritten without being cut to length
  // would keep a tail and differ from readme.
  ASSERT_OK(writeFile(at("README"), "edited locally, and longer", 0644));
  ASSERT_OK(writeFile(at("src/extra.c"), "mine", 0644));
  FetchResult r = run();
  ASSERT_OK(r.error);
  EXPECT_EQ(slurp(at("README")), "readme");
  EXPECT_EQ(slurp(at("src/extra.c")), "mine");
  // v1 is a name that can move, not a fixed commit, so the second run downloads again.
  EXPECT_EQ(host.hits(kPath), 2);
  EXPECT_TRUE(leftovers().empty());
}
