// Figures of the running process, read from /proc (Linux), for the standard process metrics.
//
// Thread safety: pure functions over /proc; any number of threads may call them at once.
#pragma once

#include <string_view>

#include "util/error.h"

namespace zarvel::metrics {

struct ProcessFigures {
  double startTimeSeconds = 0;   // since the Unix epoch
  double cpuSeconds = 0;         // user and system time
  double residentBytes = 0;
  double virtualBytes = 0;
  double openDescriptors = 0;
  double maxDescriptors = 0;     // the soft limit
};

// The figures of this process. Fails when /proc cannot be read or understood.
Result<ProcessFigures> ReadProcessFigures();

// Start time, CPU time and memory from the text of /proc/<pid>/stat, given the system's boot
// time (the "btime" of /proc/stat), clock ticks per second and page size. Fails on a text that
// does not have the fields.
Result<ProcessFigures> ParseProcStat(std::string_view stat, double bootTimeSeconds, long ticksPerSecond, long pageSize);

}  // namespace zarvel::metrics
