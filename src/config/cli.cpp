#include "config/cli.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "config/flag_set.h"
#include "util/files.h"

namespace zarvel::config {
namespace {

constexpr const char* kProgram = "zarvel-builder";

}  // namespace

std::expected<CLIFlags, CLIExit> parseCLIFlags(std::string_view version, const std::vector<std::string>& args) {
  FlagSet set(kProgram);
  set.String("host", "", "Server bind address (overrides config.host)");
  set.Int("port", 0, "Server port (overrides config.port)");
  set.String("key", "", "Server authentication key (overrides config.key)");
  set.String("site-url", "", "Site base URL (overrides config.site_url)");
  set.Bool("debug", false, "Enable debug mode (overrides config.debug)");
  set.Int("build-workers", 0, "Max concurrent builds (overrides config.build_workers)");
  set.Bool("hosted", false, "");
  set.String("product-url", "", "Product page that / redirects to in hosted mode (overrides config.product_url)");
  set.Bool("help", false, "Show help message");

  switch (set.Parse(args)) {
    case FlagSet::Outcome::HelpRequested:
      return std::unexpected(CLIExit{0, set.Usage(), false});
    case FlagSet::Outcome::Failed:
      return std::unexpected(CLIExit{2, set.Error() + "\n" + set.Usage(), false});
    case FlagSet::Outcome::Parsed:
      break;
  }

  CLIFlags flags;
  flags.Host = set.GetString("host");
  flags.Port = set.GetInt("port");
  flags.Key = set.GetString("key");
  flags.SiteURL = set.GetString("site-url");
  flags.Debug = set.GetBool("debug");
  flags.Workers = set.GetInt("build-workers");
  flags.Hosted = set.GetBool("hosted");
  flags.ProductURL = set.GetString("product-url");
  flags.ShowHelp = set.GetBool("help");
  for (const char* name : {"host", "port", "key", "site-url", "debug", "build-workers", "hosted", "product-url", "help"}) {
    if (set.IsSet(name)) flags.Given.insert(name);
  }
  if (flags.ShowHelp) return std::unexpected(CLIExit{0, HelpText(version), true});
  return flags;
}

bool isFlagSet(const CLIFlags& flags, std::string_view name) { return flags.Given.contains(std::string(name)); }

void mergeFlags(Config& config, const CLIFlags& flags) {
  if (!flags.Host.empty()) config.Host = flags.Host;
  if (flags.Port > 0) config.Port = flags.Port;
  if (!flags.Key.empty()) config.Key = flags.Key;
  if (!flags.SiteURL.empty()) config.SiteURL = flags.SiteURL;
  if (isFlagSet(flags, "debug")) config.Debug = flags.Debug;
  if (flags.Workers > 0) config.BuildWorkers = flags.Workers;
  if (isFlagSet(flags, "hosted")) config.Hosted = flags.Hosted;
  if (!flags.ProductURL.empty()) config.ProductURL = flags.ProductURL;
}

std::string HelpText(std::string_view version) {
  const Config defaults;
  const auto option = [](std::string_view column, std::string_view description) {
    return fmt::format("  {:<25} {}\n", column, description);
  };
  std::string text;
  text += "\n";
  text += fmt::format("🔨 ZARVEL BUILDER (v{})\n", version);
  text += "\n";
  text += "USAGE:\n";
  text += "  ./zarvel-builder [OPTIONS]\n";
  text += "\n";
  text += "CONFIGURATION:\n";
  text += "  • Primary: config.json file (optional)\n";
  text += "  • Override: CLI flags (takes priority when provided)\n";
  text += "  • Environment: BUILDSERVER_* variables\n";
  text += "\n";
  text += "CLI FLAGS:\n";
  text += option("--host STRING", fmt::format("Server bind address (default: {})", defaults.Host));
  text += option("--port INT", fmt::format("Server port (default: {})", defaults.Port));
  text += option("--key STRING", "Server authentication key (required)");
  text += option("--site-url STRING", "Site base URL (required)");
  text += option("--debug", "Enable debug mode (default: false)");
  text += option("--build-workers INT", fmt::format("Max concurrent builds (default: {})", defaults.BuildWorkers));
  text += option("--help", "Show this help message");
  text += "\n";
  text += "EXAMPLES:\n";
  text += "  Using config.json:\n";
  text += "    ./zarvel-builder\n";
  text += "    → Reads key from config.json\n";
  text += "\n";
  text += "  CLI override:\n";
  text += "    ./zarvel-builder --key=\"qzt580\" --port=9000\n";
  text += "    → Uses config.json + overrides specified values\n";
  text += "\n";
  text += "  Full CLI:\n";
  text += "    ./zarvel-builder \\\n";
  text += "      --key=\"qzt580\" \\\n";
  text += "      --site-url=\"https://zarvel.example.com\" \\\n";
  text += "      --port=8080 \\\n";
  text += "      --build-workers=2 \\\n";
  text += "      --debug\n";
  text += "    → All values from CLI flags\n";
  text += "\n";
  text += "CONFIG.JSON EXAMPLE:\n";
  text += "  {\n";
  text += fmt::format("    \"host\": \"{}\",\n", defaults.Host);
  text += fmt::format("    \"port\": {},\n", defaults.Port);
  text += "    \"key\": \"your-key-here\",\n";
  text += fmt::format("    \"debug\": {},\n", defaults.Debug);
  text += fmt::format("    \"site_url\": \"{}\",\n", defaults.SiteURL);
  text += fmt::format("    \"site_timeout\": {},\n", defaults.SiteTimeout);
  text += fmt::format("    \"site_retry\": {},\n", defaults.SiteRetry);
  text += fmt::format("    \"build_timeout\": {},\n", defaults.BuildTimeout);
  text += fmt::format("    \"build_workers\": {},\n", defaults.BuildWorkers);
  text += fmt::format("    \"build_buffer\": {}\n", defaults.BuildBuffer);
  text += "  }\n";
  text += "\n";
  text += "NOTE: Storage is hardcoded to ./storage and cannot be changed.\n";
  text += "\n";
  return text;
}

Result<Config> LoadWith(const CLIFlags& flags, const LoadOptions& options) {
  auto config = Load(options);
  if (!config) return config;
  mergeFlags(*config, flags);
  if (auto status = config->Validate(); !status) return Fail(status.error());
  return config;
}

Result<Config> LoadWithCLI(std::string_view version, int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  auto flags = parseCLIFlags(version, args);
  if (!flags) {
    (void)util::WriteAll(flags.error().toStdout ? STDOUT_FILENO : STDERR_FILENO, flags.error().text, "output");
    std::exit(flags.error().code);
  }
  return LoadWith(*flags, {});
}

}  // namespace zarvel::config
