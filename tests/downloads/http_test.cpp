// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <stop_token>
#include <thread>
#include <tuple>
#include <vector>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "base/text.h"
#include "support/codehost.h"
#include "downloads/http.h"
#include "downloads/http_parts.h"
#include "support/zipmaker.h"
#include "support/testutil.h"

using namespace fake;

namespace {

using namespace recomp;
using namespace recomp::base;
using namespace recomp::downloads;

struct Got {
  HttpResult r;
  int heads = 0;
  HttpHead head;
  std::string body;
  size_t pieces = 0;
};

// headSeen, when given, is set once the head has been handed over.
Got get(const std::string& url, const HttpOptions& opt, Error refuse = {}, std::atomic<bool>* headSeen = nullptr) {
  Got g;
  g.r = httpGet(
      url, opt,
      [&](const HttpHead& h) {
        g.heads++;
        g.head = h;
        if (headSeen) *headSeen = true;
        return refuse;
      },
      [&](const char* d, size_t n) {
        g.body.append(d, n);
        g.pieces++;
        return Error();
      });
  return g;
}

Got get(const std::string& url, int timeoutMs = 0, Error refuse = {}) {
  HttpOptions opt;
  opt.timeoutMs = timeoutMs;
  return get(url, opt, refuse);
}

// Waits (up to a minute) until cond holds.
template <class F>
bool eventually(F cond) {
  for (int i = 0; i < 6000 && !cond(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return cond();
}

class Http : public ::testing::Test {
 protected:
  CodeHost host;
  ScopedEnv env{{"no_proxy", "127.0.0.1"}, {"NO_PROXY", "127.0.0.1"}};
};

}  // namespace

TEST(StatusText, UsesTheServersPhraseOrTheStandardOne) {
  EXPECT_EQ(statusText(404, "Not Found"), "404 Not Found");
  EXPECT_EQ(statusText(404, "Nope"), "404 Nope");
  EXPECT_EQ(statusText(404, ""), "404 Not Found");
  EXPECT_EQ(statusText(500, ""), "500 Internal Server Error");
  EXPECT_EQ(statusText(599, ""), "599");
}

TEST_F(Http, StreamsTheBodyAfterTheHead) {
  const std::string big = sampleData(6 << 20, 21);
  host.on("/big", {200, big});
  Got g = get(host.url() + "/big");
  ASSERT_OK(g.r.error);
  EXPECT_EQ(g.r.stage, HttpStage::kNone);
  EXPECT_EQ(g.heads, 1);
  EXPECT_EQ(g.head.status, 200);
  EXPECT_EQ(g.head.statusText, "200 OK");
  EXPECT_TRUE(g.body == big);
  EXPECT_GT(g.pieces, 1u);
}

TEST_F(Http, TellsWhereATransferStopped) {
  Reply cut{200, sampleData(200000)};
  cut.cutAfter = 100000;
  host.on("/cut", cut);
  host.on("/missing", {404, "the body of a 404"});
  std::string closed;
  {
    CodeHost gone;
    closed = gone.url();
  }

  Got refused = get(closed + "/x");
  EXPECT_EQ(refused.r.stage, HttpStage::kRequest);
  EXPECT_TRUE(startsWith(refused.r.error.text(), "GET " + closed + "/x: ")) << refused.r.error.text();
  EXPECT_EQ(refused.heads, 0);

  Got broken = get(host.url() + "/cut");
  EXPECT_EQ(broken.r.stage, HttpStage::kBody);
  EXPECT_TRUE(broken.r.error);
  EXPECT_EQ(broken.heads, 1);
  EXPECT_LE(broken.body.size(), 100000u);

  // The head callback's own error comes back unchanged, before any body.
  Got refusedHead = get(host.url() + "/missing", 0, Error::of("not wanted"));
  EXPECT_EQ(refusedHead.r.stage, HttpStage::kHead);
  EXPECT_EQ(refusedHead.r.error.text(), "not wanted");
  EXPECT_EQ(refusedHead.head.statusText, "404 Not Found");
  EXPECT_EQ(refusedHead.pieces, 0u);

  // A failing sink stops the body.
  HttpResult r = httpGet(
      host.url() + "/cut", {}, [](const HttpHead&) { return Error(); },
      [](const char*, size_t) { return Error::of("disk full"); });
  EXPECT_EQ(r.stage, HttpStage::kBody);
  EXPECT_EQ(r.error.text(), "disk full");
}

// A 407 is a proxy's answer (here one on the way that the client was not
// told of), never the server's head: no head, no body, not a network fault.
TEST_F(Http, A407IsAProxysRequestForASignIn) {
  Reply signIn{407, "sign in first"};
  signIn.headers = {"Proxy-Authenticate: Basic realm=\"proxy\""};
  host.on("/x", signIn);
  Reply moved{302, ""};
  moved.location = "/x";
  host.on("/moved", moved);
  for (const std::string path : {"/x", "/moved"}) {
    SCOPED_TRACE(path);
    Got g = get(host.url() + path);
    EXPECT_TRUE(g.r.proxySignIn);
    EXPECT_EQ(g.r.proxyHost, "");
    EXPECT_EQ(g.r.stage, HttpStage::kRequest);
    EXPECT_EQ(g.r.error.text(), "GET " + host.url() + path + ": the proxy asks for a sign-in (407 Proxy Authentication Required)");
    EXPECT_EQ(g.heads, 0);
    EXPECT_EQ(g.pieces, 0u);
  }
}

TEST_F(Http, FollowsAtMostTenRedirects) {
  for (int i = 0; i < 11; i++) host.on("/hop" + std::to_string(i), {302, "", "/hop" + std::to_string(i + 1)});
  host.on("/hop11", {200, "arrived"});
  Got ten = get(host.url() + "/hop1");
  EXPECT_OK(ten.r.error);
  EXPECT_EQ(ten.body, "arrived");
  Got eleven = get(host.url() + "/hop0");
  EXPECT_EQ(eleven.r.stage, HttpStage::kRequest);
  EXPECT_EQ(eleven.heads, 0);
}

TEST_F(Http, FollowsARedirectOnlyWhereItLeadsOneWay) {
  host.on("/a", {200, "arrived at a"});
  host.on("/b", {200, "arrived at b"});
  host.on("/dir/c", {200, "arrived at c"});
  struct Case {
    const char* what;
    std::vector<std::string> locations;
    const char* body;  // where it arrives; null: refused
    std::string says;  // the refusal
  } cases[] = {
      {"one Location", {"/a"}, "arrived at a", ""},
      {"an absolute one", {host.url() + "/b"}, "arrived at b", ""},
      {"a relative one", {"c"}, "arrived at c", ""},
      {"one with dot segments", {"../a"}, "arrived at a", ""},
      // One client follows the first, a check may read the last: neither.
      {"two Locations", {"/a", "/b"}, nullptr, "a redirect with 2 Location headers is refused"},
      {"the same one twice", {"/a", "/a"}, nullptr, "a redirect with 2 Location headers is refused"},
      {"a file", {"file:///etc/passwd"}, nullptr,
       "a redirect to file:///etc/passwd is refused (only http and https addresses are followed)"},
      {"another scheme", {"ftp://127.0.0.1/a"}, nullptr,
       "a redirect to ftp://127.0.0.1/a is refused (only http and https addresses are followed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reply r{302, "the body of a redirect"};
    for (const std::string& l : c.locations) r.headers.push_back("Location: " + l);
    host.on("/dir/r", r);
    const int before = host.hits("/a") + host.hits("/b") + host.hits("/dir/c");
    Got g = get(host.url() + "/dir/r");
    if (c.body) {
      ASSERT_OK(g.r.error);
      EXPECT_EQ(g.body, c.body);
      EXPECT_EQ(g.head.status, 200);
    } else {
      EXPECT_EQ(g.r.stage, HttpStage::kRequest);
      EXPECT_EQ(g.r.error.text(), "GET " + host.url() + "/dir/r: " + c.says);
      EXPECT_EQ(g.heads, 0);
      EXPECT_EQ(host.hits("/a") + host.hits("/b") + host.hits("/dir/c"), before) << "a refused redirect was followed";
    }
  }
}

// Answers where nothing flows: one that never sends its head, one that
// stops a little way into its body, with the stage each is stopped in.
std::vector<std::tuple<const char*, Reply, HttpStage>> silentAnswers() {
  Reply head{200, "late"};
  head.stall = true;
  Reply body{200, sampleData(300000)};
  body.stallAfter = 1000;
  return {{"before the head", head, HttpStage::kRequest}, {"in the body", body, HttpStage::kBody}};
}

TEST_F(Http, AnOverallLimitEndsAStalledAnswer) {
  // The server goes on only when released, which happens after the call has
  // returned: only the client's own limit can end the wait.
  for (const auto& [what, reply, stage] : silentAnswers()) {
    SCOPED_TRACE(what);
    CodeHost slow;
    slow.on("/slow", reply);
    auto call = std::async(std::launch::async, [&] { return get(slow.url() + "/slow", 300); });
    bool ended = call.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    slow.release();
    ASSERT_TRUE(ended) << "the limit did not end the wait";
    Got g = call.get();
    EXPECT_EQ(g.r.stage, stage);
    EXPECT_TRUE(g.r.error);
    EXPECT_LT(g.body.size(), reply.body.size());
  }
}

TEST(HttpParts, ReadsLengthsAndRanges) {
  EXPECT_EQ(parseLength("1234"), 1234);
  EXPECT_EQ(parseLength(" 0 "), 0);
  for (const char* bad : {"", "-1", "12a", "1 2", "99999999999999999999"}) EXPECT_EQ(parseLength(bad), -1) << bad;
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
    ContentRange r{-7, -7, -7};
    EXPECT_EQ(parseContentRange(text, r), want.has_value()) << text;
    EXPECT_EQ(r, want.value_or(ContentRange{-7, -7, -7})) << text;
  }
}

TEST(HttpParts, RefusesOnlyRedirectsFromHttpsToHttp) {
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
  EXPECT_EQ(w.next(), at(20000));
  // The next window counts only its own bytes.
  EXPECT_EQ(w.check(at(20000), 20 * 1024 - 1), V::kStalled);
  TransferWatch fast("http://h/x.zip", opt, t0);
  EXPECT_EQ(fast.check(at(10000), 1 << 20), V::kGoOn);
  EXPECT_EQ(fast.check(at(20000), 2 << 20), V::kGoOn);
  EXPECT_EQ(fast.next(), at(25000));
  EXPECT_EQ(fast.check(at(25000), 3 << 20), V::kTimedOut);  // the deadline holds however fast
  EXPECT_EQ(fast.stallText(), "the transfer stalled: less than 1 KB/s over 10 s");

  HttpOptions none;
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

TEST_F(Http, SaysTheLengthAndResumesWhereTheServerAllows) {
  const std::string body = sampleData(100000, 3);
  Reply ranged{200, body};
  ranged.ranges = true;
  host.on("/ranged", ranged);
  host.on("/plain", {200, body});
  Reply unsized{200, body};
  unsized.length = -1;
  host.on("/unsized", unsized);

  Got whole = get(host.url() + "/ranged");
  ASSERT_OK(whole.r.error);
  EXPECT_EQ(whole.head.status, 200);
  EXPECT_EQ(whole.head.length, int64_t(body.size()));
  EXPECT_EQ(host.last().headers.count("range"), 0u);

  HttpOptions from;
  from.from = 60000;
  Got tail = get(host.url() + "/ranged", from);
  ASSERT_OK(tail.r.error);
  EXPECT_EQ(host.last().headers["range"], "bytes=60000-");
  EXPECT_EQ(tail.head.status, 206);
  EXPECT_EQ(tail.head.range, (ContentRange{60000, int64_t(body.size()) - 1, int64_t(body.size())}));
  EXPECT_EQ(tail.head.length, 40000);
  EXPECT_TRUE(tail.body == body.substr(60000));

  // A server without ranges sends it all again; the head says so.
  Got again = get(host.url() + "/plain", from);
  ASSERT_OK(again.r.error);
  EXPECT_EQ(again.head.status, 200);
  EXPECT_EQ(again.head.range, ContentRange());
  EXPECT_TRUE(again.body == body);

  Got unknown = get(host.url() + "/unsized");
  ASSERT_OK(unknown.r.error);
  EXPECT_EQ(unknown.head.length, -1);
  EXPECT_TRUE(unknown.body == body);
}

TEST_F(Http, AStopRequestEndsTheTransferAtOnce) {
  // Nothing flows in either case: only the stop request can end the call
  // before the stall window (a minute) does.
  for (const auto& [what, reply, stage] : silentAnswers()) {
    SCOPED_TRACE(what);
    CodeHost slow;
    slow.on("/slow", reply);
    std::stop_source stop;
    HttpOptions opt;
    opt.stop = stop.get_token();
    std::atomic<bool> headSeen = false;
    auto call = std::async(std::launch::async, [&] { return get(slow.url() + "/slow", opt, {}, &headSeen); });
    const bool inBody = stage == HttpStage::kBody;
    // In the body case the client must have the head: bytes sent may still
    // be on their way.
    ASSERT_TRUE(eventually([&] {
      return slow.hits("/slow") > 0 && (!inBody || (slow.sent("/slow") >= 1000 && headSeen));
    }));
    stop.request_stop();
    bool ended = call.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    slow.release();
    ASSERT_TRUE(ended) << "the stop request did not end the transfer";
    Got g = call.get();
    EXPECT_TRUE(g.r.error.is(Error::Kind::kCancelled)) << g.r.error.text();
    EXPECT_EQ(g.r.stage, stage);
    EXPECT_FALSE(g.r.timedOut);
    EXPECT_LE(g.body.size(), 1000u);
  }
}

TEST_F(Http, ATransferSlowerThanOneKilobyteASecondStalls) {
  Reply silent{200, "never sent"};
  silent.stall = true;
  Reply drip{200, sampleData(5000)};
  drip.bytesPerSecond = 100;  // more than a byte a second, far less than a kilobyte
  Reply stops{200, sampleData(300000)};
  stops.stallAfter = 70000;
  const std::tuple<const char*, Reply, HttpStage> cases[] = {
      {"never answers", silent, HttpStage::kRequest},
      {"drips", drip, HttpStage::kBody},
      {"stops in the body", stops, HttpStage::kBody},
  };
  for (const auto& [what, reply, stage] : cases) {
    SCOPED_TRACE(what);
    CodeHost slow;
    slow.on("/slow", reply);
    HttpOptions opt;
    opt.stallMs = 1000;
    auto call = std::async(std::launch::async, [&] { return get(slow.url() + "/slow", opt); });
    bool ended = call.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    slow.release();
    ASSERT_TRUE(ended) << "the stall window did not end the transfer";
    Got g = call.get();
    EXPECT_TRUE(g.r.timedOut);
    EXPECT_EQ(g.r.stage, stage);
    EXPECT_NE(g.r.error.text().find("stalled: less than 1 KB/s over 1 s"), std::string::npos) << g.r.error.text();
    EXPECT_LT(g.body.size(), reply.body.size());
  }
  // Slow but above the limit: 3 KB/s for about three windows.
  Reply slowButAlive{200, sampleData(9000)};
  slowButAlive.bytesPerSecond = 3000;
  host.on("/alive", slowButAlive);
  HttpOptions opt;
  opt.stallMs = 1000;
  Got alive = get(host.url() + "/alive", opt);
  EXPECT_OK(alive.r.error);
  EXPECT_TRUE(alive.body == slowButAlive.body);
}

#ifndef _WIN32
// libcurl takes the proxy from the usual variables; a fake proxy asks for
// a sign-in or passes requests on.
TEST(HttpProxy, ASignInIsToldApartAndTheLogNamesTheProxyWithoutIt) {
  TempDir t;
  CodeHost proxy, origin;
  const std::string at = proxy.url().substr(std::string("http://").size());  // 127.0.0.1:PORT
  const std::string withSignIn = "http://alice:secret@" + at;
  ScopedEnv env{{"XDG_CONFIG_HOME", t.sub("config")},
                {"http_proxy", withSignIn},
                {"https_proxy", withSignIn},
                {"HTTPS_PROXY", std::nullopt},
                {"all_proxy", std::nullopt},
                {"ALL_PROXY", std::nullopt},
                {"no_proxy", std::nullopt},
                {"NO_PROXY", std::nullopt}};
  Reply signIn{407, "sign in first"};
  signIn.headers = {"Proxy-Authenticate: Basic realm=\"proxy\""};
  proxy.on("/x", signIn);
  proxy.on("origin.invalid:443", signIn);  // the tunnel of an https request
  proxy.on("/passed", {200, "through the proxy"});
  struct Case {
    const char* what;
    std::string url;
    bool signIn;
  } cases[] = {
      {"http, a sign-in asked for", "http://origin.invalid/x", true},
      {"https, a sign-in asked for its tunnel", "https://origin.invalid/x", true},
      {"http, passed on", "http://origin.invalid/passed", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Got g = get(c.url);
    EXPECT_EQ(g.r.proxySignIn, c.signIn);
    if (c.signIn) {
      EXPECT_EQ(g.r.error.text(), "GET " + c.url + ": the proxy 127.0.0.1 asks for a sign-in (407 Proxy Authentication Required)");
      EXPECT_EQ(g.r.proxyHost, "127.0.0.1");
      EXPECT_EQ(g.r.stage, HttpStage::kRequest);
      EXPECT_EQ(g.heads, 0);
    } else {
      ASSERT_OK(g.r.error);
      EXPECT_EQ(g.body, "through the proxy");
      Seen seen = proxy.last();
      EXPECT_EQ(seen.target, c.url);
      EXPECT_EQ(seen.headers["proxy-authorization"], "Basic YWxpY2U6c2VjcmV0");  // alice:secret
    }
  }
  // no_proxy names the host: straight to it.
  ScopedEnv direct{{"no_proxy", "127.0.0.1"}};
  origin.on("/direct", {200, "direct"});
  const int before = proxy.total();
  Got g = get(origin.url() + "/direct");
  ASSERT_OK(g.r.error);
  EXPECT_EQ(proxy.total(), before);

  const std::string log = slurp(t.path() + "/config/tarnwick/launcher.log");
  EXPECT_NE(log.find(" proxy for origin.invalid: http://" + at + " (http_proxy)\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" proxy for origin.invalid: http://" + at + " (https_proxy)\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" no proxy for 127.0.0.1 (no_proxy names it)\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos) << log;
  EXPECT_EQ(log.find("alice"), std::string::npos) << log;
}

TEST(HttpConnect, AConnectionNeverAcceptedEndsAtTheConnectLimit) {
  // A listener whose queue is full and that never accepts: the system drops
  // further connection requests, so connecting waits until a limit ends it.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  socklen_t len = sizeof(addr);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::vector<int> queued;
  for (int i = 0; i < 4; i++) {
    int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    (void)connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    queued.push_back(c);
  }
  HttpOptions opt;
  opt.connectMs = 300;
  opt.stallMs = 120000;
  ScopedEnv env{{"no_proxy", "127.0.0.1"}, {"NO_PROXY", "127.0.0.1"}};
  auto call = std::async(std::launch::async,
                         [&] { return get("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x", opt); });
  bool ended = call.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  for (int c : queued) close(c);
  close(listener);
  ASSERT_TRUE(ended) << "the connect limit did not end the wait";
  Got g = call.get();
  EXPECT_TRUE(g.r.timedOut) << g.r.error.text();
  EXPECT_EQ(g.r.stage, HttpStage::kRequest);
  EXPECT_EQ(g.r.error.text().find("stalled"), std::string::npos) << g.r.error.text();
}
#endif
