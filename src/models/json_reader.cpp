/*
 * Walks JSON text from front to back with one position, pos_, moved by each read. The caller asks
 * Peek for the kind of the next value, consumes it with the matching Read call or Skip, and lets
 * NextMember or NextElement handle the separators and closing brackets between values. Syntax
 * errors go through unexpected, which reports the character at pos_, so code that fails first
 * leaves pos_ on the offender. Finish comes last and rejects trailing text.
 */
#include "models/json_reader.h"

#include <fmt/format.h>

#include "util/strings.h"

namespace zarvel::models {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";


// Control and non-ASCII bytes are shown as hex, so the message stays printable: a tab reads "byte
// 0x09".
std::string describeChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F) return fmt::format("'{}'", c);
  return fmt::format("byte 0x{:02x}", byte);
}

}  // namespace

void JsonReader::unexpected(std::string_view context) const {
  // At the end there is no character to show, so the context is dropped.
  if (pos_ >= text_.size()) throw JsonSyntaxError("unexpected end of JSON input");
  throw JsonSyntaxError(fmt::format("invalid character {} {} at offset {}", describeChar(text_[pos_]), context, pos_));
}

void JsonReader::expect(char c, std::string_view context) {
  skipSpace();
  if (pos_ >= text_.size() || text_[pos_] != c) unexpected(context);
  ++pos_;
}

// Decides by the first character alone and consumes only white space: "tru" counts as Bool here
// and fails in ReadBool.
JsonReader::Kind JsonReader::Peek() {
  skipSpace();
  if (pos_ >= text_.size()) unexpected("");
  switch (text_[pos_]) {
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Bool;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    case '-':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      return Kind::Number;
    default: unexpected("looking for beginning of value");
  }
}

void JsonReader::readLiteral(std::string_view literal) {
  if (text_.substr(pos_, literal.size()) != literal) {
    // Point at the first character that differs.
    while (pos_ < text_.size() && !literal.empty() && text_[pos_] == literal.front()) ++pos_, literal.remove_prefix(1);
    unexpected("in literal");
  }
  pos_ += literal.size();
}

void JsonReader::ReadNull() {
  skipSpace();
  readLiteral("null");
}

bool JsonReader::ReadBool() {
  skipSpace();
  if (pos_ < text_.size() && text_[pos_] == 't') {
    readLiteral("true");
    return true;
  }
  readLiteral("false");
  return false;
}

void JsonReader::ReadString(std::string& out) {
  expect('"', "looking for beginning of string");
  out.clear();
  while (true) {
    // The plain run up to the next byte that needs a look.
    const size_t start = pos_;
    while (pos_ < text_.size()) {
      const auto byte = static_cast<unsigned char>(text_[pos_]);
      if (byte == '"' || byte == '\\' || byte < 0x20 || byte >= 0x80) break;
      ++pos_;
    }
    out.append(text_.data() + start, pos_ - start);
    if (pos_ >= text_.size()) unexpected("");
    const auto byte = static_cast<unsigned char>(text_[pos_]);
    if (byte == '"') {
      ++pos_;
      return;
    }
    if (byte < 0x20) unexpected("in string literal");
    if (byte >= 0x80) {
      char32_t rune;
      const size_t length = util::DecodeRune(text_, pos_, rune);
      if (length == 0) {
        // Only one byte is passed over, so each undecodable byte yields its own U+FFFD and
        // decoding resumes at the next one.
        out.append(kReplacement);
        ++pos_;
      } else {
        out.append(text_.data() + pos_, length);
        pos_ += length;
      }
      continue;
    }
    // An escape.
    ++pos_;
    if (pos_ >= text_.size()) unexpected("");
    const char escape = text_[pos_++];
    switch (escape) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        const auto hex4 = [&]() -> int {
          int value = 0;
          for (int i = 0; i < 4; ++i) {
            const int digit = pos_ < text_.size() ? util::HexDigitValue(text_[pos_]) : -1;
            if (digit < 0) unexpected("in \\u hexadecimal character escape");
            value = value * 16 + digit;
            ++pos_;
          }
          return value;
        };
        char32_t rune = static_cast<char32_t>(hex4());
        if (rune >= 0xD800 && rune <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
          const size_t saved = pos_;
          pos_ += 2;
          const auto low = static_cast<char32_t>(hex4());
          if (low >= 0xDC00 && low <= 0xDFFF) {
            rune = 0x10000 + ((rune - 0xD800) << 10) + (low - 0xDC00);
          } else {
            pos_ = saved;  // read the second escape on its own
          }
        }
        if (rune >= 0xD800 && rune <= 0xDFFF) {
          out.append(kReplacement);
        } else {
          util::AppendUTF8(out, rune);
        }
        break;
      }
      default:
        // pos_ is already past the escape character; step back so that the error names it.
        --pos_;
        unexpected("in string escape code");
    }
  }
}

