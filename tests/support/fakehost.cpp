/*
 * Serves canned bodies over loopback HTTP from a background thread, in place of a real code host.
 * Tests fill a map from request path to body, and one catch-all GET handler looks each request up
 * there, counting it even when the answer is 404. The handler runs on the server's threads while
 * tests add bodies and read the count, so one mutex guards both the map and the counter.
 */
#include "support/fakehost.h"

#include <httplib.h>

#include <chrono>

FakeHost::FakeHost() : server_(std::make_unique<httplib::Server>()) {
  server_->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mu_);
    requests_++;
    std::string key = req.path;
    // Of the query only per_page enters the key, so a releases request has to carry per_page=5 to
    // match what releases() stored.
    if (req.has_param("per_page")) key += "?per_page=" + req.get_param_value("per_page");
    auto it = bodies_.find(key);
    if (it == bodies_.end()) {
      res.status = 404;
      res.set_content("Not Found", "text/plain");
      return;
    }
    res.set_content(it->second, "application/octet-stream");
  });
  port_ = server_->bind_to_any_port("127.0.0.1");  // listening from here on
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only reaches a server that is running.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHost::~FakeHost() {
  // stop() makes listen_after_bind() return; a join before it would wait forever.
  server_->stop();
  thread_.join();
}

std::string FakeHost::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeHost::archive(const std::string& repo, const std::string& ref, const std::string& zip) {
  std::lock_guard<std::mutex> lock(mu_);
  bodies_["/" + repo + "/archive/" + ref + ".zip"] = zip;
}

void FakeHost::releases(const std::string& repo, const std::string& json) {
  std::lock_guard<std::mutex> lock(mu_);
  bodies_["/repos/" + repo + "/releases?per_page=5"] = json;
}

int FakeHost::requests() {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}
