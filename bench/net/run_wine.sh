#!/bin/sh
# Download benchmark on Windows' transport: a download task on WinINet, run
# by the probe program under Wine, against the curl tool run natively, over
# loopback, from a lighttpd serving one large file. Wine's own overhead is in
# the task's figures. Builds what it needs first (MinGW-w64 and wine needed).
#
#   bench/net/run_wine.sh [rounds] [size in MiB]
set -eu
ROUNDS=${1:-4}
SIZE_MIB=${2:-512}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${RB_BENCH_BUILD:-$ROOT/build-bench}
PROBE_BUILD=$BUILD/wine-probe

cmake -S "$ROOT" -B "$PROBE_BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
  -DRB_CORE_ONLY=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$PROBE_BUILD" --target rb_wininet_probe -j2 >/dev/null
PROBE=$PROBE_BUILD/bin/rb_wininet_probe.exe

export WINEPREFIX="$BUILD/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  WINEARCH=win64 LC_ALL=C.UTF-8
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
wineserver -p10

WORK=$(mktemp -d "${TMPDIR:-/tmp}/rb-net-bench.XXXXXX")
SERVER_PID=
cleanup() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

mkdir -p "$WORK/www" "$WORK/out"
head -c "$((SIZE_MIB * 1024 * 1024))" /dev/urandom > "$WORK/www/big.bin"
PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$WORK/lighttpd.conf" <<CONF
server.document-root = "$WORK/www"
server.bind = "127.0.0.1"
server.port = $PORT
server.errorlog = "$WORK/lighttpd-error.log"
server.modules = ()
mimetype.assign = (".bin" => "application/octet-stream")
CONF
lighttpd -D -f "$WORK/lighttpd.conf" &
SERVER_PID=$!
i=0
until curl -s -o /dev/null "http://127.0.0.1:$PORT/big.bin" -r 0-0; do
  i=$((i + 1)); [ $i -lt 50 ] || { echo "server did not start" >&2; exit 1; }
  sleep 0.1
done
URL="http://127.0.0.1:$PORT/big.bin"
TASK_FILE=$WORK/out/by-task.bin
CURL_FILE=$WORK/out/by-curl.bin
WIN_TASK_FILE="Z:$(echo "$TASK_FILE" | tr / '\\')"

echo "lighttpd on 127.0.0.1:$PORT, file ${SIZE_MIB} MiB, $ROUNDS rounds"
task() {
  rm -f "$TASK_FILE"
  line=$(wine "$PROBE" download "$URL" "$WIN_TASK_FILE" | tr -d '\r')
  case "$line" in *outcome=2*) ;; *) echo "task incomplete: $line" >&2; exit 1 ;; esac
  echo "$line" | sed -n 's/.*seconds=\([0-9.]*\) cpu=\([0-9.]*\).*/\1 \2/p'
}
by_curl() {
  rm -f "$CURL_FILE"
  /usr/bin/time -f '%e %U %S' curl -s -o "$CURL_FILE" "$URL" 2>&1 | awk '{print $1, $2 + $3}'
}
: > "$WORK/task.txt"
: > "$WORK/curl.txt"
round=1
while [ $round -le "$ROUNDS" ]; do
  # Alternate who goes first, so neither always meets a warm or cold cache.
  if [ $((round % 2)) -eq 1 ]; then t=$(task); c=$(by_curl); else c=$(by_curl); t=$(task); fi
  if [ $round -eq 1 ]; then
    cmp -s "$TASK_FILE" "$WORK/www/big.bin" || { echo "task's copy differs" >&2; exit 1; }
  fi
  echo "$t" >> "$WORK/task.txt"
  echo "$c" >> "$WORK/curl.txt"
  echo "round $round: task (s, CPU s) $t | curl $c"
  round=$((round + 1))
done
python3 - "$WORK/task.txt" "$WORK/curl.txt" "$SIZE_MIB" <<'PY'
import statistics, sys
task = [list(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
curl = [list(map(float, l.split())) for l in open(sys.argv[2]) if l.strip()]
mib = float(sys.argv[3])
tr = statistics.median(mib / t[0] for t in task)
cr = statistics.median(mib / c[0] for c in curl)
tc = statistics.median(t[1] / (mib / 1024) for t in task)
cc = statistics.median(c[1] / (mib / 1024) for c in curl)
print(f"medians: task on WinINet under Wine {tr:8.1f} MiB/s {tc:5.2f} CPU s/GiB (whole process)")
print(f"         curl tool, native            {cr:8.1f} MiB/s {cc:5.2f} CPU s/GiB")
print(f"throughput ratio task/curl: {tr / cr:.3f}; CPU per GiB ratio: {tc / cc:.3f}")
PY
