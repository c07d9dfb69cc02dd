/*
 * Runs a parsed template against a root value and appends the text it makes to a string. Parsing
 * keeps the source next to its tree, since the tree's spans are offsets into that source and
 * literal text is copied from it. An execution creates a fresh Executor, which walks the nodes
 * recursively and passes the current value down as `dot`; pipelines give Held values, which are
 * printed, tested, iterated over or stored in variable slots. Slots, step count and output are
 * shared by all nested blocks of that execution, while the Template stays unchanged. The first
 * failure travels up through the Status and Result returns, and the output is then cut back to its
 * earlier length.
 */
#include "template_engine/template.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <optional>

#include "template_engine/parse_tree.h"
#include "template_engine/parser.h"

namespace zarvel::template_engine {
namespace internal {
namespace {

// A value met while executing: borrowed from the data, the parse tree or a variable, or owned
// (what functions make). Borrowed values point into storage that outlives the Held: the data and
// the tree live for the whole execution, list, record and map elements live on the heap of their
// shared container, and a variable's slot is only overwritten when its own declaration runs again.
class Held {
 public:
  // A default Held reads as null, because borrowed_ starts at kNull. Get() therefore needs no
  // check for a missing pointer, and a variable slot that has not been set yet reads as null.
  Held() = default;
  static Held Borrow(const Value& value) {
    Held held;
    held.borrowed_ = &value;
    return held;
  }
  static Held Own(Value value) {
    Held held;
    held.owned_.emplace(std::move(value));
    return held;
  }

  // For an owned value the reference points inside this Held, so moving or overwriting the Held
  // invalidates it. For a borrowed one it is the address given to Borrow and survives a move.
  const Value& Get() const { return owned_ ? *owned_ : *borrowed_; }
  bool IsOwned() const { return owned_.has_value(); }

  // A part of this value (a field, an element) as a Held that stays valid after this one is gone.
  Held Part(const Value& part) const { return IsOwned() ? Own(part) : Borrow(part); }

 private:
  static const Value kNull;
  const Value* borrowed_ = &kNull;
  // Engaged only for owned values, so that moving a borrowed one touches no Value.
  std::optional<Value> owned_;
};

const Value Held::kNull;

void appendInt(int64_t value, std::string& out) {
  // The longest int64_t, -9223372036854775808, takes 20 characters, so the conversion always fits.
  // to_chars writes no terminator, hence the append up to result.ptr.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// Lists, records and maps print as Go's fmt prints them: [a b], {a b}, map[k:v].
void appendValue(const Value& value, std::string& out, bool nested) {
  switch (value.GetKind()) {
    case Value::Kind::Null: out += nested ? "<nil>" : "<no value>"; return;
    case Value::Kind::Bool: out += value.AsBool() ? "true" : "false"; return;
    case Value::Kind::Int: appendInt(value.AsInt(), out); return;
    case Value::Kind::Text: out += value.AsText(); return;
    case Value::Kind::List:
    case Value::Kind::Record: {
      const bool isList = value.GetKind() == Value::Kind::List;
      const ValueList& elements = isList ? value.AsList() : value.AsRecord().Values();
      out += isList ? '[' : '{';
      for (size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) out += ' ';
        appendValue(elements[i], out, true);
      }
      out += isList ? ']' : '}';
      return;
    }
    case Value::Kind::Map: {
      out += "map[";
      bool first = true;
      for (const auto& [key, element] : value.AsMap()) {
        if (!first) out += ' ';
        first = false;
        out += key;
        out += ':';
        appendValue(element, out, true);
      }
      out += ']';
      return;
    }
  }
}

constexpr std::string_view builtinName(Builtin builtin) {
  // Indexed by the enumerator's number, so the names must stay in the order in which Builtin
  // declares its enumerators.
  constexpr std::array<std::string_view, 7> kNames = {"eq", "ne", "and", "or", "not", "len", "index"};
  return kNames[static_cast<size_t>(builtin)];
}

std::string_view paramName(Param param) {
  switch (param) {
    case Param::Text: return "text";
    case Param::Int: return "int";
    case Param::List: return "list";
    case Param::Any: break;
  }
  return "value";
}

// Kinds must match exactly; nothing is converted. Null is therefore refused for a text, int or
// list parameter and accepted for Any alone.
bool matches(const Value& value, Param param) {
  switch (param) {
    case Param::Text: return value.GetKind() == Value::Kind::Text;
    case Param::Int: return value.GetKind() == Value::Kind::Int;
    case Param::List: return value.GetKind() == Value::Kind::List;
    case Param::Any: return true;
  }
  return false;
}

// The state of one execution. It keeps references to the name, limits, tree, root value and
// output, so those must outlive it. The walk methods produce output and the eval methods produce
// values; they call each other recursively, because blocks contain pipelines and operands can
// contain parenthesised pipelines.
class Executor {
 public:
  Executor(const std::string& name, std::string_view source, const Limits& limits, const Tree& tree,
           const Value& root, std::string& out)
      : name_(name), source_(source), limits_(limits), tree_(tree), root_(root), out_(out),
        outStart_(out.size()), slots_(static_cast<size_t>(tree.slotCount)) {}

