/*
 * Turns a template's source into the tree the executor walks, in two passes. The lexer splits the
 * whole source into text and action tokens first; the parser then descends through that list
 * recursively, resolving variables to slots and function names to their table entries and checking
 * argument counts. Both passes stop at the first error and hand back a byte offset with a message,
 * which the entry point at the end turns into a line number. Field names and text nodes refer to
 * the source instead of copying it, so the source must outlive the tree.
 */
#include "template_engine/parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <deque>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "util/strings.h"

namespace zarvel::template_engine::internal {
namespace {

enum class TokenKind {
  Text,
  LeftDelim,
  RightDelim,
  Identifier,
  If,
  Else,
  End,
  Range,
  Field,     // .Name; text holds Name
  Variable,  // $ or $name; text holds it with the $
  Dot,
  String,    // text holds the decoded value
  Number,
  Pipe,
  Declare,
  Comma,
  LeftParen,
  RightParen,
  Eof,
};

// Names are views into the source; a text constant with escapes views its decoded copy.
struct Token {
  // The span covers the token as written, while text may be shorter or decoded: for .Name the span
  // has five bytes and text the four of Name.
  TokenKind kind;
  bool spaceBefore = false;
  Span span;
  std::string_view text;
  int64_t number = 0;
};

// Moves from the lexer to the parser as one unit, because tokens in the list may view strings held
// in the deque.
struct Tokens {
  std::vector<Token> list;
  std::deque<std::string> decoded;  // a deque keeps the texts in place as it grows and moves
};

// Carries a byte offset rather than a line, so nothing has to count newlines unless a parse fails.
struct ParseError {
  size_t pos;
  std::string message;
};

template <typename T>
using Parsed = std::expected<T, ParseError>;

std::unexpected<ParseError> parseError(size_t pos, std::string message) {
  return std::unexpected<ParseError>(ParseError{pos, std::move(message)});
}

// ASCII white space only; the same set decides what a trim marker removes from the text and what
// separates tokens inside an action.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Letters, digits and "_"; bytes of multi-byte UTF-8 characters count as letters.
bool isWordChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// ---------------------------------------------------------------------------------------------
// Lexer

class Lexer {
 public:
  explicit Lexer(std::string_view source) : src_(source) {}

  // Alternates between text and actions until the source is used up. It moves the tokens out at
  // the end, so a lexer can run only once. The list it returns ends with an Eof token, on which
  // the parser's lookahead depends.
  Parsed<Tokens> Run() {
    tokens_.list.reserve(src_.size() / 16);
    size_t pos = 0;
    while (pos < src_.size()) {
      const size_t open = src_.find("{{", pos);
      if (open == std::string_view::npos) {
        // No further action: the rest of the source is one text token. A lone "}}" in text has no
        // special meaning.
        emit(TokenKind::Text, pos, src_.size() - pos);
        break;
      }
      // The dash trims only when white space follows it. "{{- 5}}" trims the text before it and
      // yields 5, while "{{-5}}" trims nothing and yields the number -5.
      const bool trim = open + 3 < src_.size() && src_[open + 2] == '-' && isSpace(src_[open + 3]);
      size_t textEnd = open;
      // Stops at pos, the end of the previous action, so trimming never reaches back past it.
      if (trim) {
        while (textEnd > pos && isSpace(src_[textEnd - 1])) --textEnd;
      }
      // Empty text gets no token, so two adjacent actions produce no text node between them.
      if (textEnd > pos) emit(TokenKind::Text, pos, textEnd - pos);
      emit(TokenKind::LeftDelim, open, trim ? 3 : 2);
      auto end = lexAction(open, open + (trim ? 3 : 2));
      if (!end) return std::unexpected(end.error());
      pos = *end;
    }
    emit(TokenKind::Eof, src_.size(), 0);
    return std::move(tokens_);
  }

 private:
  // The returned reference lets the caller fill in text or number, and holds only until the next
  // token is added, since the vector may then reallocate.
  Token& emit(TokenKind kind, size_t pos, size_t len, bool spaceBefore = false) {
    tokens_.list.push_back(Token{kind, spaceBefore, Span{pos, len}, {}, 0});
    return tokens_.list.back();
  }

