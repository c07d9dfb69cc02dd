// Release signing: where the block goes, how an existing block is replaced, where the keystore
// comes from, and that no password is written into the project; the Digital Asset Links
// statement: the signing key's fingerprint as the real keytool reads it, the statement, and its
// file beside the artifact.
#include "android/signing.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "android/fixtures.h"
#include "keystore/base64.h"
#include "keystore/keystore.h"
#include "support/memory_sink.h"
#include "support/temp_dir.h"
#include "util/files.h"
#include "util/process.h"
#include "util/strings.h"

namespace zarvel::android {
namespace {

namespace fs = std::filesystem;
using testing::CapturedLogger;
using testing::FakeKeystores;
using testing::ModeOf;
using testing::TempDir;

// The exact text a project must end up with. It starts with four spaces of indentation and ends in
// a newline, which matters to the tests that embed it whole or trim it. The three values that
// identify or unlock the key are read from the environment when Gradle runs, under the same names
// that SigningEnvironment returns.
const std::string kBlock =
    "    signingConfigs {\n"
    "        create(\"release\") {\n"
    "            storeFile = file(\"release.keystore\")\n"
    "            storePassword = System.getenv(\"ZARVEL_STORE_PASSWORD\")\n"
    "            keyAlias = System.getenv(\"ZARVEL_KEY_ALIAS\")\n"
    "            keyPassword = System.getenv(\"ZARVEL_KEY_PASSWORD\")\n"
    "        }\n"
    "    }\n";

// An unreadable file becomes a marker text instead of a crash, so a missing file shows up as an
// ordinary mismatch in the comparison that called this.
std::string read(const fs::path& path) { return util::ReadFile(path).value_or("<unreadable>"); }

TEST(Signing, AddsTheBlockAndTheReferenceLine) {
  struct Case {
    std::string name;
    std::string text;
    std::string want;  // empty: refused and unchanged
  };
  // The reference line is expected only in a release block inside buildTypes. A release block
  // elsewhere, after the android block or ahead of buildTypes, stays as it was, though the signing
  // block is still added. The last case shows that the opening must read "android {" with its
  // space: "android{" counts as no block.
  const Case cases[] = {
      {"full",
       "plugins {}\nandroid {\n    compileSdk = 36\n    buildTypes {\n        debug {\n        }\n        release {\n"
       "            isMinifyEnabled = false\n        }\n    }\n}\n",
       "plugins {}\nandroid {\n\n" + kBlock +
           "\n    compileSdk = 36\n    buildTypes {\n        debug {\n        }\n        release {\n"
           "            signingConfig = signingConfigs.getByName(\"release\")\n"
           "            isMinifyEnabled = false\n        }\n    }\n}\n"},
      {"no build types", "android {\n    compileSdk = 36\n}\nrelease {\n}\n",
       "android {\n\n" + kBlock + "\n    compileSdk = 36\n}\nrelease {\n}\n"},
      {"release before build types", "android {\n    release {\n    }\n    buildTypes {\n    }\n}\n",
       "android {\n\n" + kBlock + "\n    release {\n    }\n    buildTypes {\n    }\n}\n"},
      {"no android block", "plugins {}\nandroid{\n}\n", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path file = dir.Write("app/build.gradle.kts", c.text);
    auto status = ConfigureSigning(dir.Path(), kKeystoreFileName);
    // An empty want stands for a refusal, which has to leave the file exactly as written: a
    // half-edited build script would be worse than the error.
    if (c.want.empty()) {
      ASSERT_FALSE(status) << c.name;
      EXPECT_EQ(status.error().Message(), "could not find 'android {' block in build.gradle.kts");
      EXPECT_EQ(read(file), c.text);
      continue;
    }
    ASSERT_TRUE(status) << c.name << ": " << status.error().Message();
    EXPECT_EQ(read(file), c.want) << c.name;
  }
}

TEST(Signing, ReplacesAnExistingBlockInPlace) {
  struct Case {
    std::string name;
    std::string before, after;  // around the old block
    std::string oldBlock;
  };
  // Drops the four leading spaces and the final newline, five characters in all, hence size - 5.
  // What stands around the old block supplies both, so the first case keeps its own two-space
  // indentation.
  const std::string block = kBlock.substr(4, kBlock.size() - 5);
  // In the nested case the brace depth runs 1, 2, 1, 2, 1, 2, 1, 0 with the quoted pair counted,
  // so the replaced part ends at the block's last brace. Its release block gets no reference line,
  // because replacing a block changes nothing else. In the unclosed case only the opening
  // "signingConfigs {" is replaced and the text after it stays.
  const Case cases[] = {
      {"nested", "android {\n  ", "\n    buildTypes {\n        release {\n        }\n    }\n}\n",
       "signingConfigs {\n        create(\"release\") { storePassword = \"}{\" }\n        create(\"x\") {}\n    }"},
      {"unclosed", "android {\n    ", " create(\"release\") {\n", "signingConfigs {"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path file = dir.Write("app/build.gradle.kts", c.before + c.oldBlock + c.after);
    ASSERT_TRUE(ConfigureSigning(dir.Path(), kKeystoreFileName)) << c.name;
    EXPECT_EQ(read(file), c.before + block + c.after) << c.name;
  }

  // A project without a build script: the error must carry the full path and the system's reason.
  TempDir dir;
  auto missing = ConfigureSigning(dir.Path(), kKeystoreFileName);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "failed to read build.gradle.kts: open " +
                                           (dir / "app/build.gradle.kts").string() + ": No such file or directory");
}

TEST(Signing, DownloadsFromTheBuildsSiteAndKeepsPasswordsOutOfTheProject) {
  struct Case {
    std::string siteURL, siteKey;
    bool dynamic;
  };
  // A download counts as dynamic only when the build has both a site URL and a site key. The
  // second and third cases each lack one of them.
  const Case cases[] = {{"https://site.example", "site-key", true}, {"https://site.example", "", false}, {"", "k", false}};
  for (const Case& c : cases) {
    TempDir dir;
    testing::WriteMinimalProject(dir / "ws/project", "#!/bin/sh\n");
    CapturedLogger log;
    // The length is given because the bytes are binary: 4 marker bytes and 15 characters make 19,
    // and the 20th is the literal's terminating zero. A copy that stopped at a zero byte would
    // fail the comparison below.
    FakeKeystores keystores(std::string("\xFE\xED\xFE\xED keystore bytes", 20));
    models::BuildConfig config;
    config.KeystoreFile = "ks-9";
    // Quotes and a dollar sign have a meaning of their own in Kotlin strings and in shells, so
    // this value would reveal a step that pastes the password into a script.
    config.KeystorePassword = "store-\"pa$$\"";
    config.KeyAlias = "upload";
    config.KeyPassword = "key-secret-77";
    const models::BuildIdentity identity(c.siteURL, c.siteKey, "42");
    const Workspace workspace{dir / "ws", dir / "ws/project"};
    ASSERT_TRUE(setupKeystoreSigning(workspace, identity, config, keystores, *log.logger));

    const auto calls = keystores.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Dynamic, c.dynamic) << c.siteURL << " " << c.siteKey;
    EXPECT_EQ(calls[0].KeystoreID, "ks-9");
    if (c.dynamic) {
      EXPECT_EQ(calls[0].SiteURL, c.siteURL);
      EXPECT_EQ(calls[0].SiteKey, c.siteKey);
    }

    const fs::path keystore = dir / "ws/project/app/release.keystore";
    EXPECT_EQ(read(keystore), std::string("\xFE\xED\xFE\xED keystore bytes", 20));
    // Only the owner may read or write the saved key material.
    EXPECT_EQ(ModeOf(keystore), 0600u);
    const std::string gradle = read(dir / "ws/project/app/build.gradle.kts");
    EXPECT_NE(gradle.find(kBlock), std::string::npos) << gradle;
    // Searches the whole workspace, not just the build script, so a password left in some other
    // generated file fails the test as well.
    for (const auto& [name, content] : testing::FilesBelow(dir / "ws")) {
      for (const std::string& secret : {config.KeystorePassword, config.KeyPassword}) {
        EXPECT_EQ(content.find(secret), std::string::npos) << name;
      }
    }
    EXPECT_EQ(log.sink->Text().find("key-secret-77"), std::string::npos);
    EXPECT_EQ(log.sink->Count("Keystore saved"), 1u);
    EXPECT_EQ(log.sink->Count("Signing configured successfully"), 1u);
  }

  models::BuildConfig config;
  config.KeystorePassword = "a b\"$";
  config.KeyAlias = "al";
  config.KeyPassword = "k";
  // Values follow the equals sign as they are, without quoting or escaping, since an environment
  // entry is not parsed by a shell. The order of the three entries is part of the expectation, and
  // the check on the last entry below relies on it.
  EXPECT_EQ(SigningEnvironment(config),
            (std::vector<std::string>{"ZARVEL_STORE_PASSWORD=a b\"$", "ZARVEL_KEY_ALIAS=al", "ZARVEL_KEY_PASSWORD=k"}));
  // Without a key password the key's is the store's, as keytool makes PKCS12 keystores.
  config.KeyPassword = "";
  EXPECT_EQ(SigningEnvironment(config).back(), "ZARVEL_KEY_PASSWORD=a b\"$");
}

TEST(Signing, Failures) {
  TempDir dir;
  CapturedLogger log;
  models::BuildConfig config;
  config.KeystoreFile = "ks";
  config.KeyAlias = "upload";
  const models::BuildIdentity identity("42");
  // Workspace and project are the same directory here, so the app folder lies directly under ws.
  const Workspace ws{dir / "ws", dir / "ws"};

  // The three failures follow the order of the steps: download, save, then edit the build script.
  // Each adds its own prefix to the cause. A refused download must leave no keystore file behind.
  FakeKeystores refusing(Fail("keystore download failed with status 404"));
  testing::WriteMinimalProject(dir / "ws", "");
  auto status = setupKeystoreSigning(ws, identity, config, refusing, *log.logger);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "failed to download keystore: keystore download failed with status 404");
  EXPECT_FALSE(fs::exists(dir / "ws/app/release.keystore"));