  Status Run() { return walkList(tree_.root, root_); }

 private:
  // Builds the error text from a span of the source: its start gives line and column, and its text
  // is quoted up to 40 bytes. A span of 55 bytes shows its first 40 followed by "...".
  Error failAt(Span span, std::string_view message) const {
    const Location location = LocationOf(source_, span.pos);
    std::string_view context = source_.substr(span.pos, span.len);
    std::string ellipsis;
    if (context.size() > 40) {
      context = context.substr(0, 40);
      ellipsis = "...";
    }
    return Error(fmt::format("template: {}:{}:{}: executing at <{}{}>: {}", name_, location.line, location.column,
                             context, ellipsis, message));
  }

  // Called for each command and each loop iteration, so a range with an empty body still uses up
  // steps. The count is raised before the test: with MaxSteps 3, the fourth call fails.
  Status step(Span span) {
    if (++steps_ > limits_.MaxSteps) {
      return Fail(failAt(span, fmt::format("execution took more than {} steps", limits_.MaxSteps)));
    }
    return Ok();
  }

  Status checkOutput(Span span) const {
    // Bytes that were in the string before this execution don't count. With outStart_ 100 and
    // MaxOutput 50, a size of 150 passes and 151 fails. The test follows the append, so out_ can
    // hold one piece too many until ExecuteInto cuts it back.
    if (out_.size() - outStart_ > limits_.MaxOutput) {
      return Fail(failAt(span, fmt::format("output larger than {} bytes", limits_.MaxOutput)));
    }
    return Ok();
  }

  Status walkList(const NodeList& list, const Value& dot) {
    for (const Node& node : list) {
      if (auto status = walk(node, dot); !status) return status;
    }
    return Ok();
  }

  Status walk(const Node& node, const Value& dot) {
    // The case numbers are positions in the node's variant: text, action, if, and range as the
    // default. Reordering or adding alternatives there means changing these cases too, or std::get
    // throws.
    switch (node.node.index()) {
      case 0: {
        const Span span = std::get<TextNode>(node.node).span;
        out_.append(source_.substr(span.pos, span.len));
        return checkOutput(span);
      }
      case 1: return walkAction(std::get<ActionNode>(node.node), dot);
      case 2: return walkIf(std::get<IfNode>(node.node), dot);
      default: return walkRange(std::get<RangeNode>(node.node), dot);
    }
  }

  Status walkAction(const ActionNode& action, const Value& dot) {
    auto value = evalPipeline(action.pipeline, dot);
    if (!value) return Fail(value.error());
    // A negative slot means that the action is not a declaration. A declaration stores its value
    // and prints nothing, so it needs no output check.
    if (action.declaredSlot >= 0) {
      slots_[static_cast<size_t>(action.declaredSlot)] = std::move(*value);
      return Ok();
    }
    appendValue(value->Get(), out_, false);
    return checkOutput(action.pipeline.span);
  }

  Status walkIf(const IfNode& node, const Value& dot) {
    // Conditions run in order and stop at the first true one, so later conditions are neither
    // evaluated nor able to fail. The chosen body keeps the same dot; unlike range, if doesn't
    // change it.
    for (const IfBranch& branch : node.branches) {
      auto condition = evalPipeline(branch.condition, dot);
      if (!condition) return Fail(condition.error());
      if (condition->Get().Truth()) return walkList(branch.body, dot);
    }
    return walkList(node.elseBody, dot);
  }

