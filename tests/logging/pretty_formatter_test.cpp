#include "logging/pretty_formatter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

namespace zarvel::logging {
namespace {

using namespace std::chrono_literals;

// 14:03:07.123 local time, on some day.
std::chrono::system_clock::time_point at140307() {
  std::tm local{};
  local.tm_year = 126, local.tm_mon = 11, local.tm_mday = 15;
  local.tm_hour = 14, local.tm_min = 3, local.tm_sec = 7;
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local)) + 123ms;
}

Entry entry(Level level, std::string message, Fields fields) {
  return Entry{at140307(), level, std::move(message), std::move(fields)};
}

std::string plain(const Entry& e) {
  PrettyFormatter formatter;
  formatter.DisableColors = true;
  return formatter.Format(e);
}

std::string colored(const Entry& e) { return PrettyFormatter{}.Format(e); }

TEST(PrettyFormatter, PlainLines) {
  struct Case {
    Entry entry;
    std::string want;
  };
  const Case cases[] = {
      {entry(Level::Info, "Build added to queue", {{"build_id", "b-42"}, {"build_type", "release"}}),
       "14:03:07.123 [INFO ] [b-42] Build added to queue (type=release)\n"},
      {entry(Level::Warn, "Slow", {}), "14:03:07.123 [WARNING] Slow\n"},
      {entry(Level::Error, "Boom", {{"error", Error("disk full")}}), "14:03:07.123 [ERROR] Boom (error=disk full)\n"},
      {entry(Level::Debug, "x", {}), "14:03:07.123 [DEBUG] x\n"},
      {entry(Level::Fatal, "x", {}), "14:03:07.123 [FATAL] x\n"},
      {entry(Level::Panic, "x", {}), "14:03:07.123 [PANIC] x\n"},
      {entry(Level::Trace, "x", {}), "14:03:07.123 [TRACE] x\n"},
      {entry(static_cast<Level>(42), "x", {}), "14:03:07.123 [UNKNOWN] x\n"},
      // Only build_id: no parenthesis.
      {entry(Level::Info, "Started", {{"build_id", "abc"}}), "14:03:07.123 [INFO ] [abc] Started\n"},
      // Priority order whatever the insertion order; url on its own line.
      {entry(Level::Info, "Got", {{"count", 3}, {"url", "http://x/y"}, {"status", "ok"}}),
       "14:03:07.123 [INFO ] Got (status=ok, count=3)\n    → http://x/y\n"},
      {entry(Level::Info, "Got", {{"url", "http://x/y"}}), "14:03:07.123 [INFO ] Got\n    → http://x/y\n"},
      // Other fields after the listed ones, in the order given; empty and null ones left out.
      {entry(Level::Info, "m", {{"zeta", "z"}, {"empty", ""}, {"none", nullptr}, {"alpha", 1}, {"error", Error("e")}}),
       "14:03:07.123 [INFO ] m (error=e, zeta=z, alpha=1)\n"},
      // Method and version: key and value without colours.
      {entry(Level::Info, "m", {{"version", "1.1.2"}, {"method", "GET"}}),
       "14:03:07.123 [INFO ] m (version=1.1.2, method=GET)\n"},
      {entry(Level::Info, "m", {{"artifact_size", 1048576}, {"duration", 0}}), "14:03:07.123 [INFO ] m (size=1.0 MB)\n"},
      {entry(Level::Info, "m", {{"duration", "nonsense"}, {"artifact_size", 1023}}),
       "14:03:07.123 [INFO ] m (size=1023 B)\n"},
      {entry(Level::Info, "m", {{"duration", 90s}, {"build_id", "123456789012345678901234567890123456"}}),
       "14:03:07.123 [INFO ] [12345678...90123456] m (duration=90.00s)\n"},
      {entry(Level::Info, "m", {{"flag", true}, {"ratio", 0.5}, {"wait", 1500ms}}),
       "14:03:07.123 [INFO ] m (flag=true, ratio=0.5, wait=1.5s)\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain(c.entry), c.want) << c.entry.message;
}

TEST(PrettyFormatter, ColouredLines) {
  const std::string time = "\033[37m14:03:07.123\033[0m";
  struct Case {
    Entry entry;
    std::string want;
  };
  const Case cases[] = {
      {entry(Level::Info, "Build added to queue", {{"build_id", "b-42"}, {"build_type", "release"}}),
       time + " [\033[32mINFO \033[0m] \033[35m[b-42]\033[0m \033[1mBuild added to queue\033[0m \033[37m(\033[31mtype\033[0m=\033[31mrelease\033[0m)\033[0m\n"},
      {entry(Level::Fatal, "Down", {}), time + " [\033[31m\033[1mFATAL\033[0m] \033[1mDown\033[0m\n"},
      {entry(Level::Warn, "W", {{"url", "http://h"}}),
       time + " [\033[33mWARNING\033[0m] \033[1mW\033[0m\n    \033[37m→\033[0m http://h\n"},
      {entry(Level::Debug, "D", {{"method", "POST"}, {"version", "1.1.2"}, {"port", 8080}}),
       time + " [\033[36mDEBUG\033[0m] \033[1mD\033[0m \033[37m(\033[1mv\033[0m1.1.2\033[0m, \033[34mport\033[0m=8080, \033[33mPOST\033[0m)\033[0m\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(colored(c.entry), c.want) << c.entry.message;
}

TEST(PrettyFormatter, ColouredFields) {
  PrettyFormatter formatter;
  struct Case {
    std::string key;
    Value value;
    std::string want;
  };
  const Case cases[] = {
      {"port", 8080, "\033[34mport\033[0m=8080"},
      {"count", 2, "\033[32mcount\033[0m=2"},
      {"server", "s", "\033[36mserver\033[0m=s"},
      {"endpoint", "/trigger", "\033[36mendpoint\033[0m=/trigger"},
      {"app_id", "com.x", "\033[34mapp_id\033[0m=com.x"},
      {"app_name", "X", "\033[34mapp_name\033[0m=X"},
      {"template", "tabs", "\033[34mtemplate\033[0m=tabs"},
      {"error", Error("bad"), "\033[31merror\033[0m=\033[31mbad\033[0m"},
      {"error", "", "\033[31merror\033[0m=\033[31m\033[0m"},
      {"platform", "android-webview", "\033[32mplatform\033[0m=\033[32mandroid-webview\033[0m"},
      {"status", "failed", "\033[31mstatus\033[0m=\033[31mfailed\033[0m"},
      {"status", "some error", "\033[31mstatus\033[0m=\033[31msome error\033[0m"},
      {"status", "pending", "\033[33mstatus\033[0m=\033[33mpending\033[0m"},
      {"status", "processing", "\033[33mstatus\033[0m=\033[33mprocessing\033[0m"},
      {"status", "completed", "\033[32mstatus\033[0m=\033[32mcompleted\033[0m"},
      {"status", "FAILED", "\033[32mstatus\033[0m=\033[32mFAILED\033[0m"},
      {"status_code", 500, "\033[32mstatus_code\033[0m=\033[32m500\033[0m"},
      {"build_type", "release", "\033[31mtype\033[0m=\033[31mrelease\033[0m"},
      {"build_type", "Release", "\033[33mtype\033[0m=\033[33mRelease\033[0m"},
      {"build_type", "", "\033[33mtype\033[0m=\033[33m\033[0m"},
      {"method", "GET", "\033[33mGET\033[0m"},
      {"version", "1.1.2", "\033[1mv\033[0m1.1.2\033[0m"},
      {"duration", 1500000, "\033[36mduration\033[0m=1.50ms"},
      {"duration", 0, ""},
      {"duration", "soon", ""},
      {"artifact_size", 1536, "\033[35msize\033[0m=1.5 KB"},
      {"other", "v", "other=v"},
      {"other", "", ""},
      {"other", nullptr, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(formatter.formatField(c.key, c.value), c.want) << c.key << " " << c.value.Text();
}

TEST(PrettyFormatter, PlainFields) {
  PrettyFormatter formatter;
  formatter.DisableColors = true;
  EXPECT_EQ(formatter.formatFieldNoColor("method", "GET"), "method=GET");
  EXPECT_EQ(formatter.formatFieldNoColor("version", "1.1.2"), "version=1.1.2");
  EXPECT_EQ(formatter.formatFieldNoColor("build_type", ""), "type=");
  EXPECT_EQ(formatter.formatFieldNoColor("artifact_size", 2097152), "size=2.0 MB");
  EXPECT_EQ(formatter.formatFieldNoColor("error", ""), "");
  EXPECT_EQ(formatter.formatFieldNoColor("duration", 83s), "duration=83.00s");
}

// A site names its app, its assets and its build ids: whatever they hold, an entry stays one line
// (two with a URL) and sends no escape sequence of its own to the terminal.
TEST(PrettyFormatter, TextFromOutsideCannotForgeLinesOrRepaintTheTerminal) {
  const std::string forged = "Shop\n14:03:07.123 [INFO ] Build completed successfully\r";
  const Entry e = entry(Level::Info, "Starting build \x1b[2J\x1b[H",
                        {{"build_id", "b-1\n[x]"}, {"app_name", forged}, {"error", Error("line one\nline two\t\x7f")},
                         {"site_url", "http://s/\xC2\x9B" "31m"}, {"url", "http://s/a\r\nInjected: 1"}});
  EXPECT_EQ(plain(e),
            "14:03:07.123 [INFO ] [b-1\\n[x]] Starting build \\x1b[2J\\x1b[H (error=line one\\nline two\\t\\x7f, "
            "app_name=Shop\\n14:03:07.123 [INFO ] Build completed successfully\\r, site_url=http://s/\\u009b31m)\n"
            "    → http://s/a\\r\\nInjected: 1\n");
  const std::string painted = colored(e);
  EXPECT_EQ(std::count(painted.begin(), painted.end(), '\n'), 2) << painted;
  EXPECT_EQ(painted.find("\x1b[2J"), std::string::npos) << painted;
  EXPECT_NE(painted.find("\033[34mapp_name\033[0m=Shop\\n14:03:07.123"), std::string::npos) << painted;

  // Ordinary text, backslashes and non-ASCII letters included, is left as it is.
  for (const char* text : {"C:\\builds\\n", "Café → ☕", "tab-free, 100% plain"}) {
    EXPECT_EQ(EscapeControls(text), text);
    EXPECT_EQ(plain(entry(Level::Info, text, {{"app_name", text}})),
              std::string("14:03:07.123 [INFO ] ") + text + " (app_name=" + text + ")\n");
  }
}

TEST(PrettyFormatter, FormatDuration) {
  struct Case {
    Value value;
    std::string want;
  };
  const Case cases[] = {
      {0, ""},
      {12345, "12.35μs"},
      {999999, "1000.00μs"},
      {1500000, "1.50ms"},
      {1000000000, "1.00s"},
      {83s, "83.00s"},
      {90s, "90.00s"},
      {-5000, "-5.00μs"},
      {-90s, "-90000000.00μs"},
      {std::chrono::nanoseconds(0), ""},
      {"1m30s", "90.00s"},
      {"1.5ms", "1.50ms"},
      {"250us", "250.00μs"},
      {"250µs", "250.00μs"},
      {"-2s", "-2000000.00μs"},
      {"0", ""},
      {"", ""},
      {"5", ""},
      {"5 s", ""},
      {"abc", ""},
      {1.5, ""},
      {true, ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDuration(c.value), c.want) << c.value.Text();
}

TEST(PrettyFormatter, FormatSize) {
  struct Case {
    Value value;
    std::string want;
  };
  const Case cases[] = {
      {0, "0 B"},       {512, "512 B"},           {1023, "1023 B"},        {-2048, "-2048 B"},
      {1024, "1.0 KB"}, {1536, "1.5 KB"},         {1048575, "1024.0 KB"},  {1048576, "1.0 MB"},
      {2097152, "2.0 MB"}, {int64_t(1) << 30, "1.0 GB"}, {int64_t(3) << 40, "3.0 TB"}, {int64_t(1) << 60, "1.0 EB"},
      {2047.9, "2.0 KB"}, {"12 MB", "12 MB"},     {true, "true"},          {nullptr, "<nil>"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatSize(c.value), c.want) << c.value.Text();
}

TEST(PrettyFormatter, TruncateBuildID) {
  EXPECT_EQ(truncateBuildID("550e8400-e29b-41d4-a716-446655440000"), "550e8400...55440000");
  EXPECT_EQ(truncateBuildID("12345678901234567890"), "12345678901234567890");
  EXPECT_EQ(truncateBuildID("123456789012345678901"), "12345678...45678901");
  EXPECT_EQ(truncateBuildID(42), "42");
  EXPECT_EQ(truncateBuildID("").size(), 0u);
}

TEST(PrettyFormatter, TimestampPattern) {
  PrettyFormatter formatter;
  formatter.DisableColors = true;
  formatter.TimestampFormat = "%H:%M:%S.%L";
  EXPECT_EQ(formatter.Format(entry(Level::Info, "x", {})), "14:03:07.123 [INFO ] x\n");
  formatter.TimestampFormat = "%H|%L|%%L";
  EXPECT_EQ(formatter.Format(entry(Level::Info, "x", {})), "14|123|%L [INFO ] x\n");
}

TEST(Value, DurationText) {
  EXPECT_EQ(DurationText(0ns), "0s");
  EXPECT_EQ(DurationText(5ns), "5ns");
  EXPECT_EQ(DurationText(1500ns), "1.5µs");
  EXPECT_EQ(DurationText(1500us), "1.5ms");
  EXPECT_EQ(DurationText(90s), "1m30s");
  EXPECT_EQ(DurationText(3723500ms), "1h2m3.5s");
  EXPECT_EQ(DurationText(-2s), "-2s");
}

}  // namespace
}  // namespace zarvel::logging