  // Lexes the inside of the action opened at `open`; the position after its "}}".
  Parsed<size_t> lexAction(size_t open, size_t pos) {
    // A "}}" closes the action only between tokens. Inside a quoted string it is consumed by
    // lexString and has no effect here.
    while (true) {
      const size_t spaceStart = pos;
      while (pos < src_.size() && isSpace(src_[pos])) ++pos;
      // Remembered on the token because the parser needs it: ".A.B" is one operand with two
      // fields, ".A .B" is two operands.
      const bool space = pos > spaceStart;
      // Reported at the opening "{{", since the end of the source would tell the user nothing
      // about which action is open.
      if (pos >= src_.size()) return parseError(open, "unclosed action");
      const char c = src_[pos];
      if (c == '}' && pos + 1 < src_.size() && src_[pos + 1] == '}') {
        emit(TokenKind::RightDelim, pos, 2, space);
        return pos + 2;
      }
      auto next = lexItem(pos, space);
      if (!next) return std::unexpected(next.error());
      pos = *next;
    }
  }

  // Lexes one token that starts at pos, which must be inside the source and not on white space.
  // Returns the position just after the token, from which lexAction continues.
  Parsed<size_t> lexItem(size_t pos, bool space) {
    const char c = src_[pos];
    const auto single = [&](TokenKind kind) {
      emit(kind, pos, 1, space);
      return pos + 1;
    };
    switch (c) {
      case '|': return single(TokenKind::Pipe);
      case '(': return single(TokenKind::LeftParen);
      case ')': return single(TokenKind::RightParen);
      case ',': return single(TokenKind::Comma);
      case '"': return lexString(pos, space);
      case ':':
        if (pos + 1 < src_.size() && src_[pos + 1] == '=') {
          emit(TokenKind::Declare, pos, 2, space);
          return pos + 2;
        }
        return parseError(pos, "expected :=");
      // A bare "$" is a variable token too, with text "$"; the parser treats it as the root. In
      // "$.Name" the dot ends the variable and starts a field token.
      case '$': {
        size_t end = pos + 1;
        while (end < src_.size() && isWordChar(src_[end])) ++end;
        emit(TokenKind::Variable, pos, end - pos, space).text = src_.substr(pos, end - pos);
        return end;
      }
      case '.': {
        // Rejects ".5" here; otherwise it would be read as a field named 5, because digits are
        // word characters.
        if (pos + 1 < src_.size() && isDigit(src_[pos + 1])) return parseError(pos, "bad number syntax");
        size_t end = pos + 1;
        while (end < src_.size() && isWordChar(src_[end])) ++end;
        // A dot with no name after it is the current value itself. A field name goes through this
        // case and not the keyword test below, so ".end" is an ordinary field.
        if (end == pos + 1) return single(TokenKind::Dot);
        emit(TokenKind::Field, pos, end - pos, space).text = src_.substr(pos + 1, end - pos - 1);
        return end;
      }
      default: break;
    }
    // Has to come before the word test, since digits are word characters too. A sign counts only
    // when a digit follows directly.
    if (isDigit(c) || ((c == '-' || c == '+') && pos + 1 < src_.size() && isDigit(src_[pos + 1]))) {
      return lexNumber(pos, space);
    }
    if (isWordChar(c)) {
      size_t end = pos;
      while (end < src_.size() && isWordChar(src_[end])) ++end;
      const std::string_view word = src_.substr(pos, end - pos);
      // The four keywords are reserved wherever a bare word may stand in an action, so a function
      // with one of these names could not be called.
      TokenKind kind = TokenKind::Identifier;
      if (word == "if") kind = TokenKind::If;
      else if (word == "else") kind = TokenKind::Else;
      else if (word == "end") kind = TokenKind::End;
      else if (word == "range") kind = TokenKind::Range;
      emit(kind, pos, end - pos, space).text = word;
      return end;
    }
    return parseError(pos, fmt::format("bad character {:?} in action", std::string_view(&src_[pos], 1)));
  }

