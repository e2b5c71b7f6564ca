// SPDX-License-Identifier: MIT
#include "downloads/release.h"

#include "base/json.h"
#include "base/log.h"

#include "base/text.h"
#include "downloads/hosts.h"
#include "downloads/http.h"

namespace recomp::downloads {

using namespace base;

// Five releases take a few tens of kilobytes; a body far beyond that is not
// a release list and is not kept.
static constexpr size_t kMaxList = size_t(16) << 20;

// An address of a page is far shorter; GitHub's own limit is near this.
static constexpr size_t kMaxPage = 2048;

bool versionOf(std::string_view tag, std::array<uint32_t, 3>& v) {
  if (tag.empty() || tag[0] != 'v') return false;
  size_t i = 1;
  for (size_t part = 0; part < 3; part++) {
    if (part > 0) {
      if (i >= tag.size() || tag[i] != '.') return false;
      i++;
    }
    const size_t start = i;
    uint32_t n = 0;
    while (i < tag.size() && tag[i] >= '0' && tag[i] <= '9' && i - start < 9) n = n * 10 + uint32_t(tag[i++] - '0');
    if (i == start) return false;
    v[part] = n;
  }
  return i == tag.size();
}

bool isReleasePage(std::string_view url, std::string_view repo, std::string_view tag) {
  if (url.size() > kMaxPage) return false;
  // What RFC 3986 lets an address hold, less the quote.
  static constexpr std::string_view kMarks = "-._~:/?#[]@!$&()*+,;=%";
  for (char c : url)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          kMarks.find(c) != std::string_view::npos))
      return false;
  static constexpr std::string_view kHome = "https://github.com/", kTag = "/releases/tag/";
  if (repo.empty() || tag.empty() || url.size() != kHome.size() + repo.size() + kTag.size() + tag.size()) return false;
  return startsWith(url, kHome) && toLower(url.substr(kHome.size(), repo.size())) == toLower(repo) &&
         url.substr(kHome.size() + repo.size(), kTag.size()) == kTag && endsWith(url, tag);
}

Release latest(const std::string& repo, const std::string& version, std::stop_token stop, base::TaskSet* workers) {
  if (Error e = checkBase(apiBase(), "TARNWICK_API_URL")) {
    note("no release check: " + e.text());
    return {};
  }
  std::string body;
  HttpOptions opt;
  opt.timeoutMs = kReleaseLimitMs;
  opt.stop = stop;
  opt.workers = workers;
  HttpResult r = httpGet(
      apiBase() + "/repos/" + repo + "/releases?per_page=5", opt,
      [](const HttpHead& h) { return h.status == 200 ? Error() : Error::of(h.statusText); },
      [&](const char* data, size_t n) {
        if (n > kMaxList - body.size()) return Error::of("release list too long");
        body.append(data, n);
        return Error();
      });
  // A body that broke off is used as far as it came.
  if (r.error && r.stage != HttpStage::kBody) return {};
  return newer(body, repo, version);
}

Release newer(std::string_view list, const std::string& repo, const std::string& version) {
  using nlohmann::json;
  // A development build ("v0.1.0-1a2b3c4d") is of the version it follows.
  std::array<uint32_t, 3> best{};
  if (!versionOf(version.substr(0, version.find('-')), best)) return {};
  json releases;
  if (parseJson(list, releases) || !releases.is_array()) return {};
  Release found;
  for (const json& r : releases) {
    if (!r.is_object()) continue;
    // A value of the wrong type leaves its field empty (a flag: false).
    auto text = [&](const char* key) {
      auto it = r.find(key);
      return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto flag = [&](const char* key) {
      auto it = r.find(key);
      return it != r.end() && it->is_boolean() && it->get<bool>();
    };
    if (flag("draft") || flag("prerelease")) continue;
    const std::string tag = text("tag_name"), url = text("html_url");
    std::array<uint32_t, 3> v{};
    // The page is handed to the system's opener: only the tag's own.
    if (!versionOf(tag, v) || v <= best || !isReleasePage(url, repo, tag)) continue;
    best = v;
    found = {tag, url};
  }
  return found;
}

Error ReleaseCheck::start(base::TaskSet& tasks, const std::string& repo, const std::string& version) {
  return tasks.spawn([this, &tasks, repo, version](std::stop_token stop) { set(latest(repo, version, stop, &tasks)); });
}

Release ReleaseCheck::result() const {
  base::MutexLock l(mu_);
  return release_;
}

void ReleaseCheck::set(Release r) {
  base::MutexLock l(mu_);
  release_ = std::move(r);
}

}  // namespace recomp::downloads
