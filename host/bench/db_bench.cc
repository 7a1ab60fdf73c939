// The database service against SQLite's C API doing the same work.
//
// One database: t(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, price REAL,
// note TEXT, created TEXT) with 100,000 rows, write-ahead log, synchronous
// FULL. The baseline compiles each statement per call on a connection opened
// with SQLite's default flags and writes the JSON reply by hand. The host side
// sends every call through the router and its task, one after another, each
// waiting for its reply: argument text in, reply text out.
//
//   W1  SELECT * FROM t WHERE id = ?, random ids
//   W2  the five-column INSERT 100,000 times between db_begin and db_commit
//   W3  a 1,000-row range SELECT
//
// The ratios printed are host time / baseline time, for information: they carry
// no target. What the host adds to a page's call is judged where the page makes
// it, by the window benchmark's round trip (window_bench.py: the host against a
// bare web view program). Host and baseline run on the same built-in engine.
// Each side's inputs are made before the clock runs: the baseline's ids and
// texts, the host's argument texts as the page would send them (the page's
// encoding is not the host's work); a host call still copies its argument text,
// as the window does when it reads a request body.
//
// The table's figures come from runs seconds apart and in a fixed order; the
// lines printed after it are steadier, as the two sides take turns in short
// blocks (see `interleaved`). Figures also depend on where the scheduler puts
// the caller and the database thread: where processors sit in several groups, a
// cache line crossing groups costs several times more. `taskset -c 0,1` keeps
// both on neighbouring processors, as on a two-core till.
//
// One more line compares the engines: the same baseline code for W1 and W2 on
// Debian's shared libsqlite3 (3.40.1), loaded at run time so that its symbols
// stay apart from the built-in ones, against its own copy of the database.
// It prints the built-in engine's throughput over Debian's.
#include <dlfcn.h>
#include <stdlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "bench/ratio.h"
#include "db/commands.h"
#include "lib/context.h"
#include "lib/router.h"
#include "support/json.h"
#include "tests/support/fake_ports.h"

namespace {

using namespace vorn;
namespace fs = std::filesystem;

// The C API calls the baseline makes. The built-in engine's table is a
// constant, so its calls compile to direct calls; Debian's is filled from the
// loaded library.
struct Api {
  const char* (*libversion)();
  int (*open_v2)(const char*, sqlite3**, int, const char*);
  int (*close)(sqlite3*);
  int (*exec)(sqlite3*, const char*, int (*)(void*, int, char**, char**), void*, char**);
  int (*busy_timeout)(sqlite3*, int);
  int (*prepare_v2)(sqlite3*, const char*, int, sqlite3_stmt**, const char**);
  int (*bind_int64)(sqlite3_stmt*, int, sqlite3_int64);
  int (*bind_double)(sqlite3_stmt*, int, double);
  int (*bind_text)(sqlite3_stmt*, int, const char*, int, void (*)(void*));
  int (*step)(sqlite3_stmt*);
  int (*reset)(sqlite3_stmt*);
  int (*finalize)(sqlite3_stmt*);
  int (*column_count)(sqlite3_stmt*);
  const char* (*column_name)(sqlite3_stmt*, int);
  int (*column_type)(sqlite3_stmt*, int);
  sqlite3_int64 (*column_int64)(sqlite3_stmt*, int);
  double (*column_double)(sqlite3_stmt*, int);
  const unsigned char* (*column_text)(sqlite3_stmt*, int);
  int (*column_bytes)(sqlite3_stmt*, int);
  const char* (*errmsg)(sqlite3*);
  sqlite3_int64 (*changes64)(sqlite3*);
  sqlite3_int64 (*last_insert_rowid)(sqlite3*);
};

constexpr Api kBuiltIn = {sqlite3_libversion, sqlite3_open_v2,      sqlite3_close,        sqlite3_exec,
                          sqlite3_busy_timeout, sqlite3_prepare_v2, sqlite3_bind_int64,   sqlite3_bind_double,
                          sqlite3_bind_text,  sqlite3_step,         sqlite3_reset,        sqlite3_finalize,
                          sqlite3_column_count, sqlite3_column_name, sqlite3_column_type, sqlite3_column_int64,
                          sqlite3_column_double, sqlite3_column_text, sqlite3_column_bytes, sqlite3_errmsg,
                          sqlite3_changes64,  sqlite3_last_insert_rowid};

// Debian's library, or all null when it cannot be loaded.
Api debian_api;

// Loads libsqlite3.so.0 privately (its symbols do not join the program's).
// Returns why it cannot be used, or an empty text.
std::string load_debian_api() {
  void* lib = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return dlerror();
  std::string missing;
  auto get = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
    if (fn == nullptr) missing += std::string(" ") + name;
  };
  Api& a = debian_api;
  get(a.libversion, "sqlite3_libversion"), get(a.open_v2, "sqlite3_open_v2"), get(a.close, "sqlite3_close");
  get(a.exec, "sqlite3_exec"), get(a.busy_timeout, "sqlite3_busy_timeout"), get(a.prepare_v2, "sqlite3_prepare_v2");
  get(a.bind_int64, "sqlite3_bind_int64"), get(a.bind_double, "sqlite3_bind_double");
  get(a.bind_text, "sqlite3_bind_text"), get(a.step, "sqlite3_step"), get(a.reset, "sqlite3_reset");
  get(a.finalize, "sqlite3_finalize"), get(a.column_count, "sqlite3_column_count");
  get(a.column_name, "sqlite3_column_name"), get(a.column_type, "sqlite3_column_type");
  get(a.column_int64, "sqlite3_column_int64"), get(a.column_double, "sqlite3_column_double");
  get(a.column_text, "sqlite3_column_text"), get(a.column_bytes, "sqlite3_column_bytes");
  get(a.errmsg, "sqlite3_errmsg"), get(a.changes64, "sqlite3_changes64");
  get(a.last_insert_rowid, "sqlite3_last_insert_rowid");
  if (!missing.empty()) return "libsqlite3.so.0 lacks" + missing;
  // The loaded library must really be another engine than the built-in one.
  if (std::string_view(a.libversion()) == sqlite3_libversion()) return "libsqlite3.so.0 is the built-in release";
  return {};
}

