// SPDX-License-Identifier: MIT
// Extraction over a tree that a real CMake and Ninja build has used: what
// was built stays built, and a change builds only what it touches.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/text.h"
#include "downloads/extract.h"
#include "extract_support.h"
#include "support/testutil.h"
#include "support/zipmaker.h"

using namespace extracttest;
using namespace recomp::downloads;

namespace {

constexpr int kSources = 40;

// A generated C project: kSources files of one function each and a main
// that calls them all; changed names a file whose function returns more.
std::vector<Item> project(int changed = -1) {
  std::vector<Item> items = {folder("proj-c1/")};
  std::string main = "#include <stdio.h>\n", calls, list;
  for (int i = 0; i < kSources; i++) {
    const std::string n = std::to_string(i);
    main += "int f" + n + "(void);\n";
    calls += " + f" + n + "()";
    list += " src/f" + n + ".c";
    items.push_back(file("proj-c1/src/f" + n + ".c", "int f" + n + "(void) { return " + n + (i == changed ? " + 1" : "") + "; }\n"));
  }
  items.push_back(file("proj-c1/src/main.c", main + "int main(void) { printf(\"%d\\n\", 0" + calls + "); return 0; }\n"));
  items.push_back(file("proj-c1/CMakeLists.txt", "cmake_minimum_required(VERSION 3.16)\nproject(p C)\nadd_executable(app src/main.c" +
                                                     list + ")\n"));
  return items;
}

// A command's output and whether it ended well.
bool run(const std::string& cmd, std::string& out) {
  out.clear();
  std::FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return false;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  return ::pclose(p) == 0;
}

size_t compiles(const std::string& ninjaOutput) {
  size_t n = 0;
  for (size_t at = 0; (at = ninjaOutput.find("Building C object", at)) != std::string::npos; at++) n++;
  return n;
}

}  // namespace

TEST_F(Unzip, AgainOverABuiltTreeRebuildsOnlyWhatChanged) {
  std::string out;
  if (!run("cmake --version && ninja --version", out)) GTEST_SKIP() << "no cmake or ninja: " << out;
  const std::string v1 = zipOf(project()), v2 = zipOf(project(7));
  const std::string build = "'" + dest + "/build'";
  ASSERT_OK(unzip(v1, dest));
  ASSERT_TRUE(run("cmake -G Ninja -S '" + dest + "' -B " + build, out)) << out;

  // Half the objects built before a cancel; then "Try again" extracts the
  // same archive again and builds the rest alone.
  std::string half;
  for (int i = 0; i < kSources / 2; i++) half += " CMakeFiles/app.dir/src/f" + std::to_string(i) + ".c.o";
  ASSERT_TRUE(run("ninja -C " + build + half, out)) << out;
  EXPECT_EQ(compiles(out), size_t(kSources / 2)) << out;
  ASSERT_OK(unzip(v1, dest));
  ASSERT_TRUE(run("ninja -C " + build, out)) << out;
  EXPECT_EQ(compiles(out), size_t(kSources - kSources / 2 + 1)) << out;  // and main.c

  // Built whole, then the same archive again: nothing to do.
  ASSERT_OK(unzip(v1, dest));
  ASSERT_TRUE(run("ninja -C " + build, out)) << out;
  EXPECT_NE(out.find("ninja: no work to do."), std::string::npos) << out;

  // A new commit that changes one file: that one is compiled, and linked.
  ASSERT_OK(unzip(v2, dest));
  ASSERT_TRUE(run("ninja -C " + build, out)) << out;
  EXPECT_EQ(compiles(out), 1u) << out;
  EXPECT_NE(out.find("src/f7.c.o"), std::string::npos) << out;
  ASSERT_TRUE(run("'" + dest + "/build/app'", out)) << out;
  EXPECT_EQ(out, std::to_string(kSources * (kSources - 1) / 2 + 1) + "\n");
}
