/*
 * Builds the values that templates read and answers two questions about them: whether they count
 * as true and what their type is called. A RecordShape hashes its field names into a table once,
 * and records of that type share it for lookups. Lists, records and maps are moved into shared
 * constant storage, so copies of a Value refer to the same contents.
 */
#include "template_engine/value.h"

#include <cstdio>
#include <cstdlib>

namespace zarvel::template_engine {

uint64_t RecordShape::Hash(std::string_view name) {
  // FNV-1a: short names, computed once per field reference when a template is parsed.
  uint64_t hash = 14695981039346656037ull;
  // Read as unsigned char: a negative char would be sign-extended and flip the upper bits of the
  // hash as well.
  for (const unsigned char c : name) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::shared_ptr<const RecordShape> RecordShape::Make(std::string typeName, std::vector<std::string> fieldNames) {
  return std::shared_ptr<const RecordShape>(new RecordShape(std::move(typeName), std::move(fieldNames)));
}

RecordShape::RecordShape(std::string typeName, std::vector<std::string> fieldNames)
    : typeName_(std::move(typeName)), names_(std::move(fieldNames)) {
  size_t capacity = 8;
  while (capacity < names_.size() * 2) capacity *= 2;
  table_.assign(capacity, 0);
  mask_ = capacity - 1;
  hashes_.reserve(names_.size());
  for (size_t position = 0; position < names_.size(); ++position) {
    const uint64_t hash = Hash(names_[position]);
    // Stored even for a repeated name, so that hashes_ and names_ keep the same positions.
    hashes_.push_back(hash);
    if (Find(names_[position], hash) != npos) continue;  // a repeated name keeps its first position
    size_t slot = hash & mask_;
    while (table_[slot] != 0) slot = (slot + 1) & mask_;
    table_[slot] = static_cast<uint32_t>(position + 1);
  }
}

Record::Record(std::shared_ptr<const RecordShape> shape, ValueList values)
    : shape_(std::move(shape)), values_(std::move(values)) {
  // Find returns the address of values_[position] with a position taken from the shape, so a
  // shorter list would be read past its end. `shape` must not be null.
  if (values_.size() != shape_->Size()) {
    std::fprintf(stderr, "record of type %s built with %zu values for %zu fields\n", shape_->TypeName().c_str(),
                 values_.size(), shape_->Size());
    std::abort();
  }
}

Value Value::MakeTextView(std::string_view text) {
  Value value;
  // Assigned directly, because the constructor that takes a string_view copies the text into a
  // string.
  value.storage_ = text;
  return value;
}

Value Value::MakeList(ValueList elements) {
  Value value;
  value.storage_ = std::make_shared<const ValueList>(std::move(elements));
  return value;
}

Value Value::MakeRecord(std::shared_ptr<const RecordShape> shape, ValueList values) {
  Value value;
  value.storage_ = std::make_shared<const Record>(std::move(shape), std::move(values));
  return value;
}

// Makes a new shape on each call. With a repeated name both values are kept and printed, but
// lookups find the first.
Value Value::MakeRecord(std::vector<std::pair<std::string, Value>> fields, std::string typeName) {
  std::vector<std::string> names;
  ValueList values;
  names.reserve(fields.size());
  values.reserve(fields.size());
  for (auto& [name, value] : fields) {
    names.push_back(std::move(name));
    values.push_back(std::move(value));
  }
  return MakeRecord(RecordShape::Make(std::move(typeName), std::move(names)), std::move(values));
}

Value Value::MakeMap(ValueMap entries) {
  Value value;
  value.storage_ = std::make_shared<const ValueMap>(std::move(entries));
  return value;
}

bool Value::Truth() const {
  switch (GetKind()) {
    case Kind::Null: return false;
    case Kind::Bool: return AsBool();
    case Kind::Int: return AsInt() != 0;
    case Kind::Text: return !AsText().empty();
    case Kind::List: return !AsList().empty();
    // True even without fields, unlike an empty list or map.
    case Kind::Record: return true;
    case Kind::Map: return !AsMap().empty();
  }
  return false;
}

std::string_view Value::TypeName() const {
  switch (GetKind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::Text: return "text";
    case Kind::List: return "list";
    case Kind::Record: {
      // The view points into the shape's string, so it is valid only while that shape exists.
      const std::string& name = AsRecord().Shape().TypeName();
      return name.empty() ? std::string_view("record") : std::string_view(name);
    }
    case Kind::Map: return "map";
  }
  return "value";
}

}  // namespace zarvel::template_engine