  FakeKeystores answering(std::string("bytes"));

  // Overwrites the project's build script with one that has no android block, so that the download
  // and the save succeed and only the last step fails.
  util::WriteFile(dir / "ws/app/build.gradle.kts", "no block here\n").value();
  status = setupKeystoreSigning(ws, identity, config, answering, *log.logger);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(),
            "failed to configure signing: could not find 'android {' block in build.gradle.kts");
  EXPECT_EQ(read(dir / "ws/app/release.keystore"), "bytes") << "the keystore stays for the clean-up";

  // A directory in the keystore's place makes opening it for writing fail. The saved file has to
  // go first, because a directory cannot be created over it. The build script still lacks its
  // android block, so getting the save error also shows that saving comes before the edit.
  fs::remove(dir / "ws/app/release.keystore");
  fs::create_directory(dir / "ws/app/release.keystore");
  status = setupKeystoreSigning(ws, identity, config, answering, *log.logger);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(),
            "failed to save keystore: open " + (dir / "ws/app/release.keystore").string() + ": Is a directory");
}


// The keystore of an app's owner with two keys: "upload", which signs, and "other".
struct OwnersKeystore {
  // Holds a non-ASCII letter, a dollar sign and quotes, to show that the password reaches the real
  // keytool unaltered.
  static constexpr const char* kStorePassword = "störe-Pa$$-\"7\"";
  TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in the order of
  // declaration.
  fs::path path = dir / "release.keystore";
  std::string uploadSHA256;  // keytool's fingerprint of the upload key, from keystore::Generate

