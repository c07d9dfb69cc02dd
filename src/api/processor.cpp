/*
 * Wraps the build queue's processor in the interface that the API's handlers call, forwarding each
 * operation unchanged.
 */
#include "api/processor.h"

#include <utility>

#include "queue/processor.h"

namespace zarvel::api {
namespace {

class QueueProcessor final : public Processor {
 public:
  // Shares ownership, so the queue processor lives at least as long as the adapter.
  explicit QueueProcessor(std::shared_ptr<queue::Processor> processor) : processor_(std::move(processor)) {}

  Status FetchAndQueueBuilds() override { return processor_->FetchAndQueueBuilds(); }
  Status FetchAndQueueBuildsDynamic(const std::string& siteURL, const std::string& siteKey) override {
    return processor_->FetchAndQueueBuildsDynamic(siteURL, siteKey);
  }
  int64_t PendingCount() const override { return processor_->PendingCount(); }
  int64_t ProcessingCount() const override { return processor_->ProcessingCount(); }
  // The interface's default answers true; without this override, triggers would still be taken
  // after the queue has stopped taking builds.
  bool TakingTriggers() const override { return processor_->TakingBuilds(); }

 private:
  const std::shared_ptr<queue::Processor> processor_;
};

}  // namespace

std::shared_ptr<Processor> AdaptQueueProcessor(std::shared_ptr<queue::Processor> processor) {
  return std::make_shared<QueueProcessor>(std::move(processor));
}

}  // namespace zarvel::api
