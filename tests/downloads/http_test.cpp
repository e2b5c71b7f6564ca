// SPDX-License-Identifier: MIT
// httpGet against a local code host: the body after the head, where a
// transfer stopped, redirects, lengths and resumes. Its limits are tested
// in http_limits_test.cpp, its proxies in http_proxy_test.cpp, the pieces
// both clients share in http_parts_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "downloads/http.h"
#include "downloads/http_parts.h"
#include "httpget.h"
#include "support/codehost.h"
#include "support/testutil.h"
#include "support/zipmaker.h"

using namespace httptest;

// The body is 6 << 20 bytes, 6 MiB, far more than a client hands over at once, so more than one
// piece shows that it is passed on as it arrives. Comparing inside EXPECT_TRUE keeps a mismatch
// from printing megabytes.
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

// The stage names the last step that was reached: kRequest while no head has been handed over,
// kHead when the head callback refuses, kBody once the sink is being fed.
TEST_F(Http, TellsWhereATransferStopped) {
  Reply cut{200, sampleData(200000)};
  cut.cutAfter = 100000;
  host.on("/cut", cut);
  host.on("/missing", {404, "the body of a 404"});
  std::string closed;
  {
    // The inner block destroys this host while its address lives on in closed, which gives a URL
    // where nothing listens any more.
    CodeHost gone;
    closed = gone.url();
  }

  Got refused = get(closed + "/x");
  EXPECT_EQ(refused.r.stage, HttpStage::kRequest);
  // Just the prefix is compared, as the reason after it is left to the network layer.
  EXPECT_TRUE(startsWith(refused.r.error.text(), "GET " + closed + "/x: ")) << refused.r.error.text();
  EXPECT_EQ(refused.heads, 0);

  Got broken = get(host.url() + "/cut");
  EXPECT_EQ(broken.r.stage, HttpStage::kBody);
  EXPECT_TRUE(broken.r.error);
  EXPECT_EQ(broken.heads, 1);
  // An upper bound, not an equality: bytes received just before the break need not have reached
  // the sink.
  EXPECT_LE(broken.body.size(), 100000u);

  // The head callback's own error comes back unchanged, before any body.
  Got refusedHead = get(host.url() + "/missing", 0, Error::of("not wanted"));
  EXPECT_EQ(refusedHead.r.stage, HttpStage::kHead);
  // A callback's error carries no "GET <url>: " in front, unlike the network errors above, so
  // callers can compare its text exactly.
  EXPECT_EQ(refusedHead.r.error.text(), "not wanted");
  EXPECT_EQ(refusedHead.head.statusText, "404 Not Found");
  EXPECT_EQ(refusedHead.pieces, 0u);

  // A failing sink stops the body.
  HttpResult r = httpGet(
      host.url() + "/cut", {}, [](const HttpHead&) { return Error(); },
      [](const char*, size_t) { return Error::of("disk full"); });
  // The sink fails on its first piece, so its own error must win over the broken transfer that
  // /cut would otherwise report.
  EXPECT_EQ(r.stage, HttpStage::kBody);
  EXPECT_EQ(r.error.text(), "disk full");
}

TEST_F(Http, FollowsAtMostTenRedirects) {
  // /hop0 to /hop10 each lead to the next one. From /hop1 that makes 10 redirects to /hop11, from
  // /hop0 it makes 11, one too many.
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
  // The redirect sits at /dir/r so that relative targets show how they are resolved: "c" becomes
  // /dir/c and "../a" becomes /a.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reply r{302, "the body of a redirect"};
    // Written as raw headers because the reply's location field holds a single value, and some
    // cases need two.
    for (const std::string& l : c.locations) r.headers.push_back("Location: " + l);
    host.on("/dir/r", r);
    // The counts grow from case to case, so a refusal is checked against the sum taken just before
    // its own request.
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

  // Resuming at 60000 of 100000 bytes asks for "bytes=60000-". The answer covers 60000 to 99999,
  // the last position included, and its length is the 40000 bytes still to come, not the whole
  // size.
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
  // A caller that resumes must look at the status before it appends: with 200 the body starts at
  // byte 0 again, and the range stays at its default.
  EXPECT_EQ(again.head.status, 200);
  EXPECT_EQ(again.head.range, ContentRange());
  EXPECT_TRUE(again.body == body);

  Got unknown = get(host.url() + "/unsized");
  ASSERT_OK(unknown.r.error);
  // -1 stands for a length the server did not give; the body must still arrive whole.
  EXPECT_EQ(unknown.head.length, -1);
  EXPECT_TRUE(unknown.body == body);
}
