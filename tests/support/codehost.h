// A stand-in for the code host on 127.0.0.1 and a free port: fixed answers
// by path, with redirects, bodies that break off and answers that stall.
#pragma once
#include <map>
#include <memory>
#include <string>

namespace fake {

struct Reply {
  Reply() = default;
  Reply(int s, std::string b, std::string loc = "") : status(s), body(std::move(b)), location(std::move(loc)) {}
  int status = 200;
  std::string body;
  std::string location;                 // sent as Location
  size_t cutAfter = std::string::npos;  // the connection drops after this many body bytes
  bool stall = false;                   // answers only after release()
  size_t stallAfter = std::string::npos;  // the body waits for release() after this many bytes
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
  void release();

  struct Impl;

 private:
  std::shared_ptr<struct CodeHostState> st_;
  std::unique_ptr<Impl> impl_;  // the server: cpp-httplib, or Winsock on Windows
};

}  // namespace fake
