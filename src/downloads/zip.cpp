// SPDX-License-Identifier: MIT
#include "downloads/zip.h"

#include <zlib.h>

#include <algorithm>
#include <string_view>

namespace recomp::downloads::zip {
namespace {

constexpr uint32_t kLocalSig = 0x04034b50, kCentralSig = 0x02014b50, kEndSig = 0x06054b50;
constexpr uint32_t kEnd64Sig = 0x06064b50, kLocator64Sig = 0x07064b50;
constexpr size_t kEndLen = 22, kLocatorLen = 20, kEnd64Len = 56, kCentralLen = 46, kLocalLen = 30;
// Each reader's two buffers; larger ones save no time worth their memory
// with a reader on each of several threads.
constexpr size_t kBufSize = size_t(256) << 10;
// Read with a local header so a small entry costs one read: room for the
// local extra field, which may differ from the central one.
constexpr size_t kLocalSlack = 128;

// Little-endian fields out of a byte range; reading past its end sets bad
// and yields zeros instead.
struct Cursor {
  const unsigned char* p;
  size_t n;
  bool bad = false;
  Cursor(const char* d, size_t len) : p(reinterpret_cast<const unsigned char*>(d)), n(len) {}
  bool need(size_t k) {
    if (k <= n) return true;
    bad = true;
    n = 0;
    return false;
  }
  uint64_t le(size_t k) {
    if (!need(k)) return 0;
    uint64_t v = 0;
    for (size_t i = k; i > 0; i--) v = v << 8 | p[i - 1];
    p += k;
    n -= k;
    return v;
  }
  uint16_t u16() { return uint16_t(le(2)); }
  uint32_t u32() { return uint32_t(le(4)); }
  uint64_t u64() { return le(8); }
  std::string_view take(size_t k) {
    if (!need(k)) return {};
    std::string_view s(reinterpret_cast<const char*>(p), k);
    p += k;
    n -= k;
    return s;
  }
};

}  // namespace

struct Reader::Inflater {
  z_stream s{};
  bool ready = false;
  ~Inflater() {
    if (ready) inflateEnd(&s);
  }
};

Mode entryMode(const Entry& e) {
  Mode m;
  switch (e.madeBy >> 8) {
    case 3:    // Unix
    case 19: {  // macOS
      uint32_t unixMode = e.external >> 16;
      switch (unixMode & 0170000) {
        case 0040000: m.kind = Mode::kFolder; break;
        case 0120000: m.kind = Mode::kSymlink; break;
        default: m.kind = Mode::kFile;
      }
      m.perm = unixMode & 0777;
      break;
    }
    case 0:    // MS-DOS / FAT
    case 11:   // NTFS
    case 14:   // VFAT
      if (e.external & 0x10) {
        m.kind = Mode::kFolder;
        m.perm = 0777;
      } else {
        m.perm = 0666;
      }
      if (e.external & 0x01) m.perm &= ~0222u;  // read-only
      break;
    default:
      break;
  }
  if (!e.name.empty() && e.name.back() == '/') m.kind = Mode::kFolder;
  return m;
}

Reader::Reader() : z_(std::make_unique<Inflater>()) {}
Reader::~Reader() = default;

void Reader::close() {
  (void)file_.close();
  entries_.clear();
  comment_.clear();
  cur_ = nullptr;
}

Error Reader::open(const std::string& path) {
  close();
  path_ = path;
  // Left uninitialised: a small archive touches only the pages it uses.
  if (!in_) {
    in_.reset(new char[kBufSize]);
    out_.reset(new char[kBufSize]);
  }
  Error e = readDirectory(path);
  if (e) close();
  return e;
}

Error Reader::openBeside(const Reader& first) {
  auto malformed = [](const std::string& path, const std::string& why) { return Error::of(path + ": " + why); };
  close();
  path_ = first.path_;
  if (!in_) {
    in_.reset(new char[kBufSize]);
    out_.reset(new char[kBufSize]);
  }
  Error e = file_.openRead(path_);
  if (!e) e = file_.size(size_);
  if (!e && size_ != first.size_) e = malformed(path_, "the archive changed while being read");
  if (e) close();
  return e;
}

namespace {

// Where the central directory is, as the end records say.
struct DirectoryEnd {
  uint64_t pos = 0;       // of the end record
  uint64_t count = 0;     // entries
  uint64_t cdSize = 0;    // bytes
  uint64_t cdOffset = 0;  // of its first byte
  uint64_t cdLimit = 0;   // it ends before the records that follow it
  std::string comment;    // the archive's comment, after the end record
};

Error malformed(const std::string& path, const std::string& why) { return Error::of(path + ": " + why); }

// Entries sharing bytes is how a small archive inflates to many times the
// size its data allows.
Error overlapping(const std::string& path) {
  return Error::of(path + ": entries overlap (a malformed archive or a zip bomb)");
}

// The end record: the last 22 bytes, unless a comment of up to 65535 follows.
Error findEnd(base::File& f, uint64_t size, const std::string& path, DirectoryEnd& end) {
  size_t tail = size_t(std::min<uint64_t>(size, kEndLen + 0xFFFF));
  std::string buf(tail, '\0');
  size_t got = 0;
  if (Error e = f.readAt(size - tail, buf.data(), tail, got)) return e;
  if (got != tail) return malformed(path, "the archive shrank while being read");
  size_t at = std::string_view::npos;
  for (size_t i = tail - kEndLen + 1; i-- > 0;) {
    Cursor c(buf.data() + i, kEndLen);
    if (c.u32() != kEndSig) continue;
    Cursor len(buf.data() + i + 20, 2);
    if (i + kEndLen + len.u16() <= tail) {
      at = i;
      break;
    }
  }
  if (at == std::string_view::npos) return malformed(path, "not a ZIP archive (no end of central directory record)");
  end.pos = size - tail + at;
  Cursor len(buf.data() + at + 20, 2);
  end.comment = buf.substr(at + kEndLen, len.u16());
  Cursor r(buf.data() + at + 4, kEndLen - 4);
  r.take(6);  // this disk, the directory's disk, entries on this disk
  end.count = r.u16();
  end.cdSize = r.u32();
  end.cdOffset = r.u32();
  end.cdLimit = end.pos;
  return {};
}

// ZIP64: a locator just before the end record points at the 64-bit end
// record, whose values replace the 16- and 32-bit ones.
Error readZip64End(base::File& f, const std::string& path, DirectoryEnd& end) {
  if (end.pos < kLocatorLen) return {};
  char loc[kLocatorLen];
  size_t got = 0;
  if (Error e = f.readAt(end.pos - kLocatorLen, loc, kLocatorLen, got)) return e;
  Cursor l(loc, got);
  if (got != kLocatorLen || l.u32() != kLocator64Sig) return {};
  l.u32();  // disk of the 64-bit end record
  uint64_t end64 = l.u64();
  if (end64 > end.pos - kLocatorLen || end.pos - kLocatorLen - end64 < kEnd64Len)
    return malformed(path, "malformed ZIP64 end of central directory locator");
  char rec[kEnd64Len];
  if (Error e = f.readAt(end64, rec, kEnd64Len, got)) return e;
  Cursor r(rec, got);
  if (got != kEnd64Len || r.u32() != kEnd64Sig) return malformed(path, "malformed ZIP64 end of central directory record");
  r.take(28);  // record size, versions, disks, entries on this disk
  end.count = r.u64();
  end.cdSize = r.u64();
  end.cdOffset = r.u64();
  end.cdLimit = end64;
  return {};
}

// 32-bit fields at their maximum are in the ZIP64 extra field, in this order.
Error applyZip64Extra(std::string_view extra, const std::string& path, Entry& e) {
  bool needU = e.usize == 0xFFFFFFFF, needC = e.csize == 0xFFFFFFFF, needO = e.offset == 0xFFFFFFFF;
  Cursor x(extra.data(), extra.size());
  while (x.n >= 4) {
    uint16_t id = x.u16();
    std::string_view field = x.take(x.u16());
    if (x.bad) return malformed(path, e.name + ": malformed extra field");
    if (id != 0x0001) continue;
    Cursor f(field.data(), field.size());
    if (needU && f.n >= 8) e.usize = f.u64(), needU = false;
    if (needC && f.n >= 8) e.csize = f.u64(), needC = false;
    if (needO && f.n >= 8) e.offset = f.u64(), needO = false;
  }
  // An uncompressed size of 2^32-1 is plausible without ZIP64; the others are not.
  if (needC || needO) return malformed(path, e.name + ": malformed ZIP64 extra field");
  return {};
}

// One central directory record at c.
Error readCentralEntry(Cursor& c, const std::string& path, uint64_t index, Entry& e) {
  if (c.u32() != kCentralSig) return malformed(path, "malformed central directory (entry " + std::to_string(index + 1) + ")");
  e.madeBy = c.u16();
  c.u16();  // version needed
  e.flags = c.u16();
  e.method = c.u16();
  c.u32();  // modification time and date
  e.crc = c.u32();
  e.csize = c.u32();
  e.usize = c.u32();
  size_t nameLen = c.u16(), extraLen = c.u16(), commentLen = c.u16();
  c.take(4);  // disk, internal attributes
  e.external = c.u32();
  e.offset = c.u32();
  e.name = std::string(c.take(nameLen));
  std::string_view extra = c.take(extraLen);
  c.take(commentLen);
  if (c.bad) return malformed(path, "truncated central directory");
  return applyZip64Extra(extra, path, e);
}

}  // namespace

Error Reader::readDirectory(const std::string& path) {
  if (Error e = file_.openRead(path)) return e;
  if (Error e = file_.size(size_)) return e;
  if (size_ < kEndLen) return malformed(path, "not a ZIP archive");
  DirectoryEnd end;
  if (Error e = findEnd(file_, size_, path, end)) return e;
  comment_ = end.comment;
  if (Error e = readZip64End(file_, path, end)) return e;
  if (end.cdOffset > end.cdLimit || end.cdSize > end.cdLimit - end.cdOffset)
    return malformed(path, "the central directory lies outside the archive (truncated or malformed)");
  if (end.count > end.cdSize / kCentralLen)
    return malformed(path, "malformed central directory (too many entries for its size)");

  std::string cd(size_t(end.cdSize), '\0');
  size_t got = 0;
  if (Error e = file_.readAt(end.cdOffset, cd.data(), cd.size(), got)) return e;
  if (got != cd.size()) return malformed(path, "the archive shrank while being read");
  entries_.reserve(size_t(end.count));
  Cursor c(cd.data(), cd.size());
  for (uint64_t i = 0; i < end.count; i++) {
    Entry e;
    if (Error err = readCentralEntry(c, path, i, e)) return err;
    entries_.push_back(std::move(e));
  }
  // Bytes left over mean more entries than the end record counts: reading
  // only those would quietly drop the rest.
  if (c.n != 0)
    return malformed(path, "malformed central directory (its size does not match its " + std::to_string(end.count) +
                               " declared entries)");
  return setLimits(path, end.cdOffset);
}

// Each entry's span starts at its local header and must end before the next
// one (in file order) starts, the last before the central directory. The
// local header's own lengths are only known when the entry is opened, so
// here the span is its least possible length: a fixed header and the data.
Error Reader::setLimits(const std::string& path, uint64_t cdOffset) {
  std::vector<size_t> order(entries_.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return entries_[a].offset < entries_[b].offset; });
  for (size_t k = 0; k < order.size(); k++) {
    Entry& e = entries_[order[k]];
    e.limit = cdOffset;
    if (k + 1 < order.size()) e.limit = std::min(e.limit, entries_[order[k + 1]].offset);
    // An entry that starts inside the central directory fails when opened.
    if (e.offset >= cdOffset) continue;
    if (e.limit - e.offset < kLocalLen || e.csize > e.limit - e.offset - kLocalLen) return overlapping(path);
  }
  return {};
}

