/*
 * Implements the functions that templates can call and the table that finds them by name.
 * FindFunction hands out a table row, whose implementation takes the argument values and a
 * CallContext and returns a Value or an error. Functions that can work out the size of their
 * result compare it with the context's maxSize before allocating, while those that escape or
 * change case check the finished text. EscapeKotlin and EscapeXML can also be called directly,
 * without a limit, and share one escaping loop.
 */
#include "template_engine/functions.h"

#include <fmt/format.h>

#include <array>

#include "template_engine/case_mapping.h"
#include "util/strings.h"

namespace zarvel::template_engine {
namespace internal {
namespace {

using Args = std::span<const Value* const>;

// A result of exactly maxSize bytes is still accepted.
Status checkSize(size_t size, const CallContext& context) {
  if (size > context.maxSize) return Fail(fmt::format("result larger than {} bytes", context.maxSize));
  return Ok();
}

// For functions whose result length is known only once the text has been made.
Result<Value> textResult(std::string text, const CallContext& context) {
  if (auto status = checkSize(text.size(), context); !status) return Fail(status.error());
  return Value(std::move(text));
}

using ByteSet = std::array<bool, 256>;

constexpr ByteSet byteSet(std::string_view bytes) {
  ByteSet set{};
  // The cast matters here and in escapeEach: where char is signed, a byte of 0x80 or above would
  // be a negative index.
  for (const char c : bytes) set[static_cast<unsigned char>(c)] = true;
  return set;
}

// Replaces each byte of `specials` by its escape, copying the runs between them whole.
template <typename EscapeOf>
std::string escapeEach(std::string_view s, const ByteSet& specials, EscapeOf escapeOf) {
  std::string out;
  // The extra eighth is only a guess at the room for escapes; the string still grows when there
  // are more.
  out.reserve(s.size() + s.size() / 8);
  size_t from = 0;
  for (size_t at = 0; at < s.size(); ++at) {
    if (!specials[static_cast<unsigned char>(s[at])]) continue;
    // `from` is the start of the run not yet copied. For a"b the quote at index 1 first copies
    // "a", then its escape, and moves `from` to 2; the append after the loop copies "b".
    out.append(s.substr(from, at - from)).append(escapeOf(s[at]));
    from = at + 1;
  }
  out.append(s.substr(from));
  return out;
}

Result<Value> escapeKotlin(Args args, const CallContext& context) {
  return textResult(EscapeKotlin(args[0]->AsText()), context);
}

Result<Value> escapeXML(Args args, const CallContext& context) {
  return textResult(EscapeXML(args[0]->AsText()), context);
}

Result<Value> capitalizeFirst(Args args, const CallContext& context) {
  return textResult(CapitalizeFirst(args[0]->AsText()), context);
}

Result<Value> toLower(Args args, const CallContext& context) {
  return textResult(ToLowerUnicode(args[0]->AsText()), context);
}

Result<Value> toUpper(Args args, const CallContext& context) {
  return textResult(ToUpperUnicode(args[0]->AsText()), context);
}

// The length of the UTF-8 character at s[pos], 1 for a byte that starts none (as Go steps over
// invalid bytes).
size_t sequenceLength(std::string_view s, size_t pos) {
  char32_t rune;
  const size_t length = util::DecodeRune(s, pos, rune);
  return length == 0 ? 1 : length;
}

// The arguments are the old text, the new text and last the text to search. Matches are counted
// first, so that the exact size is checked and reserved before anything is copied.
Result<Value> replace(Args args, const CallContext& context) {
  const std::string_view old = args[0]->AsText();
  const std::string_view replacement = args[1]->AsText();
  const std::string_view s = args[2]->AsText();
  std::string out;
  if (old.empty()) {
    // As Go's strings.Replace: the new text before each character and at the end.
    size_t characters = 0;
    for (size_t i = 0; i < s.size(); i += sequenceLength(s, i)) ++characters;
    // With n characters the new text goes in n + 1 times: "ab" with "-" gives "-a-b-", which is 2
    // + 3 * 1 = 5 bytes.
    if (auto status = checkSize(s.size() + (characters + 1) * replacement.size(), context); !status) {
      return Fail(status.error());
    }
    out.reserve(s.size() + (characters + 1) * replacement.size());
    for (size_t i = 0; i < s.size();) {
      const size_t length = sequenceLength(s, i);
      out.append(replacement).append(s.substr(i, length));
      i += length;
    }
    out.append(replacement);
    return Value(std::move(out));
  }
  size_t count = 0;
  // The search resumes after each match, so matches do not overlap: "aaa" holds "aa" once. The
  // copying loop below must step the same way, or the computed size would be wrong.
  for (size_t at = s.find(old); at != std::string_view::npos; at = s.find(old, at + old.size())) ++count;
  if (count == 0) return Value(std::string(s));
  // The subtraction cannot go below zero, because matches that do not overlap take up at most the
  // whole text. Replacing "an" by "x" in "banana" gives 6 - 4 + 2 = 4 bytes, "bxxa".
  const size_t size = s.size() - count * old.size() + count * replacement.size();
  if (auto status = checkSize(size, context); !status) return Fail(status.error());
  out.reserve(size);
  size_t from = 0;
  for (size_t at = s.find(old); at != std::string_view::npos; at = s.find(old, from)) {
    out.append(s.substr(from, at - from)).append(replacement);
    from = at + old.size();
  }
  out.append(s.substr(from));
  return Value(std::move(out));
}

// Here the text to search comes first, unlike in replace. An empty second argument is always
// found.
Result<Value> contains(Args args, const CallContext&) {
  const bool found = args[0]->AsText().find(args[1]->AsText()) != std::string_view::npos;
  return Result<Value>(std::in_place, found);
}

// Removes the prefix once at most: "aab" without "a" is "ab". Text that does not start with it
// comes back whole.
Result<Value> trimPrefix(Args args, const CallContext&) {
  std::string_view s = args[0]->AsText();
  if (s.starts_with(args[1]->AsText())) s.remove_prefix(args[1]->AsText().size());
  return Value(s);
}

Result<Value> trimSuffix(Args args, const CallContext&) {
  std::string_view s = args[0]->AsText();
  if (s.ends_with(args[1]->AsText())) s.remove_suffix(args[1]->AsText().size());
  return Value(s);
}

Result<Value> trimHash(Args args, const CallContext&) {
  std::string_view s = args[0]->AsText();
  if (s.starts_with('#')) s.remove_prefix(1);
  return Value(s);
}

Result<Value> split(Args args, const CallContext& context) {
  const std::string_view s = args[0]->AsText();
  const std::string_view separator = args[1]->AsText();
  ValueList pieces;
  if (separator.empty()) {
    // As Go's strings.Split: one piece per character.
    size_t count = 0;
    for (size_t i = 0; i < s.size(); i += sequenceLength(s, i)) ++count;
    // Each piece is charged the size of a Value on top of the text's bytes, so splitting into very
    // many short pieces also meets the limit.
    if (auto status = checkSize(s.size() + count * sizeof(Value), context); !status) return Fail(status.error());
    pieces.reserve(count);
    for (size_t i = 0; i < s.size();) {
      const size_t length = sequenceLength(s, i);
      pieces.emplace_back(s.substr(i, length));
      i += length;
    }
    return Value::MakeList(std::move(pieces));
  }
  // n separators make n + 1 pieces, empty ones included: "a,,b" gives "a", "" and "b". Empty text
  // gives one empty piece here, but an empty list when the separator is empty too.
  size_t count = 1;
  for (size_t at = s.find(separator); at != std::string_view::npos; at = s.find(separator, at + separator.size())) {
    ++count;
  }
  if (auto status = checkSize(s.size() + count * sizeof(Value), context); !status) return Fail(status.error());
  pieces.reserve(count);
  size_t from = 0;
  for (size_t at = s.find(separator); at != std::string_view::npos; at = s.find(separator, from)) {
    pieces.emplace_back(s.substr(from, at - from));
    from = at + separator.size();
  }
  // The text after the last separator, empty when the text ends with one; this is the piece that
  // the initial 1 in `count` stands for.
  pieces.emplace_back(s.substr(from));
  return Value::MakeList(std::move(pieces));
}

// The first pass checks that every element is text and adds up the size, so the second can append
// without checks. Two elements "ab" and "c" with ", " between them need 2 + 2 + 1 = 5 bytes. An
// empty list gives empty text.
Result<Value> join(Args args, const CallContext& context) {
  const ValueList& list = args[0]->AsList();
  const std::string_view separator = args[1]->AsText();
  size_t size = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].GetKind() != Value::Kind::Text) {
      return Fail(fmt::format("element {} of the list has type {}, want text", i, list[i].TypeName()));
    }
    size += list[i].AsText().size() + (i > 0 ? separator.size() : 0);
  }
  if (auto status = checkSize(size, context); !status) return Fail(status.error());
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(list[i].AsText());
  }
  return Value(std::move(out));
}

