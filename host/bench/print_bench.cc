// A 4 MiB print_raw, from the argument text to the last byte handed to the
// spooler (a spooler that takes every byte and keeps none).
//
// BM_PrintRaw runs the command itself: argument decoding, the checks, the
// document name and the spooler sequence on the blocking pool. BM_BareParse
// walks the same text with simdjson alone, touching every number: the cost
// floor of reading the data at all. The ratio of the two is printed.
//
// Memory: a counting allocator follows the live heap bytes. The counter
// peak_copies is the heap's high-water mark during one call, above what was
// live before it (the argument text, delivered with simdjson's padding spare
// so the reader need not copy it), in units of the job's 4,194,304 bytes. One
// copy is the decoded data itself; anything above it is transient: the byte
// vector grows by doubling while it is decoded, and its last step holds the
// old half and the new whole at once (1.5 at exactly 4 MiB). Nothing copies
// the data after decoding.
// The counting allocator replaces the global one; GCC cannot see that the
// pairs match.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <new>

#include <simdjson.h>

#include "bench/print_raw_body.h"
#include "bench/ratio.h"
#include "print_commands/print_raw.h"

namespace {

std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

// Each block carries its size in front, aligned for any type.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* counted_alloc(std::size_t n) noexcept {
  auto* p = static_cast<char*>(std::malloc(n + kHeader));
  if (!p) return nullptr;
  std::memcpy(p, &n, sizeof n);
  long long live = g_live.fetch_add(static_cast<long long>(n), std::memory_order_relaxed) + static_cast<long long>(n);
  long long peak = g_peak.load(std::memory_order_relaxed);
  while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  return p + kHeader;
}

void counted_free(void* q) noexcept {
  if (!q) return;
  char* p = static_cast<char*>(q) - kHeader;
  std::size_t n;
  std::memcpy(&n, p, sizeof n);
  g_live.fetch_sub(static_cast<long long>(n), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = counted_alloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = counted_alloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }

namespace {

using namespace vorn;

constexpr std::size_t kJobBytes = bench::kPrintRawBytes;

using bench::print_raw_body;

// Takes every byte at once and remembers only how many and the last one.
class SinkSpooler final : public platform::Spooler {
 public:
  std::size_t taken = 0;
  std::uint8_t last = 0;

  std::expected<platform::PrinterHandle, std::uint32_t> open_printer(std::string_view) override { return 1; }
  platform::SpoolStatus start_document(platform::PrinterHandle, std::string_view, std::string_view) override {
    return {};
  }
  platform::SpoolStatus start_page(platform::PrinterHandle) override { return {}; }
  platform::WriteResult write(platform::PrinterHandle, std::span<const std::uint8_t> data) override {
    taken += data.size();
    last = data.back();
    return {.ok = true, .taken = static_cast<std::uint32_t>(data.size()), .error = 0};
  }
  platform::SpoolStatus end_page(platform::PrinterHandle) override { return {}; }
  platform::SpoolStatus end_document(platform::PrinterHandle) override { return {}; }
  void close_printer(platform::PrinterHandle) override {}
};

using bench::BM_BareParse;
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond);

void BM_PrintRaw(benchmark::State& state) {
  TaskRuntime runtime(1, 1);
  SinkSpooler spooler;
  const std::string& text = print_raw_body();
  double worst_copies = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Call call;
    call.name = "print_raw";
    call.body.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    call.body = text;
    std::promise<Reply> done;
    auto reply = done.get_future();
    call.reply = Responder([&done](Reply r) { done.set_value(std::move(r)); });
    const long long before = g_live.load();
    g_peak.store(before);
    spooler.taken = 0;
    state.ResumeTiming();

    print::print_raw(runtime, spooler, call);
    Reply r = reply.get();

    state.PauseTiming();
    if (!r.ok || spooler.taken != kJobBytes) state.SkipWithError("the job was not printed");
    worst_copies = std::max(worst_copies, double(g_peak.load() - before) / double(kJobBytes));
    state.ResumeTiming();
  }
  state.counters["peak_copies"] = worst_copies;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_PrintRaw)->Unit(benchmark::kMillisecond);

}  // namespace

VORN_BENCH_RATIOS({{"BM_PrintRaw", "BM_BareParse", 0}})
