// The functions that every template may call, besides the built-ins eq, ne, and, or, not, len
// and index:
//
//   escapeKotlin s          backslash, double quote, LF, CR, tab and "$" escaped for a Kotlin
//                           string literal
//   escapeXML s             & < > " ' as XML entities
//   capitalizeFirst s       the first letter upper-cased
//   toLower s, toUpper s    Unicode case mapping
//   replace old new s       every occurrence of old replaced by new
//   contains s part         whether part occurs in s
//   trimPrefix s prefix, trimSuffix s suffix, trimHash s
//   split s sep             the list of pieces of s between the separators
//   join list sep           the texts of list joined with sep
//   hexToColor hex          "Color(0xFFRRGGBB)" for a six-character colour, else the default
//                           "Color(0xFF6200EE)"
//   inc n                   n + 1
//   dict k v k v ...        a map from the text keys to the values
//
// Thread safety: the table is immutable; the functions are pure.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "template_engine/value.h"
#include "util/error.h"

namespace zarvel::template_engine {

// The names of the functions above, in the order they are registered.
std::span<const std::string_view> FunctionNames();

// The rules of escapeKotlin and escapeXML, for C++ callers that write such texts themselves (the
// customizer's Gradle and resource edits).
std::string EscapeKotlin(std::string_view text);
std::string EscapeXML(std::string_view text);

namespace internal {

// What an argument must be; the executor checks before the call.
enum class Param { Text, Int, List, Any };

struct CallContext {
  // No text or list a function makes may be larger (in bytes, a list counting its elements).
  size_t maxSize;
};

struct Function {
  std::string_view name;
  // The parameters; a variadic function takes any number of `Any` arguments.
  std::span<const Param> params;
  bool variadic;
  Result<Value> (*call)(std::span<const Value* const> args, const CallContext& context);
};

// The function of that name, or nullptr.
const Function* FindFunction(std::string_view name);

}  // namespace internal
}  // namespace zarvel::template_engine
