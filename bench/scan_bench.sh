#!/usr/bin/env bash
# Messages per second for every way of scanning, in one run on one corpus of GTUBE
# and ham messages: the SpamAssassin program, Norvane's spamd client with 1, 2 and 4
# parallel scans, the same client over TLS at 1 and 2 scans, a sequential spamc loop and
# xargs -P2 spamc.
# Usage: bench/scan_bench.sh [BUILD_DIR] [MESSAGES]   (needs spamd, spamc and openssl installed)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
count=${2:-60}
bench="$build/bench/scan_bench"
work=$(mktemp -d)
trap 'for p in "$work"/*.pid; do kill "$(cat "$p" 2>/dev/null)" 2>/dev/null || true; done; rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/small"
for i in $(seq 1 "$count"); do
  if (( i % 2 )); then cp "$root/samples/spam-gtube.msg" "$work/corpus/$i.msg"; else cp "$root/samples/ham.msg" "$work/corpus/$i.msg"; fi
done
# The program costs seconds per message: a smaller sample of the same corpus does.
for i in 1 2 3 4 5 6; do cp "$work/corpus/$i.msg" "$work/small/"; done

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
user=(); [ "$(id -u)" -eq 0 ] && user=(--username=nobody)
spamd --listen="127.0.0.1:$port" --nouser-config --local --syslog=stderr --max-children=4 --min-children=4 \
  --pidfile="$work/spamd.pid" --helper-home-dir="$work" "${user[@]}" -d 2>"$work/spamd.log"
for _ in $(seq 1 120); do spamc -d 127.0.0.1 -p "$port" -K >/dev/null 2>&1 && break; sleep 0.5; done
spamc -d 127.0.0.1 -p "$port" < "$work/corpus/1.msg" >/dev/null  # warm up

# The same spamd set-up over TLS, its certificate for localhost signed by a CA made here.
tls="$work/tls"; mkdir -m 755 "$tls"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=bench-ca -addext basicConstraints=critical,CA:TRUE \
  -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
printf 'subjectAltName=DNS:localhost\n' > "$tls/server.ext"
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 2 \
  -extfile "$tls/server.ext" -out "$tls/server.pem" 2>/dev/null
chmod 644 "$tls/server.key"  # spamd's children serve as nobody
tls_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
spamd --listen="ssl:127.0.0.1:$tls_port" --server-cert="$tls/server.pem" --server-key="$tls/server.key" \
  --nouser-config --local --syslog=stderr --max-children=4 --min-children=4 \
  --pidfile="$work/spamd-tls.pid" --helper-home-dir="$work" "${user[@]}" -d 2>"$work/spamd-tls.log"
for _ in $(seq 1 120); do
  openssl s_client -connect "127.0.0.1:$tls_port" -CAfile "$tls/ca.pem" </dev/null >/dev/null 2>&1 && break
  sleep 0.5
done
"$bench" "$work/small" "ssl:localhost:$tls_port" 1 "$tls/ca.pem" >/dev/null  # warm up

rate() { python3 -c "print(f'{$1 / $2:.3f}')"; }
timed() { local start end; start=$(date +%s.%N); "$@"; end=$(date +%s.%N); python3 -c "print($end - $start)"; }
spamc_loop() { for f in "$work"/corpus/*.msg; do spamc -d 127.0.0.1 -p "$port" < "$f" > /dev/null; done; }
spamc_xargs() { ls "$work"/corpus/*.msg | xargs -P2 -I{} sh -c "spamc -d 127.0.0.1 -p $port < {} > /dev/null"; }

program=$("$bench" "$work/small" - 1)
p1=$("$bench" "$work/corpus" "127.0.0.1:$port" 1)
p2=$("$bench" "$work/corpus" "127.0.0.1:$port" 2)
p4=$("$bench" "$work/corpus" "127.0.0.1:$port" 4)
t1=$("$bench" "$work/corpus" "ssl:localhost:$tls_port" 1 "$tls/ca.pem")
t2=$("$bench" "$work/corpus" "ssl:localhost:$tls_port" 2 "$tls/ca.pem")
loop=$(rate "$count" "$(timed spamc_loop)")
xargs2=$(rate "$count" "$(timed spamc_xargs)")

python3 - "$program" "$p1" "$p2" "$p4" "$loop" "$xargs2" "$t1" "$t2" <<'PY'
import sys
program, p1, p2, p4, loop, xargs2, t1, t2 = map(float, sys.argv[1:])
rows = [("SpamAssassin program", program), ("spamd client, 1 scan at a time", p1),
        ("spamd client, 2 at once", p2), ("spamd client, 4 at once", p4),
        ("spamd client over TLS, 1 scan", t1), ("spamd client over TLS, 2 at once", t2),
        ("spamc, sequential loop", loop), ("xargs -P2 spamc", xargs2)]
for name, value in rows:
    print(f"{name:32s} {value:7.2f} msg/s   {value / loop:5.2f} x the spamc loop")
print()
print(f"targets: 1 scan >= spamc loop: {'met' if p1 >= loop else 'MISSED'} ({p1 / loop:.2f}x); "
      f"2 at once >= 1.4x loop: {'met' if p2 >= 1.4 * loop else 'MISSED'} ({p2 / loop:.2f}x); "
      f"2 at once >= xargs -P2: {'met' if p2 >= xargs2 else 'MISSED'} ({p2 / xargs2:.2f}x)")
print(f"TLS against plain TCP: {t1 / p1:.2f}x at 1 scan, {t2 / p2:.2f}x at 2 at once")
PY
