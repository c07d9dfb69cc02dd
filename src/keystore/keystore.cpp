#include "keystore/keystore.h"

#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "keystore/base64.h"
#include "util/files.h"
#include "util/process.h"
#include "util/strings.h"

namespace zarvel::keystore {
namespace {

// The variables through which keytool gets the passwords (-storepass:env, -keypass:env).
constexpr std::string_view kStorePasswordVariable = "ZARVEL_KEYTOOL_STOREPASS";
constexpr std::string_view kKeyPasswordVariable = "ZARVEL_KEYTOOL_KEYPASS";
// keytool decodes its arguments and environment in the locale's character set; under C or POSIX
// that is ASCII, and a password outside it would silently become a different one.
constexpr std::string_view kLocale = "LC_ALL=C.UTF-8";

constexpr size_t kMinPasswordLength = 6;
// The most of keytool's output that is kept; the rest is read and dropped.
constexpr size_t kMaxOutput = 64 * 1024;
constexpr size_t kMaxListingLine = 64 * 1024;

bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string environmentEntry(std::string_view name, std::string_view value) {
  std::string entry(name);
  entry.append("=").append(value);
  return entry;
}

// A directory of our own below the temporary directory, removed with all its content when the
// object goes.
class PrivateDirectory {
 public:
  static Result<PrivateDirectory> Create(const std::filesystem::path& root, std::string_view prefix) {
    std::string pattern = (root / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      const int error = errno;
      return Fail(fmt::format("mkdir {}: {}", (root / (std::string(prefix) + "*")).string(), util::ErrnoText(error)));
    }
    return PrivateDirectory(std::move(pattern));
  }

  PrivateDirectory(PrivateDirectory&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  PrivateDirectory& operator=(PrivateDirectory&&) = delete;
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  ~PrivateDirectory() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& Path() const { return path_; }

 private:
  explicit PrivateDirectory(std::filesystem::path path) : path_(std::move(path)) {}

  std::filesystem::path path_;
};

std::filesystem::path systemTempDirectory() {
  const char* value = std::getenv("TMPDIR");
  if (value == nullptr || *value == '\0') return "/tmp";
  return value;
}

std::string timeoutText(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("timed out after {} seconds", limit.count() / 1000);
  return fmt::format("timed out after {} milliseconds", limit.count());
}

// Runs keytool with `arguments` and the given extra environment entries through the server's one
// child runner (a process group of its own, the time limit, the output cap); the collected output
// on success, else "<context>: <output> - <cause>".
Result<std::string> runKeytool(const GenerateOptions& options, std::vector<std::string> arguments,
                               const std::vector<std::string>& environment, std::string_view context) {
  const auto failed = [&](std::string_view output, std::string_view cause) {
    return Fail(fmt::format("{}: {} - {}", context, output, cause));
  };
  util::SpawnOptions spawn;
  spawn.argv.reserve(arguments.size() + 1);
  spawn.argv.push_back(options.keytool);
  for (auto& argument : arguments) spawn.argv.push_back(std::move(argument));
  spawn.environment = util::EnvironmentWith(environment);
  auto run = util::RunCollect(spawn, util::RunLimits{options.runTimeout, kMaxOutput, options.processes});
  if (!run) return failed("", run.error().Message());
  if (run->shutDown) return failed(run->output, "server is shutting down");
  if (run->timedOut) return failed(run->output, timeoutText(options.runTimeout));
  if (!run->status.Success()) return failed(run->output, run->status.Describe());
  return std::move(run->output);
}

}  // namespace

bool IsValidAlias(std::string_view alias) {
  if (alias.empty() || !isASCIILetter(alias[0])) return false;
  for (const char c : alias) {
    if (!isASCIILetter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '-') return false;
  }
  return true;
}

Status GenerateRequest::Validate() {
  if (Alias.empty()) return Fail("alias is required");
  if (!IsValidAlias(Alias)) {
    return Fail("alias must start with a letter and contain only letters, numbers, underscores, and hyphens");
  }
  if (StorePassword.empty()) return Fail("store_password is required");
  if (StorePassword.size() < kMinPasswordLength) return Fail("store_password must be at least 6 characters");
  if (KeyPassword.empty()) KeyPassword = StorePassword;
  if (KeyPassword.size() < kMinPasswordLength) return Fail("key_password must be at least 6 characters");
  if (DN.CommonName.empty()) return Fail("common name (cn) is required");
  if (!DN.Country.empty() && DN.Country.size() != 2) return Fail("country must be a 2-letter code (e.g., US, UK, PH)");
  if (ValidityDays <= 0) ValidityDays = kDefaultValidityDays;
  return Ok();
}

std::string sanitizeDNValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    switch (c) {
      case '\\': case ',': case '"': case '+': case '<': case '>': case ';': case '=':
        out.push_back('\\');
        break;
      default:
        break;
    }
    out.push_back(c);
  }
  return out;
}

