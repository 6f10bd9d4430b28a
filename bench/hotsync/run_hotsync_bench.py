#!/usr/bin/python3
"""Whole-HotSync benchmarks: the real programs and the real handheld command, as a user runs them.

Pellory: a HotSync that builds a 100,000-line parts export and 20,000 customers and sends the three
tables, against the sum of what the same work costs with plain tools: sqlite3 .import of each
export into the installed empty table, then cp and fsync (sync FILE) of each table built.

Quennet: a HotSync that receives 5,000 customers with purchase order numbers and 100,000 order
lines, writes the order file and sends the emptied order table back, against cp and fsync of the
three tables received, the sqlite3 join written to a file and fsynced, and cp and fsync of the
empty order table.

Both sides are measured in the same run, alternately, several times; the figures are medians of
whole commands, and each ratio is HotSync / baseline.
"""
import argparse
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
CUSTOMERS = 5000
ORDER_LINES = 100_000
EXPORT_PARTS = 100_000
EXPORT_CUSTOMERS = 20_000


def load_parts_export_writer():
    # The parts benchmark's export writer, so both benchmarks build the same export.
    sys.path.insert(0, str(HERE.parent / "inventorydownload"))
    import run_parts_bench

    return run_parts_bench.write_export


def write_customer_export(path: Path, lines: int) -> None:
    with path.open("w", encoding="utf-8", newline="") as out:
        out.write("C_CUSTID\tC_CUSTNAME\tC_ADDRESS\tC_CITY\tC_STATE\tC_ZIP\tC_PHONE\tC_CONTACT\r\n")
        for i in range(lines):
            out.write(f"C{i:06d}\tCustomer {i} Hardware Supply\t{i} Industrial Park Road\tSpringfield\tIL\t"
                      f"{62701 + i % 90}\t217-555-{i % 10000:04d}\tPat Buyer\r\n")


