/*
 * Keeps metric series in memory and renders them as text. A Registry owns families, and a family
 * maps each list of label values to one heap-allocated metric, which callers update directly
 * through the reference With gave them. Encode walks the same tree under shared locks, taking the
 * registry's, then a family's, then a histogram's own mutex, so new code must keep that order.
 * Names are checked when a family is built, which lets the encoder write them unescaped.
 */
#include "metrics/registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace zarvel::metrics {
namespace {

[[noreturn]] void misuse(const std::string& what) {
  std::fprintf(stderr, "metrics: %s\n", what.c_str());
  std::abort();
}

// A digit is refused only in first place: "h2" passes, "2h" does not. Colons are for metric names,
// not label names.
bool isNameByte(char c, bool first, bool colon) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (colon && c == ':');
  return letter || (!first && c >= '0' && c <= '9');
}

bool validName(std::string_view name, bool colon) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (!isNameByte(name[i], i == 0, colon)) return false;
  }
  return true;
}

// Double quotes stay as they are, because help text is not written inside quotes as label values
// are.
std::string escapeHelp(std::string_view help) {
  std::string out;
  for (const char c : help) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string_view typeName(Type type) {
  switch (type) {
    case Type::Counter: return "counter";
    case Type::Gauge: return "gauge";
    case Type::Histogram: return "histogram";
  }
  return "untyped";
}

}  // namespace

std::string FormatValue(double value) {
  // NaN and infinities are handled first because fmt would spell them "nan" and "inf".
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  return fmt::format("{}", value);
}

std::string EscapeLabelValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

void Counter::Inc(double amount) {
  // Written as a negation because every comparison with NaN is false; `amount < 0` would let NaN
  // through and spoil the total for good.
  if (!(amount >= 0)) return;
  value_.fetch_add(amount, std::memory_order_relaxed);
}

// bounds_ is declared before buckets_, so it is already filled when its size is read here.
// Swapping the two members would break this.
Histogram::Histogram(std::vector<double> bounds) : bounds_(std::move(bounds)), buckets_(bounds_.size() + 1, 0) {}

// With bounds 0.25, 0.5 and 1, a value of 0.5 goes to index 1 and a value of 3 to index 3, the
// overflow. The search needs no lock since bounds_ is const.
void Histogram::Observe(double value) {
  // The first bound at or above the value; past the last one: the overflow bucket.
  const size_t index = static_cast<size_t>(std::lower_bound(bounds_.begin(), bounds_.end(), value) - bounds_.begin());
  std::lock_guard lock(mutex_);
  ++buckets_[index];
  sum_ += value;
}

// Buckets 2, 0, 1 become 2, 2, 3. The count is the last running total rather than a stored field,
// so it cannot disagree with the buckets.
Histogram::Snapshot Histogram::Read() const {
  Snapshot snapshot;
  snapshot.cumulative.reserve(buckets_.size());
  std::lock_guard lock(mutex_);
  uint64_t running = 0;
  for (const uint64_t bucket : buckets_) {
    running += bucket;
    snapshot.cumulative.push_back(running);
  }
  snapshot.count = running;
  snapshot.sum = sum_;
  return snapshot;
}

FamilyBase::FamilyBase(std::string name, std::string help, Type type, std::vector<std::string> labelNames)
    : name_(std::move(name)), help_(std::move(help)), type_(type), labelNames_(std::move(labelNames)) {
  if (!validName(name_, true)) misuse("invalid metric name \"" + name_ + "\"");
  for (const auto& label : labelNames_) {
    // Encode adds "le" itself to histogram buckets, so a family label of that name would appear
    // twice. Prometheus reserves the "__" prefix.
    if (!validName(label, false) || label.starts_with("__") || (type_ == Type::Histogram && label == "le")) {
      misuse("invalid label name \"" + label + "\" in " + name_);
    }
  }
}

// openLabels indexes labelNames_ by the position of each value, so With must run this before a
// list becomes a key.
void FamilyBase::checkArity(const LabelValues& values) const {
  if (values.size() != labelNames_.size()) {
    misuse(fmt::format("{} has {} labels, given {} values", name_, labelNames_.size(), values.size()));
  }
}

// The brace is left open so that Encode can append "le" for buckets or close it for other samples.
std::string FamilyBase::openLabels(const LabelValues& values) const {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    out += i == 0 ? "{" : ",";
    out += labelNames_[i];
    out += "=\"";
    out += EscapeLabelValue(values[i]);
    out += '"';
  }
  return out;
}

void FamilyBase::header(std::string& out) const {
  out += "# HELP " + name_ + " " + escapeHelp(help_) + "\n";
  out += "# TYPE " + name_ + " " + std::string(typeName(type_)) + "\n";
}

