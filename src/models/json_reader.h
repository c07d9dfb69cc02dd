// JsonReader: a strict pull reader of JSON text (RFC 8259), for decoding the site's answers
// straight into the build records without building a document tree first. Internal to the models
// library; json.h is the interface.
//
// The caller walks the values it expects (Peek tells what comes next) and Skips the rest; Skip
// still checks the syntax of what it passes. Strings come back as UTF-8: escapes are decoded, a
// lone surrogate escape and every byte that is not valid UTF-8 become U+FFFD. Nesting deeper than
// kMaxDepth is refused. Failures are thrown as JsonSyntaxError and never leave the models library.
//
// Thread safety: one reader belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zarvel::models {

struct JsonSyntaxError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class JsonReader {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };
  static constexpr int kMaxDepth = 1000;

  explicit JsonReader(std::string_view text) : text_(text) {}

  // The kind of the next value (after white space); a character that cannot start one fails.
  Kind Peek();

  void ReadNull();
  bool ReadBool();
  void ReadString(std::string& out);

  // A number; `integer` when it has neither a fraction nor an exponent.
  struct Number {
    std::string_view text;
    bool integer = false;
  };
  Number ReadNumber();

  // Objects: `bool first = true; BeginObject(); while (NextMember(first, key)) { read or Skip the value }`.
  void BeginObject();
  bool NextMember(bool& first, std::string& key);
  // Arrays: `bool first = true; BeginArray(); while (NextElement(first)) { read or Skip the value }`.
  void BeginArray();
  bool NextElement(bool& first);

  // Passes over one whole value.
  void Skip();
  // Fails unless only white space is left.
  void Finish();

 private:
  void skipSpace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
      ++pos_;
    }
  }
  [[noreturn]] void unexpected(std::string_view context) const;
  void expect(char c, std::string_view context);
  void readLiteral(std::string_view literal);

  std::string_view text_;
  size_t pos_ = 0;
  int depth_ = 0;
};

}  // namespace zarvel::models
