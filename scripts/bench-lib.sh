# Shared parts of the side-by-side scripts against LÖVE (sourced, not run):
# installing the peer, building the release programs, the machine's load
# average, alternating rounds with the median of their ratios, and the GL
# count mode. A script sets BENCH_NAME before sourcing this file.
#
# The machine's speed drifts by tens of percent from minute to minute and a
# busy machine hides the engine's own cost behind the rasteriser's threads,
# so a figure counts for a target only when the load average was at most
# BENCH_QUIET_LOAD (2) both before and after the rounds.
# With its default threads (one a core) the rasteriser's own rounds lift the
# load average past 2; LP_NUM_THREADS=0 draws on each program's own thread,
# the same for both, so that a quiet machine stays quiet.

BENCH_QUIET_LOAD="${BENCH_QUIET_LOAD:-2}"

bench_fail() { echo "$BENCH_NAME: $*" >&2; exit 2; }

# Installs the Debian packages named when they are missing (the peer and
# the tracer are needed only by these scripts, so not in scripts/setup).
bench_need_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "$BENCH_NAME: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# A whole number above 0 from the variable named, or its default.
bench_count() {
  local value="${!1:-$2}"
  case "$value" in
    ''|0|*[!0-9]*) bench_fail "$1 must be a whole number above 0" ;;
  esac
  echo "$value"
}

# Builds the targets with the release settings into BENCH_BUILD
# (QM_BENCH_BUILD names another folder).
bench_build() {
  if [ -n "${QM_BENCH_BUILD:-}" ]; then
    BENCH_BUILD="$QM_BENCH_BUILD"
    cmake -S . -B "$BENCH_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_BUILD_BENCH=ON >/dev/null
    cmake --build "$BENCH_BUILD" --target "$@" -j "${JOBS:-4}"
  else
    BENCH_BUILD=build/release
    cmake --preset release >/dev/null
    cmake --build --preset release --target "$@" -j "${JOBS:-4}"
  fi
}

# The one-minute load average.
bench_load() { cut -d' ' -f1 /proc/loadavg; }

# Prints and keeps the load average before the rounds.
bench_load_before() {
  BENCH_LOAD_BEFORE=$(bench_load)
  echo "load average before: $BENCH_LOAD_BEFORE"
  bench_others_start
}

# The load average after the rounds counts the rounds' own threads (the
# rasteriser runs one a core), so what else the machine did meanwhile is
# sampled apart: twice a second, the runnable threads of every session but
# this script's.
bench_others_start() {
  BENCH_OTHERS=$(mktemp)
  python3 - "$(ps -o sid= -p $$ | tr -d ' ')" "$BENCH_OTHERS" <<'PY' &
import os, sys, time
ours, out = sys.argv[1], sys.argv[2]
samples = []
while os.path.getsize(out) == 0 or open(out).read() != "stop":
    running = 0
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            for tid in os.listdir("/proc/%s/task" % pid):
                with open("/proc/%s/task/%s/stat" % (pid, tid)) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if fields[0] == "R" and fields[3] != ours:
                    running += 1
        except OSError:
            pass
    samples.append(running)
    time.sleep(0.5)
with open(out, "w") as f:
    f.write("%.2f" % (sum(samples) / max(len(samples), 1)))
PY
  BENCH_OTHERS_PID=$!
}

bench_others_stop() {
  printf stop >"$BENCH_OTHERS"
  wait "$BENCH_OTHERS_PID" 2>/dev/null || true
  BENCH_OTHERS_MEAN=$(cat "$BENCH_OTHERS")
  rm -f "$BENCH_OTHERS"
}

# Prints the load average after the rounds and, to tell the rounds' own
# threads from other work, the other sessions' mean runnable threads during
# them; sets BENCH_QUIET to yes when the load before and after are both at
# most BENCH_QUIET_LOAD.
bench_load_after() {
  BENCH_LOAD_AFTER=$(bench_load)
  bench_others_stop
  echo "load average after: $BENCH_LOAD_AFTER (other sessions' runnable threads during the rounds: $BENCH_OTHERS_MEAN on average)"
  BENCH_QUIET=$(awk -v a="$BENCH_LOAD_BEFORE" -v b="$BENCH_LOAD_AFTER" -v q="$BENCH_QUIET_LOAD" \
    'BEGIN { print (a + 0 <= q + 0 && b + 0 <= q + 0) ? "yes" : "no" }')
}

