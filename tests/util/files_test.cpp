#include "util/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "support/temp_dir.h"

namespace zarvel::util {
namespace {

TEST(Files, SafePathComponent) {
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "/", "../x", std::string("a\0b", 3)}) {
    EXPECT_FALSE(IsSafePathComponent(bad)) << bad;
  }
  for (const std::string good : {"b-42", "site_42", "...", "..a", "a b", "é"}) {
    EXPECT_TRUE(IsSafePathComponent(good)) << good;
  }
}

TEST(Files, MakeDirsCreatesParentsWithMode) {
  testing::TempDir dir;
  const mode_t previous = ::umask(022);
  ASSERT_TRUE(MakeDirs(dir / "a/b/c", 0755));
  ASSERT_TRUE(MakeDirs(dir / "a/b/c", 0700)) << "an existing directory is no error";
  ::umask(previous);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "a/b").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);

  dir.Write("file", "x");
  const auto blocked = MakeDirs(dir / "file/sub");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().Message().find("file"), std::string::npos);
}

TEST(Files, WriteAndRead) {
  testing::TempDir dir;
  const std::string content("bytes\0with nul\r\n", 16);
  ASSERT_TRUE(WriteFile(dir / "f", content, 0600));
  const auto read = ReadFile(dir / "f");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, content);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "f").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const auto missing = ReadFile(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().Message().find("No such file or directory"), std::string::npos);
}

// Between files the kernel copies; from a pipe a buffer does. Both give every byte.
// A replaced file is the old one or the new one: a failed write leaves the old one and no
// temporary file behind.
TEST(Files, ReplaceFileWholeOrNotAtAll) {
  testing::TempDir dir;
  const auto path = dir / "report.json";
  ASSERT_TRUE(ReplaceFile(path, 0600, "first"));
  EXPECT_EQ(*ReadFile(path), "first");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  ASSERT_TRUE(ReplaceFile(path, 0600, "second, longer"));
  EXPECT_EQ(*ReadFile(path), "second, longer");

  const Status failed = ReplaceFile(path, 0600, [](int fd, const std::filesystem::path& temporary) -> Status {
    (void)WriteAll(fd, "half", temporary.native());
    return Fail("the writer gave up");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "the writer gave up");
  EXPECT_EQ(*ReadFile(path), "second, longer");
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    ++files;
    EXPECT_EQ(entry.path(), path) << "left behind: " << entry.path();
  }
  EXPECT_EQ(files, 1u);

  // A directory that does not exist: nothing is written.
  EXPECT_FALSE(ReplaceFile(dir / "missing/x", 0600, "x"));
}

TEST(Files, CopyContents) {
  testing::TempDir dir;
  std::string big(1 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  const auto source = dir.Write("source.bin", big);
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open((dir / "copy.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_TRUE(CopyContents(in, source, out, dir / "copy.bin"));
  ::close(in);
  ::close(out);
  EXPECT_EQ(*ReadFile(dir / "copy.bin"), big);

  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  std::thread writer([&] {
    for (size_t at = 0; at < big.size();) at += static_cast<size_t>(::write(fds[1], big.data() + at, big.size() - at));
    ::close(fds[1]);
  });
  const int piped = ::open((dir / "piped.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_TRUE(CopyContents(fds[0], "pipe", piped, dir / "piped.bin"));
  writer.join();
  ::close(fds[0]);
  ::close(piped);
  EXPECT_EQ(*ReadFile(dir / "piped.bin"), big);

  const int directory = ::open(dir.Path().c_str(), O_RDONLY | O_CLOEXEC);
  const int target = ::open((dir / "x").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  auto status = CopyContents(directory, dir.Path(), target, dir / "x");
  ::close(directory);
  ::close(target);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().Message(), "read " + dir.Path().string() + ": Is a directory");
}

}  // namespace
}  // namespace zarvel::util
