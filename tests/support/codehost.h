// SPDX-License-Identifier: MIT
// A stand-in for the code host on 127.0.0.1 and a free port: fixed answers
// by path, with the faults of real networks on demand: redirects, answers
// that come late or never, bodies that break off, drip or stall, ranges
// and validators, a wrong or missing Content-Length; or, for a proxy's
// requests, a stand-in for the proxy.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fake {

struct Reply {
  Reply() = default;
  Reply(int s, std::string b, std::string loc = "") : status(s), body(std::move(b)), location(std::move(loc)) {}
  int status = 200;
  std::string body;
  std::string location;                   // sent as Location
  size_t cutAfter = std::string::npos;    // the connection drops after this many body bytes
  int cutCount = -1;                      // how many answers cutAfter applies to; -1: every one
  bool stall = false;                     // answers only after release()
  size_t stallAfter = std::string::npos;  // the body waits for release() after this many bytes
  int delayMs = 0;                        // the head comes this much later
  size_t bytesPerSecond = 0;              // the body's pace; 0: as fast as it goes
  // Answers "Range: bytes=N-" with 206 and the rest, when there is no
  // If-Range or it names this reply's ETag or Last-Modified; else with 200.
  bool ranges = false;
  std::string etag;                       // sent as ETag when not empty
  std::string lastModified;               // sent as Last-Modified when not empty
  // Faults of a server's 206: it ignores If-Range, or starts that many
  // bytes off the one asked for (the Content-Range says so, truthfully).
  bool ignoreIfRange = false;
  int64_t rangeShift = 0;
  int64_t length = -2;                    // Content-Length: -2 the body's size, -1 none (the close ends it)
  std::vector<std::string> headers;       // more header lines, as sent ("Location: /a")
};

struct Seen {
  std::string target;  // path and query (a whole address when asked as a proxy)
  std::map<std::string, std::string> headers;  // names in lower case
};

class CodeHost {
 public:
  CodeHost();
  ~CodeHost();
  CodeHost(const CodeHost&) = delete;
  CodeHost& operator=(const CodeHost&) = delete;

  std::string url() const;  // http://127.0.0.1:PORT
  // Answers GET path (without the query; a proxy's request for a whole
  // address counts by its path), and CONNECT host:port as a proxy would;
  // anything else gets 404.
  void on(const std::string& path, Reply r);
  // Answers the n-th GET of path with the n-th reply, and every one after
  // the last with the last.
  void onEach(const std::string& path, std::vector<Reply> rs);
  int hits(const std::string& path);
  int total();
  Seen last();
  std::vector<Seen> requests(const std::string& path);  // every GET of path, in order
  // Body bytes sent for path, over all its answers.
  uint64_t sent(const std::string& path);
  void release();

  struct Impl;

 private:
  std::shared_ptr<struct CodeHostState> st_;
  std::unique_ptr<Impl> impl_;  // the server: plain sockets (Winsock on Windows)
};

}  // namespace fake
