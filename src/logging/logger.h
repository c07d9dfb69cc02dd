// The structured logger: a message, a level and named fields per entry.
//
// Every part of the server logs through one Logger, built at start-up with a sink that formats
// each entry and writes it to standard error. Entries below the logger's level are dropped.
// Fatal writes its entry and ends the process with status 1.
//
// Thread safety: all operations may be called from any number of threads at once. A sink receives
// concurrent Write calls and must write each entry whole (WriterSink does so with one write(2)).
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "logging/value.h"

namespace zarvel::logging {

// In falling severity; a logger at level L writes every entry whose level is L or more severe.
enum class Level { Panic = 0, Fatal, Error, Warn, Info, Debug, Trace };

// The level's lower-case name: "panic", "fatal", "error", "warning", "info", "debug", "trace".
std::string_view LevelName(Level level);

struct Entry {
  std::chrono::system_clock::time_point time;
  Level level = Level::Info;
  std::string message;
  Fields fields;

  // The field of that name, or nullptr.
  const Value* Find(std::string_view key) const;
};

class Formatter {
 public:
  virtual ~Formatter() = default;
  virtual std::string Format(const Entry& entry) const = 0;
};

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Write(const Entry& entry) = 0;
};

// Formats each entry and writes it to a file descriptor with one write(2).
class WriterSink : public Sink {
 public:
  WriterSink(int fd, std::unique_ptr<Formatter> formatter);
  void Write(const Entry& entry) override;

 private:
  int fd_;
  std::unique_ptr<Formatter> formatter_;
};

class Logger {
 public:
  explicit Logger(std::shared_ptr<Sink> sink, Level level = Level::Info);

  void SetLevel(Level level) { level_.store(level, std::memory_order_relaxed); }
  Level GetLevel() const { return level_.load(std::memory_order_relaxed); }
  bool Enabled(Level level) const { return level <= GetLevel(); }

  void Log(Level level, std::string_view message, Fields fields = {});
  void Debug(std::string_view message, Fields fields = {}) { Log(Level::Debug, message, std::move(fields)); }
  void Info(std::string_view message, Fields fields = {}) { Log(Level::Info, message, std::move(fields)); }
  void Warn(std::string_view message, Fields fields = {}) { Log(Level::Warn, message, std::move(fields)); }
  void Error(std::string_view message, Fields fields = {}) { Log(Level::Error, message, std::move(fields)); }
  // Writes the entry, flushes standard output and ends the process with status 1.
  [[noreturn]] void Fatal(std::string_view message, Fields fields = {});

 private:
  std::shared_ptr<Sink> sink_;
  std::atomic<Level> level_;
};

}  // namespace zarvel::logging
