// SPDX-License-Identifier: MIT
#include "downloads/download.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <random>
#include <thread>

#include "base/files.h"
#include "base/fspath.h"
#include "base/lang.h"
#include "base/log.h"
#include "base/numbers.h"
#include "base/paths.h"
#include "base/sys.h"
#include "base/text.h"
#include "downloads/hosts.h"
#include "downloads/http.h"

namespace recomp::downloads {

using namespace base;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr int kRetries = 3;
constexpr auto kLivePace = std::chrono::milliseconds(250);  // at most four live lines a second
constexpr auto kRateSpan = std::chrono::seconds(3);         // the live rate's span

// The figures of one download, and the pace of its live lines.
class Meter {
 public:
  // repo as the log names it ("<repo> from <mirror>" from a mirror), and
  // the two apart for the screen's sentence.
  Meter(const std::string& repo, const std::string& plainRepo, const std::string& mirror, const FetchOptions& opt)
      : repo_(repo), plainRepo_(plainRepo), mirror_(mirror), opt_(opt) {}

  // A head was accepted; the file holds got bytes (more than 0 when resumed).
  void start(uint64_t got, int64_t total) {
    auto now = SteadyClock::now();
    // The first figures come after a pace too: a rate over a few
    // milliseconds says little.
    if (!started_) first_ = shown_ = now;
    started_ = true;
    got_ = got;
    total_ = total;
    samples_.assign(1, {now, got});
  }
  void update(uint64_t got) {
    auto now = SteadyClock::now();
    moved_ += got - got_;
    got_ = got;
    if (now - shown_ < kLivePace) return;
    shown_ = now;
    samples_.push_back({now, got});
    while (samples_.size() > 2 && now - samples_[1].at >= kRateSpan) samples_.pop_front();
    double secs = std::chrono::duration<double>(now - samples_.front().at).count();
    double rate = secs > 0 ? double(got - samples_.front().bytes) / secs : 0;
    if (opt_.live)
      opt_.live(progressText(repo_, got_, total_, rate), localProgressText(plainRepo_, mirror_, got_, total_, rate));
  }
  bool started() const { return started_; }
  // The last figures, with the rate over the whole download.
  std::string final() const {
    double secs = std::chrono::duration<double>(SteadyClock::now() - first_).count();
    return progressText(repo_, got_, total_, secs > 0 ? double(moved_) / secs : 0);
  }

 private:
  struct Sample {
    SteadyClock::time_point at;
    uint64_t bytes;
  };
  const std::string& repo_;
  const std::string& plainRepo_;
  const std::string& mirror_;
  const FetchOptions& opt_;
  bool started_ = false;
  uint64_t got_ = 0, moved_ = 0;
  int64_t total_ = -1;
  SteadyClock::time_point first_, shown_;
  std::deque<Sample> samples_;
};

// Sleeps for d unless a stop request comes first; false when it did.
bool pause(std::chrono::milliseconds d, const std::stop_token& stop) {
  const auto end = SteadyClock::now() + d;
  while (!stop.stop_requested()) {
    auto now = SteadyClock::now();
    if (now >= end) return true;
    std::this_thread::sleep_for(std::min<SteadyClock::duration>(end - now, std::chrono::milliseconds(20)));
  }
  return false;
}

std::string secondsText(int ms) { return strf("%g s", ms / 1000.0); }

// The version of the archive a download's bytes are of, as its last whole
// answer (a 200) named it.
struct Version {
  std::string etag, lastModified;
  int64_t total = -1;  // its size, when the answer said

  Version() = default;
  explicit Version(const HttpHead& h) : etag(h.etag), lastModified(h.lastModified), total(h.length) {}

  // If-Range's value: the ETag unless it is weak (If-Range takes only a
  // strong one), else the Last-Modified date; "" for neither.
  std::string validator() const {
    auto usable = [](const std::string& v) {
      for (unsigned char c : v)
        if (c < 0x20 || c == 0x7f) return false;
      return !v.empty();
    };
    if (usable(etag) && !startsWith(etag, "W/")) return etag;
    return usable(lastModified) ? lastModified : "";
  }

  // Why a 206 answer to a request for the bytes from have on is not the
  // rest of this version; "" when it is. A 206 carries the ETag a whole
  // answer would; Last-Modified it may leave out.
  std::string mismatch(const HttpHead& h, uint64_t have) const {
    const ContentRange& r = h.range;
    if (r.first < 0) return "a partial answer without a valid Content-Range";
    if (r.first != int64_t(have))
      return strf("the rest began at byte %lld, not %llu", (long long)r.first, (unsigned long long)have);
    if (total >= 0 && r.total != total)
      return r.total < 0 ? "the rest is of an unknown size" : strf("another size: %lld bytes, not %lld", (long long)r.total, (long long)total);
    if (r.total >= 0 && r.last != r.total - 1) return "the rest does not run to the end";
    if (h.etag != etag) return "another ETag";
    if (!h.lastModified.empty() && h.lastModified != lastModified) return "another Last-Modified date";
    return "";
  }
};

}  // namespace