  // Accepts decimal integers with an optional sign. The caller has made sure that a digit follows
  // any sign, so there is at least one digit at the index read below.
  Parsed<size_t> lexNumber(size_t pos, bool space) {
    size_t end = pos;
    if (src_[end] == '-' || src_[end] == '+') ++end;
    const size_t digits = end;
    while (end < src_.size() && isDigit(src_[end])) ++end;
    const std::string_view text = src_.substr(pos, end - pos);
    // Refuses fractions, trailing letters and leading zeros: "1.5", "12ab" and "007" fail, while
    // "0" passes because it is a single digit.
    if ((end < src_.size() && (isWordChar(src_[end]) || src_[end] == '.')) ||
        (src_[digits] == '0' && end - digits > 1)) {
      // Extends over the rest of the malformed word so that the message quotes "12ab" whole
      // instead of stopping at 12.
      size_t wordEnd = end;
      while (wordEnd < src_.size() && (isWordChar(src_[wordEnd]) || src_[wordEnd] == '.')) ++wordEnd;
      return parseError(pos, fmt::format("bad number syntax: {:?}", src_.substr(pos, wordEnd - pos)));
    }
    int64_t value = 0;
    // std::from_chars accepts a minus sign but not a plus, so the plus is skipped. The minus must
    // be part of the conversion, or the smallest int64 value could not be read.
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const auto [ptr, error] = std::from_chars(first, text.data() + text.size(), value);
    // With the syntax checked above, what is left to fail is the range, as with
    // 9223372036854775808, one more than int64 can hold.
    if (error != std::errc() || ptr != text.data() + text.size()) {
      return parseError(pos, fmt::format("number out of range: {}", text));
    }
    emit(TokenKind::Number, pos, end - pos, space).number = value;
    return end;
  }

  // A double-quoted text with the escapes \a \b \f \n \r \t \v \\ \" \ooo \xhh \uhhhh \Uhhhhhhhh.
  Parsed<size_t> lexString(size_t pos, bool space) {
    // Filled for each string, but used only if an escape occurred; otherwise the token views the
    // source directly.
    std::string value;
    bool escaped = false;
    size_t i = pos + 1;
    while (true) {
      // A raw line break ends the search, so a forgotten quote is reported at its own string and
      // does not swallow the following lines.
      if (i >= src_.size() || src_[i] == '\n') return parseError(pos, "unterminated quoted string");
      const char c = src_[i];
      if (c == '"') break;
      if (c != '\\') {
        value.push_back(c);
        ++i;
        continue;
      }
      if (i + 1 >= src_.size()) return parseError(pos, "unterminated quoted string");
      escaped = true;
      const char e = src_[i + 1];
      // From here i is past the escape letter. The simple escapes are then complete, and the
      // numeric ones read their remaining digits from i.
      i += 2;
      switch (e) {
        case 'a': value.push_back('\a'); continue;
        case 'b': value.push_back('\b'); continue;
        case 'f': value.push_back('\f'); continue;
        case 'n': value.push_back('\n'); continue;
        case 'r': value.push_back('\r'); continue;
        case 't': value.push_back('\t'); continue;
        case 'v': value.push_back('\v'); continue;
        case '\\': value.push_back('\\'); continue;
        case '"': value.push_back('"'); continue;
        default: break;
      }
      // Octal needs exactly three digits, the first of which is e. For \101 the code goes 1, 8, 65
      // and the byte is "A".
      if (e >= '0' && e <= '7') {
        if (i + 2 > src_.size()) return parseError(pos, "invalid escape in quoted string");
        int code = e - '0';
        for (size_t k = 0; k < 2; ++k) {
          const char d = src_[i + k];
          if (d < '0' || d > '7') return parseError(pos, "invalid escape in quoted string");
          code = code * 8 + (d - '0');
        }
        // Three octal digits reach 511, but one byte is appended: \377 gives 255 and passes, \400
        // gives 256 and is refused.
        if (code > 255) return parseError(pos, "invalid escape in quoted string");
        value.push_back(static_cast<char>(code));
        i += 2;
        continue;
      }
      size_t digits = 0;
      if (e == 'x') digits = 2;
      else if (e == 'u') digits = 4;
      else if (e == 'U') digits = 8;
      else return parseError(pos, "invalid escape in quoted string");
      // Checked before the loop so that it can index the digits without a bounds test of its own.
      if (i + digits > src_.size()) return parseError(pos, "invalid escape in quoted string");
      // Eight hex digits fill exactly 32 bits, so the shift by multiplication cannot overflow.
      uint32_t code = 0;
      for (size_t k = 0; k < digits; ++k) {
        const int d = util::HexDigitValue(src_[i + k]);
        if (d < 0) return parseError(pos, "invalid escape in quoted string");
        code = code * 16 + static_cast<uint32_t>(d);
      }
      i += digits;
      if (e == 'x') {
        value.push_back(static_cast<char>(code));
      } else {
        // Surrogates and values above 0x10FFFF are not Unicode scalar values and have no valid
        // UTF-8 form.
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
          return parseError(pos, "invalid escape in quoted string");
        }
        util::AppendUTF8(value, code);
      }
    }
    // The index i is on the closing quote, so the span includes both quotes, while the text taken
    // below leaves them out.
    Token& token = emit(TokenKind::String, pos, i + 1 - pos, space);
    if (escaped) {
      token.text = tokens_.decoded.emplace_back(std::move(value));
    } else {
      token.text = src_.substr(pos + 1, i - pos - 1);
    }
    return i + 1;
  }

