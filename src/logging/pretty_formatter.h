// The console format: one compact line per entry with the time, the level, a short build tag, the
// message and the remaining fields, coloured with ANSI escapes, and a second indented line for an
// entry's URL.
//
//   14:03:07.123 [INFO ] [b-42] Build added to queue (type=release)
//
// Messages and field values may come from outside (a site names its app, its assets, its build
// ids): their control characters are written as escapes (EscapeControls), so that no text can
// break a line, forge one or send escape sequences to the terminal. Ordinary text is unchanged.
//
// Thread safety: Format may be called from any number of threads at once; the settings must not
// change while the formatter is in use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "logging/logger.h"

namespace zarvel::logging {

class PrettyFormatter : public Formatter {
 public:
  // A strftime pattern, where %L stands for the three-digit milliseconds. Empty: "%H:%M:%S.%L",
  // as in 14:03:07.123.
  std::string TimestampFormat;
  // No escape sequences; some fields change form.
  bool DisableColors = false;

  std::string Format(const Entry& entry) const override;

  // The formatted texts of the fields listed in the parenthesis, in their order.
  std::vector<std::string> formatFields(const Fields& fields) const;
  // The text of one field; empty when the field is left out.
  std::string formatField(std::string_view key, const Value& value) const;
  std::string formatFieldNoColor(std::string_view key, const Value& value) const;
};

// "12.35μs", "1.50ms", "83.00s" from nanoseconds (an integer or a span of time) or a duration text
// such as "1m30s"; empty for zero, for anything unreadable and for other types.
std::string formatDuration(const Value& value);

// "512 B", "1.5 KB", "2.0 MB" from a number of bytes; a text is returned unchanged.
std::string formatSize(const Value& value);

// The build id's text, shortened to its first 8 bytes, "..." and its last 8 when longer than 20.
std::string truncateBuildID(const Value& id);

// The text with its control characters escaped: line feed, carriage return and tab as \n, \r and
// \t, the other C0 controls and DEL as \xHH (ESC is \x1b), the C1 controls U+0080 to U+009F as
// \u0080 to \u009f. Everything else, backslashes included, is unchanged.
std::string EscapeControls(std::string_view text);

// The level's tag: its name in capitals, padded to five characters (INFO , WARNING).
std::string LevelTag(Level level);

}  // namespace zarvel::logging
