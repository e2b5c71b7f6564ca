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

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace fake;

namespace {

using namespace recomp;
using namespace recomp::base;
using namespace recomp::downloads;
using Clock = std::chrono::steady_clock;

const std::string kPath = "/o/r/archive/v1.zip";
const std::string kCommit = "0123456789abcdef0123456789abcdef01234567";
const std::string kCommitPath = "/o/r/archive/" + kCommit + ".zip";
const std::string kKept = "o_r_" + kCommit + ".zip";

// What a fetch said while it ran.
struct Said {
  std::vector<std::string> lines;
  std::vector<std::string> live;
  std::vector<Clock::time_point> liveAt;
};

class Fetch : public ::testing::Test {
 protected:
  TempDir tmp;
  CodeHost host;
  std::string tmpdir = tmp.sub("tmp");
  std::string cache = paths::join({tmp.path(), "cache", "archives", "o_game"});
  std::string dest = paths::join({tmp.path(), "dest"});
  ScopedEnv env{{"TMPDIR", tmpdir},
                {"TMP", tmpdir},
                {"TEMP", tmpdir},
                {"TARNWICK_ARCHIVE_URL", host.url()},
                {"no_proxy", "127.0.0.1"},
                {"NO_PROXY", "127.0.0.1"}};
  Said said;
  // The local host stands in for the code host, whose archives alone are kept.
  struct Treat {
    explicit Treat(const std::string& url) { treatAsCodeHost(url); }
    ~Treat() { treatAsCodeHost(""); }
  } treat{host.url()};

  const std::string zip = buildZip({folder("r-v1/"), file("r-v1/README", "readme"), file("r-v1/src/main.c", sampleData(300000)),
                                    file("r-v1/run.sh", "#!/bin/sh\n", 0755)});

  // Short limits: a stall shows within a second, retries follow at once.
  FetchOptions options(std::stop_token stop = {}) {
    FetchOptions o;
    o.stop = stop;
    o.cache = cache;
    o.limits.connectMs = 5000;
    o.limits.stallMs = 1000;
    o.limits.retryMs = 10;
    o.line = [this](const std::string& s) { said.lines.push_back(s); };
    o.live = [this](const std::string& s, const std::string&) {
      said.live.push_back(s);
      said.liveAt.push_back(Clock::now());
    };
    return o;
  }
  FetchResult run(const std::string& ref, const std::string& to) { return fetch("o/r", ref, to, options()); }
  FetchResult run(const std::string& ref = "v1") { return run(ref, dest); }

  // Downloads left in the temporary folder or, half done, in the cache.
  std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    for (const DirEntry& e : listDir(tmpdir))
      if (paths::match("recomp-*.zip", e.name)) out.push_back(e.name);
    for (const DirEntry& e : listDir(cache))
      if (paths::match("*.part", e.name)) out.push_back(e.name);
    return out;
  }
  std::vector<std::string> kept() {
    std::vector<std::string> out;
    for (const DirEntry& e : listDir(cache)) out.push_back(e.name);
    return out;
  }
  size_t linesWith(const std::string& text) {
    size_t n = 0;
    for (const std::string& l : said.lines) n += l.find(text) != std::string::npos;
    return n;
  }
  std::string at(const std::string& rel) { return paths::join({dest, rel}); }
};

std::string sha256Of(const std::string& data) {
  Sha256 sum;
  sum.update(data.data(), data.size());
  return sum.hex();
}

