// render-template: renders one template file and prints the result, so that template authors can
// preview their work without running a build.
//
//   render-template FILE DATA.json
//   render-template --request REQUEST.json --project DIR [--site-url URL] FILE
//
// The template is read and rendered exactly as the server renders its embedded templates, with the
// same notation, functions and error texts.
//
// With DATA.json, the JSON value becomes the root value: objects become records whose fields are
// the object's keys (so a template that reads a key the file lacks fails as it would on a build's
// record), arrays lists, strings texts, true and false truth values, null null, and numbers
// integers. A number with a fraction or beyond 64-bit integers is refused: template data holds no
// other numbers (write such a value as a string).
//
// With --request, the root value is the template data the server derives from that build request
// (one build object as the site sends it) for the Android project in DIR: the same checks,
// defaults and warnings, and the request's images and icons fetched and installed into DIR as a
// build does. Relative asset paths are completed with --site-url. Downloads go to a temporary
// cache that is removed when the tool ends. Warnings go to standard error.
//
// Exit status: 0 with the text on standard output; 1 with the error on standard error; 2 for a
// malformed command line.

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "android/appdata/data_builder.h"
#include "android/appdata/template_data_value.h"
#include "config/flag_set.h"
#include "logging/logger.h"
#include "logging/pretty_formatter.h"
#include "models/json.h"
#include "template_engine/engine.h"
#include "util/files.h"

using namespace zarvel;

namespace {

constexpr std::string_view kUsage =
    "Usage: render-template FILE DATA.json\n"
    "       render-template --request REQUEST.json --project DIR [--site-url URL] FILE\n"
    "Renders the template FILE and prints the text: with the JSON value in DATA.json as its data, or\n"
    "with the template data the server derives from the build request in REQUEST.json for the\n"
    "Android project DIR, whose images and icons are installed as in a build. --site-url completes\n"
    "relative asset paths of the request.\n";

Result<template_engine::Value> toValue(const nlohmann::ordered_json& json, const std::string& path) {
  using Type = nlohmann::ordered_json::value_t;
  const std::string where = path.empty() ? "/" : path;
  switch (json.type()) {
    case Type::null: return template_engine::Value();
    case Type::boolean: return template_engine::Value(json.get<bool>());
    case Type::string: return template_engine::Value(json.get<std::string>());
    case Type::number_integer: return template_engine::Value(json.get<int64_t>());
    case Type::number_unsigned: {
      const uint64_t value = json.get<uint64_t>();
      if (value > static_cast<uint64_t>(INT64_MAX)) return Fail(fmt::format("{}: {} is too large", where, value));
      return template_engine::Value(static_cast<int64_t>(value));
    }
    case Type::number_float: {
      const double value = json.get<double>();
      if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.2e18) {
        return template_engine::Value(static_cast<int64_t>(value));
      }
      return Fail(fmt::format("{}: {} is not an integer; write it as a string", where, json.dump()));
    }
    case Type::array: {
      template_engine::ValueList elements;
      elements.reserve(json.size());
      for (size_t i = 0; i < json.size(); ++i) {
        auto element = toValue(json[i], fmt::format("{}/{}", path, i));
        if (!element) return element;
        elements.push_back(std::move(*element));
      }
      return template_engine::Value::MakeList(std::move(elements));
    }
    case Type::object: {
      std::vector<std::pair<std::string, template_engine::Value>> fields;
      fields.reserve(json.size());
      for (const auto& [key, member] : json.items()) {
        auto value = toValue(member, fmt::format("{}/{}", path, key));
        if (!value) return value;
        fields.emplace_back(key, std::move(*value));
      }
      return template_engine::Value::MakeRecord(std::move(fields));
    }
    default: return Fail(fmt::format("{}: unsupported JSON value", where));
  }
}

Result<template_engine::Value> readData(const std::string& file) {
  auto text = util::ReadFile(file);
  if (!text) return Fail(Wrap("failed to read data", text.error()));
  nlohmann::ordered_json json;
  try {
    json = nlohmann::ordered_json::parse(*text);
  } catch (const nlohmann::json::exception& e) {
    return Fail(fmt::format("failed to read data: {}: {}", file, e.what()));
  }
  auto value = toValue(json, "");
  if (!value) return Fail(fmt::format("failed to read data: {}: {}", file, value.error().Message()));
  return value;
}

