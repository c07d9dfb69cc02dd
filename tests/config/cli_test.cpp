#include <gtest/gtest.h>

#include "config/cli.h"
#include "config/flag_set.h"

namespace zarvel::config {
namespace {

const char* const kHelp = R"(
🔨 ZARVEL BUILDER (v1.1.2)

USAGE:
  ./zarvel-builder [OPTIONS]

CONFIGURATION:
  • Primary: config.json file (optional)
  • Override: CLI flags (takes priority when provided)
  • Environment: BUILDSERVER_* variables

CLI FLAGS:
  --host STRING             Server bind address (default: 0.0.0.0)
  --port INT                Server port (default: 8080)
  --key STRING              Server authentication key (required)
  --site-url STRING         Site base URL (required)
  --debug                   Enable debug mode (default: false)
  --build-workers INT       Max concurrent builds (default: 1)
  --help                    Show this help message

EXAMPLES:
  Using config.json:
    ./zarvel-builder
    → Reads key from config.json

  CLI override:
    ./zarvel-builder --key="qzt580" --port=9000
    → Uses config.json + overrides specified values

  Full CLI:
    ./zarvel-builder \
      --key="qzt580" \
      --site-url="https://zarvel.example.com" \
      --port=8080 \
      --build-workers=2 \
      --debug
    → All values from CLI flags

CONFIG.JSON EXAMPLE:
  {
    "host": "0.0.0.0",
    "port": 8080,
    "key": "your-key-here",
    "debug": false,
    "site_url": "http://localhost:8000",
    "site_timeout": 30,
    "site_retry": 3,
    "build_timeout": 600,
    "build_workers": 1,
    "build_buffer": 100
  }

NOTE: Storage is hardcoded to ./storage and cannot be changed.

)";

TEST(CLI, HelpTextIsExact) {
  EXPECT_EQ(HelpText("1.1.2"), kHelp);
  const auto result = parseCLIFlags("1.1.2", {"--port=abc", "--help"});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, 2) << "an invalid value before --help still fails";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-help"}, {"--help=true", "stop-here", "--nope"}}) {
    const auto help = parseCLIFlags("1.1.2", args);
    ASSERT_FALSE(help.has_value());
    EXPECT_EQ(help.error().code, 0);
    EXPECT_TRUE(help.error().toStdout);
    EXPECT_EQ(help.error().text, kHelp);
  }
}

TEST(CLI, ParserExits) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string firstLine;
  };
  const Case cases[] = {
      {{"--nope"}, 2, "unknown option: --nope"},
      {{"-nope=1"}, 2, "unknown option: -nope"},
      {{"--port=abc"}, 2, "invalid value \"abc\" for option --port: not an integer"},
      {{"--port", "99999999999999999999"}, 2, "invalid value \"99999999999999999999\" for option --port: value out of range"},
      {{"--debug=maybe"}, 2, "invalid value \"maybe\" for option --debug: not a truth value"},
      {{"--key"}, 2, "option needs a value: --key"},
      {{"---key=x"}, 2, "bad option syntax: ---key=x"},
      {{"-=x"}, 2, "bad option syntax: -=x"},
      {{"-h"}, 0, "Usage: zarvel-builder [OPTIONS]"},
  };
  for (const auto& c : cases) {
    const auto result = parseCLIFlags("1.1.2", c.args);
    ASSERT_FALSE(result.has_value()) << c.args[0];
    EXPECT_EQ(result.error().code, c.code) << c.args[0];
    EXPECT_FALSE(result.error().toStdout);
    EXPECT_EQ(result.error().text.substr(0, result.error().text.find('\n')), c.firstLine);
    // The option list follows, with the usage texts.
    EXPECT_NE(result.error().text.find("--build-workers int      Max concurrent builds (overrides config.build_workers)"),
              std::string::npos)
        << result.error().text;
    EXPECT_NE(result.error().text.find("--product-url string     Product page that / redirects to in hosted mode "
                                       "(overrides config.product_url)"),
              std::string::npos)
        << result.error().text;
  }
}

TEST(CLI, GivenOptionsAndValues) {
  const auto flags = parseCLIFlags("1.1.2", {"-port", "9000", "--debug=false", "--hosted", "--key=a=b", "rest", "--host=x"});
  ASSERT_TRUE(flags.has_value());
  EXPECT_EQ(flags->Port, 9000);
  EXPECT_FALSE(flags->Debug);
  EXPECT_TRUE(flags->Hosted);
  EXPECT_EQ(flags->Key, "a=b");
  EXPECT_EQ(flags->Host, "");
  EXPECT_TRUE(isFlagSet(*flags, "debug"));
  EXPECT_TRUE(isFlagSet(*flags, "hosted"));
  EXPECT_FALSE(isFlagSet(*flags, "host"));

  Config config;
  config.Debug = true;
  mergeFlags(config, *flags);
  EXPECT_FALSE(config.Debug);
  EXPECT_TRUE(config.Hosted);
  EXPECT_EQ(config.Port, 9000);
  EXPECT_EQ(config.Key, "a=b");
  EXPECT_EQ(config.Host, "0.0.0.0");
}

TEST(CLI, ValueMayStartWithADash) {
  const auto flags = parseCLIFlags("1.1.2", {"--key", "-secret-", "--port", "-1"});
  ASSERT_TRUE(flags.has_value());
  EXPECT_EQ(flags->Key, "-secret-");
  EXPECT_EQ(flags->Port, -1);
  Config config;
  mergeFlags(config, *flags);
  EXPECT_EQ(config.Port, 8080) << "a port option of 0 or less is not applied";
}

}  // namespace
}  // namespace zarvel::config