constexpr int kRows = 100000;
constexpr int kInserts = 100000;
constexpr int kRange = 1000;
constexpr char kDbName[] = "bench.sqlite3";
constexpr char kInsertSql[] = "INSERT INTO t(name, qty, price, note, created) VALUES (?, ?, ?, ?, ?)";

class BenchFolders final : public platform::KnownFolders {
 public:
  explicit BenchFolders(fs::path root) : root_(std::move(root)) {}
  std::expected<fs::path, std::string> app_data() const override { return root_; }
  std::expected<fs::path, std::string> downloads() const override { return std::unexpected("unknown path"); }
  std::optional<std::string> download_override() const override { return std::nullopt; }

 private:
  fs::path root_;
};

template <const Api& A>
void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(std::string(what) + ": " + A.errmsg(db));
  }
}

std::string item_name(int i) {
  std::string s = "Item ";
  json::append_int(s, i);
  s.append(" caps 500 mg");
  return s;
}

std::string item_note(int i) {
  std::string s = "batch B";
  json::append_int(s, i % 977);
  s.append(", keep below 25 \xC2\xB0" "C");
  return s;
}

// Creates (or opens) a database file with the benchmark's table and rows,
// write-ahead log and synchronous FULL, through the given engine.
template <const Api& A>
sqlite3* open_filled(const fs::path& path) {
  sqlite3* db = nullptr;
  check<A>(A.open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), db, "open");
  A.busy_timeout(db, 5000);
  check<A>(A.exec(db,
                  "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
                  "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, qty INTEGER, price REAL, note TEXT, created TEXT);"
                  "BEGIN",
                  nullptr, nullptr, nullptr),
           db, "schema");
  sqlite3_stmt* ins = nullptr;
  check<A>(A.prepare_v2(db, kInsertSql, -1, &ins, nullptr), db, "prepare");
  for (int i = 1; i <= kRows; ++i) {
    std::string name = item_name(i), note = item_note(i);
    A.bind_text(ins, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    A.bind_int64(ins, 2, i % 500);
    A.bind_double(ins, 3, 0.25 * (i % 4000) + 0.1);
    A.bind_text(ins, 4, note.c_str(), -1, SQLITE_TRANSIENT);
    A.bind_text(ins, 5, "2024-05-17T09:30:00.000Z", -1, SQLITE_STATIC);
    check<A>(A.step(ins), db, "insert");
    A.reset(ins);
  }
  A.finalize(ins);
  check<A>(A.exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  return db;
}

// Removes what W2 added, outside the timed part.
template <const Api& A>
void trim(sqlite3* db) {
  check<A>(A.exec(db, "DELETE FROM t WHERE id > 100000", nullptr, nullptr, nullptr), db, "trim");
}

std::string padded_copy(std::string_view text) {
  std::string copy;
  copy.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  copy.append(text);
  return copy;
}

// A database command as the router's table calls it: the state and the call.
using DbCommand = void (*)(db::DbState&, Call&);

// The shared fixture: the database file, the host and the baseline's
// connection; Debian's engine gets a file of its own, since two engines in one
// process must not share a file's locks.
struct World {
  fs::path root;
  TaskRuntime runtime{4, 1};
  GeneratedContext context = generate_context();
  std::unique_ptr<BenchFolders> folders;
  std::unique_ptr<Host> host;
  sqlite3* baseline = nullptr;
  sqlite3* debian = nullptr;
  std::string debian_missing;  // why Debian's engine is not measured

  World() {
    std::string tmpl = (fs::temp_directory_path() / "vorn-dbbench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = tmpl;
    folders = std::make_unique<BenchFolders>(root);
    host.reset(new Host{.context = context, .runtime = runtime, .ports = vorn::testing::test_ports({.folders = folders.get()})});

    const fs::path path = root / "ug.vorn.pharmacy.pos" / kDbName;
    fs::create_directories(path.parent_path());
    baseline = open_filled<kBuiltIn>(path);
    debian_missing = load_debian_api();
    if (debian_missing.empty()) debian = open_filled<debian_api>(root / "debian.sqlite3");

    std::string body = std::string(R"({"dbName":")") + kDbName + "\"}";
    if (!call("db_open", body).starts_with(R"({"vfs")")) throw std::runtime_error("db_open failed");
  }

  // Both sides must give the same reply, or the comparison means nothing.
  void check_same_replies();

  ~World() {
    sqlite3_close(baseline);
    if (debian != nullptr) debian_api.close(debian);
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // One host call through the router; waits for the reply and returns its
  // text (a failure comes back as its JSON string). The argument text is
  // copied into a buffer with room for the parser's padding, as the window
  // reads a request body.
  std::string call(std::string_view name, std::string_view body) {
    std::atomic<bool> done{false};
    std::string reply;
    Call c;
    c.name = name;
    c.body = padded_copy(body);
    c.reply = Responder([&](Reply r) {
      reply = std::move(r.json);
      done.store(true, std::memory_order_release);
      done.notify_one();
    });
    if (!invoke_handler(*host, c)) throw std::runtime_error("not routed");
    // The caller watches for its reply rather than sleeping, so that what is
    // measured is the host's work and hand-off, not this thread's wake-up.
    for (int spins = 0; !done.load(std::memory_order_acquire); ++spins) {
      if (spins > 200000) done.wait(false, std::memory_order_acquire);
    }
    return reply;
  }

  // The command run on this thread, without the router and the hand-off.
  std::string inline_call(DbCommand task, std::string_view body) {
    std::string reply;
    Call c;
    c.body = padded_copy(body);
    c.reply = Responder([&](Reply r) { reply = std::move(r.json); });
    task(host->db, c);
    return reply;
  }
};

World& world() {
  static World w;
  return w;
}

// ---------------------------------------------------------------- baseline

// A statement compiled for the call, run, its rows written as the reply
// object with the keys of each row in ascending order, and finalised.
template <const Api& A>
[[gnu::noinline]] std::string baseline_query(sqlite3* db, const char* sql, const std::int64_t* ids, int n_ids) {
  sqlite3_stmt* stmt = nullptr;
  check<A>(A.prepare_v2(db, sql, -1, &stmt, nullptr), db, "prepare");
  for (int i = 0; i < n_ids; ++i) A.bind_int64(stmt, i + 1, ids[i]);
  const int n = A.column_count(stmt);
  std::vector<std::pair<std::string, int>> keys;
  for (int c = 0; c < n; ++c) keys.emplace_back(A.column_name(stmt, c), c);
  std::sort(keys.begin(), keys.end());
  std::string out = "{\"rows\":[";
  bool first = true;
  int rc;
  while ((rc = A.step(stmt)) == SQLITE_ROW) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('{');
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (k) out.push_back(',');
      json::append_string(out, keys[k].first);
      out.push_back(':');
      const int c = keys[k].second;
      switch (A.column_type(stmt, c)) {
        case SQLITE_INTEGER: json::append_int(out, A.column_int64(stmt, c)); break;
        case SQLITE_FLOAT: json::append_double(out, A.column_double(stmt, c)); break;
        case SQLITE_TEXT:
          json::append_string(out, std::string_view(reinterpret_cast<const char*>(A.column_text(stmt, c)),
                                                    static_cast<std::size_t>(A.column_bytes(stmt, c))));
          break;
        default: out.append("null");
      }
    }
    out.push_back('}');
  }
  check<A>(rc, db, "step");
  A.finalize(stmt);
  out.append("],\"numAffectedRows\":0,\"insertId\":null}");
  return out;
}

// The texts of the i-th inserted row, made before the clock runs.
struct InsertTexts {
  std::string name, note;
};

const std::vector<InsertTexts>& insert_texts() {
  static const std::vector<InsertTexts> texts = [] {
    std::vector<InsertTexts> v;
    v.reserve(kInserts);
    for (int i = 0; i < kInserts; ++i) v.push_back({item_name(i), item_note(i)});
    return v;
  }();
  return texts;
}

template <const Api& A>
std::string baseline_insert(sqlite3* db, int i, const InsertTexts& texts) {
  sqlite3_stmt* stmt = nullptr;
  check<A>(A.prepare_v2(db, kInsertSql, -1, &stmt, nullptr), db, "prepare");
  const std::string& name = texts.name;
  const std::string& note = texts.note;
  A.bind_text(stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  A.bind_int64(stmt, 2, i % 500);
  A.bind_double(stmt, 3, 0.25 * (i % 4000) + 0.1);
  A.bind_text(stmt, 4, note.data(), static_cast<int>(note.size()), SQLITE_TRANSIENT);
  A.bind_text(stmt, 5, "2024-05-17T09:30:00.000Z", -1, SQLITE_TRANSIENT);
  check<A>(A.step(stmt), db, "insert");
  A.finalize(stmt);
  std::string out = "{\"rows\":[],\"numAffectedRows\":";
  json::append_int(out, A.changes64(db));
  out.append(",\"insertId\":");
  json::append_int(out, A.last_insert_rowid(db));
  out.push_back('}');
  return out;
}

// ---------------------------------------------------------------- host

// The argument text as the window layer hands it over: with room for the
// parser's padding.
std::string execute_body(std::string_view sql, std::string_view params) {
  std::string body;
  body.reserve(sql.size() + params.size() + 32 + simdjson::SIMDJSON_PADDING);
  body.append("{\"sql\":");
  json::append_string(body, sql);
  body.append(",\"params\":");
  body.append(params);
  body.push_back('}');
  return body;
}

std::string insert_params(int i, const InsertTexts& texts) {
  std::string p = "[";
  json::append_string(p, texts.name);
  p.push_back(',');
  json::append_int(p, i % 500);
  p.push_back(',');
  json::append_double(p, 0.25 * (i % 4000) + 0.1);
  p.push_back(',');
  json::append_string(p, texts.note);
  p.append(",\"2024-05-17T09:30:00.000Z\"]");
  return p;
}

// W2's argument texts, one per inserted row.
const std::vector<std::string>& insert_bodies() {
  static const std::vector<std::string> bodies = [] {
    std::vector<std::string> v;
    v.reserve(kInserts);
    for (int i = 0; i < kInserts; ++i) v.push_back(execute_body(kInsertSql, insert_params(i, insert_texts()[i])));
    return v;
  }();
  return bodies;
}

// A ring of inputs for the read workloads: the baseline's parameters and the
// host's argument texts carrying the same values, in the same random order.
constexpr std::size_t kRing = 4096;
struct ReadInputs {
  std::vector<std::array<std::int64_t, 2>> params;
  std::vector<std::string> bodies;
};

// W1: one random id per call.
const ReadInputs& w1_inputs() {
  static const ReadInputs inputs = [] {
    ReadInputs r;
    std::mt19937 rng(1);
    for (std::size_t k = 0; k < kRing; ++k) {
      const std::int64_t id = 1 + static_cast<std::int64_t>(rng() % kRows);
      r.params.push_back({id, 0});
      std::string params = "[";
      json::append_int(params, id);
      params.push_back(']');
      r.bodies.push_back(execute_body("SELECT * FROM t WHERE id = ?", params));
    }
    return r;
  }();
  return inputs;
}

// W3: a random range of kRange rows per call.
const ReadInputs& w3_inputs() {
  static const ReadInputs inputs = [] {
    ReadInputs r;
    std::mt19937 rng(3);
    for (std::size_t k = 0; k < kRing; ++k) {
      const std::int64_t lo = 1 + static_cast<std::int64_t>(rng() % (kRows - kRange));
      r.params.push_back({lo, lo + kRange - 1});
      std::string params = "[";
      json::append_int(params, lo);
      params.push_back(',');
      json::append_int(params, lo + kRange - 1);
      params.push_back(']');
      r.bodies.push_back(execute_body("SELECT * FROM t WHERE id BETWEEN ? AND ?", params));
    }
    return r;
  }();
  return inputs;
}

void World::check_same_replies() {
  const std::int64_t range[2] = {41, 1040};
  const std::string host_reply = call("db_execute", execute_body("SELECT * FROM t WHERE id BETWEEN ? AND ?", "[41,1040]"));
  if (host_reply != baseline_query<kBuiltIn>(baseline, "SELECT * FROM t WHERE id BETWEEN ? AND ?", range, 2)) {
    throw std::runtime_error("host and baseline replies differ");
  }
  if (debian != nullptr &&
      host_reply != baseline_query<debian_api>(debian, "SELECT * FROM t WHERE id BETWEEN ? AND ?", range, 2)) {
    throw std::runtime_error("the two engines' replies differ");
  }
}

// The engine a baseline runs on: the built-in one, or Debian's library with
// its own copy of the database. Null when that engine is not available.
template <const Api& A>
sqlite3* engine_db(World& w, benchmark::State& state) {
  if constexpr (&A == &kBuiltIn) {
    return w.baseline;
  } else {
    if (w.debian == nullptr) state.SkipWithError(("Debian's libsqlite3 is not measured: " + w.debian_missing).c_str());
    return w.debian;
  }
}

World& checked_world() {
  static bool checked = [] {
    world().check_same_replies();
    return true;
  }();
  (void)checked;
  return world();
}

// One read workload's calls, one per iteration, taking the ring's inputs in
// turn; call(k) makes the k-th and returns its reply.
template <class MakeCall>
void read_calls(benchmark::State& state, MakeCall call) {
  std::size_t k = 0, bytes = 0;
  for (auto _ : state) {
    bytes += call(k).size();
    k = (k + 1) % kRing;
  }
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  benchmark::DoNotOptimize(bytes);
}

// ---------------------------------------------------------------- W1

template <const Api& A>
void w1_baseline(benchmark::State& state) {
  sqlite3* db = engine_db<A>(checked_world(), state);
  if (db == nullptr) return;
  const ReadInputs& in = w1_inputs();
  read_calls(state, [&](std::size_t k) {
    return baseline_query<A>(db, "SELECT * FROM t WHERE id = ?", in.params[k].data(), 1);
  });
}
void BM_W1_Baseline(benchmark::State& state) { w1_baseline<kBuiltIn>(state); }
BENCHMARK(BM_W1_Baseline)->UseRealTime()->MinTime(2.0);
void BM_W1_Debian(benchmark::State& state) { w1_baseline<debian_api>(state); }
BENCHMARK(BM_W1_Debian)->UseRealTime()->MinTime(2.0);

void BM_W1_Host(benchmark::State& state) {
  World& w = checked_world();
  const ReadInputs& in = w1_inputs();
  read_calls(state, [&](std::size_t k) { return w.call("db_execute", in.bodies[k]); });
}
BENCHMARK(BM_W1_Host)->UseRealTime()->MinTime(2.0);

// The host's own work for W1 without the hand-off to a worker: the command
// body run on this thread. Shows what the task hand-off costs.
void BM_W1_HostInline(benchmark::State& state) {
  World& w = checked_world();
  const ReadInputs& in = w1_inputs();
  read_calls(state, [&](std::size_t k) { return w.inline_call(db::db_execute_command, in.bodies[k]); });
}
BENCHMARK(BM_W1_HostInline)->UseRealTime()->MinTime(2.0);

// The serial lane's hand-off alone: an empty task posted and its completion
// watched for, as the host side of W1 and W2 does around each command.
void BM_LaneHandoff(benchmark::State& state) {
  World& w = checked_world();
  for (auto _ : state) {
    std::atomic<bool> done{false};
    w.runtime.spawn_serial([&done] { done.store(true, std::memory_order_release); });
    while (!done.load(std::memory_order_acquire)) pause_hint();
  }
}
BENCHMARK(BM_LaneHandoff)->UseRealTime()->MinTime(1.0);

// ---------------------------------------------------------------- W2

template <const Api& A>
void w2_baseline(benchmark::State& state) {
  sqlite3* db = engine_db<A>(checked_world(), state);
  if (db == nullptr) return;
  const std::vector<InsertTexts>& texts = insert_texts();
  for (auto _ : state) {
    check<A>(A.exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
    for (int i = 0; i < kInserts; ++i) benchmark::DoNotOptimize(baseline_insert<A>(db, i, texts[i]));
    check<A>(A.exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    state.PauseTiming();
    trim<A>(db);
    state.ResumeTiming();
  }
  state.counters["inserts/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kInserts, benchmark::Counter::kIsRate);
}
void BM_W2_Baseline(benchmark::State& state) { w2_baseline<kBuiltIn>(state); }
BENCHMARK(BM_W2_Baseline)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_W2_Debian(benchmark::State& state) { w2_baseline<debian_api>(state); }
BENCHMARK(BM_W2_Debian)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_W2_Host(benchmark::State& state) {
  World& w = checked_world();
  const std::vector<std::string>& bodies = insert_bodies();
  for (auto _ : state) {
    if (w.call("db_begin", "{}") != "null") state.SkipWithError("db_begin failed");
    for (int i = 0; i < kInserts; ++i) benchmark::DoNotOptimize(w.call("db_execute", bodies[i]));
    if (w.call("db_commit", "{}") != "null") state.SkipWithError("db_commit failed");
    state.PauseTiming();
    trim<kBuiltIn>(w.baseline);
    state.ResumeTiming();
  }
  state.counters["inserts/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kInserts, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_W2_Host)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// W2's command bodies run on this thread, without the hand-off.
void BM_W2_HostInline(benchmark::State& state) {
  World& w = checked_world();
  const std::vector<std::string>& bodies = insert_bodies();
  auto run = [&w](DbCommand task, std::string_view body) { return w.inline_call(task, body); };
  for (auto _ : state) {
    if (run(db::db_begin_command, "{}") != "null") state.SkipWithError("db_begin failed");
    for (int i = 0; i < kInserts; ++i) benchmark::DoNotOptimize(run(db::db_execute_command, bodies[i]));
    if (run(db::db_commit_command, "{}") != "null") state.SkipWithError("db_commit failed");
    state.PauseTiming();
    trim<kBuiltIn>(w.baseline);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_W2_HostInline)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// ---------------------------------------------------------------- W3

void BM_W3_Baseline(benchmark::State& state) {
  World& w = checked_world();
  const ReadInputs& in = w3_inputs();
  read_calls(state, [&](std::size_t k) {
    return baseline_query<kBuiltIn>(w.baseline, "SELECT * FROM t WHERE id BETWEEN ? AND ?", in.params[k].data(), 2);
  });
}
BENCHMARK(BM_W3_Baseline)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_W3_Host(benchmark::State& state) {
  World& w = checked_world();
  const ReadInputs& in = w3_inputs();
  read_calls(state, [&](std::size_t k) { return w.call("db_execute", in.bodies[k]); });
}
BENCHMARK(BM_W3_Host)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// ---------------------------------------------------------------- interleaved

// The figures above come from runs seconds apart; on a shared machine its
// speed drifts between them by more than the differences measured. Here the
// two sides take turns in short blocks (bench::interleaved). The lines marked
// "inline" run the host's command on the calling thread, without the
// hand-off: they show how the gap divides.
void run_interleaved() {
  World& w = checked_world();
  std::size_t bytes = 0;
  // A host command through the router and the lane, or run on this thread.
  const auto routed = [&w](std::string_view name, DbCommand, std::string_view body) { return w.call(name, body); };
  const auto on_this_thread = [&w](std::string_view, DbCommand task, std::string_view body) {
    return w.inline_call(task, body);
  };
  // Each workload: its baseline block, and its host block made for either way.
  const auto both_ways = [&](const char* what, int blocks, auto baseline, auto host) {
    bench::interleaved(what, "host / baseline", blocks, 0, baseline, host(routed));
    bench::interleaved(std::string(what) + " inline", "host / baseline", blocks, 0, baseline, host(on_this_thread));
  };
  const auto reads = [&](const char* sql, const ReadInputs* in, std::size_t block, int n_params) {
    const auto baseline = [&w, &bytes, sql, in, block, n_params](int b) {
      for (std::size_t k = 0; k < block; ++k) {
        bytes += baseline_query<kBuiltIn>(w.baseline, sql, in->params[(b * block + k) % kRing].data(), n_params).size();
      }
    };
    const auto host = [&bytes, in, block](auto execute) {
      return [&bytes, in, block, execute](int b) {
        for (std::size_t k = 0; k < block; ++k) {
          bytes += execute("db_execute", db::db_execute_command, in->bodies[(b * block + k) % kRing]).size();
        }
      };
    };
    return std::pair(baseline, host);
  };

  auto [w1_baseline, w1_host] = reads("SELECT * FROM t WHERE id = ?", &w1_inputs(), 400, 1);
  both_ways("W1", 300, w1_baseline, w1_host);

  const std::vector<InsertTexts>& texts = insert_texts();
  const std::vector<std::string>& bodies = insert_bodies();
  both_ways(
      "W2", 8,
      [&](int) {
        check<kBuiltIn>(sqlite3_exec(w.baseline, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), w.baseline, "begin");
        for (int i = 0; i < kInserts; ++i) bytes += baseline_insert<kBuiltIn>(w.baseline, i, texts[i]).size();
        check<kBuiltIn>(sqlite3_exec(w.baseline, "COMMIT", nullptr, nullptr, nullptr), w.baseline, "commit");
        trim<kBuiltIn>(w.baseline);
      },
      [&](auto execute) {
        return [&, execute](int) {
          if (execute("db_begin", db::db_begin_command, "{}") != "null") throw std::runtime_error("db_begin failed");
          for (int i = 0; i < kInserts; ++i) bytes += execute("db_execute", db::db_execute_command, bodies[i]).size();
          if (execute("db_commit", db::db_commit_command, "{}") != "null") throw std::runtime_error("db_commit failed");
          trim<kBuiltIn>(w.baseline);
        };
      });

  auto [w3_baseline, w3_host] = reads("SELECT * FROM t WHERE id BETWEEN ? AND ?", &w3_inputs(), 16, 2);
  both_ways("W3", 200, w3_baseline, w3_host);
  benchmark::DoNotOptimize(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr char kW1[] = "BM_W1_Baseline/min_time:2.000/real_time";
  constexpr char kW2[] = "BM_W2_Baseline/iterations:5/real_time";
  const int rc = vorn::bench::run_with_ratios(
      argc, argv,
      {{"BM_W1_Host/min_time:2.000/real_time", kW1, 0},
       {"BM_W2_Host/iterations:5/real_time", kW2, 0},
       {"BM_W3_Host/min_time:2.000/real_time", "BM_W3_Baseline/min_time:2.000/real_time", 0}},
      [&](vorn::bench::CollectingReporter& r) {
        // Throughput ratio built-in / Debian = Debian's time / the built-in time.
        const double w1 = r.median("BM_W1_Debian/min_time:2.000/real_time"), w1_builtin = r.median(kW1);
        const double w2 = r.median("BM_W2_Debian/iterations:5/real_time"), w2_builtin = r.median(kW2);
        if (w1 <= 0 || w1_builtin <= 0 || w2 <= 0 || w2_builtin <= 0) return;
        std::printf("engines: built-in SQLite %s C API throughput / Debian's libsqlite3 %s: W1 %.2fx, W2 %.2fx\n",
                    sqlite3_libversion(), debian_api.libversion(), w1 / w1_builtin, w2 / w2_builtin);
      });
  if (rc == 0) run_interleaved();
  return rc;
}
