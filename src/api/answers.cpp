/*
 * Fills a Response with a JSON body. WriteMessage and WriteError build their object and pass it to
 * WriteJSON with the same status, so the code in the body matches the HTTP one.
 */
#include "api/answers.h"

#include "util/strings.h"

namespace zarvel::api {

std::string EncodeJSON(const nlohmann::json& value) {
  // Without the `replace` handler, dump throws on invalid UTF-8.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void WriteJSON(Response& response, int status, const nlohmann::json& body) {
  response.status = status;
  response.contentType = std::string(kJSONContentType);
  response.body = EncodeJSON(body);
  // Drops a file set earlier, so that the JSON text is the only body; headers already added stay.
  response.file.reset();
}

void WriteMessage(Response& response, int status, std::string_view message, nlohmann::json data) {
  // nlohmann::json keeps object members sorted by key.
  nlohmann::json body = nlohmann::json::object();
  body["status"] = status;
  body["message"] = message;
  body["data"] = std::move(data);
  WriteJSON(response, status, body);
}

void WriteError(Response& response, int status, std::string_view message, std::string_view error) {
  nlohmann::json body = nlohmann::json::object();
  body["status"] = status;
  body["message"] = message;
  body["error"] = error;
  WriteJSON(response, status, body);
}

}  // namespace zarvel::api
