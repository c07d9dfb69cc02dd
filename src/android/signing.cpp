/*
 * Prepares a build for release signing and produces the statement that ties the app to its
 * website. For signing, the keystore is downloaded into the app module and the Gradle file is
 * edited to read the passwords and alias from environment variables, which SigningEnvironment
 * fills for the process that runs Gradle. The secrets therefore stay out of the build file. For
 * the website, certificate fingerprints come from keytool or from given text brought into one
 * form, are put into a JSON statement, and are stored next to the built artifact.
 */
#include "android/signing.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "keystore/keystore.h"
#include "template_engine/functions.h"
#include "util/files.h"
#include "util/process.h"
#include "util/strings.h"

namespace zarvel::android {

namespace fs = std::filesystem;

// Doubled braces are fmt's way to print single ones. Gradle resolves file("...") against the app
// module, so a bare file name is enough. updateSigningConfig relies on the text starting with four
// spaces and ending with one line break.
std::string signingBlock(std::string_view keystoreFileName) {
  return fmt::format(
      "    signingConfigs {{\n"
      "        create(\"release\") {{\n"
      "            storeFile = file(\"{}\")\n"
      "            storePassword = System.getenv(\"{}\")\n"
      "            keyAlias = System.getenv(\"{}\")\n"
      "            keyPassword = System.getenv(\"{}\")\n"
      "        }}\n"
      "    }}\n",
      template_engine::EscapeKotlin(keystoreFileName), kStorePasswordVariable, kKeyAliasVariable, kKeyPasswordVariable);
}

// Uses the same name constants as signingBlock, so both sides agree on the variables. The entries
// hold the passwords in clear text and must not be logged.
std::vector<std::string> SigningEnvironment(const models::BuildConfig& config) {
  return {
      fmt::format("{}={}", kStorePasswordVariable, config.KeystorePassword),
      fmt::format("{}={}", kKeyAliasVariable, config.KeyAlias),
      // Without a key password the key's is the store's, as keytool makes PKCS12 keystores.
      fmt::format("{}={}", kKeyPasswordVariable, config.KeyPassword.empty() ? config.KeystorePassword : config.KeyPassword),
  };
}

// The empty alias gets its own message. Requiring a letter first also means that an alias cannot
// begin with a hyphen, which keytool would take for an option.
Status ValidateKeyAlias(std::string_view alias) {
  if (alias.empty()) return Fail("key_alias is required");
  if (!keystore::IsValidAlias(alias)) {
    return Fail("key_alias must start with a letter and contain only letters, numbers, underscores, and hyphens");
  }
  return Ok();
}

Status setupKeystoreSigning(const Workspace& workspace, const models::BuildIdentity& identity,
                            const models::BuildConfig& config, const site::KeystoreSource& keystores,
                            logging::Logger& logger) {
  // The alias reaches keytool's command line; nothing is fetched for a build that cannot sign.
  if (auto valid = ValidateKeyAlias(config.KeyAlias); !valid) return valid;
  // A build with its own site fetches the keystore from there with that site's key; otherwise the
  // source's default is used.
  auto keystore = identity.HasOwnSite()
                      ? keystores.DownloadKeystoreDynamic(config.KeystoreFile, identity.SiteURL(), identity.SiteKey())
                      : keystores.DownloadKeystore(config.KeystoreFile);
  if (!keystore) return Fail(Wrap("failed to download keystore", keystore.error()));

  // Has to be the app module's folder, because the Gradle block names the file without a path.
  const fs::path keystorePath = workspace.BaseDir / "app" / kKeystoreFileName;
  // Readable and writable by the owner alone, since the file contains the private key.
  if (auto status = util::WriteFile(keystorePath, *keystore, 0600); !status) {
    return Fail(Wrap("failed to save keystore", status.error()));
  }
  logger.Debug("Keystore saved", {{"path", keystorePath.string()}});

  // Comes last, so the build file never names a keystore that has not been saved yet.
  if (auto status = ConfigureSigning(workspace.BaseDir, kKeystoreFileName); !status) {
    return Fail(Wrap("failed to configure signing", status.error()));
  }
  logger.Debug("Signing configured successfully");
  return Ok();
}

Status ConfigureSigning(const fs::path& baseDir, std::string_view keystoreFileName) {
  const fs::path gradleFile = baseDir / "app" / "build.gradle.kts";
  auto text = util::ReadFile(gradleFile);
  if (!text) return Fail(Wrap("failed to read build.gradle.kts", text.error()));
  // The brace is part of the search so that a mere reference such as
  // signingConfigs.getByName("release") is not taken for the block.
  if (text->find("signingConfigs {") != std::string::npos) {
    return updateSigningConfig(gradleFile, *text, keystoreFileName);
  }
  return addSigningConfig(gradleFile, *text, keystoreFileName);
}

// The block goes directly behind "android {" because a Gradle script runs from top to bottom: the
// signing config has to exist before the release build type asks for it.
Status addSigningConfig(const fs::path& gradleFile, std::string_view text, std::string_view keystoreFileName) {
  constexpr std::string_view kAndroid = "android {";
  const size_t android = text.find(kAndroid);
  if (android == std::string_view::npos) return Fail("could not find 'android {' block in build.gradle.kts");

  const size_t insertAt = android + kAndroid.size();
  std::string out;
  out.reserve(text.size() + 512);
  out.append(text.substr(0, insertAt)).append("\n\n").append(signingBlock(keystoreFileName)).append(text.substr(insertAt));

  constexpr std::string_view kRelease = "release {";
  // Searches the new text, as the insertion has shifted all later positions. Starting the search
  // for "release {" at buildTypes skips blocks of that name further up.
  if (const size_t buildTypes = out.find("buildTypes {"); buildTypes != std::string::npos) {
    if (const size_t release = out.find(kRelease, buildTypes); release != std::string::npos) {
      out.insert(release + kRelease.size(), "\n" + std::string(kSigningReference));
    }
  }
  return util::WriteFile(gradleFile, out, 0644);
}

Status updateSigningConfig(const fs::path& gradleFile, std::string_view text, std::string_view keystoreFileName) {
  constexpr std::string_view kSigningConfigs = "signingConfigs {";
  const size_t start = text.find(kSigningConfigs);
  if (start == std::string_view::npos) return Fail("signingConfigs block not found");

  // Braces count wherever they stand, also inside strings and comments.
  size_t end = start + kSigningConfigs.size();
  // The first brace met is the block's own and raises the depth to 1. With one nested create block
  // the depth goes 1, 2, then back to 1 at the inner closing brace, and the next closing brace,
  // met at depth 1, ends the block.
  int depth = 0;
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] == '{') {
      ++depth;
    } else if (text[i] == '}') {
      if (depth == 1) {
        end = i + 1;
        break;
      }
      --depth;
    }
  }

  // The block without the first line's indent (the old block's indent stays) and without the last
  // line break.
  std::string block = signingBlock(keystoreFileName);
  // Five characters go: four spaces in front and the line break at the end. A block of 300
  // characters keeps the 295 from index 4 to index 298.
  block = block.substr(4, block.size() - 5);
  std::string out;
  out.reserve(text.size() + block.size());
  out.append(text.substr(0, start)).append(block).append(text.substr(end));
  return util::WriteFile(gradleFile, out, 0644);
}

