// SPDX-License-Identifier: MIT
#include "app/leftovers.h"

#include "base/files.h"
#include "base/log.h"
#include "base/paths.h"
#include "desktop/uninstall.h"
#include "downloads/cache.h"

namespace recomp::app {

void sweepLeftovers(const std::string& statePath) {
  std::vector<std::string> removed = downloads::removeLeftovers();
  // The state folder is shared by the installers of every game: each one's
  // temporaries are held while they are written.
  for (std::string& p : base::sweepReplaceLeftovers(base::paths::dir(statePath))) removed.push_back(std::move(p));
  // The installer's copies whose build was removed by a copy itself.
  for (std::string& p : desktop::sweepUninstallers()) removed.push_back(std::move(p));
  for (const std::string& p : removed) base::note("removed a leftover of an earlier run: " + p);
}

}  // namespace recomp::app