std::string buildDNString(std::string_view cn, std::string_view ou, std::string_view o, std::string_view l,
                          std::string_view st, std::string_view c) {
  std::vector<std::string> parts;
  parts.push_back("CN=" + sanitizeDNValue(cn));
  if (!ou.empty()) parts.push_back("OU=" + sanitizeDNValue(ou));
  if (!o.empty()) parts.push_back("O=" + sanitizeDNValue(o));
  if (!l.empty()) parts.push_back("L=" + sanitizeDNValue(l));
  if (!st.empty()) parts.push_back("ST=" + sanitizeDNValue(st));
  if (!c.empty()) parts.push_back("C=" + util::ToUpperASCII(c));
  return util::Join(parts, ", ");
}

Result<Fingerprints> parseFingerprints(std::string_view listing) {
  Fingerprints found;
  while (!listing.empty()) {
    const size_t end = listing.find('\n');
    std::string_view line = listing.substr(0, end);
    if (line.size() >= kMaxListingLine) break;
    listing.remove_prefix(end == std::string_view::npos ? listing.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    line = util::TrimSpace(line);
    if (line.starts_with("SHA1:")) {
      found.SHA1 = util::TrimSpace(line.substr(5));
    } else if (line.starts_with("SHA256:")) {
      found.SHA256 = util::TrimSpace(line.substr(7));
    }
  }
  if (found.SHA1.empty() || found.SHA256.empty()) return Fail("could not extract fingerprints from keytool output");
  return found;
}

Result<Fingerprints> extractFingerprints(const std::filesystem::path& keystorePath, const std::string& storePassword,
                                         const GenerateOptions& options) {
  auto listing = runKeytool(options,
                            {"-list", "-v", "-keystore", keystorePath.string(), "-storepass:env",
                             std::string(kStorePasswordVariable)},
                            {std::string(kLocale), environmentEntry(kStorePasswordVariable, storePassword)},
                            "keytool list failed");
  if (!listing) return Fail(listing.error());
  return parseFingerprints(*listing);
}

Result<GenerateResponse> Generate(GenerateRequest request, const GenerateOptions& options) {
  if (auto valid = request.Validate(); !valid) return Fail(valid.error());

  auto directory = PrivateDirectory::Create(options.tempRoot.empty() ? systemTempDirectory() : options.tempRoot,
                                            "keystore-gen-");
  if (!directory) return Fail(Wrap("failed to create temp directory", directory.error()));
  const std::filesystem::path keystorePath = directory->Path() / "release.jks";

  const DNInfo& dn = request.DN;
  auto created = runKeytool(options,
                            {"-genkeypair",
                             "-alias", request.Alias,
                             "-keyalg", "RSA",
                             "-keysize", "2048",
                             "-validity", std::to_string(request.ValidityDays),
                             "-storetype", "JKS",
                             "-keystore", keystorePath.string(),
                             "-storepass:env", std::string(kStorePasswordVariable),
                             "-keypass:env", std::string(kKeyPasswordVariable),
                             "-dname", buildDNString(dn.CommonName, dn.OrganizationalUnit, dn.Organization,
                                                     dn.Locality, dn.State, dn.Country)},
                            {std::string(kLocale), environmentEntry(kStorePasswordVariable, request.StorePassword),
                             environmentEntry(kKeyPasswordVariable, request.KeyPassword)},
                            "keytool failed");
  if (!created) return Fail(created.error());

  auto fingerprints = extractFingerprints(keystorePath, request.StorePassword, options);
  if (!fingerprints) return Fail(Wrap("failed to extract fingerprints", fingerprints.error()));

  auto keystore = util::ReadFile(keystorePath);
  if (!keystore) return Fail(Wrap("failed to read generated keystore", keystore.error()));

  GenerateResponse response;
  response.KeystoreBase64 = EncodeBase64(*keystore);
  response.FingerprintSHA1 = std::move(fingerprints->SHA1);
  response.FingerprintSHA256 = std::move(fingerprints->SHA256);
  return response;
}

}  // namespace zarvel::keystore
