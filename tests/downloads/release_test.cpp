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

TEST(Newer, PicksTheNewestReleaseOfOurs) {
  struct Case {
    const char* what;
    std::string list;
    std::string tag, url;
  };
  const std::string kPage3 = "https://github.com/o/r/releases/tag/v0.3.0";
  const std::vector<Case> cases = {
      {"draft then newer", "[" + rel("v0.3.0", true) + "," + rel("v0.2.0", false) + "]", "v0.2.0", kPage2},
      {"same as ours", "[" + rel("v0.1.0", false) + "," + rel("v0.0.9", false) + "]", "", ""},
      // Only a newer version is offered, whatever the list's order.
      {"older than ours", "[" + rel("v0.0.9", false) + "]", "", ""},
      {"older first, then newer", "[" + rel("v0.0.9", false) + "," + rel("v0.2.0", false) + "]", "v0.2.0", kPage2},
      {"the newest of several", "[" + rel("v0.2.0", false) + "," + rel("v0.3.0", false) + "," + rel("v0.2.5", false) + "]",
       "v0.3.0", kPage3},
      {"compared as numbers", "[" + rel("v0.10.0", false) + "," + rel("v0.9.0", false) + "]", "v0.10.0",
       "https://github.com/o/r/releases/tag/v0.10.0"},
      {"a major version", "[" + rel("v1.0.0", false) + "]", "v1.0.0", "https://github.com/o/r/releases/tag/v1.0.0"},
      {"a patch", "[" + rel("v0.1.1", false) + "]", "v0.1.1", "https://github.com/o/r/releases/tag/v0.1.1"},
      {"five drafts",
       "[" + rel("v1.0.0", true) + "," + rel("v2.0.0", true) + "," + rel("v3.0.0", true) + "," + rel("v4.0.0", true) +
           "," + rel("v5.0.0", true) + "]",
       "", ""},
      {"no releases", "[]", "", ""},
      // A prerelease is not offered; the release after it is.
      {"a prerelease", R"([{"tag_name":"v0.3.0","html_url":")" + kPage3 + R"(","prerelease":true}])", "", ""},
      {"a prerelease, then a release",
       R"([{"tag_name":"v0.3.0","html_url":")" + kPage3 + R"(","prerelease":true},)" + rel("v0.2.0", false) + "]",
       "v0.2.0", kPage2},
      {"other keys ignored", R"([{"id":1,"tag_name":"v0.2.0","prerelease":false,"html_url":")" + kPage2 + R"("}])",
       "v0.2.0", kPage2},
      {"missing draft is published", R"([{"tag_name":"v0.2.0","html_url":")" + kPage2 + R"("}])", "v0.2.0", kPage2},
      // A tag that is not vMAJOR.MINOR.PATCH is passed over.
      {"a capital V", "[" + rel("V0.2.0", false) + "]", "", ""},
      {"two numbers", "[" + rel("v0.2", false) + "]", "", ""},
      {"four numbers", "[" + rel("v0.2.0.1", false) + "]", "", ""},
      {"a suffix", "[" + rel("v0.2.0-beta", false) + "]", "", ""},
      {"no v", "[" + rel("0.2.0", false) + "]", "", ""},
      {"a name", "[" + rel("latest", false) + "]", "", ""},
      {"ten digits", "[" + rel("v1234567890.0.0", false) + "]", "", ""},
      {"a non-version first, then a version", "[" + rel("nightly", false) + "," + rel("v0.2.0", false) + "]", "v0.2.0",
       kPage2},
      // The page goes to the system's opener: only this tag's page on our
      // own repository's releases will do.
      {"another repository's page", "[" + rel("v0.2.0", false, "https://github.com/mallory/lookalike/releases/tag/v0.2.0") + "]",
       "", ""},
      {"a download link", "[" + rel("v0.2.0", false, "https://github.com/o/r/releases/download/v0.2.0/setup.exe") + "]",
       "", ""},
      {"another tag's page", "[" + rel("v0.2.0", false, kPage3) + "]", "", ""},
      {"the repository in other letters", "[" + rel("v0.2.0", false, "https://github.com/O/R/releases/tag/v0.2.0") + "]",
       "v0.2.0", "https://github.com/O/R/releases/tag/v0.2.0"},
      {"http page", "[" + rel("v0.2.0", false, "http://github.com/o/r/releases/tag/v0.2.0") + "]", "", ""},
      {"file page", "[" + rel("v0.2.0", false, "file:///c:/windows/system32/calc.exe") + "]", "", ""},
      {"command page", "[" + rel("v0.2.0", false, "calc.exe") + "]", "", ""},
      {"no page", R"([{"tag_name":"v0.2.0"}])", "", ""},
      {"page on another host", "[" + rel("v0.2.0", false, "https://evil.example/o/r/releases/tag/v0.2.0") + "]", "", ""},
      {"page with a space", "[" + rel("v0.2.0", false, "https://github.com/o/r/releases/tag/v0.2.0 x") + "]", "", ""},
      {"a bad page is passed over", "[" + rel("v0.3.0", false, "javascript:x") + "," + rel("v0.2.0", false) + "]",
       "v0.2.0", kPage2},
      // Wrong types leave their field empty; the rest is still read.
      {"draft as a string", R"([{"tag_name":"v0.2.0","html_url":")" + kPage2 + R"(","draft":"true"}])", "v0.2.0", kPage2},
      {"tag as a number", R"([{"tag_name":2,"html_url":")" + kPage2 + R"("}])", "", ""},
      {"url as an object", R"([{"tag_name":"v0.2.0","html_url":{"u":1}}])", "", ""},
      {"not an object first", "[7," + rel("v0.2.0", false) + "]", "v0.2.0", kPage2},
      {"null first", "[null," + rel("v0.2.0", false) + "]", "v0.2.0", kPage2},
      // Not a list of releases at all.
      {"not JSON", "<html>rate limited</html>", "", ""},
      {"cut short", "[" + rel("v0.2.0", false).substr(0, 20), "", ""},
      {"trailing garbage", "[" + rel("v0.2.0", false) + "] x", "", ""},
      {"an object", rel("v0.2.0", false), "", ""},
      {"empty", "", "", ""},
      // A tag is shown on a button: controls and the characters that turn
      // the direction of text ("v1.2" drawn could read as another tag) are
      // in no version.
      {"tag with a newline", R"([{"tag_name":"v0.2.0\nclick","html_url":")" + kPage2 + R"("}])", "", ""},
      {"tag with an escape", R"([{"tag_name":"v0.2.0\u001b[2J","html_url":")" + kPage2 + R"("}])", "", ""},
      {"tag with RLO", R"([{"tag_name":"v\u202e0.2.0","html_url":")" + kPage2 + R"("}])", "", ""},
      {"tag with RLO as bytes", "[" + rel("v\xe2\x80\xae" "0.2.0", false) + "]", "", ""},
      {"tag with RLM", R"([{"tag_name":"v0.2.0\u200f","html_url":")" + kPage2 + R"("}])", "", ""},
      {"tag with ALM", R"([{"tag_name":"v0.2.0\u061c","html_url":")" + kPage2 + R"("}])", "", ""},
      {"a long tag", "[" + rel("v0.2.0" + std::string(64, '0'), false) + "]", "", ""},
  };
  for (const Case& c : cases) {
    auto [tag, url] = newer(c.list, "o/r", "v0.1.0");
    EXPECT_EQ(tag, c.tag) << c.what;
    EXPECT_EQ(url, c.url) << c.what;
  }
}

// Our own version: a development build is of the version it follows; a
// version that is not one has none newer.
TEST(Newer, OurVersion) {
  const std::string list = "[" + rel("v0.2.0", false) + "]";
  const std::pair<std::string, std::string> cases[] = {
      {"v0.1.0", "v0.2.0"},       {"v0.1.0-1a2b3c4d", "v0.2.0"}, {"v0.2.0-1a2b3c4d", ""}, {"v0.2.0", ""},
      {"v0.10.0", ""},            {"", ""},                      {"dev", ""},            {"v1", ""},
  };
  for (const auto& [ours, want] : cases) EXPECT_EQ(newer(list, "o/r", ours).tag, want) << ours;
}

TEST(ReleasePage, OnlyTheTagsOwnPageIsOpened) {
  EXPECT_TRUE(isReleasePage(kPage2, "o/r", "v0.2.0"));
  EXPECT_TRUE(isReleasePage("https://github.com/Qorvane/Dravenhold-Recomp/releases/tag/v1.2.3",
                            "qorvane/dravenhold-recomp", "v1.2.3"));
  const std::pair<const char*, std::string> bad[] = {
      {"empty", ""},
      {"http", "http://github.com/o/r/releases/tag/v0.2.0"},
      {"the host alone", "https://github.com/"},
      {"the repository alone", "https://github.com/o/r"},
      {"the releases", "https://github.com/o/r/releases"},
      {"a query", "https://github.com/o/r/releases/tag/v0.2.0?x=1"},
      {"a fragment", "https://github.com/o/r/releases/tag/v0.2.0#top"},
      {"a download", "https://github.com/o/r/releases/download/v0.2.0"},
      {"another tag", "https://github.com/o/r/releases/tag/v0.3.0"},
      {"another repository", "https://github.com/o/x/releases/tag/v0.2.0"},
      {"a longer repository", "https://github.com/o/rr/releases/tag/v0.2.0"},
      {"upper-case scheme", "HTTPS://github.com/o/r/releases/tag/v0.2.0"},
      {"another host", "https://gitlab.com/o/r/releases/tag/v0.2.0"},
      {"a longer host", "https://github.com.evil.example/o/r/releases/tag/v0.2.0"},
      {"a subdomain", "https://gist.github.com/o/r/releases/tag/v0.2.0"},
      {"a sign-in", "https://github.com@evil.example/o/r/releases/tag/v0.2.0"},
      {"a port", "https://github.com:8443/o/r/releases/tag/v0.2.0"},
      {"a space", "https://github.com/o/r/releases/tag/v0.2.0 --new-window"},
      {"a double quote", "https://github.com/o/r/releases/tag/v0.2.0\""},
      {"a backslash", "https://github.com/o/r\\releases/tag/v0.2.0"},
      {"a nul", std::string("https://github.com/o/r/releases/tag/v0.2.0\0", 43)},
      {"non-ASCII", "https://github.com/o/r\xc3\xa9/releases/tag/v0.2.0"},
  };
  for (const auto& [what, url] : bad) EXPECT_FALSE(isReleasePage(url, "o/r", "v0.2.0")) << what;
  // A repository with characters no address holds has no page.
  EXPECT_FALSE(isReleasePage("https://github.com/o r/releases/tag/v0.2.0", "o r", "v0.2.0"));
  EXPECT_FALSE(isReleasePage("https://github.com/" + std::string(2048, 'a') + "/releases/tag/v0.2.0",
                             std::string(2048, 'a'), "v0.2.0"));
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
