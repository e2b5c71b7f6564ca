// SPDX-License-Identifier: MIT
// What base/files.h does on Windows alone: the folders we make let in no
// one else, and the calls of base/win.h rename and remove by handle.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "base/files.h"
#include "base/win.h"
#include "support/testutil.h"

namespace {

using namespace recomp;
using namespace recomp::base;

// Only the user, SYSTEM and the Administrators are let into a folder we
// make, whatever its parent lets others do.
TEST(Files, FoldersOfOursLetInNoOneElse) {
  TempDir t;
  const std::string p = t.path() + "\\a\\b";
  ASSERT_OK(makeDirs(p));
  for (const std::string& d : {t.path() + "\\a", p}) {
    SCOPED_TRACE(d);
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(longPath(d).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &dacl, nullptr, &sd),
              DWORD(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr);
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    BYTE buf[512];
    DWORD n = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buf, sizeof buf, &n));
    CloseHandle(token);
    PSID system = nullptr, admins = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-18", &system));
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-32-544", &admins));
    for (DWORD i = 0; i < dacl->AceCount; i++) {
      void* ace = nullptr;
      ASSERT_TRUE(GetAce(dacl, i, &ace));
      if (static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
      PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
      EXPECT_TRUE(EqualSid(sid, reinterpret_cast<TOKEN_USER*>(buf)->User.Sid) || EqualSid(sid, system) ||
                  EqualSid(sid, admins))
          << "ACE " << i;
    }
    // Wine keeps a DACL as mode bits and shows one made from them.
    if (!underWine()) {
      SECURITY_DESCRIPTOR_CONTROL control = 0;
      DWORD revision = 0;
      ASSERT_TRUE(GetSecurityDescriptorControl(sd, &control, &revision));
      EXPECT_TRUE(control & SE_DACL_PROTECTED);
    }
    LocalFree(system);
    LocalFree(admins);
    LocalFree(sd);
  }
}

// A file renamed or removed by its handle and its folder's stays with that
// folder when the folder's path is taken over by another folder meanwhile.
// (Wine keeps an open file as the path it was opened by, so there only the
// rename and the removal themselves are checked, with no folder swapped.)
TEST(Files, RenamesAndRemovalsGoByHandle) {
  const bool swap = !underWine();
  for (bool rename : {true, false}) {
    SCOPED_TRACE(rename ? "rename" : "removal");
    TempDir t;
    const std::string d = t.sub("folder"), moved = t.path() + "\\moved";
    ASSERT_OK(writeFile(d + "\\name", "before", 0644));
    HANDLE file = CreateFileW(longPath(d + "\\name.part0").c_str(), GENERIC_WRITE | DELETE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(file, "new", 3, &n, nullptr));
    HANDLE folder = CreateFileW(longPath(d).c_str(), FILE_TRAVERSE | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    const std::string first = swap ? moved : d;  // where the handles' folder ends up
    if (swap) {
      // The folder goes elsewhere and another takes its path.
      ASSERT_TRUE(MoveFileExW(longPath(d).c_str(), longPath(moved).c_str(), 0)) << GetLastError();
      ASSERT_OK(makeDirs(d));
      ASSERT_OK(writeFile(d + "\\name", "the new folder's", 0644));
      ASSERT_OK(writeFile(d + "\\name.part0", "the new folder's part", 0644));
    }
    EXPECT_EQ(rename ? renameInFolder(file, folder, L"name") : removeOnClose(file), 0u);
    CloseHandle(file);
    CloseHandle(folder);
    EXPECT_EQ(slurp(first + "\\name"), rename ? "new" : "before");
    EXPECT_FALSE(pathExists(first + "\\name.part0"));
    if (swap) {
      EXPECT_EQ(slurp(d + "\\name"), "the new folder's");
      EXPECT_EQ(slurp(d + "\\name.part0"), "the new folder's part");
    }
  }
}

}  // namespace