// The password travels in an environment variable that "-storepass:env" names, because command
// lines can be seen in the system's process list.
Result<std::string> SigningCertificateSHA256(const fs::path& keystore, std::string_view alias,
                                             std::string_view storePassword, const std::string& keytool,
                                             util::ProcessGroups* processes) {
  if (auto valid = ValidateKeyAlias(alias); !valid) return Fail(valid.error());
  // keytool reads the password in the locale's character set: UTF-8, whatever the server's.
  constexpr std::string_view kPasswordVariable = "ZARVEL_KEYTOOL_STOREPASS";
  util::SpawnOptions spawn;
  spawn.argv = {keytool, "-list", "-v", "-alias", std::string(alias), "-keystore", keystore.string(),
                "-storepass:env", std::string(kPasswordVariable)};
  spawn.environment = util::EnvironmentWith(
      {"LC_ALL=C.UTF-8", fmt::format("{}={}", kPasswordVariable, storePassword)});
  auto run = util::RunCollect(spawn, util::RunLimits{kKeytoolTimeout, kKeytoolMaxOutput, processes});
  if (!run) return Fail(fmt::format("keytool failed:  - {}", run.error().Message()));
  // Shutdown and timeout are asked before the exit status, since a process killed for either
  // reason would otherwise be reported only by how it ended.
  if (run->shutDown) return Fail(fmt::format("keytool failed: {} - server is shutting down", run->output));
  if (run->timedOut) {
    return Fail(fmt::format("keytool failed: {} - timed out after {} seconds", run->output, kKeytoolTimeout.count()));
  }
  if (!run->status.Success()) return Fail(fmt::format("keytool failed: {} - {}", run->output, run->status.Describe()));
  auto fingerprints = keystore::parseFingerprints(run->output);
  if (!fingerprints) return Fail(fingerprints.error());
  return std::move(fingerprints->SHA256);
}