  // Generates the keystore with the upload key, writes it to disk, then has keytool add a second
  // key to the same file. GoogleTest's fatal assertions cannot be used in a constructor, so a
  // failed generation is recorded and leaves uploadSHA256 empty, which the test checks before
  // going on.
  OwnersKeystore() {
    keystore::GenerateRequest request;
    request.Alias = "upload";
    request.StorePassword = kStorePassword;
    request.DN.CommonName = "Shop Owner";
    auto generated = keystore::Generate(request);
    if (!generated) {
      ADD_FAILURE() << generated.error().Message();
      return;
    }
    uploadSHA256 = generated->FingerprintSHA256;
    EXPECT_TRUE(util::WriteFile(path, keystore::DecodeBase64(generated->KeystoreBase64), 0600));
    // The password travels in the variable SP, named by the ":env" options, and so stays out of
    // the argument list. The UTF-8 locale is there for the password's non-ASCII letter.
    util::SpawnOptions spawn;
    spawn.argv = {"keytool", "-genkeypair", "-alias", "other", "-keyalg", "RSA", "-keysize", "2048", "-validity", "1",
                  "-keystore", path.string(), "-storepass:env", "SP", "-keypass:env", "SP", "-dname", "CN=Other"};
    spawn.environment = util::EnvironmentWith({"LC_ALL=C.UTF-8", std::string("SP=") + kStorePassword});
    auto added = util::RunCollect(spawn);
    EXPECT_TRUE(added && added->status.Success()) << (added ? added->output : added.error().Message());
  }
};

