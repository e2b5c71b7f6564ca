// Windows has no cpp-httplib build here; a few lines of Winsock serve the
// same answers, one connection per request.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <thread>
#include <vector>

#include "base/text.h"
#include "support/codehost_common.h"

using namespace recomp::base;

namespace fake {

namespace {

const char* reasonPhrase(int code) {
  switch (code) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
  }
  return "Status";
}

bool sendAll(SOCKET s, const char* p, size_t n) {
  while (n > 0) {
    int w = send(s, p, int(std::min<size_t>(n, 1 << 20)), 0);
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

void serve(SOCKET c, CodeHostState* st) {
  std::string req;
  char buf[4096];
  while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
    int n = recv(c, buf, sizeof(buf), 0);
    if (n <= 0) {
      closesocket(c);
      return;
    }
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
  Reply r = st->answer(path, std::move(seen));
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + reasonPhrase(r.status) +
                     "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\nContent-Length: " +
                     std::to_string(r.body.size()) + "\r\n";
  if (!r.location.empty()) head += "Location: " + r.location + "\r\n";
  head += "\r\n";
  size_t end = std::min(r.cutAfter, r.body.size()), pause = std::min(r.stallAfter, end);
  if (sendAll(c, head.data(), head.size()) && sendAll(c, r.body.data(), pause)) {
    if (pause < end) st->waitForRelease();
    sendAll(c, r.body.data() + pause, end - pause);
  }
  shutdown(c, SD_SEND);
  closesocket(c);
}

}  // namespace

struct CodeHost::Impl {
  SOCKET listener = INVALID_SOCKET;
  int port = 0;
  std::thread acceptor;
  std::mutex mu;
  std::vector<std::thread> conns;
};

CodeHost::CodeHost() : st_(std::make_shared<CodeHostState>()), impl_(std::make_unique<Impl>()) {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  Impl* im = impl_.get();
  CodeHostState* st = st_.get();
  im->listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  bind(im->listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  listen(im->listener, 16);
  int len = sizeof(addr);
  getsockname(im->listener, reinterpret_cast<sockaddr*>(&addr), &len);
  im->port = ntohs(addr.sin_port);
  im->acceptor = std::thread([im, st] {
    for (;;) {
      SOCKET c = accept(im->listener, nullptr, nullptr);
      if (c == INVALID_SOCKET) return;
      std::lock_guard<std::mutex> lk(im->mu);
      im->conns.emplace_back(serve, c, st);
    }
  });
}

CodeHost::~CodeHost() {
  st_->release();
  closesocket(impl_->listener);
  impl_->acceptor.join();
  for (std::thread& t : impl_->conns) t.join();
  WSACleanup();
}

std::string CodeHost::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

}  // namespace fake
