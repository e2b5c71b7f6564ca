// SPDX-License-Identifier: MIT
// Archives made by the tools that make them in the wild, read by our reader
// and extracted by us and by Info-ZIP unzip as the oracle.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "base/files.h"
#include "base/paths.h"
#include "downloads/extract.h"
#include "downloads/zip.h"
#include "support/zipmaker.h"
#include "support/testutil.h"

namespace fs = std::filesystem;
using namespace fake;

namespace {

using namespace recomp;
using namespace recomp::base;
using namespace recomp::downloads;

bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

struct Node {
  char kind;  // 'f' file, 'd' folder, 'l' link
  std::string content;
  unsigned mode;
  bool operator==(const Node&) const = default;
};

std::map<std::string, Node> tree(const std::string& root) {
  std::map<std::string, Node> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(root).string();
    struct stat st;
    ::lstat(it->path().c_str(), &st);
    char kind = S_ISLNK(st.st_mode) ? 'l' : S_ISDIR(st.st_mode) ? 'd' : 'f';
    out[rel] = {kind, kind == 'f' ? slurp(it->path().string()) : "", unsigned(st.st_mode & 0777)};
  }
  return out;
}

// The project tree every tool archives: the kinds of entries that matter.
void makeSource(const std::string& top) {
  auto put = [&](const std::string& rel, const std::string& data, unsigned mode) {
    std::string p = paths::join({top, rel});
    ASSERT_OK(makeDirs(paths::dir(p)));
    ASSERT_OK(writeFile(p, data, mode));
    ASSERT_OK(setMode(p, mode));
  };
  put("README.md", "# project\n", 0644);
  put("run.sh", "#!/bin/sh\necho hi\n", 0755);
  put("secret", "key", 0600);
  put("tool", "tool", 0744);
  put("empty.txt", "", 0644);
  put("src/deep/er/code.c", sampleData(50000, 11), 0644);
  put("assets/big.bin", sampleData(3 << 20, 12), 0644);
  ASSERT_OK(makeDirs(paths::join({top, "emptydir"})));
  fs::create_symlink("README.md", fs::path(paths::join({top, "link"})));
}

const char* kPython = R"(
import os, sys, zipfile
src, out = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(out, 'w') as z:
    n = 0
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(dirs + files):
            p = os.path.join(root, name)
            if os.path.islink(p):
                continue
            arc = os.path.relpath(p, os.path.dirname(src))
            info = zipfile.ZipInfo.from_file(p, arc)
            n += 1
            info.compress_type = zipfile.ZIP_STORED if n % 2 else zipfile.ZIP_DEFLATED
            if info.is_dir():
                z.writestr(info, b'')
            else:
                with open(p, 'rb') as f:
                    z.writestr(info, f.read())
    dos = zipfile.ZipInfo('top/DOS.TXT')
    dos.create_system = 0
    dos.external_attr = 0x20
    z.writestr(dos, b'made on dos')
)";

}  // namespace

class Tools : public ::testing::TestWithParam<const char*> {};

