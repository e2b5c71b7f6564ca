// SPDX-License-Identifier: MIT
// The executables' resources as Windows reads them: the application
// manifest, the icon, the version record and the windowed subsystem.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/files.h"
#include "game/manifest.h"
#include "base/paths.h"
#include "base/win.h"
#include "game/buildinfo.h"
#include "support/testutil.h"

namespace {

using namespace recomp;
using namespace recomp::base;
using namespace recomp::game;

std::string here() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return paths::dir(narrow(std::wstring(buf, n)));
}

// The product lies two folders up (build/), the test variant beside us.
struct Exe {
  std::string path;
  std::string manifest;  // the game manifest it was built with
  std::string name;
};
Exe product() { return {paths::join({here(), "..", "..", "recomp-installer.exe"}), GAME_MANIFEST_FILE, "recomp-installer"}; }
Exe variant() { return {paths::join({here(), "recomp-installer-e2e.exe"}), E2E_MANIFEST_FILE, "recomp-installer-e2e"}; }

// v0.1.0 is 0.1.0.0 in the record's numbers, and so is a snapshot's
// v0.1.0-<commit>; the record's strings hold the whole version.
std::string recordVersion() {
  unsigned a = 0, b = 0, c = 0;
  if (std::sscanf(kVersion.c_str(), "v%u.%u.%u", &a, &b, &c) != 3) return "0.0.0.0";
  return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + ".0";
}

std::string titleOf(const Exe& e) {
  std::string bytes;
  if (readFile(e.manifest, bytes)) return "?";
  Manifest m;
  if (decodeManifest(bytes, m)) return "?";
  return m.title;
}

class Resources : public ::testing::TestWithParam<Exe (*)()> {
 protected:
  Exe exe = GetParam()();
  HMODULE mod = nullptr;
  void SetUp() override {
    mod = LoadLibraryExW(widen(exe.path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(mod, nullptr) << exe.path << ": " << winErrorText(GetLastError());
  }
  void TearDown() override {
    if (mod) FreeLibrary(mod);
  }
  std::string versionString(const void* info, const char* name) {
    wchar_t* v = nullptr;
    UINT n = 0;
    std::wstring q = L"\\StringFileInfo\\040904B0\\" + widen(name);
    if (!VerQueryValueW(info, q.c_str(), reinterpret_cast<void**>(&v), &n) || !v) return "<missing>";
    std::wstring w(v, n);
    while (!w.empty() && w.back() == L'\0') w.pop_back();
    return narrow(w);
  }
};

TEST_P(Resources, ApplicationManifest) {
  HRSRC r = FindResourceW(mod, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST, the process's own
  ASSERT_NE(r, nullptr);
  HGLOBAL g = LoadResource(mod, r);
  ASSERT_NE(g, nullptr);
  std::string xml(static_cast<const char*>(LockResource(g)), SizeofResource(mod, r));
  for (const char* want : {
           R"(manifestVersion="1.0")",
           "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
           "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
           R"(<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>)",
           R"(<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">permonitorv2,system</dpiAwareness>)",
           // Paths past 260 characters, where the system allows them.
           R"(<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>)",
           R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
           R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
           R"(processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*")",
       })
    EXPECT_NE(xml.find(want), std::string::npos) << want;
}

TEST_P(Resources, VersionRecordNamesTheGame) {
  std::wstring file = widen(exe.path);
  DWORD size = GetFileVersionInfoSizeW(file.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::string info(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT n = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &n));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  const std::string v = recordVersion();
  auto text = [](DWORD ms, DWORD ls) {
    return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." + std::to_string(HIWORD(ls)) + "." +
           std::to_string(LOWORD(ls));
  };
  EXPECT_EQ(text(fixed->dwFileVersionMS, fixed->dwFileVersionLS), v);
  EXPECT_EQ(text(fixed->dwProductVersionMS, fixed->dwProductVersionLS), v);
  EXPECT_EQ(fixed->dwFileOS, DWORD(VOS_NT_WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));

  WORD* lang = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&lang), &n));
  ASSERT_EQ(n, 4u);
  EXPECT_EQ(lang[0], 0x0409);
  EXPECT_EQ(lang[1], 1200);

  const std::string title = titleOf(exe);
  EXPECT_EQ(versionString(info.data(), "FileDescription"), title + " recomp installer");
  EXPECT_EQ(versionString(info.data(), "FileVersion"), kVersion);
  EXPECT_EQ(versionString(info.data(), "ProductName"), title + " recomp");
  EXPECT_EQ(versionString(info.data(), "ProductVersion"), kVersion);
  EXPECT_EQ(versionString(info.data(), "OriginalFilename"), exe.name + ".exe");
  EXPECT_NE(versionString(info.data(), "LegalCopyright"), "<missing>");
}

