// SPDX-License-Identifier: MIT
// What the Windows variants of the term module share: an owning handle and
// a process-thread attribute list. Not for use outside the module.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace recomp::term::win {

// A kernel handle, closed when it goes. Both null and INVALID_HANDLE_VALUE
// count as none.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) reset(std::exchange(o.h_, nullptr));
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  void reset(HANDLE h = nullptr) {
    if (valid()) CloseHandle(h_);
    h_ = h;
  }
  HANDLE get() const { return h_; }
  HANDLE release() { return std::exchange(h_, nullptr); }
  HANDLE* out() {  // for APIs that hand a new handle back
    reset();
    return &h_;
  }
  bool valid() const { return h_ && h_ != INVALID_HANDLE_VALUE; }
  explicit operator bool() const { return valid(); }

 private:
  HANDLE h_ = nullptr;
};

// A process-thread attribute list, deleted on every way out.
class AttrList {
 public:
  explicit AttrList(DWORD count) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, count, 0, &size);
    buf_.resize(size);
    auto* l = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf_.data());
    if (size && InitializeProcThreadAttributeList(l, count, 0, &size)) list_ = l;
  }
  ~AttrList() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  AttrList(const AttrList&) = delete;
  AttrList& operator=(const AttrList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<unsigned char> buf_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Our environment with the additions (a later one winning), sorted by name
// without regard to case as CreateProcess expects, in one block.
std::wstring environmentBlock(const std::vector<std::pair<std::string, std::string>>& add);

// Ends the process pid and what it started: with a job, by ending the job
// (TerminateJobObject), which holds the whole tree. Without one (none could
// be made), taskkill walks the tree by parent ids, and where it could not do
// it (missing, or without /T as under Wine) the process itself still ends.
// With byId false the id may already name another process, so only the job
// is ended.
void killJobTree(int64_t pid, HANDLE job, bool byId);
// Ends every process in the job; returns once it is empty (at most 5 s).
void endJob(HANDLE job);

}  // namespace recomp::term::win
