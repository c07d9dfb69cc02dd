// Release signing: the app owner's keystore from the site, stored in the project, and a release
// signing configuration in app/build.gradle.kts.
//
// The keystore is written to app/release.keystore (mode 0600). The signing block that goes into
// the Gradle file names the keystore but holds no secret: Gradle reads the store password, the key
// alias and the key password from environment variables that only this build's Gradle run
// receives (SigningEnvironment), so the passwords are never stored in the workspace:
//
//       signingConfigs {
//           create("release") {
//               storeFile = file("release.keystore")
//               storePassword = System.getenv("ZARVEL_STORE_PASSWORD")
//               keyAlias = System.getenv("ZARVEL_KEY_ALIAS")
//               keyPassword = System.getenv("ZARVEL_KEY_PASSWORD")
//           }
//       }
//
// A file without "signingConfigs {" gets the block after its first "android {" (after an empty
// line), and the reference line `signingConfig = signingConfigs.getByName("release")` after the
// first "release {" that follows the first "buildTypes {". A file that has a signing block gets
// only that block replaced, in place; its build types are left as they are.
//
// Before anything else, the build's key_alias must pass the rule keystore generation uses
// (keystore::IsValidAlias), since it becomes keytool's "-alias" argument: otherwise the build fails
// with "key_alias is required" or "key_alias must start with a letter and contain only letters,
// numbers, underscores, and hyphens", and nothing is downloaded.
//
// Errors: "failed to download keystore: ...", "failed to save keystore:
// ...", "failed to configure signing: ..." around "failed to read build.gradle.kts: ...", "could
// not find 'android {' block in build.gradle.kts" or a file-system error. Neither the keystore's
// bytes nor the passwords are logged.
//
// A signed release also gets its Digital Asset Links statement, which the site publishes at
// /.well-known/assetlinks.json so that Android lets the app open the site's links (App Links):
//
//   [{"relation": ["delegate_permission/common.handle_all_urls"],
//     "target": {"namespace": "android_app", "package_name": "<application id>",
//                "sha256_cert_fingerprints": ["<SHA-256 of the signing certificate, AB:CD:...>", ...]}}]
//
// The fingerprint is read from the keystore with the JDK's `keytool -list -v` (the store password
// in keytool's environment, never on its command line); the fingerprints of Google Play's app
// signing keys that the build names (play_signing_sha256) follow it, since an app that Play signs
// reaches users with Play's certificate, not the upload key's. A release without a keystore but
// with Play's fingerprints gets a statement of those. The statement is stored next to the
// artifact as storage/builds/<composite key>.assetlinks.json, where GET /assetlinks/BUILD_ID/KEY
// serves it. A build without a statement removes an earlier one of its key.
//
// Thread safety: functions only; each build signs its own workspace. The keystore source must
// allow concurrent calls.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "android/workspace.h"
#include "logging/logger.h"
#include "models/records.h"
#include "site/site_client.h"
#include "util/error.h"
#include "util/process_groups.h"

namespace zarvel::android {

inline constexpr std::string_view kKeystoreFileName = "release.keystore";
inline constexpr std::string_view kStorePasswordVariable = "ZARVEL_STORE_PASSWORD";
inline constexpr std::string_view kKeyAliasVariable = "ZARVEL_KEY_ALIAS";
inline constexpr std::string_view kKeyPasswordVariable = "ZARVEL_KEY_PASSWORD";

// The reference line put into the release build type.
inline constexpr std::string_view kSigningReference = "            signingConfig = signingConfigs.getByName(\"release\")";

// Checks the key alias (ValidateKeyAlias), downloads the keystore (from the build's own site with
// its key when it has one, else from the configured site), stores it in the project and
// configures signing.
Status setupKeystoreSigning(const Workspace& workspace, const models::BuildIdentity& identity,
                            const models::BuildConfig& config, const site::KeystoreSource& keystores,
                            logging::Logger& logger);

// Adds or updates the signing block of <baseDir>/app/build.gradle.kts.
Status ConfigureSigning(const std::filesystem::path& baseDir, std::string_view keystoreFileName);
Status addSigningConfig(const std::filesystem::path& gradleFile, std::string_view text,
                        std::string_view keystoreFileName);
Status updateSigningConfig(const std::filesystem::path& gradleFile, std::string_view text,
                           std::string_view keystoreFileName);

// The build's key_alias by the rule of keystore generation; the errors name the field.
Status ValidateKeyAlias(std::string_view alias);

// The eight lines of the signing block, each indented and ended by a line break.
std::string signingBlock(std::string_view keystoreFileName);

// The "NAME=value" entries that the Gradle run of a signed build gets. An empty key password
// stands for the store password (keytool's own default for PKCS12 keystores).
std::vector<std::string> SigningEnvironment(const models::BuildConfig& config);

inline constexpr std::string_view kAssetLinksSuffix = ".assetlinks.json";

// How long the keytool run of SigningCertificateSHA256 may take, and the most of its output kept.
inline constexpr std::chrono::seconds kKeytoolTimeout{60};
inline constexpr size_t kKeytoolMaxOutput = 64 * 1024;

// The SHA-256 fingerprint of the certificate of the key `alias` in the keystore, as keytool prints
// it ("AB:CD:..."). keytool runs through util::RunCollect, its group kept in `processes` (null:
// util::ChildProcessGroups()). Errors: the ValidateKeyAlias errors (keytool is not run), "keytool
// failed: <keytool's output> - <cause>" (cause: the exit status, "timed out after 60 seconds",
// "server is shutting down", or why it could not start), "could not extract fingerprints from
// keytool output". `keytool` without a "/" is looked up on PATH.
Result<std::string> SigningCertificateSHA256(const std::filesystem::path& keystore, std::string_view alias,
                                             std::string_view storePassword, const std::string& keytool = "keytool",
                                             util::ProcessGroups* processes = nullptr);

// The statement of the app `applicationId` signed with the certificates of these fingerprints: the
// upload key's, and those of Google Play's app signing key (play_signing_sha256), by which the
// copies installed from the store are signed. A fingerprint given twice is named once.
std::string AssetLinksStatement(std::string_view applicationId, const std::vector<std::string>& sha256Fingerprints);

// The configured SHA-256 fingerprints of Play's app signing keys (play_signing_sha256) as keytool
// and the statement write them: 32 bytes in upper-case hexadecimal separated by ":". Each may be
// given so, in lower case, or as 64 hexadecimal digits without separators; surrounding spaces are
// ignored. Errors: "play_signing_sha256: <value> is not a SHA-256 fingerprint (32 bytes in
// hexadecimal, as AB:CD:...)" for the first entry of another form.
Result<std::vector<std::string>> NormalizeSHA256Fingerprints(const std::vector<std::string>& fingerprints);

// Stores `statement` next to the artifact at `artifact` (storage/builds/<key>.apk or .aab) as
// <key>.assetlinks.json, through a temporary file renamed over it, so that a reader sees the old
// statement or the new one; an empty `statement` removes the file.
Status StoreAssetLinksStatement(const std::filesystem::path& artifact, std::string_view statement);

}  // namespace zarvel::android
