// SPDX-License-Identifier: MIT
#include "downloads/release.h"

#include "base/json.h"

#include "base/text.h"
#include "downloads/hosts.h"
#include "downloads/http.h"

namespace recomp::downloads {

using namespace base;

// Five releases take a few tens of kilobytes; a body far beyond that is not
// a release list and is not kept.
static constexpr size_t kMaxList = size_t(16) << 20;

// A tag is shown on a button and compared: a long one, or one with control
// characters, is not a tag of ours.
static constexpr size_t kMaxTag = 64;

static bool plainTag(const std::string& tag) {
  if (tag.size() > kMaxTag) return false;
  for (unsigned char c : tag)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

Release latest(const std::string& repo, const std::string& version, std::stop_token stop, base::TaskSet* workers) {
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
  return newer(body, version);
}

Release newer(std::string_view list, const std::string& version) {
  using nlohmann::json;
  json releases;
  if (parseJson(list, releases) || !releases.is_array()) return {};
  for (const json& r : releases) {
    // A value of the wrong type leaves its field empty.
    std::string tag, url;
    bool draft = false;
    if (r.is_object()) {
      auto it = r.find("tag_name");
      if (it != r.end() && it->is_string()) tag = it->get<std::string>();
      it = r.find("html_url");
      if (it != r.end() && it->is_string()) url = it->get<std::string>();
      it = r.find("draft");
      if (it != r.end() && it->is_boolean()) draft = it->get<bool>();
    }
    if (draft) continue;
    // The page is handed to the system's opener: only a web page will do.
    if (tag == version || !startsWith(url, "https://") || !plainTag(tag)) return {};
    return {tag, url};
  }
  return {};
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