// An .ico file's images, in its order: each entry's width (0 for 256) and
// bytes.
struct IcoImage {
  int width;
  std::string bytes;
};
std::vector<IcoImage> icoImages(const std::string& ico) {
  std::vector<IcoImage> out;
  if (ico.size() < 6) return out;
  uint16_t count = 0;
  std::memcpy(&count, ico.data() + 4, 2);
  for (size_t i = 0; i < count && 6 + 16 * (i + 1) <= ico.size(); i++) {
    const char* e = ico.data() + 6 + 16 * i;
    uint32_t size = 0, at = 0;
    std::memcpy(&size, e + 8, 4);
    std::memcpy(&at, e + 12, 4);
    if (size_t(at) + size > ico.size()) break;
    out.push_back({static_cast<unsigned char>(e[0]), ico.substr(at, size)});
  }
  return out;
}

// The resource's icon group (as the resource compiler writes an .ico's
// directory: a 14-byte entry per image, its last field the image's id).
#pragma pack(push, 2)
struct GroupEntry {
  BYTE width, height, colors, reserved;
  WORD planes, bits;
  DWORD size;
  WORD id;
};
#pragma pack(pop)

TEST_P(Resources, IconIsTheRepositorysEverySize) {
  std::string ico;
  ASSERT_OK(readFile(ICON_FILE, ico));
  const std::vector<IcoImage> want = icoImages(ico);
  ASSERT_EQ(want.size(), 6u);  // 16, 24, 32, 48, 64 and 256 pixels

  HRSRC r = FindResourceW(mod, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_NE(r, nullptr);
  const char* group = static_cast<const char*>(LockResource(LoadResource(mod, r)));
  ASSERT_NE(group, nullptr);
  uint16_t count = 0;
  std::memcpy(&count, group + 4, 2);
  ASSERT_EQ(count, want.size());
  ASSERT_GE(SizeofResource(mod, r), 6 + count * sizeof(GroupEntry));
  for (size_t i = 0; i < count; i++) {
    SCOPED_TRACE(i);
    GroupEntry e;
    std::memcpy(&e, group + 6 + i * sizeof(GroupEntry), sizeof e);
    EXPECT_EQ(int(e.width), want[i].width);
    HRSRC image = FindResourceW(mod, MAKEINTRESOURCEW(e.id), MAKEINTRESOURCEW(3));  // RT_ICON
    ASSERT_NE(image, nullptr);
    std::string bytes(static_cast<const char*>(LockResource(LoadResource(mod, image))), SizeofResource(mod, image));
    EXPECT_TRUE(bytes == want[i].bytes) << "image " << i << " differs from " << ICON_FILE;
  }
  // What the window's class asks for: the small and the large icon.
  for (int size : {16, 32}) {
    HANDLE icon = LoadImageW(mod, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR);
    EXPECT_NE(icon, nullptr) << size;
    if (icon) DestroyIcon(static_cast<HICON>(icon));
  }
}

TEST_P(Resources, WindowedSubsystem) {
  std::string pe;
  ASSERT_OK(readFile(exe.path, pe));
  ASSERT_GT(pe.size(), 0x40u);
  uint32_t at = 0;
  std::memcpy(&at, pe.data() + 0x3c, 4);
  ASSERT_LT(size_t(at) + sizeof(IMAGE_NT_HEADERS64), pe.size());
  IMAGE_NT_HEADERS64 nt;
  std::memcpy(&nt, pe.data() + at, sizeof nt);
  EXPECT_EQ(nt.Signature, DWORD(IMAGE_NT_SIGNATURE));
  EXPECT_EQ(nt.FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

INSTANTIATE_TEST_SUITE_P(Executables, Resources, testing::Values(&product, &variant),
                         [](const testing::TestParamInfo<Exe (*)()>& i) {
                           return i.index == 0 ? std::string("Product") : std::string("E2eVariant");
                         });

}  // namespace
