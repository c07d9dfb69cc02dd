// The real server program run as a child process against a fake site, for the tests of whole
// builds.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/fake_site.h"
#include "support/temp_dir.h"

namespace zarvel::testing::server {

inline constexpr const char* kRunning = "Build server is running. Press Ctrl+C to stop.";
inline constexpr const char* kKey = "build-Key-5678";

// The program in `dir`, on a free loopback port (so that servers of tests that run at the same
// time never meet), single-site mode with kKey and `site`, no retries of site requests.
inline std::unique_ptr<ChildProcess> StartServer(const char* program, const TempDir& dir, const FakeSite& site,
                                                 std::vector<std::string> args = {}, int port = 0) {
  if (port == 0) port = ClosedLoopbackPort();
  args.insert(args.begin(), {program, std::string("--key=") + kKey, "--site-url=" + site.URL(), "--host=127.0.0.1",
                             "--port=" + std::to_string(port)});
  return std::make_unique<ChildProcess>(std::move(args), dir.Path(),
                                        std::vector<std::string>{"NO_COLOR=1", "BUILDSERVER_SITE_RETRY=0"});
}

// The status report the site received for the build, or null.
inline nlohmann::json ReportOf(const FakeSite& site, const std::string& id) {
  const auto requests = site.Requests("/api/v1/builds/" + id + "/status/" + kKey);
  return requests.empty() ? nlohmann::json() : nlohmann::json::parse(requests[0].Body);
}

}  // namespace zarvel::testing::server
