#!/usr/bin/python3
"""Start-up benchmark: how long each program takes from its start until its main window is mapped,
under Xvfb, against a bare Qt widget program (bench_bare_window) started the same way in the same
run. The programs take turns, several rounds; the figures are medians and each ratio is
program / bare window.

The window is found with xdotool's search for a visible window of that exact title. Its --sync
option polls only every half second, which would round every start-up to 0.5 s or 1 s; the search
is therefore repeated here every few milliseconds instead.

    bench/startup/run_startup_bench.py --app-dir build/app --bare build/bench/bench_bare_window
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time
from pathlib import Path

POLL_SECONDS = 0.003
TIMEOUT_SECONDS = 20
WINDOWS = {
    "bare Qt window": "Bare Qt window",
    "quennet": "Upload Order Data",
    "pellory": "Download Inventory List to Palm",
}


def start_xvfb() -> tuple:
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    display = b""
    with os.fdopen(read_end, "rb") as source:
        while not display.endswith(b"\n"):
            chunk = source.read(1)
            if not chunk:
                raise SystemExit("Xvfb did not start")
            display += chunk
    return server, ":" + display.decode().strip()


def shm_or_tmp():
    return "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None


def window_shown(title: str, env: dict) -> bool:
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def time_start(command: list, title: str, env: dict, cwd: Path) -> float:
    start = time.perf_counter()
    program = subprocess.Popen(command, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not window_shown(title, env):
            if program.poll() is not None:
                raise SystemExit(f"{command[0]} ended before its window showed")
            if time.perf_counter() - start > TIMEOUT_SECONDS:
                raise SystemExit(f"{command[0]} showed no window titled {title!r}")
            time.sleep(POLL_SECONDS)
        return time.perf_counter() - start
    finally:
        program.kill()
        program.wait()


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app-dir", required=True, type=Path)
    parser.add_argument("--bare", required=True, type=Path)
    parser.add_argument("--runs", type=int, default=11)
    args = parser.parse_args()

    server, display = start_xvfb()
    try:
        with tempfile.TemporaryDirectory(prefix="startup-bench-") as tmp, \
                tempfile.TemporaryDirectory(prefix="startup-bench-runtime-", dir=shm_or_tmp()) as runtime_tmp:
            runtimes = Path(runtime_tmp)
            work = Path(tmp)
            install = work / "app"
            shutil.copytree(args.app_dir, install, symlinks=True)
            folders = work / "folders"
            folders.mkdir()
            config = work / "config"
            for program, values in (("Quennet", {"OutPath": f"{folders}/"}),
                                    ("Pellory", {"PartsFile": folders, "CustomerFile": folders})):
                (config / program).mkdir(parents=True)
                text = "[Settings]\n" + "".join(f"{key}={value}\n" for key, value in values.items())
                (config / program / f"{program}.conf").write_text(text)
            commands = {"bare Qt window": [str(args.bare.resolve())], "quennet": [str(install / "quennet")],
                        "pellory": [str(install / "pellory")]}
            times = {name: [] for name in commands}
            for run in range(args.runs + 1):
                for name, command in commands.items():
                    # A fresh runtime folder each time: no lock or socket of the run before. On a
                    # desktop XDG_RUNTIME_DIR is a tmpfs (/run/user/<uid>); so is /dev/shm.
                    runtime = runtimes / f"runtime-{run}-{name.split()[0]}"
                    runtime.mkdir(mode=0o700)
                    env = dict(os.environ, DISPLAY=display, XDG_CONFIG_HOME=str(config), XDG_RUNTIME_DIR=str(runtime),
                               LC_ALL="C.UTF-8", LANG="C.UTF-8", QT_QPA_PLATFORM="xcb")
                    elapsed = time_start(command, WINDOWS[name], env, install)
                    if run > 0:  # the first round fills the file cache
                        times[name].append(elapsed)
    finally:
        server.kill()
        server.wait()

    bare = statistics.median(times["bare Qt window"])
    print(f"Start-up until the main window is mapped, under Xvfb, median of {args.runs} runs:")
    for name, values in times.items():
        median = statistics.median(values)
        print(f"  {name:15s} {median * 1000:7.1f} ms   ratio to the bare Qt window: {median / bare:.2f}"
              + ("" if name.startswith("bare") else " (aim: <= 1.1)"))


if __name__ == "__main__":
    main()
