"""Start-up, command bridge and footprint of the real program under Xvfb.

Runs vorn-desktop-bench (the program around the benchmark site in
bench/site) in a real window on an X server of its own, with temporary HOME
and XDG folders, and prints each figure beside its goal. Nothing is asserted.

  - exec to the page's first command call: the script notes the wall clock
    just before it starts the program; the page notes it just before its
    first `app_info` call and when the reply arrives, and saves both through
    `save_download`. One start with empty per-user folders, then the median
    of several starts with them filled.
  - resident memory once the start page has loaded and made its calls
    (VmRSS of the host process and of each process it started, with Pss).
  - sequential `app_info` calls per second from the page, and with 8 in
    flight (in a further start whose download folder is named "throughput",
    which tells the page to measure these and the raw bodies).
  - a 100 MiB raw body sent through the bridge: to a name no command has
    (the host reads the whole body before it answers "not found") and to
    `save_download` (the host also writes and flushes the file).
  - the stripped size of vorn-desktop, and what its embedded site adds.
  - the page's round trip against its baseline: vorn-bare-webview, a bare
    GTK + WebKitGTK program whose page makes the same fetch calls to a custom
    scheme that it answers on its main thread. The two programs take turns
    (host, bare, host, bare, ...); each start measures sequential and
    8-in-flight `app_info` rates in several rounds after a warm-up. The rate
    of one start differs from the next start's of the same program by up to
    half, so each turn's ratio is printed, and the verdict (goal at least
    0.95 for sequential calls) is on the median of every round of every
    host start over the same of the bare program's.

With the argument --round-trip only the last part runs.

BUILD_DIR names the Release build folder (default: build/bench at the top of
the repository). Run with /usr/bin/python3, which has python3-xlib.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from desktop import XServer, isolated_env  # noqa: E402

APP_ID = "ug.vorn.pharmacy.pos"
BUILD_DIR = os.environ.get("BUILD_DIR") or os.path.join(HERE, "..", "..", "build", "bench")
PROGRAM = os.path.join(BUILD_DIR, "bench", "vorn-desktop-bench")
SHIPPED = os.path.join(BUILD_DIR, "vorn-desktop")
BARE = os.path.join(BUILD_DIR, "bench", "vorn-bare-webview")
SHIPPED_SITE_BLOB = os.path.join(BUILD_DIR, "vorn_site", "site.blob")
BENCH_SITE_BLOB = os.path.join(BUILD_DIR, "bench", "vorn_site_window", "site.blob")

WARM_STARTS = 9
ROUND_TRIP_TURNS = 6
RUN_TIMEOUT = 180  # seconds for one run of the program, whatever it does


class Run:
    """One start of the program, saving into its own download folder."""

    def __init__(self, server, root, downloads):
        os.makedirs(downloads)
        self.downloads = downloads
        self.env = isolated_env(root, server.name, VORN_DOWNLOAD_DIR=downloads)
        self.server = server
        self.exec_at = time.time() * 1000
        self.proc = subprocess.Popen([PROGRAM], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def wait_report(self, name):
        """The JSON the page saved as name; raises if it saved "failed.json"."""
        deadline = time.monotonic() + RUN_TIMEOUT
        while time.monotonic() < deadline:
            for found in (name, "failed.json"):
                path = os.path.join(self.downloads, found)
                if os.path.exists(path):
                    with open(path) as f:
                        value = json.load(f)
                    if found != name:
                        raise RuntimeError("the page failed: " + str(value))
                    return value
            if self.proc.poll() is not None:
                raise RuntimeError("the program ended early: " + self.proc.stderr.read().decode(errors="replace"))
            time.sleep(0.05)
        raise RuntimeError(f"the page saved no {name} within {RUN_TIMEOUT} s")

    def close(self):
        """Closes the window as a user would; returns the exit code."""
        for window in self.server.top_windows():
            self.server.close(window)
        try:
            self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return "killed after 30 s"
        finally:
            self.proc.stderr.close()
        return self.proc.returncode

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def process_tree(pid):
    """pid and every process below it: [(pid, name)]."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2 :].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop(0)
        try:
            with open(f"/proc/{p}/comm") as f:
                out.append((p, f.read().strip()))
        except OSError:
            continue
        todo.extend(sorted(children.get(p, [])))
    return out


