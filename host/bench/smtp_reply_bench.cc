// Reading a long server reply, as the server chooses to pace it.
//
// The client reads a greeting of 65,536 bytes (1,024 lines of 64 bytes, the
// most a reply may hold) through a transport in memory that hands it over one
// byte per read (BM_ReplyByteReads64K) or one line per read
// (BM_ReplyLineReads), against the same greeting delivered as fast as the
// client takes it (BM_ReplyOneRead). Those two ratios show the fixed cost of
// each read. Target: one line per read within 2x. One byte per read is
// printed for information: 65,536 reads against 16 measure what a read costs,
// not how the client reads.
//
// A server that paces its reply one byte at a time must not make the client
// re-read what it has seen: each line is examined once, so the cost grows
// with the reply's length and no faster. One byte per read for the 65,536-byte
// reply against the same for a 16,384-byte reply (BM_ReplyByteReads16K, 256
// lines): four times the bytes, so linear growth is a ratio of 4. The two
// take turns in short blocks after the table, as the table's runs, seconds
// apart, differ by more than that on a shared machine; the median of the
// blocks' ratios is judged. Target: at most 4.4.
//
// glibc gives a freed heap top above 128 KiB back to the system, and the next
// run faults those pages in again; the 65,536-byte reply (its buffer and its
// lines) crosses that bound, the 16,384-byte one does not. A page fault costs
// a fraction of a microsecond on one machine and tens of microseconds on some
// virtual machines, and says nothing of how the client reads, so the program
// keeps freed memory for its whole run.
#include <malloc.h>

#include <cstring>
#include <stdexcept>

#include "bench/ratio.h"
#include "smtp/smtp_client.h"
#include "smtp/transport.h"

namespace {

using namespace vorn;
using namespace vorn::smtp;

constexpr std::size_t kLineBytes = 64;
constexpr std::size_t kLines = 1024;

// `lines` lines of "220-" and filler up to 64 bytes with CRLF; the last line
// has a blank after the code.
std::string long_greeting(std::size_t lines) {
  std::string out;
  out.reserve(kLineBytes * lines);
  for (std::size_t i = 0; i < lines; ++i) {
    std::string line = i + 1 == lines ? "220 " : "220-";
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

// One client reading a greeting of `lines` lines paced `chunk` bytes per read.
class GreetingRead {
 public:
  GreetingRead(std::size_t lines, std::size_t chunk)
      : greeting_(long_greeting(lines)),
        client_(SmtpClient::create(
            ClientSettings{.host = "mail.example.com", .port = 25, .mode = TlsMode::kStartTls, .credentials = {}},
            TrustRoots::built_in(), [this, chunk](std::shared_ptr<const TlsConfig>, std::string, std::chrono::milliseconds) {
              return std::make_unique<MemoryTransport>(greeting_, chunk);
            })) {}
  GreetingRead(const GreetingRead&) = delete;
  GreetingRead& operator=(const GreetingRead&) = delete;

  bool ready() const { return client_.has_value(); }
  std::size_t bytes() const { return greeting_.size(); }

  // Reads the greeting whole; the exchange then ends at the reply to EHLO,
  // which never comes. False when the greeting was not read as a reply.
  bool run() {
    auto r = client_->send(Envelope{"a@example.com", "b@example.com"}, "x");
    return !r && r.error().text() == "response error: incomplete response";
  }

 private:
  std::string greeting_;
  std::expected<SmtpClient, SmtpError> client_;
};

void read_greeting(benchmark::State& state, std::size_t chunk, std::size_t lines = kLines) {
  GreetingRead read(lines, chunk);
  if (!read.ready()) {
    state.SkipWithError("the client does not build");
    return;
  }
  for (auto _ : state) {
    if (!read.run()) {
      state.SkipWithError("the greeting was not read as a reply");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * read.bytes()));
}

void BM_ReplyOneRead(benchmark::State& state) { read_greeting(state, 0); }
void BM_ReplyLineReads(benchmark::State& state) { read_greeting(state, kLineBytes); }
void BM_ReplyByteReads64K(benchmark::State& state) { read_greeting(state, 1); }
void BM_ReplyByteReads16K(benchmark::State& state) { read_greeting(state, 1, kLines / 4); }
BENCHMARK(BM_ReplyOneRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplyLineReads)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplyByteReads16K)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplyByteReads64K)->Unit(benchmark::kMicrosecond);

// The growth, judged: the two byte-paced reads take turns in short blocks of
// the same number of runs each.
void growth() {
  GreetingRead small(kLines / 4, 1), large(kLines, 1);
  const auto runs = [](GreetingRead& read) {
    return [&read](int) {
      for (int i = 0; i < 4; ++i) {
        if (!read.run()) throw std::runtime_error("the greeting was not read as a reply");
      }
    };
  };
  if (!small.ready() || !large.ready()) throw std::runtime_error("the client does not build");
  bench::interleaved("one byte per read", "65,536 / 16,384 bytes", 200, 4.4, runs(small), runs(large));
}

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  const int rc = bench::run_with_ratios(argc, argv,
                                        {{"BM_ReplyLineReads", "BM_ReplyOneRead", 2.0},
                                         {"BM_ReplyByteReads64K", "BM_ReplyOneRead", 0}});
  if (rc == 0) growth();
  return rc;
}