Result<Value> hexToColor(Args args, const CallContext&) {
  std::string_view hex = args[0]->AsText();
  if (hex.starts_with('#')) hex.remove_prefix(1);
  // Text of another length gets a fixed default colour instead of an error. "#03dac6" becomes
  // "Color(0xFF03DAC6)", where the leading FF is the alpha channel, fully opaque.
  if (hex.size() != 6) return Value("Color(0xFF6200EE)");
  return Value("Color(0xFF" + ToUpperUnicode(hex) + ")");
}

Result<Value> inc(Args args, const CallContext&) {
  const int64_t n = args[0]->AsInt();
  // Tested before the addition, because signed overflow is undefined behaviour.
  if (n == INT64_MAX) return Fail("integer overflow");
  return Value(n + 1);
}

// Arguments alternate between key and value. A key given twice keeps its last value, and no
// arguments give an empty map.
Result<Value> dict(Args args, const CallContext&) {
  if (args.size() % 2 != 0) return Fail("dict requires even number of arguments");
  ValueMap entries;
  for (size_t i = 0; i < args.size(); i += 2) {
    if (args[i]->GetKind() != Value::Kind::Text) return Fail("dict keys must be strings");
    entries.insert_or_assign(std::string(args[i]->AsText()), *args[i + 1]);
  }
  return Value::MakeMap(std::move(entries));
}

