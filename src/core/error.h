// Errors travel beside results; nothing is thrown across module boundaries.
#pragma once
#include <string>
#include <utility>

class Error {
 public:
  Error() = default;
  static Error of(std::string text) { return Error(std::move(text)); }
  // "context: wrapped" — the wrapped error's text follows the context.
  static Error wrap(const std::string& context, const Error& e) { return Error(context + ": " + e.text()); }

  explicit operator bool() const { return failed_; }
  const std::string& text() const { return text_; }

 private:
  explicit Error(std::string text) : failed_(true), text_(std::move(text)) {}
  bool failed_ = false;
  std::string text_;
};
