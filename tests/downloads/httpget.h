// SPDX-License-Identifier: MIT
// What the tests of httpGet share: a call that keeps all it was handed, and
// the fixture of a local code host reached without a proxy.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "downloads/http.h"
#include "support/codehost.h"
#include "support/testutil.h"

namespace httptest {

using namespace recomp;
using namespace recomp::base;
using namespace recomp::downloads;
using namespace fake;

struct Got {
  HttpResult r;
  int heads = 0;
  HttpHead head;
  std::string body;
  size_t pieces = 0;
};

// headSeen, when given, is set once the head has been handed over.
inline Got get(const std::string& url, const HttpOptions& opt, Error refuse = {}, std::atomic<bool>* headSeen = nullptr) {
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

inline Got get(const std::string& url, int timeoutMs = 0, Error refuse = {}) {
  HttpOptions opt;
  opt.timeoutMs = timeoutMs;
  return get(url, opt, refuse);
}

class Http : public ::testing::Test {
 protected:
  CodeHost host;
  ScopedEnv env{{"no_proxy", "127.0.0.1"}, {"NO_PROXY", "127.0.0.1"}};
};

}  // namespace httptest
