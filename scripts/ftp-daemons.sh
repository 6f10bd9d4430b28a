#!/usr/bin/env bash
# Real FTP daemons for the delivery tests, on 127.0.0.1 only, with everything in STATE_DIR:
#   vsftpd demanding TLS (explicit FTPS, AUTH TLS) from an anonymous user who may write the folder
#     "in box" of STATE_DIR/ftps/root; its certificate is signed by a throw-away authority,
#     STATE_DIR/tls/ca.pem, made by CERT_TOOL (the tests' make_test_certificates);
#   OpenSSH's sshd speaking SFTP only, to the user who ran this script, with a throw-away host key
#     and a throw-away user key; STATE_DIR/ssh/home is a home folder whose .ssh holds that key and
#     a known_hosts file for the daemon (and ssh/known_hosts.other a wrong key for it).
# STATE_DIR/ports lists "FTPS <port>" and "SFTP <port>", STATE_DIR/sftp-user the log-in name.
#   scripts/ftp-daemons.sh start STATE_DIR CERT_TOOL
#   scripts/ftp-daemons.sh stop STATE_DIR          stops only the daemons start started
# Needs root or password-less sudo, and the packages vsftpd, openssh-server and openssl.
set -euo pipefail

action="${1:-}"
state="${2:-}"
cert_tool="${3:-}"
usage() {
    echo "usage: $0 start STATE_DIR CERT_TOOL | stop STATE_DIR" >&2
    exit 2
}
[ -n "$action" ] && [ -n "$state" ] || usage

die() {
    echo "ftp-daemons: $*" >&2
    exit 1
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo -n "$@" || die "needs root or password-less sudo for: $*"
    fi
}

# Running, and not a zombie that no one reaped yet.
alive() {
    [ -n "$1" ] && [ -r "/proc/$1/stat" ] && [ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" != Z ]
}

# A port from 20000 to 32000 that nothing listens on now: below the kernel's ephemeral range, where
# no outgoing connection takes it meanwhile.
free_port() {
    /usr/bin/python3 - <<'EOF'
import random, socket
for _ in range(200):
    port = random.randint(20000, 32000)
    with socket.socket() as probe:
        try:
            probe.bind(("127.0.0.1", port))
        except OSError:
            continue
        print(port)
        break
EOF
}

accepts() {
    /usr/bin/python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1).close()' \
        "$1" 2>/dev/null
}

# What a daemon wrote to its log, or its command when it wrote nothing (vsftpd is silent about
# a configuration it cannot use).
said() {
    local log="$1"
    shift
    if [ -s "$log" ]; then cat "$log"; else echo "nothing (command: $*)"; fi
}

# Starts "$@" (its configuration written for port) as root in a session of its own, so that
# stop can end it with the sessions it forked, and waits until it listens. A daemon that dies or
# stays deaf for 10 s fails the start with its own words.
start_daemon() {
    local name="$1" log="$2" port="$3"
    shift 3
    local pid
    pid=$(as_root sh -c 'log="$1"; shift; setsid "$@" </dev/null >"$log" 2>&1 & echo $!' sh "$log" "$@")
    echo "$pid" >"$state/$name.pid"
    local deadline=$((SECONDS + 10))
    while [ "$SECONDS" -lt "$deadline" ]; do
        alive "$pid" || die "$name did not start; it said: $(said "$log" "$@")"
        if accepts "$port"; then
            sleep 0.2 # a daemon that lost the port to another program ends at once
            alive "$pid" || die "$name did not start; it said: $(said "$log" "$@")"
            return 0
        fi
        sleep 0.2
    done
    die "$name does not listen on 127.0.0.1:$port after 10 s; it said: $(said "$log" "$@")"
}

