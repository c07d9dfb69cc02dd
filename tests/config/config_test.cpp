#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "config/cli.h"
#include "support/temp_dir.h"

namespace zarvel::config {
namespace {

struct Case {
  std::string name;
  std::map<std::string, std::string> files;  // relative path -> content
  std::map<std::string, std::string> env;
  std::vector<std::string> args;
  std::string error;                               // the expected error, or empty
  std::function<void(const Config&)> check = nullptr;  // checks on success
};

Result<Config> run(const Case& c) {
  testing::TempDir dir;
  for (const auto& [path, content] : c.files) dir.Write(path, content);
  auto flags = parseCLIFlags("1.1.2", c.args);
  if (!flags) return Fail("parser exit " + std::to_string(flags.error().code));
  LoadOptions options;
  options.workingDirectory = dir.Path();
  options.lookupEnv = [&c](const std::string& name) -> std::optional<std::string> {
    const auto it = c.env.find(name);
    if (it == c.env.end()) return std::nullopt;
    return it->second;
  };
  return LoadWith(*flags, options);
}

TEST(Config, Layers) {
  const std::vector<Case> cases = {
      {"nothing at all: the key is missing", {}, {}, {}, "key is required (provide via config.json or --key flag)"},
      {"only the key option: every default", {}, {}, {"--key=abc"}, "",
       [](const Config& c) {
         EXPECT_EQ(c.Key, "abc");
         EXPECT_EQ(c.Host, "0.0.0.0");
         EXPECT_EQ(c.Port, 8080);
         EXPECT_EQ(c.SiteURL, "http://localhost:8000");
         EXPECT_EQ(c.SiteTimeout, 30);
         EXPECT_EQ(c.SiteRetry, 3);
         EXPECT_EQ(c.BuildTimeout, 600);
         EXPECT_EQ(c.BuildWorkers, 1);
         EXPECT_EQ(c.BuildBuffer, 100);
         EXPECT_FALSE(c.Debug);
         EXPECT_FALSE(c.Hosted);
         EXPECT_EQ(c.ProductURL, "https://zarvel.example.com");
         EXPECT_EQ(c.RetentionDays, 0);
         EXPECT_EQ(c.ShutdownGrace, 0);
         EXPECT_EQ(c.OutboxPauseMs, 5000);
       }},
      {"hosted alone needs neither key nor site URL", {}, {}, {"--hosted"}, "",
       [](const Config& c) { EXPECT_TRUE(c.Hosted); }},
      {"environment over file", {{"config.json", R"({"key":"k","port":8080})"}}, {{"BUILDSERVER_PORT", "9000"}}, {}, "",
       [](const Config& c) { EXPECT_EQ(c.Port, 9000); }},
      {"option over environment", {{"config.json", R"({"key":"k","port":8080})"}}, {{"BUILDSERVER_PORT", "9000"}},
       {"--port=7000"}, "", [](const Config& c) { EXPECT_EQ(c.Port, 7000); }},
      {"port option 0 keeps the loaded port", {{"config.json", R"({"key":"k","port":8080})"}},
       {{"BUILDSERVER_PORT", "9000"}}, {"--port=0"}, "", [](const Config& c) { EXPECT_EQ(c.Port, 9000); }},
      {"empty host option keeps the loaded host", {{"config.json", R"({"key":"k","host":"127.0.0.1"})"}}, {},
       {"--host="}, "", [](const Config& c) { EXPECT_EQ(c.Host, "127.0.0.1"); }},
      {"empty variable is ignored", {}, {{"BUILDSERVER_DEBUG", ""}, {"BUILDSERVER_KEY", "k"}}, {}, "",
       [](const Config& c) { EXPECT_FALSE(c.Debug); }},
      {"variable 1 turns debugging on", {}, {{"BUILDSERVER_DEBUG", "1"}, {"BUILDSERVER_KEY", "k"}}, {}, "",
       [](const Config& c) { EXPECT_TRUE(c.Debug); }},
      {"debug=false option over the file's true", {{"config.json", R"({"key":"k","debug":true})"}}, {},
       {"--debug=false"}, "", [](const Config& c) { EXPECT_FALSE(c.Debug); }},
      {"bare truth option stops at the next non-option", {}, {}, {"--key", "k", "--debug", "false", "--port", "9000"},
       "",
       [](const Config& c) {
         EXPECT_TRUE(c.Debug);
         EXPECT_EQ(c.Port, 8080);
       }},
      {"parsing stops after --", {}, {}, {"-key=k", "--", "--port=9000"}, "",
       [](const Config& c) { EXPECT_EQ(c.Port, 8080); }},
      {"empty site_url in single-site mode", {{"config.json", R"({"key":"k","site_url":""})"}}, {}, {},
       "site_url is required (provide via config.json or --site-url flag)"},
      {"empty site_url in multi-site mode", {{"config.json", R"({"site_url":"","hosted":true})"}}, {}, {}, "",
       [](const Config& c) { EXPECT_EQ(c.SiteURL, ""); }},
      {"port out of range", {}, {}, {"--key=k", "--port=70000"}, "invalid port: 70000"},
      {"no workers", {{"config.json", R"({"key":"k","build_workers":0})"}}, {}, {}, "build_workers must be at least 1"},
      {"workers option", {}, {}, {"--key=k", "-build-workers", "4", "--site-url", "https://s.example"}, "",
       [](const Config& c) {
         EXPECT_EQ(c.BuildWorkers, 4);
         EXPECT_EQ(c.SiteURL, "https://s.example");
       }},
      {"negative buffer", {{"config.json", R"({"key":"k","build_buffer":-1})"}}, {}, {}, "build_buffer cannot be negative"},
      {"zero buffer is allowed", {{"config.json", R"({"key":"k","build_buffer":0})"}}, {}, {}, "",
       [](const Config& c) { EXPECT_EQ(c.BuildBuffer, 0); }},
      {"negative retries", {}, {{"BUILDSERVER_SITE_RETRY", "-1"}, {"BUILDSERVER_KEY", "k"}}, {}, "site_retry cannot be negative"},
      {"build time-out under a second", {{"config.json", R"({"key":"k","build_timeout":0})"}}, {}, {},
       "build_timeout must be at least 1 second"},
      {"retention, grace and outbox pause from file and environment",
       {{"config.json", R"({"key":"k","retention_days":30,"shutdown_grace":"120","outbox_pause_ms":50})"}},
       {{"BUILDSERVER_SHUTDOWN_GRACE", "90"}}, {}, "",
       [](const Config& c) {
         EXPECT_EQ(c.RetentionDays, 30);
         EXPECT_EQ(c.ShutdownGrace, 90);
         EXPECT_EQ(c.OutboxPauseMs, 50);
       }},
      {"negative retention", {{"config.json", R"({"key":"k","retention_days":-1})"}}, {}, {},
       "retention_days cannot be negative"},
      {"negative grace", {}, {{"BUILDSERVER_SHUTDOWN_GRACE", "-5"}, {"BUILDSERVER_KEY", "k"}}, {},
       "shutdown_grace cannot be negative"},
      {"outbox pause under a millisecond", {{"config.json", R"({"key":"k","outbox_pause_ms":0})"}}, {}, {},
       "outbox_pause_ms must be at least 1"},
      // Upper bounds: past them a value is a mistake, and times derived from it would overflow.
      {"retention of a hundred years", {{"config.json", R"({"key":"k","retention_days":36500})"}}, {}, {}, "",
       [](const Config& c) { EXPECT_EQ(c.RetentionDays, 36500); }},
      {"retention for ever", {}, {{"BUILDSERVER_RETENTION_DAYS", "99999"}, {"BUILDSERVER_KEY", "k"}}, {},
       "retention_days must be at most 36500 days"},
      {"largest integer time-out", {{"config.json", R"({"key":"k","build_timeout":9223372036854775807})"}}, {}, {},
       "build_timeout must be at most 86400 seconds"},
      {"site time-out of a day", {{"config.json", R"({"key":"k","site_timeout":86400,"shutdown_grace":86400})"}}, {},
       {}, "", [](const Config& c) { EXPECT_EQ(c.SiteTimeout, 86400); }},
      {"site time-out past a day", {{"config.json", R"({"key":"k","site_timeout":86401})"}}, {}, {},
       "site_timeout must be at most 86400 seconds"},
      {"grace past a day", {{"config.json", R"({"key":"k","shutdown_grace":1e6})"}}, {}, {},
       "shutdown_grace must be at most 86400 seconds"},
      {"retries", {{"config.json", R"({"key":"k","site_retry":101})"}}, {}, {}, "site_retry must be at most 100"},
      {"workers", {}, {}, {"--key=k", "--build-workers=257"}, "build_workers must be at most 256"},
      {"buffer", {{"config.json", R"({"key":"k","build_buffer":1000001})"}}, {}, {},
       "build_buffer must be at most 1000000"},
      {"site answers", {{"config.json", R"({"key":"k","site_max_response":1073741825})"}}, {}, {},
       "site_max_response must be at most 1073741824 bytes"},
      {"assets", {{"config.json", R"({"key":"k","asset_max_bytes":1073741825})"}}, {}, {},
       "asset_max_bytes must be at most 1073741824 bytes"},
      {"outbox pause", {{"config.json", R"({"key":"k","outbox_pause_ms":3600001})"}}, {}, {},
       "outbox_pause_ms must be at most 3600000"},
      {"HTTP settings from file and environment",
       {{"config.json", R"({"key":"k","http_io_threads":4,"http_max_connections":20000,"http_header_timeout":5})"}},
       {{"BUILDSERVER_HTTP_BODY_TIMEOUT", "7"}, {"BUILDSERVER_HTTP_IDLE_TIMEOUT", "120"}}, {}, "",
       [](const Config& c) {
         EXPECT_EQ(c.HttpIoThreads, 4);
         EXPECT_EQ(c.HttpMaxConnections, 20000);
         EXPECT_EQ(c.HttpHeaderTimeout, 5);
         EXPECT_EQ(c.HttpBodyTimeout, 7);
         EXPECT_EQ(c.HttpIdleTimeout, 120);
       }},
      {"no HTTP threads", {{"config.json", R"({"key":"k","http_io_threads":0})"}}, {}, {},
       "http_io_threads must be at least 1"},
      {"HTTP threads", {{"config.json", R"({"key":"k","http_io_threads":65})"}}, {}, {},
       "http_io_threads must be at most 64"},
      {"no connections", {}, {{"BUILDSERVER_HTTP_MAX_CONNECTIONS", "0"}, {"BUILDSERVER_KEY", "k"}}, {},
       "http_max_connections must be at least 1"},
      {"connections", {{"config.json", R"({"key":"k","http_max_connections":1000001})"}}, {}, {},
       "http_max_connections must be at most 1000000"},
      {"no header time", {{"config.json", R"({"key":"k","http_header_timeout":0})"}}, {}, {},
       "http_header_timeout must be at least 1 second"},
      {"body time past a day", {{"config.json", R"({"key":"k","http_body_timeout":86401})"}}, {}, {},
       "http_body_timeout must be at most 86400 seconds"},
      {"negative idle time", {}, {{"BUILDSERVER_HTTP_IDLE_TIMEOUT", "-1"}, {"BUILDSERVER_KEY", "k"}}, {},
       "http_idle_timeout must be at least 1 second"},
      {"port checked before key", {}, {}, {"--port=65536"}, "invalid port: 65536"},
      {"config/config.json when there is no config.json", {{"config/config.json", R"({"key":"from-subdir"})"}}, {}, {}, "",
       [](const Config& c) { EXPECT_EQ(c.Key, "from-subdir"); }},
      {"config.json wins over config/config.json",
       {{"config.json", R"({"key":"top"})"}, {"config/config.json", R"({"key":"sub","port":1})"}}, {}, {}, "",
       [](const Config& c) {
         EXPECT_EQ(c.Key, "top");
         EXPECT_EQ(c.Port, 8080);
       }},
      {"another extension is read as JSON", {{"config.yaml", R"({"key":"yaml-named"})"}}, {}, {}, "",
       [](const Config& c) { EXPECT_EQ(c.Key, "yaml-named"); }},
      {"keys match without regard to case; unknown keys ignored",
       {{"config.json", R"({"KEY":"k","Site_URL":"https://x.example","whatever":[1,2]})"}}, {}, {}, "",
       [](const Config& c) {
         EXPECT_EQ(c.Key, "k");
         EXPECT_EQ(c.SiteURL, "https://x.example");
       }},
      {"lenient conversion",
       {{"config.json",
         R"({"key":"k","port":"9001","debug":"T","hosted":0,"build_workers":2.9,"site_timeout":"-5","build_buffer":true})"}},
       {{"BUILDSERVER_HOSTED", "FALSE"}}, {}, "",
       [](const Config& c) {
         EXPECT_EQ(c.Port, 9001);
         EXPECT_TRUE(c.Debug);
         EXPECT_FALSE(c.Hosted);
         EXPECT_EQ(c.BuildWorkers, 2);
         EXPECT_EQ(c.SiteTimeout, -5);
         EXPECT_EQ(c.BuildBuffer, 1);
       }},
      {"numbers into text fields", {{"config.json", R"({"key":12345})"}}, {}, {}, "",
       [](const Config& c) { EXPECT_EQ(c.Key, "12345"); }},
      {"empty text in the file replaces the default", {{"config.json", R"({"key":"k","host":""})"}}, {}, {}, "",
       [](const Config& c) { EXPECT_EQ(c.Host, ""); }},
      {"unconvertible truth value names its key", {{"config.json", R"({"key":"k","debug":"yes"})"}}, {}, {},
       "invalid value for \"debug\" in config file config.json: cannot convert \"yes\" to a truth value"},
      {"unconvertible variable names its variable", {}, {{"BUILDSERVER_PORT", "80a"}, {"BUILDSERVER_KEY", "k"}}, {},
       "invalid value for BUILDSERVER_PORT: cannot convert \"80a\" to an integer"},
      {"product page from the file, then the environment, then the option",
       {{"config.json", R"({"hosted":true,"product_url":"https://file.example"})"}}, {}, {}, "",
       [](const Config& c) { EXPECT_EQ(c.ProductURL, "https://file.example"); }},
      {"product page variable over the file",
       {{"config.json", R"({"hosted":true,"product_url":"https://file.example"})"}},
       {{"BUILDSERVER_PRODUCT_URL", "https://env.example"}}, {}, "",
       [](const Config& c) { EXPECT_EQ(c.ProductURL, "https://env.example"); }},
      {"product page option over the variable", {}, {{"BUILDSERVER_PRODUCT_URL", "https://env.example"}},
       {"--hosted", "--product-url=https://option.example"}, "",
       [](const Config& c) { EXPECT_EQ(c.ProductURL, "https://option.example"); }},
      {"empty product page option keeps the loaded one", {}, {{"BUILDSERVER_PRODUCT_URL", "https://env.example"}},
       {"--hosted", "--product-url="}, "", [](const Config& c) { EXPECT_EQ(c.ProductURL, "https://env.example"); }},
      {"metrics key and JSON log from the file", {{"config.json", R"({"hosted":true,"metrics_key":"m-1","log_format":"json"})"}},
       {}, {}, "",
       [](const Config& c) {
         EXPECT_EQ(c.MetricsKey, "m-1");
         EXPECT_EQ(c.LogFormat, "json");
       }},
      {"log format from the environment; pretty by default", {}, {{"BUILDSERVER_LOG_FORMAT", "pretty"}, {"BUILDSERVER_KEY", "k"}},
       {}, "", [](const Config& c) { EXPECT_EQ(c.LogFormat, "pretty"); EXPECT_EQ(c.MetricsKey, ""); }},
      {"unknown log format", {{"config.json", R"({"key":"k","log_format":"JSON"})"}}, {}, {},
       "log_format must be \"pretty\" or \"json\""},
      {"outside input: private networks by mode, no allowed list, size limits", {}, {}, {"--key=k"}, "",
       [](const Config& c) {
         EXPECT_TRUE(c.PrivateNetworksAllowed());
         EXPECT_TRUE(c.AllowedSites.empty());
         EXPECT_EQ(c.SiteMaxResponse, 32 * 1024 * 1024);
         EXPECT_EQ(c.AssetMaxBytes, 20 * 1024 * 1024);
       }},
      {"hosted mode refuses private networks unless told", {}, {}, {"--hosted"}, "",
       [](const Config& c) { EXPECT_FALSE(c.PrivateNetworksAllowed()); }},
      {"private networks turned on in hosted mode, off in single-site mode",
       {{"config.json", R"({"hosted":true,"allow_private_networks":"true"})"}},
       {{"BUILDSERVER_SITE_MAX_RESPONSE", "1024"}, {"BUILDSERVER_ASSET_MAX_BYTES", "2048"}}, {}, "",
       [](const Config& c) {
         EXPECT_TRUE(c.PrivateNetworksAllowed());
         EXPECT_EQ(c.SiteMaxResponse, 1024);
         EXPECT_EQ(c.AssetMaxBytes, 2048);
       }},
      {"private networks off by variable", {}, {{"BUILDSERVER_ALLOW_PRIVATE_NETWORKS", "0"}}, {"--key=k"}, "",
       [](const Config& c) { EXPECT_FALSE(c.PrivateNetworksAllowed()); }},
      {"null in the file is the mode's default", {{"config.json", R"({"hosted":true,"allow_private_networks":null})"}},
       {}, {}, "", [](const Config& c) { EXPECT_FALSE(c.PrivateNetworksAllowed()); }},
      {"allowed sites from a list in the file",
       {{"config.json", R"({"hosted":true,"allowed_sites":["https://a.example","http://b.example:8080/"]})"}}, {}, {}, "",
       [](const Config& c) {
         EXPECT_EQ(c.AllowedSites, (std::vector<std::string>{"https://a.example", "http://b.example:8080/"}));
       }},
      {"allowed sites from a variable, split at commas and spaces",
       {{"config.json", R"({"hosted":true,"allowed_sites":["https://file.example"]})"}},
       {{"BUILDSERVER_ALLOWED_SITES", "https://a.example, HTTPS://b.example ,,"}}, {}, "",
       [](const Config& c) {
         EXPECT_EQ(c.AllowedSites, (std::vector<std::string>{"https://a.example", "HTTPS://b.example"}));
       }},
      {"an allowed site must be an http or https URL", {{"config.json", R"({"hosted":true,"allowed_sites":"ftp://x"})"}},
       {}, {}, "allowed_sites: \"ftp://x\" is not an http or https URL"},
      {"an allowed site needs a host", {{"config.json", R"({"hosted":true,"allowed_sites":["https:///x"]})"}}, {}, {},
       "allowed_sites: \"https:///x\" is not an http or https URL"},
      {"a list of something else", {{"config.json", R"({"hosted":true,"allowed_sites":[1]})"}}, {}, {},
       "invalid value for \"allowed_sites\" in config file config.json: cannot convert [1] to a list of texts"},
      {"size limits of at least one byte", {{"config.json", R"({"key":"k","site_max_response":0})"}}, {}, {},
       "site_max_response must be at least 1 byte"},
      {"asset limit of at least one byte", {{"config.json", R"({"key":"k","asset_max_bytes":-1})"}}, {}, {},
       "asset_max_bytes must be at least 1 byte"},
      {"object where a number belongs", {{"config.json", R"({"key":"k","port":{"a":1}})"}}, {}, {},
       "invalid value for \"port\" in config file config.json: cannot convert {\"a\":1} to an integer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = run(c);
    if (!c.error.empty()) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().Message(), c.error);
    } else {
      ASSERT_TRUE(result.has_value()) << result.error().Message();
      c.check(*result);
    }
  }
}

TEST(Config, UnreadableFilesFailTheLoad) {
  for (const std::string content : {"{not json", "[1,2]", ""}) {
    testing::TempDir dir;
    dir.Write("config.json", content);
    LoadOptions options;
    options.workingDirectory = dir.Path();
    options.lookupEnv = [](const std::string&) { return std::nullopt; };
    const auto result = Load(options);
    ASSERT_FALSE(result.has_value()) << content;
    EXPECT_EQ(result.error().Message().rfind("failed to parse config file config.json: ", 0), 0u)
        << result.error().Message();
  }
}

TEST(Config, ConfigDirectoryIsNotTakenForAFile) {
  testing::TempDir dir;
  dir.Write("config/notes.txt", "not a config");
  EXPECT_FALSE(findConfigFile(dir.Path()).has_value());
  dir.Write("config/config", R"({"key":"bare"})");
  EXPECT_EQ(findConfigFile(dir.Path()), std::filesystem::path("config/config"));
}

}  // namespace
}  // namespace zarvel::config
