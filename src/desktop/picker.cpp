// SPDX-License-Identifier: MIT
#include "base/log.h"
#include "base/text.h"
#include "desktop/desktop.h"

namespace recomp::desktop {

using namespace base;

// Runs the folder dialog as a child command inside a task and hands on the path it prints:
// pickFolder builds the command, pickFolderWith runs it, and trimPicked cleans the output before
// the callback sees it.
std::string trimPicked(const std::string& printed) {
  std::string t = trimSpace(printed);
  // The size test keeps a lone "/", the root folder, from becoming empty and so counting as no
  // choice.
  if (t.size() >= 2)
    while (!t.empty() && (t.back() == '/' || t.back() == '\\')) t.pop_back();
  return t;
}

Error pickFolder(base::TaskSet& tasks, const std::string& title, std::function<void(const std::string&)> onPicked) {
  term::Cmd cmd;
  if (!dialogCommand(title, cmd)) return Error::said(base::Message(kNoDialog), Error::Kind::kNotFound);
  return pickFolderWith(tasks, std::move(cmd), std::move(onPicked));
}

Error pickFolderWith(base::TaskSet& tasks, term::Cmd cmd, std::function<void(const std::string&)> onPicked) {
  return tasks.spawn([cmd = std::move(cmd), onPicked = std::move(onPicked)](std::stop_token stop) {
    std::string printed;
    // A dialog closed without a choice ends with a non-zero status: no choice.
    if (cmd.output(printed, stop)) return;
    std::string path = trimPicked(printed);
    if (!path.empty()) onPicked(path);
  });
}

}  // namespace recomp::desktop
