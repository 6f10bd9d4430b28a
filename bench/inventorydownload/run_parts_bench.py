#!/usr/bin/python3
"""Parts build benchmark.

Speed: a 100,000-line parts export built into PARTS.mdb and ALT_PART.mdb by bench_parts_build,
against the baseline of sqlite3's own `.import` of the same file into a copy of the same
installed PARTS.mdb, measured in the same run (whole commands, median of several runs). The
figure is the ratio builder / baseline.

Memory and growth: the builder's peak resident size and build time for a 100,000-line, a
1,000,000-line and a 10,000,000-line export (about 1 GB, written to a temporary folder and removed
afterwards; --no-ten-million leaves it out). The export is streamed, so the peak should stay within
10% of the 100,000-line figure, and ten times the lines should take at most eleven times as long.
"""
import argparse
import random
import resource
import statistics
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

HEADER = "P_PARTNUM\tP_APARTNUM\tP_PARTNUM1\tP_DESCRIP1\tP_DESCRIP2\tP_UNTPRICE\tP_LOCATION\tP_MIN\tP_MAX\r\n"


def write_export(path: Path, lines: int) -> None:
    # One part in three carries a customer part number (a tilde); sort keys come in random
    # order so that the alternate-parts pass really has to read in key order.
    rng = random.Random(27)
    with path.open("w", encoding="utf-8", newline="") as out:
        out.write(HEADER)
        for i in range(lines):
            if i % 3 == 0:
                part = f"CUST{i % 997:06d}~PN-{i:08d}" + ("$B" if i % 10 == 0 else "")
            else:
                part = f"PN-{i:08d}"
            key = f"K{rng.randrange(10**9):010d}"
            out.write(f"{part}\tALT-{i:07d}\t{key}\tWidget number {i}\tSteel, zinc plated\t"
                      f"{i % 500}.{i % 100:02d}\tA{i % 40:02d}-{i % 7}\t{i % 5}\t{i % 50 + 5}\r\n")


def median(values) -> float:
    return statistics.median(list(values))


def child_cpu_seconds() -> float:
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_builder(builder: str, app_dir: Path, work: Path, export: Path) -> tuple[float, int, float, float]:
    folder = work / "app"
    if folder.exists():
        shutil.rmtree(folder)
    (folder / "Empty").mkdir(parents=True)
    for name in ("PARTS.mdb", "ALT_PART.mdb", "Empty/PARTS.mdb", "Empty/ALT_PART.mdb"):
        shutil.copyfile(app_dir / name, folder / name)
    cpu = child_cpu_seconds()
    start = time.perf_counter()
    result = subprocess.run([builder, str(folder), str(export)], capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    cpu = child_cpu_seconds() - cpu
    if result.returncode != 0:
        raise SystemExit(f"parts build failed:\n{result.stdout}{result.stderr}")
    fields = result.stdout.split()
    values = dict(zip(fields[0::2], fields[1::2]))
    return elapsed, int(values["maxrss_kb"]), float(values["seconds"]), cpu


def run_import(sqlite3: str, app_dir: Path, work: Path, export: Path) -> tuple[float, float]:
    target = work / "baseline.db"
    shutil.copyfile(app_dir / "PARTS.mdb", target)
    cpu = child_cpu_seconds()
    start = time.perf_counter()
    result = subprocess.run([sqlite3, str(target), "-cmd", ".mode tabs",
                             f".import --skip 1 {export} SFTable"], capture_output=True, text=True)
    elapsed = time.perf_counter() - start
    cpu = child_cpu_seconds() - cpu
    if result.returncode != 0 or result.stderr:
        raise SystemExit(f"sqlite3 .import failed:\n{result.stderr}")
    return elapsed, cpu


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--builder", required=True)
    parser.add_argument("--app-dir", required=True, type=Path)
    parser.add_argument("--sqlite3", default="sqlite3")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--no-ten-million", action="store_true", help="leave out the 10,000,000-line export")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="parts-bench-") as tmp:
        work = Path(tmp)
        small, large = work / "parts-100k.txt", work / "parts-1m.txt"
        write_export(small, 100_000)
        write_export(large, 1_000_000)

        # Interleaved, so that load from elsewhere on the machine hits both alike.
        builds, imports = [], []
        for _ in range(args.runs):
            elapsed, _, _, cpu = run_builder(args.builder, args.app_dir, work, small)
            builds.append((elapsed, cpu))
            imports.append(run_import(args.sqlite3, args.app_dir, work, small))
        build_time, import_time = median(b[0] for b in builds), median(i[0] for i in imports)
        cpu_build, cpu_import = median(b[1] for b in builds), median(i[1] for i in imports)
        print(f"100,000-line parts export, median of {args.runs} (wall clock; CPU time user+system):")
        print(f"  builder (PARTS + ALT_PART), whole command: {build_time:.3f} s; CPU {cpu_build:.3f} s")
        print(f"  baseline sqlite3 .import into PARTS:        {import_time:.3f} s; CPU {cpu_import:.3f} s")
        print(f"  ratio builder / baseline: {build_time / import_time:.2f}; CPU {cpu_build / cpu_import:.2f}"
              " (aim: <= 0.8)")

        # Growth: one build per size for the memory, the median of a few for the time (the 10,000,000-line
        # export is written only now, and removed with the folder).
        sizes = [(100_000, small, 3), (1_000_000, large, 3)]
        if not args.no_ten_million:
            huge = work / "parts-10m.txt"
            write_export(huge, 10_000_000)
            sizes.append((10_000_000, huge, 1))
        figures = {}
        for lines, export, runs in sizes:
            results = [run_builder(args.builder, args.app_dir, work, export) for _ in range(runs)]
            figures[lines] = (max(r[1] for r in results), median(r[2] for r in results))
            if lines == 10_000_000:
                export.unlink()
        print("Peak resident size and build time of one parts build (time: the builder's own, median):")
        for lines, (rss, seconds) in figures.items():
            print(f"  {lines:>10,} lines: {rss / 1024:6.1f} MiB, {seconds:7.2f} s")
        rss_small = figures[100_000][0]
        for lines in (1_000_000, 10_000_000):
            if lines in figures:
                print(f"  memory at {lines:,} / at 100,000 lines: {figures[lines][0] / rss_small:.2f} (aim: <= 1.1)")
        for lines in (1_000_000, 10_000_000):
            if lines in figures:
                before = figures[lines // 10][1]
                print(f"  time at {lines:,} / at {lines // 10:,} lines: {figures[lines][1] / before:.2f} (aim: <= 11)")

if __name__ == "__main__":
    main()
