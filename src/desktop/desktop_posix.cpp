// SPDX-License-Identifier: MIT
#include <sys/stat.h>

#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/sys.h"
#include "base/text.h"
#include "desktop/desktop.h"

namespace recomp::desktop {

using namespace base;
using term::Cmd;

bool dialogCommand(const std::string& title, Cmd& cmd) {
  std::string found;
  if (!term::lookPath("zenity", found)) {
    cmd = Cmd{"zenity", {"--file-selection", "--directory", "--title", title}, "", {}, false};
  } else if (!term::lookPath("kdialog", found)) {
    std::string home = homeDir();
    cmd = Cmd{"kdialog", {"--getexistingdirectory", home.empty() ? "." : home, "--title", title}, "", {}, false};
  } else {
    return false;
  }
  cmd.env = {{"PICK_TITLE", title}};
  return true;
}

Cmd playCommand(const std::string& launcher) { return Cmd{"/bin/sh", {launcher}, paths::dir(launcher), {}, false}; }

namespace {

// The opener's end, its failure named after it: "xdg-open ended with exit
// status 4" (no program for that kind of item).
class OpenerWatch final : public term::Watched {
 public:
  OpenerWatch(std::string name, std::unique_ptr<term::Watched> w) : name_(std::move(name)), w_(std::move(w)) {}
  Error wait(std::stop_token stop) override {
    Error e = w_->wait(stop);
    if (!e || e.is(Error::Kind::kCancelled)) return e;
    // TRANSLATORS: {opener} is the program that opens folders and pages, such as xdg-open; {error} its end, such as
    // "exit status 4".
    return Error::said(Message("{opener} ended with {error}", {{"opener", name_}, {"error", e.text()}}));
  }

 private:
  std::string name_;
  std::unique_ptr<term::Watched> w_;
};

}  // namespace

// The opener gets the path or address as its one argument: the shell that
// watches it passes its arguments on as they are and reads none of them.
Error openWithSystem(const std::string& path, std::unique_ptr<term::Watched>& watch) {
#ifdef __APPLE__
  Cmd open{"open", {path}, "", {}, false};
#else
  Cmd open{"xdg-open", {path}, "", {}, false};
#endif
  std::unique_ptr<term::Watched> w;
  if (Error e = open.startWatched(w)) return e;
  watch = std::make_unique<OpenerWatch>(open.name, std::move(w));
  return {};
}

// The same folder, however named (a trailing slash, a link).
static bool sameFolder(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Shortcuts makeShortcuts(const std::string& repoName, const std::vector<std::string>& launchers) {
  std::string home = homeDir();
  if (home.empty()) home = ".";
  std::vector<std::string> folders{paths::join({home, ".local", "share", "applications"})};
  ShortcutPlaces places = ShortcutPlaces::kMenuOnly;
  std::string printed;
  if (!Cmd{"xdg-user-dir", {"DESKTOP"}, "", {}, false}.output(printed)) {
    std::string desk = trimSpace(printed);
    if (isDir(desk)) {
      if (sameFolder(desk, home)) {
        places = ShortcutPlaces::kMenuOnlyDesktopIsHome;
      } else {
        places = ShortcutPlaces::kMenuAndDesktop;
        folders.push_back(desk);
      }
    }
  }
  std::vector<std::string> made;
  for (const std::string& launcher : launchers) {
    std::string entry = desktopEntry(launcher);
    std::string file = repoName + "-" + slug(launcherName(launcher)) + ".desktop";
    for (const std::string& folder : folders) {
      noteIgnored("making " + folder, makeDirs(folder));  // writing the file then says why
      std::string p = paths::join({folder, file});
      Error e = writeFile(p, entry, 0755);
      if (!e) e = setMode(p, 0755);
      if (e) return {e, places, made};
      made.push_back(p);
    }
  }
  return {Error(), places, made};
}

bool isOurShortcut(const std::string& p, const std::string& folder) {
  // A plain file (no FIFO to wait on, no link to read through), and small.
  std::string entry;
  uint64_t room = 0;
  bool onlyName = false;
  if (paths::ext(p) != ".desktop" || !fileRoom(p, room, onlyName) || room > (1 << 20) || readFile(p, entry))
    return false;
  const std::string launcher = entryLauncher(entry);
  return !launcher.empty() && paths::dir(launcher) == paths::clean(folder);
}

}  // namespace recomp::desktop
