// SPDX-License-Identifier: MIT
// The pieces of HTTP that both clients share (downloads/http_parts.h):
// status texts, lengths and ranges, addresses and redirects, the proxy
// variables, the stall window and the verdict that ends a transfer.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "downloads/http.h"
#include "downloads/http_parts.h"
#include "support/testutil.h"

namespace {

using namespace recomp;
using namespace recomp::base;
using namespace recomp::downloads;

}  // namespace

// Exercises small functions that turn text or times into a decision, without opening a connection.
// Most tests walk a table of input and expected result and name the failing row. Where a row may
// be refused, an output argument starts with a marker value, which shows that a refusal leaves it
// alone. The stall and deadline tests never wait: they hand TransferWatch invented moments counted
// from one starting time, so the order of those calls matters and their duration does not.
TEST(StatusText, UsesTheServersPhraseOrTheStandardOne) {
  EXPECT_EQ(statusText(404, "Not Found"), "404 Not Found");
  EXPECT_EQ(statusText(404, "Nope"), "404 Nope");
  EXPECT_EQ(statusText(404, ""), "404 Not Found");
  EXPECT_EQ(statusText(500, ""), "500 Internal Server Error");
  EXPECT_EQ(statusText(599, ""), "599");
}

TEST(HttpParts, ReadsLengthsAndRanges) {
  EXPECT_EQ(parseLength("1234"), 1234);
  EXPECT_EQ(parseLength(" 0 "), 0);
  // The parser returns -1 for anything but a plain number with optional white space around it. The
  // last one has 20 digits and exceeds the largest 64-bit signed value, 9223372036854775807, so
  // overflow counts as bad input and does not wrap.
  for (const char* bad : {"", "-1", "12a", "1 2", "99999999999999999999"}) EXPECT_EQ(parseLength(bad), -1) << bad;
  // An empty optional marks a header that must be rejected. A total of * parses to -1, for
  // unknown, and then there is no end to check against; with a known total the last byte must lie
  // below it, so 100-199/200 passes and 100-199/150 does not.
  const std::pair<const char*, std::optional<ContentRange>> ranges[] = {
      {"bytes 100-199/200", ContentRange{100, 199, 200}},
      {"Bytes 0-0/1", ContentRange{0, 0, 1}},
      {"BYTES 5-9/10", ContentRange{5, 9, 10}},
      {"bytes 100-199/*", ContentRange{100, 199, -1}},
      {" bytes 1-2/3 ", ContentRange{1, 2, 3}},  // a field's own white space around it
      {"bytes 007-9/10", ContentRange{7, 9, 10}},
      {"bytes 100-199/150", std::nullopt},  // ends beyond the whole
      {"bytes 200-100/300", std::nullopt},
      {"bytes */200", std::nullopt},  // the answer to a range that cannot be met
      {"items 1-2/3", std::nullopt},
      {"", std::nullopt},
      {"bytes", std::nullopt},
      {"bytes ", std::nullopt},
      {"bytes=1-2/3", std::nullopt},
      {"bytes  1-2/3", std::nullopt},  // one space, no more
      {"bytes 1 -2/3", std::nullopt},
      {"bytes 1- 2/3", std::nullopt},
      {"bytes 1-2 /3", std::nullopt},
      {"bytes 1-2/ 3", std::nullopt},
      {"bytes +1-2/3", std::nullopt},
      {"bytes -1-2/3", std::nullopt},
      {"bytes 1-2/3/4", std::nullopt},
      {"bytes 1-2-3/4", std::nullopt},
      {"bytes 1-/3", std::nullopt},
      {"bytes -2/3", std::nullopt},
      {"bytes 1-2/", std::nullopt},
      {"bytes 1-2", std::nullopt},
      {"bytes 0x1-2/3", std::nullopt},
      {"bytes 1-2/3,4-5/6", std::nullopt},
      {"bytes 1-99999999999999999999/*", std::nullopt},
  };
  for (const auto& [text, want] : ranges) {
    // -7 can never come out of a parse, so if r still holds it after a rejection the function has
    // written nothing, not even the first number of a half-good header.
    ContentRange r{-7, -7, -7};
    EXPECT_EQ(parseContentRange(text, r), want.has_value()) << text;
    EXPECT_EQ(r, want.value_or(ContentRange{-7, -7, -7})) << text;
  }
}

