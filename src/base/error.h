// SPDX-License-Identifier: MIT
// Errors travel beside results; nothing is thrown across module boundaries.
//
// An Error is either success (the default) or a failure with a text for
// people and a kind for code: callers that must tell one failure from
// another (the end of a stream, a name already taken, a cancelled transfer)
// compare kinds, never texts. The vocabulary type of every module, so it
// lives in `recomp` itself.
#pragma once
#include <string>
#include <utility>

#include "base/lang.h"

namespace recomp {

class [[nodiscard]] Error {
 public:
  enum class Kind {
    kNone,       // success
    kEof,        // the normal end of a stream
    kNotFound,   // no such file, folder or program
    kExists,     // the name is taken
    kCancelled,  // stopped on request
    kNoSpace,    // the disk is (or would be) full
    kBusy,       // held by someone else (a lock)
    kOther,
  };

  Error() = default;
  static Error of(std::string text, Kind kind = Kind::kOther) { return Error(std::move(text), kind); }
  // A failure a user reads: text() is its English (the logs), shown() its
  // words in the user's language (base/lang.h).
  static Error said(const base::Message& m, Kind kind = Kind::kOther) {
    Error e(m.english(), kind);
    e.shown_ = m.shown();
    return e;
  }
  static Error eof() { return Error("EOF", Kind::kEof); }
  static Error cancelled(std::string text = "cancelled") { return Error(std::move(text), Kind::kCancelled); }
  // "context: wrapped": the wrapped error's text follows the context; its kind stays.
  static Error wrap(const std::string& context, const Error& e) { return Error(context + ": " + e.text(), e.kind_); }

  explicit operator bool() const { return kind_ != Kind::kNone; }
  Kind kind() const { return kind_; }
  bool is(Kind k) const { return kind_ == k; }
  const std::string& text() const { return text_; }
  // For a screen: the user's language where the error was said so, else text().
  const std::string& shown() const { return shown_.empty() ? text_ : shown_; }

 private:
  Error(std::string text, Kind kind) : kind_(kind == Kind::kNone ? Kind::kOther : kind), text_(std::move(text)) {}
  Kind kind_ = Kind::kNone;
  std::string text_;
  std::string shown_;  // empty: text_ is what a user reads too
};

}  // namespace recomp
