// libFuzzer target: arbitrary text parsed as a template and executed against a fixed data tree,
// and given to the colour functions. A failure must be a clean error: no crash, no sanitizer
// report, no hang (the limits bound nesting, work and output), and no partial output.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "template_engine/colors.h"
#include "template_engine/template.h"
#include "template_engine/value.h"

namespace {

using zarvel::template_engine::Value;

Value item(const char* label, const char* route, bool home) {
  return Value::MakeRecord({{"Label", label}, {"Route", route}, {"IsHome", home}, {"ActionType", "internal"}},
                           "NavItem");
}

const Value& data() {
  static const Value root = Value::MakeRecord(
      {
          {"AppName", "Fuzz \"App\" $1\\"},
          {"PackageName", "com.example.fuzz"},
          {"IsTabs", true},
          {"IsDrawer", false},
          {"VersionCode", 3},
          {"Zero", 0},
          {"Empty", ""},
          {"Nothing", nullptr},
          {"Colors", Value::MakeRecord({{"LightPrimary", "6200EE"}, {"DarkPrimary", "#bb86fc"}}, "ColorScheme")},
          {"NavigationItems", Value::MakeList({item("Home", "home", true), item("About us", "about_us", false),
                                               item("My profile", "my_profile", false), item("Ünïcödé", "u", false),
                                               item("", "empty", false)})},
          {"AppBarButtons", Value::MakeList({})},
          {"Words", Value::MakeList({"a", "b c", "", "ß"})},
          {"Map", Value::MakeMap({{"k", Value("v")}, {"n", Value(1)}})},
      },
      "TemplateData");
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string text(reinterpret_cast<const char*>(bytes), size);
  const zarvel::template_engine::Limits limits{.MaxNesting = 100, .MaxOutput = 1 << 20, .MaxSteps = 200'000};
  auto parsed = zarvel::template_engine::Template::Parse("fuzz", text, limits);
  if (parsed) {
    std::string out = "prefix";
    const auto status = (*parsed)->ExecuteInto(data(), out);
    if (!status && out != "prefix") {
      std::fprintf(stderr, "a failed execution left partial output\n");
      std::abort();
    }
    if (status && out.size() - 6 > limits.MaxOutput) {
      std::fprintf(stderr, "output beyond the limit\n");
      std::abort();
    }
  }
  (void)zarvel::template_engine::ParseHexColor(text);
  (void)zarvel::template_engine::AdjustBrightness(text, 1.7);
  (void)zarvel::template_engine::GetContrastColor(text);
  return 0;
}
