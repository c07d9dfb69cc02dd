#!/usr/bin/env bash
# Load figures of the HTTP API, measured with wrk on loopback against the real server program:
#   1. requests per second of GET /queue/KEY with 64 connections;
#   2. the transfer rate of downloading a 200 MB artifact, and the server's resident memory
#      while it streams it (sampled every 50 ms).
#
# Usage: bench/api_load.sh [path/to/zarvel-builder] [seconds per run]
# The program defaults to build/test/src/zarvel-builder (built by scripts/test); runs last 10 s.
# Needs wrk and curl (scripts/install-deps). The server runs in single-site mode against a site
# that does not exist (the start-up fetch fails once, as it may in production); its request log
# goes to a file, as it would to a journal.
set -euo pipefail
cd "$(dirname "$0")/.."

program=$(realpath "${1:-build/test/src/zarvel-builder}")
[ -x "$program" ] || { echo "no server program at $program" >&2; exit 1; }
seconds=${2:-10}
key=bench-key-0123456789
work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
mkdir -p "$work/storage/builds"
head -c $((200 * 1024 * 1024)) /dev/urandom >"$work/storage/builds/bench.apk"

(cd "$work" && NO_COLOR=1 BUILDSERVER_SITE_RETRY=0 exec "$program" --key="$key" --host=127.0.0.1 --port="$port" \
  --site-url=http://127.0.0.1:9 >"$work/stdout.log" 2>"$work/stderr.log") &
server=$!
up=
for _ in $(seq 200); do
  if curl -fs "http://127.0.0.1:$port/" >/dev/null; then up=1; break; fi
  sleep 0.05
done
[ -n "$up" ] || { echo "the server did not start:" >&2; cat "$work/stderr.log" >&2; exit 1; }
pid=$server  # the subshell exec'd the program

rss() { awk '/^VmRSS/ {print $2}' "/proc/$pid/status"; }

echo "== GET /queue/KEY, 64 connections, ${seconds}s"
wrk -t2 -c64 -d"${seconds}s" --latency "http://127.0.0.1:$port/queue/$key" | tee "$work/queue.txt"

echo
echo "== GET /download/bench/KEY (200 MB), one connection, ${seconds}s"
before=$(rss)
peak=$before
wrk -t1 -c1 -d"${seconds}s" "http://127.0.0.1:$port/download/bench/$key" >"$work/download.txt" &
load=$!
while kill -0 "$load" 2>/dev/null; do
  now=$(rss)
  [ "$now" -gt "$peak" ] && peak=$now
  sleep 0.05
done
wait "$load"
cat "$work/download.txt"
single=$(curl -s -o /dev/null -w '%{speed_download}' "http://127.0.0.1:$port/download/bench/$key")

echo
echo "== summary"
echo "queue requests/s (64 connections):   $(awk '/Requests\/sec/ {print $2}' "$work/queue.txt")"
echo "download transfer/s (wrk, 1 conn):   $(awk '/Transfer\/sec/ {print $2}' "$work/download.txt")"
echo "download, one curl:                  $(awk -v b="$single" 'BEGIN {printf "%.0f MB/s", b / 1e6}')"
echo "server RSS before the download:      ${before} kB"
echo "server RSS peak during the download: ${peak} kB"
echo "server peak RSS over the whole run:  $(awk '/^VmHWM/ {print $2}' "/proc/$pid/status") kB"
