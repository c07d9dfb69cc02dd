// The key check that guards every route of the API but the root.
//
// The key is the route's last path segment, the parameter `server_key`. An empty key is refused
// with 401 "Server key is required". In single-site mode the key must equal the configured `key`
// byte for byte (compared in constant time, so that the answer's timing tells nothing about how
// much of a guess was right), else 401 "Invalid server key". In multi-site mode every non-empty
// key passes and becomes the request's `site_key`: the site's own key, which the handlers pass on
// to the site calls and to the composite key of its builds.
//
// Thread safety: the middleware only reads the configuration; it may run on any number of
// request threads at once.
#pragma once

#include <string_view>

#include "api/router.h"
#include "config/config.h"

namespace zarvel::api {

class AuthMiddleware {
 public:
  explicit AuthMiddleware(config::Config config);

  // The key-check step, to run before each keyed handler.
  Middleware ValidateServerKey() const;

 private:
  const config::Config config_;
};

// Whether the texts are equal, in a time that depends only on their lengths.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace zarvel::api