template <class F>
bool eventually(F cond) {
  for (int i = 0; i < 6000 && !cond(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return cond();
}

// Fails unless call ends within 30 s. One that never ends would keep the
// test waiting in the future's destructor until the runner's time-out, with
// no word of why: the program ends here, after the failure is out.
template <class T>
void endsSoon(std::future<T>& call, const std::string& what) {
  if (call.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return;
  ADD_FAILURE() << what << " within 30 s";
  std::fflush(stdout);
  std::_Exit(1);
}

}  // namespace

TEST(Progress, TextsForPeople) {
  const std::tuple<uint64_t, int64_t, double, const char*> cases[] = {
      {45200000, 120000000, 8100000, "Downloading o/r: 45.2 MB of 120.0 MB (8.1 MB/s)"},
      {45200000, -1, 8100000, "Downloading o/r: 45.2 MB (8.1 MB/s)"},
      {0, 0, 0, "Downloading o/r: 0 bytes of 0 bytes (0 bytes/s)"},
      {999, 1000, 999.6, "Downloading o/r: 999 bytes of 1.0 KB (1.0 KB/s)"},
      {999949, 999950, 1e9, "Downloading o/r: 999.9 KB of 1.0 MB (1.0 GB/s)"},
      {12345678901, 12345678901, 512, "Downloading o/r: 12.3 GB of 12.3 GB (512 bytes/s)"},
  };
  for (const auto& [got, total, rate, text] : cases) EXPECT_EQ(progressText("o/r", got, total, rate), text);
}

TEST(Cache, NamesOnlyArchivesOfCommits) {
  const std::tuple<const char*, std::string, std::string> cases[] = {
      {"o/r", kCommit, kKept},
      {"Qorvane-2/dravenhold_recomp.v2", kCommit, "Qorvane-2_dravenhold_recomp.v2_" + kCommit + ".zip"},
      {"o/r", "main", ""},                                   // a branch moves
      {"o/r", "v1.0", ""},                                   // so does a tag
      {"o/r", kCommit.substr(1), ""},                        // 39 digits
      {"o/r", "0123456789ABCDEF0123456789ABCDEF01234567", ""},  // the code host names commits in lower case
      {"o_x/r", kCommit, ""},                                // no owner holds "_": names stay apart
      {"o/..", kCommit, ""},
      {"o/r/x", kCommit, ""},
      {"o\\r", kCommit, ""},
      {"/r", kCommit, ""},
  };
  for (const auto& [repo, ref, name] : cases) EXPECT_EQ(archiveName(repo, ref), name) << repo << " " << ref;
}

TEST(Cache, EachGameHasItsOwnFolder) {
  TempDir t;
  ScopedEnv env{{"XDG_CACHE_HOME", t.path()}, {"LOCALAPPDATA", t.path()}};
  EXPECT_EQ(archiveCache("o/game"), paths::join({t.path(), "tarnwick", "archives", "o_game"}));
  EXPECT_EQ(archiveCache("o/../x"), "");
}

TEST(Cache, KeepsOnlyWhatItIsToldAndNeverADownloadUnderWay) {
  TempDir t;
  for (const char* f : {"o_r_a.zip", "o_r_a.zip.sha256", "o_r_b.zip", "o_r_b.zip.sha256", "o_r_c.zip.123.part",
                        "o_r_d.zip.sha256", "notes.txt"})
    t.file(f, "x");
  t.sub("folder.zip");
  keepOnly(t.path(), {"o_r_b.zip", ""});
  std::vector<std::string> left;
  for (const DirEntry& e : listDir(t.path())) left.push_back(e.name);
  // Each archive goes with its digest; a digest without its archive goes too.
  EXPECT_EQ(left, (std::vector<std::string>{"folder.zip", "notes.txt", "o_r_b.zip", "o_r_b.zip.sha256",
                                            "o_r_c.zip.123.part"}));
}

TEST(Cache, ASweepLeavesAnArchiveABuildHolds) {
  TempDir t;
  const std::string held = t.file("o_r_a.zip", "in use"), free = t.file("o_r_b.zip", "not in use");
  t.file("o_r_a.zip.sha256", "x");
  ArchiveHold hold, again;
  ASSERT_TRUE(hold.take(held));
  ASSERT_TRUE(again.take(held));  // two builds may share one
  EXPECT_FALSE(ArchiveHold().take(t.path() + "/o_r_missing.zip"));
  // The sweep of another installer: the same locks, from another open file.
  keepOnly(t.path(), {});
  EXPECT_EQ(slurp(held), "in use");
  EXPECT_TRUE(fileExists(held + ".sha256"));
  EXPECT_FALSE(fileExists(free));
  removeKept(held);
  EXPECT_TRUE(fileExists(held));
  hold.release();
  keepOnly(t.path(), {});
  EXPECT_TRUE(fileExists(held)) << "one hold is left";
  again.release();
  keepOnly(t.path(), {});
  EXPECT_FALSE(fileExists(held));
  EXPECT_FALSE(fileExists(held + ".sha256"));
  // A sweep under way (an exclusive lock) keeps a build from taking it.
  const std::string swept = t.file("o_r_c.zip", "being removed");
  base::File sweep;
  ASSERT_OK(sweep.openRead(swept));
  ASSERT_TRUE(tryLock(sweep, true));
  EXPECT_FALSE(ArchiveHold().take(swept));
}

TEST(Cache, LeftoversOlderThanADayGo) {
  TempDir t;
  std::string temp = t.sub("tmp"), cacheHome = t.sub("cache");
  ScopedEnv env{{"TMPDIR", temp}, {"TMP", temp}, {"TEMP", temp}, {"XDG_CACHE_HOME", cacheHome}, {"LOCALAPPDATA", cacheHome}};
  const std::string game = paths::join({cacheHome, "tarnwick", "archives", "o_game"});
  struct File {
    std::string path;
    bool old, goes;
  };
  const std::vector<File> files = {
      {paths::join({temp, "recomp-123.zip"}), true, true},
      {paths::join({temp, "recomp-456.zip"}), false, false},  // a download under way
      {paths::join({temp, "other-123.zip"}), true, false},
      {paths::join({game, kKept + ".77.part"}), true, true},
      {paths::join({game, kKept + ".78.part"}), false, false},
      {paths::join({game, kKept}), true, false},  // a kept archive stays however old
  };
  namespace fs = std::filesystem;
  for (const File& f : files) {
    ASSERT_OK(makeDirs(paths::dir(f.path)));
    ASSERT_OK(writeFile(f.path, "x", 0644));
    if (f.old) fs::last_write_time(fs::path(f.path), fs::file_time_type::clock::now() - std::chrono::hours(25));
  }
  removeLeftovers();
  for (const File& f : files) EXPECT_EQ(fileExists(f.path), !f.goes) << f.path;
}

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
    EXPECT_TRUE(eventually([&] { return h.sent(kPath) >= sent; }));
    if (ranges) {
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
    std::vector<Item> items{folder("r-v1/"), file("r-v1/data", sampleData(n, seed))};
    items[1].method = 0;
    return buildZip(items);
  };
  const std::string v1 = version(1, 200000), v2 = version(2, 200000), v3 = version(3, 250000);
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
  auto faulty = [](Reply r, int64_t shift = 0) {
    r.ignoreIfRange = true;
    r.rangeShift = shift;
    return r;
  };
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
      EXPECT_EQ(seen[1].headers["if-range"], c.ifRange);
    }
    if (c.result) {
      ASSERT_OK(r.error);
      const std::string got = slurp(paths::join({to, "data"}));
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
    h.release();
    EXPECT_TRUE(r.error);
    EXPECT_FALSE(r.error.is(Error::Kind::kCancelled));
    EXPECT_EQ(r.fault, FetchFault::kTransfer);
    EXPECT_NE(r.error.text().find(c.says), std::string::npos) << r.error.text();
    if (std::string(c.what) != "redirects for ever") {
      EXPECT_EQ(h.hits(kPath), c.hits);
    }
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
    o.limits.stallMs = 60000;
    auto call = std::async(std::launch::async, [&] { return fetch("o/r", ref, dest, o); });
    ASSERT_TRUE(eventually([&] { return host.sent(path) >= 100000; }));
    // The file exists while the download runs.
    ASSERT_TRUE(eventually([&] { return leftovers().size() == 1; }));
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
  EXPECT_EQ(said.lines[0].rfind("Downloading o/r: " + sizeText(stored.size()) + " (", 0), 0u) << said.lines[0];
}

TEST_F(Fetch, ArchivesOfCommitsAreKeptAndUsedWithoutARequest) {
  host.on(kCommitPath, {200, zip});
  ASSERT_OK(run(kCommit).error);
  EXPECT_EQ(kept(), (std::vector<std::string>{kKept, kKept + ".sha256"}));
  EXPECT_TRUE(slurp(paths::join({cache, kKept})) == zip);

  said = {};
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
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(Fetch, ADamagedArchiveIsNotKeptAndAKeptOneIsDownloadedAgain) {
  std::vector<Item> items{file("r-v1/README", "readme")};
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
  ASSERT_OK(writeDigest(paths::join({cache, kKept}), sha256Of(damaged)));
  host.on(kCommitPath, {200, zip});
  said = {};
  ASSERT_OK(run(kCommit).error);
  EXPECT_EQ(host.hits(kCommitPath), 2);
  EXPECT_EQ(slurp(at("src/main.c")), sampleData(300000));
  EXPECT_TRUE(slurp(paths::join({cache, kKept})) == zip);
  EXPECT_EQ(linesWith("That archive is damaged (r-v1/README: checksum mismatch): downloading it again"), 1u);
}

TEST_F(Fetch, AKeptArchiveIsCheckedBeforeItIsUsed) {
  const std::string other = "fedcba9876543210fedcba9876543210fedcba98";
  const std::string tampered = buildZip({folder("r-v1/"), file("r-v1/README", "tampered"), file("r-v1/src/main.c", "x")});
  Options otherComment;
  otherComment.comment = other;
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
         ASSERT_OK(writeDigest(p, sha256Of(ofAnother)));
       },
       "it is the archive of commit " + other + ", not of " + kCommit},
  };
  host.on(kCommitPath, {200, zip});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_OK(run(kCommit).error);  // kept, or kept again
    ASSERT_EQ(kept(), (std::vector<std::string>{kKept, kKept + ".sha256"}));
