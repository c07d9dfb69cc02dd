// SampleSite: the build API of a Zarvel site, as far as the build server uses it, over a set of
// example builds (examples.h). Every API path ends in the site's key:
//
//   GET  /api/v1/builds/pending/KEY                 {"builds": [...]}: the examples not yet reported
//   POST /api/v1/builds/ID/status/KEY               a build's final status: printed as one line and
//                                                   kept verbatim in REPORTS/ID.json
//   GET  /api/v1/keystores/NAME/download/KEY        a release keystore's bytes
//   GET  /storage/PATH                              a file below FILES (images, icon archives),
//                                                   public like a site's uploads
//
// A wrong key is answered 401, an unknown build, keystore or path 404, a status body that is not
// {"status": "completed" | "failed", ...} 400. A report file is written under a temporary name and
// renamed, so a reader never sees half of one. A build counts as pending until its report exists.
//
// Thread safety: requests are served on the HTTP library's threads, any number at once. Stop may be
// called from any thread; the other operations belong to the thread that made the site.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "examples.h"
#include "util/error.h"

namespace httplib {
class Server;
}

namespace zarvel::sample_site {

struct SiteOptions {
  std::string Key;
  std::filesystem::path Reports;  // created when missing
  std::filesystem::path Files;    // served below /storage/
};

class SampleSite {
 public:
  // Report lines go to `out`.
  SampleSite(ExampleSet examples, SiteOptions options, std::FILE* out);
  ~SampleSite();
  SampleSite(const SampleSite&) = delete;
  SampleSite& operator=(const SampleSite&) = delete;

  // Binds the listening socket; port 0 takes a free one. The port bound to.
  Result<int> Bind(const std::string& host, int port);
  // Serves until Stop.
  Status Serve();
  void Stop();

 private:
  void install();
  void report(const std::string& id, const nlohmann::json& body);

  const ExampleSet examples_;
  const SiteOptions options_;
  std::FILE* const out_;
  std::mutex outMutex_;
  std::unique_ptr<httplib::Server> http_;
};

// The line printed for a report: build id, status, duration, then the artifact or the first line
// of the error.
std::string ReportLine(const std::string& id, const nlohmann::json& body);

}  // namespace zarvel::sample_site
