// The parse tree of a template, shared by the parser and the executor. Internal to the engine.
//
// Variables are resolved when parsing: each declaration owns a slot of the execution's variable
// array. Field names carry their hash, so a record lookup needs no hashing while executing.
// Positions are byte offsets into the template's source, turned into lines only for errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "template_engine/functions.h"
#include "template_engine/value.h"

namespace zarvel::template_engine::internal {

enum class Builtin { Eq, Ne, And, Or, Not, Len, Index };

struct Span {
  size_t pos = 0;
  size_t len = 0;
};

struct FieldRef {
  std::string_view name;  // a view into the template's source
  uint64_t hash = 0;
};

struct Pipeline;

struct Operand {
  enum class Kind { Dot, Root, Variable, Constant, Pipeline };
  Kind kind = Kind::Dot;
  Span span;
  int slot = -1;                        // Variable
  Value constant;                       // Constant
  std::unique_ptr<Pipeline> pipeline;   // Pipeline
  std::vector<FieldRef> fields;         // the chain after the base, in order
};

struct Command {
  enum class Kind { Operand, Builtin, Function };
  Kind kind = Kind::Operand;
  Span span;
  Builtin builtin = Builtin::Eq;
  const Function* function = nullptr;
  // The arguments as written; for an operand command, the operand alone.
  std::vector<Operand> args;
};

struct Pipeline {
  Span span;
  std::vector<Command> commands;
};

struct Node;
using NodeList = std::vector<Node>;

struct TextNode {
  Span span;
};

struct ActionNode {
  Pipeline pipeline;
  int declaredSlot = -1;  // {{$x := ...}} writes nothing and sets this slot
};

struct IfBranch {
  Pipeline condition;
  NodeList body;
};

struct IfNode {
  std::vector<IfBranch> branches;  // if, then each else if
  NodeList elseBody;
};

struct RangeNode {
  Pipeline pipeline;
  int keySlot = -1;      // $i of {{range $i, $e := ...}}
  int elementSlot = -1;  // $e
  NodeList body;
};

struct Node {
  std::variant<TextNode, ActionNode, IfNode, RangeNode> node;
};

struct Tree {
  NodeList root;
  int slotCount = 0;
};

}  // namespace zarvel::template_engine::internal