// A private directory for the downloads of one run, removed with everything in it at the end.
class TemporaryCache {
 public:
  TemporaryCache() {
    std::string pattern = (std::filesystem::temp_directory_path() / "render-template-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TemporaryCache() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TemporaryCache(const TemporaryCache&) = delete;
  TemporaryCache& operator=(const TemporaryCache&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

Result<models::BuildRequest> readRequest(const std::string& file) {
  auto text = util::ReadFile(file);
  if (!text) return Fail(Wrap("failed to read request", text.error()));
  auto request = models::DecodeBuildRequest(*text);
  if (!request) return Fail(fmt::format("failed to read request: {}: {}", file, request.error().Message()));
  return request;
}

int fail(std::string_view message, int code) {
  (void)util::WriteAll(STDERR_FILENO, fmt::format("render-template: {}\n", message), "output");
  return code;
}

std::shared_ptr<logging::Logger> newLogger() {
  auto formatter = std::make_unique<logging::PrettyFormatter>();
  return std::make_shared<logging::Logger>(
      std::make_shared<logging::WriterSink>(STDERR_FILENO, std::move(formatter)), logging::Level::Info);
}

int render(const std::filesystem::path& file, const template_engine::Value& data) {
  const auto directory = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  const template_engine::Engine engine(std::make_shared<template_engine::DirectoryFileSet>(directory));
  auto text = engine.Render(file.filename().string(), data);
  if (!text) return fail(text.error().Message(), 1);
  (void)util::WriteAll(STDOUT_FILENO, *text, "output");
  return 0;
}

// The second form: the template data of a build request.
int renderRequest(const config::FlagSet& flags) {
  if (!flags.IsSet("project")) return fail(fmt::format("--request needs --project\n{}", kUsage), 2);
  if (flags.Rest().size() != 1) return fail(fmt::format("expected one FILE after the options\n{}", kUsage), 2);
  auto request = readRequest(flags.GetString("request"));
  if (!request) return fail(request.error().Message(), 1);
  // The request enters as a build of the site given on the command line.
  request->Identity = models::BuildIdentity(request->ID);

  const TemporaryCache cache;
  if (cache.Path().empty()) return fail("cannot create a temporary download cache: " + util::ErrnoText(errno), 1);
  auto logger = newLogger();
  const auto builder = android::appdata::NewDataBuilder(logger, flags.GetString("site-url"), cache.Path());
  auto data = builder->BuildTemplateData(*request, flags.GetString("project"));
  if (!data) return fail(Wrap("failed to build template data", data.error()).Message(), 1);
  return render(flags.Rest()[0], android::appdata::ToValue(*data));
}

}  // namespace

int main(int argc, char** argv) {
  config::FlagSet flags("render-template");
  flags.String("request", "", "build request (JSON) to derive the template data from");
  flags.String("project", "", "Android project directory the request's images and icons go to");
  flags.String("site-url", "", "site URL that completes relative asset paths");
  const auto outcome = flags.Parse(std::vector<std::string>(argv + 1, argv + argc));
  if (outcome == config::FlagSet::Outcome::HelpRequested) {
    (void)util::WriteAll(STDOUT_FILENO, kUsage, "output");
    return 0;
  }
  if (outcome == config::FlagSet::Outcome::Failed) return fail(fmt::format("{}\n{}", flags.Error(), kUsage), 2);
  if (flags.IsSet("request")) return renderRequest(flags);
  if (flags.IsSet("project") || flags.IsSet("site-url")) {
    return fail(fmt::format("--project and --site-url go with --request\n{}", kUsage), 2);
  }
  if (flags.Rest().size() != 2) return fail(fmt::format("expected FILE and DATA.json\n{}", kUsage), 2);

  auto data = readData(flags.Rest()[1]);
  if (!data) return fail(data.error().Message(), 1);
  return render(flags.Rest()[0], *data);
}