def status_kib(pid, field):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def memory_of(pid):
    """{name: (VmRSS KiB, Pss KiB)} for the host and the processes below it."""
    out = {}
    for i, (p, name) in enumerate(process_tree(pid)):
        label = "host" if i == 0 else name
        while label in out:
            label += "'"
        out[label] = (status_kib(p, "VmRSS"), pss_kib(p))
    return out


def mib(kib):
    return "?" if kib is None else f"{kib / 1024:.1f} MiB"


def first_call_ms(run, first):
    if not first["outcome"]["ok"]:
        raise RuntimeError("the first call failed: " + json.dumps(first["outcome"]))
    return first["sent"] - run.exec_at, first["reply"] - run.exec_at


def startups(server, work):
    """(cold, [warm]) of (sent ms, reply ms), and the memory of each warm start."""
    root = os.path.join(work, "user")
    results, memories = [], []
    for i in range(WARM_STARTS + 1):
        run = Run(server, root, os.path.join(work, f"start-{i}"))
        try:
            results.append(first_call_ms(run, run.wait_report("first-call.json")))
            # The page has loaded and made its calls; let it settle.
            time.sleep(1.0)
            if i > 0:
                memories.append(memory_of(run.proc.pid))
            code = run.close()
            if code != 0:
                print(f"  note: start {i} ended with exit code {code}")
        finally:
            run.kill()
    return results[0], results[1:], memories


def no_display_ms(work, count=5):
    """Median time from exec to the exit of a start without a display: the
    libraries loaded and the context generated, then no window."""
    env = isolated_env(os.path.join(work, "no-display"))
    times = []
    for _ in range(count):
        start = time.monotonic()
        subprocess.run([PROGRAM], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        times.append((time.monotonic() - start) * 1000)
    return times


def stripped_size(path, work):
    copy = os.path.join(work, os.path.basename(path) + ".stripped")
    subprocess.run(["strip", "-o", copy, path], check=True)
    return os.path.getsize(copy)


def median_range(values, fmt):
    return f"median {fmt(statistics.median(values))} (min {fmt(min(values))}, max {fmt(max(values))}, n={len(values)})"


def page_figures(server, work, folder):
    """One start of the host whose download folder is named folder: the
    figures.json its page saves there."""
    run = Run(server, os.path.join(work, "user"), os.path.join(work, folder))
    try:
        seen = run.wait_report("figures.json")
        code = run.close()
    finally:
        run.kill()
    if code != 0:
        print(f"  note: the {folder} run ended with exit code {code}")
    return seen


def bare_call_rates(server, work, turn):
    """The same call rates in one start of the bare program."""
    env = isolated_env(os.path.join(work, f"bare-{turn}"), server.name)
    done = subprocess.run([BARE], env=env, capture_output=True, timeout=RUN_TIMEOUT)
    lines = done.stdout.decode(errors="replace").strip().splitlines()
    if done.returncode != 0 or not lines:
        raise RuntimeError(f"the bare program failed ({done.returncode}): " + done.stderr.decode(errors="replace")[-2000:])
    return json.loads(lines[-1])


def round_trip(server, work):
    per_s = lambda v: f"{v:,.0f}/s"  # noqa: E731
    print(f"page round trip, app_info through fetch, host against the bare program, {ROUND_TRIP_TURNS} turns each")
    keys = ("sequential_per_s", "in_flight_8_per_s")
    ratios = {key: [] for key in keys}
    rounds = {side: {key: [] for key in keys} for side in ("host", "bare")}
    for turn in range(ROUND_TRIP_TURNS):
        host = page_figures(server, work, f"calls-{turn}")
        bare = bare_call_rates(server, work, turn)
        parts = []
        for key in keys:
            rounds["host"][key] += host[key]
            rounds["bare"][key] += bare[key]
            h, b = statistics.median(host[key]), statistics.median(bare[key])
            ratios[key].append(h / b)
            parts.append(f"{key.removesuffix('_per_s').replace('_', ' ')}: host {per_s(h)}, bare {per_s(b)}, {h / b:.2f}x")
        print(f"  turn {turn}: " + "; ".join(parts))
    for key, goal in (("sequential_per_s", 0.95), ("in_flight_8_per_s", None)):
        name = key.removesuffix("_per_s").replace("_", " ")
        values = ratios[key]
        h, b = statistics.median(rounds["host"][key]), statistics.median(rounds["bare"][key])
        verdict = "" if goal is None else f" (goal at least {goal:.2f}x: {'met' if h / b >= goal else 'MISSED'})"
        print(f"  host / bare, {name}: every round {per_s(h)} / {per_s(b)} = {h / b:.3f}x{verdict}; "
              f"turns' ratios median {statistics.median(values):.3f}x (min {min(values):.3f}, max {max(values):.3f})")


def main():
    only_round_trip = "--round-trip" in sys.argv[1:]
    for path in (PROGRAM, BARE) if only_round_trip else (PROGRAM, SHIPPED, BARE):
        if not os.path.exists(path):
            sys.exit(f"{path} is missing: build the Release folder with -DVORN_BENCH=ON first")
    server = XServer()
    work = tempfile.mkdtemp(prefix="vorn-window-bench-")
    try:
        if not only_round_trip:
            everything_but_round_trip(server, work)
        round_trip(server, work)
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)


