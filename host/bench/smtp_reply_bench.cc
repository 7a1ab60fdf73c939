// Reading a long server reply, as the server chooses to pace it.
//
// The client reads a greeting of 65,536 bytes (1,024 lines of 64 bytes, the
// most a reply may hold) through a transport in memory that hands it over one
// byte per read (BM_ReplyByteReads) or one line per read (BM_ReplyLineReads),
// against the same greeting delivered as fast as the client takes it
// (BM_ReplyOneRead). Each line is examined once, so the cost grows with the
// reply's length whatever its pacing; what remains between the runs is the
// fixed cost of each read. Targets: one line per read within 2x, one byte per
// read within 2x.
#include <cstring>

#include "bench/ratio.h"
#include "smtp/smtp_client.h"
#include "smtp/transport.h"

namespace {

using namespace vorn;
using namespace vorn::smtp;

constexpr std::size_t kLineBytes = 64;
constexpr std::size_t kLines = 1024;

// "220-" and filler up to 64 bytes with CRLF; the last line has a blank
// after the code.
std::string long_greeting() {
  std::string out;
  out.reserve(kLineBytes * kLines);
  for (std::size_t i = 0; i < kLines; ++i) {
    std::string line = i + 1 == kLines ? "220 " : "220-";
    line.append(kLineBytes - line.size() - 2, static_cast<char>('a' + i % 26));
    out += line + "\r\n";
  }
  return out;
}

// Hands out the greeting `chunk` bytes per read (0: as much as asked), then
// reports the connection closed, which ends the exchange after EHLO.
class MemoryTransport final : public Transport {
 public:
  MemoryTransport(std::string_view bytes, std::size_t chunk) : rest_(bytes), chunk_(chunk) {}
  std::expected<void, SmtpError> connect(const std::string&, std::uint16_t) override { return {}; }
  std::expected<std::size_t, SmtpError> read(std::span<char> buf) override {
    std::size_t n = std::min(buf.size(), rest_.size());
    if (chunk_ != 0) n = std::min(n, chunk_);
    std::memcpy(buf.data(), rest_.data(), n);
    rest_.remove_prefix(n);
    return n;
  }
  std::expected<void, SmtpError> write(std::string_view) override { return {}; }
  std::expected<void, SmtpError> start_tls() override { return {}; }
  void close() override {}

 private:
  std::string_view rest_;
  std::size_t chunk_;
};

void read_greeting(benchmark::State& state, std::size_t chunk) {
  const std::string greeting = long_greeting();
  auto client = SmtpClient::create(
      ClientSettings{.host = "mail.example.com", .port = 25, .mode = TlsMode::kStartTls, .credentials = {}},
      TrustRoots::built_in(), [&](std::shared_ptr<const TlsConfig>, std::string, std::chrono::milliseconds) {
        return std::make_unique<MemoryTransport>(greeting, chunk);
      });
  if (!client) {
    state.SkipWithError("the client does not build");
    return;
  }
  for (auto _ : state) {
    // The greeting is read whole; the exchange then ends at the reply to
    // EHLO, which never comes.
    auto r = client->send(Envelope{"a@example.com", "b@example.com"}, "x");
    if (r || r.error().text() != "response error: incomplete response") {
      state.SkipWithError("the greeting was not read as a reply");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * greeting.size()));
}

void BM_ReplyOneRead(benchmark::State& state) { read_greeting(state, 0); }
void BM_ReplyLineReads(benchmark::State& state) { read_greeting(state, kLineBytes); }
void BM_ReplyByteReads(benchmark::State& state) { read_greeting(state, 1); }
BENCHMARK(BM_ReplyOneRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplyLineReads)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplyByteReads)->Unit(benchmark::kMicrosecond);

}  // namespace

VORN_BENCH_RATIOS({{"BM_ReplyLineReads", "BM_ReplyOneRead", 2.0}, {"BM_ReplyByteReads", "BM_ReplyOneRead", 2.0}})
