// SPDX-License-Identifier: MIT
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <set>
#include <stop_token>

#include "base/log.h"
#include "base/mutex.h"
#include "base/sys.h"
#include "base/text.h"
#include "downloads/http.h"
#include "downloads/http_curl.h"
#include "downloads/http_parts.h"

namespace recomp::downloads {

using namespace base;

namespace {

struct Transfer {
  const HeadFn* onHead = nullptr;
  const BodyFn* onBody = nullptr;
  std::string url;  // the request's, then each followed redirect's
  HttpHead head;
  std::string reason;
  std::vector<std::string> locations;  // the current response's Location headers
  bool headDone = false;
  uint64_t received = 0;  // bytes so far, headers included
  Error failed;           // a callback's error, or a refused redirect
  HttpStage failedAt = HttpStage::kNone;
  std::string proxyHost;     // the proxy the variables name, for a 407's message
  bool proxySignIn = false;  // a proxy answered 407

  bool deliverHead() {
    headDone = true;
    head.statusText = statusText(head.status, reason);
    if (Error e = (*onHead)(head)) {
      failed = e;
      failedAt = HttpStage::kHead;
      return false;
    }
    return true;
  }
};

// "HTTP/1.1 404 Not Found": the code and the reason phrase, if any.
bool parseStatusLine(std::string_view line, int& code, std::string& reason) {
  if (!startsWith(line, "HTTP/")) return false;
  size_t sp = line.find(' ');
  if (sp == std::string_view::npos || sp + 4 > line.size()) return false;
  code = 0;
  for (size_t i = sp + 1; i < sp + 4; i++) {
    if (line[i] < '0' || line[i] > '9') return false;
    code = code * 10 + (line[i] - '0');
  }
  reason = trimSpace(line.substr(sp + 4));
  return true;
}

// The value of a header line when it is the named header (name in lower
// case, with its colon).
bool headerValue(std::string_view line, std::string_view name, std::string& value) {
  if (line.size() < name.size() || toLower(line.substr(0, name.size())) != name) return false;
  value = trimSpace(line.substr(name.size()));
  return true;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  t->received += len;
  if (t->headDone) return len;  // trailers
  std::string_view line(data, len);
  int code;
  std::string reason, value;
  if (parseStatusLine(line, code, reason)) {
    t->head = HttpHead();
    t->head.status = code;
    t->reason = reason;
    t->locations.clear();
  } else if (headerValue(line, "location:", value)) {
    t->locations.push_back(value);
  } else if (headerValue(line, "content-length:", value)) {
    t->head.length = parseLength(value);
  } else if (headerValue(line, "etag:", value)) {
    t->head.etag = value;
  } else if (headerValue(line, "last-modified:", value)) {
    t->head.lastModified = value;
  } else if (headerValue(line, "content-range:", value)) {
    (void)parseContentRange(value, t->head.range);
  } else if (line == "\r\n" || line == "\n") {
    // End of one response's headers: interim answers and the redirects that
    // curl follows are not the response the caller gets.
    int cls = t->head.status / 100;
    if (cls == 1) return len;
    // The answer of a proxy that wants a sign-in, not the server's.
    if (t->head.status == 407) {
      t->proxySignIn = true;
      t->failedAt = HttpStage::kRequest;
      return 0;
    }
    if (cls == 3 && !t->locations.empty()) {
      // curl follows the first Location; the check sees every one, and
      // refuses before curl goes on.
      std::string next;
      if (Error e = redirectTarget(t->url, t->locations, next)) {
        t->failed = e;
        t->failedAt = HttpStage::kRequest;
        return 0;
      }
      t->url = next;
      return len;
    }
    if (!t->deliverHead()) return 0;
  }
  return len;
}

size_t onWrite(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  t->received += len;
  if (!t->headDone && !t->deliverHead()) return 0;
  if (Error e = (*t->onBody)(data, len)) {
    t->failed = e;
    t->failedAt = HttpStage::kBody;
    return 0;
  }
  return len;
}

// Which proxy the requests to a host go through, in the diagnostic log
// once per run (never with its user and password); nothing when no
// variable names one.
void noteProxy(const std::string& url, const ProxyChoice& p) {
  if (p.variable.empty()) return;
  const std::string host = hostOf(url);
  const std::string line = p.proxy.empty() ? "no proxy for " + host + " (" + p.variable + " names it)"
                                           : "proxy for " + host + ": " + p.shown + " (" + p.variable + ")";
  static struct {
    Mutex mu;
    std::set<std::string> lines GUARDED_BY(mu);
  } said;
  {
    MutexLock l(said.mu);
    if (!said.lines.insert(line).second) return;
  }
  note(line);
}

// The outcome curl reported for the one transfer.
CURLcode finished(CURLM* m) {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(m, &left))
    if (msg->msg == CURLMSG_DONE) return msg->data.result;
  return CURLE_OK;
}

// The easy handle's options for one GET; t, headers, range and errbuf
// must outlive the transfer. Only https for an https address, redirects
// included: curl itself refuses the rest.
Error setOptions(CURL* c, Transfer& t, const HttpOptions& opt, curl_slist* headers, const std::string& range,
                 char* errbuf) {
  CurlOptions o(c, t.url);
  o.set(CURLOPT_URL, "CURLOPT_URL", t.url.c_str());
  o.set(CURLOPT_HTTPGET, "CURLOPT_HTTPGET", 1L);
  o.protocols(startsWith(toLower(t.url), "https:"));
  o.set(CURLOPT_FOLLOWLOCATION, "CURLOPT_FOLLOWLOCATION", 1L);
  o.set(CURLOPT_MAXREDIRS, "CURLOPT_MAXREDIRS", long(kMaxRedirects));
  o.set(CURLOPT_SSL_VERIFYPEER, "CURLOPT_SSL_VERIFYPEER", 1L);
  o.set(CURLOPT_SSL_VERIFYHOST, "CURLOPT_SSL_VERIFYHOST", 2L);
  // Nothing older than TLS 1.2, whatever the system's defaults allow.
  o.set(CURLOPT_SSLVERSION, "CURLOPT_SSLVERSION", long(CURL_SSLVERSION_TLSv1_2));
  o.set(CURLOPT_USERAGENT, "CURLOPT_USERAGENT", kUserAgent);
  o.set(CURLOPT_HTTPHEADER, "CURLOPT_HTTPHEADER", headers);
  o.set(CURLOPT_NOSIGNAL, "CURLOPT_NOSIGNAL", 1L);
  o.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, "CURLOPT_SUPPRESS_CONNECT_HEADERS", 1L);
  o.set(CURLOPT_ERRORBUFFER, "CURLOPT_ERRORBUFFER", errbuf);
  // Large pieces: fewer callbacks and writes on big archives.
  o.set(CURLOPT_BUFFERSIZE, "CURLOPT_BUFFERSIZE", long(CURL_MAX_READ_SIZE));
  if (opt.connectMs > 0) o.set(CURLOPT_CONNECTTIMEOUT_MS, "CURLOPT_CONNECTTIMEOUT_MS", long(opt.connectMs));
  if (opt.from > 0) o.set(CURLOPT_RANGE, "CURLOPT_RANGE", range.c_str());
  o.set(CURLOPT_HEADERFUNCTION, "CURLOPT_HEADERFUNCTION", onHeader);
  o.set(CURLOPT_HEADERDATA, "CURLOPT_HEADERDATA", static_cast<void*>(&t));
  o.set(CURLOPT_WRITEFUNCTION, "CURLOPT_WRITEFUNCTION", onWrite);
  o.set(CURLOPT_WRITEDATA, "CURLOPT_WRITEDATA", static_cast<void*>(&t));
  return o.error();
}

