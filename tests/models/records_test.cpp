// The JSON form of the build records: what decodes, what fails, and how a status update is written.
#include <gtest/gtest.h>

#include <chrono>
#include <type_traits>

#include "models/json.h"
#include "support/build_samples.h"

namespace zarvel::models {
namespace {

using namespace std::chrono;

Time at(int y, unsigned m, unsigned d, int hh, int mm, int ss, int64_t us = 0) {
  return time_point_cast<microseconds>(sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss}) +
         microseconds{us};
}

TEST(Records, FullBuildDecodesEveryField) {
  auto decoded = DecodePendingBuildsResponse(R"({"builds": [)" + testing::FullBuildJSON("b-1") + "]}");
  ASSERT_TRUE(decoded) << decoded.error().Message();
  ASSERT_EQ(decoded->Builds.size(), 1u);
  const BuildRequest& build = decoded->Builds[0];
  EXPECT_EQ(build.ID, "b-1");
  EXPECT_EQ(build.Platform, "android-webview");
  EXPECT_EQ(build.BuildType, "release");
  EXPECT_EQ(build.CreatedAt, at(2024, 5, 1, 10, 30, 0, 250000));
  EXPECT_EQ(build.Identity, BuildIdentity());
  EXPECT_EQ(build.Config, testing::FullConfig());
}

// Every field the configuration declares decodes from its key alone, changing nothing else, and has
// a value in the full sample (whose expected record names each member, so a key given to the
// wrong member shows in FullBuildDecodesEveryField).
TEST(Records, EveryDeclaredConfigFieldIsReadFromItsKey) {
  const std::string sample = testing::FullConfigJSON();
  int fields = 0;
  BuildConfig::VisitFields([&]<auto Member>(std::string_view name, std::string_view key) {
    ++fields;
    EXPECT_NE(sample.find("\"" + std::string(key) + "\":"), std::string::npos) << name << ": no sample value";
    // A value of the member's type that is not its zero value, and what it decodes to.
    using T = std::remove_cvref_t<decltype(std::declval<BuildConfig&>().*Member)>;
    std::string json;
    BuildConfig want;
    if constexpr (std::is_same_v<T, bool>) {
      json = "true";
      want.*Member = true;
    } else if constexpr (std::is_same_v<T, int64_t>) {
      json = "7";
      want.*Member = 7;
    } else if constexpr (std::is_same_v<T, std::string>) {
      json = "\"x\"";
      want.*Member = "x";
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      json = R"(["x"])";
      want.*Member = {"x"};
    } else if constexpr (std::is_same_v<T, std::vector<int64_t>>) {
      json = "[7]";
      want.*Member = {7};
    } else {
      static_assert(std::is_same_v<T, std::vector<NavigationItem>>);
      json = R"([{"label": "x"}])";
      want.*Member = {NavigationItem{.Label = "x"}};
    }
    auto decoded = DecodeBuildRequest(R"({"config": {")" + std::string(key) + "\": " + json + "}}");
    ASSERT_TRUE(decoded) << name << ": " << decoded.error().Message();
    EXPECT_EQ(decoded->Config, want) << name << " is not read from \"" << key << "\" alone";
  });
  EXPECT_EQ(fields, util::FieldCount<BuildConfig>());
  EXPECT_GT(fields, 90);
}

TEST(Records, OneBuildRequest) {
  auto decoded = DecodeBuildRequest(testing::FullBuildJSON("b-2"));
  ASSERT_TRUE(decoded) << decoded.error().Message();
  EXPECT_EQ(decoded->ID, "b-2");
  EXPECT_EQ(decoded->CreatedAt, at(2024, 5, 1, 10, 30, 0, 250000));
  EXPECT_EQ(decoded->Config, testing::FullConfig());

  // The identity is the server's own, never read from JSON.
  decoded = DecodeBuildRequest(
      R"({"id": "7", "SiteURL": "https://evil.example", "site_key": "k", "SiteKey": "k", "Identity": {"SiteKey": "k"}})");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->ID, "7");
  EXPECT_EQ(decoded->Identity, BuildIdentity());

  const auto failed = DecodeBuildRequest(R"({"id": "7", "config": {"version_code": "12"}})");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "config.version_code: expected an integer, found text");
  EXPECT_FALSE(DecodeBuildRequest(R"([{"id": "7"}])"));
}

