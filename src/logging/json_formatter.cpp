#include "logging/json_formatter.h"

#include <fmt/format.h>

#include <ctime>
#include <nlohmann/json.hpp>

namespace zarvel::logging {
namespace {

std::string utcTime(std::chrono::system_clock::time_point time) {
  const auto millis = std::chrono::floor<std::chrono::milliseconds>(time);
  const auto seconds = std::chrono::floor<std::chrono::seconds>(millis);
  const std::time_t whole = std::chrono::system_clock::to_time_t(seconds);
  std::tm utc{};
  gmtime_r(&whole, &utc);
  char buffer[32];
  const size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &utc);
  return fmt::format("{}.{:03}Z", std::string_view(buffer, length), (millis - seconds).count());
}

nlohmann::ordered_json jsonValue(const Value& value) {
  struct Visitor {
    nlohmann::ordered_json operator()(std::monostate) const { return nullptr; }
    nlohmann::ordered_json operator()(bool v) const { return v; }
    nlohmann::ordered_json operator()(int64_t v) const { return v; }
    nlohmann::ordered_json operator()(uint64_t v) const { return v; }
    nlohmann::ordered_json operator()(double v) const { return v; }
    nlohmann::ordered_json operator()(const std::string& v) const { return v; }
    nlohmann::ordered_json operator()(std::chrono::nanoseconds v) const { return DurationText(v); }
    nlohmann::ordered_json operator()(const Error& v) const { return v.Message(); }
  };
  return std::visit(Visitor{}, value.Get());
}

}  // namespace

std::string JSONFormatter::Format(const Entry& entry) const {
  nlohmann::ordered_json line = nlohmann::ordered_json::object();
  line["time"] = utcTime(entry.time);
  line["level"] = LevelName(entry.level);
  line["msg"] = entry.message;
  for (const Field& field : entry.fields) {
    const bool reserved = field.key == "time" || field.key == "level" || field.key == "msg";
    line[reserved ? "fields." + field.key : field.key] = jsonValue(field.value);
  }
  std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  text.push_back('\n');
  return text;
}

}  // namespace zarvel::logging