TEST(AssetLinks, ReadsTheFingerprintOfTheSigningKeyWithKeytool) {
  OwnersKeystore keystore;
  ASSERT_FALSE(keystore.uploadSHA256.empty());
  auto upload = SigningCertificateSHA256(keystore.path, "upload", OwnersKeystore::kStorePassword);
  ASSERT_TRUE(upload) << upload.error().Message();
  EXPECT_EQ(*upload, keystore.uploadSHA256);
  // 32 bytes of two hexadecimal digits each with 31 colons between them: 32 * 3 - 1 = 95
  // characters.
  EXPECT_EQ(upload->size(), 32u * 3 - 1) << *upload;
  // The key the build signs with, not whichever the listing shows last.
  auto other = SigningCertificateSHA256(keystore.path, "other", OwnersKeystore::kStorePassword);
  ASSERT_TRUE(other) << other.error().Message();
  EXPECT_NE(*other, *upload);

  struct Failure {
    const char* name;
    std::string alias, password, keytool;
  };
  // The last case points to a program that does not exist. Failing to start keytool and keytool
  // reporting an error must give the same message prefix, and neither message may contain the
  // password.
  const Failure failures[] = {
      {"wrong password", "upload", "wrong-password", "keytool"},
      {"no such key", "nobody", OwnersKeystore::kStorePassword, "keytool"},
      {"no keytool", "upload", OwnersKeystore::kStorePassword, (keystore.dir / "no-keytool").string()},
  };
  for (const Failure& f : failures) {
    auto failed = SigningCertificateSHA256(keystore.path, f.alias, f.password, f.keytool);
    ASSERT_FALSE(failed) << f.name;
    EXPECT_TRUE(failed.error().Message().starts_with("keytool failed: ")) << failed.error().Message();
    EXPECT_EQ(failed.error().Message().find(f.password), std::string::npos) << f.name << ": the password is not shown";
  }
}

