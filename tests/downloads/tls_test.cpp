// SPDX-License-Identifier: MIT
// The Linux client asks for TLS 1.2 at least: a server that speaks only
// TLS 1.1 (OpenSSL's own s_server, allowed to by a configuration of its
// own) is refused in the handshake, before its certificate is looked at.
// A client without the floor gets as far as the certificate, which, made
// here, no authority has signed.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "downloads/http.h"
#include "support/testutil.h"

extern char** environ;

namespace {

using namespace recomp;
using namespace recomp::downloads;

// A port that was free a moment ago.
int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return -1;
  ::close(fd);
  return ntohs(a.sin_port);
}

bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

TEST(Tls, NothingBelowTls12) {
  if (::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl program to serve TLS 1.1";
  TempDir t;
  const std::string dir = t.path();
  ASSERT_EQ(::system(("cd '" + dir + "' && openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 "
                      "-keyout key.pem -out cert.pem >/dev/null 2>&1").c_str()),
            0);
  const std::string conf = t.file("legacy.cnf",
                                  "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = legacy\n"
                                  "[legacy]\nMinProtocol = TLSv1\nCipherString = DEFAULT@SECLEVEL=0\n");
  const int port = freePort();
  ASSERT_GT(port, 0);
  // The server alone gets the configuration that lets it speak TLS 1.1.
  std::vector<std::string> envs{"OPENSSL_CONF=" + conf};
  for (char** e = environ; *e; e++)
    if (std::string(*e).rfind("OPENSSL_CONF=", 0) != 0) envs.push_back(*e);
  std::vector<char*> envp;
  for (std::string& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{"openssl", "s_server", "-quiet", "-www", "-tls1_1", "-accept", std::to_string(port),
                                "-cert", dir + "/cert.pem", "-key", dir + "/key.pem"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t server = -1;
  ASSERT_EQ(::posix_spawnp(&server, "openssl", nullptr, nullptr, argv.data(), envp.data()), 0);
  for (int i = 0; i < 500 && !accepts(port); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ScopedEnv env{{"no_proxy", "127.0.0.1"}, {"NO_PROXY", "127.0.0.1"}, {"https_proxy", std::nullopt},
                {"HTTPS_PROXY", std::nullopt}, {"all_proxy", std::nullopt}, {"ALL_PROXY", std::nullopt}};
  HttpOptions opt;
  opt.timeoutMs = 20000;
  const HttpResult r = httpGet(
      "https://127.0.0.1:" + std::to_string(port) + "/", opt, [](const HttpHead&) { return Error(); },
      [](const char*, size_t) { return Error(); });
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  ASSERT_TRUE(r.error);
  EXPECT_NE(base::toLower(r.error.text()).find("protocol version"), std::string::npos) << r.error.text();
  EXPECT_EQ(base::toLower(r.error.text()).find("certificate"), std::string::npos) << r.error.text();
}

}  // namespace
