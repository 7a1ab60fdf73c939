// Measures the command bridge from inside the real window. The first thing
// the page does is one `app_info` call, so that the time from the program's
// start to that call's reply can be read off. The page reports through
// `save_download`: "first-call.json" at once, and, when the download folder
// it was given is named "throughput", "figures.json" after the call rates
// and the large raw bodies have been measured; for a folder named
// "calls-{n}", "figures.json" with the call rates alone.
const firstSent = Date.now();
const host = window.__VORN_HOST__;
const first = await settle(host.invoke("app_info"));
const firstReply = Date.now();

const status = document.getElementById("status");
const invoke = host.invoke;

async function settle(promise) {
  try {
    return { ok: true, value: await promise };
  } catch (e) {
    return { ok: false, value: e };
  }
}

// Saves value as JSON; resolves with the saved file's full path.
function report(name, value) {
  return invoke("save_download", new TextEncoder().encode(JSON.stringify(value)), { headers: { "x-file-name": name } });
}

// Calls per second for `count` app_info calls, one after another.
async function sequential(count) {
  const start = performance.now();
  for (let i = 0; i < count; i++) await invoke("app_info");
  return (count * 1000) / (performance.now() - start);
}

// Calls per second for `count` app_info calls, `width` of them in flight at
// any time.
async function inFlight(count, width) {
  let started = 0;
  const lane = async () => {
    while (started < count) {
      started++;
      await invoke("app_info");
    }
  };
  const start = performance.now();
  await Promise.all(Array.from({ length: width }, lane));
  return (count * 1000) / (performance.now() - start);
}

// Milliseconds from sending a raw body to its reply, and the reply.
async function rawCall(name, body, headers) {
  const start = performance.now();
  const outcome = await settle(invoke(name, body, { headers }));
  return { ms: performance.now() - start, outcome };
}

const CALLS = 3000;
const ROUNDS = 5;
const RAW_BYTES = 100 * 1024 * 1024;
const RAW_ROUNDS = 3;

// The call rates alone.
async function callRates() {
  await sequential(2000); // warm-up: the first thousand calls or so run slower
  const figures = { calls: CALLS, rounds: ROUNDS, sequential_per_s: [], in_flight_8_per_s: [] };
  for (let round = 0; round < ROUNDS; round++) {
    figures.sequential_per_s.push(await sequential(CALLS));
    figures.in_flight_8_per_s.push(await inFlight(CALLS * 2, 8));
  }
  return figures;
}

async function throughput() {
  const figures = await callRates();
  figures.raw_bytes = RAW_BYTES;

  // A patterned body (not all zeros), filled by doubling copies.
  const body = new Uint8Array(RAW_BYTES);
  for (let i = 0; i < 65536; i++) body[i] = (i * 131 + 7) & 255;
  for (let filled = 65536; filled < body.length; filled *= 2) body.copyWithin(filled, 0, filled);

  figures.raw_unknown = [];
  figures.raw_save_download = [];
  for (let round = 0; round < RAW_ROUNDS; round++) {
    figures.raw_unknown.push(await rawCall("bench_sink", body.buffer, {}));
    figures.raw_save_download.push(await rawCall("save_download", body.buffer, { "x-file-name": "bench-" + round + ".bin" }));
  }
  await report("figures.json", figures);
}

async function main() {
  const saved = await report("first-call.json", { sent: firstSent, reply: firstReply, outcome: first });
  if (/[\\/]throughput[\\/][^\\/]*$/.test(saved)) {
    status.textContent = "measuring";
    await throughput();
  } else if (/[\\/]calls-\d+[\\/][^\\/]*$/.test(saved)) {
    status.textContent = "measuring";
    await report("figures.json", await callRates());
  }
  status.textContent = "done";
}

main().catch(async (e) => {
  status.textContent = "failed: " + e;
  await settle(report("failed.json", String(e)));
});