#ifndef _WIN32
    // The digest is in the form sha256sum checks.
    EXPECT_EQ(::system(("cd '" + cache + "' && sha256sum --quiet -c '" + kKept + ".sha256'").c_str()), 0);
#endif
    c.change();
    const int before = host.hits(kCommitPath);
    said = {};
    TempDir out;
    const std::string to = paths::join({out.path(), "dest"});
    ASSERT_OK(run(kCommit, to).error);
    EXPECT_EQ(slurp(paths::join({to, "README"})), "readme");
    EXPECT_EQ(host.hits(kCommitPath), before + (c.damage.empty() ? 0 : 1));
    EXPECT_EQ(linesWith("That archive is damaged (" + c.damage + "): downloading it again"), c.damage.empty() ? 0u : 1u);
    EXPECT_TRUE(slurp(p) == zip);
    EXPECT_EQ(slurp(digestPath(p)), sha256Of(zip) + "  " + kKept + "\n");
  }
}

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
      EXPECT_FALSE(isDir(to));
      EXPECT_FALSE(fileExists(paths::join({cache, kKept})));
    }
    EXPECT_TRUE(leftovers().empty());
  }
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "a read-only folder") {
      if (kWindows) continue;  // Wine ignores a folder's read-only attribute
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
  ASSERT_OK(writeFile(at("README"), "edited locally, and longer", 0644));
  ASSERT_OK(writeFile(at("src/extra.c"), "mine", 0644));
  FetchResult r = run();
  ASSERT_OK(r.error);
  EXPECT_EQ(slurp(at("README")), "readme");
  EXPECT_EQ(slurp(at("src/extra.c")), "mine");
  EXPECT_EQ(host.hits(kPath), 2);
  EXPECT_TRUE(leftovers().empty());
}
