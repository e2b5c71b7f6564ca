// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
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

// Checks httpGet against a local CodeHost: the head and body it hands over, and the stage and
// error it reports when a transfer ends early. The get helpers make the call and collect both
// callbacks into a Got, which the tests then compare. Tests in which nothing flows run get on a
// second thread and wait for a bounded time, so a limit that fails to act shows up as a test
// failure. They release the host before they read the result. The HttpParts tests use no network:
// they give the parsers fixed text and the timing code made-up points in time.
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
        // Counted rather than just flagged, so that a test can show the head arrives exactly once,
        // or not at all when the request fails.
        g.heads++;
        g.head = h;
        // Atomic, because a test may poll it from its own thread while the transfer runs on
        // another.
        if (headSeen) *headSeen = true;
        // An empty error lets the body follow; any other ends the call before the first piece.
        return refuse;
      },
      [&](const char* d, size_t n) {
        // A piece is raw bytes with a length and may contain zeros, so the length has to be passed
        // on.
        g.body.append(d, n);
        g.pieces++;
        return Error();
      });
  return g;
}

// For tests that need no other option. A timeout of 0 sets no overall deadline.
Got get(const std::string& url, int timeoutMs = 0, Error refuse = {}) {
  HttpOptions opt;
  opt.timeoutMs = timeoutMs;
  return get(url, opt, refuse);
}

// Waits (up to a minute) until cond holds.
template <class F>
bool eventually(F cond) {
  // 6000 rounds of 10 ms. The condition is checked again after the loop, so it has to remain true
  // once it has held.
  for (int i = 0; i < 6000 && !cond(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return cond();
}

// The shared host serves answers that end by themselves. Tests with stalled answers create a host
// of their own in each round and release that one.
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
  // 599 has no standard phrase, so with none from the server only the number is left, without a
  // trailing space.
  EXPECT_EQ(statusText(599, ""), "599");
}

TEST_F(Http, StreamsTheBodyAfterTheHead) {
  // 6 MiB, too much to arrive in one piece, so the count of pieces below shows that the body is
  // streamed.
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
    // Destroyed at the end of the block, which leaves an address where nothing listens.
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
  // An upper bound only: bytes the host sent just before the cut may never reach the client.
  EXPECT_LE(broken.body.size(), 100000u);

  // The head callback's own error comes back unchanged, before any body.
  Got refusedHead = get(host.url() + "/missing", 0, Error::of("not wanted"));
  EXPECT_EQ(refusedHead.r.stage, HttpStage::kHead);
  EXPECT_EQ(refusedHead.r.error.text(), "not wanted");
  // The head was handed over before it was refused, so the caller can still report the status.
  EXPECT_EQ(refusedHead.head.statusText, "404 Not Found");
  EXPECT_EQ(refusedHead.pieces, 0u);

  // A failing sink stops the body.
  HttpResult r = httpGet(
      host.url() + "/cut", {}, [](const HttpHead&) { return Error(); },
      [](const char*, size_t) { return Error::of("disk full"); });
  // The sink fails on the first piece it gets, long before the cut at 100000 bytes, so its own
  // error is the one returned.
  EXPECT_EQ(r.stage, HttpStage::kBody);
  EXPECT_EQ(r.error.text(), "disk full");
}

TEST_F(Http, FollowsAtMostTenRedirects) {
  // Hop i leads to hop i + 1, for i from 0 to 10, and hop 11 answers.
  for (int i = 0; i < 11; i++) host.on("/hop" + std::to_string(i), {302, "", "/hop" + std::to_string(i + 1)});
  host.on("/hop11", {200, "arrived"});
  // From hop 1 there are ten redirects before the answer, which is just allowed. Starting at hop 0
  // adds an eleventh and fails.
  Got ten = get(host.url() + "/hop1");
  EXPECT_OK(ten.r.error);
  EXPECT_EQ(ten.body, "arrived");
  Got eleven = get(host.url() + "/hop0");
  EXPECT_EQ(eleven.r.stage, HttpStage::kRequest);
  // The head callback is not called for the redirects themselves, so a chain that is too long
  // never reaches it.
  EXPECT_EQ(eleven.heads, 0);
}

// Answers where nothing flows: one that never sends its head, one that
// stops a little way into its body, with the stage each is stopped in.
std::vector<std::tuple<const char*, Reply, HttpStage>> silentAnswers() {
  Reply head{200, "late"};
  head.stall = true;
  Reply body{200, sampleData(300000)};
  // Far less than the body, so the head and a first part get through before the silence begins.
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
    // Comes before the assertion: if the limit did not work, leaving the test would destroy the
    // future, which waits for its thread, and that thread would still be waiting for the host.
    slow.release();
    ASSERT_TRUE(ended) << "the limit did not end the wait";
    Got g = call.get();
    // The same limit is reported as kRequest or kBody depending on whether the head had arrived.
    EXPECT_EQ(g.r.stage, stage);
    EXPECT_TRUE(g.r.error);
    EXPECT_LT(g.body.size(), reply.body.size());
  }
}

