// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "base/files.h"
#include "downloads/zip.h"
#include "support/zipmaker.h"
#include "support/testutil.h"

using namespace fake;

namespace {

using namespace recomp;
using namespace recomp::base;
using namespace recomp::downloads;

std::string writeZip(const TempDir& tmp, const std::string& bytes, const std::string& name = "a.zip") {
  return tmp.file(name, bytes);
}

// The entry's whole data, with the reader's error.
Error readEntry(zip::Reader& zr, const zip::Entry& e, std::string& out, size_t* pieces = nullptr,
                size_t* largest = nullptr) {
  out.clear();
  if (Error err = zr.openEntry(e)) return err;
  for (;;) {
    const char* data = nullptr;
    size_t n = 0;
    if (Error err = zr.read(data, n)) return err;
    if (n == 0) return {};
    out.append(data, n);
    if (pieces) ++*pieces;
    if (largest) *largest = std::max(*largest, n);
  }
}

}  // namespace

TEST(ZipReader, ReadsEntriesInStoredOrder) {
  TempDir tmp;
  Item stored = file("top/z-stored.txt", "plain bytes\n");
  stored.method = 0;
  std::vector<Item> items = {folder("top/"), file("top/b.txt", sampleData(5000)), stored, file("top/a/empty", ""),
                             dosFile("top/DOS.TXT", "dos\r\n")};
  zip::Reader zr;
  ASSERT_OK(zr.open(writeZip(tmp, buildZip(items))));
  ASSERT_EQ(zr.entries().size(), items.size());
  for (size_t i = 0; i < items.size(); i++) {
    const zip::Entry& e = zr.entries()[i];
    SCOPED_TRACE(items[i].name);
    EXPECT_EQ(e.name, items[i].name);
    EXPECT_EQ(e.madeBy, items[i].madeBy);
    EXPECT_EQ(e.external, items[i].external);
    std::string data;
    ASSERT_FALSE(readEntry(zr, e, data));
    EXPECT_EQ(data, items[i].data);
  }
}

