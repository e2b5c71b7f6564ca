// SPDX-License-Identifier: MIT
// What the extraction tests share: native paths, modes and the Unzip
// fixture.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/paths.h"
#include "support/links.h"
#include "support/testutil.h"
#include "support/zipmaker.h"

namespace extracttest {

using namespace fake;
using namespace recomp;
using namespace recomp::base;

// slashed with this system's separator.
std::string native(const std::string& slashed);
// Anything at p, links not followed.
bool exists(const std::string& p);
#ifndef _WIN32
unsigned modeOf(const std::string& p);
unsigned currentUmask();
#endif

class Unzip : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string dest = tmp.sub("dest");
  std::string zipOf(const std::vector<Item>& items) {
    static int n = 0;
    return tmp.file("zips/" + std::to_string(n++) + ".zip", buildZip(items));
  }
  std::string at(const std::string& rel) { return paths::join({dest, native(rel)}); }
};

}  // namespace extracttest
