// SPDX-License-Identifier: MIT
// libcurl, loaded when the first transfer starts (http_curl.h): what a
// missing library or an older one says.
#include <gtest/gtest.h>

#include "downloads/http_curl.h"
#include "support/testutil.h"

using namespace recomp;
using namespace recomp::downloads;

TEST(Curl, ALibraryThatCannotBeLoadedOrLacksAFunctionSaysSo) {
  CurlLib lib;
  Error e = loadCurl("libcurl-not-here.so.4", lib);
  EXPECT_EQ(e.text().rfind("the system's libcurl cannot be loaded (libcurl-not-here.so.4: ", 0), 0u) << e.text();
  // zlib is a library, and has none of libcurl's functions.
  e = loadCurl("libz.so.1", lib);
  EXPECT_EQ(e.text(), "libz.so.1 has no curl_global_init: libcurl 7.68 or later is needed");

  ASSERT_OK(loadCurl("libcurl.so.4", lib));
  EXPECT_NE(lib.curl_multi_wakeup, nullptr);
  ASSERT_OK(startCurl());
  EXPECT_NE(curlLib().curl_easy_init, nullptr);
  EXPECT_STREQ(downloads::curl_easy_strerror(CURLE_OK), "No error");  // through the loaded library
}
