// Records whose fields are declared once. One list gives a record its members and a way to visit
// them, so that code that works field by field (JSON decoding, the template engine's view, tests)
// takes the fields from the declaration instead of listing them again:
//
//   #define ZARVEL_NAVIGATION_ITEM_FIELDS(FIELD)
//     FIELD(std::string, Label, "label")
//     FIELD(bool, IsHome, "is_home")
//   struct NavigationItem {
//     ZARVEL_RECORD(NavigationItem, ZARVEL_NAVIGATION_ITEM_FIELDS)
//   };
//
// declares each member value-initialised (empty text, 0, false), equality, the record's name
// (kRecordName) and
//
//   template <typename Visit> static constexpr void VisitFields(Visit&& visit);
//
// which calls `visit.template operator()<&NavigationItem::Label>("Label", "label")` for each field
// in declaration order: a lambda `[&]<auto Member>(std::string_view name, std::string_view key)`.
// The key is the field's name on the wire; a field without one is written FIELD(type, Name) and
// visited with an empty key.
//
// Thread safety: declarations only.
#pragma once

#include <string_view>

#define ZARVEL_RECORD_MEMBER(type, name, ...) type name{};
#define ZARVEL_RECORD_VISIT(type, name, ...) \
  visit.template operator()<&ZarvelRecord::name>(std::string_view(#name), std::string_view("" __VA_ARGS__));

#define ZARVEL_RECORD(RecordType, FIELDS)                                        \
  using ZarvelRecord = RecordType;                                               \
  FIELDS(ZARVEL_RECORD_MEMBER)                                                   \
  static constexpr std::string_view kRecordName = #RecordType;                   \
  template <typename Visit>                                                      \
  static constexpr void VisitFields(Visit&& visit) {                             \
    FIELDS(ZARVEL_RECORD_VISIT)                                                  \
  }                                                                              \
  friend bool operator==(const RecordType&, const RecordType&) = default;

namespace zarvel::util {

// Records declared with ZARVEL_RECORD.
template <typename R>
concept DeclaredRecord = requires { R::kRecordName; };

// How many fields a declared record has.
template <DeclaredRecord R>
constexpr int FieldCount() {
  int count = 0;
  R::VisitFields([&]<auto>(std::string_view, std::string_view) { ++count; });
  return count;
}

}  // namespace zarvel::util
