// A local stand-in for the code host on 127.0.0.1: archives by repository
// and ref, a releases list, and statuses on demand. Requests are counted.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

class FakeHost {
 public:
  FakeHost();
  ~FakeHost();
  std::string url() const;  // http://127.0.0.1:PORT
  // GET /<repo>/archive/<ref>.zip answers with this archive.
  void archive(const std::string& repo, const std::string& ref, const std::string& zip);
  // GET /repos/<repo>/releases?per_page=5 answers with this body.
  void releases(const std::string& repo, const std::string& json);
  int requests();

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::map<std::string, std::string> bodies_;
  int requests_ = 0;
};
