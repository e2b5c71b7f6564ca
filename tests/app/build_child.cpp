// SPDX-License-Identifier: MIT
// A build through App in a process of its own, for the tests that stop or
// kill one on purpose:
//   build_child MANIFEST_FILE GAME_FOLDER
// builds the game of the manifest in that file as the program would (its
// state, folders and downloads from the environment), with the archives of
// TARNWICK_ARCHIVE_URL kept as the code host's would be, and ends once the
// build has: 0 on the done screen, 1 otherwise.
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "app/app.h"
#include "base/files.h"
#include "base/sys.h"
#include "downloads/hosts.h"

using namespace recomp;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s MANIFEST_FILE GAME_FOLDER\n", argv[0]);
    return 2;
  }
  std::string manifest;
  if (Error e = base::readFile(argv[1], manifest)) {
    std::fprintf(stderr, "%s\n", e.text().c_str());
    return 2;
  }
  downloads::treatAsCodeHost(base::getEnv("TARNWICK_ARCHIVE_URL"));
  std::unique_ptr<app::App> a;
  if (Error e = app::newAppFrom(manifest, a)) {
    std::fprintf(stderr, "%s\n", e.text().c_str());
    return 2;
  }
  a->flow().folderChosen(app::Folder::kGame, argv[2]);
  a->flow().build();
  while (a->buildRun().running()) {
    a->update();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return a->flow().screen() == ui::Screen::kDone ? 0 : 1;
}