start_ftps() {
    command -v /usr/sbin/vsftpd >/dev/null || die "vsftpd is missing: install vsftpd (scripts/setup.sh does)"
    getent passwd ftp >/dev/null || die "vsftpd's user ftp is missing: reinstall vsftpd"
    local dir="$state/ftps"
    mkdir -p "$dir/root/in box"
    chmod 0755 "$dir/root"       # vsftpd refuses an anonymous root its user could write
    chmod 0777 "$dir/root/in box" # the anonymous user writes here, the tests look and clean up
    as_root mkdir -p "$dir/empty"
    as_root chmod 0555 "$dir/empty"
    local port
    port=$(free_port)
    cat >"$dir/vsftpd.conf" <<EOF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=YES
local_enable=NO
no_anon_password=YES
ftp_username=ftp
anon_root=$dir/root
write_enable=YES
anon_upload_enable=YES
anon_other_write_enable=YES
anon_mkdir_write_enable=NO
anon_umask=022
ssl_enable=YES
allow_anon_ssl=YES
force_anon_logins_ssl=YES
force_anon_data_ssl=YES
rsa_cert_file=$state/tls/server.pem
rsa_private_key_file=$state/tls/server.key
ssl_ciphers=HIGH
secure_chroot_dir=$dir/empty
connect_from_port_20=NO
xferlog_enable=NO
syslog_enable=NO
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
EOF
    start_daemon vsftpd "$state/vsftpd.log" "$port" /usr/sbin/vsftpd "$dir/vsftpd.conf"
    echo "FTPS $port" >>"$state/ports"
}

start_sftp() {
    [ -x /usr/sbin/sshd ] || die "sshd is missing: install openssh-server (scripts/setup.sh does)"
    local dir="$state/ssh" user port
    user=$(id -un)
    mkdir -p "$dir/home/.ssh" "$state/sftp/in box"
    chmod 0700 "$dir/home/.ssh"
    ssh-keygen -q -t ed25519 -N '' -C "delivery tests" -f "$dir/host_key"
    ssh-keygen -q -t ed25519 -N '' -C "delivery tests" -f "$dir/other_host_key"
    ssh-keygen -q -t ed25519 -N '' -C "delivery tests" -f "$dir/home/.ssh/id_ed25519"
    cp "$dir/home/.ssh/id_ed25519.pub" "$dir/authorized_keys"
    port=$(free_port)
    echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$dir/host_key.pub")" >"$dir/home/.ssh/known_hosts"
    echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$dir/other_host_key.pub")" >"$dir/known_hosts.other"
    # The test key alone, SFTP alone, this user alone.
    cat >"$dir/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
AddressFamily inet
HostKey $dir/host_key
PidFile none
AuthorizedKeysFile $dir/authorized_keys
StrictModes no
AuthenticationMethods publickey
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
PermitRootLogin prohibit-password
AllowUsers $user
AllowTcpForwarding no
AllowAgentForwarding no
X11Forwarding no
PermitTTY no
ForceCommand internal-sftp
Subsystem sftp internal-sftp
EOF
    as_root mkdir -p /run/sshd # sshd's own empty folder, made at boot where sshd is a service
    start_daemon sshd "$state/sshd.log" "$port" /usr/sbin/sshd -D -e -f "$dir/sshd_config"
    echo "SFTP $port" >>"$state/ports"
    echo "$user" >"$state/sftp-user"
}

start() {
    [ -x "$cert_tool" ] || die "the certificate tool \"$cert_tool\" is missing: build the tests first"
    [ -d "$state" ] && stop # what an interrupted run left behind
    mkdir -p "$state"
    touch "$state/.ftp-daemons" # stop removes no folder without it
    "$cert_tool" "$state/tls" || die "no test certificates"
    : >"$state/ports"
    start_ftps
    start_sftp
    echo "ftp-daemons: listening on 127.0.0.1: $(tr '\n' ' ' <"$state/ports")"
}

stop_daemon() {
    local name="$1" pid
    [ -f "$state/$name.pid" ] || return 0
    pid=$(cat "$state/$name.pid")
    if alive "$pid"; then
        as_root kill -- "-$pid" 2>/dev/null || as_root kill "$pid" 2>/dev/null || true
        for _ in $(seq 1 50); do
            alive "$pid" || break
            sleep 0.1
        done
        alive "$pid" && die "$name $pid did not stop"
    fi
    rm -f "$state/$name.pid"
}

stop() {
    [ -d "$state" ] || return 0
    stop_daemon vsftpd
    stop_daemon sshd
    [ -f "$state/.ftp-daemons" ] || die "$state was not made by $0 start: not removed"
    # Files the daemons made belong to their users.
    as_root rm -rf "$state"
    echo "ftp-daemons: stopped"
}

case "$action" in
start) start ;;
stop) stop ;;
*) usage ;;
esac