// --- the downloaded file ---

PartFile::~PartFile() {
  if (path_.empty() || kept_) return;
  noteIgnored("closing the downloaded archive", file_.close());
  noteIgnored("removing the downloaded archive", removeFile(path_));
  held_.release();  // only once it is gone: a sweep never meets it unheld
}

Error PartFile::open() {
  if (!path_.empty()) return {};
  std::random_device rd;
  Error last = Error::of("no folder for the downloaded archive");
  for (const Place& pl : places_) {
    for (int tries = 0; tries < 10000; tries++) {
      std::string p = paths::join({pl.dir, pl.prefix + std::to_string(rd()) + pl.suffix});
      last = createHeld(p, 0600, file_, held_);
      if (!last) {
        path_ = p;
        return {};
      }
      if (!last.is(Error::Kind::kExists)) break;
    }
    if (last.is(Error::Kind::kExists)) last = Error::of("no free name for a file in " + pl.dir);
  }
  return last;
}

Error PartFile::restart() {
  piece_.clear();
  failed_ = false;
  sum_.reset();
  return file_.create(path_, 0600);
}

Error PartFile::write(const char* data, size_t n) {
  while (n > 0) {
    if (piece_.capacity() == 0) piece_ = sum_.piece();
    const size_t k = std::min(n, Sha256Beside::kPiece - piece_.size());
    piece_.insert(piece_.end(), data, data + k);
    data += k;
    n -= k;
    if (piece_.size() == Sha256Beside::kPiece) {
      if (Error e = flush()) return e;
    }
  }
  return {};
}

Error PartFile::flush() {
  if (piece_.empty()) return {};
  Error e = file_.write(piece_.data(), piece_.size());
  // Hashed only once it is in the file: the digest is of the file's bytes.
  if (e) {
    piece_.clear();
    failed_ = true;
    return e;
  }
  sum_.add(std::move(piece_));
  piece_ = {};
  return {};
}

std::string PartFile::digest() { return flush() || failed_ ? "" : sum_.hex(); }

Error PartFile::keepAs(const std::string& p) {
  if (Error e = flush()) return e;
  // On the disk before its name says it is kept: a kept archive is used
  // again without a download.
  if (Error e = file_.sync()) return e;
  if (Error e = file_.close()) return e;
  std::error_code ec;
  std::filesystem::rename(fsPath(path_), fsPath(p), ec);
  if (ec) return Error::of("rename " + path_ + ": " + ec.message());
  path_ = p;
  kept_ = true;
  held_.release();
  return {};
}

std::string PartFile::dir() const {
  if (!path_.empty()) return paths::dir(path_);
  return places_.empty() ? "" : places_.back().dir;
}

PartFile::Place tempPlace() { return {tempDir(), "recomp-", ".zip"}; }

// --- downloading ---

