// The command line of the server, its help text, and the whole configuration load.
//
// Thread safety: called once by the entry point, before any other thread starts.
#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/loader.h"

namespace zarvel::config {

// The options as given on the command line, or the parser defaults.
struct CLIFlags {
  std::string Host;
  int64_t Port = 0;
  std::string Key;
  std::string SiteURL;
  bool Debug = false;
  int64_t Workers = 0;
  bool Hosted = false;
  std::string ProductURL;
  bool ShowHelp = false;
  // Names of the options that appeared on the command line.
  std::set<std::string> Given;
};

// The command line ends the process instead of configuring it: the text goes to standard output
// or standard error, and the process ends with `code`.
struct CLIExit {
  int code = 0;
  std::string text;
  bool toStdout = false;
};

// Parses the arguments after the program name. Asking for help (--help) gives the help text with
// status 0; -h gives the option list with status 0; an unknown option or malformed value gives
// the error and the option list with status 2.
std::expected<CLIFlags, CLIExit> parseCLIFlags(std::string_view version, const std::vector<std::string>& args);

// Whether the option appeared on the command line.
bool isFlagSet(const CLIFlags& flags, std::string_view name);

// Applies the options over the loaded values: host, key, site-url and product-url when not empty,
// port and build-workers when above 0, debug and hosted when given.
void mergeFlags(Config& config, const CLIFlags& flags);

std::string HelpText(std::string_view version);

// Load, merge the options, validate; the first error.
Result<Config> LoadWith(const CLIFlags& flags, const LoadOptions& options = {});

// The whole load from the process's command line: parses it (printing the help or the parser's
// error and ending the process when it says so), then LoadWith.
Result<Config> LoadWithCLI(std::string_view version, int argc, char** argv);

}  // namespace zarvel::config
