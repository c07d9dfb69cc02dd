/*
 * Turns JSON answers into build records and a status update into JSON. decodeDocument runs a
 * JsonReader over the text and calls the decode overload for the record; that one looks each
 * member up in the record's FieldIndex and calls the overload for the field's type, so nested
 * records and lists recurse. A type mismatch is thrown as DecodeError and gathers its path while
 * it unwinds through the lists and records around it; a syntax error passes those levels
 * untouched. Both become a failed Result in decodeDocument, so no half-filled record is handed
 * out.
 */
#include "models/json.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <exception>
#include <limits>
#include <type_traits>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <utility>
#include <vector>

#include "models/json_reader.h"
#include "util/strings.h"

namespace zarvel::models {
namespace {

using Kind = JsonReader::Kind;

// Raised while decoding and turned into an Error at the entry points; never leaves this file.
struct DecodeError {
  std::string path;  // where the bad member sits: "builds[2].config.version_code"
  std::string message;
};

[[noreturn]] void fail(std::string message) { throw DecodeError{"", std::move(message)}; }

// Puts `segment` ("builds" or "[2]") in front of the path of a failure from further down.
[[noreturn]] void rethrowUnder(DecodeError& error, std::string_view segment) {
  // Must be called from a catch block holding `error` by reference: the bare throw below sends on
  // that same object with its longer path. For a bad version_code the path grows from
  // "version_code" to "config.version_code", "[2].config.version_code" and
  // "builds[2].config.version_code"; no dot goes before an index.
  std::string path(segment);
  if (!error.path.empty()) {
    if (error.path.front() != '[') path += '.';
    path += error.path;
  }
  error.path = std::move(path);
  throw;
}

std::string_view describe(Kind kind) {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "a truth value";
    case Kind::String: return "text";
    case Kind::Number: return "a number";
    case Kind::Array: return "a list";
    case Kind::Object: return "an object";
  }
  return "a value";
}

[[noreturn]] void wrongType(Kind found, std::string_view expected) {
  fail(fmt::format("expected {}, found {}", expected, describe(found)));
}

// In this and the other overloads a null is consumed but `out` is left alone. The zero value comes
// from the fresh record, so after a repeated key with a value and then null the earlier value
// stays.
void decode(JsonReader& reader, std::string& out) {
  const Kind kind = reader.Peek();
  if (kind == Kind::Null) return reader.ReadNull();
  if (kind != Kind::String) wrongType(kind, "text");
  reader.ReadString(out);
}

void decode(JsonReader& reader, bool& out) {
  const Kind kind = reader.Peek();
  if (kind == Kind::Null) return reader.ReadNull();
  if (kind != Kind::Bool) wrongType(kind, "a truth value");
  out = reader.ReadBool();
}

void decode(JsonReader& reader, int64_t& out) {
  const Kind kind = reader.Peek();
  if (kind == Kind::Null) return reader.ReadNull();
  if (kind != Kind::Number) wrongType(kind, "an integer");
  const auto number = reader.ReadNumber();
  // Goes by spelling, not value: 1.0 and 1e3 are refused although both are whole.
  if (!number.integer) fail(fmt::format("expected an integer, found the number {}", number.text));
  int64_t value = 0;
  const auto [end, error] = std::from_chars(number.text.data(), number.text.data() + number.text.size(), value);
  if (error != std::errc() || end != number.text.data() + number.text.size()) {
    fail(fmt::format("integer {} out of range", number.text));
  }
  out = value;
}

void decode(JsonReader& reader, Time& out) {
  const Kind kind = reader.Peek();
  if (kind == Kind::Null) return reader.ReadNull();
  if (kind != Kind::String) wrongType(kind, "RFC 3339 date-time text");
  std::string text;
  reader.ReadString(text);
  auto parsed = ParseRFC3339(text);
  if (!parsed) fail(parsed.error().Message());
  out = *parsed;
}

template <typename R>
struct FieldTable;

// Declared ahead of the list overload, which has to see it for lists of records: names in an
// unnamed namespace are not found later through the argument types. The constraint keeps it away
// from types without a FieldTable.
template <typename R>
void decode(JsonReader& reader, R& out)
  requires requires { FieldTable<R>::Get(); };

template <typename T>
void decode(JsonReader& reader, std::vector<T>& out) {
  const Kind kind = reader.Peek();
  if (kind == Kind::Null) return reader.ReadNull();
  if (kind != Kind::Array) wrongType(kind, "a list");
  out.clear();
  reader.BeginArray();
  bool first = true;
  while (reader.NextElement(first)) {
    // The element is added before it is decoded, so a null leaves a zero element in place and
    // size() - 1 below is the index of the failing one.
    T& item = out.emplace_back();
    try {
      decode(reader, item);
    } catch (DecodeError& error) {
      rethrowUnder(error, fmt::format("[{}]", out.size() - 1));
    }
  }
}

// One field of a record: its JSON key and how to decode a member into it.
template <typename R>
struct FieldSpec {
  std::string_view key;
  void (*decode)(JsonReader& reader, R& record);
};

template <typename M>
struct MemberOf;
template <typename C, typename T>
struct MemberOf<T C::*> {
  using Class = C;
};

// The member pointer is a template argument, so each field gets its own plain function whose
// address fits in FieldSpec; the member's type picks the decode overload.
template <auto Member>
void decodeMember(JsonReader& reader, typename MemberOf<decltype(Member)>::Class& record) {
  decode(reader, record.*Member);
}

template <auto Member>
constexpr FieldSpec<typename MemberOf<decltype(Member)>::Class> field(std::string_view key) {
  return {key, &decodeMember<Member>};
}

// The fields of a record by key. Keys are lower case, so a member whose key differs only in
// letter case is found under its lower-case form.
template <typename R>
class FieldIndex {
 public:
  // byKey_ points into fields_, so that vector must not grow or be replaced after this, and a copy
  // of the index would still point into the original's.
  explicit FieldIndex(std::vector<FieldSpec<R>> fields) : fields_(std::move(fields)) {
    byKey_.reserve(fields_.size());
    for (const auto& spec : fields_) byKey_.emplace(spec.key, &spec);
  }