// Keeps the fingerprints in the order given and drops repeats by exact text, so the same
// fingerprint in two spellings would appear twice. The ordered JSON type keeps the keys as written
// here.
std::string AssetLinksStatement(std::string_view applicationId, const std::vector<std::string>& sha256Fingerprints) {
  nlohmann::ordered_json fingerprints = nlohmann::ordered_json::array();
  for (const std::string& fingerprint : sha256Fingerprints) {
    if (std::find(fingerprints.begin(), fingerprints.end(), fingerprint) == fingerprints.end()) {
      fingerprints.push_back(fingerprint);
    }
  }
  nlohmann::ordered_json target = {{"namespace", "android_app"},
                                   {"package_name", applicationId},
                                   {"sha256_cert_fingerprints", std::move(fingerprints)}};
  // The outer braces make an array with one object in it, as the asset links format expects a list
  // of statements.
  nlohmann::ordered_json statement = {
      {{"relation", {"delegate_permission/common.handle_all_urls"}}, {"target", std::move(target)}}};
  return statement.dump(2) + "\n";
}

// All or nothing: the first invalid entry fails the whole call. Order and repeats are kept.
Result<std::vector<std::string>> NormalizeSHA256Fingerprints(const std::vector<std::string>& fingerprints) {
  std::vector<std::string> normalized;
  for (const std::string& given : fingerprints) {
    const std::string_view value = util::TrimSpace(given);
    std::string digits;
    // 32 bytes are 64 hexadecimal digits, and with 31 colons between the pairs 95 characters.
    bool valid = value.size() == 64 || (value.size() == 95);
    for (size_t i = 0; valid && i < value.size(); ++i) {
      const char c = value[i];
      // In the long form the indices 2, 5 and so on up to 92 must be colons, which leaves exactly
      // 64 digits.
      if (value.size() == 95 && i % 3 == 2) {
        valid = c == ':';
      } else if (std::isxdigit(static_cast<unsigned char>(c)) != 0) {
        digits.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
      } else {
        valid = false;
      }
    }
    if (!valid) {
      return Fail(fmt::format("play_signing_sha256: {} is not a SHA-256 fingerprint (32 bytes in hexadecimal, as AB:CD:...)",
                              util::Quote(given)));
    }
    std::string colons;
    // A valid value always has an even number of digits here, so each step takes a full pair:
    // "ABCD" at the start becomes "AB:CD".
    for (size_t i = 0; i < digits.size(); i += 2) {
      if (i > 0) colons.push_back(':');
      colons.append(digits, i, 2);
    }
    normalized.push_back(std::move(colons));
  }
  return normalized;
}

Status StoreAssetLinksStatement(const fs::path& artifact, std::string_view statement) {
  fs::path destination = artifact;
  destination.replace_extension(kAssetLinksSuffix);
  // An empty statement removes the one left by an earlier call. A file that does not exist is no
  // error for fs::remove, so this also succeeds when there was none.
  if (statement.empty()) {
    std::error_code error;
    fs::remove(destination, error);
    if (error) return Fail(fmt::format("remove {}: {}", destination.string(), error.message()));
    return Ok();
  }
  return util::ReplaceFile(destination, 0644, statement);
}

}  // namespace zarvel::android
