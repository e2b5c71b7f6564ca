/*
 * Turns a list of entries into a complete ZIP archive held in one string. Each entry is
 * checksummed and packed once, then described twice in the same pass: by a local header with its
 * data in the body, and by a record in the central directory. The two parts are joined at the end,
 * followed by an end record with their sizes. There is no ZIP64, so counts must fit 16 bits and
 * sizes and offsets 32.
 */
#include "support/zipwriter.h"

#include <zlib.h>

namespace {

void put16(std::string& b, uint32_t v) {
  b += char(v & 0xFF);
  b += char((v >> 8) & 0xFF);
}
void put32(std::string& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

std::string rawDeflate(const std::string& in) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, uLong(in.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = uInt(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

std::string makeZip(const std::vector<ZipEntry>& entries) {
  std::string body, central;
  for (const ZipEntry& e : entries) {
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size())));
    // Changed before either header is written, so both agree on the wrong value and only a check
    // against the data reveals it.
    if (e.badCRC) crc ^= 0xDEADBEEF;
    std::string packed = e.deflate ? rawDeflate(e.data) : e.data;
    uint16_t method = e.deflate ? 8 : 0;
    // Must be taken before the header is appended. The body opens the archive, so this is also the
    // offset within the finished file.
    uint32_t offset = uint32_t(body.size());
    put32(body, 0x04034b50);
    put16(body, 20);
    put16(body, 0x0800);  // UTF-8 names
    put16(body, method);
    put16(body, 0);
    put16(body, 0x5821);  // a fixed date
    put32(body, crc);
    put32(body, uint32_t(packed.size()));
    put32(body, uint32_t(e.data.size()));
    put16(body, uint16_t(e.name.size()));
    put16(body, 0);
    body += e.name;
    body += packed;

    put32(central, 0x02014b50);
    put16(central, e.dos ? 20 : (3 << 8) | 20);  // made by: MS-DOS or Unix
    put16(central, 20);
    put16(central, 0x0800);
    put16(central, method);
    put16(central, 0);
    put16(central, 0x5821);
    put32(central, crc);
    put32(central, uint32_t(packed.size()));
    put32(central, uint32_t(e.data.size()));
    put16(central, uint16_t(e.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    // Has to agree with the made-by field above, which tells a reader how to take it: mode 0100644
    // (0x81A4) becomes 0x81A40000, while MS-DOS attributes stay in the low byte.
    put32(central, e.dos ? e.dosAttr : e.mode << 16);
    put32(central, offset);
    central += e.name;
  }
  std::string out = body + central;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, uint16_t(entries.size()));
  put16(out, uint16_t(entries.size()));
  put32(out, uint32_t(central.size()));
  put32(out, uint32_t(body.size()));
  put16(out, 0);
  return out;
}

ZipEntry zipFile(const std::string& name, const std::string& data, uint32_t perm) {
  // The values follow the order of ZipEntry's fields: mode, dos, dosAttr, deflate, badCRC.
  return {name, data, 0100000 | perm, false, 0, true, false};
}

ZipEntry zipDir(const std::string& name) { return {name, "", 040755, false, 0, false, false}; }