template <typename Metric>
Family<Metric>::Family(std::string name, std::string help, Type type, std::vector<std::string> labelNames,
                       std::vector<double> bounds)
    : FamilyBase(std::move(name), std::move(help), type, std::move(labelNames)), bounds_(std::move(bounds)) {
  if constexpr (std::is_same_v<Metric, Histogram>) {
    // is_sorted accepts equal neighbours, so adjacent_find rejects them; 1, 1 would write two
    // bucket lines with the same "le".
    if (bounds_.empty() || !std::is_sorted(bounds_.begin(), bounds_.end()) ||
        std::adjacent_find(bounds_.begin(), bounds_.end()) != bounds_.end()) {
      misuse("histogram " + name_ + " needs rising bounds");
    }
  }
  // The empty list is the key that Get looks up.
  if (labelNames_.empty()) series_.emplace(LabelValues{}, makeSeries());
}

template <typename Metric>
std::unique_ptr<Metric> Family<Metric>::makeSeries() const {
  if constexpr (std::is_same_v<Metric, Histogram>) {
    return std::make_unique<Histogram>(bounds_);
  } else {
    return std::make_unique<Metric>();
  }
}

// The usual case finds the series under the shared lock. Another thread may add it between the two
// locks, so try_emplace looks again under the exclusive one. The map holds pointers and nothing
// erases them, which keeps returned references valid.
template <typename Metric>
Metric& Family<Metric>::With(const LabelValues& values) {
  checkArity(values);
  {
    std::shared_lock lock(mutex_);
    if (auto it = series_.find(values); it != series_.end()) return *it->second;
  }
  std::unique_lock lock(mutex_);
  auto [it, inserted] = series_.try_emplace(values);
  // The new entry holds a null pointer until this line; the exclusive lock keeps Encode and other
  // lookups from seeing it.
  if (inserted) it->second = makeSeries();
  return *it->second;
}

template <typename Metric>
void Family<Metric>::Encode(std::string& out) const {
  std::shared_lock lock(mutex_);
  if (series_.empty()) return;
  header(out);
  for (const auto& [values, metric] : series_) {
    const std::string labels = openLabels(values);
    if constexpr (std::is_same_v<Metric, Histogram>) {
      // One snapshot feeds all lines of the series, so they agree. With bounds 1 and 5,
      // observations 0.5, 3 and 9 give buckets 1, 2 and +Inf 3, sum 12.5 and count 3.
      const Histogram::Snapshot snapshot = metric->Read();
      const std::string bucketLabels = labels.empty() ? "{le=\"" : labels + ",le=\"";
      for (size_t i = 0; i < bounds_.size(); ++i) {
        out += name_ + "_bucket" + bucketLabels + FormatValue(bounds_[i]) + "\"} " +
               FormatValue(static_cast<double>(snapshot.cumulative[i])) + "\n";
      }
      out += name_ + "_bucket" + bucketLabels + "+Inf\"} " + FormatValue(static_cast<double>(snapshot.count)) + "\n";
      const std::string closed = labels.empty() ? "" : labels + "}";
      out += name_ + "_sum" + closed + " " + FormatValue(snapshot.sum) + "\n";
      out += name_ + "_count" + closed + " " + FormatValue(static_cast<double>(snapshot.count)) + "\n";
    } else {
      out += name_ + (labels.empty() ? "" : labels + "}") + " " + FormatValue(metric->Value()) + "\n";
    }
  }
}

// The member templates are defined in this source file, so a further metric type needs its own
// line here or its users will not link.
template class Family<Counter>;
template class Family<Gauge>;
template class Family<Histogram>;

// The name check and the insertion share one exclusive lock, so two threads cannot both add the
// same name. The comparison is by name alone, whatever the type.
void Registry::add(std::unique_ptr<FamilyBase> family) {
  std::unique_lock lock(mutex_);
  for (const auto& existing : families_) {
    if (existing->Name() == family->Name()) misuse("metric " + family->Name() + " added twice");
  }
  families_.push_back(std::move(family));
}

Family<Counter>& Registry::AddCounter(std::string name, std::string help, std::vector<std::string> labelNames) {
  auto family =
      std::make_unique<Family<Counter>>(std::move(name), std::move(help), Type::Counter, std::move(labelNames));
  // Taken before ownership moves into the registry. The family itself stays at its address, even
  // when the vector of pointers grows.
  auto& ref = *family;
  add(std::move(family));
  return ref;
}

Family<Gauge>& Registry::AddGauge(std::string name, std::string help, std::vector<std::string> labelNames) {
  auto family = std::make_unique<Family<Gauge>>(std::move(name), std::move(help), Type::Gauge, std::move(labelNames));
  auto& ref = *family;
  add(std::move(family));
  return ref;
}

Family<Histogram>& Registry::AddHistogram(std::string name, std::string help, std::vector<std::string> labelNames,
                                          std::vector<double> bounds) {
  auto family = std::make_unique<Family<Histogram>>(std::move(name), std::move(help), Type::Histogram,
                                                    std::move(labelNames), std::move(bounds));
  auto& ref = *family;
  add(std::move(family));
  return ref;
}

// The shared lock holds back new families for the whole walk, while updates through references
// already handed out go on.
std::string Registry::Encode() const {
  std::string out;
  out.reserve(16 * 1024);
  std::shared_lock lock(mutex_);
  for (const auto& family : families_) family->Encode(out);
  return out;
}

}  // namespace zarvel::metrics
