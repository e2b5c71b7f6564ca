// SPDX-License-Identifier: MIT
// The release check: is there a newer release of the installer?
#pragma once
#include <stop_token>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/mutex.h"
#include "base/tasks.h"

namespace recomp::downloads {

// A newer release: its tag and web page. Both empty for none.
struct Release {
  std::string tag;
  std::string url;
  bool operator==(const Release&) const = default;
};

// The release check's limit for the whole request, on every system.
inline constexpr int kReleaseLimitMs = 5000;

// Asks the code host for repo's five latest releases (within kReleaseLimitMs) and
// returns the newer release, or none. A stop request ends the request early.
// workers: HttpOptions::workers.
Release latest(const std::string& repo, const std::string& version, std::stop_token stop = {},
               base::TaskSet* workers = nullptr);
// Picks the first release that is not a draft from a releases list; a tag
// equal to version, a tag longer than 64 bytes or with a control character
// or one that turns the direction of text, a page that is not
// isReleasePage, or no such release gives none.
Release newer(std::string_view list, const std::string& version);
// Whether an address may be handed to the system's opener as a release's
// page: https on the code host's own domain ("https://github.com/..."),
// with nothing but the characters an address is made of (no space, quote,
// backslash, control or non-ASCII character), at most 2048 bytes.
bool isReleasePage(std::string_view url);

// The check in the background and its result, which arrives once.
class ReleaseCheck {
 public:
  // Runs latest() as a task of tasks and stores what it found.
  Error start(base::TaskSet& tasks, const std::string& repo, const std::string& version);
  // None until the check has ended with a newer release.
  Release result() const EXCLUDES(mu_);
  // Stores a result (the check's end; the screenshot mode's sample).
  void set(Release r) EXCLUDES(mu_);

 private:
  mutable base::Mutex mu_;
  Release release_ GUARDED_BY(mu_);
};

}  // namespace recomp::downloads
