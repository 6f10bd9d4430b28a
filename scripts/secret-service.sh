#!/usr/bin/env bash
# Runs a command inside a private D-Bus session whose Secret Service is a GNOME Keyring daemon,
# unlocked, keeping its keyrings in a throw-away folder: the tests of the secret store never touch
# the user's own session or keyrings. The daemon ends with the session, when the command ends.
#   scripts/secret-service.sh COMMAND [ARGS...]
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
for tool in dbus-run-session gnome-keyring-daemon; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is missing (packages dbus, gnome-keyring)" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -m 0700 "$work/runtime" "$work/data"
export XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/data"
# The daemon reads the password of the new login keyring from its standard input.
dbus-run-session -- sh -c 'printf %s test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' \
    secret-service "$@"