TEST(HttpParts, RefusesOnlyRedirectsFromHttpsToHttp) {
  // A case is refused only when https would give way to http. Scheme comparison ignores case and
  // leading space, and a Location without a scheme keeps that of the address it came from, so /x
  // and //host/x stay on https.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"https://github.com/a", "http://evil.example/a", true},
      {"HTTPS://github.com/a", " HTTP://evil.example/a", true},
      {"https://github.com/a", "https://codeload.github.com/a", false},
      {"https://github.com/a", "/relative/keeps/https", false},
      {"https://github.com/a", "//host/keeps/https", false},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b", false},  // the tests' local host
      {"http://127.0.0.1:8080/a", "https://github.com/b", false},
  };
  for (const auto& [url, location, refused] : cases) EXPECT_EQ(downgrades(url, location), refused) << url << " -> " << location;
}

TEST(HttpParts, ResolvesAddressesAsTheStandardSays) {
  // RFC 3986, 5.4's examples against its base, in http.
  const std::string base = "http://a/b/c/d;p?q";
  // The base has a path of /b/c/d;p and a query, and a relative reference replaces what follows
  // the last slash: g gives /b/c/g. Surplus .. steps stop at the root, so ../../../g is /g.
  // Fragments are dropped, as they are never sent to a server. The scheme comes back in lower case
  // while the host keeps its spelling.
  const std::pair<const char*, const char*> cases[] = {
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q"},
      {"g#s", "http://a/b/c/g"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"HTTPS://Other/x/./y", "https://Other/x/y"},
      {"ftp://a/x", "ftp://a/x"},
      // Nothing with a space or a control character, and no address without a host.
      {"/a b", ""},
      {"/a\r\nX-Evil: 1", ""},
      {"http:/x", ""},
      {"https://", ""},
  };
  for (const auto& [ref, want] : cases) EXPECT_EQ(resolveUrl(base, ref), want) << ref;
  // Neither base has a host, so even a well-formed reference yields the empty string that stands
  // for failure. Schemes are not judged here, as the ftp row above shows; redirectTarget does
  // that.
  EXPECT_EQ(resolveUrl("/relative", "/x"), "");
  EXPECT_EQ(resolveUrl("file:///a", "/x"), "");
}

TEST(HttpParts, ARedirectLeadsOneWayOnly) {
  const std::string from = "https://github.com/o/r/archive/x.zip";
  struct Case {
    std::vector<std::string> locations;
    std::string next;  // "": refused with says
    std::string says;
  } cases[] = {
      {{"https://codeload.github.com/o/r/zip/x"}, "https://codeload.github.com/o/r/zip/x", ""},
      {{" /o/r/zip/x "}, "https://github.com/o/r/zip/x", ""},
      {{"//codeload.github.com/x"}, "https://codeload.github.com/x", ""},  // keeps https
      {{"http://codeload.github.com/x"}, "", "a redirect from https to http (http://codeload.github.com/x) is refused"},
      {{"HTTP://codeload.github.com/x"}, "", "a redirect from https to http (HTTP://codeload.github.com/x) is refused"},
      {{"https://a/x", "http://b/x"}, "", "a redirect with 2 Location headers is refused"},
      {{"http://b/x", "https://a/x"}, "", "a redirect with 2 Location headers is refused"},
      {{}, "", "a redirect with 0 Location headers is refused"},
      {{"javascript:alert(1)"}, "", "a redirect to javascript:alert(1) is refused (only http and https addresses are followed)"},
      {{"/x\x1b[2J"}, "", "a redirect to /x?[2J is refused (only http and https addresses are followed)"},
  };
  for (const Case& c : cases) {
    std::string next = "unchanged";
    Error e = redirectTarget(from, c.locations, next);
    if (c.next.empty()) {
      // The message opens with the address that sent the redirect and quotes the target, with
      // control characters replaced: the escape byte \x1b in the last row shows as ?, so it cannot
      // drive a terminal.
      EXPECT_EQ(e.text(), "GET " + from + ": " + c.says);
      EXPECT_EQ(next, "unchanged");
    } else {
      EXPECT_OK(e);
      EXPECT_EQ(next, c.next);
    }
  }
  // From plain http (a mirror, the tests' host) either scheme will do.
  std::string next;
  ASSERT_OK(redirectTarget("http://127.0.0.1:8080/a", {"https://github.com/b"}, next));
  EXPECT_EQ(next, "https://github.com/b");
}

