#include <httplib.h>

#include <thread>

#include "support/codehost_common.h"
#include "base/text.h"

using namespace recomp::base;

namespace fake {

struct CodeHost::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
};

CodeHost::CodeHost() : st_(std::make_shared<CodeHostState>()), impl_(std::make_unique<Impl>()) {
  Impl* im = impl_.get();
  CodeHostState* st = st_.get();
  im->server.Get(".*", [st](const httplib::Request& req, httplib::Response& res) {
    Seen seen{req.target, {}};
    for (const auto& [k, v] : req.headers) {
      std::string name = toLower(k);
      // httplib's own notes about the connection, not sent by the client.
      if (name == "remote_addr" || name == "remote_port" || name == "local_addr" || name == "local_port") continue;
      seen.headers[name] = v;
    }
    Reply r = st->answer(req.path, std::move(seen));
    res.status = r.status;
    if (!r.location.empty()) res.set_header("Location", r.location);
    if (r.cutAfter >= r.body.size() && r.stallAfter >= r.body.size()) {
      res.set_content(r.body, "application/octet-stream");
      return;
    }
    auto body = std::make_shared<std::string>(std::move(r.body));
    size_t cut = r.cutAfter, pause = r.stallAfter;
    res.set_content_provider(body->size(), "application/octet-stream",
                             [body, cut, pause, st](size_t off, size_t len, httplib::DataSink& sink) {
                               if (off >= cut) return false;  // drops the connection
                               if (off == pause) st->waitForRelease();
                               size_t end = std::min({off + len, cut, off < pause ? pause : body->size()});
                               sink.write(body->data() + off, end - off);
                               return true;
                             });
  });
  im->port = im->server.bind_to_any_port("127.0.0.1");
  im->thread = std::thread([im] { im->server.listen_after_bind(); });
  // A stop before the accept loop runs would be missed and the join would hang.
  while (!im->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

CodeHost::~CodeHost() {
  st_->release();
  impl_->server.stop();
  impl_->thread.join();
}

std::string CodeHost::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

}  // namespace fake
