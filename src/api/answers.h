// The JSON answers of the API.
//
// Every answer is one JSON object written with "Content-Type: application/json; charset=utf-8",
// its members in alphabetical order of their keys. The usual body is
//   {"data": ..., "message": "...", "status": <the HTTP code>}
// with `data` false on errors; the keystore route's errors carry `error` (a text) instead of
// `data`. Texts that are not valid UTF-8 are sent with U+FFFD in place of the bad bytes.
//
// Thread safety: pure functions.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "api/router.h"

namespace zarvel::api {

inline constexpr std::string_view kJSONContentType = "application/json; charset=utf-8";

// Answers `status` with the object.
void WriteJSON(Response& response, int status, const nlohmann::json& body);

// {"data": data, "message": message, "status": status}
void WriteMessage(Response& response, int status, std::string_view message, nlohmann::json data);

// {"error": error, "message": message, "status": status}
void WriteError(Response& response, int status, std::string_view message, std::string_view error);

// The compact JSON text; invalid UTF-8 inside strings becomes U+FFFD.
std::string EncodeJSON(const nlohmann::json& value);

}  // namespace zarvel::api
