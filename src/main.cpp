// zarvel-builder: the build server's entry point. Wiring only: each step is one call into the
// subsystem that owns it.

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "api/processor.h"
#include "api/server.h"
#include "builders/registry.h"
#include "config/cli.h"
#include "queue/processor.h"
#include "site/zarvel_client.h"
#include "startup/housekeeping.h"
#include "startup/startup.h"
#include "util/process.h"

using namespace zarvel;

int main(int argc, char** argv) {
  const sigset_t terminationSignals = startup::BlockTerminationSignals();

  auto loaded = config::LoadWithCLI(startup::kVersion, argc, argv);
  if (!loaded) {
    startup::PrintToStdout(startup::ErrorBanner(loaded.error().Message()));
    startup::ExitNow(1);
  }
  const config::Config config = std::move(*loaded);
  // No child (Gradle and its daemons, keytool) inherits the server's keys.
  util::HideFromChildren({config.Key, config.MetricsKey});
  auto logger = startup::NewConsoleLogger(config.LogFormat);
  // From here on SIGINT and SIGTERM end the server at once, wherever its start-up is.
  startup::SignalWatcher signals(terminationSignals, logger);

  if (config.Debug) {
    logger->SetLevel(logging::Level::Debug);
    logger->Info("Debug mode enabled");
  }
  logger->Info("Configuration loaded successfully", {{"version", startup::kVersion}, {"port", config.Port}});

  if (auto status = startup::createDirectories(*logger); !status) {
    logger->Fatal("Failed to create storage directories", {{"error", status.error()}});
  }

  (void)startup::RemoveLeftovers("./storage", config.Debug, *logger);
  (void)startup::RemoveExpired("./storage", config.RetentionDays, std::filesystem::file_time_type::clock::now(), *logger);
  startup::RetentionSweeper retention("./storage", config.RetentionDays, logger);
  retention.Start();

  auto zarvelClient = std::make_shared<site::ZarvelClient>(config, logger);
  auto outbox = std::make_shared<queue::Outbox>("./storage/outbox", zarvelClient, logger,
                                                queue::OutboxOptions{std::chrono::milliseconds(config.OutboxPauseMs)});
  if (auto opened = outbox->Open(); !opened) logger->Fatal("Failed to open the outbox", {{"error", opened.error()}});

  auto registry = builders::NewRegistry(config, logger);
  registry->SetZarvelClient(zarvelClient);

  auto buildQueue = std::make_shared<queue::BuildQueue>(static_cast<size_t>(config.BuildBuffer));
  queue::ProcessorOptions processorOptions;
  processorOptions.Reports = outbox;
  auto processor = std::make_shared<queue::Processor>(config, zarvelClient, registry, logger, buildQueue,
                                                      queue::StatusMap{}, processorOptions);

  auto server = api::NewServer(config, api::AdaptQueueProcessor(processor), logger, std::string(startup::kVersion));
  // Bound before any build can start: a server that cannot listen ends here, with no child
  // process to leave behind, and once bound, connections wait in the backlog until served.
  if (auto bound = server->Bind(); !bound) logger->Fatal("Server failed to start", {{"error", bound.error()}});

  // Gradle starts warming up at once, in the background; builds that come meanwhile wait for it.
  registry->StartWarmUp();
  processor->Start();

  // The listener serves until the process ends; it returns only when accepting fails.
  std::jthread listener([&server, logger] {
    if (auto status = server->Start(); !status) {
      startup::EndChildProcesses(*logger);
      logger->Fatal("Server failed to start", {{"error", status.error()}});
    }
  });

  // Reports an earlier run could not deliver go out before the first fetch.
  if (!config.Hosted) (void)outbox->SendDue();
  outbox->Start();

  if (!config.Hosted) {
    logger->Info("Fetching pending builds from Zarvel...");
    if (auto fetched = processor->FetchAndQueueBuilds(); !fetched) {
      logger->Warn("Failed to fetch pending builds on startup, waiting for manual trigger",
                   {{"error", fetched.error()}});
    } else if (const int64_t pending = processor->PendingCount(); pending <= 0) {
      logger->Info("No pending builds found");
    } else {
      logger->Info("Queued pending builds for processing", {{"count", pending}});
    }
  }

  startup::PrintToStdout(startup::StartBanner(config, startup::kVersion));
  logger->Info("Build server is running. Press Ctrl+C to stop.");

  signals.Serving(startup::GracefulStop{
      std::chrono::seconds(config.ShutdownGrace), [processor] { processor->StopTakingBuilds(); },
      [processor](std::chrono::steady_clock::time_point deadline) { return processor->WaitUntilIdle(deadline); }});
  signals.Wait();
}
