// The build queue as the HTTP API sees it: a trigger fetches and queues a site's pending builds,
// the queue route reads the counters. The API depends only on this interface, so that its tests
// can run it against a scripted processor; the server runs it against the queue processor
// (queue/processor.h) through AdaptQueueProcessor.
//
// Thread safety: implementations must allow every operation from any number of threads at once,
// as the queue processor does; the API calls them from its request threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "models/records.h"
#include "util/error.h"

namespace zarvel::queue {
class Processor;
}

namespace zarvel::api {

class Processor {
 public:
  virtual ~Processor() = default;

  // Fetches the configured site's pending builds and queues the new ones (single-site mode).
  virtual Status FetchAndQueueBuilds() = 0;
  // The same for the site at `siteURL` with that site's own key (multi-site mode).
  virtual Status FetchAndQueueBuildsDynamic(const std::string& siteURL, const std::string& siteKey) = 0;
  virtual int64_t PendingCount() const = 0;
  virtual int64_t ProcessingCount() const = 0;
  // False once the server is stopping (shutdown_grace): triggers are then answered 503.
  virtual bool TakingTriggers() const { return true; }
};

// The queue processor behind the interface; the adapter shares ownership of it.
std::shared_ptr<Processor> AdaptQueueProcessor(std::shared_ptr<queue::Processor> processor);

}  // namespace zarvel::api
