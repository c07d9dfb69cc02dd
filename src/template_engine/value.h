// The values that templates read: null, truth values, integers, texts, lists, records with named
// fields, and maps from text (what `dict` makes).
//
// A record exposes exactly the fields of its shape: a template that asks for another name fails.
// The shape (the ordered field names of one record type, with a lookup table) is built once and
// shared by every record of that type, so adapting a C++ record for a render is one vector of
// values per record:
//
//   static const auto kNavItem = RecordShape::Make("NavItem", {"Label", "Icon", "Route"});
//   Value item = Value::MakeRecord(kNavItem, {Value(i.Label), Value(i.Icon), Value(i.Route)});
//
// Lists, records and maps are immutable and shared: copying a Value that holds one is a
// reference-count increment. A text is owned, or, with MakeTextView, borrowed from storage that the
// caller keeps alive for as long as the value is rendered (a C++ record adapted for one render can
// lend its strings without copying them).
//
// Thread safety: values are immutable once built; any number of threads may read one at once.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zarvel::template_engine {

class Value;
class Record;
class RecordShape;

using ValueList = std::vector<Value>;
using ValueMap = std::map<std::string, Value, std::less<>>;

// The ordered field names of one record type and a hash table over them.
class RecordShape {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  // `typeName` names the type in error texts ("NavItem"); empty reads "record". When a name is
  // repeated, lookups find its first position.
  static std::shared_ptr<const RecordShape> Make(std::string typeName, std::vector<std::string> fieldNames);

  const std::string& TypeName() const { return typeName_; }
  size_t Size() const { return names_.size(); }

  // The position of the field, or npos. `hash` must be Hash(name).
  size_t Find(std::string_view name) const { return Find(name, Hash(name)); }
  size_t Find(std::string_view name, uint64_t hash) const {
    for (size_t slot = hash & mask_;; slot = (slot + 1) & mask_) {
      const uint32_t entry = table_[slot];
      if (entry == 0) return npos;
      const size_t position = entry - 1;
      if (hashes_[position] == hash && names_[position] == name) return position;
    }
  }

  static uint64_t Hash(std::string_view name);

 private:
  RecordShape(std::string typeName, std::vector<std::string> fieldNames);

  std::string typeName_;
  std::vector<std::string> names_;
  std::vector<uint64_t> hashes_;
  // Open addressing: position + 1, or 0 for an empty slot.
  std::vector<uint32_t> table_;
  size_t mask_ = 0;
};

class Value {
 public:
  enum class Kind { Null, Bool, Int, Text, List, Record, Map };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool value) : storage_(value) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T value) : storage_(static_cast<int64_t>(value)) {}
  Value(std::string value) : storage_(std::move(value)) {}
  Value(std::string_view value) : storage_(std::string(value)) {}
  Value(const char* value) : storage_(std::string(value)) {}
  // No floating-point or character values: they would silently become truth values.
  Value(char) = delete;
  Value(double) = delete;

  // A text that refers to `text` without copying it; the caller keeps the bytes alive and
  // unchanged while the value (or any copy of it) is in use.
  static Value MakeTextView(std::string_view text);
  static Value MakeList(ValueList elements);
  // `values` holds one value per field of `shape`, in the shape's order; any other count is a
  // programming error and aborts.
  static Value MakeRecord(std::shared_ptr<const RecordShape> shape, ValueList values);
  // A record whose shape is made from the names; for data built once (tests, JSON files).
  static Value MakeRecord(std::vector<std::pair<std::string, Value>> fields, std::string typeName = "");
  static Value MakeMap(ValueMap entries);

  Kind GetKind() const {
    // The order of Storage's alternatives: both text forms are Text.
    constexpr Kind kKinds[] = {Kind::Null, Kind::Bool, Kind::Int,    Kind::Text,
                               Kind::Text, Kind::List, Kind::Record, Kind::Map};
    return kKinds[storage_.index()];
  }
  bool IsNull() const { return storage_.index() == 0; }

  // Each accessor requires the matching kind.
  bool AsBool() const { return std::get<bool>(storage_); }
  int64_t AsInt() const { return std::get<int64_t>(storage_); }
  std::string_view AsText() const {
    if (const auto* owned = std::get_if<std::string>(&storage_)) return *owned;
    return std::get<std::string_view>(storage_);
  }
  const ValueList& AsList() const { return *std::get<std::shared_ptr<const ValueList>>(storage_); }
  const Record& AsRecord() const { return *std::get<std::shared_ptr<const Record>>(storage_); }
  const ValueMap& AsMap() const { return *std::get<std::shared_ptr<const ValueMap>>(storage_); }

  // False for false, 0, empty text, an empty list or map, and null; true otherwise.
  bool Truth() const;

  // "null", "bool", "int", "text", "list", "map", or the record's type name.
  std::string_view TypeName() const;

 private:
  using Storage = std::variant<std::monostate, bool, int64_t, std::string, std::string_view,
                               std::shared_ptr<const ValueList>, std::shared_ptr<const Record>,
                               std::shared_ptr<const ValueMap>>;
  Storage storage_;
};

class Record {
 public:
  Record(std::shared_ptr<const RecordShape> shape, ValueList values);

  const RecordShape& Shape() const { return *shape_; }
  const ValueList& Values() const { return values_; }

  // The field's value, or nullptr when the record has no such field.
  const Value* Find(std::string_view name) const { return Find(name, RecordShape::Hash(name)); }
  const Value* Find(std::string_view name, uint64_t hash) const {
    const size_t position = shape_->Find(name, hash);
    return position == RecordShape::npos ? nullptr : &values_[position];
  }

 private:
  std::shared_ptr<const RecordShape> shape_;
  ValueList values_;
};

}  // namespace zarvel::template_engine
