// SPDX-License-Identifier: MIT
// The downloaded file: its writes in whole pieces, its digest taken beside
// them, of the bytes in the file, also after a resume.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/files.h"
#include "base/paths.h"
#include "base/tasks.h"
#include "downloads/cache.h"
#include "downloads/download.h"
#include "downloads/fetch.h"
#include "downloads/hosts.h"
#include "downloads/sha256.h"
#include "support/codehost.h"
#include "support/filelimit.h"
#include "support/testutil.h"
#include "support/zipmaker.h"

namespace {

using namespace recomp;
using namespace recomp::base;
using namespace recomp::downloads;
using namespace fake;

constexpr size_t kPiece = Sha256Beside::kPiece;

std::string sha256Of(const std::string& data) {
  Sha256 sum;
  sum.update(data.data(), data.size());
  return sum.hex();
}

uint64_t sizeOnDisk(const std::string& p) { return std::filesystem::file_size(std::filesystem::path(p)); }

}  // namespace

TEST(PartFile, WritesWholePiecesAndDigestsTheBytesInTheFile) {
  TempDir t;
  TaskSet workers;
  const std::string data = sampleData(3 * kPiece + 12345, 5);
  // The client's pieces (libcurl's are 16 KiB), odd ones, and pieces as large as ours or larger.
  for (size_t step : {size_t(16384), size_t(7919), kPiece, kPiece + 3}) {
    SCOPED_TRACE(step);
    PartFile f({{t.path(), "part-", ".zip"}}, &workers);
    ASSERT_OK(f.open());
    for (size_t at = 0; at < data.size(); at += step) ASSERT_OK(f.write(data.data() + at, std::min(step, data.size() - at)));
    // Only whole pieces have reached the file so far.
    EXPECT_EQ(sizeOnDisk(f.path()), 3 * kPiece);
    const std::string digest = f.digest();
    EXPECT_EQ(sizeOnDisk(f.path()), data.size());
    EXPECT_TRUE(slurp(f.path()) == data);
    EXPECT_EQ(digest, sha256Of(data));
    std::string ofFile;
    ASSERT_OK(sha256File(f.path(), ofFile));
    EXPECT_EQ(digest, ofFile);

    // Emptied half-way through a piece: the digest is of what follows alone.
    ASSERT_OK(f.write(data.data(), 1000));
    ASSERT_OK(f.restart());
    ASSERT_OK(f.write("abc", 3));
    EXPECT_EQ(f.digest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(slurp(f.path()), "abc");
  }
}

#ifndef _WIN32
// The disk fills up (a file size limit, with SIGXFSZ ignored, in a child)
// while a piece is still in memory: the flush that writes it says so, and the
// digest is "" rather than that of bytes the file lacks.
TEST(PartFile, AFullDiskShowsAtTheWriteOfThePiece) {
  TempDir t;
  const std::string data = sampleData(kPiece + kPiece / 2, 6);
  const std::optional<std::string> report = reportUnderFileLimit(kPiece + kPiece / 4, [&] {
    std::string report;
    {
      TaskSet workers;  // not the module's own: its tasks were the parent's
      PartFile f({{t.path(), "part-", ".zip"}}, &workers);
      Error e = f.open();
      if (!e) e = f.write(data.data(), data.size());  // the first piece fits
      report += e ? "write failed " : "written ";
      e = f.flush();
      report += std::to_string(int(e.kind())) + " [" + f.digest() + "]";
    }
    return report;
  });
  ASSERT_TRUE(report);
  EXPECT_EQ(*report, "written " + std::to_string(int(Error::Kind::kNoSpace)) + " []");
}
#endif

// A download of a commit's archive that breaks off half-way and is resumed
// is kept with the SHA-256 of the whole archive, which the next fetch checks
// before it uses the archive without a request.
TEST(PartFile, AResumedDownloadIsKeptWithTheDigestOfItsBytes) {
  TempDir tmp;
  CodeHost host;
  const std::string tmpdir = tmp.sub("tmp");
  ScopedEnv env{{"TMPDIR", tmpdir}, {"TMP", tmpdir}, {"TEMP", tmpdir}, {"TARNWICK_ARCHIVE_URL", host.url()},
                {"no_proxy", "127.0.0.1"}, {"NO_PROXY", "127.0.0.1"}};
  treatAsCodeHost(host.url());
  const std::string commit = "0123456789abcdef0123456789abcdef01234567";
  std::vector<Item> items{folder("r-v1/"), file("r-v1/big.bin", sampleData(3 * kPiece, 7))};
  items[1].method = 0;  // stored: the archive is larger than where it breaks off
  const std::string zip = buildZip(items);
  Reply once{200, zip};
  once.cutAfter = kPiece + kPiece / 2;  // half-way through a piece
  once.cutCount = 1;
  once.ranges = true;
  once.etag = "\"v1\"";
  const std::string path = "/o/r/archive/" + commit + ".zip";
  host.on(path, once);
  TaskSet workers;
  FetchOptions opt;
  opt.cache = paths::join({tmp.path(), "cache"});
  opt.limits.retryMs = 10;
  opt.workers = &workers;
  ASSERT_OK(fetch("o/r", commit, paths::join({tmp.path(), "a"}), opt).error);
  EXPECT_EQ(host.hits(path), 2);
  EXPECT_EQ(host.last().headers["range"], "bytes=" + std::to_string(once.cutAfter) + "-");
  const std::string kept = paths::join({opt.cache, "o_r_" + commit + ".zip"});
  EXPECT_TRUE(slurp(kept) == zip);
  EXPECT_EQ(slurp(kept + ".sha256"), sha256Of(zip) + "  o_r_" + commit + ".zip\n");
  ASSERT_OK(checkDigest(kept));
  ASSERT_OK(fetch("o/r", commit, paths::join({tmp.path(), "b"}), opt).error);
  EXPECT_EQ(host.hits(path), 2);
  EXPECT_TRUE(slurp(paths::join({tmp.path(), "b", "big.bin"})) == sampleData(3 * kPiece, 7));
  treatAsCodeHost("");
}
