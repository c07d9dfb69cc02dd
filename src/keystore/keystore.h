// Signing keystores for release builds, made on the site's request.
//
// A GenerateRequest names the alias, the passwords, the validity and the certificate's
// distinguished name. Generate checks it, has the JDK's `keytool` create an RSA key pair (2048
// bits) with a self-signed certificate in a new JKS keystore, reads the certificate's SHA-1 and
// SHA-256 fingerprints back with `keytool -list -v`, and returns the keystore file in base64 with
// the two fingerprints. Nothing is kept: all of it happens in a private temporary directory
// ("keystore-gen-" and a random suffix, mode 0700) that is removed with its content on every way
// out.
//
// The passwords never appear on a command line, where any local user could read them: `keytool`
// gets them in its own environment (-storepass:env, -keypass:env). It also runs in the C.UTF-8
// locale, so that passwords and names outside ASCII reach it as the UTF-8 text they are, whatever
// the server's own locale. Nothing here logs; callers must not log passwords or keystore bytes.
// The collected `keytool` output may appear in an error text.
//
// The HTTP handler's sequence:
//   auto request = DecodeGenerateRequest(body);            // keystore/json.h; 400 on failure
//   if (auto status = request->Validate(); !status) ...    // 400 "Validation failed"
//   auto response = Generate(*request);                    // 500 on failure
//   json data = *response;                                 // keystore/json.h
//
// Each `keytool` run has a time limit (60 s; a run takes a second or two) and runs in a process
// group of its own, kept in a ProcessGroups set (util/process_groups.h) while it runs: at the
// limit the whole group is killed and the generation fails, and the server's shutdown kills it
// like a Gradle run. How many generations run at once is the caller's to bound
// (generation_slots.h); the HTTP API allows two.
//
// Thread safety: every function may be called from any number of threads at once; concurrent
// Generate calls share nothing (each has its own directory and its own `keytool` processes).
// Generate reads the process environment (PATH, TMPDIR), which must not be changed while it
// runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/process_groups.h"

namespace zarvel::keystore {

// The certificate's distinguished name; only CommonName is required.
struct DNInfo {
  std::string CommonName;          // "cn"
  std::string OrganizationalUnit;  // "ou"
  std::string Organization;        // "o"
  std::string Locality;            // "l"
  std::string State;               // "st"
  std::string Country;             // "c": two bytes, written in upper case
};

inline constexpr int64_t kDefaultValidityDays = 9125;

struct GenerateRequest {
  std::string Alias;          // "alias"
  std::string StorePassword;  // "store_password"
  std::string KeyPassword;    // "key_password": the store password when empty
  int64_t ValidityDays = 0;   // "validity_days": kDefaultValidityDays when zero or less
  DNInfo DN;                  // "dn"

  // Checks the request, rule by rule; the first failing rule gives the error, one of:
  //   "alias is required"
  //   "alias must start with a letter and contain only letters, numbers, underscores, and hyphens"
  //   "store_password is required"
  //   "store_password must be at least 6 characters"
  //   "key_password must be at least 6 characters"
  //   "common name (cn) is required"
  //   "country must be a 2-letter code (e.g., US, UK, PH)"
  // Lengths are counted in bytes of the UTF-8 text. Fills in the defaults on the way: an empty
  // KeyPassword becomes the store password (before its length is checked), and a ValidityDays of
  // zero or less becomes kDefaultValidityDays (last, so only when every rule passed).
  Status Validate();
};

struct GenerateResponse {
  std::string KeystoreBase64;     // "keystore_base64": the whole JKS file, standard base64 with padding
  std::string FingerprintSHA1;    // "fingerprint_sha1", as keytool prints it ("AB:CD:...")
  std::string FingerprintSHA256;  // "fingerprint_sha256"
};

// Where Generate finds its tools and makes its directory. The defaults are the production ones.
struct GenerateOptions {
  // The keytool program; without a "/" it is looked up on PATH.
  std::string keytool = "keytool";
  // The directory that receives the private working directory; empty: $TMPDIR, or /tmp when
  // TMPDIR is unset or empty.
  std::filesystem::path tempRoot;
  // How long one keytool run may take before its process group is killed.
  std::chrono::milliseconds runTimeout = std::chrono::seconds(60);
  // Where keytool runs start (never null): util::ChildProcessGroups() in the server.
  util::ProcessGroups* processes = &util::ChildProcessGroups();
};

// Validates `request` (the errors of Validate, unwrapped) and generates the keystore. Other
// errors:
//   "failed to create temp directory: <cause>"
//   "keytool failed: <collected output> - <cause>"  cause: "exit status 1", "signal: killed",
//                                                   "timed out after 60 seconds", "server is
//                                                   shutting down", or why keytool could not be
//                                                   started
//   "failed to extract fingerprints: <error of extractFingerprints>"
//   "failed to read generated keystore: <cause>"
Result<GenerateResponse> Generate(GenerateRequest request, const GenerateOptions& options = {});

// The rule every key alias passes before it reaches keytool's command line: an ASCII letter, then
// ASCII letters, digits, "_" and "-" (^[a-zA-Z][a-zA-Z0-9_-]*$). So no alias can be read as an
// option, as "-J-javaagent:..." would be by the JDK's launcher.
bool IsValidAlias(std::string_view alias);

// Escapes one value of a distinguished name: a backslash goes before each backslash, comma,
// double quote, plus, less-than, greater-than, semicolon and equals sign, in one pass.
std::string sanitizeDNValue(std::string_view value);

// "CN=<cn>, OU=<ou>, O=<o>, L=<l>, ST=<st>, C=<C>" with the escaped values; the parts after CN
// appear only when not empty, and the country is upper-cased instead of escaped.
std::string buildDNString(std::string_view cn, std::string_view ou, std::string_view o, std::string_view l,
                          std::string_view st, std::string_view c);

struct Fingerprints {
  std::string SHA1;
  std::string SHA256;
};

// Runs `keytool -list -v` on the keystore (the store password through the environment) and reads
// the fingerprints from its output with parseFingerprints. Errors:
//   "keytool list failed: <collected output> - <cause>"
//   "could not extract fingerprints from keytool output"
Result<Fingerprints> extractFingerprints(const std::filesystem::path& keystorePath, const std::string& storePassword,
                                         const GenerateOptions& options = {});

// Reads the fingerprints from a `keytool -list -v` listing. Lines end at a line feed, and a
// carriage return before it is dropped; reading stops at a line of 64 KiB or more. Each line is
// trimmed of white space; one that begins with "SHA1:" gives the SHA-1 value, one that begins
// with "SHA256:" the SHA-256 value (the rest of the line, trimmed); a later line replaces an
// earlier one of its kind. Fails with "could not extract fingerprints from keytool output" unless
// both values are non-empty.
Result<Fingerprints> parseFingerprints(std::string_view listing);

}  // namespace zarvel::keystore
