// Metrics kept in memory and written in the Prometheus text exposition format (version 0.0.4).
//
// A Registry holds families: a counter, gauge or histogram family has a name, a help text and a
// fixed list of label names; each distinct list of label values is one series of the family,
// made on first use (With) and kept for the life of the registry. A family without label names
// has its one series from the start. Encode writes every family that has a series:
//
//   # HELP zarvel_builds_finished_total Builds finished, by outcome, platform, build type and format.
//   # TYPE zarvel_builds_finished_total counter
//   zarvel_builds_finished_total{build_type="debug",format="apk",outcome="completed",platform="android-webview"} 3
//
// Families come out in the order they were added, series in the byte order of their label
// values; label values are escaped (backslash, double quote, line feed). Callers keep label
// values bounded: a series is never removed, so a value taken from outside input (a key, a build
// id, a URL) would grow the registry without end.
//
// Names must be valid metric and label names; a family added twice, a histogram without bounds,
// or With given the wrong number of values is a programming error: the program prints the reason
// to standard error and aborts.
//
// Thread safety: every operation may be called from any number of threads at once. Counters and
// gauges are lock-free atomics; a histogram series takes a mutex of its own for one observation,
// so that an encoding sees its buckets, count and sum agree. With takes its family's
// reader-writer lock (exclusively only to add a series). References returned by Add* and With
// stay valid for the life of the registry.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zarvel::metrics {

// Label values, in the order of the family's label names.
using LabelValues = std::vector<std::string>;

// A value that only goes up.
class Counter {
 public:
  // Adds `amount`; a negative or NaN amount is ignored.
  void Inc(double amount = 1);
  double Value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<double> value_ = 0;
};

// A value that goes up and down.
class Gauge {
 public:
  void Set(double value) { value_.store(value, std::memory_order_relaxed); }
  void Add(double amount) { value_.fetch_add(amount, std::memory_order_relaxed); }
  double Value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<double> value_ = 0;
};

// Observations counted into buckets by upper bound (inclusive), with their count and sum.
class Histogram {
 public:
  // `bounds` in rising order; +Inf is implied.
  explicit Histogram(std::vector<double> bounds);

  void Observe(double value);

  struct Snapshot {
    std::vector<uint64_t> cumulative;  // one per bound, then +Inf (== count)
    uint64_t count = 0;
    double sum = 0;
  };
  Snapshot Read() const;
  const std::vector<double>& Bounds() const { return bounds_; }

 private:
  const std::vector<double> bounds_;
  mutable std::mutex mutex_;
  std::vector<uint64_t> buckets_;  // per bound, then the overflow
  double sum_ = 0;
};

enum class Type { Counter, Gauge, Histogram };

class FamilyBase {
 public:
  FamilyBase(std::string name, std::string help, Type type, std::vector<std::string> labelNames);
  virtual ~FamilyBase() = default;
  FamilyBase(const FamilyBase&) = delete;
  FamilyBase& operator=(const FamilyBase&) = delete;

  const std::string& Name() const { return name_; }
  // Appends the family's text; nothing when it has no series.
  virtual void Encode(std::string& out) const = 0;

 protected:
  // `{a="x",b="y"` without the closing brace, or empty when there are no labels.
  std::string openLabels(const LabelValues& values) const;
  void header(std::string& out) const;
  void checkArity(const LabelValues& values) const;

  const std::string name_;
  const std::string help_;
  const Type type_;
  const std::vector<std::string> labelNames_;
};

template <typename Metric>
class Family final : public FamilyBase {
 public:
  Family(std::string name, std::string help, Type type, std::vector<std::string> labelNames,
         std::vector<double> bounds = {});

  // The series of these label values, made on first use.
  Metric& With(const LabelValues& values);
  // The series without labels (a family without label names).
  Metric& Get() { return With({}); }

  void Encode(std::string& out) const override;

 private:
  std::unique_ptr<Metric> makeSeries() const;

  const std::vector<double> bounds_;  // histograms only
  mutable std::shared_mutex mutex_;
  std::map<LabelValues, std::unique_ptr<Metric>> series_;
};

class Registry {
 public:
  Family<Counter>& AddCounter(std::string name, std::string help, std::vector<std::string> labelNames = {});
  Family<Gauge>& AddGauge(std::string name, std::string help, std::vector<std::string> labelNames = {});
  Family<Histogram>& AddHistogram(std::string name, std::string help, std::vector<std::string> labelNames,
                                  std::vector<double> bounds);

  // The exposition text of every family with a series.
  std::string Encode() const;

 private:
  void add(std::unique_ptr<FamilyBase> family);

  mutable std::shared_mutex mutex_;
  std::vector<std::unique_ptr<FamilyBase>> families_;
};

// The media type of Encode's text.
inline constexpr std::string_view kTextContentType = "text/plain; version=0.0.4; charset=utf-8";

// A sample value as the format writes it: "3", "0.25", "1e+21", "+Inf", "-Inf", "NaN".
std::string FormatValue(double value);

// The label value with backslash, double quote and line feed escaped.
std::string EscapeLabelValue(std::string_view value);

}  // namespace zarvel::metrics