// Drives the transfer until curl ends it (nullopt) or we do: a stop
// request, the stall window or the deadline. The watch is kept here,
// between polls; a stop request wakes the poll at once.
std::optional<HttpResult> drive(CURLM* m, const Transfer& t, const std::string& url, const HttpOptions& opt) {
  TransferWatch watch(url, opt, SteadyClock::now());
  std::stop_callback wake(opt.stop, [m] { curl_multi_wakeup(m); });
  for (;;) {
    int running = 0;
    const CURLMcode mc = curl_multi_perform(m, &running);
    // Where the transfer is now: the perform may just have read the head.
    const HttpStage at = t.headDone ? HttpStage::kBody : HttpStage::kRequest;
    if (mc != CURLM_OK) return HttpResult{Error::of("GET " + url + ": " + curl_multi_strerror(mc)), at};
    if (running == 0) return std::nullopt;
    auto now = SteadyClock::now();
    if (std::optional<HttpResult> end = watch.verdict(now, t.received, t.headDone)) return end;
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(watch.next() - now).count();
    curl_multi_poll(m, nullptr, 0, int(std::clamp<int64_t>(wait + 1, 1, 1000)), nullptr);
  }
}

// The result of a transfer curl ended: success, a callback's error, or
// curl's own.
HttpResult curlResult(CURLM* m, CURL* c, Transfer& t, const std::string& url, const char* errbuf) {
  CURLcode rc = finished(m);
  // A proxy's 407 to an http request, or to the tunnel of an https one.
  long tunnel = 0;
  if (t.proxySignIn || (rc != CURLE_OK && curl_easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &tunnel) == CURLE_OK &&
                        tunnel == 407))
    return proxySignInResult(url, t.proxyHost);
  if (rc == CURLE_OK) {
    if (!t.headDone && !t.deliverHead()) return {t.failed, t.failedAt};
    return {};
  }
  if (t.failedAt != HttpStage::kNone) return {t.failed, t.failedAt};
  std::string msg = errbuf[0] ? errbuf : curl_easy_strerror(rc);
  bool timedOut = rc == CURLE_OPERATION_TIMEDOUT;
  if (t.headDone) return {Error::of(msg), HttpStage::kBody, timedOut};
  return {Error::of("GET " + url + ": " + msg), HttpStage::kRequest, timedOut};
}

}  // namespace