  const FieldSpec<R>* Find(std::string_view key) const {
    // The exact key is tried first, so a lower-case copy is made only on a miss. "Status" then
    // finds "status"; an unknown key already in lower case needs no second lookup.
    if (auto it = byKey_.find(key); it != byKey_.end()) return it->second;
    const std::string lower = util::ToLowerASCII(key);
    if (lower == key) return nullptr;
    auto it = byKey_.find(std::string_view(lower));
    return it == byKey_.end() ? nullptr : it->second;
  }

 private:
  std::vector<FieldSpec<R>> fields_;
  std::unordered_map<std::string_view, const FieldSpec<R>*> byKey_;
};

// Whether a member of this type can come from JSON.
template <typename T>
concept Decodable = requires(JsonReader& reader, T& value) { decode(reader, value); };

// The fields of a record with a key, from the record's own declaration (records.h). The
// identity of a build has none: it is the server's own and never comes from JSON.
template <util::DeclaredRecord R>
struct FieldTable<R> {
  static const FieldIndex<R>& Get() {
    // Built on the first decoding of this record type and shared from then on; initialization of a
    // local static is thread-safe, and the index is not changed afterwards.
    static const FieldIndex<R> index([] {
      std::vector<FieldSpec<R>> fields;
      R::VisitFields([&]<auto Member>(std::string_view, std::string_view key) {
        using T = std::remove_cvref_t<decltype(std::declval<R&>().*Member)>;
        // Fields with no decode overload are left out at compile time, those with an empty key at
        // run time, so input cannot set either.
        if constexpr (Decodable<T>) {
          if (!key.empty()) fields.push_back(field<Member>(key));
        }
      });
      return fields;
    }());
    return index;
  }
};

template <typename R>
void decode(JsonReader& reader, R& out)
  requires requires { FieldTable<R>::Get(); }
{
  const Kind kind = reader.Peek();
  if (kind == Kind::Null) return reader.ReadNull();
  if (kind != Kind::Object) wrongType(kind, "an object");
  const auto& fields = FieldTable<R>::Get();
  reader.BeginObject();
  bool first = true;
  std::string key;
  while (reader.NextMember(first, key)) {
    const FieldSpec<R>* spec = fields.Find(key);
    if (spec == nullptr) {
      // The value must be consumed even if unwanted: NextMember expects to stand right after it.
      reader.Skip();
      continue;
    }
    try {
      spec->decode(reader, out);
    } catch (DecodeError& error) {
      rethrowUnder(error, spec->key);
    }
  }
}

// nlohmann's messages open with "[json.exception.type_error.316] "; the rest is the library's.
std::string libraryMessage(const std::exception& error) {
  std::string_view text = error.what();
  if (text.starts_with("[json.exception.")) {
    if (const size_t end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

template <typename R>
Result<R> decodeDocument(std::string_view text) {
  R record{};
  try {
    JsonReader reader(text);
    decode(reader, record);
    // Text after the value, as in `{} x`, fails the decoding even though the record is already
    // complete.
    reader.Finish();
  } catch (DecodeError& error) {
    if (error.path.empty()) return Fail(std::move(error.message));
    return Fail(error.path + ": " + error.message);
  } catch (const JsonSyntaxError& error) {
    return Fail(error.what());
  }
  return record;
}

// Reads `count` decimal digits at text[pos]; -1 when they are not all digits.
int digits(std::string_view text, size_t pos, size_t count) {
  // The bounds check lets callers ask for positions past the end and get -1.
  if (pos + count > text.size()) return -1;
  int value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

Result<PendingBuildsResponse> DecodePendingBuildsResponse(std::string_view json) {
  return decodeDocument<PendingBuildsResponse>(json);
}

Result<BuildRequest> DecodeBuildRequest(std::string_view json) { return decodeDocument<BuildRequest>(json); }

Result<TriggerRequest> DecodeTriggerRequest(std::string_view json) { return decodeDocument<TriggerRequest>(json); }

Result<std::string> EncodeStatusUpdateRequest(const StatusUpdateRequest& update) {
  try {
    // ordered_json keeps the members in insertion order, where plain json would sort them by key.
    nlohmann::ordered_json body;
    // dump() throws on text that is not valid UTF-8, so each text is repaired first.
    body["status"] = util::ToValidUTF8(update.Status);
    body["message"] = util::ToValidUTF8(update.Message);
    if (!update.ArtifactPath.empty()) body["artifact_path"] = util::ToValidUTF8(update.ArtifactPath);
    if (!update.Error.empty()) body["error"] = util::ToValidUTF8(update.Error);
    if (!update.BuildLogs.empty()) body["build_logs"] = util::ToValidUTF8(update.BuildLogs);
    if (update.BuildDuration != 0) body["build_duration"] = update.BuildDuration;
    return body.dump();
  } catch (const std::exception& error) {
    return Fail(libraryMessage(error));
  }
}

Result<Time> ParseRFC3339(std::string_view text) {
  using namespace std::chrono;
  const auto invalid = [&] { return Fail(fmt::format("{} is not an RFC 3339 date-time", util::Quote(text))); };
  // 2006-01-02T15:04:05[.frac](Z|+hh:mm|-hh:mm)
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
      text[13] != ':' || text[16] != ':') {
    return invalid();
  }
  const int yearValue = digits(text, 0, 4), monthValue = digits(text, 5, 2), dayValue = digits(text, 8, 2);
  const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  if (yearValue < 0 || monthValue < 0 || dayValue < 0 || hour < 0 || minute < 0 || second < 0) return invalid();
  if (hour > 23 || minute > 59 || second > 59) return invalid();
  const year_month_day date{year{yearValue}, month{static_cast<unsigned>(monthValue)},
                            day{static_cast<unsigned>(dayValue)}};
  // Catches what the digit checks let through: month 13, or 2023-02-29.
  if (!date.ok()) return invalid();

  size_t pos = 19;
  int64_t micros = 0;
  if (text[pos] == '.') {
    ++pos;
    const size_t start = pos;
    // The first digit counts 100000 microseconds, the next a tenth of that. After six digits scale
    // is 0, so ".1234567" gives 123456 and further digits add nothing.
    int64_t scale = 100000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      micros += (text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return invalid();
  }
  if (pos >= text.size()) return invalid();
  minutes offset{0};
  if (text[pos] == 'Z' || text[pos] == 'z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    // digits gives -1 past the end, so a cut-off offset such as "+02" fails before text[pos + 3]
    // is read.
    const int offsetHours = digits(text, pos + 1, 2), offsetMinutes = digits(text, pos + 4, 2);
    if (offsetHours < 0 || offsetMinutes < 0 || pos + 3 >= text.size() || text[pos + 3] != ':' || offsetHours > 23 ||
        offsetMinutes > 59) {
      return invalid();
    }
    offset = hours{offsetHours} + minutes{offsetMinutes};
    if (text[pos] == '-') offset = -offset;
    pos += 6;
  } else {
    return invalid();
  }
  if (pos != text.size()) return invalid();

  // The offset is subtracted to reach UTC: 14:30:00.123+02:00 becomes 12:30:00.123. For a "-" zone
  // the offset is already negative, so the time moves forward.
  const auto local = sys_days{date} + hours{hour} + minutes{minute} + seconds{second} + microseconds{micros};
  return time_point_cast<microseconds>(local - offset);
}

}  // namespace zarvel::models
