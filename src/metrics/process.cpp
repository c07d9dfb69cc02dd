/*
 * Turns the kernel's text under /proc into plain numbers for a scrape. ReadProcessFigures drives
 * it: it reads the stat line and the boot time, hands both with the system's tick rate and page
 * size to ParseProcStat, which touches no file itself, then adds the descriptor count and limit. A
 * failure at any step ends the read with an error, except for the limit, which then stays 0.
 */
#include "metrics/process.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <vector>

#include "util/files.h"

namespace zarvel::metrics {
namespace {

// Runs of separators give no empty fields. The views point into `text`, which must outlive them.
std::vector<std::string_view> splitSpaces(std::string_view text) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n')) ++at;
    const size_t start = at;
    while (at < text.size() && text[at] != ' ' && text[at] != '\n') ++at;
    if (at > start) fields.push_back(text.substr(start, at - start));
  }
  return fields;
}

// The whole text must be the number: "12x", an empty field or a value too large for T fails.
template <typename T>
bool parseNumber(std::string_view text, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

Result<double> bootTime() {
  auto text = util::ReadFile("/proc/stat");
  if (!text) return Fail(text.error());
  std::string_view rest = *text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (line.starts_with("btime ")) {
      uint64_t seconds = 0;
      if (parseNumber(line.substr(6), seconds)) return static_cast<double>(seconds);
      break;
    }
    // npos + 1 wraps to 0, so without this break a last line lacking a line feed would be scanned
    // forever.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return Fail("no btime in /proc/stat");
}

Result<double> countOpenDescriptors() {
  DIR* directory = ::opendir("/proc/self/fd");
  if (directory == nullptr) return Fail("cannot read /proc/self/fd");
  double count = 0;
  while (const dirent* entry = ::readdir(directory)) {
    // Skips "." and "..". With descriptors 0, 1 and 2 open, the loop counts 4 and the result is 3.
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(directory);
  // The directory's own descriptor was open while counting.
  return count > 0 ? count - 1 : 0;
}

}  // namespace

Result<ProcessFigures> ParseProcStat(std::string_view stat, double bootTimeSeconds, long ticksPerSecond,
                                     long pageSize) {
  // "pid (comm) state ppid ...": the command may hold spaces and parentheses; the fields after the
  // last ")" start with the state, field 3.
  const size_t close = stat.rfind(')');
  // The tick rate is a divisor below, and sysconf reports failure as -1.
  if (close == std::string_view::npos || ticksPerSecond <= 0) return Fail("unreadable /proc/self/stat");
  const auto fields = splitSpaces(stat.substr(close + 1));
  const auto field = [&](size_t number) { return fields[number - 3]; };
  // The highest field used is 24, at index 24 - 3 = 21, so 22 fields are needed. This check must
  // come before the first call of `field`, which does not check its index.
  if (fields.size() < 24 - 2) return Fail("unreadable /proc/self/stat");
  uint64_t utime = 0, stime = 0, start = 0, vsize = 0;
  int64_t rss = 0;
  if (!parseNumber(field(14), utime) || !parseNumber(field(15), stime) || !parseNumber(field(22), start) ||
      !parseNumber(field(23), vsize) || !parseNumber(field(24), rss)) {
    return Fail("unreadable /proc/self/stat");
  }
  const double ticks = static_cast<double>(ticksPerSecond);
  ProcessFigures figures;
  // At 100 ticks per second, utime 250 and stime 50 give 3 seconds. The start time counts ticks
  // since boot, and rss counts pages.
  figures.cpuSeconds = static_cast<double>(utime + stime) / ticks;
  figures.startTimeSeconds = bootTimeSeconds + static_cast<double>(start) / ticks;
  figures.virtualBytes = static_cast<double>(vsize);
  figures.residentBytes = static_cast<double>(rss) * static_cast<double>(pageSize);
  return figures;
}

Result<ProcessFigures> ReadProcessFigures() {
  auto stat = util::ReadFile("/proc/self/stat");
  if (!stat) return Fail(stat.error());
  auto boot = bootTime();
  if (!boot) return Fail(boot.error());
  auto figures = ParseProcStat(*stat, *boot, ::sysconf(_SC_CLK_TCK), ::sysconf(_SC_PAGESIZE));
  if (!figures) return figures;
  auto open = countOpenDescriptors();
  if (!open) return Fail(open.error());
  figures->openDescriptors = *open;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    // No limit is reported as 0, the same as a limit that could not be read.
    figures->maxDescriptors = limit.rlim_cur == RLIM_INFINITY ? 0 : static_cast<double>(limit.rlim_cur);
  }
  return figures;
}

}  // namespace zarvel::metrics
