// SPDX-License-Identifier: MIT
// What both HTTP clients share, apart so that it can be tested on any
// system: the limits a transfer is watched against, the redirect rule and
// the parsing of the few headers we read.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "downloads/http.h"

namespace recomp::downloads {

using SteadyClock = std::chrono::steady_clock;

// What ends a transfer besides the client's own calls: a stop request, the
// whole request's deadline and the stall window. Windows tumble: each
// window must bring at least kMinBytesPerSecond per second of it, headers
// included. Both clients ask it between their calls.
class TransferWatch {
 public:
  enum class Verdict { kGoOn, kStalled, kTimedOut };
  TransferWatch(const std::string& url, const HttpOptions& opt, SteadyClock::time_point start);
  // The transfer's end at now, or nullopt to go on: a stop request first
  // ("GET <url>: cancelled", kCancelled), then a stall or the deadline
  // (timedOut). Before the head (headSeen false) the stage is kRequest and
  // the texts name the URL; after it kBody, and a limit's text stands alone.
  // received: every byte so far, headers and body.
  std::optional<HttpResult> verdict(SteadyClock::time_point now, uint64_t received, bool headSeen);
  // The limits alone.
  Verdict check(SteadyClock::time_point now, uint64_t received);
  // The next moment check may give another verdict.
  SteadyClock::time_point next() const;
  // "the transfer stalled: less than 1 KB/s over 60 s"
  std::string stallText() const;
  std::string timeoutText() const;  // "timed out after 5 s"

 private:
  std::string url_;
  std::stop_token stop_;
  int stallMs_, timeoutMs_;
  SteadyClock::time_point deadline_, windowEnd_;
  uint64_t windowStart_ = 0;  // bytes received when the window began
};

// Whether following location from a request to url would go from https to
// plain http (refused: an attacker on the way could read or change it).
bool downgrades(std::string_view url, std::string_view location);

// Content-Length's value; -1 when it is not a plain number.
int64_t parseLength(std::string_view v);
// "bytes 100-199/200" gives from 100 and size 200 ("*" gives size -1);
// false when malformed.
bool parseContentRange(std::string_view v, int64_t& from, int64_t& size);

}  // namespace recomp::downloads
