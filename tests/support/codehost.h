// SPDX-License-Identifier: MIT
// A stand-in for the code host on 127.0.0.1 and a free port: fixed answers
// by path, with the faults of real networks on demand: redirects, answers
// that come late or never, bodies that break off, drip or stall, ranges, a
// wrong or missing Content-Length.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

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
  bool ranges = false;                    // answers "Range: bytes=N-" with 206 and the rest
  int64_t length = -2;                    // Content-Length: -2 the body's size, -1 none (the close ends it)
};

struct Seen {
  std::string target;  // path and query
  std::map<std::string, std::string> headers;  // names in lower case
};

class CodeHost {
 public:
  CodeHost();
  ~CodeHost();
  CodeHost(const CodeHost&) = delete;
  CodeHost& operator=(const CodeHost&) = delete;

  std::string url() const;  // http://127.0.0.1:PORT
  // Answers GET path (without the query); anything else gets 404.
  void on(const std::string& path, Reply r);
  int hits(const std::string& path);
  int total();
  Seen last();
  // Body bytes sent for path, over all its answers.
  uint64_t sent(const std::string& path);
  void release();

  struct Impl;

 private:
  std::shared_ptr<struct CodeHostState> st_;
  std::unique_ptr<Impl> impl_;  // the server: plain sockets (Winsock on Windows)
};

}  // namespace fake
