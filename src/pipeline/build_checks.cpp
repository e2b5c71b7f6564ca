// SPDX-License-Identifier: MIT
// A build's checks before it writes anything (BuildRun::prepare): its
// folders the user's own, the build folder locked, the build log made, and
// what an earlier run in the folder left running ended.
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/log.h"
#include "base/ownership.h"
#include "base/paths.h"
#include "base/text.h"
#include "game/launchers.h"
#include "pipeline/build.h"
#include "pipeline/build_task.h"

namespace recomp::pipeline {

using namespace base;

namespace {

// The key of a build folder in its runs' ids: FNV-1a of its path, in hex.
std::string folderKey(const std::string& folder) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : folder) h = (h ^ c) * 0x100000001b3ull;
  return strf("%016llx", (unsigned long long)h);
}

// A run's id: its folder's key, "-", and 16 hex digits of its own, so that
// every id of a folder begins with its key and no id begins with another.
std::string newRunId(const std::string& folder) {
  std::random_device rd;
  return folderKey(folder) + "-" + strf("%08x%08x", unsigned(rd()), unsigned(rd()));
}

}  // namespace

// Before anything is written: the folder the user chose is made, found to
// be the user's own and locked against a second build in it (another
// installer's, or another copy of this one); then every folder the build
// writes in is found to be the user's own too, and only then is the build
// log made. A folder that others could change would let them plant a
// ".git" (the download is then skipped) and the setup's scripts, which the
// build runs as this user. Nothing when all is well, else how the build
// ended.
std::optional<Outcome> BuildRun::prepare(Task& t) {
  const std::string& root = t.st.root;
  const std::string repo = game::repoDir(m_, root);
  auto cannotWrite = [&](const Error& e) {
    writeOutput(e.text() + "\n", nullptr);
    // The sources' folder is the one the user knows the build by.
    setReason(Message("Could not write the sources into {folder}: {error}.", {{"folder", repo}, {"error", withoutFullStop(e.text())}}));
    return Outcome::stoppedBeforeSetup();
  };
  auto foreignIn = [&](const std::string& folder) -> std::optional<Outcome> {
    std::string foreign;
    if (Error e = findForeignFolder(folder, foreign)) {
      writeOutput(e.text() + "\n", nullptr);
      setReason(uncheckedFolderMessage(folder, e));
      return Outcome::stoppedBeforeSetup();
    }
    if (foreign.empty()) return std::nullopt;
    setReason(foreignFolderMessage(foreign));
    return Outcome::stoppedBeforeSetup();
  };
  if (Error e = makeDirs(root)) return cannotWrite(e);
  if (std::optional<Outcome> o = foreignIn(root)) return o;
  if (Error e = t.lock.acquire(paths::join({root, kLockName}))) {
    if (!e.is(Error::Kind::kBusy)) return cannotWrite(e);
    setReason(Message("Another build is running in {folder}.", {{"folder", root}}));
    return Outcome::stoppedBeforeSetup();
  }
  const std::string logs = paths::join({root, "logs"});
  std::vector<std::string> folders{repo, logs};
  for (const game::Source& s : m_.sources) folders.push_back(paths::join({root, s.dir}));
  for (const std::string& f : folders)
    if (std::optional<Outcome> o = foreignIn(f)) return o;
  noteIgnored("making the build logs' folder", makeDirs(logs));
  // Every build keeps its own log: a name taken (by a build in the same
  // second, one killed or still running) gets a number.
  t.log.f = openNumberedFile(t.logPath);
  if (t.log.f) {
    writeLog(t.log.f, buildLogHeader(m_, t.st));
  } else {
    note("could not make the build log " + t.logPath);
  }
  // A setup whose installer was killed or crashed may have left processes
  // (that its job, on Windows, or its leader's end did not take): with the
  // folder locked, any process still marked with this folder's key is an
  // earlier run's, and goes before anything is written.
  t.runId = newRunId(repo);
  const std::string key = t.runId.substr(0, t.runId.find('-') + 1);
  if (int n = term::endMarked(kRunMarker, key)) {
    const std::string line = strf("Ended %d process%s an earlier build in %s left running.", n, n == 1 ? "" : "es",
                                  repo.c_str());
    writeOutput(line + "\n", t.log.f);
    note(line);
  }
  return std::nullopt;
}

}  // namespace recomp::pipeline
