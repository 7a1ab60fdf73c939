// A main() for benchmark programs that prints, after the usual table, the
// ratio of each measured benchmark to its baseline from the same run.
//
//   VORN_BENCH_RATIOS({{"BM_Host", "BM_Baseline", 1.2}, ...})
//
// prints "ratio BM_Host / BM_Baseline = 1.07 (target <= 1.2)" for each pair.
// A target of 0 prints the ratio alone.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vorn::bench {

struct RatioPair {
  const char* measured;
  const char* baseline;
  double target;
};

class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

inline int run_with_ratios(int argc, char** argv, const std::vector<RatioPair>& pairs) {
  benchmark::Initialize(&argc, argv);
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::fflush(stdout);
  for (const auto& p : pairs) {
    auto m = reporter.times.find(p.measured), b = reporter.times.find(p.baseline);
    if (m == reporter.times.end() || b == reporter.times.end()) continue;
    double ratio = m->second / b->second;
    if (p.target > 0) {
      std::printf("ratio %s / %s = %.3f (target <= %.2f) %s\n", p.measured, p.baseline, ratio, p.target,
                  ratio <= p.target ? "met" : "MISSED");
    } else {
      std::printf("ratio %s / %s = %.3f\n", p.measured, p.baseline, ratio);
    }
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace vorn::bench

#define VORN_BENCH_RATIOS(...)                                              \
  int main(int argc, char** argv) {                                         \
    return ::vorn::bench::run_with_ratios(argc, argv, __VA_ARGS__);         \
  }
