// The text edits that the customizer and the optional services make to a project's files.
//
// Patterns are RE2 regular expressions: `\s` and `[^"]` also match line breaks, `.` does not.
// Replacement texts are always inserted literally; nothing in them refers to a group of the match.
//
// Thread safety: pure functions; an RE2 object may be shared by any number of threads.
#pragma once

#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace zarvel::android {

// Every match of `pattern` in `text` replaced by `replacement`.
std::string replaceRegex(std::string_view text, const re2::RE2& pattern, std::string_view replacement);

// The first occurrence of `what` replaced by `with`; the text unchanged when there is none.
std::string replaceFirst(std::string_view text, std::string_view what, std::string_view with);

bool contains(std::string_view text, std::string_view what);

// A text as the content of a <string> resource that Android's resource compiler reads back
// exactly: backslashes, double quotes and apostrophes escaped with a backslash, a leading "@" or
// "?" too (else the text names a resource or an attribute), line breaks and tabs as \n and \t,
// blanks that the compiler would fold (leading, trailing, or after another blank) as \u0020,
// other control characters dropped, then "&", "<" and ">" escaped for XML. The element should
// carry formatted="false", so that a "%" is no format specifier.
std::string EscapeStringResource(std::string_view text);

// The app's name as the name of its Gradle root project, as it stands in settings.gradle.kts
// between double quotes: the characters Gradle refuses in project names (/ \ : < > " ? * |),
// control characters, "$" (a Kotlin string template) and runs of blanks become one "_" or blank,
// dots and blanks are trimmed at both ends, and at most 100 bytes are kept, never half a UTF-8
// character. A name with nothing left gives `fallback`.
std::string GradleProjectName(std::string_view appName, std::string_view fallback);

}  // namespace zarvel::android
