// Files compiled into the program: a table generated from fixture files holds their bytes
// unchanged; directory sets read plain names only.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "template_engine/file_set.h"
#include "template_engine/template.h"
#include "util/files.h"

namespace zarvel::template_engine::fixtures {
std::span<const EmbeddedFile> TestEmbeddedFiles();
}

namespace zarvel::template_engine {
namespace {

const std::filesystem::path kFixtures = ZARVEL_EMBED_FIXTURES;

TEST(Embedded, TableHoldsEveryTemplateFileByteForByteInNameOrder) {
  const EmbeddedFileSet files(fixtures::TestEmbeddedFiles());
  EXPECT_EQ(files.Names(), (std::vector<std::string_view>{"a-crlf.tmpl", "b-bytes.tmpl", "c-empty.tmpl"}));
  for (const auto name : files.Names()) {
    auto embedded = files.Read(name);
    ASSERT_TRUE(embedded) << name;
    EXPECT_EQ(*embedded, *util::ReadFile(kFixtures / name)) << name;
  }
  EXPECT_EQ(files.Read("a-crlf.tmpl")->find("one\r\n"), 5u);
  EXPECT_EQ(files.Read("b-bytes.tmpl")->size(), 512u);
  EXPECT_EQ(files.Read("c-empty.tmpl")->size(), 0u);

  auto missing = files.Read("notes.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "open notes.txt: file does not exist");
}

TEST(DirectoryFileSet, ReadsPlainNamesOnly) {
  zarvel::testing::TempDir dir;
  dir.Write("sub/T.tmpl", "inner");
  dir.Write("T.tmpl", "outer");
  const DirectoryFileSet files(dir.Path() / "sub");
  EXPECT_EQ(*files.Read("T.tmpl"), "inner");
  for (const std::string_view name : {"../T.tmpl", "..", ".", "", "a/b"}) {
    auto refused = files.Read(name);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().Message(), "open " + std::string(name) + ": invalid file name");
  }
  EXPECT_FALSE(files.Read("missing.tmpl"));
}

}  // namespace
}  // namespace zarvel::template_engine