// The key alias comes from the site and becomes keytool's "-alias" argument: an alias that the
// JDK's launcher could read as an option ("-J-javaagent:...") never reaches it. Signing refuses
// it before anything is downloaded, and the fingerprint reader before keytool starts.
TEST(Signing, KeyAliasIsCheckedBeforeAnySigningStep) {
  TempDir dir;
  const fs::path recorded = dir / "keytool-arguments";
  const fs::path keytool = dir / "keytool";
  util::WriteFile(keytool,
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + recorded.string() +
                      "'\nprintf 'Alias name: x\\nSHA1: 01:02\\nSHA256: AB:CD\\n'\n",
                  0755)
      .value();
  testing::WriteMinimalProject(dir / "ws", "");
  const Workspace ws{dir / "ws", dir / "ws"};
  const std::string kRule =
      "key_alias must start with a letter and contain only letters, numbers, underscores, and hyphens";
  struct Case {
    std::string alias;
    std::string error;  // empty: accepted
  };
  // The rule covers the whole alias, not just its start: "upload\n-J-x" begins with a valid name
  // and is still refused. An empty alias has a message of its own. The project is shared by all
  // cases, so the second accepted alias meets a build script that the first has already
  // configured.
  const Case cases[] = {
      {"-J-x", kRule},
      {"-J-javaagent:storage/workspaces/42/app/release.keystore", kRule},
      {"-alias", kRule},
      {"", "key_alias is required"},
      {"a b", kRule},
      {"1upload", kRule},
      {"upload\n-J-x", kRule},
      {"rel_1", ""},
      {"Upload-Key_2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alias);
    // Clears the record of the previous case; otherwise an old file would make it look as if
    // keytool had run for a refused alias.
    fs::remove(recorded);
    CapturedLogger log;
    FakeKeystores keystores(std::string("bytes"));
    models::BuildConfig config;
    config.KeystoreFile = "ks";
    config.KeyAlias = c.alias;
    const auto signing = setupKeystoreSigning(ws, models::BuildIdentity("42"), config, keystores, *log.logger);
    const auto fingerprint = SigningCertificateSHA256(dir / "ws/app/release.keystore", c.alias, "secret-1",
                                                      keytool.string());
    if (c.error.empty()) {
      EXPECT_TRUE(signing) << signing.error().Message();
      EXPECT_EQ(keystores.Calls().size(), 1u);
      ASSERT_TRUE(fingerprint) << fingerprint.error().Message();
      EXPECT_EQ(*fingerprint, "AB:CD");
      // Pins the full argument list. The password is represented only by the name of the variable
      // that holds it, so "secret-1" does not appear.
      EXPECT_EQ(read(recorded), "-list\n-v\n-alias\n" + c.alias + "\n-keystore\n" +
                                    (dir / "ws/app/release.keystore").string() +
                                    "\n-storepass:env\nZARVEL_KEYTOOL_STOREPASS\n");
      continue;
    }
    ASSERT_FALSE(signing);
    EXPECT_EQ(signing.error().Message(), c.error);
    EXPECT_TRUE(keystores.Calls().empty()) << "nothing is downloaded for a build that cannot sign";
    ASSERT_FALSE(fingerprint);
    EXPECT_EQ(fingerprint.error().Message(), c.error);
    EXPECT_FALSE(fs::exists(recorded)) << "keytool never ran";
  }
}

TEST(AssetLinks, StatementNamesTheAppAndItsCertificates) {
  const std::string upload = "14:6D:E9:83:C5:73:06:50:D8:EE:B9:95:2F:34:FC:64:16:A0:83:42:E6:1D:BE:A8:8A:04:96:B2:3F:CF:44:E5";
  const std::string play = "FA:C6:17:45:DC:09:03:78:6F:B9:ED:E6:2A:96:2B:39:9F:73:48:F0:BB:6F:89:9B:83:32:66:75:91:03:3B:9C";
  struct Case {
    std::vector<std::string> fingerprints;
    std::string want;  // the statement's fingerprint list
  };
  // The order of the list is kept and a repeated fingerprint is dropped at its later position:
  // upload, play, upload becomes upload, play.
  const Case cases[] = {
      {{upload}, "[\"" + upload + "\"]"},
      // The upload key first, then Play's app signing key, by which store installs are signed.
      {{upload, play}, "[\"" + upload + "\", \"" + play + "\"]"},
      // Play signs with the upload key when the owner uploaded that one as the app signing key.
      {{upload, play, upload}, "[\"" + upload + "\", \"" + play + "\"]"},
  };
  for (const Case& c : cases) {
    // Both sides are parsed before they are compared, so spacing and the order of keys do not
    // matter, while the order of the fingerprints does.
    const auto statement = nlohmann::json::parse(AssetLinksStatement("com.example.shop", c.fingerprints));
    EXPECT_EQ(statement, nlohmann::json::parse(R"([{
        "relation": ["delegate_permission/common.handle_all_urls"],
        "target": {"namespace": "android_app", "package_name": "com.example.shop",
                   "sha256_cert_fingerprints": )" + c.want + "}}]"))
        << c.want;
  }
}

