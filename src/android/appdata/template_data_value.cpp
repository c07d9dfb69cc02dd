/*
 * Converts a TemplateData into a template engine value by recursion over overloads: texts, flags
 * and numbers end it, lists and records call toValue again for their elements and fields.
 */
#include "android/appdata/template_data_value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zarvel::android::appdata {
namespace {

using template_engine::RecordShape;
using template_engine::Value;
using template_engine::ValueList;

Value toValue(const std::string& text) { return Value::MakeTextView(text); }
Value toValue(bool flag) { return Value(flag); }
Value toValue(int64_t number) { return Value(number); }

// Declared ahead because the list overload below must find it for elements such as NavItem.
template <util::DeclaredRecord R>
Value toValue(const R& record);

template <typename T>
Value toValue(const std::vector<T>& items) {
  ValueList values;
  values.reserve(items.size());
  for (const T& item : items) values.push_back(toValue(item));
  return Value::MakeList(std::move(values));
}

// A record's shape: its name and its fields' names, in declaration order, made once.
template <util::DeclaredRecord R>
const std::shared_ptr<const RecordShape>& shapeOf() {
  // One static per record type, so records of a type share a shape; C++ makes its first
  // initialization thread-safe.
  static const auto shape = [] {
    std::vector<std::string> names;
    R::VisitFields([&]<auto>(std::string_view name, std::string_view) { names.emplace_back(name); });
    return RecordShape::Make(std::string(R::kRecordName), std::move(names));
  }();
  return shape;
}

template <util::DeclaredRecord R>
Value toValue(const R& record) {
  ValueList values;
  values.reserve(util::FieldCount<R>());
  // Values pair with names by position, so this visit must keep the field order that shapeOf used.
  R::VisitFields([&]<auto Member>(std::string_view, std::string_view) { values.push_back(toValue(record.*Member)); });
  return Value::MakeRecord(shapeOf<R>(), std::move(values));
}

}  // namespace

template_engine::Value ToValue(const TemplateData& data) { return toValue(data); }

}  // namespace zarvel::android::appdata
