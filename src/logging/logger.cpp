#include "logging/logger.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "util/files.h"

namespace zarvel::logging {

std::string_view LevelName(Level level) {
  switch (level) {
    case Level::Panic: return "panic";
    case Level::Fatal: return "fatal";
    case Level::Error: return "error";
    case Level::Warn: return "warning";
    case Level::Info: return "info";
    case Level::Debug: return "debug";
    case Level::Trace: return "trace";
  }
  return "unknown";
}

const Value* Entry::Find(std::string_view key) const {
  for (const auto& field : fields) {
    if (field.key == key) return &field.value;
  }
  return nullptr;
}

WriterSink::WriterSink(int fd, std::unique_ptr<Formatter> formatter)
    : fd_(fd), formatter_(std::move(formatter)) {}

void WriterSink::Write(const Entry& entry) { (void)util::WriteAll(fd_, formatter_->Format(entry), "log"); }

Logger::Logger(std::shared_ptr<Sink> sink, Level level) : sink_(std::move(sink)), level_(level) {}

void Logger::Log(Level level, std::string_view message, Fields fields) {
  if (!Enabled(level)) return;
  sink_->Write(Entry{std::chrono::system_clock::now(), level, std::string(message), std::move(fields)});
}

void Logger::Fatal(std::string_view message, Fields fields) {
  sink_->Write(Entry{std::chrono::system_clock::now(), Level::Fatal, std::string(message), std::move(fields)});
  std::fflush(stdout);
  std::_Exit(1);
}

}  // namespace zarvel::logging
