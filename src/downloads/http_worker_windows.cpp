// SPDX-License-Identifier: MIT
// One WinHTTP request in synchronous mode, on the worker thread that
// http_windows.cpp starts and waits for: the session, the request and its
// options, the head, the redirects followed one at a time, and the body
// handed to the caller's callbacks while the caller still waits for them.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "base/log.h"
#include "base/mutex.h"
#include "base/text.h"
#include "base/win.h"
#include "downloads/http.h"
#include "downloads/http_parts.h"
#include "downloads/http_windows.h"

namespace recomp::downloads::win {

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
  if (code < WINHTTP_ERROR_BASE || code > WINHTTP_ERROR_LAST) return winErrorText(code);
  std::string s = messageText(code, GetModuleHandleW(L"winhttp.dll"));
  return s.empty() ? "WinHTTP error " + std::to_string(code) : s;
}

// The index-th header of a kind (0: the first); false when there is none.
bool queryHeader(HINTERNET req, DWORD what, DWORD index, std::wstring& out) {
  DWORD size = 0, at = index;
  if (WinHttpQueryHeaders(req, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size, &at)) {
    out.clear();  // an empty value
    return true;
  }
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return false;
  std::wstring w(size / sizeof(wchar_t) + 1, L'\0');
  at = index;
  if (!WinHttpQueryHeaders(req, what, WINHTTP_HEADER_NAME_BY_INDEX, w.data(), &size, &at)) return false;
  w.resize(size / sizeof(wchar_t));
  out = std::move(w);
  return true;
}

std::wstring queryText(HINTERNET req, DWORD what) {
  std::wstring w;
  return queryHeader(req, what, 0, w) ? w : L"";
}

// Every header of a kind, in the order sent.
std::vector<std::string> queryAll(HINTERNET req, DWORD what) {
  std::vector<std::string> out;
  std::wstring w;
  for (DWORD i = 0; i < 64 && queryHeader(req, what, i, w); i++) out.push_back(narrow(w));
  return out;
}


// One request on the worker thread. Before each WinHTTP call and each
// callback it checks whether the caller gave up; once it has, the worker
// only closes its handles and ends.
class Worker {
 public:
  Worker(Meeting& m, const Job& j) : m_(m), j_(j) {}
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() { closeRequest(); }

  void run() {
    HttpResult r = request();
    MutexLock l(m_.mu);
    m_.result = r;
    m_.done = true;
    m_.cv.notifyAll();
  }

 private:
  // Runs f (a WinHTTP call on the request) unless the caller gave up; false
  // when it had, or did meanwhile. err is the call's error, 0 for none.
  template <class F>
  bool call(F f, DWORD& err) {
    {
      MutexLock l(m_.mu);
      if (m_.abort) return false;
      m_.inCall = true;
    }
    err = f() ? 0 : GetLastError();
    MutexLock l(m_.mu);
    m_.inCall = false;
    return !m_.abort;
  }
  // A callback runs only while the caller still waits for it.
  template <class F>
  bool callback(F f, Error& e) {
    {
      MutexLock l(m_.mu);
      if (m_.abort) return false;
      m_.inCallback = true;
    }
    e = f();
    MutexLock l(m_.mu);
    m_.inCallback = false;
    m_.cv.notifyAll();
    return true;
  }
  void count(uint64_t n) {
    MutexLock l(m_.mu);
    m_.received += n;
  }

  // The stages of request(): each gives a result only when it ends it.
  HttpResult request();
  std::optional<HttpResult> openSession();
  std::optional<HttpResult> open(const std::string& url);
  std::optional<HttpResult> setOptions();
  std::optional<HttpResult> receiveHead(HttpHead& head, std::vector<std::string>& locations);
  // The proxy the system chose for the request ("" for none), and it in
  // the diagnostic log once per run.
  std::string usedProxy();
  // Closes the request and its connection (a redirect's, or at the end),
  // unless the caller has closed the request already.
  void closeRequest();
  HttpResult readBody(const HttpHead& head);
  HttpResult failed(const std::string& why) const;
  HttpResult abandoned() const;  // given up by the caller, or on the workers' stop

  Meeting& m_;
  const Job& j_;
  Handle session_, conn_;
  HINTERNET req_ = nullptr;
};

// Failures of the request itself name the URL.
HttpResult Worker::failed(const std::string& why) const {
  return HttpResult{Error::of("GET " + j_.url + ": " + why), HttpStage::kRequest};
}

HttpResult Worker::abandoned() const {
  return HttpResult{Error::cancelled("GET " + j_.url + ": cancelled"), HttpStage::kRequest};
}

