#include "pipeline/build.h"

#include <ctime>
#include <thread>

#include "core/files.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "downloads/archive.h"
#include "downloads/release.h"
#include "pipeline/output.h"
#include "term/term.h"

static const char* archName() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
  return "386";
#else
  return "unknown";
#endif
}

std::string buildLogPath(const App& a, const std::string& root, Clock::time_point start) {
  std::time_t t = Clock::to_time_t(start);
  std::tm lt{};
#ifdef _WIN32
  localtime_s(&lt, &t);
#else
  localtime_r(&t, &lt);
#endif
  std::string stamp = strf("%04d%02d%02d-%02d%02d%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour,
                           lt.tm_min, lt.tm_sec);
  return paths::join({root, "logs", a.m.name() + "-" + stamp + ".log"});
}

std::string buildLogHeader(const App& a, const state& snap) {
  return strf("recomp installer: %s at %s, %s/%s\ngame: %s\nbuilding in: %s\n", a.m.Repo.c_str(), commit.c_str(),
              osName(), archName(), snap.Game.c_str(), repoDirOf(a.m, snap.Root).c_str());
}

void App::build() {
  if (!m.isGame(st.Game)) return;
  {
    std::lock_guard<std::mutex> lock(mu);
    if (building) return;  // the last build's task is still winding down
  }
  save();
  state snap = st;  // the task works on the folders as they are now
  Clock::time_point now = Clock::now();
  {
    std::lock_guard<std::mutex> lock(mu);
    scr = scWork;
    msg.clear();
    details = false;
    lines.assign(1, "");
    step = 0;
    steps = 0;
    stepText = "Getting the recomp's source";
    reason.clear();
    start = now;
    building = true;
  }
  (void)makeDirs(paths::join({snap.Root, "logs"}));
  logPath = buildLogPath(*this, snap.Root, now);
  std::FILE* logf = openTruncated(logPath);
  if (logf) {
    std::string header = buildLogHeader(*this, snap);
    (void)std::fwrite(header.data(), 1, header.size(), logf);
    std::fflush(logf);
  }
  std::thread([this, snap, logf, path = logPath] {
    int64_t code = runBuild(snap, logf);
    finish(code, logf, path);
  }).detach();
}

void App::setReason(const std::string& s) {
  std::lock_guard<std::mutex> lock(mu);
  reason = s;
}

// True once the build has been cancelled (the screen left the work screen).
static bool cancelled(App& a) {
  std::lock_guard<std::mutex> lock(a.mu);
  return a.scr != scWork;
}

int64_t App::runBuild(const state& snap, std::FILE* logf) {
  std::vector<Source> sources{{m.Repo, commit, m.name()}};
  sources.insert(sources.end(), m.Sources.begin(), m.Sources.end());
  for (const Source& s : sources) {
    if (cancelled(*this)) return -2;
    out(strf("Downloading %s (%s)\n", s.Repo.c_str(), s.Ref.c_str()), logf);
    if (Error e = fetch(s.Repo, s.Ref, paths::join({snap.Root, s.Dir}))) {
      out(e.text() + "\n", logf);
      setReason("Could not download " + s.Repo + ". Check the internet connection and try again.");
      return -1;
    }
  }
  std::vector<std::string> cmd = perOS(m.Setup);
  for (std::string& arg : cmd) arg = replaceAll(arg, "{game}", snap.Game);
  if (cmd.empty()) {
    setReason(std::string("This installer has no setup command for ") + osName() + ".");
    return -1;
  }
  if (cancelled(*this)) return -2;
  std::string echo;
  for (const std::string& arg : cmd) echo += (echo.empty() ? "" : " ") + arg;
  out("\n> " + echo + "\n", logf);
  std::unique_ptr<Proc> proc;
  if (Error e = Start(repoDirOf(m, snap.Root), cmd[0], {cmd.begin() + 1, cmd.end()}, proc)) {
    out(e.text() + "\n", logf);
    setReason("Could not start the setup: " + e.text());
    return -1;
  }
  bool killNow;
  {
    std::lock_guard<std::mutex> lock(mu);
    pid = proc->Pid;
    killNow = scr != scWork;  // cancelled while the setup was being started
  }
  if (killNow) Kill(proc->Pid);
  char buf[4096];
  Holdback hold;
  for (;;) {
    size_t n = 0;
    Error e = proc->Read(buf, sizeof buf, n);
    if (n > 0) {
      std::string ready = hold.take(std::string_view(buf, n));
      if (!ready.empty()) out(Clean(ready), logf);
    }
    if (e) break;
  }
  std::string rest = hold.rest();
  if (!rest.empty()) out(Clean(rest), logf);
  return proc->Wait();
}

void App::finish(int64_t code, std::FILE* logf, const std::string& path) {
  std::lock_guard<std::mutex> lock(mu);
  pid = 0;
  if (scr != scWork) code = -2;
  later.push_back([this, code] {
    findLaunchers();
    if (code == 0 && !launchers.empty()) {
      st.Built = commit;
      save();
      std::lock_guard<std::mutex> l(mu);
      scr = scDone;
    } else if (code != -2) {
      std::lock_guard<std::mutex> l(mu);
      scr = scFail;
    }
  });
  if (reason.empty()) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
      size_t at = it->find("Setup stopped:");
      if (at == std::string::npos) continue;
      reason = trimSpace(std::string_view(*it).substr(at + 14));
      break;
    }
  }
  if (reason.empty() && code != 0) reason = strf("The setup ended with exit code %lld.", (long long)code);
  if (!reason.empty()) reason = upperFirst(reason);
  if (logf) {
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    std::fprintf(logf, "\n== exit code %lld after %s\n", (long long)code, durationText(secs).c_str());
    note(strf("setup exit %lld: %s (its output: %s)", (long long)code, reason.c_str(), path.c_str()));
    std::fclose(logf);
  } else {
    note(strf("setup exit %lld: %s", (long long)code, reason.c_str()));
  }
  building = false;
}

void App::cancel() {
  int64_t p;
  {
    std::lock_guard<std::mutex> lock(mu);
    p = pid;
    scr = scStart;
    msg = kCancelMessage;
  }
  if (p != 0) Kill(p);
}

void startReleaseCheck(App& a) {
  std::thread([&a] {
    auto [tag, url] = latest(a.m.Repo, version);
    std::lock_guard<std::mutex> lock(a.mu);
    a.newTag = tag;
    a.newURL = url;
  }).detach();
}
