// SPDX-License-Identifier: MIT
// The fake code host's server: a few lines over plain sockets (Winsock on
// Windows), one thread and one connection per request, so that every byte
// and every fault is exactly what the test asked for.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "base/text.h"
#include "support/codehost_common.h"

using namespace recomp::base;

namespace fake {

namespace {

#ifdef _WIN32
using Socket = SOCKET;
const Socket kNoSocket = INVALID_SOCKET;
void closeSocket(Socket s) { closesocket(s); }
constexpr int kSendFlags = 0, kShutWrite = SD_SEND, kShutBoth = SD_BOTH;
#else
using Socket = int;
const Socket kNoSocket = -1;
void closeSocket(Socket s) { ::close(s); }
// A client that has gone must not end the test with SIGPIPE.
constexpr int kSendFlags = MSG_NOSIGNAL, kShutWrite = SHUT_WR, kShutBoth = SHUT_RDWR;
#endif

const char* reasonPhrase(int code) {
  switch (code) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
  }
  return "Status";
}

bool sendAll(Socket s, const char* p, size_t n) {
  while (n > 0) {
    int w = int(send(s, p, int(std::min<size_t>(n, 1 << 20)), kSendFlags));
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// "bytes=N-": N; npos for anything else.
size_t rangeStart(const std::string& v) {
  if (!startsWith(v, "bytes=") || !endsWith(v, "-") || v.size() < 8) return std::string::npos;
  size_t n = 0;
  for (char c : v.substr(6, v.size() - 7)) {
    if (c < '0' || c > '9') return std::string::npos;
    n = n * 10 + size_t(c - '0');
  }
  return n;
}

// The body from off to end, cut at cut and paused at pause (offsets in the
// whole body), at the reply's pace.
void sendBody(Socket c, CodeHostState* st, const std::string& path, const Reply& r, size_t off, size_t cut) {
  const size_t end = std::min(cut, r.body.size());
  const auto start = std::chrono::steady_clock::now();
  size_t done = 0;  // bytes of this answer
  while (off < end) {
    if (off == r.stallAfter) st->waitForRelease();
    size_t n = std::min<size_t>(end - off, 1 << 16);
    if (off < r.stallAfter) n = std::min(n, r.stallAfter - off);
    if (r.bytesPerSecond > 0) {
      double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      size_t allowed = size_t(secs * double(r.bytesPerSecond)) + 1;
      if (allowed <= done) {
        auto wait = std::chrono::duration<double>(double(done + 1) / double(r.bytesPerSecond) - secs);
        if (!st->sleepFor(std::max(std::chrono::milliseconds(1),
                                   std::chrono::duration_cast<std::chrono::milliseconds>(wait))))
          return;
        continue;
      }
      n = std::min(n, allowed - done);
    }
    if (!sendAll(c, r.body.data() + off, n)) return;
    st->count(path, n);
    off += n;
    done += n;
  }
}

void serve(Socket c, CodeHostState* st) {
  std::string req;
  char buf[4096];
  while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
    int n = int(recv(c, buf, sizeof(buf), 0));
    if (n <= 0) return;
    req.append(buf, size_t(n));
  }
  std::vector<std::string> lines = splitString(req.substr(0, req.find("\r\n\r\n")), "\r\n");
  std::vector<std::string> first = splitString(lines.empty() ? "" : lines[0], " ");
  Seen seen;
  seen.target = first.size() > 1 ? first[1] : "/";
  for (size_t i = 1; i < lines.size(); i++) {
    size_t colon = lines[i].find(':');
    if (colon != std::string::npos) seen.headers[toLower(lines[i].substr(0, colon))] = trimSpace(lines[i].substr(colon + 1));
  }
  std::string path = seen.target.substr(0, seen.target.find('?'));
  std::string range = seen.headers.count("range") ? seen.headers["range"] : "";
  int nth = 0;
  Reply r = first.empty() || first[0] != "GET" ? Reply(404, "no such thing") : st->answer(path, std::move(seen), nth);
  if (r.delayMs > 0 && !st->sleepFor(std::chrono::milliseconds(r.delayMs))) return;
  if (r.stall) st->waitForRelease();

  size_t from = 0;
  std::string head;
  size_t want = rangeStart(range);
  if (r.ranges && r.status == 200 && want != std::string::npos && want < r.body.size()) {
    from = want;
    r.status = 206;
    head += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(r.body.size() - 1) + "/" +
            std::to_string(r.body.size()) + "\r\n";
  }
  if (r.ranges) head += "Accept-Ranges: bytes\r\n";
  if (r.length == -2) head += "Content-Length: " + std::to_string(r.body.size() - from) + "\r\n";
  if (r.length >= 0) head += "Content-Length: " + std::to_string(r.length) + "\r\n";
  if (!r.location.empty()) head += "Location: " + r.location + "\r\n";
  head = "HTTP/1.1 " + std::to_string(r.status) + " " + reasonPhrase(r.status) +
         "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n" + head + "\r\n";
  if (!sendAll(c, head.data(), head.size())) return;
  bool cut = r.cutCount < 0 || nth < r.cutCount;
  sendBody(c, st, path, r, from, cut ? r.cutAfter : std::string::npos);
}

}  // namespace

struct CodeHost::Impl {
  Socket listener = kNoSocket;
  int port = 0;
  std::thread acceptor;
  std::mutex mu;
  std::vector<std::thread> conns;
  std::set<Socket> open;  // connections being served
};

CodeHost::CodeHost() : st_(std::make_shared<CodeHostState>()), impl_(std::make_unique<Impl>()) {
#ifdef _WIN32
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
#endif
  Impl* im = impl_.get();
  CodeHostState* st = st_.get();
  im->listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  bind(im->listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  listen(im->listener, 64);
  socklen_t len = sizeof(addr);
  getsockname(im->listener, reinterpret_cast<sockaddr*>(&addr), &len);
  im->port = ntohs(addr.sin_port);
  im->acceptor = std::thread([im, st] {
    for (;;) {
      Socket c = accept(im->listener, nullptr, nullptr);
      if (c == kNoSocket) return;
      std::lock_guard<std::mutex> lk(im->mu);
      im->open.insert(c);
      im->conns.emplace_back([im, st, c] {
        serve(c, st);
        {
          std::lock_guard<std::mutex> lk2(im->mu);
          im->open.erase(c);
        }
        shutdown(c, kShutWrite);
        closeSocket(c);
      });
    }
  });
}

CodeHost::~CodeHost() {
  st_->release();
  st_->close();
  // Shutting the listener down wakes accept on Linux; closing it does on Windows.
  shutdown(impl_->listener, kShutBoth);
  closeSocket(impl_->listener);
  impl_->acceptor.join();
  {
    std::lock_guard<std::mutex> lk(impl_->mu);
    for (Socket c : impl_->open) shutdown(c, kShutBoth);
  }
  for (std::thread& t : impl_->conns) t.join();
#ifdef _WIN32
  WSACleanup();
#endif
}

std::string CodeHost::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

}  // namespace fake