  Status walkRange(const RangeNode& node, const Value& dot) {
    // `held` has to live until the loop is over. When a function made the list, this is what keeps
    // it alive while dot and the element variable borrow its elements.
    auto held = evalPipeline(node.pipeline, dot);
    if (!held) return Fail(held.error());
    const Value& value = held->Get();
    // One pass of the loop: count the step, set the declared variables, then run the body with the
    // element as dot. The key is made for this pass and so is owned, while the element stays in
    // its container and is borrowed.
    const auto iteration = [&](Value key, const Value& element) -> Status {
      if (auto status = step(node.pipeline.span); !status) return status;
      if (node.keySlot >= 0) slots_[static_cast<size_t>(node.keySlot)] = Held::Own(std::move(key));
      if (node.elementSlot >= 0) slots_[static_cast<size_t>(node.elementSlot)] = Held::Borrow(element);
      return walkList(node.body, element);
    };
    switch (value.GetKind()) {
      // Null counts as an empty collection: the body doesn't run and nothing fails. Records,
      // texts, integers and truth values end in the error below.
      case Value::Kind::Null: return Ok();
      case Value::Kind::List: {
        const ValueList& list = value.AsList();
        for (size_t i = 0; i < list.size(); ++i) {
          if (auto status = iteration(Value(static_cast<int64_t>(i)), list[i]); !status) return status;
        }
        return Ok();
      }
      case Value::Kind::Map:
        for (const auto& [key, element] : value.AsMap()) {
          // The key text is copied only when the template declares a key variable; otherwise an
          // unused null is passed.
          if (auto status = iteration(node.keySlot >= 0 ? Value(key) : Value(), element); !status) return status;
        }
        return Ok();
      default:
        return Fail(failAt(node.pipeline.span, fmt::format("range can't iterate over {}", value.TypeName())));
    }
  }

  Result<Held> evalPipeline(const Pipeline& pipeline, const Value& dot) {
    Held value;
    bool piped = false;
    for (const Command& command : pipeline.commands) {
      // The first command gets no piped value; each later one gets a pointer to the previous
      // result. `value` is replaced only after the command has returned, so the pointer stays
      // valid during the call.
      auto result = evalCommand(command, dot, piped ? &value : nullptr);
      if (!result) return result;
      value = std::move(*result);
      piped = true;
    }
    return value;
  }

  Result<Held> evalCommand(const Command& command, const Value& dot, Held* piped) {
    if (auto status = step(command.span); !status) return Fail(status.error());
    switch (command.kind) {
      case Command::Kind::Operand: return evalOperand(command.args[0], dot);
      case Command::Kind::Builtin: return evalBuiltin(command, dot, piped);
      case Command::Kind::Function: return evalFunction(command, dot, piped);
    }
    return Held();
  }

  // Argument `i` of the command: the written ones, then the piped value.
  Result<Held> argument(const Command& command, size_t i, const Value& dot, Held* piped) {
    if (i < command.args.size()) return evalOperand(command.args[i], dot);
    // The piped value is moved out, so a command may ask for this argument just once. An index
    // past the written arguments needs a non-null `piped`.
    return std::move(*piped);
  }

  Result<Held> evalFunction(const Command& command, const Value& dot, Held* piped) {
    const Function& function = *command.function;
    // In `f a b | g c`, g has one written argument and one piped one, so count is 2: c is argument
    // 0 and f's result is argument 1.
    const size_t count = command.args.size() + (piped ? 1 : 0);
    std::array<Held, 4> small;
    std::vector<Held> large;
    Held* args = small.data();
    if (count > small.size()) {
      // Up to four arguments fit in the arrays on the stack; with five, both vectors are used.
      // They get their full size before the loop because `pointers` refers to values inside the
      // Helds, which a growing vector would move.
      large.resize(count);
      args = large.data();
    }
    std::array<const Value*, 4> smallPointers;
    std::vector<const Value*> largePointers(count > smallPointers.size() ? count : 0);
    const Value** pointers = count > smallPointers.size() ? largePointers.data() : smallPointers.data();
    for (size_t i = 0; i < count; ++i) {
      auto value = argument(command, i, dot, piped);
      if (!value) return value;
      args[i] = std::move(*value);
      // Taken after the move into args[i], as an owned value's address changes with its Held.
      pointers[i] = &args[i].Get();
      // For a function that isn't variadic, params needs an entry for each argument, including the
      // piped one. Types are checked one by one, so a mismatch stops the call before later
      // arguments are evaluated.
      const Param param = function.variadic ? Param::Any : function.params[i];
      if (!matches(*pointers[i], param)) {
        return Fail(failAt(command.span, fmt::format("wrong type for argument {} of {}: want {}, got {}", i + 1,
                                                     function.name, paramName(param), pointers[i]->TypeName())));
      }
    }
    auto result = function.call(std::span<const Value* const>(pointers, count), CallContext{limits_.MaxOutput});
    if (!result) {
      return Fail(failAt(command.span, fmt::format("error calling {}: {}", function.name, result.error().Message())));
    }
    return Held::Own(std::move(*result));
  }