Error Reader::fail(Error e) {
  cur_ = nullptr;
  return e;
}

Error Reader::openEntry(const Entry& e) {
  cur_ = nullptr;
  if (!file_.isOpen()) return Error::of(e.name + ": the archive is not open");
  if (e.flags & 1) return Error::of(e.name + ": encrypted entries are not supported");
  if (e.method != 0 && e.method != 8)
    return Error::of(e.name + ": unsupported compression method " + std::to_string(e.method));
  if (e.offset > size_ || size_ - e.offset < kLocalLen) return Error::of(e.name + ": local header outside the archive");

  uint64_t want = std::min<uint64_t>(kBufSize, kLocalLen + e.name.size() + kLocalSlack + e.csize);
  size_t got = 0;
  if (Error err = file_.readAt(e.offset, in_.get(), size_t(want), got)) return err;
  Cursor h(in_.get(), got);
  if (h.u32() != kLocalSig) return Error::of(e.name + ": malformed local header");
  h.take(22);
  uint64_t nameLen = h.u16(), extraLen = h.u16();
  if (h.bad) return Error::of(e.name + ": malformed local header");
  uint64_t skip = kLocalLen + nameLen + extraLen;
  if (skip > size_ - e.offset || e.csize > size_ - e.offset - skip)
    return Error::of(e.name + ": entry data runs past the end of the archive (truncated)");

  if (skip > e.limit - std::min(e.limit, e.offset) || e.csize > e.limit - e.offset - skip)
    return Error::of(e.name + ": overlaps another entry or the central directory (a malformed archive or a zip bomb)");

  uint64_t dataStart = e.offset + skip;
  if (skip <= got) {
    size_t have = size_t(std::min<uint64_t>(got - skip, e.csize));
    inPos_ = size_t(skip);
    inLen_ = inPos_ + have;
    next_ = dataStart + have;
    left_ = e.csize - have;
  } else {
    inPos_ = inLen_ = 0;
    next_ = dataStart;
    left_ = e.csize;
  }
  produced_ = 0;
  crc_ = 0;
  streamEnd_ = false;
  if (e.method == 8) {
    z_stream& s = z_->s;
    if (!z_->ready) {
      if (inflateInit2(&s, -MAX_WBITS) != Z_OK) return Error::of(e.name + ": cannot start decompression");
      z_->ready = true;
    } else if (inflateReset(&s) != Z_OK) {
      return Error::of(e.name + ": cannot start decompression");
    }
    s.next_in = reinterpret_cast<Bytef*>(in_.get() + inPos_);
    s.avail_in = uInt(inLen_ - inPos_);
  }
  cur_ = &e;
  return {};
}

