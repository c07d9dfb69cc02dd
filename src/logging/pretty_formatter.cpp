#include "logging/pretty_formatter.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <ctime>
#include <limits>
#include <optional>

namespace zarvel::logging {
namespace {

constexpr std::string_view kReset = "\033[0m";
constexpr std::string_view kBold = "\033[1m";
constexpr std::string_view kRed = "\033[31m";
constexpr std::string_view kGreen = "\033[32m";
constexpr std::string_view kYellow = "\033[33m";
constexpr std::string_view kBlue = "\033[34m";
constexpr std::string_view kMagenta = "\033[35m";
constexpr std::string_view kCyan = "\033[36m";
constexpr std::string_view kGrey = "\033[37m";

constexpr std::array<std::string_view, 5> kHiddenKeys = {"build_id", "time", "level", "msg", "url"};
constexpr std::array<std::string_view, 16> kPriorityKeys = {
    "error",    "status",   "status_code", "duration", "platform", "build_type", "template", "app_id",
    "app_name", "count",    "server",      "artifact_size", "version", "port", "method", "endpoint"};

template <size_t N>
bool contains(const std::array<std::string_view, N>& keys, std::string_view key) {
  for (auto candidate : keys) {
    if (candidate == key) return true;
  }
  return false;
}

std::string_view levelColor(Level level) {
  switch (level) {
    case Level::Panic:
    case Level::Fatal: return "\033[31m\033[1m";
    case Level::Error: return kRed;
    case Level::Warn: return kYellow;
    case Level::Info: return kGreen;
    case Level::Debug: return kCyan;
    default: return kReset;
  }
}

std::string formatTime(std::chrono::system_clock::time_point time, const std::string& pattern) {
  const std::string& layout = pattern.empty() ? std::string("%H:%M:%S.%L") : pattern;
  const auto sinceEpoch = time.time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
  std::string expanded;
  for (size_t i = 0; i < layout.size(); ++i) {
    if (layout[i] == '%' && i + 1 < layout.size()) {
      if (layout[i + 1] == 'L') {
        expanded += fmt::format("{:03}", millis < 0 ? millis + 1000 : millis);
      } else {
        expanded.append(layout, i, 2);
      }
      ++i;
    } else {
      expanded += layout[i];
    }
  }
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  char buffer[256];
  const size_t length = std::strftime(buffer, sizeof buffer, expanded.c_str(), &local);
  return std::string(buffer, length);
}

// Reads a duration text: an optional sign, then one or more decimal numbers each with a unit.
std::optional<int64_t> parseDurationText(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text == "0") return 0;
  if (text.empty()) return std::nullopt;
  long double total = 0;
  while (!text.empty()) {
    size_t pos = 0;
    long double number = 0;
    bool digits = false;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      number = number * 10 + (text[pos] - '0');
      ++pos, digits = true;
    }
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      long double scale = 0.1L;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        number += (text[pos] - '0') * scale;
        scale /= 10;
        ++pos, digits = true;
      }
    }
    if (!digits) return std::nullopt;
    text.remove_prefix(pos);
    size_t unitLength = 0;
    while (unitLength < text.size() && !(text[unitLength] >= '0' && text[unitLength] <= '9') && text[unitLength] != '.') {
      ++unitLength;
    }
    const std::string_view unit = text.substr(0, unitLength);
    long double factor;
    if (unit == "ns") factor = 1;
    else if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs") factor = 1e3L;
    else if (unit == "ms") factor = 1e6L;
    else if (unit == "s") factor = 1e9L;
    else if (unit == "m") factor = 60e9L;
    else if (unit == "h") factor = 3600e9L;
    else return std::nullopt;
    total += number * factor;
    text.remove_prefix(unitLength);
    if (total > static_cast<long double>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  }
  const auto ns = static_cast<int64_t>(total);
  return negative ? -ns : ns;
}

std::optional<int64_t> durationNanos(const Value& value) {
  const auto& storage = value.Get();
  if (const auto* v = std::get_if<int64_t>(&storage)) return *v;
  if (const auto* v = std::get_if<uint64_t>(&storage)) return static_cast<int64_t>(*v);
  if (const auto* v = std::get_if<std::chrono::nanoseconds>(&storage)) return v->count();
  if (const auto* v = std::get_if<std::string>(&storage)) return parseDurationText(*v);
  return std::nullopt;
}

std::string statusColorFor(const std::string& text) {
  if (text.find("fail") != std::string::npos || text.find("error") != std::string::npos) return std::string(kRed);
  if (text.find("pending") != std::string::npos || text.find("processing") != std::string::npos) {
    return std::string(kYellow);
  }
  return std::string(kGreen);
}

// Whether a text holds a byte that EscapeControls changes.
bool hasControls(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  if (!hasControls(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += fmt::format("\\x{:02x}", byte);
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out.push_back(static_cast<char>(byte));
    }
  }
  return out;
}

std::string LevelTag(Level level) {
  std::string tag;
  for (char c : LevelName(level)) tag += static_cast<char>(c - 'a' + 'A');
  while (tag.size() < 5) tag += ' ';
  return tag;
}

std::string formatDuration(const Value& value) {
  const auto ns = durationNanos(value);
  if (!ns || *ns == 0) return "";
  const int64_t d = *ns;
  if (d < 1000000) return fmt::format("{:.2f}\xCE\xBCs", static_cast<double>(d) / 1e3);
  if (d < 1000000000) return fmt::format("{:.2f}ms", static_cast<double>(d) / 1e6);
  const double seconds = static_cast<double>(d / 1000000000) + static_cast<double>(d % 1000000000) / 1e9;
  return fmt::format("{:.2f}s", seconds);
}

