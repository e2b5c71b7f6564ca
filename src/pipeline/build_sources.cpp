// SPDX-License-Identifier: MIT
// A build's sources (BuildRun::download): each fetched into its folder, the
// cache's copy or a download, with the reason a failure gives.
#include <optional>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/text.h"
#include "downloads/cache.h"
#include "downloads/fetch.h"
#include "downloads/hosts.h"
#include "game/buildinfo.h"
#include "pipeline/build.h"
#include "pipeline/build_task.h"

namespace recomp::pipeline {

using namespace base;

// The sources, the main one first; nothing when all are in place, else how
// the build ended.
std::optional<Outcome> BuildRun::download(Task& t) {
  std::vector<game::Source> sources{{m_.repo, game::kCommit, m_.name()}};
  sources.insert(sources.end(), m_.sources.begin(), m_.sources.end());
  downloads::FetchOptions opt;
  opt.stop = t.stop;
  opt.cache = downloads::archiveCache(m_.repo);
  opt.workers = &tasks_;
  opt.live = [this](const std::string& s, const std::string& shown) { showLiveLine(s, shown); };
  opt.line = [this, &t](const std::string& s) { writeOverLiveLine(s, t.log.f); };
  // The extracted files must last too. On Linux the sync after the setup
  // covers them; on Windows, which has no such call, the extraction flushes
  // each file it writes, on its workers.
  opt.durable = true;
  for (const game::Source& s : sources) t.kept.push_back(downloads::archiveName(s.repo, s.ref));
  for (const game::Source& s : sources) {
    if (cancelled()) return Outcome::cancelled();
    const std::string mirror = downloads::mirrorName();
    writeOutput(strf("Downloading %s (%s)%s\n", s.repo.c_str(), s.ref.c_str(),
                     mirror.empty() ? "" : (" from " + mirror).c_str()),
                t.log.f);
    const std::string dest = paths::join({t.st.root, s.dir});
    downloads::FetchResult r = downloads::fetch(s.repo, s.ref, dest, opt);
    {
      MutexLock l(mu_);
      progress_.stepText = tr(kFirstStepText);
    }
    if (r.error.is(Error::Kind::kCancelled)) return Outcome::cancelled();
    if (r.error) {
      writeOutput(r.error.text() + "\n", t.log.f);
      if (r.fault == downloads::FetchFault::kMirror)
        setReason(Message::both(r.error.text(), r.error.shown()));
      else if (r.fault == downloads::FetchFault::kProxySignIn)
        setReason(r.proxy.empty() ? Message("The proxy asks for a sign-in. Check the user name and password in the proxy settings and try again.")
                                  : Message("The proxy {proxy} asks for a sign-in. Check the user name and password in the proxy settings and try again.", {{"proxy", r.proxy}}));
      else if (r.fault != downloads::FetchFault::kWrite)
        setReason(Message("Could not download {repo}. Check the internet connection and try again.", {{"repo", s.repo}}));
      else if (r.error.is(Error::Kind::kNoSpace))
        setReason(Message::both(r.error.text(), r.error.shown()));  // says what is needed and what is free
      else
        setReason(Message("Could not write the sources into {folder}: {error}.", {{"folder", r.folder}, {"error", withoutFullStop(r.error.text())}}));
      return Outcome::stoppedBeforeSetup();
    }
  }
  return std::nullopt;
}

}  // namespace recomp::pipeline