// Each case: one archive shape that only the central directory describes right.
TEST(ZipReader, TrustsTheCentralDirectory) {
  struct Case {
    const char* what;
    Item item;
    Options opt;
  };
  auto with = [](auto change) {
    Item it = file("top/f.bin", sampleData(70000, 7));
    change(it);
    return it;
  };
  std::vector<Case> cases = {
      {"data descriptor", with([](Item& it) { it.descriptor = true; }), {}},
      {"stored with data descriptor", with([](Item& it) { it.descriptor = true, it.method = 0; }), {}},
      {"local sizes disagree", with([](Item& it) { it.wrongLocal = true; }), {}},
      {"stored, local sizes disagree", with([](Item& it) { it.wrongLocal = true, it.method = 0; }), {}},
      {"long local extra field", with([](Item& it) { it.localExtra = std::string(4, '\0') + std::string(600, 'x'); }), {}},
      {"ZIP64 extra field", with([](Item& it) { it.zip64 = true; }), {}},
      {"ZIP64 end record", with([](Item&) {}), {"", true}},
      {"ZIP64 everywhere", with([](Item& it) { it.zip64 = true, it.descriptor = true; }), {"", true}},
      {"archive comment", with([](Item&) {}), {"PK\x05\x06" + std::string(300, 'c'), false}},
      {"empty entry", [] { return file("top/empty", ""); }(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    zip::Reader zr;
    ASSERT_OK(zr.open(writeZip(tmp, buildZip({file("top/first", "1"), c.item, file("top/last", "2")}, c.opt))));
    ASSERT_EQ(zr.entries().size(), 3u);
    EXPECT_EQ(zr.comment(), c.opt.comment);
    const zip::Entry& e = zr.entries()[1];
    EXPECT_EQ(e.name, c.item.name);
    EXPECT_EQ(e.usize, c.item.data.size());
    std::string data;
    Error err = readEntry(zr, e, data);
    ASSERT_OK(err);
    EXPECT_EQ(data, c.item.data);
    ASSERT_FALSE(readEntry(zr, zr.entries()[2], data));
    EXPECT_EQ(data, "2");
  }
}

TEST(ZipReader, DerivesModesFromTheCreatorSystem) {
  struct Case {
    uint16_t madeBy;
    uint32_t external;
    const char* name;
    zip::Mode::Kind kind;
    unsigned perm;
  };
  const Case cases[] = {
      {kUnix, 0100755u << 16, "t/run.sh", zip::Mode::kFile, 0755},
      {kUnix, 0100600u << 16, "t/secret", zip::Mode::kFile, 0600},
      {kUnix, 0104755u << 16, "t/setuid", zip::Mode::kFile, 0755},
      {kMac, 0100744u << 16, "t/mac", zip::Mode::kFile, 0744},
      {kUnix, 0040700u << 16, "t/dir", zip::Mode::kFolder, 0700},
      {kUnix, 0120777u << 16, "t/link", zip::Mode::kSymlink, 0777},
      {kUnix, 0010644u << 16, "t/fifo", zip::Mode::kFile, 0644},
      {kUnix, 0, "t/nothing", zip::Mode::kFile, 0},
      {kUnix, 0100644u << 16, "t/slash/", zip::Mode::kFolder, 0644},
      {kUnix, 0120777u << 16, "t/linkslash/", zip::Mode::kFolder, 0777},
      {kDos, 0x20, "t/DOS.TXT", zip::Mode::kFile, 0666},
      {kDos, 0x21, "t/RO.TXT", zip::Mode::kFile, 0444},
      {kDos, 0x10, "t/DIR", zip::Mode::kFolder, 0777},
      {kDos, 0x11, "t/RODIR", zip::Mode::kFolder, 0555},
      {kNtfs, 0x20, "t/ntfs", zip::Mode::kFile, 0666},
      {14 << 8, 0x01, "t/vfat", zip::Mode::kFile, 0444},
      {10 << 8, 0100755u << 16, "t/tops20", zip::Mode::kFile, 0},
      {kDos, 0x20, "t/dosdir/", zip::Mode::kFolder, 0666},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zip::Entry e;
    e.name = c.name;
    e.madeBy = c.madeBy;
    e.external = c.external;
    zip::Mode m = zip::entryMode(e);
    EXPECT_EQ(m.kind, c.kind);
    EXPECT_EQ(m.perm, c.perm);
  }
}

TEST(ZipReader, ChecksumMismatchComesAtTheEndOfTheEntry) {
  for (uint16_t method : {0, 8}) {
    TempDir tmp;
    Item bad = file("top/bad.bin", sampleData(3 << 20, 3));
    bad.badCrc = true;
    bad.method = method;
    zip::Reader zr;
    ASSERT_OK(zr.open(writeZip(tmp, buildZip({bad}))));
    std::string data;
    Error err = readEntry(zr, zr.entries()[0], data);
    EXPECT_EQ(err.text(), "top/bad.bin: checksum mismatch");
    EXPECT_EQ(data, bad.data) << "method " << method;
  }
}

TEST(ZipReader, StreamsLargeEntriesInPieces) {
  TempDir tmp;
  Item big = file("top/big.bin", sampleData(5 << 20, 9));
  Item stored = big;
  stored.name = "top/stored.bin";
  stored.method = 0;
  zip::Reader zr;
  ASSERT_OK(zr.open(writeZip(tmp, buildZip({big, stored}))));
  for (const zip::Entry& e : zr.entries()) {
    SCOPED_TRACE(e.name);
    std::string data;
    size_t pieces = 0, largest = 0;
    ASSERT_FALSE(readEntry(zr, e, data, &pieces, &largest));
    EXPECT_EQ(data, big.data);
    EXPECT_GT(pieces, 1u);
    EXPECT_LT(largest, data.size());
  }
}

TEST(ZipReader, RefusesMalformedArchives) {
  const std::string good = buildZip({file("top/a.txt", sampleData(2000)), file("top/b.txt", "bee")});
  auto patched = [&](size_t at, std::string bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  const size_t end = good.size() - 22;  // the end record
  // The same archive with a ZIP64 end record, patched at an offset in it.
  const std::string good64 = buildZip({file("top/a.txt", sampleData(2000)), file("top/b.txt", "bee")}, {"", true});
  auto patched64 = [&](size_t at, std::string bytes) {
    std::string s = good64;
    s.replace(good64.size() - 22 - 20 - 56 + at, bytes.size(), bytes);
    return s;
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;  // from open
  };
  std::vector<Case> cases = {
      {"empty", "", "not a ZIP archive"},
      {"text", "hello, this is not an archive at all", "not a ZIP archive"},
      {"no end record", good.substr(0, good.size() - 5), "not a ZIP archive"},
      {"directory past the end", patched(end + 16, std::string("\xff\xff\x00\x00", 4)), "outside the archive"},
      {"directory size too large", patched(end + 12, std::string("\x00\x00\x01\x00", 4)), "outside the archive"},
      {"too many entries", patched(end + 10, std::string("\xff\x00", 2)), "too many entries"},
      {"bad entry signature", patched(good.find("PK\x01\x02"), "PK\x09\x09"), "malformed central directory"},
      {"name runs past the directory", patched(good.find("PK\x01\x02") + 28, std::string("\xff\x00", 2)),
       "truncated central directory"},
      // The end record counts one entry of two: the rest would be dropped unseen.
      {"entries under-counted", patched(end + 8, std::string("\x01\x00\x01\x00", 4)),
       "malformed central directory (its size does not match its 1 declared entries)"},
      {"ZIP64 entries under-counted", patched64(24, std::string("\x01\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0", 16)),
       "malformed central directory (its size does not match its 1 declared entries)"},
      // Sizes a small file cannot back are refused before anything is allocated.
      {"ZIP64 directory of 4 GB", patched64(40, std::string("\0\0\0\0\x01\0\0\0", 8)), "outside the archive"},
      {"ZIP64 count of 2^40", patched64(24, std::string("\0\0\0\0\0\x01\0\0\0\0\0\0\0\x01\0\0", 16)),
       "too many entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    zip::Reader zr;
    Error err = zr.open(writeZip(tmp, c.bytes));
    ASSERT_TRUE(err);
    EXPECT_NE(err.text().find(c.error), std::string::npos) << err.text();
    EXPECT_TRUE(zr.entries().empty());
  }
}

TEST(ZipReader, RefusesEntriesItCannotRead) {
  Item enc = file("top/enc", "secret");
  enc.flags = 1;
  Item bzip = file("top/bz", "x");
  bzip.method = 12;
  Item longer = file("top/long", "abc");
  Item garbage = file("top/garbage", sampleData(4000));
  struct Case {
    Item item;
    std::function<void(std::string&)> damage;
    std::string error;
  };
  Item shorter = file("top/short", sampleData(5000));
  shorter.claimedSize = 4000;
  Item shorterStored = shorter;
  shorterStored.name = "top/short-stored";
  shorterStored.method = 0;
  std::vector<Case> cases = {
      {enc, nullptr, "top/enc: encrypted entries are not supported"},
      // The data inflates past the size the directory declares.
      {shorter, nullptr, "top/short: more data than the archive's directory says"},
      {shorterStored, nullptr, "top/short-stored: more data than the archive's directory says"},
      {bzip, nullptr, "top/bz: unsupported compression method 12"},
      // The directory promises more data than the stream holds.
      {longer, [](std::string& z) { z[z.find("PK\x01\x02") + 24] = 9; }, "top/long: "},
      // Compressed data overwritten in the middle.
      {garbage, [](std::string& z) { std::fill(z.begin() + 100, z.begin() + 140, '\x55'); }, "top/garbage: "},
      // The local header's offset points at nothing.
      {file("top/off", "x"), [](std::string& z) { z[z.find("PK\x01\x02") + 42] = '\x30'; }, "top/off: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item.name);
    TempDir tmp;
    std::string bytes = buildZip({c.item});
    if (c.damage) c.damage(bytes);
    zip::Reader zr;
    ASSERT_OK(zr.open(writeZip(tmp, bytes)));
    std::string data;
    Error err = readEntry(zr, zr.entries()[0], data);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.text().rfind(c.error, 0), 0u) << err.text();
  }
}

// No two entries may share bytes: the overlapped zip bomb inflates a small
// archive to many times what its data allows.
TEST(ZipReader, RefusesOverlappingEntries) {
  const std::string two = buildZip({file("top/a.txt", sampleData(3000, 1)), file("top/b.txt", sampleData(3000, 2))});
  const size_t cd = two.find("PK\x01\x02"), cd2 = two.find("PK\x01\x02", cd + 1);
  auto patched = [&](size_t at, const std::string& bytes) {
    std::string s = two;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  uint32_t csizeA = 0;
  std::memcpy(&csizeA, two.data() + cd + 20, 4);
  struct Case {
    const char* what;
    std::string bytes;
    std::string openError;  // empty: opens, and reading the first entry fails
    std::string readError;
  };
  std::vector<Case> cases = {
      {"one shared stream", overlappedZip(16, 1 << 20), "entries overlap (a malformed archive or a zip bomb)", ""},
      {"two entries at one offset", patched(cd2 + 42, le32(0)), "entries overlap", ""},
      {"data runs into the next entry", patched(cd + 20, le32(csizeA + 40)), "entries overlap", ""},
      {"data runs into the central directory", patched(cd2 + 20, le32(uint32_t(cd - 30))), "entries overlap", ""},
      // Only the local header's extra length pushes the data into the next entry.
      {"local extra field runs into the next entry", patched(26 + 2, std::string("\x40\x00", 2)), "",
       "top/a.txt: overlaps another entry or the central directory (a malformed archive or a zip bomb)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    zip::Reader zr;
    Error err = zr.open(writeZip(tmp, c.bytes));
    if (!c.openError.empty()) {
      ASSERT_TRUE(err);
      EXPECT_NE(err.text().find(c.openError), std::string::npos) << err.text();
      continue;
    }
    ASSERT_OK(err);
    std::string data;
    err = readEntry(zr, zr.entries()[0], data);
    EXPECT_EQ(err.text(), c.readError);
  }
}

// The bomb above is refused for its overlap alone: each of its entries,
// left alone in the directory, is a valid stream of the declared size and
// checksum.
TEST(ZipReader, EachEntryOfTheOverlapBombIsValidAlone) {
  TempDir tmp;
  const std::string bomb = overlappedZip(3, 1000);
  const size_t cd = bomb.find("PK\x01\x02"), endAt = bomb.size() - 22;
  size_t rec = cd;
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    uint16_t nameLen = 0;
    std::memcpy(&nameLen, bomb.data() + rec + 28, 2);
    const size_t len = 46 + nameLen;
    std::string end = bomb.substr(endAt);
    const uint16_t one = 1;
    const uint32_t size = uint32_t(len), off = uint32_t(cd);
    std::memcpy(end.data() + 8, &one, 2);
    std::memcpy(end.data() + 10, &one, 2);
    std::memcpy(end.data() + 12, &size, 4);
    std::memcpy(end.data() + 16, &off, 4);
    zip::Reader zr;
    ASSERT_OK(zr.open(writeZip(tmp, bomb.substr(0, cd) + bomb.substr(rec, len) + end)));
    std::string data;
    ASSERT_OK(readEntry(zr, zr.entries()[0], data));
    EXPECT_EQ(data.substr(data.size() - 1000), std::string(1000, 'a'));
    EXPECT_EQ(data.size(), 1000 + (2 - i) * (30 + 6)) << "the local headers that follow, quoted";
    rec += len;
  }
}

TEST(ZipReader, EveryTruncationIsRefused) {
  const std::string good = buildZip({folder("top/"), file("top/a.txt", sampleData(3000)), file("top/b", "b")});
  TempDir tmp;
  for (size_t n = 0; n < good.size(); n++) {
    zip::Reader zr;
    Error err = zr.open(writeZip(tmp, good.substr(0, n)));
    ASSERT_TRUE(err) << "a prefix of " << n << " bytes was taken for an archive";
  }
}

// Damaged archives must fail cleanly (the sanitizer builds watch every read)
// and never hand out data that was not in the archive.
TEST(ZipReader, CorruptedBytesNeverYieldWrongData) {
  std::vector<Item> items = {folder("top/"), file("top/a.txt", sampleData(600, 1)), file("top/b.txt", sampleData(300, 2)),
                             file("top/c", "")};
  items[2].method = 0;
  Item z64 = file("top/d", sampleData(200, 4));
  z64.zip64 = true;
  items.push_back(z64);
  const std::string good = buildZip(items, {"", true});
  TempDir tmp;
  std::mt19937 rng(20240501);
  int opened = 0, read = 0;
  for (int round = 0; round < 3000; round++) {
    std::string bad = good;
    int changes = 1 + int(rng() % 4);
    for (int i = 0; i < changes; i++) bad[rng() % bad.size()] = char(rng());
    zip::Reader zr;
    if (zr.open(writeZip(tmp, bad))) continue;
    opened++;
    for (const zip::Entry& e : zr.entries()) {
      std::string data;
      if (readEntry(zr, e, data)) continue;
      read++;
      bool known = false;
      for (const Item& it : items) known = known || it.data == data;
      ASSERT_TRUE(known) << "round " << round << ": " << e.name << " read as data that is in no entry";
    }
  }
  // The damage must not have been so heavy that nothing was read.
  EXPECT_GT(opened, 100);
  EXPECT_GT(read, 100);
}