Error Reader::refill() {
  size_t want = size_t(std::min<uint64_t>(kBufSize, left_));
  size_t got = 0;
  if (Error e = file_.readAt(next_, in_.get(), want, got)) return e;
  if (got != want) return Error::of(cur_->name + ": unexpected end of the archive");
  next_ += got;
  left_ -= got;
  inPos_ = 0;
  inLen_ = got;
  if (cur_->method == 8) {
    z_->s.next_in = reinterpret_cast<Bytef*>(in_.get());
    z_->s.avail_in = uInt(got);
  }
  return {};
}

Error Reader::take(const char* data, size_t n) {
  produced_ += n;
  if (produced_ > cur_->usize) return Error::of(cur_->name + ": more data than the archive's directory says");
  crc_ = uint32_t(crc32_z(crc_, reinterpret_cast<const Bytef*>(data), n));
  return {};
}

Error Reader::finish() {
  const Entry* e = cur_;
  cur_ = nullptr;
  if (produced_ != e->usize) return Error::of(e->name + ": less data than the archive's directory says");
  if (crc_ != e->crc) return Error::of(e->name + ": checksum mismatch");
  return {};
}

Error Reader::read(const char*& data, size_t& n) {
  data = nullptr;
  n = 0;
  if (!cur_) return {};
  if (cur_->method == 0) {
    if (inPos_ == inLen_) {
      if (left_ == 0) return finish();
      if (Error e = refill()) return fail(e);
    }
    data = in_.get() + inPos_;
    n = inLen_ - inPos_;
    inPos_ = inLen_;
    if (Error e = take(data, n)) return fail(e);
    return {};
  }
  z_stream& s = z_->s;
  for (;;) {
    if (streamEnd_) return finish();
    if (s.avail_in == 0 && left_ > 0)
      if (Error e = refill()) return fail(e);
    s.next_out = reinterpret_cast<Bytef*>(out_.get());
    s.avail_out = uInt(kBufSize);
    int r = inflate(&s, Z_NO_FLUSH);
    size_t made = kBufSize - s.avail_out;
    if (r == Z_STREAM_END) {
      streamEnd_ = true;
    } else if (r != Z_OK && !(r == Z_BUF_ERROR && s.avail_in == 0)) {
      return fail(Error::of(cur_->name + ": corrupt compressed data" + (s.msg ? std::string(" (") + s.msg + ")" : "")));
    }
    if (made > 0) {
      data = out_.get();
      n = made;
      if (Error e = take(data, n)) return fail(e);
      return {};
    }
    if (!streamEnd_ && s.avail_in == 0 && left_ == 0)
      return fail(Error::of(cur_->name + ": compressed data ends early"));
  }
}

}  // namespace recomp::downloads::zip
