#include "models/json.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <exception>
#include <limits>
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
  explicit FieldIndex(std::vector<FieldSpec<R>> fields) : fields_(std::move(fields)) {
    byKey_.reserve(fields_.size());
    for (const auto& spec : fields_) byKey_.emplace(spec.key, &spec);
  }

  const FieldSpec<R>* Find(std::string_view key) const {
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

template <>
struct FieldTable<NavigationItem> {
  static const FieldIndex<NavigationItem>& Get() {
    static const FieldIndex<NavigationItem> index({
        field<&NavigationItem::Label>("label"),
        field<&NavigationItem::Icon>("icon"),
        field<&NavigationItem::ActionType>("action_type"),
        field<&NavigationItem::URL>("url"),
        field<&NavigationItem::Value>("value"),
        field<&NavigationItem::IsHome>("is_home"),
    });
    return index;
  }
};

template <>
struct FieldTable<BuildConfig> {
  static const FieldIndex<BuildConfig>& Get() {
    using C = BuildConfig;
    static const FieldIndex<BuildConfig> index({
        field<&C::AppName>("app_name"),
        field<&C::WebsiteURL>("website_url"),
        field<&C::AppID>("app_id"),
        field<&C::Orientation>("orientation"),
        field<&C::Language>("language"),
        field<&C::UserAgent>("user_agent"),
        field<&C::EnableJavaScript>("enable_javascript"),
        field<&C::EnableDOMStorage>("enable_dom_storage"),
        field<&C::EnableZoom>("enable_zoom"),
        field<&C::EnableCache>("enable_cache"),
        field<&C::ThemeColor>("theme_color"),
        field<&C::TextColorLight>("text_color_light"),
        field<&C::TextColorDark>("text_color_dark"),
        field<&C::EnableDynamicColors>("enable_dynamic_colors"),
        field<&C::ProgressIndicator>("progress_indicator"),
        field<&C::ProgressColor>("progress_color"),
        field<&C::ShowPageTitle>("show_page_title"),
        field<&C::TabIconColorLight>("tab_icon_color_light"),
        field<&C::TabIconColorDark>("tab_icon_color_dark"),
        field<&C::ActiveTabColorLight>("active_tab_color_light"),
        field<&C::ActiveTabColorDark>("active_tab_color_dark"),
        field<&C::LayoutTemplate>("layout_template"),
        field<&C::DrawerMode>("drawer_mode"),
        field<&C::DrawerBackgroundColor>("drawer_background_color"),
        field<&C::DrawerBackgroundImage>("drawer_background_image"),
        field<&C::DrawerLogoEnabled>("drawer_logo_enabled"),
        field<&C::DrawerLogo>("drawer_logo"),
        field<&C::DrawerLogoLight>("drawer_logo_light"),
        field<&C::DrawerLogoDark>("drawer_logo_dark"),
        field<&C::DrawerLogoSize>("drawer_logo_size"),
        field<&C::DrawerTitle>("drawer_title"),
        field<&C::DrawerSubtitle>("drawer_subtitle"),
        field<&C::DrawerTextColorMode>("drawer_text_color_mode"),
        field<&C::DrawerIconColorLight>("drawer_icon_color_light"),
        field<&C::DrawerIconColorDark>("drawer_icon_color_dark"),
        field<&C::DrawerActiveColorLight>("drawer_active_color_light"),
        field<&C::DrawerActiveColorDark>("drawer_active_color_dark"),
        field<&C::CustomCSS>("custom_css"),
        field<&C::CustomJavaScript>("custom_javascript"),
        field<&C::IconZipURL>("icon_zip_url"),
        field<&C::SplashBackgroundType>("splash_background_type"),
        field<&C::SplashBackground>("splash_background"),
        field<&C::SplashLogoEnabled>("splash_logo_enabled"),
        field<&C::SplashLogo>("splash_logo"),
        field<&C::SplashLogoSize>("splash_logo_size"),
        field<&C::SplashTitle>("splash_title"),
        field<&C::SplashSubtitle>("splash_subtitle"),
        field<&C::SplashTextColorMode>("splash_text_color_mode"),
        field<&C::SplashDelay>("splash_delay"),
        field<&C::BottomTabs>("bottom_tabs"),
        field<&C::DrawerItems>("drawer_items"),
        field<&C::AppBarButtons>("appbar_buttons"),
        field<&C::PullToRefresh>("pull_to_refresh"),
        field<&C::SwipeNavigation>("swipe_navigation"),
        field<&C::PreserveTabState>("preserve_tab_state"),
        field<&C::SplashAnimation>("splash_animation"),
        field<&C::PermissionLocation>("permission_location"),
        field<&C::PermissionCamera>("permission_camera"),
        field<&C::PermissionStorage>("permission_storage"),
        field<&C::PermissionRecordAudio>("permission_record_audio"),
        field<&C::PermissionReadContacts>("permission_read_contacts"),
        field<&C::PermissionVibrate>("permission_vibrate"),
        field<&C::BuildFormat>("build_format"),
        field<&C::BuildConfigJSON>("build_config"),
        field<&C::EnvironmentVariables>("environment_variables"),
        field<&C::AndroidVersionName>("android_version_name"),
        field<&C::VersionCode>("version_code"),
        field<&C::KeystoreFile>("keystore_file"),
        field<&C::KeystorePassword>("keystore_password"),
        field<&C::KeyAlias>("key_alias"),
        field<&C::KeyPassword>("key_password"),
        field<&C::FirebaseEnabled>("firebase_enabled"),
        field<&C::GoogleServicesJSON>("google_services_json"),
        field<&C::SiteURL>("site_url"),
        field<&C::SiteID>("site_id"),
        field<&C::APINamespace>("api_namespace"),
        field<&C::PostsPerPage>("posts_per_page"),
        field<&C::ShowAuthor>("show_author"),
        field<&C::ShowDate>("show_date"),
        field<&C::ShowExcerpt>("show_excerpt"),
        field<&C::ShowFeaturedImage>("show_featured_image"),
        field<&C::ShowCategories>("show_categories"),
        field<&C::ShowReadingTime>("show_reading_time"),
        field<&C::LayoutStyle>("layout_style"),
        field<&C::EnableComments>("enable_comments"),
        field<&C::EnableSearch>("enable_search"),
        field<&C::EnableBookmarks>("enable_bookmarks"),
        field<&C::EnableOfflineReading>("enable_offline_reading"),
        field<&C::EnableShare>("enable_share"),
        field<&C::EnableUserAuth>("enable_user_auth"),
        field<&C::OAuthEnabled>("oauth_enabled"),
        field<&C::OAuthClientID>("oauth_client_id"),
        field<&C::OAuthClientSecret>("oauth_client_secret"),
        field<&C::OAuthRedirectScheme>("oauth_redirect_scheme"),
        field<&C::OAuthScopes>("oauth_scopes"),
        field<&C::HomeScreen>("home_screen"),
        field<&C::PostTypes>("post_types"),
        field<&C::CategoriesFilter>("categories_filter"),
        field<&C::TagsFilter>("tags_filter"),
    });
    return index;
  }
};

template <>
struct FieldTable<BuildRequest> {
  static const FieldIndex<BuildRequest>& Get() {
    // The identity is the server's own and never comes from JSON.
    static const FieldIndex<BuildRequest> index({
        field<&BuildRequest::ID>("id"),
        field<&BuildRequest::Platform>("platform"),
        field<&BuildRequest::Config>("config"),
        field<&BuildRequest::BuildType>("build_type"),
        field<&BuildRequest::CreatedAt>("created_at"),
    });
    return index;
  }
};

template <>
struct FieldTable<PendingBuildsResponse> {
  static const FieldIndex<PendingBuildsResponse>& Get() {
    static const FieldIndex<PendingBuildsResponse> index({field<&PendingBuildsResponse::Builds>("builds")});
    return index;
  }
};

template <>
struct FieldTable<TriggerRequest> {
  static const FieldIndex<TriggerRequest>& Get() {
    static const FieldIndex<TriggerRequest> index({field<&TriggerRequest::SiteURL>("site_url")});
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
    nlohmann::ordered_json body;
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
  if (!date.ok()) return invalid();

  size_t pos = 19;
  int64_t micros = 0;
  if (text[pos] == '.') {
    ++pos;
    const size_t start = pos;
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

  const auto local = sys_days{date} + hours{hour} + minutes{minute} + seconds{second} + microseconds{micros};
  return time_point_cast<microseconds>(local - offset);
}

}  // namespace zarvel::models
