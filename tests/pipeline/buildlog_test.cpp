// SPDX-License-Identifier: MIT
// Every build keeps its own log: builds started in the same second as
// another build (one killed, whose log ends without a trailer) never write
// over its log.
#include <gtest/gtest.h>

#include <set>

#include "pipeline/buildtest.h"

namespace recomp::pipeline {
namespace {

using namespace buildtest;

TEST_F(Build, BuildsInTheSameSecondKeepTheirOwnLogs) {
  serveSetup("echo built\n");
  // The logs of killed builds for each of the next seconds: a header, no
  // trailer.
  const Clock::time_point now = Clock::now();
  std::set<std::string> killed;
  for (int s = -1; s < 10; s++) {
    const std::string p = buildLogPath(m, st.root, now + std::chrono::seconds(s));
    t.file(p.substr(t.path().size() + 1), "killed build\n");
    killed.insert(p);
  }
  std::vector<std::string> logs;
  for (int i = 0; i < 2; i++) {
    ASSERT_TRUE(start());
    ASSERT_EQ(settle(), Outcome::exited(0)) << reason();
    logs.push_back(run->logPath());
  }
  ASSERT_NE(logs[0], logs[1]);
  for (const std::string& log : logs) {
    SCOPED_TRACE(log);
    // "<name>-<stamp>-2.log" (or -3 for the second build of a second)
    ASSERT_GE(log.size(), 6u);
    const std::string plain = log.substr(0, log.rfind('-')) + ".log";
    EXPECT_TRUE(killed.count(plain)) << "not a killed build's name with a number";
    const std::string text = slurp(log);
    EXPECT_EQ(text.rfind("recomp installer: test/skarn-recomp at ", 0), 0u) << text;
    EXPECT_NE(text.find("\nbuilt\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n== exit code 0 after "), std::string::npos) << text;
  }
  for (const std::string& p : killed) EXPECT_EQ(slurp(p), "killed build\n") << p;
}

}  // namespace
}  // namespace recomp::pipeline
