#!/usr/bin/env bash
# The API's HTTP layer side by side with a Go net/http peer (bench/go-peer: the same /queue answer,
# key check and request log line, downloads with http.ServeContent), both on loopback, with the
# same wrk runs alternating between them so that other load on the machine falls on both alike:
#   1. requests per second of GET /queue/KEY, 64 connections;
#   2. download throughput of a 200 MB artifact, 4 connections;
#   3. each server's resident memory (VmRSS) with 10,000 idle keep-alive connections open.
# Prints each run and the ratio of the medians (ours / Go's).
#
# Usage: bench/http_compare.sh [path/to/zarvel-builder] [seconds per run] [rounds]
# The program defaults to build/test/src/zarvel-builder; 5 s runs, 3 rounds. Needs wrk, curl,
# python3 and Go (/usr/local/go/bin/go or go on PATH). Both servers' request logs go to files.
set -euo pipefail
cd "$(dirname "$0")/.."

program=$(realpath "${1:-build/test/src/zarvel-builder}")
[ -x "$program" ] || { echo "no server program at $program" >&2; exit 1; }
seconds=${2:-5}
rounds=${3:-3}
go=$(command -v go || echo /usr/local/go/bin/go)
key=bench-key-0123456789
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

freeport() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'; }
waitup() {
  for _ in $(seq 200); do
    if curl -fs "http://127.0.0.1:$1/queue/$key" >/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "server on port $1 did not start" >&2
  exit 1
}

(cd bench/go-peer && "$go" build -o "$work/go-peer" .)
mkdir -p "$work/storage/builds"
head -c $((200 * 1024 * 1024)) /dev/urandom >"$work/storage/builds/bench.apk"

ulimit -n "$(ulimit -Hn)"
ours=$(freeport)
(cd "$work" && NO_COLOR=1 BUILDSERVER_SITE_RETRY=0 exec "$program" --key="$key" --host=127.0.0.1 --port="$ours" \
  --site-url=http://127.0.0.1:9 >"$work/ours.log" 2>"$work/ours.err") &
pids+=($!)
ours_pid=$!
peer=$(freeport)
"$work/go-peer" -listen "127.0.0.1:$peer" -key "$key" -builds "$work/storage/builds" >"$work/peer.log" 2>"$work/peer.err" &
pids+=($!)
peer_pid=$!
waitup "$ours"
waitup "$peer"

rps() { wrk -t2 -c64 -d"${seconds}s" "http://127.0.0.1:$1/queue/$key" | awk '/^Requests\/sec/ {print $2}'; }
# Bytes per second over the run, from wrk's transfer rate.
throughput() {
  wrk -t2 -c4 -d"${seconds}s" "http://127.0.0.1:$1/download/bench/$key" | awk '/^Transfer\/sec/ {
    v = $2; u = v; sub(/[0-9.]+/, "", u); sub(/[A-Za-z]+/, "", v)
    m = (u == "GB") ? 1073741824 : (u == "MB") ? 1048576 : (u == "KB") ? 1024 : 1
    printf "%.0f\n", v * m }'
}
median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

: >"$work/q.ours"; : >"$work/q.peer"; : >"$work/d.ours"; : >"$work/d.peer"
for round in $(seq "$rounds"); do
  # Alternate which goes first.
  if [ $((round % 2)) -eq 1 ]; then order="ours peer"; else order="peer ours"; fi
  for who in $order; do
    port=$ours; [ "$who" = peer ] && port=$peer
    q=$(rps "$port"); echo "$q" >>"$work/q.$who"
    d=$(throughput "$port"); echo "$d" >>"$work/d.$who"
    printf 'round %d  %-4s  /queue %10.0f req/s   download %7.0f MB/s\n' "$round" "$who" "$q" "$(echo "$d / 1048576" | bc -l)"
  done
done

qo=$(median <"$work/q.ours"); qp=$(median <"$work/q.peer")
do_=$(median <"$work/d.ours"); dp=$(median <"$work/d.peer")
echo
printf '/queue     ours %10.0f req/s   Go %10.0f req/s   ratio %.2f\n' "$qo" "$qp" "$(echo "$qo / $qp" | bc -l)"
printf 'download   ours %7.0f MB/s      Go %7.0f MB/s      ratio %.2f\n' "$(echo "$do_ / 1048576" | bc -l)" \
  "$(echo "$dp / 1048576" | bc -l)" "$(echo "$do_ / $dp" | bc -l)"

# Idle connections: 10,000 (or what the descriptor limit allows) opened with one request each.
idle=$(($(ulimit -n) - 500)); [ "$idle" -gt 10000 ] && idle=10000
for who in ours peer; do
  port=$ours; pid=$ours_pid; [ "$who" = peer ] && { port=$peer; pid=$peer_pid; }
  printf '%-4s  ' "$who"
  python3 - "$port" "$idle" "$key" "$pid" <<'PY'
import socket, sys, selectors
port, count, key, pid = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
def rss():
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
before = rss()
socks = []
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(f"GET /queue/{key} HTTP/1.1\r\nHost: b\r\n\r\n".encode())
    socks.append(s)
for s in socks:
    s.recv(4096)
after = rss()
print(f"{count} idle connections: resident {before} KiB before, {after} KiB with them open", flush=True)
for s in socks:
    s.close()
PY
done