FetchResult download(const std::string& repo, const std::string& url, PartFile& file, const FetchOptions& opt) {
  // The figures name the mirror, when one is in use.
  const std::string mirror = mirrorName();
  const std::string shown = mirror.empty() ? repo : repo + " from " + mirror;
  Meter meter(shown, repo, mirror, opt);
  uint64_t have = 0;      // bytes in the file
  Version version;        // the one they are of
  bool startedOver = false;
  Error writeError;       // the file's own failure
  auto finalLine = [&] {
    if (meter.started() && opt.line) opt.line(meter.final());
  };
  for (int attempt = 0;;) {
    HttpOptions ho;
    ho.stop = opt.stop;
    ho.connectMs = opt.limits.connectMs;
    ho.stallMs = opt.limits.stallMs;
    // Bytes are asked for only of the version the file holds: without a
    // validator a download is never resumed, only started over.
    ho.ifRange = have > 0 ? version.validator() : "";
    ho.from = ho.ifRange.empty() ? 0 : have;
    ho.workers = opt.workers;
    std::string changed;  // why an answer to a resume cannot go on from the file's end
    HttpResult r = httpGet(
        url, ho,
        [&](const HttpHead& h) {
          if (ho.from > 0 && (h.status == 206 || h.status == 416)) {
            changed = h.status == 416 ? "the server cannot send the rest: " + h.statusText : version.mismatch(h, have);
            if (!changed.empty()) return Error::of(changed);
            meter.start(have, version.total >= 0 ? version.total : h.range.total);
            return Error();
          }
          if (h.status != 200) return Error::of("downloading " + repo + ": " + h.statusText);
          // A whole answer, also to a resume (the server had another
          // version, or sends no ranges): its bytes replace the file's.
          // Made only now: nothing is written for an answer that is refused.
          writeError = file.path().empty() ? file.open() : file.restart();
          if (writeError) return writeError;
          have = 0;
          version = Version(h);
          meter.start(0, h.length);
          return Error();
        },
        [&](const char* data, size_t n) {
          if ((writeError = file.write(data, n))) return writeError;
          have += n;
          meter.update(have);
          return Error();
        });
    // Every byte in the file before it is read, or before a retry goes on
    // from its end.
    if (!r.error && !writeError && !file.path().empty()) writeError = file.flush();
    if (!r.error && !writeError) {
      finalLine();
      return {};
    }
    if (writeError) {
      finalLine();
      return {writeError, FetchFault::kWrite, file.dir()};
    }
    if (!changed.empty()) {
      // Never two versions in one file: once, the download starts again
      // from its first byte, at once; a server that changes again is not
      // followed round.
      if (startedOver) {
        finalLine();
        return {Error::of("downloading " + repo + ": the archive changed on the server again while it was downloaded (" +
                          changed + ")"),
                FetchFault::kTransfer, ""};
      }
      startedOver = true;
      have = 0;
      version = Version();
      if (opt.line)
        opt.line("The archive of " + repo + " changed on the server (" + changed + "); downloading it again from the start");
      continue;
    }
    if (r.proxySignIn) {
      finalLine();
      return {r.error, FetchFault::kProxySignIn, "", r.proxyHost};
    }
    Error e = r.stage == HttpStage::kBody ? Error::wrap("downloading " + repo, r.error) : r.error;
    // A drop is retried: a body that broke off, or a retry that found no
    // answer. A time-out is not (WinHTTP under Wine has crashed on a retry
    // after one), nor a status the server chose, nor a cancel.
    bool dropped = !r.timedOut && !r.error.is(Error::Kind::kCancelled) &&
                   (r.stage == HttpStage::kBody || (r.stage == HttpStage::kRequest && attempt > 0));
    if (!dropped || attempt == kRetries) {
      finalLine();
      return {e, FetchFault::kTransfer, ""};
    }
    const int waitMs = opt.limits.retryMs << attempt;
    if (opt.line)
      opt.line(strf("The download of %s broke off (%s); trying again in %s (%d of %d)", repo.c_str(),
                    r.error.text().c_str(), secondsText(waitMs).c_str(), attempt + 1, kRetries));
    if (!pause(std::chrono::milliseconds(waitMs), opt.stop)) return {Error::cancelled("downloading " + repo + ": cancelled"), FetchFault::kTransfer, ""};
    attempt++;
  }
}

// --- progress ---

std::string sizeText(uint64_t bytes) {
  if (bytes < 1000) return strf("%llu bytes", (unsigned long long)bytes);
  double b = double(bytes);
  // Bounds that round to "1000.0" go up a unit.
  if (b < 999950) return strf("%.1f KB", b / 1e3);
  if (b < 999950000) return strf("%.1f MB", b / 1e6);
  return strf("%.1f GB", b / 1e9);
}

std::string localProgressText(const std::string& repo, const std::string& mirror, uint64_t got, int64_t total,
                              double bytesPerSecond) {
  const std::string size = localSize(got), rate = localRate(bytesPerSecond);
  const std::string all = total < 0 ? "" : localSize(uint64_t(total));
  if (mirror.empty()) {
    if (total < 0) return tr("Downloading {repo}: {size} ({rate})", {{"repo", repo}, {"size", size}, {"rate", rate}});
    // TRANSLATORS: a download's figures: "Downloading qorvane/dravenhold-recomp: 45.2 MB of 120.0 MB (8.1 MB/s)".
    return tr("Downloading {repo}: {size} of {total} ({rate})",
              {{"repo", repo}, {"size", size}, {"total", all}, {"rate", rate}});
  }
  if (total < 0)
    // TRANSLATORS: a download from a mirror; {mirror} is its host name, such as mirror.example.org.
    return tr("Downloading {repo} from {mirror}: {size} ({rate})",
              {{"repo", repo}, {"mirror", mirror}, {"size", size}, {"rate", rate}});
  // TRANSLATORS: a download from a mirror: "Downloading qorvane/dravenhold-recomp from mirror.example.org: 45.2 MB of
  // 120.0 MB (8.1 MB/s)".
  return tr("Downloading {repo} from {mirror}: {size} of {total} ({rate})",
            {{"repo", repo}, {"mirror", mirror}, {"size", size}, {"total", all}, {"rate", rate}});
}

std::string progressText(const std::string& repo, uint64_t got, int64_t total, double bytesPerSecond) {
  std::string s = "Downloading " + repo + ": " + sizeText(got);
  if (total >= 0) s += " of " + sizeText(uint64_t(total));
  return s + " (" + sizeText(uint64_t(bytesPerSecond > 0 ? bytesPerSecond + 0.5 : 0)) + "/s)";
}

}  // namespace recomp::downloads
