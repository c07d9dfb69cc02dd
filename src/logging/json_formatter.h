// The log format for log collectors: one JSON object per line.
//
//   {"time":"2024-05-01T12:03:07.123Z","level":"info","msg":"Build added to queue","build_id":"42","build_type":"release"}
//
// `time` is the entry's time in UTC (RFC 3339, milliseconds), `level` the level's lower-case
// name ("warning" for Warn), `msg` the message; the entry's fields follow in their order. A field
// named time, level or msg is written as "fields.time" (and so on), so it cannot hide the entry's
// own. Values keep their JSON type: null, true/false, numbers; texts and errors (by their
// message) are strings, with invalid UTF-8 written as U+FFFD; spans of time are strings in the
// same form as the console's plain text ("1m30s", "1.5ms"). Fields reach the formatter already
// masked by whoever logs them, as for the console format, so keys stay masked here too.
//
// Thread safety: Format may be called from any number of threads at once.
#pragma once

#include <string>
#include <string_view>

#include "logging/logger.h"

namespace zarvel::logging {

class JSONFormatter : public Formatter {
 public:
  std::string Format(const Entry& entry) const override;
};

}  // namespace zarvel::logging