TEST(HttpParts, ReadsLengthsAndRanges) {
  EXPECT_EQ(parseLength("1234"), 1234);
  EXPECT_EQ(parseLength(" 0 "), 0);
  // Anything but a plain number counts as unknown, -1. The last one is about 10^20, beyond what
  // int64_t can hold, and must be rejected rather than wrap around.
  for (const char* bad : {"", "-1", "12a", "1 2", "99999999999999999999"}) EXPECT_EQ(parseLength(bad), -1) << bad;
  // Each row holds the text, whether it parses, the first byte and the whole size, with -1 for a
  // size given as "*". The last byte must lie inside the whole: 100-199 needs a size of at least
  // 200, so 150 is refused.
  const std::tuple<const char*, bool, int64_t, int64_t> ranges[] = {
      {"bytes 100-199/200", true, 100, 200},
      {"Bytes 0-0/1", true, 0, 1},
      {"bytes 100-199/*", true, 100, -1},
      {"bytes 100-199/150", false, 0, 0},  // ends beyond the whole
      {"bytes 200-100/300", false, 0, 0},
      {"bytes */200", false, 0, 0},  // the answer to a range that cannot be met
      {"items 1-2/3", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const auto& [text, ok, from, size] : ranges) {
    int64_t f = -7, z = -7;
    EXPECT_EQ(parseContentRange(text, f, z), ok) << text;
    // The two outputs are compared only after a success; what they hold after a failure is left
    // open.
    if (ok) {
      EXPECT_EQ(std::make_pair(f, z), std::make_pair(from, size)) << text;
    }
  }
}

TEST(HttpParts, RefusesOnlyRedirectsFromHttpsToHttp) {
  // Only a step from https to http is refused. The scheme is compared without regard to case and
  // leading spaces are skipped. A location without a scheme keeps that of the page it came from,
  // so it is no downgrade.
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

TEST(HttpParts, TheStallWindowTumbles) {
  HttpOptions opt;
  opt.stallMs = 10000;
  opt.timeoutMs = 25000;
  // Every time is computed from t0 and passed in, so the test covers an hour without sleeping.
  const auto t0 = SteadyClock::now();
  auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
  using V = TransferWatch::Verdict;
  TransferWatch w("http://h/x.zip", opt, t0);
  // The next moment worth waking for is the nearer of the window's end and the deadline, here 10 s
  // before 25 s.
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
  // The third window would end at 30 s, but the deadline at 25 s comes first.
  EXPECT_EQ(fast.next(), at(25000));
  EXPECT_EQ(fast.check(at(25000), 3 << 20), V::kTimedOut);  // the deadline holds however fast
  EXPECT_EQ(fast.stallText(), "the transfer stalled: less than 1 KB/s over 10 s");

  HttpOptions none;
  // A stall limit of 0 switches the window off, so an hour without a byte is accepted.
  none.stallMs = 0;
  TransferWatch never("http://h/x.zip", none, t0);
  EXPECT_EQ(never.check(at(3600000), 0), V::kGoOn);
  // With neither limit set there is nothing to wake for, and the latest possible time stands for
  // that.
  EXPECT_EQ(never.next(), SteadyClock::time_point::max());
}

// Both clients end a transfer on these verdicts: what the caller sees.
TEST(HttpParts, TheVerdictSaysWhyAndWhereATransferEnded) {
  const std::string url = "http://h/x.zip";
  const std::string stall = "the transfer stalled: less than 1 KB/s over 10 s";
  // Rows give the state at one moment and the result expected from it. A stop request is checked
  // before the limits, so it wins when a stall is due at the same time. Before the head a message
  // starts with the request and the stage is kRequest. In the body a limit gives the bare reason,
  // while a cancel keeps the request in its text.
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
    // One per row, because a stop request cannot be taken back.
    std::stop_source stop;
    HttpOptions opt;
    opt.stallMs = 10000;
    opt.timeoutMs = 25000;
    opt.stop = stop.get_token();
    if (c.stop) stop.request_stop();
    TransferWatch w(url, opt, t0);
    std::optional<HttpResult> got = w.verdict(t0 + std::chrono::milliseconds(c.atMs), c.received, c.headSeen);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    // Both sides are known to be empty here, so there is nothing left to compare.
    if (!got) continue;
    const auto& [text, stage, timedOut, kind] = *c.want;
    EXPECT_EQ(got->error.text(), text) << c.name;
    EXPECT_EQ(got->stage, stage) << c.name;
    // True for the stall and the deadline, false for a cancel, so a caller can tell a limit from a
    // stop without reading the text.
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
  // Without an offset no Range header is sent, so the server gives an ordinary 200.
  EXPECT_EQ(host.last().headers.count("range"), 0u);

  HttpOptions from;
  // The offset of the first byte wanted, which is also how many bytes a resuming caller already
  // holds.
  from.from = 60000;
  Got tail = get(host.url() + "/ranged", from);
  ASSERT_OK(tail.r.error);
  EXPECT_EQ(host.last().headers["range"], "bytes=60000-");
  EXPECT_EQ(tail.head.status, 206);
  EXPECT_EQ(tail.head.rangeFrom, 60000);
  EXPECT_EQ(tail.head.rangeSize, int64_t(body.size()));
  // The length covers this answer only, 100000 - 60000 = 40000, while rangeSize above is that of
  // the whole body.
  EXPECT_EQ(tail.head.length, 40000);
  EXPECT_TRUE(tail.body == body.substr(60000));

  // A server without ranges sends it all again; the head says so.
  Got again = get(host.url() + "/plain", from);
  ASSERT_OK(again.r.error);
  EXPECT_EQ(again.head.status, 200);
  // -1 means the answer is not a part. The caller has to drop what it had, or the first 60000
  // bytes would be there twice.
  EXPECT_EQ(again.head.rangeFrom, -1);
  EXPECT_TRUE(again.body == body);

  Got unknown = get(host.url() + "/unsized");
  ASSERT_OK(unknown.r.error);
  // An unknown length is no error; the body still arrives whole.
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
    // Declared before the future, so it still exists if an early exit makes the future's
    // destructor wait for the thread.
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
    // A cancel must not look like a stall, which would also end the call but set this flag.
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
  // 70000 bytes are plenty for the window in which they arrive. The stall has to show in a later
  // one, so bytes from earlier windows must not count.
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
    // Windows of one second, each of which needs at least 1024 bytes. The drip delivers about 100.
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
  // 9000 bytes take about three seconds, so windows end during the transfer and each has to pass
  // with about 3000 bytes.
  slowButAlive.bytesPerSecond = 3000;
  host.on("/alive", slowButAlive);
  HttpOptions opt;
  opt.stallMs = 1000;
  Got alive = get(host.url() + "/alive", opt);
  EXPECT_OK(alive.r.error);
  EXPECT_TRUE(alive.body == slowButAlive.body);
}

#ifndef _WIN32
TEST(HttpConnect, AConnectionNeverAcceptedEndsAtTheConnectLimit) {
  // A listener whose queue is full and that never accepts: the system drops
  // further connection requests, so connecting waits until a limit ends it.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // Zeroed, so the port is 0 and the system picks a free one. getsockname reads back which it was.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  socklen_t len = sizeof(addr);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::vector<int> queued;
  // Fills the queue. The sockets are non-blocking, so connect returns at once even when a request
  // gets no answer, and the test itself cannot hang here.
  for (int i = 0; i < 4; i++) {
    int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    (void)connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    queued.push_back(c);
  }
  HttpOptions opt;
  opt.connectMs = 300;
  // Twice as long as the wait below, so the stall window cannot end the call in time and only the
  // connect limit can.
  opt.stallMs = 120000;
  ScopedEnv env{{"no_proxy", "127.0.0.1"}, {"NO_PROXY", "127.0.0.1"}};
  auto call = std::async(std::launch::async,
                         [&] { return get("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x", opt); });
  bool ended = call.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  // Closed only after the wait: the queue has to stay full until the client has given up.
  for (int c : queued) close(c);
  close(listener);
  ASSERT_TRUE(ended) << "the connect limit did not end the wait";
  Got g = call.get();
  EXPECT_TRUE(g.r.timedOut) << g.r.error.text();
  EXPECT_EQ(g.r.stage, HttpStage::kRequest);
  // The limit for connecting has its own reason, so a server that cannot be reached is not
  // reported as a slow transfer.
  EXPECT_EQ(g.r.error.text().find("stalled"), std::string::npos) << g.r.error.text();
}
#endif
