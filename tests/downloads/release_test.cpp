// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <future>

#include "support/codehost.h"
#include "downloads/release.h"
#include "support/testutil.h"

using namespace fake;

namespace {

using namespace recomp;
using namespace recomp::base;
using namespace recomp::downloads;

std::string rel(const std::string& tag, bool draft, const std::string& url = "") {
  return R"({"tag_name":")" + tag + R"(","html_url":")" +
         (url.empty() ? "https://github.com/o/r/releases/tag/" + tag : url) + R"(","draft":)" +
         (draft ? "true" : "false") + "}";
}

const std::string kPage2 = "https://github.com/o/r/releases/tag/v0.2.0";

}  // namespace

TEST(Newer, PicksTheFirstPublishedRelease) {
  struct Case {
    const char* what;
    std::string list;
    std::string tag, url;
  };
  const std::vector<Case> cases = {
      {"draft then newer", "[" + rel("v0.3.0", true) + "," + rel("v0.2.0", false) + "]", "v0.2.0", kPage2},
      {"same as ours", "[" + rel("v0.1.0", false) + "," + rel("v0.0.9", false) + "]", "", ""},
      {"older than ours", "[" + rel("v0.0.9", false) + "]", "v0.0.9", "https://github.com/o/r/releases/tag/v0.0.9"},
      {"five drafts",
       "[" + rel("v1", true) + "," + rel("v2", true) + "," + rel("v3", true) + "," + rel("v4", true) + "," +
           rel("v5", true) + "]",
       "", ""},
      {"no releases", "[]", "", ""},
      {"case matters", "[" + rel("V0.1.0", false) + "]", "V0.1.0", "https://github.com/o/r/releases/tag/V0.1.0"},
      {"other keys ignored", R"([{"id":1,"tag_name":"v0.2.0","prerelease":true,"html_url":")" + kPage2 + R"("}])",
       "v0.2.0", kPage2},
      {"missing draft is published", R"([{"tag_name":"v0.2.0","html_url":")" + kPage2 + R"("}])", "v0.2.0", kPage2},
      // The page goes to the system's opener: only https pages count.
      {"http page", "[" + rel("v0.2.0", false, "http://github.com/o/r") + "]", "", ""},
      {"file page", "[" + rel("v0.2.0", false, "file:///c:/windows/system32/calc.exe") + "]", "", ""},
      {"command page", "[" + rel("v0.2.0", false, "calc.exe") + "]", "", ""},
      {"no page", R"([{"tag_name":"v0.2.0"}])", "", ""},
      {"bad page does not fall through", "[" + rel("v0.2.0", false, "javascript:x") + "," + rel("v0.3.0", false) + "]",
       "", ""},
      // Wrong types leave their field empty; the rest is still read.
      {"draft as a string", R"([{"tag_name":"v0.2.0","html_url":")" + kPage2 + R"(","draft":"true"}])", "v0.2.0", kPage2},
      {"tag as a number", R"([{"tag_name":2,"html_url":")" + kPage2 + R"("}])", "", kPage2},
      {"url as an object", R"([{"tag_name":"v0.2.0","html_url":{"u":1}}])", "", ""},
      {"not an object first", "[7," + rel("v0.2.0", false) + "]", "", ""},
      {"null first", "[null," + rel("v0.2.0", false) + "]", "", ""},
      // Not a list of releases at all.
      {"not JSON", "<html>rate limited</html>", "", ""},
      {"cut short", "[" + rel("v0.2.0", false).substr(0, 20), "", ""},
      {"trailing garbage", "[" + rel("v0.2.0", false) + "] x", "", ""},
      {"an object", rel("v0.2.0", false), "", ""},
      {"empty", "", "", ""},
      // A tag is shown and compared: a long one or one with control
      // characters is no tag of ours, and the list is taken as malformed.
      {"tag of 64 bytes", "[" + rel(std::string(64, 'v'), false, kPage2) + "]", std::string(64, 'v'), kPage2},
      {"tag of 65 bytes", "[" + rel(std::string(65, 'v'), false, kPage2) + "]", "", ""},
      {"tag with a newline", R"([{"tag_name":"v0.2.0\nclick","html_url":")" + kPage2 + R"("}])", "", ""},
      {"tag with an escape", R"([{"tag_name":"v0.2.0\u001b[2J","html_url":")" + kPage2 + R"("}])", "", ""},
      {"tag with DEL", R"([{"tag_name":"v0.2.0\u007f","html_url":")" + kPage2 + R"("}])", "", ""},
      {"long tag does not fall through", "[" + rel(std::string(65, 'v'), false) + "," + rel("v0.3.0", false) + "]", "", ""},
  };
  for (const Case& c : cases) {
    auto [tag, url] = newer(c.list, "v0.1.0");
    EXPECT_EQ(tag, c.tag) << c.what;
    EXPECT_EQ(url, c.url) << c.what;
  }
}

TEST(Newer, AnEmptyTagIsComparedLikeAnyOther) {
  EXPECT_EQ(newer(R"([{"html_url":"https://x/y"}])", ""), (Release{std::string(), std::string()}));
  EXPECT_EQ(newer(R"([{"html_url":"https://x/y"}])", "v1"), (Release{std::string(), std::string("https://x/y")}));
}

class Latest : public ::testing::Test {
 protected:
  CodeHost host;
  ScopedEnv env{{"TARNWICK_API_URL", host.url()}, {"no_proxy", "127.0.0.1"}, {"NO_PROXY", "127.0.0.1"}};
  const std::string path = "/repos/o/r/releases";
  const std::string list = "[" + rel("v0.3.0", true) + "," + rel("v0.2.0", false) + "]";
};

TEST_F(Latest, AsksForFiveReleasesAndPicksTheNewer) {
  host.on(path, {200, list});
  EXPECT_EQ(latest("o/r", "v0.1.0"), (Release{std::string("v0.2.0"), kPage2}));
  Seen seen = host.last();
  EXPECT_EQ(seen.target, path + "?per_page=5");
  EXPECT_EQ(seen.headers["user-agent"], "recomp-installer");
  EXPECT_EQ(seen.headers.count("accept"), 0u);
  EXPECT_EQ(latest("o/r", "v0.2.0"), (Release{std::string(), std::string()}));
}

TEST_F(Latest, OnlyA200AnswerCounts) {
  for (int status : {403, 404, 500, 201}) {
    host.on(path, {status, list});
    EXPECT_EQ(latest("o/r", "v0.1.0"), (Release{std::string(), std::string()})) << status;
  }
  std::string closed;
  {
    CodeHost gone;
    closed = gone.url();
  }
  ScopedEnv url{{"TARNWICK_API_URL", closed}};
  EXPECT_EQ(latest("o/r", "v0.1.0"), (Release{std::string(), std::string()}));
}

TEST_F(Latest, FollowsRedirects) {
  host.on(path, {301, "", "/repositories/42/releases?per_page=5"});
  host.on("/repositories/42/releases", {200, list});
  EXPECT_EQ(latest("o/r", "v0.1.0").tag, "v0.2.0");
}

TEST_F(Latest, ABodyThatBreaksOffIsUsedAsFarAsItCame) {
  // The list is whole before the cut; only padding is lost.
  Reply r{200, list + std::string(4000, ' ')};
  r.cutAfter = list.size() + 10;
  host.on(path, r);
  EXPECT_EQ(latest("o/r", "v0.1.0").tag, "v0.2.0");
}

TEST_F(Latest, GivesUpAfterFiveSeconds) {
  // Each answer would name a newer release, but comes too late: the
  // five-second limit holds for the whole request, not each of its steps.
  Reply never{200, list};
  never.stall = true;  // released only once the call has returned
  Reply late{200, list};
  late.delayMs = 6000;
  // The head at once, then spaces, and the list itself only after 6 s.
  Reply slowBody{200, std::string(2400, ' ') + list};
  slowBody.bytesPerSecond = 400;
  const std::pair<const char*, Reply> cases[] = {
      {"never answers", never}, {"answers after 6 s", late}, {"sends its list over 6 s", slowBody}};
  for (const auto& [what, reply] : cases) {
    SCOPED_TRACE(what);
    CodeHost slow;
    ScopedEnv url{{"TARNWICK_API_URL", slow.url()}};
    slow.on(path, reply);
    auto call = std::async(std::launch::async, [] { return latest("o/r", "v0.1.0"); });
    bool ended = call.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    slow.release();
    ASSERT_TRUE(ended) << "the limit did not end the wait";
    EXPECT_EQ(call.get(), (Release{std::string(), std::string()}));
  }
}