def everything_but_round_trip(server, work):
    """Start-up, memory, call rates and raw bodies, and program size."""
    print(f"program: {PROGRAM} under Xvfb {server.name}")

    cold, warm, memories = startups(server, work)
    print("exec to the page's first command call (app_info), goal under 150 ms; "
          "anchors for empty apps of other desktop web hosts on Linux: about 210-280 ms")
    print(f"  first start, empty per-user folders: sent {cold[0]:.0f} ms, reply {cold[1]:.0f} ms")
    print(f"  later starts, reply: {median_range([r for _, r in warm], lambda v: f'{v:.0f} ms')}")
    print(f"  later starts, sent:  {median_range([s for s, _ in warm], lambda v: f'{v:.0f} ms')}")
    print(f"  for reference, exec to exit without a display (libraries loaded, no window): "
          f"{median_range(no_display_ms(work), lambda v: f'{v:.0f} ms')}")

    print("resident memory once the start page has loaded (VmRSS; Pss in brackets), median of the later starts")
    for label in memories[0]:
        rss = [m[label][0] for m in memories if label in m and m[label][0] is not None]
        pss = [m[label][1] for m in memories if label in m and m[label][1] is not None]
        if rss:
            print(f"  {label}: {mib(statistics.median(rss))} ({mib(statistics.median(pss) if pss else None)})")

    # The page measures the call rates and raw bodies when its download
    # folder is named "throughput".
    downloads = os.path.join(work, "throughput")
    seen = page_figures(server, work, "throughput")
    calls, rounds, raw_bytes = seen["calls"], seen["rounds"], seen["raw_bytes"]
    per_s = lambda v: f"{v:,.0f}/s"  # noqa: E731
    print(f"app_info calls from the page, {rounds} rounds of {calls} sequential and {2 * calls} with 8 in flight")
    print(f"  sequential (goal at least 2,000/s): {median_range(seen['sequential_per_s'], per_s)}")
    print(f"  8 in flight:                        {median_range(seen['in_flight_8_per_s'], per_s)}")

    print(f"{raw_bytes / (1024 * 1024):.0f} MiB raw body, send to reply, {len(seen['raw_unknown'])} rounds each")
    for key, what in (("raw_unknown", "to an unknown name (body read whole, then \"not found\")"),
                      ("raw_save_download", "to save_download (body read, written and flushed)")):
        calls = seen[key]
        ms = [c["ms"] for c in calls]
        print(f"  {what}: {median_range(ms, lambda v: f'{v:.0f} ms')}, "
              f"{raw_bytes / (1024 * 1024) / (statistics.median(ms) / 1000):.0f} MiB/s at the median")
        replies = {json.dumps(c["outcome"]) for c in calls}
        print(f"    replies: {'; '.join(sorted(replies))}")
    saved = sorted(n for n in os.listdir(downloads) if n.startswith("bench-"))
    sizes = sorted({os.path.getsize(os.path.join(downloads, n)) for n in saved})
    print(f"    files saved: {', '.join(saved)}; sizes {sizes} bytes")

    shipped = stripped_size(SHIPPED, work)
    bench = stripped_size(PROGRAM, work)
    site = os.path.getsize(SHIPPED_SITE_BLOB)
    bench_site = os.path.getsize(BENCH_SITE_BLOB)
    print("stripped program size, goal under 2 MB without the site")
    print(f"  vorn-desktop: {shipped:,} bytes; its site's compressed streams: {site:,} bytes "
          f"(without them: {shipped - site:,} bytes, {(shipped - site) / 1e6:.2f} MB)")
    print(f"  vorn-desktop-bench, same program around the benchmark site ({bench_site:,} bytes of streams): {bench:,} bytes")
    print(f"  the site's table and streams add {shipped - bench:+,} bytes over the benchmark site's")


if __name__ == "__main__":
    main()