# Median of the numbers on standard input, one a line.
bench_median() {
  sort -g | awk '{ r[NR] = $1 } END {
    if (NR == 0) exit 1
    m = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
    printf "%.4f\n", m
  }'
}

# Runs ROUNDS rounds of the two shell functions named (each prints its
# figure, or nothing when its run failed), the first one first in odd
# rounds and second in even ones, and prints each round's figures and
# ratio first/second. Sets BENCH_RATIOS (one a line) and BENCH_FIRST /
# BENCH_SECOND (the last round's figures).
bench_rounds() {
  local rounds="$1" first="$2" second="$3" label1="$4" label2="$5"
  local round a b
  BENCH_RATIOS=""
  printf '%-6s %10s %10s %8s\n' round "$label1" "$label2" ratio
  for round in $(seq 1 "$rounds"); do
    if [ $((round % 2)) -eq 1 ]; then
      a=$($first); b=$($second)
    else
      b=$($second); a=$($first)
    fi
    if [ -z "$a" ] || [ -z "$b" ]; then
      printf '%-6s %10s %10s %8s\n' "$round" "${a:--}" "${b:--}" -
      continue
    fi
    local r
    r=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / b }')
    printf '%-6s %10s %10s %8.2f\n' "$round" "$a" "$b" "$r"
    BENCH_RATIOS+="$r"$'\n'
    BENCH_FIRST="$a"
    BENCH_SECOND="$b"
  done
}

# Prints the median ratio against its target ("ge 1.5" or "le 1.0") and
# whether it counts (load averages at most BENCH_QUIET_LOAD); fails when no
# round gave both figures.
bench_verdict() {
  local what="$1" op="$2" target="$3"
  local n median
  n=$(printf '%s' "$BENCH_RATIOS" | grep -c . || true)
  if [ "$n" -eq 0 ]; then
    echo "$BENCH_NAME: no round gave both figures" >&2
    return 1
  fi
  median=$(printf '%s' "$BENCH_RATIOS" | bench_median)
  awk -v m="$median" -v n="$n" -v op="$op" -v t="$target" -v what="$what" -v quiet="$BENCH_QUIET" \
    -v a="$BENCH_LOAD_BEFORE" -v b="$BENCH_LOAD_AFTER" -v o="$BENCH_OTHERS_MEAN" -v q="$BENCH_QUIET_LOAD" 'BEGIN {
    met = (op == "ge") ? (m >= t) : (m <= t)
    printf "ratio %.2f (median of %d rounds, %s; target %s %.2f: %s)\n", m, n, what,
      (op == "ge") ? "at least" : "at most", t, met ? "met" : "not met"
    if (quiet != "yes")
      printf "NOT COUNTING: load average %s before and %s after, other work %s, above %s\n", a, b, o, q
  }'
}

# The GL figures of one frame of each program: quillmere counts its own
# (QM_GL_COUNT; apitrace cannot follow its persistently mapped buffers), the
# peer is traced with apitrace. Runs the two commands given (strings for sh
# -c, run from the repository) for a few seconds each and prints per frame
# (the median over the frames after the first five) the GL calls, draw
# calls, bytes uploaded, passes and state changes.
bench_gl_counts() {
  local tmpdir="$1" qm_cmd="$2" peer_cmd="$3"
  bench_need_packages apitrace
  echo "GL per frame (median of the frames after the first five):"
  QM_GL_COUNT=1 sh -c "$qm_cmd" >"$tmpdir/count.log" 2>&1 || true
  if grep -q '^gl per frame:' "$tmpdir/count.log"; then
    sed -n 's/^gl per frame: /quillmere  /p' "$tmpdir/count.log" | tail -n 1
  else
    echo "quillmere: no counts"; tail -n 5 "$tmpdir/count.log"
  fi
  rm -f "$tmpdir/peer.trace"
  timeout 300 apitrace trace --api egl -o "$tmpdir/peer.trace" sh -c "$peer_cmd" >"$tmpdir/peer.trace.log" 2>&1 || true
  if [ -s "$tmpdir/peer.trace" ]; then
    python3 scripts/bench-gl-frame.py love "$tmpdir/peer.trace"
  else
    echo "love: no trace"; tail -n 5 "$tmpdir/peer.trace.log"
  fi
}