JsonReader::Number JsonReader::ReadNumber() {
  skipSpace();
  const size_t start = pos_;
  const auto digit = [&] { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; };
  Number number;
  number.integer = true;
  if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
  if (!digit()) unexpected("in numeric literal");
  // A leading zero stands alone: "012" ends after the 0, and the separator or end check that
  // follows rejects the 1.
  if (text_[pos_] == '0') {
    ++pos_;
  } else {
    while (digit()) ++pos_;
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    number.integer = false;
    if (!digit()) unexpected("after decimal point in numeric literal");
    while (digit()) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    number.integer = false;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (!digit()) unexpected("in exponent of numeric literal");
    while (digit()) ++pos_;
  }
  // A view into the input, without a copy: it is valid only as long as the text given to the
  // reader.
  number.text = text_.substr(start, pos_ - start);
  return number;
}

void JsonReader::BeginObject() {
  expect('{', "looking for beginning of object");
  // Objects and arrays share depth_, which goes down again at the closing bracket. The limit
  // bounds the recursion of Skip and of the record decoder on the stack: level 1000 passes, 1001
  // throws.
  if (++depth_ > kMaxDepth) throw JsonSyntaxError("exceeded max depth");
}

bool JsonReader::NextMember(bool& first, std::string& key) {
  skipSpace();
  // The closing brace is looked for only before the comma, so `{"a":1,}` fails below for want of a
  // key.
  if (pos_ < text_.size() && text_[pos_] == '}') {
    ++pos_;
    --depth_;
    return false;
  }
  if (!first) {
    expect(',', "after object key:value pair");
    skipSpace();
  }
  first = false;
  // Tested here, ahead of ReadString, so that the error speaks of a key.
  if (pos_ >= text_.size() || text_[pos_] != '"') unexpected("looking for beginning of object key string");
  ReadString(key);
  expect(':', "after object key");
  return true;
}

void JsonReader::BeginArray() {
  expect('[', "looking for beginning of array");
  if (++depth_ > kMaxDepth) throw JsonSyntaxError("exceeded max depth");
}

bool JsonReader::NextElement(bool& first) {
  skipSpace();
  if (pos_ < text_.size() && text_[pos_] == ']') {
    ++pos_;
    --depth_;
    return false;
  }
  // For `[1,]` the comma is taken and true returned; the caller's read of the element then fails
  // at the bracket.
  if (!first) expect(',', "after array element");
  first = false;
  return true;
}

void JsonReader::Skip() {
  // Reused for keys and string contents, both thrown away; strings are still decoded so that bad
  // escapes are found.
  std::string scratch;
  switch (Peek()) {
    case Kind::Null: ReadNull(); return;
    case Kind::Bool: ReadBool(); return;
    case Kind::Number: ReadNumber(); return;
    case Kind::String: ReadString(scratch); return;
    case Kind::Array: {
      BeginArray();
      bool first = true;
      while (NextElement(first)) Skip();
      return;
    }
    case Kind::Object: {
      BeginObject();
      bool first = true;
      while (NextMember(first, scratch)) Skip();
      return;
    }
  }
}

void JsonReader::Finish() {
  skipSpace();
  if (pos_ != text_.size()) unexpected("after top-level value");
}

}  // namespace zarvel::models
