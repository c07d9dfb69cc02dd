/*
 * Checks application ids and rewrites them for Kotlin sources. Both public functions walk the name
 * from dot to dot in the same way; ValidatePackageName hands each segment to checkSegment and
 * stops at the first failure, while KotlinPackageName quotes segments and refuses nothing. The
 * latter therefore expects a name that has already passed validation: a Java keyword such as
 * "class" would come out without backticks.
 */
#include "android/appdata/package_name.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "util/strings.h"

namespace zarvel::android::appdata {
namespace {

// Sorted, for binary search.
constexpr std::array<std::string_view, 53> kJavaKeywords = {
    "abstract", "assert",       "boolean",   "break",      "byte",      "case",      "catch",    "char",
    "class",    "const",        "continue",  "default",    "do",        "double",    "else",     "enum",
    "extends",  "false",        "final",     "finally",    "float",     "for",       "goto",     "if",
    "implements", "import",     "instanceof", "int",       "interface", "long",      "native",   "new",
    "null",     "package",      "private",   "protected",  "public",    "return",    "short",    "static",
    "strictfp", "super",        "switch",    "synchronized", "this",    "throw",     "throws",   "transient",
    "true",     "try",          "void",      "volatile",   "while",
};
// binary_search needs this order; a keyword added in the wrong place stops the build here instead
// of being missed at run time.
static_assert(std::ranges::is_sorted(kJavaKeywords));

constexpr std::array<std::string_view, 2> kReservedFirstSegments = {"android", "androidx"};

bool isJavaKeyword(std::string_view segment) { return std::ranges::binary_search(kJavaKeywords, segment); }

bool isLowerLetter(char c) { return c >= 'a' && c <= 'z'; }
bool isSegmentChar(char c) { return isLowerLetter(c) || (c >= '0' && c <= '9') || c == '_'; }

// The order of the tests decides the message when several rules are broken, and the empty test
// must come first because front() needs a character.
Status checkSegment(std::string_view segment, bool first) {
  if (segment.empty()) return Fail("package name cannot have empty segments");
  if (isJavaKeyword(segment)) return Fail(fmt::format("package segment '{}' is a Java keyword", segment));
  // Only the leading segment is barred, so "com.android.shop" passes.
  if (first && std::ranges::find(kReservedFirstSegments, segment) != kReservedFirstSegments.end()) {
    return Fail(
        fmt::format("package segment '{}' is Android reserved and cannot be used as the first segment", segment));
  }
  if (!isLowerLetter(segment.front())) {
    return Fail(fmt::format("package segment '{}' must start with a letter", segment));
  }
  for (size_t i = 0; i < segment.size();) {
    if (isSegmentChar(segment[i])) {
      ++i;
      continue;
    }
    char32_t rune;
    // Reached only for a byte outside the allowed set, so the loop ends here; decoding serves the
    // message, which quotes both bytes of an "é" rather than half of it.
    const size_t length = util::DecodeRune(segment, i, rune);
    // A byte that starts no well-formed character reads as U+FFFD.
    const std::string_view character = length == 0 ? std::string_view("\xEF\xBF\xBD") : segment.substr(i, length);
    return Fail(fmt::format("package segment '{}' contains invalid character '{}'", segment, character));
  }
  return Ok();
}

}  // namespace

std::string KotlinPackageName(std::string_view name) {
  // Kotlin's hard keywords that Java lacks (Java's own are refused by ValidatePackageName).
  static constexpr std::array<std::string_view, 10> kKotlinOnlyKeywords = {"as",  "fun", "in",  "is",   "object",
                                                                           "typealias", "typeof", "val", "var", "when"};
  std::string out;
  size_t start = 0;
  // For "in.example.shop" the first round has end 2, writes "in" in backticks and a dot, and sets
  // start to 3; the last round finds no dot and returns.
  while (true) {
    const size_t end = name.find('.', start);
    const std::string_view segment = name.substr(start, end == std::string_view::npos ? end : end - start);
    if (std::ranges::find(kKotlinOnlyKeywords, segment) != kKotlinOnlyKeywords.end()) {
      out.append("`").append(segment).append("`");
    } else {
      out.append(segment);
    }
    if (end == std::string_view::npos) return out;
    out.push_back('.');
    start = end + 1;
  }
}

Status ValidatePackageName(std::string_view name) {
  if (name.empty()) return Fail("package name cannot be empty");
  // Runs before the segment checks, so "int" is reported as having too few segments, not as a
  // keyword.
  if (name.find('.') == std::string_view::npos) {
    return Fail("package name must have at least 2 segments (e.g., com.example)");
  }
  bool first = true;
  size_t start = 0;
  while (true) {
    const size_t dot = name.find('.', start);
    const std::string_view segment = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (auto checked = checkSegment(segment, first); !checked) return checked;
    if (dot == std::string_view::npos) return Ok();
    first = false;
    // After a trailing dot start equals name.size(), where substr still gives an empty view, so
    // "com.example." fails for an empty segment on the next round.
    start = dot + 1;
  }
}

}  // namespace zarvel::android::appdata
