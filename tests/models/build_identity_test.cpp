// A build's identity: the composite key, its masked form and the name on disk, from the site key
// and the build id.
#include "models/build_identity.h"

#include <gtest/gtest.h>

namespace zarvel::models {
namespace {

TEST(BuildIdentity, NamesEachFormOfSiteKey) {
  struct Case {
    std::string siteKey, buildID;
    std::string composite, masked;
    bool hashed;  // whether the disk name carries a digest of the key
  };
  const Case cases[] = {
      {"", "42", "42", "42", false},
      {"   ", "42", "42", "42", false},
      {"\t\n\xC2\xA0\xE3\x80\x80", "42", "42", "42", false},  // Unicode spaces trim too
      {" site \n", "42", "site_42", "****_42", true},
      {"site", " 42 ", "site_ 42 ", "****_ 42 ", true},  // the build id is not trimmed
  };
  for (const Case& c : cases) {
    const BuildIdentity identity("https://site.example", c.siteKey, c.buildID);
    EXPECT_EQ(identity.CompositeKey(), c.composite) << c.siteKey;
    EXPECT_EQ(BuildCompositeKey(c.siteKey, c.buildID), c.composite) << c.siteKey;
    EXPECT_EQ(identity.MaskedKey(), c.masked) << c.siteKey;
    EXPECT_EQ(identity.SiteKey(), c.siteKey) << "kept as given, for the site's URLs";
    EXPECT_EQ(identity.BuildID(), c.buildID);
    if (c.hashed) {
      // 16 hexadecimal digits, "_" and the id: never the key itself.
      ASSERT_EQ(identity.DiskName().size(), 17 + c.buildID.size()) << identity.DiskName();
      EXPECT_EQ(identity.DiskName().find_first_not_of("0123456789abcdef"), 16u);
      EXPECT_TRUE(identity.DiskName().ends_with("_" + c.buildID));
      EXPECT_EQ(identity.DiskName().find("site"), std::string::npos);
    } else {
      EXPECT_EQ(identity.DiskName(), c.buildID);
    }
  }
  // The digest is of the trimmed key: the same site gives the same names however it is written.
  EXPECT_EQ(BuildIdentity("", " k ", "1").DiskName(), BuildIdentity("", "k", "1").DiskName());
  EXPECT_NE(BuildIdentity("", "k1", "1").DiskName(), BuildIdentity("", "k2", "1").DiskName());
  // A known digest, so that names on disk stay the same from one version to the next.
  // SHA-256 of "abc" begins ba7816bf8f01cfea.
  EXPECT_EQ(BuildIdentity("", "abc", "7").DiskName(), "ba7816bf8f01cfea_7");
}

TEST(BuildIdentity, OwnSiteNeedsBothURLAndKey) {
  EXPECT_TRUE(BuildIdentity("https://a.example", "k", "1").HasOwnSite());
  EXPECT_FALSE(BuildIdentity("", "k", "1").HasOwnSite());
  EXPECT_FALSE(BuildIdentity("https://a.example", "", "1").HasOwnSite());
  EXPECT_FALSE(BuildIdentity("1").HasOwnSite());
  EXPECT_EQ(BuildIdentity("1"), BuildIdentity("", "", "1"));
}

TEST(BuildIdentity, HidesTheCompositeKeyInTexts) {
  const BuildIdentity hosted("https://a.example", "secret", "42");
  EXPECT_EQ(hosted.Hide("open storage/builds/secret_42.apk: denied"), "open storage/builds/****_42.apk: denied");
  EXPECT_EQ(hosted.Hide(std::filesystem::path("secret_42/secret_42")), "****_42/****_42");
  EXPECT_EQ(hosted.Hide(Error("x secret_42")).Message(), "x ****_42");
  // Single-site ids and empty identities change nothing.
  EXPECT_EQ(BuildIdentity("42").Hide("a 42 b"), "a 42 b");
  EXPECT_EQ(BuildIdentity().Hide("text"), "text");
}

}  // namespace
}  // namespace zarvel::models
