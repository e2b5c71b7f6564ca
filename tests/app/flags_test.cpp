// SPDX-License-Identifier: MIT
#include "app/flags.h"

#include <gtest/gtest.h>

using namespace recomp;
using namespace recomp::app;

TEST(Flags, GoStyleParsing) {
  struct Case {
    std::vector<std::string> args;
    FlagResult::Outcome outcome;
    std::string shots;
    bool build;
    bool remove = false, yes = false;
  } cases[] = {
      {{}, FlagResult::kOk, "", false},
      {{"-shots", "out"}, FlagResult::kOk, "out", false},
      {{"-shots=out", "-build"}, FlagResult::kOk, "out", true},
      {{"--shots", "a b", "--build"}, FlagResult::kOk, "a b", true},
      {{"-build=false"}, FlagResult::kOk, "", false},
      {{"-build", "stray", "-x"}, FlagResult::kOk, "", true},  // flags end at the first other argument
      {{"--", "-x"}, FlagResult::kOk, "", false},
      {{"-h"}, FlagResult::kHelp, "", false},
      {{"-help"}, FlagResult::kHelp, "", false},
      {{"-x"}, FlagResult::kBad, "", false},
      {{"-shots"}, FlagResult::kBad, "", false},
      {{"-build=maybe"}, FlagResult::kBad, "", false},
      {{"---build"}, FlagResult::kBad, "", false},
      {{"-remove"}, FlagResult::kOk, "", false, true},
      {{"-remove", "-yes"}, FlagResult::kOk, "", false, true, true},
      {{"--yes", "--remove=1"}, FlagResult::kOk, "", false, true, true},
      {{"-remove", "-yes=false"}, FlagResult::kOk, "", false, true},
      {{"-yes"}, FlagResult::kBad, "", false},
      {{"-remove=0", "-yes"}, FlagResult::kBad, "", false},
      {{"-remove", "-build"}, FlagResult::kBad, "", false},
      {{"-remove=perhaps"}, FlagResult::kBad, "", false},
  };
  for (const Case& c : cases) {
    Flags f;
    FlagResult r = parseFlags("prog", c.args, f);
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.outcome, c.outcome) << what;
    if (r.outcome == FlagResult::kOk) {
      EXPECT_EQ(f.shots, c.shots) << what;
      EXPECT_EQ(f.build, c.build) << what;
      EXPECT_EQ(f.remove, c.remove) << what;
      EXPECT_EQ(f.yes, c.yes) << what;
    } else {
      EXPECT_NE(r.message.find(usage("prog")), std::string::npos) << what;
    }
  }
}

TEST(Flags, UsageNamesEveryFlag) {
  std::string u = usage("prog");
  for (const char* flag : {"-build", "-remove", "-shots", "-yes"}) EXPECT_NE(u.find(flag), std::string::npos) << flag;
  Flags y;
  EXPECT_EQ(parseFlags("prog", {"-yes"}, y).message.rfind("-yes goes only with -remove\n", 0), 0u);
  EXPECT_NE(u.find("-shots"), std::string::npos);
  EXPECT_NE(u.find("render each screen into this folder as a PNG, then quit"), std::string::npos);
  EXPECT_NE(u.find("start building at once (the game found or chosen before)"), std::string::npos);
  Flags f;
  EXPECT_EQ(parseFlags("prog", {"-nope"}, f).message.rfind("flag provided but not defined: -nope\n", 0), 0u);
}
