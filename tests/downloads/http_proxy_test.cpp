// SPDX-License-Identifier: MIT
// httpGet and proxies: a 407 told apart from the server's answers, and
// libcurl's proxy from the usual variables, named in the log without its
// sign-in.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "downloads/http.h"
#include "httpget.h"
#include "support/codehost.h"
#include "support/testutil.h"

using namespace httptest;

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
#endif
