// SPDX-License-Identifier: MIT
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <stop_token>

#include "base/text.h"
#include "downloads/http.h"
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
  std::string location;  // the current response's Location
  bool headDone = false;
  uint64_t received = 0;  // bytes so far, headers included
  Error failed;           // a callback's error, or a refused redirect
  HttpStage failedAt = HttpStage::kNone;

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
    t->location.clear();
  } else if (headerValue(line, "location:", value)) {
    t->location = value;
  } else if (headerValue(line, "content-length:", value)) {
    t->head.length = parseLength(value);
  } else if (headerValue(line, "content-range:", value)) {
    if (!parseContentRange(value, t->head.rangeFrom, t->head.rangeSize)) t->head.rangeFrom = t->head.rangeSize = -1;
  } else if (line == "\r\n" || line == "\n") {
    // End of one response's headers: interim answers and the redirects that
    // curl follows are not the response the caller gets.
    int cls = t->head.status / 100;
    if (cls == 1) return len;
    if (cls == 3 && !t->location.empty()) {
      if (downgrades(t->url, t->location)) {
        t->failed = Error::of("GET " + t->url + ": a redirect from https to http (" + t->location + ") is refused");
        t->failedAt = HttpStage::kRequest;
        return 0;
      }
      if (startsWith(toLower(t->location), "http:") || startsWith(toLower(t->location), "https:")) t->url = t->location;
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

void initOnce() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

// The outcome curl reported for the one transfer.
CURLcode finished(CURLM* m) {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(m, &left))
    if (msg->msg == CURLMSG_DONE) return msg->data.result;
  return CURLE_OK;
}

// The easy handle's options for one GET; t, headers, range and errbuf
// must outlive the transfer.
void setOptions(CURL* c, Transfer& t, const HttpOptions& opt, curl_slist* headers, const std::string& range,
                char* errbuf) {
  curl_easy_setopt(c, CURLOPT_URL, t.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  // Large pieces: fewer callbacks and writes on big archives.
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, long(CURL_MAX_READ_SIZE));
  if (opt.connectMs > 0) curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(opt.connectMs));
  if (opt.from > 0) curl_easy_setopt(c, CURLOPT_RANGE, range.c_str());
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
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
HttpResult curlResult(CURLM* m, Transfer& t, const std::string& url, const char* errbuf) {
  CURLcode rc = finished(m);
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

HttpResult httpGet(const std::string& url, const HttpOptions& opt, const HeadFn& onHead, const BodyFn& onBody) {
  initOnce();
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
  char errbuf[CURL_ERROR_SIZE] = "";
  // Drops curl's default "Accept: */*": no header of ours but the User-Agent.
  curl_slist* headers = curl_slist_append(nullptr, "Accept:");
  const std::string range = std::to_string(opt.from) + "-";
  setOptions(c, t, opt, headers, range, errbuf);
  curl_multi_add_handle(m, c);

  std::optional<HttpResult> ours = drive(m, t, url, opt);
  HttpResult r = ours ? *ours : curlResult(m, t, url, errbuf);

  curl_multi_remove_handle(m, c);
  curl_easy_cleanup(c);
  curl_multi_cleanup(m);
  curl_slist_free_all(headers);
  return r;
}

}  // namespace recomp::downloads
