// Whether an application id can serve both as the Android application id and as the Kotlin
// package of the generated sources.
//
// Thread safety: pure function; its word lists are fixed at compile time.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace zarvel::android::appdata {

// Succeeds for a name of two or more "."-separated segments, each starting with a lower-case
// ASCII letter and holding only a-z, 0-9 and "_", none a Java keyword, the first neither "android"
// nor "androidx". Otherwise fails with one message naming the first rule broken, segment by
// segment from the left:
//   "package name cannot be empty"
//   "package name must have at least 2 segments (e.g., com.example)"
//   "package name cannot have empty segments"
//   "package segment 'int' is a Java keyword"
//   "package segment 'android' is Android reserved and cannot be used as the first segment"
//   "package segment '1app' must start with a letter"
//   "package segment 'my-app' contains invalid character '-'"  (the whole UTF-8 character)
Status ValidatePackageName(std::string_view name);

// The package name as Kotlin sources write it in `package` and `import` lines: each segment that
// is a Kotlin keyword but no Java keyword (`in`, `is`, `as`, `fun`, `object`, `val`, `var`,
// `when`, `typealias`, `typeof`) in backticks, so "in.example.shop" gives "`in`.example.shop".
// The application id and the Gradle namespace keep the plain name.
std::string KotlinPackageName(std::string_view name);

}  // namespace zarvel::android::appdata
