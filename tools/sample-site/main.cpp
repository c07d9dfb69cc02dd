// zarvel-sample-site: a stand-in Zarvel site that hands example builds to a build server and
// prints the status reports it gets back.
//
//   zarvel-sample-site --key=KEY [--port=8000] [--host=127.0.0.1] [--examples=examples]
//                      [--reports=reports] [--keystores=keystores] [--files=EXAMPLES/storage]
//
// It prints "Sample site listening on http://HOST:PORT ..." once it listens (with --port=0 on a
// free port), a line per keystore it made, and a line per status report. Ends on SIGINT or SIGTERM.
#include <fmt/format.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <thread>

#include "examples.h"
#include "site.h"
#include "util/strings.h"

namespace {

using namespace zarvel;
using namespace zarvel::sample_site;

constexpr std::string_view kUsage =
    "Usage: zarvel-sample-site --key=KEY [options]\n"
    "\n"
    "A sample Zarvel site: answers a build server's pending-builds, status and keystore requests\n"
    "from the example builds in a directory, and prints and keeps each status report.\n"
    "\n"
    "  --key=KEY         the key the build server must send (required; or the environment\n"
    "                    variable ZARVEL_SAMPLE_SITE_KEY, which keeps it off the command line)\n"
    "  --host=HOST       address to listen on (default 127.0.0.1)\n"
    "  --port=PORT       port to listen on; 0 takes a free one (default 8000)\n"
    "  --examples=DIR    the example builds, one *.json per build (default examples)\n"
    "  --reports=DIR     where each report is kept as ID.json (default reports)\n"
    "  --keystores=DIR   where the release keystores are made (default keystores)\n"
    "  --files=DIR       files served below /storage/ (default EXAMPLES/storage)\n";

// Returns 2 for main to pass on, which tells a wrong command line apart from the failures at run
// time, which exit with 1.
int usageError(std::string_view message) {
  fmt::print(stderr, "zarvel-sample-site: {}\n\n{}", message, kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The keys double as the list of accepted options: a name without an entry here is refused as
  // unknown, so even options without a default need an empty one.
  std::map<std::string, std::string> options = {{"host", "127.0.0.1"}, {"port", "8000"}, {"examples", "examples"},
                                                {"reports", "reports"}, {"keystores", "keystores"}, {"key", ""},
                                                {"files", ""}};
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      fmt::print("{}", kUsage);
      return 0;
    }
    if (!arg.starts_with("--")) return usageError(fmt::format("unexpected argument: {}", arg));
    arg.remove_prefix(2);
    // Splits at the first "=", so a value may itself contain one: "--key=a=b" gives the name "key"
    // and the value "a=b". Without "=", the whole argument is the name.
    std::string name(arg.substr(0, arg.find('=')));
    const auto option = options.find(name);
    if (option == options.end()) return usageError(fmt::format("unknown option: --{}", name));
    if (arg.find('=') != std::string_view::npos) {
      option->second = std::string(arg.substr(arg.find('=') + 1));
    } else if (i + 1 < argc) {
      // In the form "--port 9000" the next argument is the value, whatever it looks like, and
      // advancing `i` keeps the loop from reading it as an option.
      option->second = argv[++i];
    } else {
      return usageError(fmt::format("--{} needs a value", name));
    }
  }
  // The command line wins: the variable is used only when the option is absent or empty.
  if (const char* key = std::getenv("ZARVEL_SAMPLE_SITE_KEY"); options["key"].empty() && key != nullptr) {
    options["key"] = key;
  }
  if (options["key"].empty()) return usageError("--key (or ZARVEL_SAMPLE_SITE_KEY) is required");
  // Stays -1 when stoi throws, for text that is no number or one too large for an int, so the
  // range check below reports both cases.
  int port = -1;
  try {
    port = std::stoi(options["port"]);
  } catch (const std::exception&) {
  }
  if (port < 0 || port > 65535) return usageError("--port must be a number from 0 to 65535");
  // Has to wait until all arguments are read, because it builds on the final value of --examples.
  if (options["files"].empty()) options["files"] = options["examples"] + "/storage";

  // Signals are awaited by one thread; every other thread keeps them blocked.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // New threads inherit this mask, so it must be set before the waiter and the HTTP library's
  // threads start. A signal that arrives while keystores are being made stays pending until
  // sigwait takes it.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto examples = LoadExamples(options["examples"]);
  if (!examples) {
    fmt::print(stderr, "zarvel-sample-site: {}\n", examples.error().Message());
    return 1;
  }
  auto prepared = PrepareKeystores(*examples, options["keystores"], [](const std::string& id, const std::string& name,
                                                                       const std::string& alias) {
    fmt::print("Made keystore {} for build {} with keytool (alias {}; passwords not shown)\n", name, id, alias);
  });
  if (!prepared) {
    fmt::print(stderr, "zarvel-sample-site: {}\n", prepared.error().Message());
    return 1;
  }
  // The ids are copied now because the set is moved into the site below, and the start message
  // still needs them.
  std::vector<std::string> ids;
  for (const ExampleBuild& build : examples->Builds) ids.push_back(build.ID);

  SampleSite site(std::move(*examples), SiteOptions{options["key"], options["reports"], options["files"]}, stdout);
  auto bound = site.Bind(options["host"], port);
  if (!bound) {
    fmt::print(stderr, "zarvel-sample-site: {}\n", bound.error().Message());
    return 1;
  }
  // An IPv6 address needs brackets in a URL, or its colons would run into the port: "::1" is
  // printed as "[::1]".
  const std::string host = options["host"].find(':') != std::string::npos ? "[" + options["host"] + "]" : options["host"];
  fmt::print("Sample site listening on http://{}:{} with {} builds: {}\n", host, *bound, ids.size(),
             util::Join(ids, ", "));
  // Output to a pipe or file is buffered, and Serve blocks from here on, so without the flush a
  // program waiting for this line might not see it.
  std::fflush(stdout);

  // Borrows `site` by reference, which holds because main joins this thread before `site` is
  // destroyed.
  std::thread waiter([&site, signals] {
    int received = 0;
    sigwait(&signals, &received);
    site.Stop();
  });
  const Status served = site.Serve();
  if (!served) {
    fmt::print(stderr, "zarvel-sample-site: {}\n", served.error().Message());
    // The waiter is still blocked in sigwait here. Joining it would hang until a signal came, and
    // returning would destroy a joinable thread, which calls std::terminate, so the process ends
    // without running destructors.
    std::_Exit(1);
  }
  waiter.join();
  return 0;
}
