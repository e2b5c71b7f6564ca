// SPDX-License-Identifier: MIT
// The release check: is there a newer release of the installer?
#pragma once
#include <array>
#include <cstdint>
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
// The newest release in a releases list that is newer than version, or
// none. Only releases that are neither drafts nor prereleases count, whose
// tag is a version (versionOf) and whose page is that tag's on repo's
// releases (isReleasePage); the others are passed over. A version that is
// not one (a development build's "v0.1.0-1a2b3c4d" counts as v0.1.0) has
// none newer.
Release newer(std::string_view list, const std::string& repo, const std::string& version);
// A tag "vMAJOR.MINOR.PATCH" (each of one to nine digits, nothing else):
// its three numbers, to compare; false for any other tag.
bool versionOf(std::string_view tag, std::array<uint32_t, 3>& v);
// Whether an address may be handed to the system's opener as the page of
// the release tag of repo: exactly "https://github.com/<repo>/releases/tag/
// <tag>" (repo's letters in any case, as the code host takes them), with
// nothing but the characters an address is made of (no space, quote,
// backslash, control or non-ASCII character), at most 2048 bytes.
bool isReleasePage(std::string_view url, std::string_view repo, std::string_view tag);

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
