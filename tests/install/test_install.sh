#!/usr/bin/env bash
# Installs the build into a temporary prefix, as a packager does, checks what landed where, and
# runs the installed programs as a user of a system-wide installation does: from bin/, with the
# tables and the sync log in a data folder of their own.
#   test_install.sh BUILD_DIR [CMAKE]
set -euo pipefail
build=$1
cmake=${2:-cmake}
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

# --- What is installed -----------------------------------------------------------------------
tables=(PARTS.mdb ALT_PART.mdb CUSTOMER.mdb Empty/PARTS.mdb Empty/ALT_PART.mdb Empty/CUSTOMER.mdb Empty/ORDER.MDB)
for program in quennet pellory handheld; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
    [ -x "$prefix/app/$program" ] || fail "app/$program is not installed"
done
for table in "${tables[@]}"; do
    [ -f "$prefix/share/binstocking/$table" ] || fail "share/binstocking/$table is not installed"
    [ -f "$prefix/app/$table" ] || fail "app/$table is not installed"
done
# The modules loaded on first use: in lib/binstocking/ for bin/, beside the programs in app/.
for module in binstocking-keystore.so binstocking-printing.so; do
    [ -f "$prefix/lib/binstocking/$module" ] || fail "lib/binstocking/$module is not installed"
    [ -f "$prefix/app/$module" ] || fail "app/$module is not installed"
done
png_size() { # width x height from the PNG header
    local b
    read -r -a b < <(od -An -tu1 -j16 -N8 "$1")
    echo "$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))x$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))"
}
for program in quennet pellory; do
    entry=$prefix/share/applications/$program.desktop
    [ -f "$entry" ] || fail "the menu entry $program.desktop is not installed"
    desktop-file-validate "$entry" || fail "$program.desktop does not validate"
    exec=$(sed -n 's/^Exec=//p' "$entry")
    [ -x "$prefix/bin/$exec" ] || fail "$program.desktop starts '$exec', which is not in bin/"
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon.svg"
    for size in 16 22 24 32 48 64 128 256; do
        png=$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png
        [ -f "$png" ] || fail "no ${size}x${size} icon for $program"
        [ "$(png_size "$png")" = "${size}x${size}" ] || fail "$png is $(png_size "$png")"
    done
    # The window's class is the program's name with a capital, as Qt sets it from the application name.
    [ "$(sed -n 's/^StartupWMClass=//p' "$entry")" = "${program^}" ] || fail "$program.desktop: wrong StartupWMClass"
done

# --- The installed programs at work ----------------------------------------------------------
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/runtime
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 LANG=C.UTF-8 TZ=UTC
mkdir -p "$work/config/Pellory" "$work/config/Quennet" "$work/runtime" "$work/exports" "$work/orders"
chmod 700 "$work/runtime"
printf 'PARTNUM\tAPARTNUM\tPARTNUM1\tDESC1\tDESC2\tPRICE\tLOC\tMIN\tMAX\r\nP-100\tA-77\t1\tWidget\tBlue\t12.50\tBIN-4\t2\t10\r\n' \
    >"$work/exports/parts.txt"
printf 'ID\tNAME\tADDRESS\tCITY\tSTATE\tZIP\tPHONE\tCONTACT\r\nC1\tAcme Supply\t1 Main St\tSpringfield\tIL\t62701\t555-0100\tPat\r\n' \
    >"$work/exports/customers.txt"
printf '[Settings]\nPartsFile=%s\nCustomerFile=%s\n' "$work/exports" "$work/exports" >"$work/config/Pellory/Pellory.conf"
# A password in the clear, as a scripted install writes it, is protected at the start: the secret
# store's module is loaded then. Without a session bus the key file is used (made here, so no
# warning box waits for an answer).
printf '[Settings]\nOutPath=%s/\nFTPPassword=clear-text\n' "$work/orders" >"$work/config/Quennet/Quennet.conf"
mkdir -m 700 "$work/config/Quennet/keys"
head -c 32 /dev/urandom >"$work/config/Quennet/keys/password.key"
chmod 600 "$work/config/Quennet/keys/password.key"
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
device=$work/device
"$prefix/bin/handheld" init "$device" --user-name "Ann Seller" >/dev/null

hotsync() { # program: start it from bin/, press the handheld's HotSync button, end it
    LD_DEBUG=files "$prefix/bin/$1" >"$work/$1.out" 2>&1 &
    pids+=($!)
    "$prefix/bin/handheld" sync "$device" --wait 15 >"$work/sync.out" 2>&1 ||
        fail "HotSync with $1: $(cat "$work/sync.out" "$work/$1.out")"
    kill "${pids[-1]}"
    wait "${pids[-1]}" 2>/dev/null || true
}

data=$XDG_DATA_HOME/binstocking
hotsync pellory
for table in "${tables[@]}"; do
    [ -f "$data/$table" ] || fail "the data folder lacks $table"
done
grep -q "Transfer Customers: Successful" "$data/LogFile.txt" || fail "Pellory's HotSync: $(cat "$data/LogFile.txt")"
"$prefix/bin/handheld" show "$device" PARTS | grep -q "P-100" || fail "the parts did not reach the handheld"

"$prefix/bin/handheld" set-po "$device" C1 PO-77 >/dev/null
"$prefix/bin/handheld" order "$device" C1 P-100 5 >/dev/null
hotsync quennet
order=$work/orders/$(id -un)-2.txt
[ -f "$order" ] || fail "no order file $order: $(cat "$data/LogFile.txt")"
grep -q "^PO-77	C1	P-100	A-77	5	" "$order" || fail "order file: $(cat "$order")"
[ "$(grep -c 'End Sync' "$data/LogFile.txt")" = 2 ] || fail "both programs' entries belong in the shared log"
grep -q "file=$prefix/lib/binstocking/binstocking-keystore.so .*dynamically loaded" "$work/quennet.out" ||
    fail "Quennet did not load the secret store's module from lib/binstocking/"
grep -q "^FTPPassword=\"\?sodium:" "$work/config/Quennet/Quennet.conf" || fail "the password was not protected"

# Nothing was written beside the installed programs or into the installed tables.
[ -z "$(find "$prefix/bin" -type f ! -name quennet ! -name pellory ! -name handheld)" ] || fail "files appeared in bin/"
for table in "${tables[@]}"; do
    cmp -s "$prefix/share/binstocking/$table" "$build/tables/$table" || fail "share/binstocking/$table was changed"
done
echo "installation checked"
