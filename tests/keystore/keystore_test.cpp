#include "keystore/keystore.h"

#include <gtest/gtest.h>

#include <functional>

#include "keystore/base64.h"

namespace zarvel::keystore {
namespace {

GenerateRequest validRequest() {
  GenerateRequest request;
  request.Alias = "upload";
  request.StorePassword = "secret1";
  request.KeyPassword = "secret2";
  request.ValidityDays = 30;
  request.DN.CommonName = "Jane Doe";
  request.DN.Country = "US";
  return request;
}

TEST(Validate, RulesInOrder) {
  struct Case {
    std::string name;
    std::function<void(GenerateRequest&)> change;
    std::string error;  // empty: valid
  };
  const std::string aliasRule =
      "alias must start with a letter and contain only letters, numbers, underscores, and hyphens";
  const std::vector<Case> cases = {
      {"valid as it is", [](GenerateRequest&) {}, ""},
      {"everything empty: the alias comes first", [](GenerateRequest& r) { r = {}; }, "alias is required"},
      {"empty alias", [](GenerateRequest& r) { r.Alias = ""; }, "alias is required"},
      {"alias starting with a digit", [](GenerateRequest& r) { r.Alias = "1key"; }, aliasRule},
      {"alias with a dot", [](GenerateRequest& r) { r.Alias = "my.key"; }, aliasRule},
      {"alias starting with an underscore", [](GenerateRequest& r) { r.Alias = "_key"; }, aliasRule},
      {"alias with a space", [](GenerateRequest& r) { r.Alias = "my key"; }, aliasRule},
      {"alias with a non-ASCII letter", [](GenerateRequest& r) { r.Alias = "\xC3\xA9t\xC3\xA9"; }, aliasRule},
      {"alias with a trailing line feed", [](GenerateRequest& r) { r.Alias = "key\n"; }, aliasRule},
      {"alias with hyphens and underscores after the first letter", [](GenerateRequest& r) { r.Alias = "K-1_x-"; }, ""},
      {"one-letter alias", [](GenerateRequest& r) { r.Alias = "k"; }, ""},
      {"bad alias and no password: the alias comes first",
       [](GenerateRequest& r) { r.Alias = "9"; r.StorePassword = ""; }, aliasRule},
      {"empty store password", [](GenerateRequest& r) { r.StorePassword = ""; }, "store_password is required"},
      {"store password of five ASCII characters", [](GenerateRequest& r) { r.StorePassword = "12345"; },
       "store_password must be at least 6 characters"},
      {"store password of three two-byte characters",
       [](GenerateRequest& r) { r.StorePassword = "\xC3\xA9\xC3\xA9\xC3\xA9"; }, ""},
      {"short key password", [](GenerateRequest& r) { r.KeyPassword = "12345"; },
       "key_password must be at least 6 characters"},
      {"short key password and no common name: the password comes first",
       [](GenerateRequest& r) { r.KeyPassword = "1"; r.DN.CommonName = ""; },
       "key_password must be at least 6 characters"},
      {"empty common name", [](GenerateRequest& r) { r.DN.CommonName = ""; }, "common name (cn) is required"},
      {"three-letter country", [](GenerateRequest& r) { r.DN.Country = "USA"; },
       "country must be a 2-letter code (e.g., US, UK, PH)"},
      {"one-letter country", [](GenerateRequest& r) { r.DN.Country = "U"; },
       "country must be a 2-letter code (e.g., US, UK, PH)"},
      {"no country", [](GenerateRequest& r) { r.DN.Country = ""; }, ""},
      {"lower-case country", [](GenerateRequest& r) { r.DN.Country = "ph"; }, ""},
      {"two characters that are not letters", [](GenerateRequest& r) { r.DN.Country = "1-"; }, ""},
      {"no common name and a bad country: the name comes first",
       [](GenerateRequest& r) { r.DN.CommonName = ""; r.DN.Country = "USA"; }, "common name (cn) is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GenerateRequest request = validRequest();
    c.change(request);
    const auto status = request.Validate();
    if (c.error.empty()) {
      EXPECT_TRUE(status) << status.error().Message();
    } else {
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error().Message(), c.error);
    }
  }
}

TEST(Validate, FillsDefaults) {
  struct Case {
    std::string keyPassword;
    int64_t validityDays;
    std::string wantKeyPassword;
    int64_t wantValidityDays;
  };
  const std::vector<Case> cases = {
      {"", 0, "store-secret", 9125},
      {"", -5, "store-secret", 9125},
      {"key-secret", 1, "key-secret", 1},
      {"key-secret", 36500, "key-secret", 36500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyPassword + " " + std::to_string(c.validityDays));
    GenerateRequest request = validRequest();
    request.StorePassword = "store-secret";
    request.KeyPassword = c.keyPassword;
    request.ValidityDays = c.validityDays;
    ASSERT_TRUE(request.Validate());
    EXPECT_EQ(request.KeyPassword, c.wantKeyPassword);
    EXPECT_EQ(request.ValidityDays, c.wantValidityDays);
  }

  // A store password that fails its rule leaves the key password as it was; a later failure keeps
  // the key password filled in and the validity untouched.
  GenerateRequest shortStore = validRequest();
  shortStore.StorePassword = "12345";
  shortStore.KeyPassword = "";
  EXPECT_FALSE(shortStore.Validate());
  EXPECT_EQ(shortStore.KeyPassword, "");
  GenerateRequest noName = validRequest();
  noName.KeyPassword = "";
  noName.ValidityDays = 0;
  noName.DN.CommonName = "";
  EXPECT_FALSE(noName.Validate());
  EXPECT_EQ(noName.KeyPassword, "secret1");
  EXPECT_EQ(noName.ValidityDays, 0);
}

TEST(DistinguishedName, EscapesEachSpecialCharacterOnce) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"Plain Name", "Plain Name"},
      {"Smith, John", "Smith\\, John"},
      {"A+B=C", "A\\+B\\=C"},
      {"\\", "\\\\"},
      {"\\,", "\\\\\\,"},
      {R"(say "hi")", R"(say \"hi\")"},
      {"<a>;b", "\\<a\\>\\;b"},
      {",+=\\\"<>;", "\\,\\+\\=\\\\\\\"\\<\\>\\;"},
      {"#leading, trailing ", "#leading\\, trailing "},
      {"Par\xC3\xA1\xC3\xB1" "aque", "Par\xC3\xA1\xC3\xB1" "aque"},
  };
  for (const auto& [value, escaped] : cases) EXPECT_EQ(sanitizeDNValue(value), escaped) << value;
}

