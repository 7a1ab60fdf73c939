// A main() for benchmark programs that prints, after the usual table, the
// ratio of each measured benchmark to its baseline from the same run.
//
//   VORN_BENCH_RATIOS({{"BM_Host", "BM_Baseline", 1.2}, ...})
//
// prints "ratio BM_Host / BM_Baseline = 1.07 (target <= 1.2)" for each pair.
// A target of 0 prints the ratio alone. A benchmark run with repetitions is
// represented by the median of its repetitions.
//
// The table's benchmarks run seconds apart, one after another; on a shared
// machine its speed drifts between them by more than many differences that
// matter. `interleaved` measures two sides taking turns instead.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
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
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) times[r.benchmark_name()].push_back(r.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, std::vector<double>> times;

  // The median time of a benchmark's runs, or 0 when it did not run.
  double median(const std::string& name) {
    auto it = times.find(name);
    if (it == times.end() || it->second.empty()) return 0;
    std::vector<double>& v = it->second;
    std::sort(v.begin(), v.end());
    std::size_t mid = v.size() / 2;
    return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
  }
};

// Times two sides in `blocks` short blocks, each side once per block and the
// order swapped every other block, so that a drift of the machine's speed
// touches both alike. Each side is called with the block's number. Prints
// "interleaved {what}: {label} median R (quartiles Q1-Q3, N blocks)", R being
// the median of the blocks' ratios measured / baseline, judged against
// `target` when it is above 0.
template <class Baseline, class Measured>
void interleaved(const std::string& what, const char* label, int blocks, double target, Baseline baseline,
                 Measured measured) {
  using clock = std::chrono::steady_clock;
  std::vector<double> ratios;
  for (int b = 0; b < blocks; ++b) {
    clock::duration base{}, mine{};
    for (int side = 0; side < 2; ++side) {
      const bool measured_turn = (side == 0) == (b % 2 == 1);
      const auto start = clock::now();
      measured_turn ? measured(b) : baseline(b);
      (measured_turn ? mine : base) += clock::now() - start;
    }
    ratios.push_back(std::chrono::duration<double>(mine) / std::chrono::duration<double>(base));
  }
  std::sort(ratios.begin(), ratios.end());
  const auto at = [&](double q) { return ratios[static_cast<std::size_t>(q * static_cast<double>(ratios.size() - 1))]; };
  const double median = at(0.5);
  std::printf("interleaved %s: %s median %.3f (quartiles %.3f-%.3f, %d blocks)", what.c_str(), label, median, at(0.25),
              at(0.75), blocks);
  if (target > 0) std::printf(" (target <= %.2f) %s", target, median <= target ? "met" : "MISSED");
  std::printf("\n");
  std::fflush(stdout);
}

// `after` may print lines of its own from the collected times.
inline int run_with_ratios(int argc, char** argv, const std::vector<RatioPair>& pairs,
                           const std::function<void(CollectingReporter&)>& after = {}) {
  benchmark::Initialize(&argc, argv);
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::fflush(stdout);
  for (const auto& p : pairs) {
    double m = reporter.median(p.measured), b = reporter.median(p.baseline);
    if (m <= 0 || b <= 0) continue;
    double ratio = m / b;
    if (p.target > 0) {
      std::printf("ratio %s / %s = %.3f (target <= %.2f) %s\n", p.measured, p.baseline, ratio, p.target,
                  ratio <= p.target ? "met" : "MISSED");
    } else {
      std::printf("ratio %s / %s = %.3f\n", p.measured, p.baseline, ratio);
    }
  }
  if (after) after(reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace vorn::bench

#define VORN_BENCH_RATIOS(...)                                              \
  int main(int argc, char** argv) {                                         \
    return ::vorn::bench::run_with_ratios(argc, argv, __VA_ARGS__);         \
  }