TEST_P(Tools, ArchivesReadAndExtractLikeInfoZip) {
  TempDir tmp;
  const std::string src = tmp.sub("src"), top = paths::join({src, "top"}), zip = paths::join({tmp.path(), "t.zip"});
  makeSource(top);
  const std::string tool = GetParam();
  bool made = false;
  if (tool == "python") {
    std::string script = tmp.file("mk.py", kPython);
    made = run(python3() + " '" + script + "' '" + top + "' '" + zip + "'");
  } else if (tool == "zip") {
    made = run("cd '" + src + "' && zip -q -r -y '" + zip + "' top");
  } else if (tool == "zip64") {
    made = run("cd '" + src + "' && zip -q -r -y -fz '" + zip + "' top");
  } else if (tool == "git") {
    made = run("cd '" + top + "' && git init -q . && git add -A && git -c user.name=t -c user.email=t@example.invalid " +
               "commit -q -m t && git archive --format=zip --prefix=top/ -o '" + zip + "' HEAD");
  }
  if (!made) GTEST_SKIP() << tool << " is not available";

  // The reader sees every file's bytes.
  zip::Reader zr;
  Error err = zr.open(zip);
  ASSERT_OK(err);
  ASSERT_GT(zr.entries().size(), 6u);
  for (const zip::Entry& e : zr.entries()) {
    zip::Mode m = zip::entryMode(e);
    if (m.kind != zip::Mode::kFile || e.name == "top/DOS.TXT") continue;
    std::string data;
    ASSERT_OK(zr.openEntry(e));
    for (;;) {
      const char* p;
      size_t n;
      err = zr.read(p, n);
      ASSERT_OK(err);
      if (n == 0) break;
      data.append(p, n);
    }
    EXPECT_EQ(data, slurp(paths::join({src, e.name}))) << e.name;
  }
  zr.close();

  // Our extraction against Info-ZIP's: the same tree, symbolic links left
  // out, and each file 0644 plus the execute bits that Info-ZIP restored.
  std::string ours = tmp.sub("ours"), theirs = tmp.sub("theirs");
  err = unzip(zip, ours);
  ASSERT_OK(err);
  ASSERT_TRUE(run("unzip -q -o '" + zip + "' -d '" + theirs + "'"));
  std::map<std::string, Node> want;
  for (auto [rel, node] : tree(paths::join({theirs, "top"}))) {
    if (node.kind == 'l') continue;
    if (node.kind == 'f') node.mode = (node.mode & 0111) | 0644;
    if (node.kind == 'd') node.mode = 0;
    want[rel] = node;
  }
  std::map<std::string, Node> got = tree(ours);
  for (auto& [rel, node] : got)
    if (node.kind == 'd') node.mode = 0;
  for (const auto& [rel, node] : got) EXPECT_EQ(want.count(rel), 1u) << rel << " is extra";
  for (const auto& [rel, node] : want) {
    auto it = got.find(rel);
    ASSERT_NE(it, got.end()) << rel << " missing";
    EXPECT_EQ(it->second.kind, node.kind) << rel;
    EXPECT_EQ(it->second.mode, node.mode) << rel;
    EXPECT_TRUE(it->second.content == node.content) << rel << " differs";
  }
  EXPECT_EQ(got.count("link"), 0u);
  EXPECT_EQ(got.at("run.sh").mode, 0755u);
  // git records every executable file as 0755.
  EXPECT_EQ(got.at("tool").mode, tool == "git" ? 0755u : 0744u);
}

INSTANTIATE_TEST_SUITE_P(Downloads, Tools, ::testing::Values("python", "zip", "zip64", "git"),
                         [](const auto& info) { return std::string(info.param); });

// Archives that Info-ZIP refuses too (it exits with an error): the
// overlapped bomb, and an end record that counts fewer entries than the
// directory holds. The bomb's every entry is sound on its own (read through
// its own local header, each inflates to its size with its checksum), so the
// overlap is the only fault. Whether a zip library accepts the overlap is
// that library's version's choice (newer Pythons refuse it), so the entries
// are read through their offsets, with zlib alone.
const char* kReadEachEntry = R"(
import struct, sys, zipfile, zlib
z = zipfile.ZipFile(sys.argv[1])
infos = z.infolist()
assert len(infos) == 16, len(infos)
raw = open(sys.argv[1], 'rb').read()
for i in infos:
    sig, method, csize, usize, nlen, xlen = struct.unpack_from('<I4xH8xII2H', raw, i.header_offset)
    assert sig == 0x04034b50 and method == 8, i.filename
    start = i.header_offset + 30 + nlen + xlen
    data = zlib.decompressobj(-15).decompress(raw[start:start + i.compress_size])
    assert len(data) == i.file_size and zlib.crc32(data) == i.CRC, i.filename
)";

TEST(HostileArchives, RefusedLikeInfoZip) {
  std::string under = buildZip({file("top/a.txt", "aaa"), file("top/b.txt", "bbb"), file("top/c.txt", "ccc")});
  under[under.size() - 22 + 8] = 1;
  under[under.size() - 22 + 10] = 1;
  const std::pair<const char*, std::string> cases[] = {
      {"overlapped bomb", overlappedZip(16, 1 << 20)},
      {"under-counted entries", under},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    TempDir tmp;
    const std::string zip = tmp.file("t.zip", bytes);
    if (!run("unzip -v >/dev/null")) GTEST_SKIP() << "Info-ZIP unzip is not available";
    EXPECT_FALSE(run("unzip -q -o '" + zip + "' -d '" + tmp.sub("theirs") + "'"));
    Error err = unzip(zip, tmp.sub("ours"));
    EXPECT_TRUE(err);
    EXPECT_TRUE(listDir(paths::join({tmp.path(), "ours"})).empty());
  }
  TempDir tmp;
  const std::string bomb = tmp.file("bomb.zip", overlappedZip(16, 1 << 20));
  const std::string script = tmp.file("read.py", kReadEachEntry);
  if (!run(python3() + " -c 'import zipfile'")) GTEST_SKIP() << "python3 is not available";
  EXPECT_TRUE(run(python3() + " '" + script + "' '" + bomb + "'"));
}
