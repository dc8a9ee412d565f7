#!/usr/bin/env bash
# Whole tessaly-cli jobs against the simulator over a link with a round-trip
# time: builds Release in build-bench, starts the simulator and, per round
# trip, a latency relay in front of it, and prints wall time against the
# pacing floor and against the loopback run, CPU time and peak memory.
#
#   bash bench/link-bench.sh                 # round trips 0, 50 and 150 ms, one run each
#   RTTS="0 50" RUNS=3 CASES="200:text 200:images" bash bench/link-bench.sh
#
# A round trip of 0 talks to the simulator directly (loopback); any other goes
# through build-bench/bench/latency-relay with half of it in each direction.
# With RUNS above 1 each figure is the median of the runs (the lower middle one
# for an even count).
#
# Pacing floor: the workers start 100 ms apart and every claim of a page holds
# the job's page lock for 10 ms, the last empty claim of each worker included,
# so with W = min(pages, threads) workers a job cannot end before
# max(W x 100 ms, (pages + W) x 10 ms).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build-bench}
rtts=${RTTS:-0 50 150}
runs=${RUNS:-1}
threads=${THREADS:-20}
# pages:mode
cases=${CASES:-200:text 1000:text 200:images 1000:images}

if [ ! -x /usr/bin/time ]; then
  echo "link-bench: /usr/bin/time is missing (Debian package time; bash scripts/setup.sh)" >&2
  exit 1
fi

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTESSALY_BUILD_BENCH=ON >&2
cmake --build "$build" --target tessaly-cli tessaly-docservice latency-relay -j "${JOBS:-2}" >&2
cli="$build/app/tessaly-cli"

work=$(mktemp -d)
service_pid=""
relay_pid=""
stop_relay() {
  if [ -n "$relay_pid" ]; then
    kill "$relay_pid" 2>/dev/null || true
    wait "$relay_pid" 2>/dev/null || true
    relay_pid=""
  fi
}
cleanup() {
  stop_relay
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

wait_for_file() {
  local file=$1 pid=$2
  for _ in $(seq 1 100); do
    [ -s "$file" ] && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  [ -s "$file" ]
}

"$build/sim/tessaly-docservice" --ca-out "$work/ca.pem" --ready-file "$work/ready" \
  >"$work/service.out" 2>&1 &
service_pid=$!
wait_for_file "$work/ready" "$service_pid" || {
  cat "$work/service.out" >&2
  echo "link-bench: the simulator did not start" >&2
  exit 1
}
read -r http_port https_port <"$work/ready"
export TESSALY_CA_BUNDLE="$work/ca.pem"
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy

floor_of() {
  awk -v p="$1" -v t="$threads" 'BEGIN {
    w = p < t ? p : t; a = w * 0.100; b = (p + w) * 0.010; printf "%.2f", (a > b ? a : b) }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { printf "%s", v[int((NR + 1) / 2)] }'; }

printf '%-12s %6s %8s %7s %8s %9s %7s %9s %9s %s\n' \
  case rtt_ms wall_s floor_s x_floor x_loopback cpu_s cpu_ms/pg peak_MiB notes
declare -A loopback
for rtt in $rtts; do
  stop_relay
  if [ "$rtt" -eq 0 ]; then
    to_http=$http_port
    to_https=$https_port
  else
    rm -f "$work/relay-ready"
    "$build/bench/latency-relay" --delay-ms $((rtt / 2)) --ready-file "$work/relay-ready" \
      "$http_port" "$https_port" >"$work/relay.out" 2>&1 &
    relay_pid=$!
    wait_for_file "$work/relay-ready" "$relay_pid" || {
      cat "$work/relay.out" >&2
      echo "link-bench: the relay did not start" >&2
      exit 1
    }
    read -r to_http to_https <"$work/relay-ready"
  fi
  export TESSALY_CONNECT_TO="wenku.baidu.com:443:127.0.0.1:$to_https,wenku.baidu.com:80:127.0.0.1:$to_http"

  for entry in $cases; do
    pages=${entry%%:*}
    mode=${entry##*:}
    options=()
    [ "$mode" = images ] && options+=(--images)
    : >"$work/walls"
    : >"$work/cpus"
    : >"$work/peaks"
    : >"$work/notes"
    for _ in $(seq 1 "$runs"); do
      out=$(mktemp -d "$work/out.XXXXXX")
      status=0
      /usr/bin/time -f "%e %U %S %M" -o "$work/time" \
        "$cli" -q -t "$threads" -d "$out" "${options[@]}" \
        "https://wenku.baidu.com/view/gen$pages.html" >"$work/text" 2>"$work/err" || status=$?
      read -r wall user sys peak <"$work/time"
      echo "$wall" >>"$work/walls"
      awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f\n", u + s }' >>"$work/cpus"
      echo "$peak" >>"$work/peaks"
      if [ "$status" -ne 0 ]; then
        echo "exit=$status" >>"$work/notes"
        head -n 3 "$work/err" >&2
      fi
      if [ "$mode" = images ]; then
        echo "images=$(find "$out" -name '*.png' | wc -l)" >>"$work/notes"
      fi
      rm -rf "$out"
    done
    notes=$(sort -u "$work/notes" | tr '\n' ' ')
    wall=$(median <"$work/walls")
    cpu=$(median <"$work/cpus")
    peak=$(median <"$work/peaks")
    key="$pages:$mode"
    [ "$rtt" -eq 0 ] && loopback[$key]=$wall
    floor=$(floor_of "$pages")
    awk -v c="$key" -v r="$rtt" -v w="$wall" -v f="$floor" -v l="${loopback[$key]:-}" \
      -v cpu="$cpu" -v p="$pages" -v m="$peak" -v n="$notes" 'BEGIN {
        xl = l == "" ? "-" : sprintf("%.2f", w / l)
        printf "%-12s %6d %8.2f %7.2f %8.2f %9s %7.2f %9.2f %9.1f %s\n",
          c, r, w, f, w / f, xl, cpu, cpu * 1000 / p, m / 1024, n }'
  done
done
