// SPDX-License-Identifier: MIT
// The entry in Apps & features, in Wine's registry, and the installer's
// copy its commands run, in a private %LOCALAPPDATA%.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>

#include "base/files.h"
#include "base/paths.h"
#include "base/win.h"
#include "desktop/uninstall.h"
#include "support/testutil.h"

namespace {

using namespace recomp;
using namespace recomp::base;
using namespace recomp::desktop;

const std::wstring kKeys = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::string text(const std::string& key, const wchar_t* name) {
  wchar_t buf[1024];
  DWORD size = sizeof buf;
  if (RegGetValueW(HKEY_CURRENT_USER, (kKeys + widen(key)).c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &size))
    return "<none>";
  return narrow(buf);
}

DWORD number(const std::string& key, const wchar_t* name) {
  DWORD v = 0, size = sizeof v;
  if (RegGetValueW(HKEY_CURRENT_USER, (kKeys + widen(key)).c_str(), name, RRF_RT_REG_DWORD, nullptr, &v, &size))
    return 0xffffffff;
  return v;
}

TEST(InstallEntry, IsWrittenRewrittenAndRemoved) {
  const std::string key = installEntryKey("entry-test-recomp");
  EXPECT_EQ(key, "tarnwick-entry-test-recomp");
  ASSERT_OK(removeInstallEntry(key));
  EXPECT_FALSE(hasInstallEntry(key));
  InstallEntry e{"Dravenhold (recomp)", "C:\\u\\copy.exe,0", "0.1.0", "qorvane", "C:\\u\\recomp\\dravenhold-recomp",
                 3072000, "\"C:\\u\\copy.exe\" -remove", "\"C:\\u\\copy.exe\" -remove -yes"};
  ASSERT_OK(writeInstallEntry(key, e));
  EXPECT_TRUE(hasInstallEntry(key));
  EXPECT_EQ(text(key, L"DisplayName"), "Dravenhold (recomp)");
  EXPECT_EQ(text(key, L"DisplayIcon"), "C:\\u\\copy.exe,0");
  EXPECT_EQ(text(key, L"DisplayVersion"), "0.1.0");
  EXPECT_EQ(text(key, L"Publisher"), "qorvane");
  EXPECT_EQ(text(key, L"InstallLocation"), "C:\\u\\recomp\\dravenhold-recomp");
  EXPECT_EQ(text(key, L"UninstallString"), "\"C:\\u\\copy.exe\" -remove");
  EXPECT_EQ(text(key, L"QuietUninstallString"), "\"C:\\u\\copy.exe\" -remove -yes");
  EXPECT_EQ(number(key, L"EstimatedSize"), 3072000u);
  EXPECT_EQ(number(key, L"NoModify"), 1u);
  EXPECT_EQ(number(key, L"NoRepair"), 1u);
  // A rebuild rewrites it.
  e.estimatedSizeKB = 12;
  e.displayVersion = "0.2.0";
  ASSERT_OK(writeInstallEntry(key, e));
  EXPECT_EQ(number(key, L"EstimatedSize"), 12u);
  EXPECT_EQ(text(key, L"DisplayVersion"), "0.2.0");
  ASSERT_OK(removeInstallEntry(key));
  EXPECT_FALSE(hasInstallEntry(key));
  EXPECT_EQ(text(key, L"DisplayName"), "<none>");
  EXPECT_OK(removeInstallEntry(key)) << "gone already";
}

// The copy is this very program, in the user's own folder; it goes with
// its entry, and a copy left without one is swept at the next start.
TEST(InstallEntry, TheInstallersCopy) {
  TempDir t;
  ScopedEnv env{{"LOCALAPPDATA", t.path()}};
  std::string copy;
  ASSERT_OK(keepUninstaller("copy-test-recomp", copy));
  EXPECT_EQ(copy, paths::join({t.path(), "tarnwick", "uninstall", "copy-test-recomp-installer.exe"}));
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  EXPECT_EQ(slurp(copy), slurp(narrow(self)));
  ASSERT_OK(keepUninstaller("copy-test-recomp", copy)) << "kept again over the last one";
  EXPECT_EQ(listDir(paths::dir(copy)).size(), 1u) << "no temporary file is left";
  ASSERT_OK(removeUninstaller("copy-test-recomp"));
  EXPECT_FALSE(pathExists(copy));

  // Swept: a copy whose entry is gone; kept: one whose entry is there.
  std::string kept;
  ASSERT_OK(keepUninstaller("copy-test-recomp", copy));
  ASSERT_OK(keepUninstaller("kept-test-recomp", kept));
  ASSERT_OK(writeInstallEntry(installEntryKey("kept-test-recomp"), {}));
  EXPECT_EQ(sweepUninstallers(), std::vector<std::string>{copy});
  EXPECT_TRUE(pathExists(kept));
  ASSERT_OK(removeInstallEntry(installEntryKey("kept-test-recomp")));
}

// A folder that others can write is no place for a program that Apps &
// features runs as the user.
TEST(InstallEntry, NoCopyWhereOthersCanWrite) {
  TempDir t;
  ScopedEnv env{{"LOCALAPPDATA", t.path()}};
  const std::string dir = t.sub("tarnwick/uninstall");
  letEveryoneIn(dir);
  std::string copy;
  Error e = keepUninstaller("open-test-recomp", copy);
  EXPECT_NE(e.text().find("can be changed by other users of this computer"), std::string::npos) << e.text();
  EXPECT_FALSE(pathExists(copy));
}

}  // namespace