TEST(HttpParts, ReadsTheProxyVariablesAsLibcurlDoes) {
  struct Case {
    const char* what;
    std::string url;
    std::map<std::string, std::string> env;
    // variable names the setting that decided the matter, even if it decided against a proxy: with
    // no_proxy matching, it is filled and the other three are empty. shown is the form fit for
    // messages, without the sign-in, while proxy keeps it.
    ProxyChoice want;
  } cases[] = {
      {"none set", "https://github.com/a", {}, {}},
      {"https_proxy", "https://github.com/a", {{"https_proxy", "http://p.example:3128"}},
       {"http://p.example:3128", "https_proxy", "http://p.example:3128", "p.example"}},
      {"HTTPS_PROXY", "https://github.com/a", {{"HTTPS_PROXY", "p.example:8080"}},
       {"p.example:8080", "HTTPS_PROXY", "p.example:8080", "p.example"}},
      {"the lower case first", "https://github.com/a", {{"https_proxy", "http://low"}, {"HTTPS_PROXY", "http://up"}},
       {"http://low", "https_proxy", "http://low", "low"}},
      {"http_proxy for http", "http://mirror.example/a", {{"http_proxy", "http://p"}, {"https_proxy", "http://q"}},
       {"http://p", "http_proxy", "http://p", "p"}},
      // A web request's "Proxy:" header reaches a CGI program as HTTP_PROXY.
      {"HTTP_PROXY is not read", "http://mirror.example/a", {{"HTTP_PROXY", "http://p"}}, {}},
      {"http_proxy is not for https", "https://github.com/a", {{"http_proxy", "http://p"}}, {}},
      {"all_proxy", "https://github.com/a", {{"all_proxy", "socks5://s:1080"}, {"ALL_PROXY", "http://other"}},
       {"socks5://s:1080", "all_proxy", "socks5://s:1080", "s"}},
      {"ALL_PROXY", "https://github.com/a", {{"ALL_PROXY", "http://a"}}, {"http://a", "ALL_PROXY", "http://a", "a"}},
      {"the scheme's own first", "https://github.com/a", {{"all_proxy", "http://a"}, {"https_proxy", "http://s"}},
       {"http://s", "https_proxy", "http://s", "s"}},
      {"a sign-in is never shown", "https://github.com/a", {{"https_proxy", "http://alice:s3cr@t@p.example:3128/"}},
       {"http://alice:s3cr@t@p.example:3128/", "https_proxy", "http://p.example:3128/", "p.example"}},
      {"nor without a scheme", "https://github.com/a", {{"https_proxy", "alice:secret@p.example:3128"}},
       {"alice:secret@p.example:3128", "https_proxy", "p.example:3128", "p.example"}},
      {"an IPv6 proxy", "https://github.com/a", {{"https_proxy", "http://[fd00::1]:3128"}},
       {"http://[fd00::1]:3128", "https_proxy", "http://[fd00::1]:3128", "fd00::1"}},
      {"no_proxy names the host", "https://github.com/a", {{"https_proxy", "http://p"}, {"no_proxy", "github.com"}},
       {"", "no_proxy", "", ""}},
      {"NO_PROXY when no_proxy is unset", "https://github.com/a", {{"https_proxy", "http://p"}, {"NO_PROXY", "github.com"}},
       {"", "NO_PROXY", "", ""}},
      {"no_proxy names another", "https://github.com/a", {{"https_proxy", "http://p"}, {"no_proxy", "example.com,localhost"}},
       {"http://p", "https_proxy", "http://p", "p"}},
  };
  for (const Case& c : cases) {
    // The environment comes in as a function, so the test uses a map and leaves the process's own
    // variables out of it. An unset name gives an empty string, like a variable set to nothing.
    ProxyChoice got = proxyFor(c.url, [&](const char* name) {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::string() : it->second;
    });
    EXPECT_EQ(got.proxy, c.want.proxy) << c.what;
    EXPECT_EQ(got.variable, c.want.variable) << c.what;
    EXPECT_EQ(got.shown, c.want.shown) << c.what;
    EXPECT_EQ(got.host, c.want.host) << c.what;
  }
  // no_proxy's list, as libcurl reads it.
  const std::tuple<const char*, const char*, bool> lists[] = {
      {"*", "github.com", true},
      {" * ", "10.1.2.3", true},
      {"github.com", "github.com", true},
      {"github.com", "GitHub.com.", true},
      {"github.com", "codeload.github.com", true},
      {".github.com", "codeload.github.com", true},
      {".github.com", "github.com", true},
      {"github.com", "notgithub.com", false},
      {"hub.com", "github.com", false},
      {"a.example, github.com", "github.com", true},
      {"a.example github.com", "github.com", true},
      {"a.example,,", "github.com", false},
      {"", "github.com", false},
      {"*.github.com", "codeload.github.com", false},  // no patterns, and "*" only alone
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"10.0.0.0/8", "10.20.30.40", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"192.168.1.0/24", "192.168.1.77", true},
      {"192.168.1.0/24", "192.168.2.77", false},
      {"0.0.0.0/0", "8.8.8.8", true},
      {"10.0.0.0/33", "10.0.0.1", false},
      {"10.0.0.0/8", "10.github.com", false},
      {"::1", "::1", true},
      {"[::1]", "::1", true},
  };
  for (const auto& [list, host, covers] : lists) EXPECT_EQ(noProxyCovers(list, host), covers) << list << " / " << host;
  EXPECT_EQ(hostOf("https://user:pw@Codeload.GitHub.com:443/x?y"), "codeload.github.com");
  EXPECT_EQ(withoutCredentials("http://u:p@h:1/a@b"), "http://h:1/a@b");
  EXPECT_EQ(withoutCredentials("http://h:1/"), "http://h:1/");
}

