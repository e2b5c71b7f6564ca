// SPDX-License-Identifier: MIT
// A ZIP archive reader over zlib: the central directory (ZIP64 included), and
// each entry's data streamed through raw inflate, never held whole, with its
// size and CRC-32 checked at the end. The central directory is trusted over
// local headers and data descriptors, after it has been checked against the
// file: its declared size and count must match what it holds, and no two
// entries may share bytes (the overlapped-entries zip bomb). Memory is
// bounded by the file's size; an entry yields at most its declared size.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/files.h"

namespace recomp::downloads::zip {

struct Entry {
  std::string name;
  uint16_t madeBy = 0;  // version made by; the creator system is the high byte
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint32_t external = 0;  // external file attributes
  uint64_t csize = 0;     // compressed size
  uint64_t usize = 0;     // uncompressed size
  uint64_t offset = 0;    // of the local header
  // Where the next entry's local header (or the central directory) begins:
  // this entry's header and data must end there, so no two entries share
  // bytes. Set by Reader::open.
  uint64_t limit = 0;
};

struct Mode {
  enum Kind { kFile, kFolder, kSymlink };
  Kind kind = kFile;
  unsigned perm = 0;  // the low 9 permission bits
};
// The mode an entry's creator system and external attributes give; a name
// ending in "/" is always a folder.
Mode entryMode(const Entry& e);

class Reader {
 public:
  Reader();
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Reads the central directory; entries() keeps its order.
  Error open(const std::string& path);
  // Opens first's archive for reading the data of the entries first lists,
  // on a file of its own and without a directory: entries() is empty, and
  // openEntry takes first's entries, so that readers on several threads
  // share one directory. The archive must still be the size it was.
  Error openBeside(const Reader& first);
  void close();
  const std::vector<Entry>& entries() const { return entries_; }
  // The archive's comment (the code host's names the commit), as stored.
  const std::string& comment() const { return comment_; }

  // Starts reading one entry's data (one entry at a time).
  Error openEntry(const Entry& e);
  // The next piece of the open entry's data, valid until the next call; n is
  // 0 at the end, once the size and the checksum were found right.
  Error read(const char*& data, size_t& n);

 private:
  Error readDirectory(const std::string& path);
  Error setLimits(const std::string& path, uint64_t cdOffset);
  Error refill();
  Error take(const char* data, size_t n);
  Error finish();
  Error fail(Error e);

  std::string path_;
  base::File file_;
  uint64_t size_ = 0;
  std::vector<Entry> entries_;
  std::string comment_;
  std::unique_ptr<char[]> in_, out_;
  struct Inflater;
  std::unique_ptr<Inflater> z_;

  // The entry being read.
  const Entry* cur_ = nullptr;
  uint64_t next_ = 0;  // file offset of the first compressed byte not yet in in_
  uint64_t left_ = 0;  // compressed bytes not yet read from the file
  size_t inPos_ = 0, inLen_ = 0;
  uint64_t produced_ = 0;
  uint32_t crc_ = 0;
  bool streamEnd_ = false;
};

}  // namespace recomp::downloads::zip