  Result<Held> evalBuiltin(const Command& command, const Value& dot, Held* piped) {
    const size_t count = command.args.size() + (piped ? 1 : 0);
    switch (command.builtin) {
      case Builtin::And:
      case Builtin::Or: {
        // Arguments are evaluated up to the first that decides the result, which is returned.
        const bool isAnd = command.builtin == Builtin::And;
        Held value;
        for (size_t i = 0; i < count; ++i) {
          auto next = argument(command, i, dot, piped);
          if (!next) return next;
          value = std::move(*next);
          // `and` stops at the first false value, `or` at the first true one; if none decides, the
          // last value is the result. `and 1 0 2` passes 1, stops at 0 and returns 0 itself, not
          // false. Arguments after that are not evaluated and can't fail.
          if (value.Get().Truth() != isAnd) break;
        }
        return value;
      }
      case Builtin::Not: {
        auto value = argument(command, 0, dot, piped);
        if (!value) return value;
        return Held::Own(Value(!value->Get().Truth()));
      }
      case Builtin::Len: {
        auto value = argument(command, 0, dot, piped);
        if (!value) return value;
        const Value& v = value->Get();
        switch (v.GetKind()) {
          // The length of a text is its number of bytes, not characters: "é" in UTF-8 gives 2.
          case Value::Kind::Text: return Held::Own(Value(v.AsText().size()));
          case Value::Kind::List: return Held::Own(Value(v.AsList().size()));
          case Value::Kind::Map: return Held::Own(Value(v.AsMap().size()));
          default: return Fail(failAt(command.span, fmt::format("error calling len: len of {}", v.TypeName())));
        }
      }
      case Builtin::Index: return evalIndex(command, dot, piped, count);
      case Builtin::Eq:
      case Builtin::Ne: return evalComparison(command, dot, piped, count);
    }
    return Held();
  }

  // Applies the indexes from left to right, each to the result of the one before: `index m "a" 0`
  // looks up "a" in m, then takes element 0 of what it found. With no index, the item itself is
  // returned.
  Result<Held> evalIndex(const Command& command, const Value& dot, Held* piped, size_t count) {
    auto item = argument(command, 0, dot, piped);
    if (!item) return item;
    Held current = std::move(*item);
    for (size_t i = 1; i < count; ++i) {
      auto index = argument(command, i, dot, piped);
      if (!index) return index;
      const Value& key = index->Get();
      const Value& container = current.Get();
      const auto failIndex = [&](std::string message) {
        return Fail(failAt(command.span, fmt::format("error calling index: {}", message)));
      };
      if (container.GetKind() == Value::Kind::List) {
        if (key.GetKind() != Value::Kind::Int) return failIndex(fmt::format("cannot index list with {}", key.TypeName()));
        const ValueList& list = container.AsList();
        const int64_t position = key.AsInt();
        if (position < 0 || static_cast<uint64_t>(position) >= list.size()) {
          return failIndex(fmt::format("index out of range: {}", position));
        }
        // Part runs before the assignment drops the old container. If that container is owned,
        // Part copies the element, which would otherwise be destroyed along with it.
        current = current.Part(list[static_cast<size_t>(position)]);
      } else if (container.GetKind() == Value::Kind::Map) {
        if (key.GetKind() != Value::Kind::Text) return failIndex(fmt::format("cannot index map with {}", key.TypeName()));
        const ValueMap& map = container.AsMap();
        const auto found = map.find(key.AsText());
        // A missing key gives null rather than an error, but a further index on that null fails
        // with "index of null".
        current = found == map.end() ? Held::Own(Value()) : current.Part(found->second);
      } else if (container.IsNull()) {
        return failIndex("index of null");
      } else {
        return failIndex(fmt::format("can't index item of type {}", container.TypeName()));
      }
    }
    return current;
  }

  // eq a b c...: a equals b or c or ...; ne a b: a differs from b.
  Result<Held> evalComparison(const Command& command, const Value& dot, Held* piped, size_t count) {
    const std::string_view name = builtinName(command.builtin);
    auto first = argument(command, 0, dot, piped);
    if (!first) return first;
    bool equal = false;
    // Stops at the first equal value. `eq 2 1 2 "x"` is true after comparing 1 and 2, and the text
    // is never reached; `eq 2 "x" 2` fails, because the types differ before a match is found.
    for (size_t i = 1; i < count && !equal; ++i) {
      auto other = argument(command, i, dot, piped);
      if (!other) return other;
      auto result = compare(first->Get(), other->Get());
      if (!result) return Fail(failAt(command.span, fmt::format("error calling {}: {}", name, result.error().Message())));
      equal = *result;
    }
    return Held::Own(Value(command.builtin == Builtin::Eq ? equal : !equal));
  }

