// Builds small ZIP archives in memory for tests: stored or deflated entries
// with Unix or MS-DOS attributes, as the code host and other tools make them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ZipEntry {
  std::string name;
  std::string data;
  uint32_t mode = 0100644;  // Unix mode (type and permission bits)
  bool dos = false;         // made on MS-DOS: attributes instead of a mode
  uint8_t dosAttr = 0;      // 0x10 folder, 0x01 read-only
  bool deflate = true;
  bool badCRC = false;      // store a wrong checksum
};

std::string makeZip(const std::vector<ZipEntry>& entries);
// Shorthands.
ZipEntry zipFile(const std::string& name, const std::string& data, uint32_t perm = 0644);
ZipEntry zipDir(const std::string& name);
