// Argument decoding and routing costs.
//
// BM_ReadPrintRawArgs decodes the three arguments of a print_raw call holding
// 4,194,304 bytes (about 15 MB of JSON) with the host's reader; BM_BareParse
// walks the same text with simdjson alone, touching every number. Target:
// within 1.2x. BM_AppInfo and BM_UnknownName count heap allocations per call.
// The counting allocator replaces the global one; GCC cannot see that the
// pair matches.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cstdlib>
#include <new>

#include "bench/print_raw_body.h"
#include "bench/ratio.h"
#include "call/args.h"
#include "lib/context.h"
#include "lib/router.h"
#include "tests/support/fake_ports.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace vorn;

using bench::BM_BareParse;
using bench::print_raw_body;
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);

void BM_ReadPrintRawArgs(benchmark::State& state) {
  Call call;
  call.body = print_raw_body();
  for (auto _ : state) {
    auto r = read_args(call, "print_raw", Arg<std::string>{"printer", json::read_string},
                       Arg<std::string>{"docName", json::read_string},
                       Arg<std::vector<std::uint8_t>>{"bytes", json::read_bytes});
    if (!r || std::get<2>(*r).size() != 4194304) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * call.body.size());
}
BENCHMARK(BM_ReadPrintRawArgs)->Unit(benchmark::kMillisecond);

class NoFolders final : public platform::KnownFolders {
 public:
  std::expected<std::filesystem::path, std::string> app_data() const override { return std::unexpected("none"); }
  std::expected<std::filesystem::path, std::string> downloads() const override { return std::unexpected("none"); }
  std::optional<std::string> download_override() const override { return std::nullopt; }
};

// Allocations made by invoke_handler alone, per call, for a given name.
void route(benchmark::State& state, const char* name) {
  TaskRuntime runtime(1, 1);
  NoFolders folders;
  GeneratedContext ctx = generate_context();
  Host host{.context = ctx, .runtime = runtime, .ports = vorn::testing::test_ports({.folders = &folders})};
  std::size_t replies = 0;
  Call call;
  call.name = name;
  call.origin = std::string(kPageOrigin);
  long allocations = 0;
  for (auto _ : state) {
    call.reply = Responder([&replies](Reply r) { replies += r.json.size(); });
    long before = g_allocations.load(std::memory_order_relaxed);
    bool handled = invoke_handler(host, call);
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(handled);
    if (!handled) call.reply = Responder();
  }
  state.counters["allocs_per_call"] = benchmark::Counter(double(allocations) / double(state.iterations()));
  benchmark::DoNotOptimize(replies);
}

// Not recognised: nothing may be allocated.
void BM_UnknownName(benchmark::State& state) { route(state, "app_infx"); }
BENCHMARK(BM_UnknownName);

// app_info: the only allocations are the reply text, made after the match.
void BM_AppInfo(benchmark::State& state) { route(state, "app_info"); }
BENCHMARK(BM_AppInfo);

}  // namespace

VORN_BENCH_RATIOS({{"BM_ReadPrintRawArgs", "BM_BareParse", 1.2}})