std::optional<HttpResult> Worker::openSession() {
  std::wstring agent = widen(kUserAgent);
  session_.h = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, 0);
  // Before Windows 8.1 (and on Wine) automatic proxy selection is missing.
  if (!session_.h)
    session_.h = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session_.h) return failed(httpErrorText(GetLastError()));
  Error tls = askForModernTls([&](unsigned long flags) -> unsigned long {
    DWORD v = DWORD(flags);
    return WinHttpSetOption(session_.h, WINHTTP_OPTION_SECURE_PROTOCOLS, &v, sizeof(v)) ? 0 : GetLastError();
  });
  if (tls) return failed(tls.text());
  return std::nullopt;
}

std::optional<HttpResult> Worker::open(const std::string& url) {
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

  conn_.h = WinHttpConnect(session_.h, host.c_str(), uc.nPort, 0);
  if (!conn_.h) return failed(httpErrorText(GetLastError()));
  // No Accept types and no headers of ours: WinHTTP adds only Host,
  // User-Agent and Connection. TLS certificates are checked by the system.
  req_ = WinHttpOpenRequest(conn_.h, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                            uc.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
  if (!req_) return failed(httpErrorText(GetLastError()));
  {
    MutexLock l(m_.mu);
    m_.req = req_;
    m_.reqClosed = false;
  }
  return setOptions();
}

std::string Worker::usedProxy() {
  WINHTTP_PROXY_INFO info{};
  DWORD size = sizeof(info);
  if (!WinHttpQueryOption(req_, WINHTTP_OPTION_PROXY, &info, &size)) return "";
  std::string proxy;
  if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy) proxy = narrow(info.lpszProxy);
  if (info.lpszProxy) GlobalFree(info.lpszProxy);
  if (info.lpszProxyBypass) GlobalFree(info.lpszProxyBypass);
  // A list ("http=host:port;https=host:port") names one per scheme: the
  // first stands for it. The system keeps a sign-in elsewhere, but an
  // address with one is shown without it all the same.
  proxy = proxy.substr(0, proxy.find_first_of("; "));
  if (proxy.find('=') != std::string::npos) proxy = proxy.substr(proxy.find('=') + 1);
  proxy = withoutCredentials(proxy);
  if (!proxy.empty()) {
    static struct {
      Mutex mu;
      std::set<std::string> lines GUARDED_BY(mu);
    } said;
    const std::string line = "proxy for " + hostOf(j_.url) + ": " + proxy + " (the system's proxy settings)";
    bool first;
    {
      MutexLock l(said.mu);
      first = said.lines.insert(line).second;
    }
    if (first) note(line);
  }
  return proxy;
}

void Worker::closeRequest() {
  bool mine;
  {
    MutexLock l(m_.mu);
    mine = m_.req && !m_.reqClosed;
    m_.reqClosed = true;
  }
  if (mine) WinHttpCloseHandle(req_);
  req_ = nullptr;
  if (conn_.h) WinHttpCloseHandle(conn_.h);
  conn_.h = nullptr;
}

std::optional<HttpResult> Worker::setOptions() {
  // Redirects are followed here, one at a time (request()), by the same
  // rule as on every system; WinHTTP itself follows none. An option that
  // does not take fails the request.
  DWORD off = WINHTTP_DISABLE_REDIRECTS, never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  if (!WinHttpSetOption(req_, WINHTTP_OPTION_DISABLE_FEATURE, &off, sizeof(off)) ||
      !WinHttpSetOption(req_, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof(never)))
    return failed("cannot turn off WinHTTP's own redirects: " + httpErrorText(GetLastError()));
  // These time-outs only end a worker whose caller has gone; the caller
  // keeps the limits itself, a little sooner.
  if (j_.connectMs || j_.waitMs) {
    int c = j_.connectMs ? int(j_.connectMs) : 60000, w = j_.waitMs ? int(j_.waitMs) : 30000;
    WinHttpSetTimeouts(req_, c, c, w, w);
  }
  if (j_.waitMs) {
    // Wine reads the head of an answer to a request without a body inside
    // WinHttpSendRequest, bounded only by this one.
    DWORD ms = j_.waitMs;
    WinHttpSetOption(req_, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &ms, sizeof(ms));
  }
  return std::nullopt;
}

