// The JSON form of the build records (records.h).
//
// Decoding is strict and the same for every record:
//   - members are matched to fields by key; a key that differs from a field's key only in ASCII
//     letter case matches it too; members that match no field are ignored;
//   - a member that is absent or null leaves its field at the zero value (empty text, 0, false,
//     empty list, zero time); a null list element is a zero element;
//   - a member of the wrong JSON type fails the whole decoding: text where a number or truth value
//     is expected, a number with a fraction or an exponent (or out of the 64-bit range) for an
//     integer, a non-array for a list, a non-object for a record, and a `created_at` that is not
//     RFC 3339 date-time text (the empty text included);
//   - bytes that are not valid UTF-8 are read as U+FFFD rather than failing the answer.
// A failure's text names the member ("builds[2].config.version_code: ...") or, for text that is
// not JSON, the offending character and its offset.
//
// Answers are read with JsonReader (json_reader.h), straight into the records: a pending-builds
// answer of 1,000 full builds (about 3.8 MB) decodes in about 10 ms, where going through a
// document tree took nine times as long. Encoding uses nlohmann/json.
//
// Encoding of a status update writes the members in a fixed order, leaves out the optional ones
// that are empty (or 0), and replaces each byte that is not valid UTF-8 by U+FFFD.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "models/records.h"
#include "util/error.h"

namespace zarvel::models {

// The site's answer to a pending-builds request. A JSON null is an answer without builds.
Result<PendingBuildsResponse> DecodePendingBuildsResponse(std::string_view json);

// One build as the site describes it (an element of a pending-builds answer). Its Identity stays
// empty: it is never read from JSON. A JSON null is a build with every field at its zero value.
Result<BuildRequest> DecodeBuildRequest(std::string_view json);

// The body of a hosted-mode trigger. Whether `site_url` is present is the caller's check.
Result<TriggerRequest> DecodeTriggerRequest(std::string_view json);

// {"status", "message", "artifact_path"?, "error"?, "build_logs"?, "build_duration"?} in this
// order; the optional members only when not empty (build_duration: not 0).
Result<std::string> EncodeStatusUpdateRequest(const StatusUpdateRequest& update);

// RFC 3339 date-time text: "2024-05-01T12:30:00Z", "2024-05-01T14:30:00.123+02:00". Fractional
// seconds finer than a microsecond are truncated.
Result<Time> ParseRFC3339(std::string_view text);

}  // namespace zarvel::models