  std::string_view src_;
  Tokens tokens_;
};

// ---------------------------------------------------------------------------------------------
// Parser

struct BuiltinInfo {
  // For a variadic entry minArgs is the least number of arguments; for the others it is the exact
  // number. A value piped in counts as one of them.
  std::string_view name;
  Builtin builtin;
  size_t minArgs;
  bool variadic;
};

// The order must match the Builtin enumeration, because checkArity uses the enumerator's value as
// an index here.
constexpr BuiltinInfo kBuiltins[] = {
    {"eq", Builtin::Eq, 2, true},   {"ne", Builtin::Ne, 2, false},  {"and", Builtin::And, 1, true},
    {"or", Builtin::Or, 1, true},   {"not", Builtin::Not, 1, false}, {"len", Builtin::Len, 1, false},
    {"index", Builtin::Index, 1, true},
};

const BuiltinInfo* findBuiltin(std::string_view name) {
  for (const auto& info : kBuiltins) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

// Recursive descent over the token list with no backtracking; two tokens of lookahead are enough
// to recognise a declaration. After an error the object is left as it is, with depth and scopes
// not restored, so it must not be used again.
class Parser {
 public:
  Parser(std::string_view source, Tokens tokens, const Limits& limits)
      : src_(source), strings_(std::move(tokens.decoded)), tokens_(std::move(tokens.list)), limits_(limits) {}

  Parsed<std::unique_ptr<Tree>> Run() {
    auto tree = std::make_unique<Tree>();
    // The outermost scope, for variables declared outside any block. declare() needs at least one
    // scope to be present.
    scopes_.emplace_back();
    auto end = parseList(tree->root);
    if (!end) return std::unexpected(end.error());
    // At the top level only the end of input may close the list; a stray {{end}} or {{else}}
    // arrives here as a terminator.
    if (end->kind != Terminator::Eof) return parseError(end->pos, fmt::format("unexpected {}", describe(*end)));
    // Slots are not reused between scopes, so this is the number of declarations in the whole
    // template.
    tree->slotCount = slotCount_;
    return tree;
  }

 private:
  // What stopped a node list. For End and Else the whole action has been consumed; for ElseIf the
  // parser stands right before the condition, which parseIf reads next.
  struct Terminator {
    enum Kind { Eof, End, Else, ElseIf } kind;
    size_t pos;  // the "{{" of the action
  };

  static std::string describe(const Terminator& terminator) {
    switch (terminator.kind) {
      case Terminator::End: return "{{end}}";
      case Terminator::Else: return "{{else}}";
      case Terminator::ElseIf: return "{{else if}}";
      case Terminator::Eof: break;
    }
    return "EOF";
  }

  // Clamped to the last token, which is Eof, so looking ahead near the end needs no check by the
  // caller.
  const Token& peek(size_t ahead = 0) const { return tokens_[std::min(next_ + ahead, tokens_.size() - 1)]; }
  const Token& advance() {
    const Token& token = tokens_[next_];
    // Stays on Eof instead of running off the list. The returned reference remains valid because
    // the token list does not change during parsing.
    if (next_ + 1 < tokens_.size()) ++next_;
    return token;
  }

  std::string describe(const Token& token) const {
    switch (token.kind) {
      case TokenKind::Eof: return "EOF";
      case TokenKind::RightDelim: return "\"}}\"";
      default: return fmt::format("{:?}", src_.substr(token.span.pos, token.span.len));
    }
  }

  // Blocks and parentheses share one counter, which bounds the recursion of the parser. With a
  // limit of 2, the third level is refused. The position is that of the construct which went too
  // deep.
  Parsed<void> enterBlock(size_t pos) {
    if (++depth_ > limits_.MaxNesting) {
      return parseError(pos, fmt::format("blocks and parentheses nested deeper than {}", limits_.MaxNesting));
    }
    return {};
  }
  void leaveBlock() { --depth_; }

  // Gives each declaration a new slot, even when the name already exists in the same scope; lookup
  // then finds the newer one.
  int declare(std::string_view name) {
    scopes_.back().emplace_back(name, slotCount_);
    return slotCount_++;
  }
  // Searches from the innermost scope outwards and from the latest entry back, so an inner or
  // later declaration hides an earlier one of the same name.
  std::optional<int> lookup(std::string_view name) const {
    for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
      for (auto entry = scope->rbegin(); entry != scope->rend(); ++entry) {
        if (entry->first == name) return entry->second;
      }
    }
    return std::nullopt;
  }

  Parsed<void> expect(TokenKind kind, std::string_view context) {
    const Token& token = peek();
    if (token.kind != kind) return parseError(token.span.pos, fmt::format("unexpected {} in {}", describe(token), context));
    advance();
    return {};
  }

  // Nodes up to the {{end}}, {{else}} or {{else if}} that closes the list, or the end of input.
  Parsed<Terminator> parseList(NodeList& list) {
    while (true) {
      const Token& token = peek();
      if (token.kind == TokenKind::Eof) return Terminator{Terminator::Eof, token.span.pos};
      if (token.kind == TokenKind::Text) {
        list.emplace_back().node.emplace<TextNode>(TextNode{token.span});
        advance();
        continue;
      }
      // Only a "{{" can stand here: text and Eof are handled above, and each construct consumes
      // its tokens up to and including its "}}".
      const size_t open = advance().span.pos;  // the "{{"
      switch (peek().kind) {
        case TokenKind::If: {
          advance();
          auto node = parseIf(open);
          if (!node) return std::unexpected(node.error());
          list.emplace_back().node = std::move(*node);
          break;
        }
        case TokenKind::Range: {
          advance();
          auto node = parseRange(open);
          if (!node) return std::unexpected(node.error());
          list.emplace_back().node = std::move(*node);
          break;
        }
        case TokenKind::End: {
          advance();
          if (auto ok = expect(TokenKind::RightDelim, "end"); !ok) return std::unexpected(ok.error());
          return Terminator{Terminator::End, open};
        }
        case TokenKind::Else: {
          advance();
          if (peek().kind == TokenKind::If) {
            advance();
            // Returns without expecting "}}", since the condition of the new branch still follows.
            return Terminator{Terminator::ElseIf, open};
          }
          if (auto ok = expect(TokenKind::RightDelim, "else"); !ok) return std::unexpected(ok.error());
          return Terminator{Terminator::Else, open};
        }
        default: {
          auto node = parseAction();
          if (!node) return std::unexpected(node.error());
          list.emplace_back().node = std::move(*node);
        }
      }
    }
  }

  // Called after the "if" keyword. The loop runs once per condition, so a chain of else-if
  // branches stays at one nesting level and shares a single {{end}}.
  Parsed<IfNode> parseIf(size_t open) {
    if (auto ok = enterBlock(open); !ok) return std::unexpected(ok.error());
    IfNode node;
    while (true) {
      IfBranch branch;
      if (peek().kind == TokenKind::Variable && peek(1).kind == TokenKind::Declare) {
        return parseError(peek().span.pos, "variables cannot be declared in if");
      }
      auto condition = parsePipeline("if");
      if (!condition) return std::unexpected(condition.error());
      branch.condition = std::move(*condition);
      if (auto ok = expect(TokenKind::RightDelim, "if"); !ok) return std::unexpected(ok.error());
      // Each branch has its own scope, so a variable declared in one is unknown in the others and
      // after the block.
      scopes_.emplace_back();
      auto end = parseList(branch.body);
      scopes_.pop_back();
      if (!end) return std::unexpected(end.error());
      node.branches.push_back(std::move(branch));
      if (end->kind == Terminator::ElseIf) continue;
      if (end->kind == Terminator::Else) {
        scopes_.emplace_back();
        auto elseEnd = parseList(node.elseBody);
        scopes_.pop_back();
        if (!elseEnd) return std::unexpected(elseEnd.error());
        // After a plain {{else}} only {{end}} may follow; a second {{else}} or an {{else if}} is
        // an error.
        if (elseEnd->kind != Terminator::End) {
          // The format string doubles its braces, so each group of four prints as two.
          return parseError(elseEnd->pos, fmt::format("expected {{{{end}}}} of {{{{if}}}}; found {}", describe(*elseEnd)));
        }
        break;
      }
      if (end->kind == Terminator::Eof) return parseError(open, "unexpected EOF: {{if}} has no {{end}}");
      break;
    }
    leaveBlock();
    return node;
  }

  Parsed<RangeNode> parseRange(size_t open) {
    if (auto ok = enterBlock(open); !ok) return std::unexpected(ok.error());
    RangeNode node;
    std::vector<std::string_view> variables;
    // The second token decides whether this is a declaration. In "range $x" the variable is the
    // value to iterate over and is left for the pipeline.
    if (peek().kind == TokenKind::Variable &&
        (peek(1).kind == TokenKind::Declare || peek(1).kind == TokenKind::Comma)) {
      variables.push_back(advance().text);
      if (peek().kind == TokenKind::Comma) {
        advance();
        if (peek().kind != TokenKind::Variable) {
          return parseError(peek().span.pos, fmt::format("unexpected {} in range declaration", describe(peek())));
        }
        variables.push_back(advance().text);
      }
      if (auto ok = expect(TokenKind::Declare, "range declaration"); !ok) return std::unexpected(ok.error());
      for (const auto& name : variables) {
        if (name == "$") return parseError(open, "cannot declare $");
      }
    }
    auto pipeline = parsePipeline("range");
    if (!pipeline) return std::unexpected(pipeline.error());
    node.pipeline = std::move(*pipeline);
    if (auto ok = expect(TokenKind::RightDelim, "range"); !ok) return std::unexpected(ok.error());
    // Opened after the pipeline is parsed, so in "range $x := $x" the right-hand $x means the
    // outer variable.
    scopes_.emplace_back();
    // With two names the first is the key; a single name is the element. In "$a, $a" the element
    // is declared last and is the one the body sees.
    if (variables.size() == 2) node.keySlot = declare(variables[0]);
    if (!variables.empty()) node.elementSlot = declare(variables.back());
    auto end = parseList(node.body);
    scopes_.pop_back();
    if (!end) return std::unexpected(end.error());
    if (end->kind == Terminator::Eof) return parseError(open, "unexpected EOF: {{range}} has no {{end}}");
    // A range takes no {{else}}, so any terminator other than {{end}} is reported at its own
    // position.
    if (end->kind != Terminator::End) return parseError(end->pos, fmt::format("unexpected {} in range", describe(*end)));
    leaveBlock();
    return node;
  }

  Parsed<ActionNode> parseAction() {
    ActionNode node;
    std::string_view variable;
    if (peek().kind == TokenKind::Variable && peek(1).kind == TokenKind::Declare) {
      variable = advance().text;
      advance();
      if (variable == "$") return parseError(peek().span.pos, "cannot declare $");
    } else if (peek().kind == TokenKind::Variable && peek(1).kind == TokenKind::Comma) {
      return parseError(peek(1).span.pos, "too many declarations in action");
    }
    auto pipeline = parsePipeline("command");
    if (!pipeline) return std::unexpected(pipeline.error());
    node.pipeline = std::move(*pipeline);
    if (auto ok = expect(TokenKind::RightDelim, "command"); !ok) return std::unexpected(ok.error());
    // Declared only after the pipeline, so "$x := inc $x" reads the earlier $x. It goes into the
    // enclosing scope and is visible to the nodes after this action.
    if (!variable.empty()) node.declaredSlot = declare(variable);
    return node;
  }

  static bool startsOperand(TokenKind kind) {
    switch (kind) {
      case TokenKind::Dot:
      case TokenKind::Field:
      case TokenKind::Variable:
      case TokenKind::String:
      case TokenKind::Number:
      case TokenKind::LeftParen:
      case TokenKind::Identifier: return true;
      default: return false;
    }
  }

  // Measures spans up to the last consumed token, which keeps white space before the next token
  // out of them.
  size_t endOfPrevious() const {
    const Token& last = tokens_[next_ == 0 ? 0 : next_ - 1];
    return last.span.pos + last.span.len;
  }

  // Reads commands joined by "|" and stops at the first other token, leaving the check for "}}" or
  // ")" to the caller. A pipeline it returns has at least one command.
  Parsed<Pipeline> parsePipeline(std::string_view context) {
    Pipeline pipeline;
    pipeline.span.pos = peek().span.pos;
    while (true) {
      if (!startsOperand(peek().kind)) {
        if (peek().kind == TokenKind::RightDelim || peek().kind == TokenKind::RightParen ||
            peek().kind == TokenKind::Pipe || peek().kind == TokenKind::Eof) {
          return parseError(peek().span.pos, fmt::format("missing value for {}", context));
        }
        return parseError(peek().span.pos, fmt::format("unexpected {} in {}", describe(peek()), context));
      }
      auto command = parseCommand();
      if (!command) return std::unexpected(command.error());
      const size_t stage = pipeline.commands.size();
      // A value piped into a plain operand would have nowhere to go, so later stages must be
      // functions. For ".A | .B" the message names stage 2.
      if (stage > 0 && command->kind == Command::Kind::Operand) {
        return parseError(command->span.pos, fmt::format("non executable command in pipeline stage {}", stage + 1));
      }
      // The piped value is counted but not stored in args. In ".A | replace "x" "y"" two arguments
      // are written and the count is 3, which replace needs.
      if (auto ok = checkArity(*command, command->args.size() + (stage > 0 ? 1 : 0)); !ok) {
        return std::unexpected(ok.error());
      }
      pipeline.commands.push_back(std::move(*command));
      if (peek().kind != TokenKind::Pipe) break;
      advance();
    }
    pipeline.span.len = endOfPrevious() - pipeline.span.pos;
    return pipeline;
  }

  Parsed<void> checkArity(const Command& command, size_t given) const {
    std::string_view name;
    size_t want = 0;
    bool variadic = false;
    if (command.kind == Command::Kind::Builtin) {
      const auto& info = kBuiltins[static_cast<size_t>(command.builtin)];
      name = info.name, want = info.minArgs, variadic = info.variadic;
    } else if (command.kind == Command::Kind::Function) {
      name = command.function->name, want = command.function->params.size(), variadic = command.function->variadic;
    } else {
      return {};
    }
    if (given == want || (variadic && given > want)) return {};
    return parseError(command.span.pos, fmt::format("wrong number of arguments for {}: want {}{}, got {}", name,
                                                    variadic ? "at least " : "", want, given));
  }

  Parsed<Command> parseCommand() {
    Command command;
    command.span.pos = peek().span.pos;
    if (peek().kind == TokenKind::Identifier) {
      const Token& name = advance();
      if (auto ok = resolveFunction(name, command); !ok) return std::unexpected(ok.error());
      while (startsOperand(peek().kind)) {
        // An argument must be separated from what precedes it, so "len.A" is refused while "len
        // .A" is a call.
        if (!peek().spaceBefore) return parseError(peek().span.pos, fmt::format("unexpected {} in operand", describe(peek())));
        auto operand = parseOperand();
        if (!operand) return std::unexpected(operand.error());
        command.args.push_back(std::move(*operand));
      }
    } else {
      auto operand = parseOperand();
      if (!operand) return std::unexpected(operand.error());
      command.args.push_back(std::move(*operand));
      // A plain operand cannot take arguments: ".A .B" fails here with .A named in the message.
      if (startsOperand(peek().kind)) {
        return parseError(peek().span.pos, fmt::format("can't give argument to non-function {}",
                                                       src_.substr(command.args[0].span.pos, command.args[0].span.len)));
      }
    }
    command.span.len = endOfPrevious() - command.span.pos;
    // Only these tokens may end a command. They are left unconsumed, because the pipeline or the
    // construct around it acts on them.
    switch (peek().kind) {
      case TokenKind::Pipe:
      case TokenKind::RightDelim:
      case TokenKind::RightParen: return command;
      default: return parseError(peek().span.pos, fmt::format("unexpected {} in operand", describe(peek())));
    }
  }

  // Built-ins are looked up first and would hide a table function of the same name. Unknown names
  // fail while parsing, so execution meets only resolved functions.
  Parsed<void> resolveFunction(const Token& name, Command& command) const {
    if (const BuiltinInfo* builtin = findBuiltin(name.text)) {
      command.kind = Command::Kind::Builtin;
      command.builtin = builtin->builtin;
      return {};
    }
    if (const Function* function = FindFunction(name.text)) {
      command.kind = Command::Kind::Function;
      command.function = function;
      return {};
    }
    return parseError(name.span.pos, fmt::format("function {:?} not defined", name.text));
  }

  Parsed<Operand> parseOperand() {
    Operand operand;
    const Token& token = advance();
    operand.span.pos = token.span.pos;
    // Whether fields may follow directly. Variables, the root, fields and parentheses allow it; a
    // constant, a lone dot and a bare function name do not.
    bool chainable = true;
    switch (token.kind) {
      case TokenKind::Dot:
        operand.kind = Operand::Kind::Dot;
        chainable = false;
        break;
      case TokenKind::Field:
        // ".A.B" is the dot with the fields A and B: the first is added here, the rest by the loop
        // below.
        operand.kind = Operand::Kind::Dot;
        operand.fields.push_back(FieldRef{token.text, RecordShape::Hash(token.text)});
        break;
      case TokenKind::Variable:
        if (token.text == "$") {
          operand.kind = Operand::Kind::Root;
        } else {
          const auto slot = lookup(token.text);
          if (!slot) return parseError(token.span.pos, fmt::format("undefined variable {:?}", token.text));
          operand.kind = Operand::Kind::Variable;
          operand.slot = *slot;
        }
        break;
      case TokenKind::String:
        operand.kind = Operand::Kind::Constant;
        operand.constant = Value(token.text);
        chainable = false;
        break;
      case TokenKind::Number:
        operand.kind = Operand::Kind::Constant;
        operand.constant = Value(token.number);
        chainable = false;
        break;
      case TokenKind::LeftParen: {
        if (auto ok = enterBlock(token.span.pos); !ok) return std::unexpected(ok.error());
        auto pipeline = parsePipeline("parenthesized pipeline");
        if (!pipeline) return std::unexpected(pipeline.error());
        if (peek().kind != TokenKind::RightParen) {
          // Reported at the opening parenthesis, with the token found in place of the closing one.
          return parseError(token.span.pos, fmt::format("unclosed left paren: found {}", describe(peek())));
        }
        advance();
        leaveBlock();
        operand.kind = Operand::Kind::Pipeline;
        operand.pipeline = std::make_unique<Pipeline>(std::move(*pipeline));
        break;
      }
      case TokenKind::Identifier: {
        // A function named as an argument is called without arguments.
        Command command;
        command.span = token.span;
        if (auto ok = resolveFunction(token, command); !ok) return std::unexpected(ok.error());
        // Passes only for functions that accept zero arguments. A nested call with arguments needs
        // parentheses, as in "eq (len .A) 3".
        if (auto ok = checkArity(command, 0); !ok) return std::unexpected(ok.error());
        auto pipeline = std::make_unique<Pipeline>();
        pipeline->span = token.span;
        pipeline->commands.push_back(std::move(command));
        operand.kind = Operand::Kind::Pipeline;
        operand.pipeline = std::move(pipeline);
        chainable = false;
        break;
      }
      default: return parseError(token.span.pos, fmt::format("unexpected {} in operand", describe(token)));
    }
    // Only fields without a space before them belong to this operand; after a space they begin the
    // next argument.
    while (peek().kind == TokenKind::Field && !peek().spaceBefore) {
      if (!chainable) return parseError(peek().span.pos, fmt::format("unexpected {} after {}", describe(peek()), describe(token)));
      const Token& field = advance();
      operand.fields.push_back(FieldRef{field.text, RecordShape::Hash(field.text)});
    }
    operand.span.len = endOfPrevious() - operand.span.pos;
    return operand;
  }

  std::string_view src_;
  // Not read directly. It keeps the decoded strings alive while tokens view them.
  std::deque<std::string> strings_;
  std::vector<Token> tokens_;
  size_t next_ = 0;
  const Limits& limits_;
  int depth_ = 0;
  // Innermost scope last; each scope lists its names with their slots in order of declaration.
  std::vector<std::vector<std::pair<std::string_view, int>>> scopes_;
  int slotCount_ = 0;
};

}  // namespace

Location LocationOf(std::string_view source, size_t pos) {
  pos = std::min(pos, source.size());
  const std::string_view before = source.substr(0, pos);
  const size_t line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  const size_t lineStart = before.rfind('\n');
  const size_t column = lineStart == std::string_view::npos ? pos + 1 : pos - lineStart;
  return Location{line, column};
}

// Gives errors of either pass the same form, "template: name:line: message". The parser runs only
// if the whole source was lexed, so a lexical error near the end is reported before a syntax error
// near the start.
Result<std::unique_ptr<Tree>> ParseTree(std::string_view name, std::string_view source, const Limits& limits) {
  const auto failure = [&](const ParseError& error) {
    return Fail(fmt::format("template: {}:{}: {}", name, LocationOf(source, error.pos).line, error.message));
  };
  auto tokens = Lexer(source).Run();
  if (!tokens) return failure(tokens.error());
  auto tree = Parser(source, std::move(*tokens), limits).Run();
  if (!tree) return failure(tree.error());
  return std::move(*tree);
}

}  // namespace zarvel::template_engine::internal