std::optional<HttpResult> Worker::receiveHead(HttpHead& head, std::vector<std::string>& locations) {
  std::wstring range = j_.from ? L"Range: bytes=" + std::to_wstring(j_.from) + L"-" : L"";
  if (j_.from && !j_.ifRange.empty()) range += L"\r\nIf-Range: " + widen(j_.ifRange);
  DWORD err = 0;
  if (!call([&] {
        return WinHttpSendRequest(req_, range.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : range.c_str(),
                                  range.empty() ? 0 : DWORD(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
      }, err))
    return abandoned();
  if (err) return HttpResult{failed(httpErrorText(err)).error, HttpStage::kRequest, err == ERROR_WINHTTP_TIMEOUT};
  if (!call([&] { return WinHttpReceiveResponse(req_, nullptr); }, err)) return abandoned();
  if (err) return HttpResult{failed(httpErrorText(err)).error, HttpStage::kRequest, err == ERROR_WINHTTP_TIMEOUT};

  // Wine may hand over a head that broke off, and then fault reading the
  // body: only a whole header block counts as an answer.
  std::wstring raw = queryText(req_, WINHTTP_QUERY_RAW_HEADERS_CRLF);
  if (raw.size() < 4 || raw.compare(raw.size() - 4, 4, L"\r\n\r\n") != 0)
    return failed("an invalid response (the head is incomplete)");
  count(raw.size());

  DWORD code = 0, size = sizeof(code);
  if (!WinHttpQueryHeaders(req_, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                           &code, &size, WINHTTP_NO_HEADER_INDEX))
    return failed(httpErrorText(GetLastError()));
  head = HttpHead();
  head.status = int(code);
  // The proxy's answer, not the server's: it wants a sign-in.
  if (head.status == 407) return proxySignInResult(j_.url, hostOf(usedProxy()));
  locations = queryAll(req_, WINHTTP_QUERY_LOCATION);
  head.statusText = statusText(head.status, narrow(queryText(req_, WINHTTP_QUERY_STATUS_TEXT)));
  head.length = parseLength(narrow(queryText(req_, WINHTTP_QUERY_CONTENT_LENGTH)));
  (void)parseContentRange(narrow(queryText(req_, WINHTTP_QUERY_CONTENT_RANGE)), head.range);
  head.etag = narrow(queryText(req_, WINHTTP_QUERY_ETAG));
  head.lastModified = narrow(queryText(req_, WINHTTP_QUERY_LAST_MODIFIED));
  return std::nullopt;
}

HttpResult Worker::readBody(const HttpHead& head) {
  // WinHTTP may report a connection closed early as a normal end; the
  // announced length tells.
  std::vector<char> buf(size_t(1) << 19);
  uint64_t total = 0;
  DWORD err = 0;
  Error e;
  for (;;) {
    // Under Wine a read blocks until the buffer is full: ask what is there
    // first, and read no more than that.
    DWORD avail = 0, got = 0;
    if (!call([&] { return WinHttpQueryDataAvailable(req_, &avail); }, err)) return abandoned();
    if (err) return {Error::of(httpErrorText(err)), HttpStage::kBody, err == ERROR_WINHTTP_TIMEOUT};
    if (avail == 0) break;
    DWORD want = std::min<DWORD>(avail, DWORD(buf.size()));
    if (!call([&] { return WinHttpReadData(req_, buf.data(), want, &got); }, err)) return abandoned();
    if (err) return {Error::of(httpErrorText(err)), HttpStage::kBody, err == ERROR_WINHTTP_TIMEOUT};
    if (got == 0) break;
    total += got;
    count(got);
    if (!callback([&] { return (*j_.onBody)(buf.data(), got); }, e)) return abandoned();
    if (e) return {e, HttpStage::kBody};
  }
  if (head.length >= 0 && total < uint64_t(head.length))
    return {Error::of("unexpected end of the body after " + std::to_string(total) + " of " +
                      std::to_string(head.length) + " bytes"),
            HttpStage::kBody};
  return {};
}

HttpResult Worker::request() {
  if (auto failure = openSession()) return *failure;
  std::string url = j_.url;
  HttpHead head;
  for (int redirects = 0;; redirects++) {
    if (auto failure = open(url)) return *failure;
    std::vector<std::string> locations;
    if (auto failure = receiveHead(head, locations)) return *failure;
    (void)usedProxy();  // for the log
    if (head.status / 100 != 3 || locations.empty()) break;
    if (redirects == kMaxRedirects) return failed(strf("more than %d redirects", kMaxRedirects));
    std::string next;
    if (Error e = redirectTarget(url, locations, next)) return {e, HttpStage::kRequest};
    closeRequest();
    url = next;
  }
  {
    MutexLock l(m_.mu);
    m_.headSeen = true;
  }
  Error e;
  if (!callback([&] { return (*j_.onHead)(head); }, e)) return abandoned();
  if (e) return {e, HttpStage::kHead};
  return readBody(head);
}


}  // namespace

void runRequest(Meeting& m, const Job& j) { Worker(m, j).run(); }

Error askForModernTls(const std::function<unsigned long(unsigned long flags)>& set) {
  const unsigned long both = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (set(both) == 0) return {};
  const unsigned long code = set(WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2);
  if (code == 0) return {};
  return Error::of("cannot ask WinHTTP for TLS 1.2 or later: " + httpErrorText(DWORD(code)));
}

}  // namespace recomp::downloads::win
