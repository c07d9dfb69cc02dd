/*
 * Starts the server under test on loopback with fixed test settings, finds system programs on the
 * search path, and writes a template whose gradlew is a small shell script.
 */
#include "hosts.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "server/server_harness.h"
#include "support/fake_site.h"

namespace zarvel::testing {

namespace fs = std::filesystem;

void WriteScriptProject(const TempDir& dir, const std::string& apk) {
  // The script puts the text between single quotes as an argument of printf, so a percent sign is
  // written as it is, but the text must hold no single quote.
  server::WriteMinimalTemplate(dir, "#!/bin/sh\nmkdir -p app/build/outputs/apk/debug && printf '%s' '" + apk +
                                        "' > app/build/outputs/apk/debug/app-debug.apk\n");
}

bool BuildHost::Start(const std::string& program, std::vector<std::string> options,
                      std::vector<std::string> environment) {
  // A port already set is kept, so a second Start on the same host listens where the first did.
  if (port == 0) port = ClosedLoopbackPort();
  options.insert(options.begin(), {program, "--host=127.0.0.1", "--port=" + std::to_string(port)});
  // The fake sites are on loopback, which hosted mode refuses unless told.
  environment.insert(environment.begin(),
                     {"NO_COLOR=1", "BUILDSERVER_SITE_RETRY=0", "BUILDSERVER_ALLOW_PRIVATE_NETWORKS=true",
                      "BUILDSERVER_GRADLE_WARMUP=false"});
  process = std::make_unique<ChildProcess>(std::move(options), dir.Path(), environment);
  return process->WaitForStderr(server::kRunning);
}

fs::path FindProgram(const std::string& name) {
  std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin";
  std::istringstream directories(path);
  for (std::string directory; std::getline(directories, directory, ':');) {
    // A shell takes an empty PATH entry as the current directory; here it is passed over.
    if (directory.empty()) continue;
    const fs::path candidate = fs::path(directory) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace zarvel::testing
