// Error values and results.
//
// Operations return Result<T> (a value or an Error) or Status (nothing or an Error); nothing is
// thrown across a module boundary. An Error is its message text and a small code beside it, 0
// unless the failure is one a caller must tell apart (the HTTP status of a site's refusal). Each
// layer that passes an error up adds its context once with Wrap: Wrap("template fetch failed",
// err) reads "template fetch failed: <inner message>" and keeps the inner code.
//
// Thread safety: plain values; copies may be used from any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace zarvel {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message, int code = 0) : message_(std::move(message)), code_(code) {}

  const std::string& Message() const { return message_; }
  int Code() const { return code_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string message_;
  int code_ = 0;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

// The failure value to return from an operation: `return Fail("no such build");`.
inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> Fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// "context: inner message".
inline Error Wrap(std::string_view context, const Error& inner) {
  std::string text;
  text.reserve(context.size() + 2 + inner.Message().size());
  text.append(context).append(": ").append(inner.Message());
  return Error(std::move(text), inner.Code());
}

// The success value of a Status.
inline Status Ok() { return {}; }

}  // namespace zarvel
