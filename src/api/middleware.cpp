/*
 * Builds the middleware step that checks a request's key, and the timing-independent comparison
 * behind it.
 */
#include "api/middleware.h"

#include "api/answers.h"

namespace zarvel::api {

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  // Every byte of `a` is compared, against `b` repeated, whether or not an earlier one differed.
  size_t difference = a.size() ^ b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    // When `b` is empty the modulo would divide by zero. When `b` is shorter, "abc" against "ab"
    // compares "c" with "a", but the sizes (3 ^ 2 = 1) have already made the result unequal.
    const unsigned char other = b.empty() ? 0 : static_cast<unsigned char>(b[i % b.size()]);
    difference |= static_cast<unsigned char>(a[i]) ^ other;
  }
  return difference == 0;
}

AuthMiddleware::AuthMiddleware(config::Config config) : config_(std::move(config)) {}

Middleware AuthMiddleware::ValidateServerKey() const {
  // Captures copies, so the returned step stays usable after this object is gone.
  return [hosted = config_.Hosted, configuredKey = config_.Key](Request& request, Response& response) {
    const std::string key = request.Param("server_key");
    if (key.empty()) {
      WriteMessage(response, 401, "Server key is required", false);
      return false;
    }
    if (!hosted) {
      if (!ConstantTimeEquals(key, configuredKey)) {
        WriteMessage(response, 401, "Invalid server key", false);
        return false;
      }
      return true;
    }
    request.siteKey = key;
    return true;
  };
}

}  // namespace zarvel::api
