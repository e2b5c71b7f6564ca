// SPDX-License-Identifier: MIT
#include "support/codehost_common.h"


namespace fake {

void CodeHost::on(const std::string& path, Reply r) {
  std::lock_guard<std::mutex> lk(st_->mu);
  st_->replies[path] = std::move(r);
}

int CodeHost::hits(const std::string& path) {
  std::lock_guard<std::mutex> lk(st_->mu);
  auto it = st_->hits.find(path);
  return it == st_->hits.end() ? 0 : it->second;
}

int CodeHost::total() {
  std::lock_guard<std::mutex> lk(st_->mu);
  return st_->total;
}

Seen CodeHost::last() {
  std::lock_guard<std::mutex> lk(st_->mu);
  return st_->last;
}

uint64_t CodeHost::sent(const std::string& path) {
  std::lock_guard<std::mutex> lk(st_->mu);
  auto it = st_->sent.find(path);
  return it == st_->sent.end() ? 0 : it->second;
}

void CodeHost::release() { st_->release(); }

}  // namespace fake
