// SPDX-License-Identifier: MIT
// The ZIP reader and extraction, fed whole archives: every entry is read
// through (never more bytes than the directory promises), then the archive
// is extracted into a folder deep inside a private one, which must then hold
// nothing outside the destination, no link and no more bytes than promised,
// and which the removal of a tree then takes apart whole.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/paths.h"
#include "base/walk.h"
#include "chunks.h"
#include "downloads/extract.h"
#include "downloads/zip.h"

namespace fs = std::filesystem;
using namespace recomp;
using namespace recomp::downloads;

namespace {

std::string gBox;   // private to this process
std::string gZip;   // the archive under test, beside the destination's parents
std::string gDest;  // gBox/a/b/dest: a way out lands in gBox first

void removeBox() {
  std::error_code ec;
  fs::remove_all(gBox, ec);
}

// A name that lands inside by entryTarget lands below dest after cleaning.
void checkTarget(const std::string& dest, const std::string& name, bool win) {
  std::string p;
  if (entryTarget(dest, name, win, p) != Target::kInside) return;
  const std::string sep = win ? "\\" : "/";
  FUZZ_CHECK(p.compare(0, dest.size() + 1, dest + sep) == 0);
  FUZZ_CHECK(base::paths::clean(p, win) == p);
  FUZZ_CHECK(p.find(sep + ".." + sep) == std::string::npos && p.substr(p.size() - 3) != sep + "..");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/recomp-fuzz-zip.XXXXXX";
  if (!mkdtemp(tmpl.data())) fuzz::fail("mkdtemp");
  gBox = tmpl;
  gZip = gBox + "/a/in.zip";
  gDest = gBox + "/a/b/dest";
  fs::create_directories(gBox + "/a/b");
  std::atexit(removeBox);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream f(gZip, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!f) fuzz::fail("writing the archive");
  }

  zip::Reader zr;
  if (zr.open(gZip)) return 0;
  uint64_t promised = 0;
  for (const zip::Entry& e : zr.entries()) {
    checkTarget(gDest, e.name, false);
    checkTarget("C:\\x\\dest", e.name, true);
    promised += e.usize;
    if (zr.openEntry(e)) continue;
    uint64_t got = 0;
    for (;;) {
      const char* d = nullptr;
      size_t n = 0;
      if (zr.read(d, n)) break;
      got += n;
      FUZZ_CHECK(got <= e.usize);
      if (n == 0) {
        FUZZ_CHECK(got == e.usize);
        break;
      }
    }
  }
  zr.close();

  // Whatever the outcome, nothing may be written but below dest.
  (void)unzip(gZip, gDest);
  uint64_t written = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(gBox, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string p = it->path().string();
    if (p == gBox + "/a" || p == gZip || p == gBox + "/a/b" || p == gDest) continue;
    FUZZ_CHECK(p.compare(0, gDest.size() + 1, gDest + "/") == 0);
    FUZZ_CHECK(!it->is_symlink());
    if (it->is_regular_file()) written += it->file_size();
  }
  FUZZ_CHECK(!ec);
  FUZZ_CHECK(written <= promised);
  // The removal takes apart whatever the extraction made, whole.
  base::TreeSize removed;
  FUZZ_CHECK(!base::removeTree(gBox + "/a/b", "dest", {}, removed));
  FUZZ_CHECK(!fs::exists(fs::symlink_status(gDest, ec)));
  return 0;
}
