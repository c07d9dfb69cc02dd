// libFuzzer target: arbitrary bytes as a request body the server decodes: one build as a site
// describes it, a hosted trigger, and a keystore generation request (decoded, then validated). Each
// must end in a value or a clean error: no crash, no sanitizer report, no hang.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "keystore/json.h"
#include "keystore/keystore.h"
#include "models/json.h"

namespace {

template <typename T>
void expectCleanError(const zarvel::Result<T>& result, const char* what) {
  if (!result && result.error().Message().empty()) {
    std::fprintf(stderr, "%s failed without a message\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  expectCleanError(zarvel::models::DecodeBuildRequest(text), "DecodeBuildRequest");
  expectCleanError(zarvel::models::DecodeTriggerRequest(text), "DecodeTriggerRequest");
  auto generate = zarvel::keystore::DecodeGenerateRequest(text);
  expectCleanError(generate, "DecodeGenerateRequest");
  if (generate) {
    if (auto valid = generate->Validate(); valid) {
      // What Validate accepts must be what keytool can be given: a distinguished name with its
      // common name, and the defaults filled in.
      if (generate->KeyPassword.empty() || generate->ValidityDays <= 0) std::abort();
      const std::string dn = zarvel::keystore::buildDNString(generate->DN.CommonName, generate->DN.OrganizationalUnit,
                                                              generate->DN.Organization, generate->DN.Locality,
                                                              generate->DN.State, generate->DN.Country);
      if (!dn.starts_with("CN=")) std::abort();
    }
  }
  return 0;
}
