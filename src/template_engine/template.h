// A parsed template: literal text and actions in the notation below, ready to be executed any
// number of times, by any number of threads at once, against a Value.
//
// Notation (a subset of Go's text/template):
//   text {{pipeline}} text           actions between "{{" and "}}"; "{{- " also removes the white
//                                    space (blank, tab, CR, LF) at the end of the text before it
//   . $ $name .Field .A.B $x.Field   values: the current value, the root, variables, fields
//   "text" 42 (pipeline).Field       constants, and a parenthesised pipeline with fields after it
//   f a b | g c                      commands; the value on the left of "|" is g's last argument
//   {{$x := pipeline}}               sets a variable, visible to the end of the enclosing block
//   {{if p}} {{else if p}} {{else}} {{end}}
//   {{range p}} {{range $e := p}} {{range $i, $e := p}} ... {{end}}
// Built-ins eq ne and or not len index, and the functions of functions.h. Unknown functions and
// variables fail the parse; unknown fields, a failing built-in or function and values of the
// wrong type fail the execution, which then gives no text at all.
//
// Limits guard against templates that would never end or exhaust memory; the defaults are far
// beyond what a real template needs.
//
// Thread safety: a Template is immutable after Parse; Execute may run on many threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "template_engine/value.h"
#include "util/error.h"

namespace zarvel::template_engine {

struct Limits {
  // Blocks and parentheses inside one another.
  int MaxNesting = 100;
  // Bytes of output, and of any one value that a function makes.
  size_t MaxOutput = 16 << 20;
  // Actions, commands and loop iterations of one execution.
  uint64_t MaxSteps = 10'000'000;
};

namespace internal {
struct Tree;
}

class Template {
 public:
  // Parses `text`. Errors read "template: <name>:<line>: <what is wrong>".
  static Result<std::shared_ptr<const Template>> Parse(std::string name, std::string text, Limits limits = {});

  ~Template();
  Template(const Template&) = delete;
  Template& operator=(const Template&) = delete;

  const std::string& Name() const { return name_; }

  // The text the template makes with `data` as its root value. Errors read
  // "template: <name>:<line>:<column>: executing at <action>: <what is wrong>".
  Result<std::string> Execute(const Value& data) const;

  // Appends the text to `out`; on failure `out` is left as it was.
  Status ExecuteInto(const Value& data, std::string& out) const;

 private:
  Template(std::string name, std::string text, Limits limits);

  std::string name_;
  std::string source_;
  Limits limits_;
  std::unique_ptr<internal::Tree> tree_;
};

}  // namespace zarvel::template_engine
