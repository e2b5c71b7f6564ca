// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <future>

#include "base/text.h"
#include "support/codehost.h"
#include "downloads/http.h"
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

Got get(const std::string& url, int timeoutMs = 0, Error refuse = {}) {
  Got g;
  g.r = httpGet(
      url, HttpOptions{timeoutMs, {}},
      [&](const HttpHead& h) {
        g.heads++;
        g.head = h;
        return refuse;
      },
      [&](const char* d, size_t n) {
        g.body.append(d, n);
        g.pieces++;
        return Error();
      });
  return g;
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

TEST_F(Http, AnOverallLimitEndsAStalledAnswer) {
  // The server goes on only when released, which happens after the call has
  // returned: only the client's own limit can end the wait.
  Reply head{200, "late"};
  head.stall = true;
  Reply body{200, sampleData(300000)};
  body.stallAfter = 1000;
  const std::tuple<const char*, Reply, HttpStage> cases[] = {{"before the head", head, HttpStage::kRequest},
                                                             {"in the body", body, HttpStage::kBody}};
  for (const auto& [what, reply, stage] : cases) {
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
