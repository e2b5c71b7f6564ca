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

// A tag is shown on a button and compared: a long one, or one with control
// characters, is not a tag of ours. Nor is one with the characters that
// turn the direction of text: drawn, "v1.2" could read as another tag.
static constexpr size_t kMaxTag = 64;

static bool plainTag(const std::string& tag) {
  if (tag.size() > kMaxTag) return false;
  for (size_t i = 0; i < tag.size();) {
    const Rune r = decodeRune(tag, i);
    i += r.len;
    const char32_t c = r.cp;
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return false;
    if (c == 0x61c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069))
      return false;
  }
  return true;
}

// An address of a page is far shorter; GitHub's own limit is near this.
static constexpr size_t kMaxPage = 2048;

bool isReleasePage(std::string_view url) {
  static constexpr std::string_view kHome = "https://github.com/";
  if (!startsWith(url, kHome) || url.size() == kHome.size() || url.size() > kMaxPage) return false;
  // What RFC 3986 lets an address hold, less the quote.
  static constexpr std::string_view kMarks = "-._~:/?#[]@!$&()*+,;=%";
  for (char c : url)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          kMarks.find(c) != std::string_view::npos))
      return false;
  return true;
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
    // The page is handed to the system's opener: only the code host's will do.
    if (tag == version || !isReleasePage(url) || !plainTag(tag)) return {};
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
