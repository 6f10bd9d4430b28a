#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   scripts/setup.sh run [quennet|pellory]   install what is missing, build, start a program
#   scripts/setup.sh test                    install what is missing, build, run every test
set -euo pipefail
cd "$(dirname "$0")/.."

# What building and running the programs needs (xdg-utils opens the sync log; QtKeychain reaches the
# desktop's Secret Service through libsecret).
RUN_PACKAGES=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl-dev
    libsqlite3-dev sqlite3 libsodium-dev libcurl4-openssl-dev
    librsvg2-bin fonts-liberation xdg-utils
    qtkeychain-qt6-dev libsecret-1-0
)
# What the tests and benchmarks need besides.
PACKAGES=(
    libbenchmark-dev desktop-file-utils
    python3-pyftpdlib python3-aiosmtpd poppler-utils fonts-liberation xvfb xauth
    ca-certificates openssl python3-openssl xdotool
    cups printer-driver-cups-pdf
    vsftpd openssh-server
    clang libclang-rt-14-dev clang-format
    dbus gnome-keyring libsecret-tools
)

install_missing() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
    # The tests start their own FTP and SSH daemons on 127.0.0.1; the system's, which installing
    # the packages starts on every interface where systemd runs, are stopped and left off.
    if [ -d /run/systemd/system ]; then
        for package in "${missing[@]}"; do
            case "$package" in
            vsftpd) $sudo systemctl disable --now vsftpd || true ;;
            openssh-server) $sudo systemctl disable --now ssh || true ;;
            esac
        done
    fi
}

build() {
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWARNINGS_AS_ERRORS=ON
    cmake --build build -j2
}

# Only the programs and their application folder, in a build folder of their own.
build_to_run() {
    cmake -S . -B build-run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF
    cmake --build build-run -j2
}

mode="${1:-test}"
case "$mode" in
test)
    install_missing "${RUN_PACKAGES[@]}" "${PACKAGES[@]}"
    # The tree keeps the project's own format: a file that strays fails the run, with its place.
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
    else
        find . -path ./build -prune -o -path ./build-fuzz -prune -o -path ./build-run -prune -o \
            \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run --Werror
    fi
    build
    cd build
    # One test at a time: the link tests time silent devices out quickly, and a loaded machine
    # must not look like a silent device.
    ctest --output-on-failure --timeout 300
    cd ..
    # A few seconds of fuzzing per target, in a clang build of its own.
    scripts/fuzz.sh 5
    ;;
run)
    program="${2:-quennet}"
    install_missing "${RUN_PACKAGES[@]}"
    build_to_run
    exec "build-run/app/$program"
    ;;
*)
    echo "usage: $0 run [quennet|pellory] | test" >&2
    exit 2
    ;;
esac