TEST(Records, PendingBuildsAnswers) {
  struct Case {
    const char* name;
    std::string json;
    size_t builds;  // when it decodes
    bool ok;
  };
  const Case cases[] = {
      {"empty list", R"({"builds": []})", 0, true},
      {"null list", R"({"builds": null})", 0, true},
      {"no member", R"({})", 0, true},
      {"null document", "null", 0, true},
      {"unknown members ignored", R"({"builds": [{"id": "a", "extra": {"x": [1.5]}}], "total": 1})", 1, true},
      {"null element is a zero build", R"({"builds": [null, {"id": "b"}]})", 2, true},
      {"builds not a list", R"({"builds": {"id": "a"}})", 0, false},
      {"document a list", R"([{"id": "a"}])", 0, false},
      {"config not an object", R"({"builds": [{"id": "a", "config": "x"}]})", 0, false},
      {"empty created_at", R"({"builds": [{"id": "a", "created_at": ""}]})", 0, false},
      {"created_at a number", R"({"builds": [{"id": "a", "created_at": 1714560000}]})", 0, false},
      {"created_at not RFC 3339", R"({"builds": [{"id": "a", "created_at": "2024-05-01 12:00:00"}]})", 0, false},
      {"created_at null", R"({"builds": [{"id": "a", "created_at": null}]})", 1, true},
      {"version_code as text", R"({"builds": [{"config": {"version_code": "5"}}]})", 0, false},
      {"version_code with fraction", R"({"builds": [{"config": {"version_code": 5.0}}]})", 0, false},
      {"version_code with exponent", R"({"builds": [{"config": {"version_code": 5e1}}]})", 0, false},
      {"integer beyond 64 bits", R"({"builds": [{"config": {"version_code": 9223372036854775808}}]})", 0, false},
      {"truth value as number", R"({"builds": [{"config": {"enable_zoom": 1}}]})", 0, false},
      {"text as number", R"({"builds": [{"id": 42}]})", 0, false},
      {"list of text with a number", R"({"builds": [{"config": {"post_types": ["a", 1]}}]})", 0, false},
      {"integer list with text", R"({"builds": [{"config": {"tags_filter": [1, "2"]}}]})", 0, false},
      {"navigation not a list", R"({"builds": [{"config": {"bottom_tabs": {}}}]})", 0, false},
      {"one bad build fails all", R"({"builds": [{"id": "a"}, {"id": "b", "created_at": ""}]})", 0, false},
      {"not JSON", "OK", 0, false},
      {"trailing garbage", R"({"builds": []} x)", 0, false},
      {"empty text", "", 0, false},
  };
  for (const auto& c : cases) {
    auto decoded = DecodePendingBuildsResponse(c.json);
    EXPECT_EQ(decoded.has_value(), c.ok) << c.name;
    if (decoded && c.ok) {
      EXPECT_EQ(decoded->Builds.size(), c.builds) << c.name;
    }
  }
}

// The reader accepts exactly JSON: what a library parser would refuse fails here too.
TEST(Records, JSONSyntax) {
  struct Case {
    std::string json;
    bool ok;
  };
  const Case cases[] = {
      {R"( {"builds" : [ ] } )", true},
      {"{\n\t\"builds\":\r\n[]}", true},
      {R"({"x": [1, -0, 0.5, -1.5e-3, 2E+8, true, false, null, "s", {"a": {}}, []], "builds": []})", true},
      {R"({"builds": [],})", false},
      {R"({"builds": [1,]})", false},
      {R"({"builds": [,]})", false},
      {R"({"x": 01, "builds": []})", false},
      {R"({"x": .5})", false},
      {R"({"x": 1.})", false},
      {R"({"x": 1e})", false},
      {R"({"x": +1})", false},
      {R"({"x": -})", false},
      {R"({"x": tru})", false},
      {R"({"x": nul})", false},
      {R"({"x": 'single'})", false},
      {R"({x: 1})", false},
      {R"({"x" 1})", false},
      {R"({"x": 1 "y": 2})", false},
      {R"({"x": "\q"})", false},
      {R"({"x": "\u12G4"})", false},
      {"{\"x\": \"tab\there\"}", false},
      {R"({"builds": [])", false},
      {R"({"builds": []}})", false},
      {"\xEF\xBB\xBF{}", false},
      {std::string(2000, '[') + std::string(2000, ']'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodePendingBuildsResponse(c.json).has_value(), c.ok) << c.json.substr(0, 60);
  }
  auto decoded = DecodePendingBuildsResponse(R"({"x": [1,]})");
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().Message(), "invalid character ']' looking for beginning of value at offset 9");
  decoded = DecodePendingBuildsResponse(R"({"builds": [)");
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().Message(), "unexpected end of JSON input");
}

