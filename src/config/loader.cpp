#include "config/loader.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <variant>
#include <vector>

#include "util/files.h"
#include "util/strings.h"

namespace zarvel::config {
namespace {

using Member = std::variant<std::string Config::*, int64_t Config::*, bool Config::*, std::optional<bool> Config::*,
                            std::vector<std::string> Config::*>;

struct Key {
  const char* name;
  Member member;
};

const Key kKeys[] = {
    {"host", &Config::Host},
    {"port", &Config::Port},
    {"key", &Config::Key},
    {"debug", &Config::Debug},
    {"site_url", &Config::SiteURL},
    {"site_timeout", &Config::SiteTimeout},
    {"site_retry", &Config::SiteRetry},
    {"build_timeout", &Config::BuildTimeout},
    {"build_workers", &Config::BuildWorkers},
    {"build_buffer", &Config::BuildBuffer},
    {"hosted", &Config::Hosted},
    {"product_url", &Config::ProductURL},
    {"metrics_key", &Config::MetricsKey},
    {"log_format", &Config::LogFormat},
    {"allow_private_networks", &Config::AllowPrivateNetworks},
    {"allowed_sites", &Config::AllowedSites},
    {"site_max_response", &Config::SiteMaxResponse},
    {"asset_max_bytes", &Config::AssetMaxBytes},
    {"retention_days", &Config::RetentionDays},
    {"shutdown_grace", &Config::ShutdownGrace},
    {"reuse_workspaces", &Config::ReuseWorkspaces},
    {"gradle_warmup", &Config::GradleWarmup},
    {"outbox_pause_ms", &Config::OutboxPauseMs},
    {"http_io_threads", &Config::HttpIoThreads},
    {"http_max_connections", &Config::HttpMaxConnections},
    {"http_header_timeout", &Config::HttpHeaderTimeout},
    {"http_body_timeout", &Config::HttpBodyTimeout},
    {"http_idle_timeout", &Config::HttpIdleTimeout},
};

// The file extensions a config file may have, in the order they are tried; "" is none.
const std::array<const char*, 13> kExtensions = {"json", "toml", "yaml", "yml", "properties", "props", "prop",
                                                 "hcl",  "tfvars", "dotenv", "env", "ini", ""};

std::optional<int64_t> parseIntText(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<bool> parseBoolText(std::string_view text) {
  for (auto yes : {"1", "t", "T", "true", "True", "TRUE"}) {
    if (text == yes) return true;
  }
  for (auto no : {"0", "f", "F", "false", "False", "FALSE"}) {
    if (text == no) return false;
  }
  return std::nullopt;
}

Status assignTruth(bool& field, const nlohmann::json& value) {
  if (value.is_boolean()) {
    field = value.get<bool>();
  } else if (value.is_number()) {
    field = value.get<double>() != 0;
  } else if (value.is_string()) {
    const auto parsed = parseBoolText(value.get<std::string>());
    if (!parsed) return Fail(fmt::format("cannot convert {} to a truth value", value.dump()));
    field = *parsed;
  } else if (value.is_null()) {
    field = false;
  } else {
    return Fail(fmt::format("cannot convert {} to a truth value", value.dump()));
  }
  return Ok();
}

// A list of texts: a JSON array of texts, or one text whose items are separated by commas or
// white space (the form a variable takes).
Status assignList(std::vector<std::string>& field, const nlohmann::json& value) {
  std::vector<std::string> items;
  const auto split = [&items](std::string_view text) {
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && text[i] != ',' && text[i] != ' ' && text[i] != '\t' && text[i] != '\n') continue;
      if (i > start) items.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  };
  if (value.is_string()) {
    split(value.get<std::string>());
  } else if (value.is_array()) {
    for (const auto& item : value) {
      if (!item.is_string()) return Fail(fmt::format("cannot convert {} to a list of texts", value.dump()));
      split(item.get<std::string>());
    }
  } else if (!value.is_null()) {
    return Fail(fmt::format("cannot convert {} to a list of texts", value.dump()));
  }
  field = std::move(items);
  return Ok();
}

// Converts one value (from the file, or a text from the environment) into its field.
Status assign(Config& config, const Member& member, const nlohmann::json& value) {
  if (auto list = std::get_if<std::vector<std::string> Config::*>(&member)) return assignList(config.**list, value);
  if (auto optional = std::get_if<std::optional<bool> Config::*>(&member)) {
    // null: back to the mode's default.
    if (value.is_null()) {
      config.**optional = std::nullopt;
      return Ok();
    }
    bool truth = false;
    if (auto status = assignTruth(truth, value); !status) return status;
    config.**optional = truth;
    return Ok();
  }
  if (auto text = std::get_if<std::string Config::*>(&member)) {
    if (value.is_string()) config.**text = value.get<std::string>();
    else if (value.is_null()) config.**text = "";
    else if (value.is_boolean()) config.**text = value.get<bool>() ? "true" : "false";
    else if (value.is_number_integer()) config.**text = value.dump();
    else if (value.is_number_float()) config.**text = fmt::format("{}", value.get<double>());
    else return Fail(fmt::format("cannot convert {} to a text", value.dump()));
    return Ok();
  }
  if (auto integer = std::get_if<int64_t Config::*>(&member)) {
    if (value.is_number_unsigned()) {
      const auto raw = value.get<uint64_t>();
      if (raw > static_cast<uint64_t>(INT64_MAX)) return Fail(fmt::format("{} is out of range", value.dump()));
      config.**integer = static_cast<int64_t>(raw);
    } else if (value.is_number_integer()) {
      config.**integer = value.get<int64_t>();
    } else if (value.is_number_float()) {
      const double raw = value.get<double>();
      if (!std::isfinite(raw) || std::fabs(raw) >= 9.2e18) return Fail(fmt::format("{} is out of range", value.dump()));
      config.**integer = static_cast<int64_t>(std::trunc(raw));
    } else if (value.is_string()) {
      const auto parsed = parseIntText(value.get<std::string>());
      if (!parsed) return Fail(fmt::format("cannot convert {} to an integer", value.dump()));
      config.**integer = *parsed;
    } else if (value.is_boolean()) {
      config.**integer = value.get<bool>() ? 1 : 0;
    } else if (value.is_null()) {
      config.**integer = 0;
    } else {
      return Fail(fmt::format("cannot convert {} to an integer", value.dump()));
    }
    return Ok();
  }
  return assignTruth(config.*std::get<bool Config::*>(member), value);
}

bool isRegularFile(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::string> processEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::filesystem::path> findConfigFile(const std::filesystem::path& workingDirectory) {
  for (const char* directory : {"", "config"}) {
    for (const char* extension : kExtensions) {
      std::filesystem::path relative = directory;
      relative /= std::string("config") + (*extension != '\0' ? std::string(".") + extension : "");
      if (isRegularFile(workingDirectory / relative)) return relative;
    }
  }
  return std::nullopt;
}

Result<Config> Load(const LoadOptions& options) {
  Config config;

  if (const auto relative = findConfigFile(options.workingDirectory)) {
    const std::string shown = relative->string();
    auto content = util::ReadFile(options.workingDirectory / *relative);
    if (!content) return Fail(Wrap("failed to read config file " + shown, content.error()));
    nlohmann::json document;
    try {
      document = nlohmann::json::parse(*content);
    } catch (const nlohmann::json::exception& e) {
      return Fail(fmt::format("failed to parse config file {}: {}", shown, e.what()));
    }
    if (!document.is_object()) return Fail(fmt::format("failed to parse config file {}: not a JSON object", shown));
    for (const auto& [name, value] : document.items()) {
      for (const auto& key : kKeys) {
        if (!util::EqualFoldASCII(name, key.name)) continue;
        if (auto status = assign(config, key.member, value); !status) {
          return Fail(Wrap(fmt::format("invalid value for \"{}\" in config file {}", key.name, shown), status.error()));
        }
      }
    }
  }

  const auto lookup = options.lookupEnv ? options.lookupEnv : processEnv;
  for (const auto& key : kKeys) {
    const std::string variable = "BUILDSERVER_" + util::ToUpperASCII(key.name);
    const auto value = lookup(variable);
    if (!value || value->empty()) continue;
    if (auto status = assign(config, key.member, nlohmann::json(*value)); !status) {
      return Fail(Wrap("invalid value for " + variable, status.error()));
    }
  }
  return config;
}

}  // namespace zarvel::config
