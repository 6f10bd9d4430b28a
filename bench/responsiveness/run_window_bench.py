#!/usr/bin/python3
"""How late the window answers during a large HotSync.

Each program runs under Xvfb with BINSTOCKING_LATENESS_LOG set, so that its window's thread logs
every gap between two ticks of a 10 ms timer that is the longest so far or 50 ms or more. The real
handheld command then runs HotSyncs of 1,000,000 lines:

  Pellory: a 1,000,000-line parts export and 20,000 customers built and the three tables sent;
  Quennet: 5,000 customers and 1,000,000 order lines received, the order file written and the
           emptied order table sent back.

Reported per program: the HotSync's time (whole command, median) beside the longest time the
window did not answer (median and worst over the runs; aim: never more than 100 ms), and for the
run with the longest gap a time line of the gaps of 50 ms or more, each with the step the window
showed before and after it, between the handheld's own lines (tables sent and received), so that
the step that keeps the window's thread busy can be named.

    bench/responsiveness/run_window_bench.py --app-dir build/app
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "hotsync"))
sys.path.insert(0, str(HERE.parent / "startup"))
import run_hotsync_bench as hotsync  # noqa: E402
import run_startup_bench as startup  # noqa: E402

LINES = 1_000_000
AIM_MS = 100
REPORT_FROM_MS = 50
# After the handheld command ends the window may still finish its HotSync (log, order file):
# the gap that covers that is written only when the window answers again.
SETTLE_SECONDS = 1.0


def now_ms() -> int:
    return time.time_ns() // 1_000_000


def read_gaps(path: Path) -> list:
    gaps = []
    if not path.exists():
        return gaps
    for line in path.read_text(encoding="utf-8").splitlines():
        kind, *fields = line.split("\t")
        if kind != "gap":
            continue
        values = dict(field.split("=", 1) for field in fields)
        gaps.append({"gap_ms": int(values["gap_ms"]), "start_ms": int(values["start_ms"]),
                     "end_ms": int(values["end_ms"]), "before": values.get("before", ""),
                     "after": values.get("after", "")})
    return gaps


def hotsync_with_events(install: Path, device: Path, env: dict, tables: int) -> tuple:
    """Runs the handheld's HotSync, noting when each of its lines came; returns (seconds, start_ms, events)."""
    start_ms = now_ms()
    start = time.perf_counter()
    process = subprocess.Popen([install / "handheld", "sync", device, "--wait", "120"], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    events = [(now_ms(), line.rstrip()) for line in process.stdout]
    process.wait()
    elapsed = time.perf_counter() - start
    output = "\n".join(text for _, text in events)
    if process.returncode != 0 or output.count(" ok ") != tables:
        raise SystemExit(f"handheld sync failed ({process.returncode}):\n{output}")
    return elapsed, start_ms, events


def measure(name: str, program: str, install: Path, device: Path, env: dict, runtime: Path, runs: int,
            tables: int, before_each=None) -> dict:
    log = Path(env["BINSTOCKING_LATENESS_LOG"])
    running = hotsync.Program(install, program, env, runtime)
    results = []
    try:
        for run in range(runs + 1):
            if before_each:
                before_each()
            elapsed, start_ms, events = hotsync_with_events(install, device, env, tables)
            time.sleep(SETTLE_SECONDS)
            end_ms = now_ms()
            gaps = [g for g in read_gaps(log) if start_ms <= g["end_ms"] <= end_ms]
            if run > 0:  # the first warms the file cache
                results.append({"seconds": elapsed, "start_ms": start_ms, "events": events, "gaps": gaps,
                                "longest_ms": max((g["gap_ms"] for g in gaps), default=0)})
    finally:
        running.stop()
    if not log.exists():
        raise SystemExit(f"{program} wrote no lateness log: was it built with the probe?")
    return {"name": name, "runs": results}


def report(figures: dict) -> None:
    runs = figures["runs"]
    seconds = statistics.median(r["seconds"] for r in runs)
    longest = [r["longest_ms"] for r in runs]
    print(f"{figures['name']}, under Xvfb, {len(runs)} runs:")
    print(f"  HotSync (handheld sync, whole command), median:   {seconds * 1000:8.0f} ms")
    print(f"  longest time the window did not answer, median:  {statistics.median(longest):8.0f} ms;"
          f" worst {max(longest)} ms (aim: <= {AIM_MS} ms)")
    print(f"  share of the HotSync in that one gap (median run): {statistics.median(longest) / (seconds * 1000):.2f}")
    worst = max(runs, key=lambda r: r["longest_ms"])
    print(f"  the run with the longest gap, ms from the HotSync's start (gaps of {REPORT_FROM_MS} ms or more):")
    lines = [(t, f"handheld: {text}") for t, text in worst["events"]]
    for gap in worst["gaps"]:
        if gap["gap_ms"] >= REPORT_FROM_MS:
            lines.append((gap["start_ms"], f"window did not answer for {gap['gap_ms']} ms (until "
                                           f"+{gap['end_ms'] - worst['start_ms']}): showed \"{gap['before']}\""
                                           f" before, \"{gap['after']}\" after"))
    for at, text in sorted(lines):
        print(f"    +{at - worst['start_ms']:6d}  {text}")


def pellory(install: Path, work: Path, env: dict, runtime: Path, runs: int) -> dict:
    exports = work / "exports"
    exports.mkdir()
    hotsync.load_parts_export_writer()(exports / "parts.txt", LINES)
    hotsync.write_customer_export(exports / "customers.txt", hotsync.EXPORT_CUSTOMERS)
    hotsync.write_settings(Path(env["XDG_CONFIG_HOME"]), "Pellory", {"PartsFile": exports, "CustomerFile": exports})
    device = work / "pellory-device"
    hotsync.timed([install / "handheld", "init", device], env)
    env = dict(env, BINSTOCKING_LATENESS_LOG=str(work / "pellory-lateness.log"))
    return measure(f"Pellory: {LINES:,} parts and {hotsync.EXPORT_CUSTOMERS:,} customers built, three tables sent",
                   "pellory", install, device, env, runtime, runs, 3)


def quennet(install: Path, work: Path, env: dict, runtime: Path, runs: int) -> dict:
    device = work / "quennet-device"
    hotsync.timed([install / "handheld", "init", device, "--user-name", "Bench Seller"], env)
    hotsync.fill_device_orders(device, LINES)
    orders = shutil.copyfile(device / "ORDER.mdb", work / "device-orders.mdb")
    out = work / "orders"
    out.mkdir()
    hotsync.write_settings(Path(env["XDG_CONFIG_HOME"]), "Quennet",
                           {"OutPath": f"{out}/", "FileIndex": "0", "EmailActive": "0", "FTPActive": "0"})
    env = dict(env, BINSTOCKING_LATENESS_LOG=str(work / "quennet-lateness.log"))

    def refill() -> None:
        # The HotSync empties the handheld's order table; each run starts from the full one, and the
        # order file of the run before is removed so that the disk holds one at a time.
        shutil.copyfile(orders, device / "ORDER.mdb")
        for old in out.glob("*.txt"):
            old.unlink()

    return measure(f"Quennet: {hotsync.CUSTOMERS:,} customers and {LINES:,} order lines received, order file written",
                   "quennet", install, device, env, runtime, runs, 4, refill)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app-dir", required=True, type=Path)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", choices=("pellory", "quennet"))
    args = parser.parse_args()

    server, display = startup.start_xvfb()
    try:
        with tempfile.TemporaryDirectory(prefix="window-bench-") as tmp:
            work = Path(tmp)
            runtime = work / "runtime"
            runtime.mkdir(mode=0o700)
            env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=str(work / "config"), XDG_RUNTIME_DIR=str(runtime),
                       QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8", LANG="C.UTF-8", TZ="UTC")
            install = work / "app"
            shutil.copytree(args.app_dir, install, symlinks=True)
            results = []
            if args.only != "quennet":
                results.append(pellory(install, work, env, runtime, args.runs))
            if args.only != "pellory":
                results.append(quennet(install, work, env, runtime, args.runs))
    finally:
        server.kill()
        server.wait()
    for figures in results:
        report(figures)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
