// Release signing: where the block goes, how an existing block is replaced, where the keystore
// comes from, and that no password is written into the project.
#include "android/signing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "android/fixtures.h"
#include "support/memory_sink.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace zarvel::android {
namespace {

namespace fs = std::filesystem;
using testing::CapturedLogger;
using testing::FakeKeystores;
using testing::ModeOf;
using testing::TempDir;

const std::string kBlock =
    "    signingConfigs {\n"
    "        create(\"release\") {\n"
    "            storeFile = file(\"release.keystore\")\n"
    "            storePassword = System.getenv(\"ZARVEL_STORE_PASSWORD\")\n"
    "            keyAlias = System.getenv(\"ZARVEL_KEY_ALIAS\")\n"
    "            keyPassword = System.getenv(\"ZARVEL_KEY_PASSWORD\")\n"
    "        }\n"
    "    }\n";

std::string read(const fs::path& path) { return util::ReadFile(path).value_or("<unreadable>"); }

TEST(Signing, AddsTheBlockAndTheReferenceLine) {
  struct Case {
    std::string name;
    std::string text;
    std::string want;  // empty: refused and unchanged
  };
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
  const std::string block = kBlock.substr(4, kBlock.size() - 5);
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
  const Case cases[] = {{"https://site.example", "site-key", true}, {"https://site.example", "", false}, {"", "k", false}};
  for (const Case& c : cases) {
    TempDir dir;
    testing::WriteMinimalProject(dir / "ws/project", "#!/bin/sh\n");
    CapturedLogger log;
    FakeKeystores keystores(std::string("\xFE\xED\xFE\xED keystore bytes", 20));
    models::BuildConfig config;
    config.KeystoreFile = "ks-9";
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
    EXPECT_EQ(ModeOf(keystore), 0600u);
    const std::string gradle = read(dir / "ws/project/app/build.gradle.kts");
    EXPECT_NE(gradle.find(kBlock), std::string::npos) << gradle;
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
  const models::BuildIdentity identity("42");
  const Workspace ws{dir / "ws", dir / "ws"};

  FakeKeystores refusing(Fail("keystore download failed with status 404"));
  testing::WriteMinimalProject(dir / "ws", "");
  auto status = setupKeystoreSigning(ws, identity, config, refusing, *log.logger);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "failed to download keystore: keystore download failed with status 404");
  EXPECT_FALSE(fs::exists(dir / "ws/app/release.keystore"));

  FakeKeystores answering(std::string("bytes"));

  util::WriteFile(dir / "ws/app/build.gradle.kts", "no block here\n").value();
  status = setupKeystoreSigning(ws, identity, config, answering, *log.logger);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(),
            "failed to configure signing: could not find 'android {' block in build.gradle.kts");
  EXPECT_EQ(read(dir / "ws/app/release.keystore"), "bytes") << "the keystore stays for the clean-up";

  fs::remove(dir / "ws/app/release.keystore");
  fs::create_directory(dir / "ws/app/release.keystore");
  status = setupKeystoreSigning(ws, identity, config, answering, *log.logger);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(),
            "failed to save keystore: open " + (dir / "ws/app/release.keystore").string() + ": Is a directory");
}

}  // namespace
}  // namespace zarvel::android