TEST(Records, TextEscapesAndDuplicates) {
  auto decoded = DecodePendingBuildsResponse(
      R"({"builds": [{"id": "q\"b\\s\/\b\f\n\r\t\u00e9\u20AC\ud83d\ude00|\ud800|\udc00x"}]})");
  ASSERT_TRUE(decoded) << decoded.error().Message();
  EXPECT_EQ(decoded->Builds[0].ID,
            "q\"b\\s/\b\f\n\r\t\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80|\xEF\xBF\xBD|\xEF\xBF\xBDx");

  // Members are read in order; the last of several that match a field wins.
  decoded = DecodePendingBuildsResponse(R"({"builds": [{"id": "first", "ID": "second", "Id": "third"}]})");
  ASSERT_TRUE(decoded) << decoded.error().Message();
  EXPECT_EQ(decoded->Builds[0].ID, "third");
}

TEST(Records, KeysMatchWithoutRegardToCase) {
  auto decoded = DecodePendingBuildsResponse(
      R"({"BUILDS": [{"ID": "abc", "Build_Type": "release", "Config": {"App_Name": "Shop", "VERSION_CODE": 7,
          "Bottom_Tabs": [{"Label": "Home", "IS_HOME": true}]}}]})");
  ASSERT_TRUE(decoded) << decoded.error().Message();
  ASSERT_EQ(decoded->Builds.size(), 1u);
  const auto& build = decoded->Builds[0];
  EXPECT_EQ(build.ID, "abc");
  EXPECT_EQ(build.BuildType, "release");
  EXPECT_EQ(build.Config.AppName, "Shop");
  EXPECT_EQ(build.Config.VersionCode, 7);
  ASSERT_EQ(build.Config.BottomTabs.size(), 1u);
  EXPECT_TRUE(build.Config.BottomTabs[0].IsHome);
  EXPECT_EQ(build.Config.BottomTabs[0].Label, "Home");
}

TEST(Records, NullAndAbsentLeaveZeroValues) {
  auto decoded = DecodePendingBuildsResponse(
      R"({"builds": [{"id": null, "config": {"app_name": null, "version_code": null, "enable_zoom": null,
          "post_types": null, "tags_filter": [null, 4], "drawer_items": [null]}}]})");
  ASSERT_TRUE(decoded) << decoded.error().Message();
  const auto& build = decoded->Builds[0];
  EXPECT_EQ(build.ID, "");
  EXPECT_EQ(build.CreatedAt, Time{});
  EXPECT_EQ(build.Config.AppName, "");
  EXPECT_EQ(build.Config.VersionCode, 0);
  EXPECT_FALSE(build.Config.EnableZoom);
  EXPECT_TRUE(build.Config.PostTypes.empty());
  EXPECT_EQ(build.Config.TagsFilter, (std::vector<int64_t>{0, 4}));
  EXPECT_EQ(build.Config.DrawerItems, (std::vector<NavigationItem>{NavigationItem{}}));
}

TEST(Records, FailuresNameTheMember) {
  auto decoded = DecodePendingBuildsResponse(R"({"builds": [{"id": "a"}, {"config": {"version_code": "5"}}]})");
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().Message(), "builds[1].config.version_code: expected an integer, found text");

  decoded = DecodePendingBuildsResponse(R"({"builds": [{"created_at": ""}]})");
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().Message(), "builds[0].created_at: \"\" is not an RFC 3339 date-time");

  decoded = DecodePendingBuildsResponse("OK");
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().Message(), "invalid character 'O' looking for beginning of value at offset 0");
}

