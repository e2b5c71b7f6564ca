// SPDX-License-Identifier: MIT
// An archive cache that others could change is not used: whoever can
// write it could put an archive there with a digest to match, which a
// build would extract (and run the setup of) without a request. Real
// folders against the local code host; the rows that give a folder to
// another user need root (CI runs as root) and are skipped otherwise.
#include <gtest/gtest.h>

#include <functional>

#include "base/files.h"
#include "base/ownership.h"
#include "base/paths.h"
#include "downloads/cache.h"
#include "downloads/fetch.h"
#include "downloads/hosts.h"
#include "downloads/sha256.h"
#include "support/codehost.h"
#include "support/owners.h"
#include "support/testutil.h"
#include "support/zipmaker.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

using namespace recomp;
using namespace recomp::base;
using namespace recomp::downloads;

const std::string kCommit = "0123456789abcdef0123456789abcdef01234567";
const std::string kKept = "o_r_" + kCommit + ".zip";

std::string sha256Of(const std::string& data) {
  Sha256 sum;
  sum.update(data.data(), data.size());
  return sum.hex();
}

class CacheTrust : public ::testing::Test {
 protected:
  TempDir tmp;
  fake::CodeHost host;
  ScopedEnv env{{"TMPDIR", tmp.sub("tmp")}, {"TMP", tmp.sub("tmp")}, {"TEMP", tmp.sub("tmp")},
                {"TARNWICK_ARCHIVE_URL", host.url()}, {"no_proxy", "127.0.0.1"}, {"NO_PROXY", "127.0.0.1"}};
  struct Treat {
    explicit Treat(const std::string& url) { treatAsCodeHost(url); }
    ~Treat() { treatAsCodeHost(""); }
  } treat{host.url()};
  const std::string good = fake::buildZip({fake::folder("r-1/"), fake::file("r-1/setup.sh", "echo the real one\n")});
  const std::string planted = fake::buildZip({fake::folder("r-1/"), fake::file("r-1/setup.sh", "echo planted\n")});

  // A cache holding the planted archive with its matching digest, as
  // another user who can write it would leave it.
  std::string plantedCache(const std::string& rel) {
    const std::string cache = paths::join({tmp.path(), rel});
    EXPECT_OK(makeDirs(cache));
    EXPECT_OK(writeFile(paths::join({cache, kKept}), planted, 0644));
    EXPECT_OK(writeDigest(paths::join({cache, kKept}), sha256Of(planted)));
    return cache;
  }
  void check(bool asRoot);
};

void CacheTrust::check(bool asRoot) {
  struct Case {
    const char* what;
    bool asRoot;
    // Makes what others can change of the cache; gives back what the line names.
    std::function<std::string(const std::string& cache)> open;
  };
  const Case cases[] = {
      {"a cache everyone may write", false,
       [](const std::string& cache) {
         letEveryoneIn(cache);
         return cache;
       }},
      {"a cache in a folder everyone may write", false,
       [](const std::string& cache) {
         letEveryoneIn(paths::dir(cache));
         return paths::dir(cache);
       }},
#ifndef _WIN32
      {"a cache of another user's", true,
       [](const std::string& cache) {
         EXPECT_EQ(::chown(cache.c_str(), nobody(), gid_t(-1)), 0);
         return cache;
       }},
#endif
  };
  host.on("/o/r/archive/" + kCommit + ".zip", {200, good});
  int ran = 0;
  for (const Case& c : cases) {
    if (c.asRoot != asRoot) continue;
    SCOPED_TRACE(c.what);
    ran++;
    const std::string cache = plantedCache(std::string("case") + std::to_string(ran) + "/archives/o_game");
    const std::string named = c.open(cache);
    const int before = host.hits("/o/r/archive/" + kCommit + ".zip");
    std::vector<std::string> lines;
    FetchOptions opt;
    opt.cache = cache;
    opt.line = [&](const std::string& s) { lines.push_back(s); };
    const std::string dest = paths::join({tmp.path(), "dest" + std::to_string(ran)});
    ASSERT_OK(fetch("o/r", kCommit, dest, opt).error);
    EXPECT_EQ(slurp(paths::join({dest, "setup.sh"})), "echo the real one\n") << "the planted archive was used";
    EXPECT_EQ(host.hits("/o/r/archive/" + kCommit + ".zip"), before + 1) << "not downloaded";
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Not using the archive cache " + cache + ": " + named +
                            " can be changed by other users of this computer");
    // Nothing is written there either, nor removed by the clean-up.
    EXPECT_TRUE(slurp(paths::join({cache, kKept})) == planted);
    keepOnly(cache, {});
    EXPECT_TRUE(fileExists(paths::join({cache, kKept})));
    std::vector<std::string> names;
    for (const DirEntry& e : listDir(cache)) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{kKept, kKept + ".sha256"}));
  }
  EXPECT_GT(ran, 0);
}

TEST_F(CacheTrust, ACacheOthersCanWriteIsNotUsed) { check(false); }

TEST_F(CacheTrust, ACacheOfAnotherUserIsNotUsed) {
#ifdef _WIN32
  GTEST_SKIP() << "no test can give a folder another owner on Windows";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  check(true);
#endif
}

// The same planted archive in a cache of one's own is used without a
// request: what the refusals above keep from happening (and why a cache
// of one's own may be trusted: nobody else can have put it there).
TEST_F(CacheTrust, ACacheOfOnesOwnIsUsed) {
  const std::string cache = plantedCache("mine/archives/o_game");
  std::string why = "unset";
  EXPECT_EQ(checkedCache(cache, why), cache);
  EXPECT_EQ(why, "");
  FetchOptions opt;
  opt.cache = cache;
  const std::string dest = paths::join({tmp.path(), "dest"});
  ASSERT_OK(fetch("o/r", kCommit, dest, opt).error);
  EXPECT_EQ(slurp(paths::join({dest, "setup.sh"})), "echo planted\n");
  EXPECT_EQ(host.total(), 0);
}

}  // namespace
