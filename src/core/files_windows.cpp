#include <windows.h>

#include <algorithm>
#include <random>

#include "core/files.h"
#include "core/paths.h"
#include "core/sys.h"

static Error winError(const char* op, const std::string& p) {
  return Error::of(std::string(op) + " " + p + ": " + winErrorText(GetLastError()));
}

static Error writeAll(HANDLE h, const std::string& p, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    DWORD chunk = DWORD(std::min<size_t>(data.size() - done, 1u << 30)), n = 0;
    if (!WriteFile(h, data.data() + done, chunk, &n, nullptr)) return winError("write", p);
    done += n;
  }
  return {};
}

static Error writeNew(const std::string& p, const std::string& data, DWORD disposition, bool flush) {
  HANDLE h = CreateFileW(widen(p).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return winError("open", p);
  Error e = writeAll(h, p, data);
  if (!e && flush && !FlushFileBuffers(h)) e = winError("sync", p);
  if (!CloseHandle(h) && !e) e = winError("close", p);
  return e;
}

Error writeFile(const std::string& p, const std::string& data, unsigned) { return writeNew(p, data, CREATE_ALWAYS, false); }

Error replaceFile(const std::string& p, const std::string& data, unsigned) {
  std::random_device rd;
  std::string tmp;
  Error e;
  for (int tries = 0; tries < 100; tries++) {
    tmp = p + ".tmp" + std::to_string(rd() % 1000000000u);
    e = writeNew(tmp, data, CREATE_NEW, true);
    if (!e || GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (e) {
    DeleteFileW(widen(tmp).c_str());
    return e;
  }
  if (!MoveFileExW(widen(tmp).c_str(), widen(p).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    e = winError("rename", tmp);
    DeleteFileW(widen(tmp).c_str());
  }
  return e;
}

// Windows has no permission bits to set; the read-only attribute stays as it is.
Error setMode(const std::string&, unsigned) { return {}; }

Error appendFile(const std::string& p, const std::string& data) {
  HANDLE h = CreateFileW(widen(p).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return winError("open", p);
  DWORD n = 0;
  Error e = WriteFile(h, data.data(), DWORD(data.size()), &n, nullptr) ? Error() : winError("write", p);
  CloseHandle(h);
  return e;
}

std::FILE* openTruncated(const std::string& p) { return _wfopen(widen(p).c_str(), L"w+bN"); }

Error makeDirs(const std::string& p) {
  DWORD attrs = GetFileAttributesW(widen(p).c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return {};
    SetLastError(ERROR_DIRECTORY);
    return winError("mkdir", p);
  }
  std::string parent = paths::dir(p);
  if (parent != p && parent.size() > 3) {
    if (Error e = makeDirs(parent)) return e;
  }
  if (!CreateDirectoryW(widen(p).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return winError("mkdir", p);
  return {};
}