TEST(Records, InvalidUTF8IsReadAsReplacementCharacters) {
  // A stray byte, a truncated sequence, an encoded surrogate, an overlong form; valid text stays.
  auto decoded = DecodePendingBuildsResponse("{\"builds\": [{\"id\": \"a\xFF" "b\xC3\xED\xA0\x80\xC0\xAF\xC3\xA9\"}]}");
  ASSERT_TRUE(decoded) << decoded.error().Message();
  EXPECT_EQ(decoded->Builds[0].ID, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xC3\xA9");
  EXPECT_FALSE(DecodePendingBuildsResponse("{\"builds\": []}\xFF")) << "outside text a stray byte is a syntax error";
}

TEST(Records, RFC3339) {
  struct Case {
    const char* text;
    bool ok;
    Time want;
  };
  const Case cases[] = {
      {"2024-05-01T12:30:00Z", true, at(2024, 5, 1, 12, 30, 0)},
      {"2024-05-01t12:30:00z", true, at(2024, 5, 1, 12, 30, 0)},
      {"2024-05-01T12:30:00.5Z", true, at(2024, 5, 1, 12, 30, 0, 500000)},
      {"2024-05-01T12:30:00.123456789Z", true, at(2024, 5, 1, 12, 30, 0, 123456)},
      {"2024-05-01T12:30:00+02:00", true, at(2024, 5, 1, 10, 30, 0)},
      {"2024-05-01T00:30:00-01:30", true, at(2024, 5, 1, 2, 0, 0)},
      {"0001-01-01T00:00:00Z", true, at(1, 1, 1, 0, 0, 0)},
      {"2024-02-29T00:00:00Z", true, at(2024, 2, 29, 0, 0, 0)},
      {"2023-02-29T00:00:00Z", false, {}},
      {"2024-13-01T00:00:00Z", false, {}},
      {"2024-05-01T24:00:00Z", false, {}},
      {"2024-05-01T12:60:00Z", false, {}},
      {"2024-05-01T12:30:00", false, {}},
      {"2024-05-01T12:30:00.Z", false, {}},
      {"2024-05-01T12:30:00+0200", false, {}},
      {"2024-05-01T12:30:00Z ", false, {}},
      {"2024-05-01", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    auto parsed = ParseRFC3339(c.text);
    EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
    if (parsed && c.ok) {
      EXPECT_EQ(*parsed, c.want) << c.text;
    }
  }
}

TEST(Records, StatusUpdateEncoding) {
  struct Case {
    const char* name;
    StatusUpdateRequest update;
    std::string want;
  };
  const Case cases[] = {
      {"failed in under a second: no duration, no artifact",
       {"failed", "Build failed: boom", "", "boom", "log line\n", 0},
       R"({"status":"failed","message":"Build failed: boom","error":"boom","build_logs":"log line\n"})"},
      {"completed: no error",
       {"completed", "Build completed successfully", "./storage/builds/42.apk", "", "ok", 59},
       R"({"status":"completed","message":"Build completed successfully","artifact_path":"./storage/builds/42.apk","build_logs":"ok","build_duration":59})"},
      {"only the required members", {"failed", "", "", "", "", 0}, R"({"status":"failed","message":""})"},
      {"invalid UTF-8 replaced byte by byte",
       {"failed", "caf\xC3\xA9 \xFF\xFE", "", "", "", 3},
       "{\"status\":\"failed\",\"message\":\"caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD\",\"build_duration\":3}"},
  };
  for (const auto& c : cases) {
    auto encoded = EncodeStatusUpdateRequest(c.update);
    ASSERT_TRUE(encoded) << c.name;
    EXPECT_EQ(*encoded, c.want) << c.name;
  }
}

TEST(Records, TriggerRequest) {
  auto decoded = DecodeTriggerRequest(R"({"site_url": "https://site.example", "other": 1})");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->SiteURL, "https://site.example");

  decoded = DecodeTriggerRequest(R"({"Site_URL": "https://site.example"})");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->SiteURL, "https://site.example");

  for (const char* empty : {"{}", R"({"site_url": null})", "null"}) {
    decoded = DecodeTriggerRequest(empty);
    ASSERT_TRUE(decoded) << empty;
    EXPECT_EQ(decoded->SiteURL, "") << empty;
  }
  for (const char* bad : {"", "not json", R"({"site_url": 5})", R"(["https://site.example"])"}) {
    EXPECT_FALSE(DecodeTriggerRequest(bad)) << bad;
  }
}

}  // namespace
}  // namespace zarvel::models
