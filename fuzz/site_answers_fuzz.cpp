// libFuzzer target: arbitrary bytes as a site's answer to the pending-builds request. Decoding
// must end in a value or a clean error (no crash, no sanitizer report, no hang); what a decoded
// answer holds must pass the server's next steps with it: its builds' identities and the status
// update that reports on each.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "models/build_identity.h"
#include "models/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  auto answer = zarvel::models::DecodePendingBuildsResponse(text);
  if (!answer) {
    if (answer.error().Message().empty()) {
      std::fprintf(stderr, "a failed decoding without a message\n");
      std::abort();
    }
    return 0;
  }
  for (const auto& build : answer->Builds) {
    const zarvel::models::BuildIdentity identity("http://site.example", "site-key", build.ID);
    if (identity.CompositeKey().find(build.ID) == std::string::npos) std::abort();
    zarvel::models::StatusUpdateRequest update;
    update.Status = "failed";
    update.Message = build.Config.AppName;
    update.Error = build.Config.WebsiteURL;
    update.BuildLogs = build.Config.CustomJavaScript;
    if (!zarvel::models::EncodeStatusUpdateRequest(update)) std::abort();
  }
  (void)zarvel::models::ParseRFC3339(text);
  return 0;
}
