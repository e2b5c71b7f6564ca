#include <thread>

#include "core/app.h"
#include "core/paths.h"
#include "desktop/desktop.h"

std::string launcherName(const std::string& path) {
  std::string name = paths::base(path);
  std::string ext = paths::ext(name);
  return name.substr(0, name.size() - ext.size());
}

void waitInBackground(std::unique_ptr<Child> child) {
  std::thread([c = std::move(child)] { (void)c->wait(); }).detach();
}

void App::play(const std::string& p) {
  std::unique_ptr<Child> child;
  if (Error e = playCommand(p).start(child)) {
    msg = "Could not start it: " + e.text();
    return;
  }
  waitInBackground(std::move(child));
}

void open(const std::string& path) {
  std::unique_ptr<Child> child;
  if (openCommand(path).start(child)) return;
  waitInBackground(std::move(child));
}

void App::desktop() { msg = makeShortcuts(m.name(), launchers); }
