// SPDX-License-Identifier: MIT
#include "downloads/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/files.h"
#include "base/paths.h"
#include "base/tasks.h"
#include "base/text.h"
#include "support/testutil.h"
#include "support/zipmaker.h"

namespace {

using namespace recomp;
using namespace recomp::downloads;

std::string digestOf(const std::string& data, size_t piece) {
  Sha256 sum;
  for (size_t at = 0; at < data.size(); at += piece) sum.update(data.data() + at, std::min(piece, data.size() - at));
  return sum.hex();
}

}  // namespace

TEST(Sha256, GivesTheStandardsDigests) {
  // FIPS 180-2's examples and the empty message.
  const std::pair<std::string, const char*> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [data, want] : cases) {
    // Whole, and in pieces that split the 64-byte blocks unevenly.
    EXPECT_EQ(digestOf(data, data.size() + 1), want) << data.size();
    EXPECT_EQ(digestOf(data, 7), want) << data.size();
  }
  // A digest ends the stream; the next starts afresh, as does a reset.
  Sha256 sum;
  sum.update("ab", 2);
  sum.reset();
  sum.update("abc", 3);
  EXPECT_EQ(sum.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sum.hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// The digest taken on a task gives the same digests, through the pool of
// pieces (more pieces hashed than the pool holds); a stop request ends the
// task, and the digest is "" from then on.
TEST(Sha256, BesideTheCallerOnATask) {
  const std::string data = fake::sampleData(Sha256Beside::kPiece * 7 + 99, 3);
  base::TaskSet workers;
  Sha256Beside sum(&workers);
  for (int round = 0; round < 2; round++) {
    for (size_t at = 0; at < data.size(); at += Sha256Beside::kPiece) {
      std::vector<char> p = sum.piece();
      EXPECT_GE(p.capacity(), Sha256Beside::kPiece);
      EXPECT_TRUE(p.empty());
      p.insert(p.end(), data.begin() + at, data.begin() + std::min(data.size(), at + Sha256Beside::kPiece));
      sum.add(std::move(p));
    }
    EXPECT_EQ(sum.hex(), digestOf(data, 65536)) << round;  // and the stream starts again
  }
  std::vector<char> p = sum.piece();
  p.assign({'a', 'b'});
  sum.add(std::move(p));
  sum.reset();
  p = sum.piece();
  p.assign({'a', 'b', 'c'});
  sum.add(std::move(p));
  EXPECT_EQ(sum.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(workers.running(), 1u);

  p = sum.piece();
  p.assign({'a'});
  sum.add(std::move(p));
  workers.requestStop();
  EXPECT_EQ(sum.hex(), "");
  p = sum.piece();
  sum.add(std::move(p));
  EXPECT_EQ(sum.hex(), "");
}

TEST(Sha256, OfAFileAndWhatADigestLooksLike) {
  TempDir t;
  const std::string data = fake::sampleData(3 << 20, 4);  // more than one read
  std::string hex;
  ASSERT_OK(sha256File(t.file("f", data), hex));
  EXPECT_EQ(hex, digestOf(data, 65536));
  EXPECT_TRUE(isSha256Hex(hex));
  EXPECT_TRUE(sha256File(t.path() + "/missing", hex));
  for (const char* bad : {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855",
                          "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b85",
                          "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855 "})
    EXPECT_FALSE(isSha256Hex(bad)) << bad;
}

#ifndef _WIN32
// sha256sum (GNU coreutils) as the oracle, over sizes around the block and
// padding boundaries.
TEST(Sha256, AgreesWithSha256sum) {
  TempDir t;
  for (size_t n : {size_t(0), size_t(1), size_t(55), size_t(56), size_t(63), size_t(64), size_t(65), size_t(1000003)}) {
    const std::string data = fake::sampleData(n, unsigned(n) + 1);
    const std::string p = t.file("d" + std::to_string(n), data);
    std::FILE* f = ::popen(("sha256sum '" + p + "'").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[200] = "";
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    ::pclose(f);
    EXPECT_EQ(digestOf(data, 4093), std::string(line).substr(0, 64)) << n;
  }
}
#endif
