// SPDX-License-Identifier: MIT
#include "support/testutil.h"

#include <filesystem>
#include <random>

#include "base/files.h"
#include "base/paths.h"
#include "base/sys.h"
#ifdef _WIN32
#include "base/win.h"
#endif

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#else
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
using namespace recomp::base;

TempDir::TempDir() {
  std::random_device rd;
  // create_directory returns false without an error when the name is taken, which leads to another
  // draw, so path_ is set only to a folder this object made itself.
  for (;;) {
    std::string p = paths::join({tempDir(), "recomp-test-" + std::to_string(rd())});
    std::error_code ec;
    if (fs::create_directory(fs::path(p), ec)) {
      path_ = p;
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restore write permission where a test took it away, then remove.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code ec2;
    // The bits are added before increment() descends into the folder, which needs them to list it.
    // Symlinks are left out because permissions() follows them and would change a target outside
    // the tree.
    if (it->is_directory(ec2) && !it->is_symlink(ec2))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec2);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& rel, const std::string& content) const {
  std::string p = paths::join({path_, rel});
  EXPECT_OK(makeDirs(paths::dir(p)));
  EXPECT_OK(writeFile(p, content, 0644));
  return p;
}

std::string TempDir::sub(const std::string& rel) const {
  std::string p = paths::join({path_, rel});
  EXPECT_OK(makeDirs(p));
  return p;
}

std::optional<std::string> envValue(const char* name) {
#ifdef _WIN32
  // Windows limits a value to 32767 characters, so this holds the longest one and its terminating
  // zero.
  wchar_t buf[32768];
  DWORD n = GetEnvironmentVariableW(widen(name).c_str(), buf, 32768);
  // A length of 0 alone does not mean unset, since an empty value has that length too; the error
  // code decides.
  if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  return narrow(std::wstring(buf, n));
#else
  const char* v = ::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
#endif
}

static void putEnv(const std::string& name, const std::optional<std::string>& v) {
#ifdef _WIN32
  if (v) {
    setEnv(name.c_str(), *v);
  } else {
    // The C runtime keeps its own copy of the environment, so the variable has to go from both. An
    // empty value makes _wputenv_s remove it.
    SetEnvironmentVariableW(widen(name).c_str(), nullptr);
    _wputenv_s(widen(name).c_str(), L"");
  }
#else
  if (v) {
    ::setenv(name.c_str(), v->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
#endif
}

ScopedEnv::ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars) {
  for (auto& [name, value] : vars) set(name, value);
}

ScopedEnv::ScopedEnv(const EnvVars& vars) {
  for (auto& [name, value] : vars) set(name, value);
}

void ScopedEnv::set(const std::string& name, const std::optional<std::string>& value) {
  saved_.emplace_back(name, envValue(name.c_str()));
  putEnv(name, value);
}

FreshUser::FreshUser(const TempDir& t,
                     std::initializer_list<std::pair<const char*, std::optional<std::string>>> more)
    : env_(varsFor(t, more)) {}

EnvVars FreshUser::varsFor(const TempDir& t,
                           std::initializer_list<std::pair<const char*, std::optional<std::string>>> more) {
  EnvVars vars{{"HOME", t.sub("home")},      {"XDG_CONFIG_HOME", t.sub("config")},
               {"XDG_CACHE_HOME", t.sub("cache")}, {"TMPDIR", t.sub("tmp")},
               {"APPDATA", t.sub("config")},   {"LOCALAPPDATA", t.sub("cache")},
               {"TMP", t.sub("tmp")},          {"TEMP", t.sub("tmp")}};
  for (auto& [name, value] : more) vars.emplace_back(name, value);
  return vars;
}

ScopedEnv::~ScopedEnv() {
  // Undone backwards, so that a name listed twice gets its first value back: with A at 1,
  // overriding it to 2 and then 3 saves 1 and 2, and this restores 2, then 1.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) putEnv(it->first, it->second);
}

std::string slurp(const std::string& path) {
  std::string s;
  (void)readFile(path, s);  // a missing file reads as ""
  return s;
}

std::string python3() { return "'" + std::string(PYTHON3) + "'"; }

bool underWine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
  return false;
#endif
}

void letEveryoneIn(const std::string& p) {
#ifdef _WIN32
  PACL old = nullptr, updated = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::wstring w = longPath(p);
  // old points into the descriptor sd and is not an allocation of its own, so sd has to live until
  // the lists are merged, and only sd is freed.
  ASSERT_EQ(GetNamedSecurityInfoW(w.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old,
                                  nullptr, &sd),
            DWORD(ERROR_SUCCESS));
  PSID everyone = nullptr;
  // The well-known SID of Everyone, which is the same on each system, while the group's display
  // name depends on the language of Windows.
  ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-1-0", &everyone));
  EXPLICIT_ACCESSW ea{};
  ea.grfAccessPermissions = FILE_ALL_ACCESS;
  ea.grfAccessMode = GRANT_ACCESS;
  // Files and folders below p inherit the entry as well.
  ea.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  ea.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  ea.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  ea.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
  // Merges the new entry into the existing list; setting a list with this entry alone would drop
  // the access rules already there.
  ASSERT_EQ(SetEntriesInAclW(1, &ea, old, &updated), DWORD(ERROR_SUCCESS));
  EXPECT_EQ(SetNamedSecurityInfoW(w.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, updated, nullptr),
            DWORD(ERROR_SUCCESS));
  LocalFree(updated);
  LocalFree(everyone);
  LocalFree(sd);
#else
  // Changes p alone; unlike the inherited entry on Windows, the mode does not reach what is
  // inside.
  ASSERT_EQ(::chmod(p.c_str(), 0777), 0) << p;
#endif
}

void onSmallStack(std::function<void()> job) {
#ifdef _WIN32
  HANDLE h = CreateThread(
      nullptr, size_t(1) << 20,
      [](void* j) -> DWORD {
        (*static_cast<std::function<void()>*>(j))();
        return 0;
      },
      &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  ASSERT_NE(h, nullptr);
  WaitForSingleObject(h, INFINITE);
  CloseHandle(h);
#else
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t(1) << 20);
  pthread_t th;
  ASSERT_EQ(pthread_create(
                &th, &attr,
                [](void* j) -> void* {
                  (*static_cast<std::function<void()>*>(j))();
                  return nullptr;
                },
                &job),
            0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
#endif
}

bool processRunning(int64_t pid) {
#ifdef _WIN32
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
  if (!h) return false;
  bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return running;
#else
  std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  char state = stat[close + 2];
  return state != 'Z' && state != 'X';
#endif
}