TEST(DistinguishedName, JoinsTheNonEmptyPartsInOrder) {
  struct Case {
    std::array<std::string, 6> parts;  // cn, ou, o, l, st, c
    std::string dn;
  };
  const std::vector<Case> cases = {
      {{"Jane", "", "", "", "", ""}, "CN=Jane"},
      {{"Jane", "", "", "", "", "ph"}, "CN=Jane, C=PH"},
      {{"Jane", "Mobile", "Acme", "Manila", "NCR", "PH"}, "CN=Jane, OU=Mobile, O=Acme, L=Manila, ST=NCR, C=PH"},
      {{"Jane", "", "Acme", "", "NCR", ""}, "CN=Jane, O=Acme, ST=NCR"},
      {{"Smith, John", "R+D", "A=B", "x;y", "<s>", "u,"}, "CN=Smith\\, John, OU=R\\+D, O=A\\=B, L=x\\;y, ST=\\<s\\>, C=U,"},
      {{"", "", "", "", "", ""}, "CN="},
  };
  for (const auto& c : cases) {
    const auto& p = c.parts;
    EXPECT_EQ(buildDNString(p[0], p[1], p[2], p[3], p[4], p[5]), c.dn);
  }
}

TEST(Fingerprints, ReadFromAListing) {
  const std::string sha1 = "3D:BF:E1:1E:69:A5:02:16:CD:B6:EF:CB:06:44:CF:04:EB:78:8C:CA";
  const std::string sha256 =
      "06:0F:09:93:C3:2A:01:80:B1:7C:F7:AB:33:B5:01:60:45:AD:90:76:41:EA:FA:EF:39:27:BF:D6:68:3B:FC:7B";
  const std::string failure = "could not extract fingerprints from keytool output";
  struct Case {
    std::string name;
    std::string listing;
    std::string sha1, sha256;  // empty: the failure
  };
  const std::vector<Case> cases = {
      {"keytool's own layout",
       "Alias name: upload\nCertificate fingerprints:\n\t SHA1: " + sha1 + "\n\t SHA256: " + sha256 +
           "\nSignature algorithm name: SHA256withRSA\n",
       sha1, sha256},
      {"CR LF line ends", "Certificate fingerprints:\r\n\t SHA1: " + sha1 + "\r\n\t SHA256: " + sha256 + "\r\n", sha1,
       sha256},
      {"blanks around the label and the value, no final line feed", "   SHA1:    a1  \t\n\t\tSHA256:\tb2 ", "a1", "b2"},
      {"Unicode spaces are trimmed too", "\xC2\xA0SHA1: a1\xE3\x80\x80\nSHA256: b2", "a1", "b2"},
      {"later lines replace earlier ones", "SHA1: old1\nSHA256: old2\nSHA1: new1\nSHA256: new2\n", "new1", "new2"},
      {"an empty later line of a kind replaces the value", "SHA1: a1\nSHA256: b2\nSHA256:\n", "", ""},
      {"labels only at the start of a line", "Owner: SHA1: x\nx SHA256: y\nSHA1: a1\n", "", ""},
      {"labels are case-sensitive", "sha1: a1\nsha256: b2\n", "", ""},
      {"the SHA-256 line missing", "SHA1: " + sha1 + "\n", "", ""},
      {"the SHA-1 line missing", "SHA256: " + sha256 + "\n", "", ""},
      {"no output", "", "", ""},
      {"a line feed only", "\n", "", ""},
      {"a line of 64 KiB stops the reading", "SHA1: a1\n" + std::string(64 * 1024, 'x') + "\nSHA256: b2\n", "", ""},
      {"a line just under 64 KiB does not", "SHA1: a1\n" + std::string(64 * 1024 - 1, 'x') + "\nSHA256: b2\n", "a1",
       "b2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = parseFingerprints(c.listing);
    if (c.sha1.empty()) {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error().Message(), failure);
    } else {
      ASSERT_TRUE(found) << found.error().Message();
      EXPECT_EQ(found->SHA1, c.sha1);
      EXPECT_EQ(found->SHA256, c.sha256);
    }
  }
}

TEST(Base64, StandardAlphabetWithPadding) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xFF\xFE\x3E\x3F", 5), "AP/+Pj8="},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(EncodeBase64(bytes), text) << text;
    EXPECT_EQ(DecodeBase64(text), bytes) << text;
  }
  // Line breaks and blanks inside the text are skipped.
  EXPECT_EQ(DecodeBase64("Zm9v\r\nYmFy \n"), "foobar");
}

}  // namespace
}  // namespace zarvel::keystore
