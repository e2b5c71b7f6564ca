// SPDX-License-Identifier: MIT
// Builds ZIP archives byte by byte for the reader's tests, including the
// shapes that tools rarely make: data descriptors, local headers that
// disagree with the central directory, ZIP64 fields, wrong checksums.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace fake {

constexpr uint16_t kUnix = 3 << 8 | 20, kDos = 0 << 8 | 20, kNtfs = 11 << 8 | 20, kMac = 19 << 8 | 20;

struct Item {
  std::string name;
  std::string data;
  uint16_t madeBy = kUnix;
  uint32_t external = 0100644u << 16;
  uint16_t method = 8;  // 0 stored, 8 deflated
  uint16_t flags = 0;
  bool badCrc = false;      // the directory records a wrong checksum
  bool descriptor = false;  // checksum and sizes follow the data; zeros in the local header
  bool wrongLocal = false;  // the local header's checksum and sizes are nonsense
  bool zip64 = false;       // sizes and offset in the directory's ZIP64 extra field
  std::string localExtra;   // an extra field in the local header only
  // The uncompressed size the directory records, when not the data's own
  // (in the ZIP64 extra field from 4 GiB up).
  int64_t claimedSize = -1;
};

Item file(const std::string& name, const std::string& data, unsigned perm = 0644);
Item folder(const std::string& name, unsigned perm = 0755);
Item symlinkTo(const std::string& name, const std::string& target);
Item dosFile(const std::string& name, const std::string& data, uint8_t attrs = 0x20);

struct Options {
  std::string comment;
  bool zip64End = false;  // ZIP64 end record and locator, saturated classic fields
};
std::string buildZip(const std::vector<Item>& items, const Options& opt = {});

// The overlapped-entries zip bomb: files entries, "top/f0" to "top/fN",
// whose data all end in one shared compressed stream of kernel bytes; each
// entry's data starts with a stored block quoting the next entry's local
// header. Every entry is a valid stream with a right checksum, and
// together they inflate to about files times kernel.
std::string overlappedZip(int files, size_t kernel);

// A byte string of n bytes that deflates well but not trivially.
std::string sampleData(size_t n, unsigned seed = 1);

}  // namespace fake
