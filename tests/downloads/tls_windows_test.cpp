// SPDX-License-Identifier: MIT
// The TLS versions a WinHTTP session is asked for: 1.2 and 1.3, or 1.2
// alone where the system knows no 1.3, and never anything older.
#include <gtest/gtest.h>

#include <windows.h>
#include <winhttp.h>

#include <string>
#include <vector>

#include "base/win.h"
#include "downloads/http_windows.h"
#include "support/testutil.h"

namespace {

using namespace recomp;
using namespace recomp::downloads;

constexpr unsigned long kTls12 = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2, kTls13 = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;

TEST(ModernTls, TwelveAndThirteenElseTwelveAlone) {
  struct Case {
    const char* name;
    std::vector<unsigned long> answers;  // the system's answer to each setting, in turn
    std::vector<unsigned long> asked;
    std::string error;
  } cases[] = {
      {"both_taken", {0}, {kTls12 | kTls13}, ""},
      {"no_tls13_before_windows_11", {ERROR_INVALID_PARAMETER, 0}, {kTls12 | kTls13, kTls12}, ""},
      {"neither_taken", {ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER}, {kTls12 | kTls13, kTls12},
       "cannot ask WinHTTP for TLS 1.2 or later: " + base::winErrorText(ERROR_INVALID_PARAMETER)},
  };
  for (const Case& c : cases) {
    std::vector<unsigned long> asked;
    Error e = win::askForModernTls([&](unsigned long flags) {
      asked.push_back(flags);
      return asked.size() <= c.answers.size() ? c.answers[asked.size() - 1] : 0;
    });
    EXPECT_EQ(asked, c.asked) << c.name;
    EXPECT_EQ(e.text(), c.error) << c.name;
  }
}

// The system's own session takes the option; Windows tells what it holds
// (Wine takes it and tells nothing).
TEST(ModernTls, TheSystemsSessionTakesIt) {
  HINTERNET session = WinHttpOpen(L"tls-test", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  ASSERT_NE(session, nullptr);
  EXPECT_OK(win::askForModernTls([&](unsigned long flags) -> unsigned long {
    DWORD v = DWORD(flags);
    return WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &v, sizeof(v)) ? 0 : GetLastError();
  }));
  DWORD held = 0, size = sizeof(held);
  if (WinHttpQueryOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &held, &size))
    EXPECT_TRUE(held == (kTls12 | kTls13) || held == kTls12) << held;
  else
    EXPECT_TRUE(underWine()) << GetLastError();
  WinHttpCloseHandle(session);
}

}  // namespace