// The implementations read these arguments by index and kind without checking them, so the list in
// a function's row must match what its code reads.
constexpr Param kText[] = {Param::Text};
constexpr Param kTextText[] = {Param::Text, Param::Text};
constexpr Param kTextTextText[] = {Param::Text, Param::Text, Param::Text};
constexpr Param kInt[] = {Param::Int};
constexpr Param kListText[] = {Param::List, Param::Text};

// dict has no parameter list and sets the flag, since it takes any number of arguments and checks
// them itself. A new function needs only a row here: the lookup and the list of names both follow
// from this table.
constexpr std::array kFunctions = {
    Function{"escapeKotlin", kText, false, escapeKotlin},
    Function{"escapeXML", kText, false, escapeXML},
    Function{"capitalizeFirst", kText, false, capitalizeFirst},
    Function{"toLower", kText, false, toLower},
    Function{"toUpper", kText, false, toUpper},
    Function{"replace", kTextTextText, false, replace},
    Function{"contains", kTextText, false, contains},
    Function{"trimPrefix", kTextText, false, trimPrefix},
    Function{"trimSuffix", kTextText, false, trimSuffix},
    Function{"trimHash", kText, false, trimHash},
    Function{"split", kTextText, false, split},
    Function{"join", kListText, false, join},
    Function{"hexToColor", kText, false, hexToColor},
    Function{"inc", kInt, false, inc},
    Function{"dict", {}, true, dict},
};

// Built at compile time in table order, so the span that FunctionNames returns stays valid for the
// whole run.
constexpr auto kNames = [] {
  std::array<std::string_view, kFunctions.size()> names{};
  for (size_t i = 0; i < kFunctions.size(); ++i) names[i] = kFunctions[i].name;
  return names;
}();

}  // namespace

// Names match exactly, case included. The pointer leads into the constant table, so callers may
// keep it; an unknown name gives null.
const Function* FindFunction(std::string_view name) {
  for (const Function& function : kFunctions) {
    if (function.name == name) return &function;
  }
  return nullptr;
}

}  // namespace internal

std::string EscapeKotlin(std::string_view text) {
  // One pass gives what the replacements give one after the other (backslash first), because
  // no replacement makes a character that a later one replaces.
  static constexpr internal::ByteSet kSpecials = internal::byteSet("\\\"\n\r\t$");
  // The escapes are string literals, so the views returned here never dangle. The special
  // characters are all ASCII, so bytes of multi-byte UTF-8 characters pass through unchanged.
  return internal::escapeEach(text, kSpecials, [](char c) -> std::string_view {
    switch (c) {
      case '\\': return "\\\\";
      case '"': return "\\\"";
      case '\n': return "\\n";
      case '\r': return "\\r";
      case '\t': return "\\t";
      // Only "$" gets here, because escapeEach calls this just for bytes in kSpecials. A byte
      // added to the set needs its own case, or it would come out as an escaped dollar sign.
      default: return "\\$";
    }
  });
}

// The single pass never looks at its own output, so the "&" of an escape just written is not
// escaped again. An entity already in the input is treated as plain text: "&lt;" becomes
// "&amp;lt;".
std::string EscapeXML(std::string_view text) {
  static constexpr internal::ByteSet kSpecials = internal::byteSet("&<>\"'");
  return internal::escapeEach(text, kSpecials, [](char c) -> std::string_view {
    switch (c) {
      case '&': return "&amp;";
      case '<': return "&lt;";
      case '>': return "&gt;";
      case '"': return "&quot;";
      default: return "&apos;";
    }
  });
}

std::span<const std::string_view> FunctionNames() { return internal::kNames; }

}  // namespace zarvel::template_engine
