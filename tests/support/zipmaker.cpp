// SPDX-License-Identifier: MIT
#include "support/zipmaker.h"

#include <zlib.h>

#include <stdexcept>


namespace fake {

namespace {

// Appends the low bytes of v, least significant first, as ZIP stores its numbers: put(s, 0x0304,
// 2) appends 04 03. Higher bytes are dropped without notice.
void put(std::string& s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; i++) s += char(v >> (8 * i) & 0xFF);
}

std::string deflateRaw(const std::string& in) {
  z_stream z{};
  // Negative window bits give a bare deflate stream without zlib's header and trailer, which is
  // the form a ZIP entry holds.
  if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, uLong(in.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = uInt(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  // The buffer has deflateBound's worst-case size, so one call must reach the end of the stream;
  // any other result is an error.
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

Item file(const std::string& name, const std::string& data, unsigned perm) {
  Item it;
  it.name = name;
  it.data = data;
  // For entries made on Unix the upper 16 bits hold the mode; 0100000 is the type bit of a regular
  // file.
  it.external = (0100000u | perm) << 16;
  return it;
}

Item folder(const std::string& name, unsigned perm) {
  Item it;
  it.name = name;
  // 0040000 is the Unix folder type, and 0x10 says the same in the MS-DOS attributes of the low
  // byte.
  it.external = (0040000u | perm) << 16 | 0x10;
  it.method = 0;
  return it;
}

Item symlinkTo(const std::string& name, const std::string& target) {
  Item it;
  it.name = name;
  // A link is an entry whose data is the target path; the type 0120000 in its mode tells it from a
  // file.
  it.data = target;
  it.external = 0120777u << 16;
  it.method = 0;
  return it;
}

Item dosFile(const std::string& name, const std::string& data, uint8_t attrs) {
  Item it;
  it.name = name;
  it.data = data;
  it.madeBy = kDos;
  // Only the low attribute byte is set, so the entry carries no Unix mode at all.
  it.external = attrs;
  return it;
}

// One pass writes each local header and its data to out and gathers the matching directory record
// in cd, which can only follow once all entries are placed. The size, checksum and ZIP64 switches
// of an Item each bend particular fields and leave the others right, so a test can aim at one
// disagreement.
std::string buildZip(const std::vector<Item>& items, const Options& opt) {
  std::string out, cd;
  for (const Item& it : items) {
    const uint64_t offset = out.size();
    const std::string body = it.method == 8 ? deflateRaw(it.data) : it.data;
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(it.data.data()), uInt(it.data.size())));
    // Bit 3 announces a data descriptor after the data.
    const uint16_t flags = uint16_t(it.flags | (it.descriptor ? 8 : 0));
    // Version 4.5 is the first with ZIP64. claimedSize is a signed 64-bit number, so its default
    // of -1 compares as smaller here and keeps 2.0.
    const uint16_t needed = it.zip64 || it.claimedSize >= 0xFFFFFFFF ? 45 : 20;

    uint32_t lcrc = crc, lcsize = uint32_t(body.size()), lusize = uint32_t(it.data.size());
    if (it.descriptor) lcrc = lcsize = lusize = 0;
    // Comes after the descriptor's zeroing and so wins over it. A body of 100 bytes from 200 is
    // announced as 317 and 105; with a descriptor the sizes become 17 and 5.
    if (it.wrongLocal) lcrc = ~crc, lcsize = lcsize * 3 + 17, lusize = lusize / 2 + 5;
    put(out, 0x04034b50, 4);
    put(out, needed, 2);
    put(out, flags, 2);
    put(out, it.method, 2);
    put(out, 0, 2);       // time
    put(out, 0x21, 2);    // date: 1980-01-01
    put(out, lcrc, 4);
    put(out, lcsize, 4);
    put(out, lusize, 4);
    put(out, it.name.size(), 2);
    put(out, it.localExtra.size(), 2);
    out += it.name;
    out += it.localExtra;
    out += body;
    if (it.descriptor) {
      put(out, 0x08074b50, 4);
      put(out, crc, 4);
      put(out, body.size(), 4);
      put(out, it.data.size(), 4);
    }

    std::string extra;
    const uint64_t claimed = it.claimedSize >= 0 ? uint64_t(it.claimedSize) : it.data.size();
    uint32_t csize = uint32_t(body.size()), usize = uint32_t(claimed), off = uint32_t(offset);
    // Saturated classic fields send the reader to the extra field, which lists uncompressed size,
    // compressed size and offset in this fixed order, 3 * 8 = 24 bytes.
    if (it.zip64 || claimed >= 0xFFFFFFFF) {
      put(extra, 0x0001, 2);
      put(extra, 24, 2);
      put(extra, claimed, 8);
      put(extra, body.size(), 8);
      put(extra, offset, 8);
      csize = usize = off = 0xFFFFFFFF;
    }
    put(cd, 0x02014b50, 4);
    put(cd, it.madeBy, 2);
    put(cd, needed, 2);
    put(cd, flags, 2);
    put(cd, it.method, 2);
    put(cd, 0, 2);
    put(cd, 0x21, 2);
    // The XOR with a non-zero constant guarantees a different value; the local header and the
    // descriptor do not get it.
    put(cd, it.badCrc ? crc ^ 0x5A5A5A5A : crc, 4);
    put(cd, csize, 4);
    put(cd, usize, 4);
    put(cd, it.name.size(), 2);
    put(cd, extra.size(), 2);
    put(cd, 0, 2);  // comment
    put(cd, 0, 2);  // disk
    put(cd, 0, 2);  // internal attributes
    put(cd, it.external, 4);
    put(cd, off, 4);
    cd += it.name;
    cd += extra;
  }
  const uint64_t cdOffset = out.size();
  out += cd;
  if (opt.zip64End) {
    const uint64_t end64 = out.size();
    put(out, 0x06064b50, 4);
    // The record's size without its first 12 bytes (signature and this field): 2 + 2 + 4 + 4 + 4 *
    // 8 = 44.
    put(out, 44, 8);
    put(out, 45, 2);
    put(out, 45, 2);
    put(out, 0, 4);
    put(out, 0, 4);
    put(out, items.size(), 8);
    put(out, items.size(), 8);
    put(out, cd.size(), 8);
    put(out, cdOffset, 8);
    // The locator has a fixed size and stands directly before the classic end record, so a reader
    // that found the latter can step back to it and learn end64.
    put(out, 0x07064b50, 4);
    put(out, 0, 4);
    put(out, end64, 8);
    put(out, 1, 4);
  }
  put(out, 0x06054b50, 4);
  put(out, 0, 2);
  put(out, 0, 2);
  put(out, opt.zip64End ? 0xFFFF : items.size(), 2);
  put(out, opt.zip64End ? 0xFFFF : items.size(), 2);
  put(out, opt.zip64End ? 0xFFFFFFFF : cd.size(), 4);
  put(out, opt.zip64End ? 0xFFFFFFFF : cdOffset, 4);
  put(out, opt.comment.size(), 2);
  out += opt.comment;
  return out;
}

// Needs at least one file, as f.back() and f[0] are used unconditionally, and at most 65535, as
// the count goes into 16 bits.
std::string overlappedZip(int files, size_t kernel) {
  struct File {
    std::string name, header, data;  // data: uncompressed
    uint32_t crc = 0;
    uint64_t offset = 0, csize = 0;
  };
  std::vector<File> f(static_cast<size_t>(files));
  for (int i = 0; i < files; i++) f[size_t(i)].name = "top/f" + std::to_string(i);
  // Copies the checksum and length out of x, so both must be final before the call.
  auto localHeader = [](const File& x, uint64_t csize) {
    std::string h;
    put(h, 0x04034b50, 4);
    put(h, 20, 2);
    put(h, 0, 2);
    put(h, 8, 2);
    put(h, 0, 2);
    put(h, 0x21, 2);
    put(h, x.crc, 4);
    put(h, csize, 4);
    put(h, x.data.size(), 4);
    put(h, x.name.size(), 2);
    put(h, 0, 2);
    return h + x.name;
  };
  // From the last file back: each one's data is the next one's local header
  // followed by the next one's data.
  const std::string stream = deflateRaw(std::string(kernel, 'a'));
  std::string tail = stream;  // the compressed bytes from the current file's data on
  f.back().data = std::string(kernel, 'a');
  // Has to run backwards, because a file's data and checksum include the finished header of the
  // next. With two files, f1 holds the kernel and f0 holds f1's header plus the kernel; f0's
  // compressed form is 5 bytes, that header, then the shared stream.
  for (int i = files - 1; i >= 0; i--) {
    File& x = f[size_t(i)];
    if (i < files - 1) {
      const File& next = f[size_t(i) + 1];
      x.data = next.header + next.data;
      std::string quote;  // a stored block, not the last: header byte, LEN, NLEN
      // A zero byte is a non-final stored block, padded to the byte boundary. Stored bytes appear
      // unchanged in the archive, so the same bytes are data to this file and a real local header
      // to the next.
      put(quote, 0, 1);
      put(quote, next.header.size(), 2);
      put(quote, ~next.header.size() & 0xFFFF, 2);
      tail = quote + next.header + tail;
    }
    x.crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(x.data.data()), uInt(x.data.size())));
    x.csize = tail.size();
    x.header = localHeader(x, x.csize);
  }
  std::string out = f[0].header + tail, cd;
  uint64_t at = 0;
  for (File& x : f) {
    x.offset = at;
    // The 5 bytes are the stored block's own start, which lies between two headers. "top/f0" has a
    // header of 30 + 6 = 36 bytes, so f1's begins at 41.
    at += x.header.size() + 5;
  }
  for (const File& x : f) {
    put(cd, 0x02014b50, 4);
    put(cd, kUnix, 2);
    put(cd, 20, 2);
    put(cd, 0, 2);
    put(cd, 8, 2);
    put(cd, 0, 2);
    put(cd, 0x21, 2);
    put(cd, x.crc, 4);
    put(cd, x.csize, 4);
    put(cd, x.data.size(), 4);
    put(cd, x.name.size(), 2);
    put(cd, 0, 2);
    put(cd, 0, 2);
    put(cd, 0, 2);
    put(cd, 0, 2);
    put(cd, 0100644u << 16, 4);
    put(cd, x.offset, 4);
    cd += x.name;
  }
  const uint64_t cdOffset = out.size();
  out += cd;
  put(out, 0x06054b50, 4);
  put(out, 0, 2);
  put(out, 0, 2);
  put(out, files, 2);
  put(out, files, 2);
  put(out, cd.size(), 4);
  put(out, cdOffset, 4);
  put(out, 0, 2);
  return out;
}

std::string sampleData(size_t n, unsigned seed) {
  std::string s(n, '\0');
  // Unsigned arithmetic wraps, so the same n and seed give the same bytes on each run.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    // Mostly letters from a small alphabet, so it compresses.
    s[i] = char('a' + (x >> 16) % 7);
    if ((x >> 8) % 61 == 0) s[i] = '\n';
  }
  return s;
}

}  // namespace fake