TEST(AssetLinks, PlayFingerprintsAreWrittenAsKeytoolWritesThem) {
  const std::string canonical =
      "FA:C6:17:45:DC:09:03:78:6F:B9:ED:E6:2A:96:2B:39:9F:73:48:F0:BB:6F:89:9B:83:32:66:75:91:03:3B:9C";
  struct Case {
    std::string given;
    bool valid;
  };
  // Accepted are surrounding white space, lower case and a form without colons, all rewritten to
  // the canonical one. White space inside the digits, dashes as separators, 31 bytes instead of 32
  // and letters beyond F are refused.
  const Case cases[] = {
      {canonical, true},
      {" fa:c6:17:45:dc:09:03:78:6f:b9:ed:e6:2a:96:2b:39:9f:73:48:f0:bb:6f:89:9b:83:32:66:75:91:03:3b:9c\n", true},
      {"FAC61745DC0903786FB9EDE62A962B399F7348F0BB6F899B83326675 91033B9C", false},
      {"FAC61745DC0903786FB9EDE62A962B399F7348F0BB6F899B8332667591033B9C", true},
      {"FA:C6:17:45:DC:09:03:78:6F:B9:ED:E6:2A:96:2B:39:9F:73:48:F0:BB:6F:89:9B:83:32:66:75:91:03:3B", false},
      {"FA-C6-17-45-DC-09-03-78-6F-B9-ED-E6-2A-96-2B-39-9F-73-48-F0-BB-6F-89-9B-83-32-66-75-91-03-3B-9C", false},
      {"14:6D:E9:83:C5:73:06:50:D8:EE:B9:95:2F:34", false},  // a SHA-1 fingerprint's length
      {"GG:C6:17:45:DC:09:03:78:6F:B9:ED:E6:2A:96:2B:39:9F:73:48:F0:BB:6F:89:9B:83:32:66:75:91:03:3B:9C", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // The first entry is valid in every case, so a refusal shows that one bad entry rejects the
    // whole list. Accepted input gives the same fingerprint twice: repeats are kept here and
    // dropped only when the statement is written.
    auto normalized = NormalizeSHA256Fingerprints({canonical, c.given});
    if (c.valid) {
      ASSERT_TRUE(normalized) << c.given << ": " << normalized.error().Message();
      EXPECT_EQ(*normalized, (std::vector<std::string>{canonical, canonical})) << c.given;
    } else {
      ASSERT_FALSE(normalized) << c.given;
      EXPECT_EQ(normalized.error().Message(),
                "play_signing_sha256: " + util::Quote(c.given) +
                    " is not a SHA-256 fingerprint (32 bytes in hexadecimal, as AB:CD:...)");
    }
  }
  // No fingerprints given is a valid setting and yields an empty list, unlike a list that holds an
  // empty text.
  EXPECT_EQ(NormalizeSHA256Fingerprints({}).value(), std::vector<std::string>{});
}

TEST(AssetLinks, StoresTheStatementBesideTheArtifact) {
  TempDir dir;
  const fs::path builds = dir / "storage/builds";
  ASSERT_TRUE(util::MakeDirs(builds));
  // Lists everything in the directory, so a leftover temporary file would be noticed. The names
  // are sorted because a directory iterator returns them in no particular order.
  const auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(builds)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };

  // The statement's name is the artifact's with its last extension replaced. The .apk and the .aab
  // of site_b-1 therefore share one file, and "1.2.apk" gives "1.2.assetlinks.json".
  ASSERT_TRUE(StoreAssetLinksStatement(builds / "site_b-1.apk", "[1]\n"));
  EXPECT_EQ(read(builds / "site_b-1.assetlinks.json"), "[1]\n");
  EXPECT_EQ(ModeOf(builds / "site_b-1.assetlinks.json"), 0644u);
  // A later build of the key replaces it; a build id with dots keeps them.
  ASSERT_TRUE(StoreAssetLinksStatement(builds / "site_b-1.aab", "[2]\n"));
  ASSERT_TRUE(StoreAssetLinksStatement(builds / "1.2.apk", "[3]\n"));
  EXPECT_EQ(read(builds / "site_b-1.assetlinks.json"), "[2]\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"1.2.assetlinks.json", "site_b-1.assetlinks.json"})) << "no file left behind";
  // A build without a statement takes the earlier one away, and finding none is no failure.
  ASSERT_TRUE(StoreAssetLinksStatement(builds / "site_b-1.apk", ""));
  ASSERT_TRUE(StoreAssetLinksStatement(builds / "site_b-1.apk", ""));
  EXPECT_EQ(entries(), std::vector<std::string>{"1.2.assetlinks.json"});

  // The artifact's directory does not exist and is not created for it; the error has to name the
  // path that failed.
  auto failed = StoreAssetLinksStatement(dir / "missing/b.apk", "[4]\n");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().Message().find("missing"), std::string::npos) << failed.error().Message();
}

}  // namespace
}  // namespace zarvel::android
