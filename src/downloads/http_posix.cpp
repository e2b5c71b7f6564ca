// SPDX-License-Identifier: MIT
#include <curl/curl.h>

#include <cstring>

#include "base/text.h"
#include "downloads/http.h"

namespace recomp::downloads {

using namespace base;

namespace {

struct Transfer {
  const HeadFn* onHead;
  const BodyFn* onBody;
  std::stop_token stop;
  HttpHead head;
  std::string reason;
  bool location = false;  // the current response names a Location
  bool headDone = false;
  Error failed;  // a callback's error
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

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  if (t->headDone) return len;  // trailers
  std::string_view line(data, len);
  int code;
  std::string reason;
  if (parseStatusLine(line, code, reason)) {
    t->head.status = code;
    t->reason = reason;
    t->location = false;
  } else if (line.size() > 9 && toLower(line.substr(0, 9)) == "location:" && !trimSpace(line.substr(9)).empty()) {
    t->location = true;
  } else if (line == "\r\n" || line == "\n") {
    // End of one response's headers: interim answers and the redirects that
    // curl follows are not the response the caller gets.
    int cls = t->head.status / 100;
    if (cls == 1 || (cls == 3 && t->location)) return len;
    if (!t->deliverHead()) return 0;
  }
  return len;
}

size_t onWrite(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  if (!t->headDone && !t->deliverHead()) return 0;
  if (Error e = (*t->onBody)(data, len)) {
    t->failed = e;
    t->failedAt = HttpStage::kBody;
    return 0;
  }
  return len;
}

// curl asks often while data flows, and at least once a second.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

void initOnce() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

}  // namespace

HttpResult httpGet(const std::string& url, const HttpOptions& opt, const HeadFn& onHead, const BodyFn& onBody) {
  initOnce();
  CURL* c = curl_easy_init();
  if (!c) return {Error::of("GET " + url + ": cannot start the HTTP client"), HttpStage::kRequest};
  Transfer t{&onHead, &onBody, opt.stop, {}, {}, false, false, {}, HttpStage::kNone};
  char errbuf[CURL_ERROR_SIZE] = "";
  // Drops curl's default "Accept: */*": no header of ours but the User-Agent.
  curl_slist* headers = curl_slist_append(nullptr, "Accept:");

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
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
  if (opt.timeoutMs > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(opt.timeoutMs));
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  CURLcode rc = curl_easy_perform(c);
  HttpResult r;
  if (rc == CURLE_ABORTED_BY_CALLBACK) {
    r = {Error::cancelled("GET " + url + ": cancelled"), t.headDone ? HttpStage::kBody : HttpStage::kRequest};
  } else if (rc == CURLE_OK) {
    if (!t.headDone && !t.deliverHead()) r = {t.failed, t.failedAt};
  } else if (t.failedAt != HttpStage::kNone) {
    r = {t.failed, t.failedAt};
  } else {
    std::string msg = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    if (t.headDone)
      r = {Error::of(msg), HttpStage::kBody};
    else
      r = {Error::of("GET " + url + ": " + msg), HttpStage::kRequest};
  }
  curl_easy_cleanup(c);
  curl_slist_free_all(headers);
  return r;
}

}  // namespace recomp::downloads