def timed(command: list, env: dict, check_output=None) -> float:
    start = time.perf_counter()
    result = subprocess.run(command, env=env, capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    if result.returncode != 0 or (check_output and not check_output(result.stdout)):
        raise SystemExit(f"{' '.join(map(str, command))} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return elapsed


def write_settings(config: Path, program: str, values: dict) -> None:
    folder = config / program
    folder.mkdir(parents=True, exist_ok=True)
    lines = ["[Settings]"] + [f"{key}={value}" for key, value in values.items()]
    (folder / f"{program}.conf").write_text("\n".join(lines) + "\n")


class Program:
    """One of the installed programs, running until stopped; ready once it listens for the handheld."""

    def __init__(self, install: Path, name: str, env: dict, runtime: Path):
        socket = runtime / "handheld-link.socket"
        if socket.exists():
            socket.unlink()
        self.process = subprocess.Popen([str(install / name)], cwd=install, env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 20
        while not socket.exists():
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise SystemExit(f"{name} did not start: {self.process.stderr.read().decode()}")
            time.sleep(0.05)

    def stop(self) -> None:
        self.process.kill()
        self.process.wait()


def sync_ok(count: int):
    return lambda out: out.count(" ok ") == count


def report(title: str, hotsyncs: list, baselines: list, aim: float) -> None:
    hotsync, baseline = statistics.median(hotsyncs), statistics.median(baselines)
    print(f"{title}, median of {len(hotsyncs)} runs:")
    print(f"  HotSync (handheld sync, whole command): {hotsync * 1000:8.1f} ms")
    print(f"  baseline, same run:                     {baseline * 1000:8.1f} ms")
    print(f"  ratio HotSync / baseline: {hotsync / baseline:.2f} (aim: <= {aim})")


def pellory_bench(install: Path, work: Path, env: dict, runtime: Path, sqlite: str, runs: int) -> None:
    exports = work / "exports"
    exports.mkdir()
    load_parts_export_writer()(exports / "parts.txt", EXPORT_PARTS)
    write_customer_export(exports / "customers.txt", EXPORT_CUSTOMERS)
    write_settings(Path(env["XDG_CONFIG_HOME"]), "Pellory", {"PartsFile": exports, "CustomerFile": exports})
    device = work / "pellory-device"
    timed([install / "handheld", "init", device], env)
    baseline_dir = work / "pellory-baseline"
    baseline_dir.mkdir()

    def baseline() -> float:
        for name in ("PARTS.mdb", "CUSTOMER.mdb"):
            shutil.copyfile(install / "Empty" / name, baseline_dir / name)
        copies = work / "pellory-copies"
        shutil.rmtree(copies, ignore_errors=True)
        copies.mkdir()
        start = time.perf_counter()
        for table, export in (("PARTS.mdb", "parts.txt"), ("CUSTOMER.mdb", "customers.txt")):
            timed([sqlite, baseline_dir / table, "-cmd", ".mode tabs", f".import --skip 1 {exports / export} SFTable"],
                  env)
        for table in ("PARTS.mdb", "ALT_PART.mdb", "CUSTOMER.mdb"):
            timed(["cp", install / table, copies / table], env)
            timed(["sync", copies / table], env)
        return time.perf_counter() - start

    pellory = Program(install, "pellory", env, runtime)
    try:
        hotsync = [install / "handheld", "sync", device, "--wait", "60"]
        timed(hotsync, env, sync_ok(3))  # warms the file cache for both sides
        hotsyncs, baselines = [], []
        for _ in range(runs):
            hotsyncs.append(timed(hotsync, env, sync_ok(3)))
            baselines.append(baseline())
    finally:
        pellory.stop()
    report(f"Pellory: {EXPORT_PARTS:,} parts and {EXPORT_CUSTOMERS:,} customers built and sent", hotsyncs, baselines,
           0.5)


def fill_device_orders(device: Path, order_lines: int = ORDER_LINES) -> None:
    with sqlite3.connect(device / "CUSTOMER.mdb") as db:
        db.executemany("INSERT INTO SFTable (C_CUSTID, C_CUSTNAME, C_CUSTPO) VALUES (?, ?, ?)",
                       ((f"C{i:05d}", f"Customer {i}", f"PO-{i}") for i in range(CUSTOMERS)))
    # Lines of one customer are spread over the table, as entered visit after visit.
    def line(i):
        customer = (i * 7919) % CUSTOMERS
        day = 10 + customer % 18
        return (f"c{customer:05d}", f"100-{i % 997}", f"A{i % 331}", 1 + i % 24, "Hex bolt M8x40 zinc plated",
                0.25 * (i % 40), f"B{i % 50}", f"2026-03-{day}", f"2026-04-{day} 12:05:09", i % 5, 10 + i % 5)
    with sqlite3.connect(device / "ORDER.mdb") as db:
        db.executemany("INSERT INTO SFTable (O_CUSTID, O_PARTNUM, O_APARTNUM, O_ORDERQTY, O_DESCRIP1, O_UNTPRICE, "
                       "O_LOCATION, O_ORDRDATE, O_REQDATE, O_MIN, O_MAX) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       (line(i) for i in range(order_lines)))


def quennet_bench(install: Path, work: Path, env: dict, runtime: Path, sqlite: str, runs: int) -> None:
    device = work / "quennet-device"
    timed([install / "handheld", "init", device, "--user-name", "Bench Seller"], env)
    fill_device_orders(device)
    orders = shutil.copyfile(device / "ORDER.mdb", work / "device-orders.mdb")
    out = work / "orders"
    out.mkdir()
    write_settings(Path(env["XDG_CONFIG_HOME"]), "Quennet",
                   {"OutPath": f"{out}/", "FileIndex": "0", "EmailActive": "0", "FTPActive": "0"})
    join = ("SELECT c.C_CUSTPO, o.O_CUSTID, o.O_PARTNUM, o.O_APARTNUM, o.O_ORDERQTY, '', '', '', o.O_LOCATION, '', "
            "o.O_ORDRDATE, o.O_REQDATE, o.O_MIN, o.O_MAX FROM cust.SFTable AS c JOIN main.SFTable AS o "
            "ON o.O_CUSTID = c.C_CUSTID COLLATE NOCASE WHERE c.C_CUSTPO IS NOT NULL;")
    attach = str(work / "quennet-copies" / "CUSTOMER.mdb").replace("'", "''")

    def baseline() -> float:
        copies = work / "quennet-copies"
        shutil.rmtree(copies, ignore_errors=True)
        copies.mkdir()
        start = time.perf_counter()
        # The order table as the handheld holds it before the HotSync empties it.
        for source, table in ((device / "CUSTOMER.mdb", "CUSTOMER.mdb"), (orders, "ORDER.mdb"),
                              (device / "USERINFO.mdb", "USERINFO.mdb")):
            timed(["cp", source, copies / table], env)
            timed(["sync", copies / table], env)
        with (copies / "orders.txt").open("w") as target:
            result = subprocess.run([sqlite, copies / "ORDER.mdb", "-batch", "-list", "-separator", "\t", "-newline",
                                     "\r\n", "-cmd", f"ATTACH DATABASE '{attach}' AS cust", join], stdout=target)
        if result.returncode != 0:
            raise SystemExit("sqlite3 join failed")
        timed(["sync", copies / "orders.txt"], env)
        if os.environ.get("BENCH_DEBUG"):
            print("baseline lines", (copies / "orders.txt").read_bytes().count(b"\r\n"), file=sys.stderr)
        timed(["cp", install / "Empty" / "ORDER.MDB", copies / "EMPTY.mdb"], env)
        timed(["sync", copies / "EMPTY.mdb"], env)
        return time.perf_counter() - start

    quennet = Program(install, "quennet", env, runtime)
    try:
        hotsync = [install / "handheld", "sync", device, "--wait", "60"]
        hotsyncs, baselines = [], []
        for run in range(runs + 1):
            shutil.copyfile(orders, device / "ORDER.mdb")
            elapsed = timed(hotsync, env, sync_ok(4))
            if run > 0:  # the first warms the file cache
                hotsyncs.append(elapsed)
                baselines.append(baseline())
    finally:
        quennet.stop()
    files = sorted(out.glob("*.txt"))
    lines = [file.read_bytes().count(b"\r\n") for file in files]
    if len(files) != runs + 1 or any(count != ORDER_LINES for count in lines):
        raise SystemExit(f"unexpected order files: {[f.name for f in files]} with {lines} lines")
    report(f"Quennet: {CUSTOMERS:,} customers and {ORDER_LINES:,} order lines received, order file written",
           hotsyncs, baselines, 0.7)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app-dir", required=True, type=Path)
    parser.add_argument("--sqlite3", default="sqlite3")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--only", choices=("pellory", "quennet"))
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="hotsync-bench-", dir=os.environ.get("BENCH_KEEP")) as tmp:
        work = Path(tmp)
        runtime = work / "runtime"
        runtime.mkdir(mode=0o700)
        env = dict(os.environ, XDG_CONFIG_HOME=str(work / "config"), XDG_RUNTIME_DIR=str(runtime),
                   QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8", LANG="C.UTF-8", TZ="UTC")
        install = work / "app"
        shutil.copytree(args.app_dir, install, symlinks=True)
        if args.only != "quennet":
            pellory_bench(install, work, env, runtime, args.sqlite3, args.runs)
        if args.only != "pellory":
            quennet_bench(install, work, env, runtime, args.sqlite3, args.runs)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
