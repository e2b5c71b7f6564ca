// SPDX-License-Identifier: MIT
// httpGet's limits, against answers where nothing flows: the overall
// deadline, a stop request, the stall window and the connect limit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stop_token>
#include <string>
#include <tuple>
#include <vector>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "downloads/http.h"
#include "httpget.h"
#include "support/codehost.h"
#include "support/testutil.h"
#include "support/zipmaker.h"

using namespace httptest;

namespace {

// Answers where nothing flows: one that never sends its head, one that
// stops a little way into its body, with the stage each is stopped in.
std::vector<std::tuple<const char*, Reply, HttpStage>> silentAnswers() {
  Reply head{200, "late"};
  head.stall = true;
  Reply body{200, sampleData(300000)};
  body.stallAfter = 1000;
  return {{"before the head", head, HttpStage::kRequest}, {"in the body", body, HttpStage::kBody}};
}

}  // namespace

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
    }, std::chrono::minutes(1)));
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
