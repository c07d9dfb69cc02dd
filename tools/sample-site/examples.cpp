/*
 * Turns a directory of JSON build requests into the set a sample site hands out, then makes
 * keystores for the release builds that name one. LoadExamples has to run first: it checks that
 * ids are unique and that ids and keystore names are plain file names, and PrepareKeystores builds
 * paths from those names without checking again. PrepareKeystores edits the set in place, putting
 * signing values into the builds' JSON and decoded keystore bytes into the set's map. The first
 * error ends either step.
 */
#include "examples.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <set>

#include "keystore/keystore.h"
#include "models/json.h"
#include "util/files.h"

namespace zarvel::sample_site {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr std::string_view kDefaultAlias = "upload";

// 24 letters and digits from the system's random source: about 143 bits.
std::string randomPassword() {
  // The 57 characters leave out I, O, l, 0 and 1, which are easily mistaken for one another.
  static constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::random_device source;
  std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
  std::string password;
  for (int i = 0; i < 24; ++i) password.push_back(kAlphabet[pick(source)]);
  return password;
}

// A missing member, one of another type and an empty string all come back as "", so callers treat
// the three alike as "not given".
std::string textMember(const ordered_json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Parses the text twice: DecodeBuildRequest proves that the server's decoder accepts it, while the
// ordered parse keeps the members in file order for handing out.
Result<ExampleBuild> loadExample(const fs::path& file) {
  auto text = util::ReadFile(file);
  if (!text) return Fail(text.error());
  auto request = models::DecodeBuildRequest(*text);
  if (!request) return Fail(request.error());
  // The id later becomes the report's file name, so a separator in it would lead out of the
  // reports directory.
  if (!util::IsSafePathComponent(request->ID)) return Fail(fmt::format("id \"{}\" is not one plain file name", request->ID));
  if (!request->Config.KeystoreFile.empty() && !util::IsSafePathComponent(request->Config.KeystoreFile)) {
    return Fail(fmt::format("keystore_file \"{}\" is not one plain file name", request->Config.KeystoreFile));
  }
  ExampleBuild build;
  build.ID = request->ID;
  build.File = file;
  try {
    build.Build = ordered_json::parse(*text);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  if (!build.Build.is_object()) return Fail("not a JSON object");
  return build;
}

}  // namespace

Result<ExampleSet> LoadExamples(const fs::path& directory) {
  std::error_code error;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    if (it->path().extension() == ".json" && it->is_regular_file()) files.push_back(it->path());
  }
  // A failed open and a failed step both leave the loop with `error` set, so a partial listing is
  // never taken for the whole directory.
  if (error) return Fail(fmt::format("read {}: {}", directory.string(), error.message()));
  // Directory iteration has no fixed order. Sorting decides which example counts as the first to
  // name a shared keystore.
  std::ranges::sort(files);

  ExampleSet examples;
  std::set<std::string> ids;
  for (const fs::path& file : files) {
    auto build = loadExample(file);
    if (!build) return Fail(Wrap(file.string(), build.error()));
    // Reports are stored and looked up by id, so with a shared id one report would mark both
    // builds as done.
    if (!ids.insert(build->ID).second) return Fail(fmt::format("{}: id \"{}\" is used twice", file.string(), build->ID));
    examples.Builds.push_back(std::move(*build));
  }
  if (examples.Builds.empty()) return Fail(fmt::format("{}: no example builds (*.json)", directory.string()));
  return examples;
}

Status PrepareKeystores(ExampleSet& examples, const fs::path& directory,
                        const std::function<void(const std::string&, const std::string&, const std::string&)>& made) {
  // Builds of one app share its upload key: examples that name the same keystore_file get the one
  // keystore, made for the first of them, and its signing values.
  struct Made {
    std::string exampleID, storePassword, keyPassword, alias;
  };
  std::map<std::string, Made> madeByName;
  for (ExampleBuild& example : examples.Builds) {
    // This is a reference, so values written to it below land in the build that is handed out. A
    // missing config is inserted as null, which the is_object test then skips.
    ordered_json& config = example.Build["config"];
    if (textMember(example.Build, "build_type") != "release" || !config.is_object()) continue;
    const std::string name = textMember(config, "keystore_file");
    if (name.empty()) continue;

    // Inside this branch `made` is the map iterator and hides the callback, so a reused keystore
    // is not announced again.
    if (const auto made = madeByName.find(name); made != madeByName.end()) {
      const Made& first = made->second;
      for (const auto& [field, value] : {std::pair{"keystore_password", first.storePassword},
                                         std::pair{"key_password", first.keyPassword}, std::pair{"key_alias", first.alias}}) {
        const std::string own = textMember(config, field);
        // One keystore file has one set of values: empty fields are filled in, differing ones
        // refused. If a.json gives no password and b.json gives its own for the same keystore,
        // a.json gets a random one first and b.json then fails.
        if (!own.empty() && own != value) {
          return Fail(fmt::format("keystore of {}: {} names keystore_file {} as {} does, with another {}", example.ID,
                                  example.ID, name, first.exampleID, field));
        }
        config[field] = value;
      }
      continue;
    }

    std::string storePassword = textMember(config, "keystore_password");
    if (storePassword.empty()) storePassword = randomPassword();
    std::string keyPassword = textMember(config, "key_password");
    // With only keystore_password set to "s1", the key password becomes "s1" too.
    if (keyPassword.empty()) keyPassword = storePassword;
    std::string alias = textMember(config, "key_alias");
    if (alias.empty()) alias = kDefaultAlias;

    keystore::GenerateRequest request;
    request.Alias = alias;
    request.StorePassword = storePassword;
    request.KeyPassword = keyPassword;
    request.DN.CommonName = textMember(config, "app_name").empty() ? "Sample" : textMember(config, "app_name");
    auto generated = keystore::Generate(request);
    if (!generated) return Fail(Wrap(fmt::format("keystore of {}", example.ID), generated.error()));
    auto bytes = DecodeBase64(generated->KeystoreBase64);
    if (!bytes) return Fail(Wrap(fmt::format("keystore of {}", example.ID), bytes.error()));

    // The chmod also sets 0700 on a directory that already existed with another mode, before the
    // keystore is written into it.
    if (auto status = util::MakeDirs(directory, 0700); !status) return status;
    ::chmod(directory.c_str(), 0700);
    if (auto status = util::WriteFile(directory / name, *bytes, 0600); !status) return status;
    // The move empties `bytes`, so it must follow the write. Downloads are served from this map,
    // not from the file.
    examples.Keystores[name] = std::move(*bytes);

    config["keystore_password"] = storePassword;
    config["key_password"] = keyPassword;
    config["key_alias"] = alias;
    // Records the values really used, generated ones included, so that later examples naming this
    // keystore receive the same.
    madeByName[name] = Made{example.ID, storePassword, keyPassword, alias};
    made(example.ID, name, alias);
  }
  return Ok();
}

Result<std::string> DecodeBase64(std::string_view text) {
  std::array<int, 256> value;
  value.fill(-1);
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < kAlphabet.size(); ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);

  // Empty text passes this test, skips the loop and decodes to an empty string.
  if (text.size() % 4 != 0) return Fail("base64 text of a length not divisible by 4");
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Only the last group may be padded. Elsewhere "=" maps to -1 and is refused, as it is in
    // "AB=C", where the third character is not covered by the padding count.
    const int padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
    uint32_t group = 0;
    for (size_t j = 0; j < 4; ++j) {
      const int v = j >= 4 - static_cast<size_t>(padding) ? 0 : value[static_cast<unsigned char>(text[i + j])];
      if (v < 0) return Fail("invalid base64 character");
      group = group << 6 | static_cast<uint32_t>(v);
    }
    // "TWE=" has padding 1 and the values 19, 22, 4 and 0, which make the group 0x4D6100. The
    // bytes 0x4D and 0x61 ("Ma") are written and the third is dropped.
    out.push_back(static_cast<char>(group >> 16));
    if (padding < 2) out.push_back(static_cast<char>(group >> 8 & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(group & 0xFF));
  }
  return out;
}

}  // namespace zarvel::sample_site
