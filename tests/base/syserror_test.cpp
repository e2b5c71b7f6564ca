// SPDX-License-Identifier: MIT
#include "base/syserror.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#else
#include <errno.h>
#endif

namespace {

using namespace recomp;
using namespace recomp::base;
using Kind = Error::Kind;

// Every code that callers tell apart, and one of each other sort: the kind
// it maps to and, where the C library fixes it, the text users see.
struct Case {
  const char* name;
  SysCode code;
  Kind kind;
  const char* text;  // nullptr: the message table's, whatever it says
};

#ifdef _WIN32
// The last row's code has no system message, so the text falls back to the code as an unsigned
// decimal: 0xDEADBEEF is 3735928559. The rows with nullptr leave the wording open, because it
// comes from the system's own table.
const Case kCases[] = {
    {"ERROR_FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND, Kind::kNotFound, nullptr},
    {"ERROR_PATH_NOT_FOUND", ERROR_PATH_NOT_FOUND, Kind::kNotFound, nullptr},
    {"ERROR_FILE_EXISTS", ERROR_FILE_EXISTS, Kind::kExists, nullptr},
    {"ERROR_ALREADY_EXISTS", ERROR_ALREADY_EXISTS, Kind::kExists, nullptr},
    {"ERROR_DISK_FULL", ERROR_DISK_FULL, Kind::kNoSpace, nullptr},
    {"ERROR_HANDLE_DISK_FULL", ERROR_HANDLE_DISK_FULL, Kind::kNoSpace, nullptr},
    {"ERROR_FILE_TOO_LARGE", ERROR_FILE_TOO_LARGE, Kind::kNoSpace, nullptr},
    {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED, Kind::kOther, nullptr},
    {"ERROR_DIRECTORY", ERROR_DIRECTORY, Kind::kOther, nullptr},
    {"ERROR_INVALID_NAME", ERROR_INVALID_NAME, Kind::kOther, nullptr},
    {"no message", 0xDEADBEEF, Kind::kOther, "Windows error 3735928559"},
};
#else
const Case kCases[] = {
    {"ENOENT", ENOENT, Kind::kNotFound, "No such file or directory"},
    {"EEXIST", EEXIST, Kind::kExists, "File exists"},
    {"ENOSPC", ENOSPC, Kind::kNoSpace, "No space left on device"},
    {"EDQUOT", EDQUOT, Kind::kNoSpace, "Disk quota exceeded"},
    {"EFBIG", EFBIG, Kind::kNoSpace, "File too large"},
    {"EACCES", EACCES, Kind::kOther, "Permission denied"},
    {"EISDIR", EISDIR, Kind::kOther, "Is a directory"},
    {"ENOTDIR", ENOTDIR, Kind::kOther, "Not a directory"},
    {"EINVAL", EINVAL, Kind::kOther, "Invalid argument"},
};
#endif

// Each code goes through the text and kind lookups alone first, then through sysError with and
// without a path, which must carry the same text and kind.
TEST(SysError, KindsAndTextsOfTheSystemsCodes) {
  for (const Case& c : kCases) {
    const std::string text = sysErrorText(c.code);
#ifdef __GLIBC__
    EXPECT_EQ(text, c.text) << c.name;
#else
    // Comparing a std::string with a null pointer is undefined, so rows without a fixed text skip
    // the comparison. The check below still asks for some text.
    if (c.text) {
      EXPECT_EQ(text, c.text) << c.name;
    }
#endif
    EXPECT_FALSE(text.empty()) << c.name;
    EXPECT_EQ(trimMessage(text), text) << c.name << ": the table's line break and full stop are gone";
    EXPECT_EQ(sysErrorKind(c.code), c.kind) << c.name;

    // With a path the message reads "operation path: text", and without one "operation: text". The
    // kind must come from the code in both forms, not from the wording.
    Error onFile = sysError("open", "/some/file", c.code);
    EXPECT_EQ(onFile.text(), "open /some/file: " + text) << c.name;
    EXPECT_EQ(onFile.kind(), c.kind) << c.name;
    Error onCall = sysError("CreatePipe", c.code);
    EXPECT_EQ(onCall.text(), "CreatePipe: " + text) << c.name;
    EXPECT_EQ(onCall.kind(), c.kind) << c.name;
  }
}

// Called without a code, sysError takes the one the system recorded last: GetLastError's on
// Windows, errno elsewhere. Keep calls that could overwrite it out of the stretch between setting
// it and calling sysError.
TEST(SysError, TheLastCodeIsTheDefault) {
#ifdef _WIN32
  const SysCode code = ERROR_PATH_NOT_FOUND;
  SetLastError(code);
#else
  const SysCode code = ENOENT;
  errno = code;
#endif
  const std::string path = "x";
  Error e = sysError("stat", path);
  EXPECT_TRUE(e.is(Kind::kNotFound)) << e.text();
  // Looks the text up from the saved constant, as errno or the last error may have changed since.
  EXPECT_EQ(e.text(), "stat x: " + sysErrorText(code));
}

TEST(SysError, MessagesLoseTheLineBreakSpacesAndFullStopTheyEndWith) {
  // Trimming works from the end inwards: "Access is denied. \r\n" loses the line break, then the
  // space, then the full stop. A message made of nothing else becomes empty. The bytes of the
  // accented letter before the full stop must survive, so bytes above 0x7F may not be taken for
  // white space.
  const std::pair<const char*, const char*> cases[] = {
      {"The system cannot find the file specified.\r\n", "The system cannot find the file specified"},
      {"Access is denied. \r\n", "Access is denied"},
      {"The operation timed out\r\n", "The operation timed out"},
      {"Version 1.2 is needed.", "Version 1.2 is needed"},  // a full stop inside stays
      {"Fin du fichier atteinte \xc3\xa9.\r\n", "Fin du fichier atteinte \xc3\xa9"},
      {". \r\n", ""},
      {"", ""},
  };
  for (const auto& [message, trimmed] : cases) EXPECT_EQ(trimMessage(message), trimmed) << message;
}

}  // namespace
