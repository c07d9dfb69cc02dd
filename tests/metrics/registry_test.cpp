#include "metrics/registry.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace zarvel::metrics {
namespace {

TEST(Registry, EncodesFamiliesInTheTextFormat) {
  Registry registry;
  auto& builds = registry.AddCounter("app_builds_total", "Builds.\nBy outcome \\ type.", {"outcome", "type"});
  auto& idle = registry.AddGauge("app_idle", "Idle workers.");
  auto& duration = registry.AddHistogram("app_duration_seconds", "Duration.", {"route"}, {0.5, 1, 10});
  registry.AddCounter("app_unused_total", "Never used: left out.", {"x"});

  builds.With({"failed", "debug"}).Inc();
  builds.With({"completed", "release"}).Inc(2);
  builds.With({"completed", "release"}).Inc(-5);  // ignored
  idle.Get().Set(-1.5);
  duration.With({"/queue"}).Observe(0.5);  // on a bound: counted in it
  duration.With({"/queue"}).Observe(0.75);
  duration.With({"/queue"}).Observe(11);
  duration.With({"/download"}).Observe(0.125);

  EXPECT_EQ(registry.Encode(),
            "# HELP app_builds_total Builds.\\nBy outcome \\\\ type.\n"
            "# TYPE app_builds_total counter\n"
            "app_builds_total{outcome=\"completed\",type=\"release\"} 2\n"
            "app_builds_total{outcome=\"failed\",type=\"debug\"} 1\n"
            "# HELP app_idle Idle workers.\n"
            "# TYPE app_idle gauge\n"
            "app_idle -1.5\n"
            "# HELP app_duration_seconds Duration.\n"
            "# TYPE app_duration_seconds histogram\n"
            "app_duration_seconds_bucket{route=\"/download\",le=\"0.5\"} 1\n"
            "app_duration_seconds_bucket{route=\"/download\",le=\"1\"} 1\n"
            "app_duration_seconds_bucket{route=\"/download\",le=\"10\"} 1\n"
            "app_duration_seconds_bucket{route=\"/download\",le=\"+Inf\"} 1\n"
            "app_duration_seconds_sum{route=\"/download\"} 0.125\n"
            "app_duration_seconds_count{route=\"/download\"} 1\n"
            "app_duration_seconds_bucket{route=\"/queue\",le=\"0.5\"} 1\n"
            "app_duration_seconds_bucket{route=\"/queue\",le=\"1\"} 2\n"
            "app_duration_seconds_bucket{route=\"/queue\",le=\"10\"} 2\n"
            "app_duration_seconds_bucket{route=\"/queue\",le=\"+Inf\"} 3\n"
            "app_duration_seconds_sum{route=\"/queue\"} 12.25\n"
            "app_duration_seconds_count{route=\"/queue\"} 3\n");
}

TEST(Registry, HistogramWithoutLabels) {
  Registry registry;
  auto& h = registry.AddHistogram("h_seconds", "H.", {}, {1}).Get();
  h.Observe(2);
  EXPECT_EQ(registry.Encode(),
            "# HELP h_seconds H.\n# TYPE h_seconds histogram\n"
            "h_seconds_bucket{le=\"1\"} 0\nh_seconds_bucket{le=\"+Inf\"} 1\nh_seconds_sum 2\nh_seconds_count 1\n");
}

TEST(Registry, ValuesAndLabelTexts) {
  struct Case {
    double value;
    std::string want;
  };
  const Case values[] = {{0, "0"},      {3, "3"},          {0.1, "0.1"},           {-2.5, "-2.5"},
                         {1e21, "1e+21"}, {1.0 / 0.0, "+Inf"}, {-1.0 / 0.0, "-Inf"}, {0.0 / 0.0, "NaN"},
                         {1754000000.25, "1754000000.25"}};
  for (const auto& c : values) EXPECT_EQ(FormatValue(c.value), c.want) << c.value;

  EXPECT_EQ(EscapeLabelValue("a\"b\\c\nd é"), "a\\\"b\\\\c\\nd é");
}

TEST(Registry, MisuseAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(Registry().AddCounter("0bad", "x"), "invalid metric name");
  EXPECT_DEATH(Registry().AddCounter("ok_total", "x", {"__reserved"}), "invalid label name");
  EXPECT_DEATH(Registry().AddHistogram("h", "x", {"le"}, {1}), "invalid label name");
  EXPECT_DEATH(Registry().AddHistogram("h", "x", {}, {2, 1}), "rising bounds");
  EXPECT_DEATH(
      {
        Registry registry;
        registry.AddGauge("g", "x");
        registry.AddCounter("g", "y");
      },
      "added twice");
  EXPECT_DEATH(Registry().AddCounter("c_total", "x", {"a", "b"}).With({"only one"}), "has 2 labels, given 1 values");
}

// Threads add series and count while others encode: no count is lost, and every encoding sees each
// histogram whole (its +Inf bucket equals its count).
TEST(Registry, ConcurrentRecordingAndEncoding) {
  Registry registry;
  auto& counter = registry.AddCounter("c_total", "C.", {"worker"});
  auto& histogram = registry.AddHistogram("h_seconds", "H.", {"worker"}, {0.5});
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::atomic<bool> done = false;
  std::thread reader([&] {
    while (!done) {
      const std::string text = registry.Encode();
      for (size_t at = text.find("le=\"+Inf\"} "); at != std::string::npos; at = text.find("le=\"+Inf\"} ", at + 1)) {
        const size_t value = at + 11;
        const std::string inf = text.substr(value, text.find('\n', value) - value);
        const size_t countLine = text.find("_count{", value);
        const size_t countValue = text.find("} ", countLine) + 2;
        ASSERT_EQ(inf, text.substr(countValue, text.find('\n', countValue) - countValue));
      }
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        counter.With({std::to_string(i % 3)}).Inc();
        histogram.With({std::to_string(t)}).Observe(i % 2);
      }
    });
  }
  for (auto& writer : writers) writer.join();
  done = true;
  reader.join();
  double total = 0;
  for (int w = 0; w < 3; ++w) total += counter.With({std::to_string(w)}).Value();
  EXPECT_EQ(total, kThreads * kRounds);
  EXPECT_EQ(histogram.With({"3"}).Read().count, static_cast<uint64_t>(kRounds));
  EXPECT_EQ(histogram.With({"3"}).Read().cumulative[0], static_cast<uint64_t>(kRounds / 2));
}

}  // namespace
}  // namespace zarvel::metrics
