// SPDX-License-Identifier: MIT
// Addresses as the downloads use and show them: only https mirrors (plain
// http only to this computer), the mirror named where the figures are,
// and never an address's user and password in a message, whichever
// client (libcurl, WinHTTP) wrote it.
#include <gtest/gtest.h>

#include "downloads/fetch.h"
#include "downloads/hosts.h"
#include "downloads/http.h"
#include "downloads/http_parts.h"
#include "support/codehost.h"
#include "support/testutil.h"
#include "support/zipmaker.h"

namespace {

using namespace recomp;
using namespace recomp::downloads;

TEST(Mirror, OnlyHttpsOrThisComputer) {
  const std::pair<std::string, bool> cases[] = {
      {"https://mirror.example.org", true},
      {"HTTPS://Mirror.Example.org/base", true},
      {"http://127.0.0.1:9", true},
      {"http://127.1.2.3", true},
      {"http://localhost:8080/x", true},
      {"http://[::1]:8080", true},
      {"http://mirror.example.org", false},
      {"http://10.0.0.1", false},
      {"http://127.0.0.1.mirror.example.org", false},
      {"http://localhost.mirror.example.org", false},
      {"http://localhost@mirror.example.org", false},
      {"ftp://127.0.0.1", false},
      {"mirror.example.org", false},
  };
  for (const auto& [base, allowed] : cases) EXPECT_EQ(!checkBase(base, "TARNWICK_ARCHIVE_URL"), allowed) << base;
  EXPECT_EQ(checkBase("http://user:secret@mirror.example.org/", "TARNWICK_ARCHIVE_URL").text(),
            "TARNWICK_ARCHIVE_URL names http://mirror.example.org/, which is not an https address. Set an https "
            "address there, or unset it.");
}

// A mirror over plain http is never asked: its archive could be changed on
// its way, and its setup runs.
TEST(Mirror, AnHttpMirrorElsewhereIsRefusedBeforeAnyRequest) {
  TempDir t;
  ScopedEnv env{{"TARNWICK_ARCHIVE_URL", "http://mirror.example.org"}, {"TMPDIR", t.path()}, {"TMP", t.path()},
                {"TEMP", t.path()}};
  std::vector<std::string> lines;
  FetchOptions opt;
  opt.line = [&](const std::string& s) { lines.push_back(s); };
  opt.live = [&](const std::string& s, const std::string&) { lines.push_back(s); };
  FetchResult r = fetch("o/r", "v1", t.path() + "/dest", opt);
  EXPECT_EQ(r.fault, FetchFault::kMirror);
  EXPECT_EQ(r.error.text(), "TARNWICK_ARCHIVE_URL names http://mirror.example.org, which is not an https address. Set "
                            "an https address there, or unset it.");
  EXPECT_TRUE(lines.empty());
}

TEST(Mirror, ItsNameInTheFigures) {
  fake::CodeHost host;
  TempDir t;
  const std::string hostPort = host.url().substr(7);  // "127.0.0.1:PORT"
  ScopedEnv env{{"TARNWICK_ARCHIVE_URL", "http://someone:secret@" + hostPort}, {"TMPDIR", t.path()},
                {"TMP", t.path()}, {"TEMP", t.path()}, {"no_proxy", "127.0.0.1"}, {"NO_PROXY", "127.0.0.1"}};
  EXPECT_EQ(mirrorName(), hostPort);
  host.on("/o/r/archive/v1.zip", {200, fake::buildZip({fake::folder("r-v1/"), fake::file("r-v1/README", "x")})});
  std::vector<std::string> lines;
  FetchOptions opt;
  opt.line = [&](const std::string& s) { lines.push_back(s); };
  ASSERT_OK(fetch("o/r", "v1", t.path() + "/dest", opt).error);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Downloading o/r from " + hostPort + ": ", 0), 0u) << lines[0];
  {
    ScopedEnv unset{{"TARNWICK_ARCHIVE_URL", std::nullopt}};
    EXPECT_EQ(mirrorName(), "");
  }
}

TEST(Credentials, TakenOutOfErrors) {
  const std::string url = "http://someone:s3cret@mirror.example.org:8080/o/r.zip";
  struct Case {
    std::string text, want;
  } cases[] = {
      {"GET " + url + ": Could not resolve host", "GET http://mirror.example.org:8080/o/r.zip: Could not resolve host"},
      {"a message naming someone:s3cret@mirror.example.org", "a message naming mirror.example.org"},
      {"nothing of it", "nothing of it"},
  };
  for (const Case& c : cases) {
    Error e = withoutCredentials(Error::cancelled(c.text), url);
    EXPECT_EQ(e.text(), c.want);
    EXPECT_TRUE(e.is(Error::Kind::kCancelled)) << "the kind stays";
  }
  EXPECT_FALSE(withoutCredentials(Error(), url));
  EXPECT_EQ(requestText(url), "GET http://mirror.example.org:8080/o/r.zip");
}

// An unreachable address with a user and a password, and a redirect to
// one: the password is in no error of the client.
TEST(Credentials, InNoMessageOfTheClient) {
  std::string closed;
  {
    fake::CodeHost gone;
    closed = gone.url().substr(7);
  }
  fake::CodeHost host;
  host.on("/away", {302, "", "http://other:hunter2@" + closed + "/x"});
  ScopedEnv env{{"no_proxy", "127.0.0.1"}, {"NO_PROXY", "127.0.0.1"}, {"http_proxy", std::nullopt},
                {"all_proxy", std::nullopt}, {"ALL_PROXY", std::nullopt}};
  auto get = [](const std::string& url) {
    HttpOptions opt;
    opt.connectMs = 5000;
    opt.timeoutMs = 20000;
    return httpGet(
        url, opt, [](const HttpHead& h) { return h.status == 200 ? Error() : Error::of(h.statusText); },
        [](const char*, size_t) { return Error(); });
  };
  const HttpResult unreachable = get("http://someone:s3cret@" + closed + "/o/r.zip");
  ASSERT_TRUE(unreachable.error);
  EXPECT_EQ(unreachable.error.text().find("s3cret"), std::string::npos) << unreachable.error.text();
  EXPECT_EQ(unreachable.error.text().find("someone"), std::string::npos) << unreachable.error.text();
  EXPECT_EQ(unreachable.error.text().rfind("GET http://" + closed + "/o/r.zip: ", 0), 0u) << unreachable.error.text();
  const HttpResult redirected = get("http://someone:s3cret@" + host.url().substr(7) + "/away");
  ASSERT_TRUE(redirected.error);
  for (const char* secret : {"s3cret", "hunter2"})
    EXPECT_EQ(redirected.error.text().find(secret), std::string::npos) << redirected.error.text();
}

}  // namespace
