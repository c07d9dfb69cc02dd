#include "metrics/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace zarvel::metrics {
namespace {

// A /proc/<pid>/stat line whose fields 3 to 30 are given by number; the command holds spaces and
// parentheses, as a program's name may.
std::string statLine(std::initializer_list<std::pair<int, std::string>> set) {
  std::string line = "4242 (zarvel (a) b) ";
  for (int field = 3; field <= 30; ++field) {
    std::string value = field == 3 ? "S" : "0";
    for (const auto& [number, text] : set) {
      if (number == field) value = text;
    }
    line += value + (field < 30 ? " " : "\n");
  }
  return line;
}

TEST(ProcessFigures, ParsesStat) {
  const auto figures = ParseProcStat(statLine({{14, "250"}, {15, "50"}, {22, "1000"}, {23, "4096000"}, {24, "100"}}),
                                     1700000000, 100, 4096);
  ASSERT_TRUE(figures.has_value()) << figures.error().Message();
  EXPECT_EQ(figures->cpuSeconds, 3.0);
  EXPECT_EQ(figures->startTimeSeconds, 1700000010.0);
  EXPECT_EQ(figures->virtualBytes, 4096000.0);
  EXPECT_EQ(figures->residentBytes, 409600.0);

  for (const std::string& bad : {std::string("4242 no parenthesis"), std::string("4242 (x) S 1 2"),
                                statLine({{22, "soon"}})}) {
    EXPECT_FALSE(ParseProcStat(bad, 0, 100, 4096).has_value()) << bad;
  }
}

TEST(ProcessFigures, ReadsThisProcess) {
  const auto before = ReadProcessFigures();
  ASSERT_TRUE(before.has_value()) << before.error().Message();
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LE(before->startTimeSeconds, now + 1);
  EXPECT_GT(before->startTimeSeconds, now - 24 * 3600);
  EXPECT_GT(before->residentBytes, 1 << 20);
  EXPECT_GE(before->virtualBytes, before->residentBytes);
  EXPECT_GE(before->maxDescriptors, before->openDescriptors);

  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const auto after = ReadProcessFigures();
  ::close(fd);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->openDescriptors, before->openDescriptors + 1);
}

}  // namespace
}  // namespace zarvel::metrics
