/*
 * Checks which application ids are accepted and how an accepted id is written in Kotlin source.
 * Validation stops at the first broken rule and reports it with the offending segment or
 * character, so the tables fix the order of the rules as well as their wording. Quoting is a
 * separate step that changes only the segments that need it.
 */
#include "android/appdata/package_name.h"

#include <gtest/gtest.h>

namespace zarvel::android::appdata {
namespace {

// Segments that are Kotlin keywords but valid Java packages ("in" for India) stay valid
// application ids; Kotlin sources write them in backticks.
TEST(KotlinPackageName, QuotesKotlinKeywordSegments) {
  struct Case {
    std::string id, want;
  };
  // Keywords count only as whole segments: "inside" and "isle" begin with "in" and "is" but stay
  // unquoted.
  const Case cases[] = {
      {"com.example.shop", "com.example.shop"},
      {"in.example.shop", "`in`.example.shop"},
      {"com.fun.is.val", "com.`fun`.`is`.`val`"},
      {"com.object.when.typealias", "com.`object`.`when`.`typealias`"},
      {"com.inside.isle", "com.inside.isle"},
  };
  for (const Case& c : cases) {
    // Shows that the segments quoted below are legal in an id, so quoting, not refusal, is the
    // right answer for them.
    EXPECT_TRUE(ValidatePackageName(c.id)) << c.id;
    EXPECT_EQ(KotlinPackageName(c.id), c.want);
  }
}

TEST(ValidatePackageName, AcceptsPlainPackages) {
  // Digits and underscores are fine after the first letter, one letter is enough for a segment,
  // and "android" is allowed anywhere but in front.
  for (const char* name : {"com.example", "a.b", "com.example.app", "com.android", "com.my_app2.v1", "io.x.y.z"}) {
    EXPECT_TRUE(ValidatePackageName(name)) << name;
  }
}

TEST(ValidatePackageName, RefusesWithTheFirstRuleBroken) {
  struct Case {
    std::string_view name;
    std::string want;
  };
  // "Must start with a letter" means a lower-case one, as "Android" fails it. An invalid character
  // is reported whole, not as its first byte: the emoji row expects all four bytes. A byte that is
  // not valid UTF-8, such as FF, is reported as the replacement character EF BF BD, while the
  // quoted segment keeps the original byte.
  const Case cases[] = {
      {"", "package name cannot be empty"},
      {"com", "package name must have at least 2 segments (e.g., com.example)"},
      {".com", "package name cannot have empty segments"},
      {"com..app", "package name cannot have empty segments"},
      {"com.example.", "package name cannot have empty segments"},
      {"android.app", "package segment 'android' is Android reserved and cannot be used as the first segment"},
      {"androidx.core", "package segment 'androidx' is Android reserved and cannot be used as the first segment"},
      // The keyword test comes before the reserved one.
      {"int.app", "package segment 'int' is a Java keyword"},
      {"com.null", "package segment 'null' is a Java keyword"},
      {"com.goto.x", "package segment 'goto' is a Java keyword"},
      {"com.example.synchronized", "package segment 'synchronized' is a Java keyword"},
      {"Android.app", "package segment 'Android' must start with a letter"},
      {"com.1app", "package segment '1app' must start with a letter"},
      {"com._app", "package segment '_app' must start with a letter"},
      {"com.my-app", "package segment 'my-app' contains invalid character '-'"},
      {"com.exAmple", "package segment 'exAmple' contains invalid character 'A'"},
      {"com.caf\xC3\xA9", "package segment 'caf\xC3\xA9' contains invalid character '\xC3\xA9'"},
      {"com.a\xF0\x9F\x98\x80z", "package segment 'a\xF0\x9F\x98\x80z' contains invalid character '\xF0\x9F\x98\x80'"},
      {"com.a\xFFz", "package segment 'a\xFFz' contains invalid character '\xEF\xBF\xBD'"},
      // Segments are examined from the left, each through every rule.
      {"com.Example.class", "package segment 'Example' must start with a letter"},
      {"com.class.Example", "package segment 'class' is a Java keyword"},
      {"com.example..Bad", "package name cannot have empty segments"},
  };
  for (const Case& c : cases) {
    const Status status = ValidatePackageName(c.name);
    // A Status is true on success and then has no error to read, so the test has to stop here
    // before error() is called.
    ASSERT_FALSE(status) << c.name;
    EXPECT_EQ(status.error().Message(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace zarvel::android::appdata