HttpResult clientGet(const std::string& url, const HttpOptions& opt, const HeadFn& onHead, const BodyFn& onBody) {
  if (Error e = startCurl()) return {Error::of("GET " + url + ": cannot start the HTTP client: " + e.text()), HttpStage::kRequest};
  CURL* c = curl_easy_init();
  CURLM* m = curl_multi_init();
  if (!c || !m) {
    if (c) curl_easy_cleanup(c);
    if (m) curl_multi_cleanup(m);
    return {Error::of("GET " + url + ": cannot start the HTTP client"), HttpStage::kRequest};
  }
  Transfer t;
  t.onHead = &onHead;
  t.onBody = &onBody;
  t.url = url;
  // libcurl picks the proxy from the usual variables itself; proxyFor reads
  // them by the same rules, for the log and a 407's message.
  const ProxyChoice proxy = proxyFor(url, [](const char* name) { return getEnv(name); });
  t.proxyHost = proxy.host;
  noteProxy(url, proxy);
  char errbuf[CURL_ERROR_SIZE] = "";
  // Drops curl's default "Accept: */*": no header of ours but the User-Agent
  // (and, resuming, If-Range beside Range).
  curl_slist* headers = curl_slist_append(nullptr, "Accept:");
  if (headers && opt.from > 0 && !opt.ifRange.empty()) {
    curl_slist* more = curl_slist_append(headers, ("If-Range: " + opt.ifRange).c_str());
    if (!more) curl_slist_free_all(headers);
    headers = more;
  }
  if (!headers) {
    curl_easy_cleanup(c);
    curl_multi_cleanup(m);
    return {Error::of("GET " + url + ": cannot start the HTTP client"), HttpStage::kRequest};
  }
  const std::string range = std::to_string(opt.from) + "-";
  HttpResult r;
  // A handle whose options did not all take is never started.
  if (Error e = setOptions(c, t, opt, headers, range, errbuf)) {
    r = {e, HttpStage::kRequest};
  } else if (CURLMcode mc = curl_multi_add_handle(m, c); mc != CURLM_OK) {
    r = {Error::of("GET " + url + ": " + curl_multi_strerror(mc)), HttpStage::kRequest};
  } else {
    std::optional<HttpResult> ours = drive(m, t, url, opt);
    r = ours ? *ours : curlResult(m, c, t, url, errbuf);
    curl_multi_remove_handle(m, c);
  }

  curl_easy_cleanup(c);
  curl_multi_cleanup(m);
  curl_slist_free_all(headers);
  return r;
}

}  // namespace recomp::downloads