TEST(HttpParts, TheStallWindowTumbles) {
  HttpOptions opt;
  opt.stallMs = 10000;
  opt.timeoutMs = 25000;
  const auto t0 = SteadyClock::now();
  auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
  using V = TransferWatch::Verdict;
  TransferWatch w("http://h/x.zip", opt, t0);
  EXPECT_EQ(w.next(), at(10000));
  EXPECT_EQ(w.check(at(9999), 0), V::kGoOn);  // the window has not ended
  // 10 KiB in 10 s is exactly 1 KB/s: enough.
  EXPECT_EQ(w.check(at(10000), 10 * 1024), V::kGoOn);
  // The check at 10 s closed the first window and remembered its 10240 bytes. At 20 s the total of
  // 20479 leaves 10239 for the second window, one byte under 10 x 1024, hence the stall.
  EXPECT_EQ(w.next(), at(20000));
  // The next window counts only its own bytes.
  EXPECT_EQ(w.check(at(20000), 20 * 1024 - 1), V::kStalled);
  TransferWatch fast("http://h/x.zip", opt, t0);
  EXPECT_EQ(fast.check(at(10000), 1 << 20), V::kGoOn);
  EXPECT_EQ(fast.check(at(20000), 2 << 20), V::kGoOn);
  // The third window would end at 30 s, but the deadline comes first, so next names the earlier of
  // the two.
  EXPECT_EQ(fast.next(), at(25000));
  EXPECT_EQ(fast.check(at(25000), 3 << 20), V::kTimedOut);  // the deadline holds however fast
  EXPECT_EQ(fast.stallText(), "the transfer stalled: less than 1 KB/s over 10 s");

  HttpOptions none;
  // 0 switches the stall window off. With no deadline set either, an hour without a byte is
  // accepted and next returns the largest time point, meaning that nothing is due.
  none.stallMs = 0;
  TransferWatch never("http://h/x.zip", none, t0);
  EXPECT_EQ(never.check(at(3600000), 0), V::kGoOn);
  EXPECT_EQ(never.next(), SteadyClock::time_point::max());
}

