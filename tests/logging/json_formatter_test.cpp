#include "logging/json_formatter.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zarvel::logging {
namespace {

using namespace std::chrono_literals;

// 2026-12-15 14:03:07.123 UTC.
constexpr std::chrono::system_clock::time_point kAt{std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + 14h +
                                                    3min + 7s + 123ms};

std::string format(Level level, std::string message, Fields fields) {
  return JSONFormatter{}.Format(Entry{kAt, level, std::move(message), std::move(fields)});
}

TEST(JSONFormatter, OneObjectPerLineWithTheEntrysFieldsInOrder) {
  struct Case {
    std::string name;
    Level level;
    std::string message;
    Fields fields;
    std::string want;
  };
  const Case cases[] = {
      {"plain entry", Level::Info, "Build added to queue", {{"build_id", "b-42"}, {"build_type", "release"}},
       R"({"time":"2026-12-15T14:03:07.123Z","level":"info","msg":"Build added to queue","build_id":"b-42","build_type":"release"})"},
      {"values keep their types", Level::Warn, "m",
       {{"count", 3}, {"size", uint64_t{1} << 40}, {"ratio", 0.5}, {"ok", true}, {"none", nullptr},
        {"error", Error("disk full")}, {"duration", 90500ms}},
       R"({"time":"2026-12-15T14:03:07.123Z","level":"warning","msg":"m","count":3,"size":1099511627776,"ratio":0.5,"ok":true,"none":null,"error":"disk full","duration":"1m30.5s"})"},
      {"fields cannot hide the entry's own", Level::Error, "m", {{"msg", "x"}, {"time", 1}, {"level", "debug"}},
       R"({"time":"2026-12-15T14:03:07.123Z","level":"error","msg":"m","fields.msg":"x","fields.time":1,"fields.level":"debug"})"},
      {"line breaks and quotes stay inside the line", Level::Debug, "two\nlines \"quoted\"", {{"url", "http://x/****"}},
       R"({"time":"2026-12-15T14:03:07.123Z","level":"debug","msg":"two\nlines \"quoted\"","url":"http://x/****"})"},
      {"invalid UTF-8 becomes U+FFFD", Level::Fatal, "bad \xff byte", {},
       "{\"time\":\"2026-12-15T14:03:07.123Z\",\"level\":\"fatal\",\"msg\":\"bad \xEF\xBF\xBD byte\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = format(c.level, c.message, c.fields);
    EXPECT_EQ(line, c.want + "\n");
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_TRUE(nlohmann::json::parse(line).is_object());
  }
}

TEST(JSONFormatter, TimeIsUTCWithMilliseconds) {
  const auto beforeEpochSecond = std::chrono::system_clock::time_point{} + 999ms;
  const std::string line = JSONFormatter{}.Format(Entry{beforeEpochSecond, Level::Info, "m", {}});
  EXPECT_EQ(nlohmann::json::parse(line)["time"], "1970-01-01T00:00:00.999Z");
}

}  // namespace
}  // namespace zarvel::logging
