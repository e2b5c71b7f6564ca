// SPDX-License-Identifier: MIT
#include "base/files.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/paths.h"
#include "support/testutil.h"

#ifndef _WIN32
#include <pthread.h>
#include <sys/stat.h>
#endif

namespace {

using namespace recomp;
using namespace recomp::base;

TEST(Files, ReadFileKnowsMissingAndFoldersFromFiles) {
  TempDir t;
  std::string s = "left over";
  EXPECT_TRUE(readFile(t.path() + "/missing", s).is(Error::Kind::kNotFound));
  EXPECT_EQ(s, "");
  // A folder is an error, not an exception, wherever a file was expected.
  Error e = readFile(t.sub("a folder"), s);
  EXPECT_TRUE(e);
  EXPECT_FALSE(e.is(Error::Kind::kNotFound)) << e.text();
  ASSERT_OK(readFile(t.file("f", std::string("bytes\0more", 10)), s));
  EXPECT_EQ(s, std::string("bytes\0more", 10));
}

TEST(Files, RemoveFile) {
  TempDir t;
  std::string f = t.file("f", "x");
  ASSERT_OK(removeFile(f));
  EXPECT_FALSE(fileExists(f));
  EXPECT_TRUE(removeFile(f).is(Error::Kind::kNotFound));
}

#ifndef _WIN32
TEST(Files, FoldersAreMade0755) {
  TempDir t;
  mode_t old = ::umask(002);
  Error e = makeDirs(t.path() + "/a/b/c");
  ::umask(old);
  ASSERT_OK(e);
  for (const char* d : {"/a", "/a/b", "/a/b/c"}) {
    struct stat st;
    ASSERT_EQ(::stat((t.path() + d).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << d;
  }
  t.file("f", "x");
  EXPECT_TRUE(makeDirs(t.path() + "/f/g"));
}

// A folder 1500 levels deep, made on a thread with the 1 MiB stack a thread
// gets on Windows: making it takes no stack per level.
TEST(Files, DeepFoldersOnASmallStack) {
  TempDir t;
  std::string rel;
  for (int i = 0; i < 1500; i++) rel += "/d";
  const std::string deep = t.path() + rel;
  Error e;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t(1) << 20);
  struct Job {
    const std::string* p;
    Error* e;
  } job{&deep, &e};
  pthread_t th;
  ASSERT_EQ(pthread_create(
                &th, &attr,
                [](void* j) -> void* {
                  auto* job = static_cast<Job*>(j);
                  *job->e = makeDirs(*job->p);
                  return nullptr;
                },
                &job),
            0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
  ASSERT_OK(e);
  EXPECT_TRUE(isDir(deep));
}
#endif

}  // namespace