// Both clients end a transfer on these verdicts: what the caller sees.
TEST(HttpParts, TheVerdictSaysWhyAndWhereATransferEnded) {
  const std::string url = "http://h/x.zip";
  const std::string stall = "the transfer stalled: less than 1 KB/s over 10 s";
  struct Case {
    const char* name;
    bool stop;
    int atMs;
    uint64_t received;
    // Decides the stage, and for a stall or the deadline also the wording: before the head the
    // text opens with GET and the address, in the body it does not. A cancel has that opening in
    // both.
    bool headSeen;
    std::optional<std::tuple<std::string, HttpStage, bool, Error::Kind>> want;  // text, stage, timedOut, kind
  } cases[] = {
      {"within the limits", false, 9999, 0, true, std::nullopt},
      {"fast enough", false, 10000, 10 * 1024, true, std::nullopt},
      {"a stop before the head", true, 10, 0, false,
       std::tuple{"GET " + url + ": cancelled", HttpStage::kRequest, false, Error::Kind::kCancelled}},
      {"a stop in the body", true, 10, 0, true,
       std::tuple{"GET " + url + ": cancelled", HttpStage::kBody, false, Error::Kind::kCancelled}},
      {"a stop comes before a stall", true, 10000, 0, true,
       std::tuple{"GET " + url + ": cancelled", HttpStage::kBody, false, Error::Kind::kCancelled}},
      {"a stall before the head", false, 10000, 0, false,
       std::tuple{"GET " + url + ": " + stall, HttpStage::kRequest, true, Error::Kind::kOther}},
      {"a stall in the body", false, 10000, 100, true, std::tuple{stall, HttpStage::kBody, true, Error::Kind::kOther}},
      {"the deadline before the head", false, 25000, 1 << 30, false,
       std::tuple{"GET " + url + ": timed out after 25 s", HttpStage::kRequest, true, Error::Kind::kOther}},
      {"the deadline in the body", false, 25000, 1 << 30, true,
       std::tuple{std::string("timed out after 25 s"), HttpStage::kBody, true, Error::Kind::kOther}},
  };
  const auto t0 = SteadyClock::now();
  for (const Case& c : cases) {
    std::stop_source stop;
    HttpOptions opt;
    opt.stallMs = 10000;
    opt.timeoutMs = 25000;
    opt.stop = stop.get_token();
    // The stop must be requested before verdict is called. In the row where 10 s have passed with
    // 0 bytes as well, both a stop and a stall apply, and the stop wins, so a user's cancel is not
    // reported as a timeout.
    if (c.stop) stop.request_stop();
    TransferWatch w(url, opt, t0);
    std::optional<HttpResult> got = w.verdict(t0 + std::chrono::milliseconds(c.atMs), c.received, c.headSeen);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (!got) continue;
    const auto& [text, stage, timedOut, kind] = *c.want;
    EXPECT_EQ(got->error.text(), text) << c.name;
    EXPECT_EQ(got->stage, stage) << c.name;
    EXPECT_EQ(got->timedOut, timedOut) << c.name;
    EXPECT_EQ(got->error.kind(), kind) << c.name;
  }
}
