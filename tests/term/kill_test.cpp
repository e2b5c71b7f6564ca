// SPDX-License-Identifier: MIT
// Proc::kill and killTree with real children (the helper program
// child_main.cpp): a child's whole tree ends, once, however many kill it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "child.h"
#include "support/testutil.h"
#include "term/term.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace {

using namespace recomp;
using namespace recomp::base;
using namespace recomp::term;

// The exit status of a child that a kill ended.
void expectKilled(int64_t code) {
#ifdef _WIN32
  EXPECT_NE(code, 0);
#else
  EXPECT_EQ(code, 128 + SIGKILL);
#endif
}

// Starts a child that spawns a tree of processes, one of them in a session
// of its own, and sleeps once it has said "ready"; tree gets every id in
// the tree, the child's last.
void startTree(const TempDir& tmp, std::unique_ptr<Proc>& p, std::vector<int64_t>& tree) {
  const std::string ids = tmp.path() + "/ids";
  ASSERT_OK(start(tmp.path(), childProgram(), consoleSteps({"spawn", ids, "line", "ready", "sleep", "60000"}), p));
  std::string out;
  ASSERT_TRUE(readUntil(*p, out, "ready")) << out;
  tree = idsIn(ids);
  tree.push_back(p->pid());
}

TEST(Kill, EndsTheChildAndEveryProcessItStarted) {
  TempDir tmp;
  std::unique_ptr<Proc> p;
  std::vector<int64_t> tree;
  ASSERT_NO_FATAL_FAILURE(startTree(tmp, p, tree));
#ifdef _WIN32
  ASSERT_EQ(tree.size(), 3u);
#else
  ASSERT_EQ(tree.size(), 4u);  // the child, its child, one in a session of its own and that one's child
#endif
  for (int64_t id : tree) ASSERT_TRUE(processRunning(id)) << id;

  p->kill();
  for (int64_t id : tree) EXPECT_FALSE(processRunning(id)) << id << " is left";

  Ran r = finish(*p);
  EXPECT_EQ(r.end, "EOF");
  expectKilled(r.code);
}

// Kills from several threads at once, with a reader and a waiter: each
// returns once the tree is gone, and the status is the kill's.
TEST(Kill, ConcurrentKillsAndAWaitEndTheTreeOnce) {
  TempDir tmp;
  std::unique_ptr<Proc> p;
  std::vector<int64_t> tree;
  ASSERT_NO_FATAL_FAILURE(startTree(tmp, p, tree));
  Ran ran;
  std::thread finisher([&] { ran = finish(*p); });
  std::vector<std::thread> killers;
  std::vector<std::vector<int64_t>> leftAfter(3);
  for (auto& left : leftAfter)
    killers.emplace_back([&p, &tree, &left] {
      p->kill();
      for (int64_t id : tree)
        if (processRunning(id)) left.push_back(id);
    });
  for (std::thread& t : killers) t.join();
  finisher.join();
  for (const auto& left : leftAfter) EXPECT_TRUE(left.empty()) << "a kill returned while " << left.size() << " lived";
  EXPECT_EQ(ran.end, "EOF");
  expectKilled(ran.code);
  p->kill();  // waited for: nothing happens
}

TEST(Kill, EndsWhatAnEndedChildLeftInItsGroup) {
  TempDir tmp;
  std::string ids = tmp.path() + "/ids";
  std::unique_ptr<Proc> p;
  ASSERT_OK(start(tmp.path(), childProgram(), consoleSteps({"spawn", ids, "exit", "0"}), p));
  char buf[4096];
  size_t n;
  while (!p->read(buf, sizeof buf, n)) {
  }
  std::vector<int64_t> left = idsIn(ids);
  ASSERT_FALSE(left.empty());
  p->kill();  // ended, not yet waited for
#ifndef _WIN32
  // Its first child stayed in its process group. The one in a session of its
  // own lost its parent link when the child ended: no kill by id reaches it.
  EXPECT_FALSE(processRunning(left[0]));
#endif
  EXPECT_EQ(p->wait(), 0);
  p->kill();  // ended and waited for: nothing happens
  for (int64_t id : left) killTree(id);
  for (int64_t id : left) EXPECT_FALSE(processRunning(id)) << id;
}

}  // namespace
