// Lexer and parser of the template notation (see template.h). Internal to the engine.
//
// Thread safety: pure functions.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "template_engine/parse_tree.h"
#include "template_engine/template.h"
#include "util/error.h"

namespace zarvel::template_engine::internal {

// The tree of `source`; errors read "template: <name>:<line>: <what is wrong>".
Result<std::unique_ptr<Tree>> ParseTree(std::string_view name, std::string_view source, const Limits& limits);

// The 1-based line and column (in bytes) of a byte offset.
struct Location {
  size_t line;
  size_t column;
};
Location LocationOf(std::string_view source, size_t pos);

}  // namespace zarvel::template_engine::internal
