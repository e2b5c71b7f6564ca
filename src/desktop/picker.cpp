#include <thread>

#include "core/app.h"
#include "core/text.h"
#include "desktop/desktop.h"

std::string trimPicked(const std::string& printed) {
  std::string t = trimSpace(printed);
  if (t.size() >= 2)
    while (!t.empty() && (t.back() == '/' || t.back() == '\\')) t.pop_back();
  return t;
}

void App::pickFolder(const std::string& title, std::function<void(const std::string&)> then) {
  Cmd cmd;
  if (!dialogCommand(title, cmd)) {
    msg = kNoDialog;
    return;
  }
  // The dialog lives in the child; the window goes on while it is open.
  std::thread([this, cmd = std::move(cmd), then = std::move(then)] {
    std::string printed;
    if (cmd.output(printed)) return;
    std::string path = trimPicked(printed);
    if (path.empty()) return;
    std::lock_guard<std::mutex> lock(mu);
    later.push_back([then, path] { then(path); });
  }).detach();
}

void App::chooseGame() {
  pickFolder("The folder " + m.Game.Name + " is installed in", [this](const std::string& p) {
    if (m.isGame(p)) {
      st.Game = p;
      found = "Chosen by you";
      msg.clear();
    } else {
      msg = "That folder has no " + m.filesText() + ". Pick the one the game is installed in.";
    }
  });
}

void App::chooseRoot() {
  pickFolder("Where to build it", [this](const std::string& p) {
    st.Root = p;
    findLaunchers();
  });
}
