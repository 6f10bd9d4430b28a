#!/usr/bin/env bash
# A real print queue for the tests: a cups-pdf printer made the default printer, whose jobs land as
# PDF files in /var/spool/cups-pdf/NAME.
#   scripts/print-queue.sh start NAME STATE_DIR   start cupsd unless one runs, add the queue, make it the default
#   scripts/print-queue.sh stop NAME STATE_DIR    undo what start did; cupsd stops only if start started it
# Needs root or password-less sudo, and the packages cups and printer-driver-cups-pdf.
set -euo pipefail
export PATH="$PATH:/usr/sbin:/sbin" # lpadmin, lpinfo and cupsd live there

action="${1:-}"
name="${2:-}"
state="${3:-}"
if [ -z "$action" ] || [ -z "$name" ] || [ -z "$state" ]; then
    echo "usage: $0 start|stop NAME STATE_DIR" >&2
    exit 2
fi
out="/var/spool/cups-pdf/$name"
conf="/etc/cups/cups-pdf-$name.conf"
model="lsb/usr/cups-pdf/CUPS-PDF_opt.ppd"

die() {
    echo "print-queue: $*" >&2
    exit 1
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo -n "$@" || die "needs root or password-less sudo for: $*"
    fi
}

scheduler_runs() {
    lpstat -r 2>/dev/null | grep -q "scheduler is running"
}

# The user's own default printer lives in lpoptions: ~/.cups for a user, /etc/cups for root.
user_options() {
    if [ "$(id -u)" -eq 0 ]; then echo /etc/cups/lpoptions; else echo "$HOME/.cups/lpoptions"; fi
}

start() {
    for command in cupsd lpadmin lpoptions lpstat lpinfo; do
        command -v "$command" >/dev/null || [ -x "/usr/sbin/$command" ] ||
            die "$command is missing: install cups and printer-driver-cups-pdf (scripts/setup.sh does)"
    done
    [ -d "$state" ] && stop # what an interrupted run left behind
    mkdir -p "$state"

    if scheduler_runs; then
        echo "print-queue: a CUPS scheduler runs already; it is left running"
    else
        # cupsd in the foreground of its own session, so that its process id is the one to stop.
        local pid
        pid=$(as_root sh -c 'setsid cupsd -f </dev/null >"$1" 2>&1 & echo $!' sh "$state/cupsd.log")
        echo "$pid" >"$state/cupsd.pid"
        for _ in $(seq 1 50); do
            scheduler_runs && break
            sleep 0.2
        done
        scheduler_runs || die "cupsd did not start: $(cat "$state/cupsd.log" 2>/dev/null)"
    fi

    lpstat -d 2>/dev/null | sed -n 's/^system default destination: //p' >"$state/server-default"
    if [ -f "$(user_options)" ]; then cp "$(user_options)" "$state/lpoptions"; fi
    touch "$state/queue-added"

    lpinfo -m 2>/dev/null | grep -q "^$model " || die "the cups-pdf printer model is missing: install printer-driver-cups-pdf"
    # Its own cups-pdf settings: a fixed folder, the job number in every name, files others can read.
    printf 'Out %s\nLabel 2\nUserUMask 0022\n' "$out" | as_root tee "$conf" >/dev/null
    as_root mkdir -p "$out"
    as_root chmod 0755 "$out"
    as_root find "$out" -mindepth 1 -delete
    # pdftocairo keeps the text readable for pdftotext; no scaling keeps the positions.
    as_root lpadmin -p "$name" -v "cups-pdf:/$name" -E -m "$model" \
        -o pdftops-renderer-default=pdftocairo -o print-scaling-default=none 2>/dev/null
    as_root lpadmin -d "$name"
    lpoptions -d "$name" >/dev/null
    [ "$(lpstat -d | sed -n 's/^system default destination: //p')" = "$name" ] ||
        die "$name did not become the default printer: $(lpstat -d 2>&1)"
    echo "print-queue: $name is the default printer; its jobs land in $out"
}

stop() {
    [ -d "$state" ] || return 0
    if [ -f "$state/queue-added" ]; then
        as_root lpadmin -x "$name" 2>/dev/null || true
        as_root rm -f "$conf"
        as_root rm -rf "$out"
        local previous
        previous=$(cat "$state/server-default" 2>/dev/null || true)
        if [ -n "$previous" ] && [ "$previous" != "$name" ]; then
            as_root lpadmin -d "$previous" 2>/dev/null || true
        fi
        if [ -f "$state/lpoptions" ]; then
            cp "$state/lpoptions" "$(user_options)"
        else
            rm -f "$(user_options)"
        fi
    fi
    if [ -f "$state/cupsd.pid" ]; then
        local pid
        pid=$(cat "$state/cupsd.pid")
        as_root kill "$pid" 2>/dev/null || true
        for _ in $(seq 1 50); do
            scheduler_runs || break
            sleep 0.2
        done
        scheduler_runs && die "cupsd $pid did not stop"
    fi
    rm -rf "$state"
    echo "print-queue: $name removed"
}

case "$action" in
start) start ;;
stop) stop ;;
*)
    echo "usage: $0 start|stop NAME STATE_DIR" >&2
    exit 2
    ;;
esac
