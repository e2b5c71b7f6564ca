// SPDX-License-Identifier: MIT
#include <windows.h>
#include <winhttp.h>

#include <cstdint>
#include <vector>

#include "base/win.h"
#include "downloads/http.h"

namespace recomp::downloads {

using namespace base;

namespace {

struct Handle {
  HINTERNET h = nullptr;
  Handle() = default;
  explicit Handle(HINTERNET v) : h(v) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h) WinHttpCloseHandle(h);
  }
};

// WinHTTP's own codes take their texts from winhttp.dll.
std::string httpErrorText(DWORD code) {
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                             GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring w = n && buf ? std::wstring(buf, n) : std::wstring();
    if (buf) LocalFree(buf);
    while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L'.' || w.back() == L' ')) w.pop_back();
    if (!w.empty()) return narrow(w);
    return "WinHTTP error " + std::to_string(code);
  }
  return winErrorText(code);
}

// WinHTTP has per-operation time-outs only; an overall limit is kept by
// giving every blocking call just the time that is left.
class Deadline {
 public:
  explicit Deadline(int ms) : set_(ms > 0), end_(GetTickCount64() + uint64_t(ms > 0 ? ms : 0)) {}
  bool passed() const { return set_ && GetTickCount64() >= end_; }
  void apply(HINTERNET req) const {
    if (!set_) return;
    uint64_t now = GetTickCount64();
    int left = now >= end_ ? 1 : int(end_ - now);
    WinHttpSetTimeouts(req, left, left, left, left);
    // The wait for the response headers has a time-out of its own.
    DWORD ms = DWORD(left);
    WinHttpSetOption(req, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &ms, sizeof(ms));
  }

 private:
  bool set_;
  uint64_t end_;
};

std::wstring queryText(HINTERNET req, DWORD what) {
  DWORD size = 0;
  WinHttpQueryHeaders(req, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return L"";
  std::wstring w(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(req, what, WINHTTP_HEADER_NAME_BY_INDEX, w.data(), &size, WINHTTP_NO_HEADER_INDEX)) return L"";
  w.resize(size / sizeof(wchar_t));
  return w;
}

}  // namespace

HttpResult httpGet(const std::string& url, const HttpOptions& opt, const HeadFn& onHead, const BodyFn& onBody) {
  auto failed = [&](const std::string& why) {
    return HttpResult{Error::of("GET " + url + ": " + why), HttpStage::kRequest};
  };
  Deadline deadline(opt.timeoutMs);
  std::wstring agent = widen(kUserAgent);
  Handle session(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0));
  // Before Windows 8.1 (and on Wine) automatic proxy selection is missing.
  if (!session.h)
    session.h = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session.h) return failed(httpErrorText(GetLastError()));

  std::wstring wurl = widen(url);
  URL_COMPONENTS uc{};
  uc.dwStructSize = sizeof(uc);
  uc.dwSchemeLength = uc.dwHostNameLength = uc.dwUrlPathLength = uc.dwExtraInfoLength = DWORD(-1);
  if (!WinHttpCrackUrl(wurl.c_str(), DWORD(wurl.size()), 0, &uc)) return failed(httpErrorText(GetLastError()));
  if (uc.nScheme != INTERNET_SCHEME_HTTP && uc.nScheme != INTERNET_SCHEME_HTTPS) return failed("unsupported scheme");
  std::wstring host(uc.lpszHostName, uc.dwHostNameLength);
  std::wstring path(uc.lpszUrlPath, uc.dwUrlPathLength);
  path.append(uc.lpszExtraInfo, uc.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  Handle conn(WinHttpConnect(session.h, host.c_str(), uc.nPort, 0));
  if (!conn.h) return failed(httpErrorText(GetLastError()));
  // No Accept types and no headers of ours: WinHTTP adds only Host,
  // User-Agent and Connection. TLS certificates are checked by the system.
  Handle req(WinHttpOpenRequest(conn.h, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                WINHTTP_DEFAULT_ACCEPT_TYPES, uc.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!req.h) return failed(httpErrorText(GetLastError()));
  DWORD maxRedirects = 10;
  WinHttpSetOption(req.h, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &maxRedirects, sizeof(maxRedirects));

  deadline.apply(req.h);
  if (!WinHttpSendRequest(req.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
    return failed(httpErrorText(GetLastError()));
  deadline.apply(req.h);
  if (!WinHttpReceiveResponse(req.h, nullptr)) return failed(httpErrorText(GetLastError()));
  if (deadline.passed()) return failed(httpErrorText(ERROR_WINHTTP_TIMEOUT));

  HttpHead head;
  DWORD code = 0, size = sizeof(code);
  if (!WinHttpQueryHeaders(req.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &code, &size, WINHTTP_NO_HEADER_INDEX))
    return failed(httpErrorText(GetLastError()));
  head.status = int(code);
  // A redirect handed back was not followed: the tenth was reached, or it
  // went from https to http.
  if (head.status / 100 == 3 && !queryText(req.h, WINHTTP_QUERY_LOCATION).empty())
    return failed("redirect not followed (more than 10, or from https to http)");
  head.statusText = statusText(head.status, narrow(queryText(req.h, WINHTTP_QUERY_STATUS_TEXT)));
  if (Error e = onHead(head)) return {e, HttpStage::kHead};

  // WinHTTP may report a connection closed early as a normal end; the
  // announced length tells.
  std::wstring lengthText = queryText(req.h, WINHTTP_QUERY_CONTENT_LENGTH);
  bool hasLength = !lengthText.empty();
  uint64_t length = 0;
  for (wchar_t c : lengthText) {
    if (c < L'0' || c > L'9' || length > (UINT64_MAX - 9) / 10) {
      hasLength = false;
      break;
    }
    length = length * 10 + uint64_t(c - L'0');
  }

  std::vector<char> buf(size_t(1) << 19);
  uint64_t total = 0;
  for (;;) {
    deadline.apply(req.h);
    DWORD got = 0;
    if (!WinHttpReadData(req.h, buf.data(), DWORD(buf.size()), &got))
      return {Error::of(httpErrorText(GetLastError())), HttpStage::kBody};
    if (got == 0) break;
    total += got;
    if (Error e = onBody(buf.data(), got)) return {e, HttpStage::kBody};
    if (deadline.passed()) return {Error::of(httpErrorText(ERROR_WINHTTP_TIMEOUT)), HttpStage::kBody};
  }
  if (hasLength && total < length)
    return {Error::of("unexpected end of the body after " + std::to_string(total) + " of " + std::to_string(length) +
                      " bytes"),
            HttpStage::kBody};
  return {};
}

}  // namespace recomp::downloads