std::string formatSize(const Value& value) {
  const auto& storage = value.Get();
  std::optional<int64_t> bytes;
  if (const auto* v = std::get_if<int64_t>(&storage)) bytes = *v;
  else if (const auto* v = std::get_if<uint64_t>(&storage)) bytes = static_cast<int64_t>(*v);
  else if (const auto* v = std::get_if<double>(&storage)) {
    if (std::isfinite(*v) && std::fabs(*v) < 9.2e18) bytes = static_cast<int64_t>(std::trunc(*v));
  } else if (const auto* v = std::get_if<std::string>(&storage)) {
    return *v;
  }
  if (!bytes) return value.Text();
  const int64_t size = *bytes;
  if (size < 1024) return fmt::format("{} B", size);
  int64_t divisor = 1024;
  int exponent = 0;
  for (int64_t n = size / 1024; n >= 1024; n /= 1024) {
    divisor *= 1024;
    ++exponent;
  }
  return fmt::format("{:.1f} {}B", static_cast<double>(size) / static_cast<double>(divisor), "KMGTPE"[exponent]);
}

std::string truncateBuildID(const Value& id) {
  std::string text = EscapeControls(id.Text());
  if (text.size() > 20) return text.substr(0, 8) + "..." + text.substr(text.size() - 8);
  return text;
}

std::string PrettyFormatter::formatField(std::string_view key, const Value& value) const {
  const std::string text = EscapeControls(value.Text());
  const std::string reset(kReset);
  const auto keyed = [&](std::string_view color) { return std::string(color) + std::string(key) + reset + "=" + text; };
  if (key == "port" || key == "app_id" || key == "app_name" || key == "template") return keyed(kBlue);
  if (key == "count") return keyed(kGreen);
  if (key == "server" || key == "endpoint") return keyed(kCyan);
  if (key == "error") return std::string(kRed) + "error" + reset + "=" + std::string(kRed) + text + reset;
  if (key == "platform") return std::string(kGreen) + "platform" + reset + "=" + std::string(kGreen) + text + reset;
  if (key == "status" || key == "status_code") {
    const std::string color = statusColorFor(text);
    return color + std::string(key) + reset + "=" + color + text + reset;
  }
  if (key == "build_type") {
    const std::string color(text == "release" ? kRed : kYellow);
    return color + "type" + reset + "=" + color + text + reset;
  }
  if (key == "method") return std::string(kYellow) + text + reset;
  if (key == "version") return std::string(kBold) + "v" + reset + text + reset;
  if (key == "duration") {
    const std::string duration = formatDuration(value);
    return duration.empty() ? "" : std::string(kCyan) + "duration" + reset + "=" + duration;
  }
  if (key == "artifact_size") return std::string(kMagenta) + "size" + reset + "=" + EscapeControls(formatSize(value));
  if (value.IsNull() || text.empty()) return "";
  return EscapeControls(key) + "=" + text;
}

std::string PrettyFormatter::formatFieldNoColor(std::string_view key, const Value& value) const {
  if (key == "build_type") return "type=" + EscapeControls(value.Text());
  if (key == "artifact_size") return "size=" + EscapeControls(formatSize(value));
  if (key == "duration") {
    const std::string duration = formatDuration(value);
    return duration.empty() ? "" : "duration=" + duration;
  }
  if (value.IsNull()) return "";
  const std::string text = EscapeControls(value.Text());
  return text.empty() ? "" : EscapeControls(key) + "=" + text;
}

std::vector<std::string> PrettyFormatter::formatFields(const Fields& fields) const {
  std::vector<std::string> out;
  const auto add = [&](const Field& field) {
    std::string text = DisableColors ? formatFieldNoColor(field.key, field.value) : formatField(field.key, field.value);
    if (!text.empty()) out.push_back(std::move(text));
  };
  for (auto key : kPriorityKeys) {
    for (const auto& field : fields) {
      if (field.key == key) add(field);
    }
  }
  for (const auto& field : fields) {
    if (!contains(kHiddenKeys, field.key) && !contains(kPriorityKeys, field.key)) add(field);
  }
  return out;
}

std::string PrettyFormatter::Format(const Entry& entry) const {
  const bool color = !DisableColors;
  const auto paint = [&](std::string_view code) { return color ? code : std::string_view(); };
  std::string out;
  out.reserve(128);
  out.append(paint(kGrey)).append(formatTime(entry.time, TimestampFormat)).append(paint(kReset));
  out.append(" [").append(paint(levelColor(entry.level))).append(LevelTag(entry.level)).append(paint(kReset)).append("]");
  if (const Value* id = entry.Find("build_id")) {
    out.append(" ").append(paint(kMagenta)).append("[").append(truncateBuildID(*id)).append("]").append(paint(kReset));
  }
  out.append(" ").append(paint(kBold)).append(EscapeControls(entry.message)).append(paint(kReset));
  const auto texts = formatFields(entry.fields);
  if (!texts.empty()) {
    out.append(" ").append(paint(kGrey)).append("(");
    for (size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) out.append(", ");
      out.append(texts[i]);
    }
    out.append(")").append(paint(kReset));
  }
  if (const Value* url = entry.Find("url")) {
    out.append("\n    ").append(paint(kGrey)).append("\xE2\x86\x92").append(paint(kReset)).append(" ").append(EscapeControls(url->Text()));
  }
  out.append("\n");
  return out;
}

}  // namespace zarvel::logging