  static Result<bool> compare(const Value& a, const Value& b) {
    // Null may be compared with any kind: it equals null alone and differs from everything else
    // without an error. This has to come before the kind check, which would reject such pairs.
    if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
    if (a.GetKind() != b.GetKind()) {
      return Fail(fmt::format("incompatible types for comparison: {} and {}", a.TypeName(), b.TypeName()));
    }
    switch (a.GetKind()) {
      case Value::Kind::Bool: return a.AsBool() == b.AsBool();
      case Value::Kind::Int: return a.AsInt() == b.AsInt();
      case Value::Kind::Text: return a.AsText() == b.AsText();
      default: return Fail(fmt::format("non-comparable type {}", a.TypeName()));
    }
  }

  // Finds the starting value, mostly by borrowing it, then follows the fields from left to right.
  // A field missing from a record fails; a key missing from a map gives null. So with a map as
  // dot, `.A` without such a key is null, while `.A.B` fails at B.
  Result<Held> evalOperand(const Operand& operand, const Value& dot) {
    Held value;
    switch (operand.kind) {
      case Operand::Kind::Dot: value = Held::Borrow(dot); break;
      case Operand::Kind::Root: value = Held::Borrow(root_); break;
      case Operand::Kind::Variable: value = Held::Borrow(slots_[static_cast<size_t>(operand.slot)].Get()); break;
      case Operand::Kind::Constant: value = Held::Borrow(operand.constant); break;
      case Operand::Kind::Pipeline: {
        auto result = evalPipeline(*operand.pipeline, dot);
        if (!result) return result;
        value = std::move(*result);
        break;
      }
    }
    for (const FieldRef& field : operand.fields) {
      const Value& base = value.Get();
      switch (base.GetKind()) {
        case Value::Kind::Record: {
          // Uses the hash stored with the field reference, so no name is hashed during execution.
          // It must equal RecordShape::Hash(field.name), or an existing field would not be found.
          const Value* found = base.AsRecord().Find(field.name, field.hash);
          if (!found) {
            return Fail(failAt(operand.span, fmt::format("can't evaluate field {} in type {}", field.name, base.TypeName())));
          }
          value = value.Part(*found);
          break;
        }
        case Value::Kind::Map: {
          const ValueMap& map = base.AsMap();
          const auto found = map.find(field.name);
          value = found == map.end() ? Held::Own(Value()) : value.Part(found->second);
          break;
        }
        case Value::Kind::Null:
          return Fail(failAt(operand.span, fmt::format("can't evaluate field {} of a null value", field.name)));
        default:
          return Fail(failAt(operand.span, fmt::format("can't evaluate field {} in type {}", field.name, base.TypeName())));
      }
    }
    return value;
  }

  const std::string& name_;
  std::string_view source_;
  const Limits& limits_;
  const Tree& tree_;
  const Value& root_;
  std::string& out_;
  const size_t outStart_;
  // One slot per variable, sized once in the constructor. The vector must not grow during a run,
  // since borrowed values may point at values owned by its slots.
  std::vector<Held> slots_;
  uint64_t steps_ = 0;
};

}  // namespace
}  // namespace internal

Template::Template(std::string name, std::string text, Limits limits)
    : name_(std::move(name)), source_(std::move(text)), limits_(limits) {}

// Defined here and not in the header, where Tree is only declared: destroying the unique_ptr needs
// the complete type.
Template::~Template() = default;

Result<std::shared_ptr<const Template>> Template::Parse(std::string name, std::string text, Limits limits) {
  // The constructor is private, which rules out make_shared. The strings are moved in before
  // parsing, so the parser must read the members and not the emptied parameters.
  std::shared_ptr<Template> parsed(new Template(std::move(name), std::move(text), limits));
  auto tree = internal::ParseTree(parsed->name_, parsed->source_, parsed->limits_);
  if (!tree) return Fail(tree.error());
  parsed->tree_ = std::move(*tree);
  return parsed;
}

Status Template::ExecuteInto(const Value& data, std::string& out) const {
  const size_t start = out.size();
  // Each call has its own Executor, so concurrent executions share neither variables nor step
  // counts. They still need separate `out` strings.
  auto status = internal::Executor(name_, source_, limits_, *tree_, data, out).Run();
  if (!status) out.resize(start);
  return status;
}

Result<std::string> Template::Execute(const Value& data) const {
  std::string out;
  // A first guess that saves reallocations: a source of 1000 bytes reserves 1250. The output may
  // grow beyond it.
  out.reserve(source_.size() + source_.size() / 4);
  if (auto status = ExecuteInto(data, out); !status) return Fail(status.error());
  return out;
}

}  // namespace zarvel::template_engine
