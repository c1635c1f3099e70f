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
# (QM_BENCH_BUILD names another folder), JOBS at a time (default 4).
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
# them; sets BENCH_QUIET to yes when the load before is at most
# BENCH_QUIET_LOAD and other work during the rounds at most
# BENCH_QUIET_OTHERS. The load after is printed but does not decide: it
# counts the rounds' own rasteriser threads.
bench_load_after() {
  BENCH_LOAD_AFTER=$(bench_load)
  bench_others_stop
  echo "load average after: $BENCH_LOAD_AFTER (other sessions' runnable threads during the rounds: $BENCH_OTHERS_MEAN on average)"
  BENCH_QUIET=$(awk -v a="$BENCH_LOAD_BEFORE" -v o="$BENCH_OTHERS_MEAN" -v q="$BENCH_QUIET_LOAD" \
    -v oq="${BENCH_QUIET_OTHERS:-0.25}" 'BEGIN { print (a + 0 <= q + 0 && o + 0 <= oq + 0) ? "yes" : "no" }')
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
    -v a="$BENCH_LOAD_BEFORE" -v b="$BENCH_LOAD_AFTER" -v o="$BENCH_OTHERS_MEAN" -v q="$BENCH_QUIET_LOAD" -v oq="${BENCH_QUIET_OTHERS:-0.25}" \
    -v threads="${LP_NUM_THREADS:-}" 'BEGIN {
    met = (op == "ge") ? (m >= t) : (m <= t)
    if (quiet != "yes")
      printf "NOT COUNTING: load average %s before (at most %s), other work %s during the rounds (at most %s)\n", a, q, o, oq
    if (threads != "")
      printf "NOT COUNTING: LP_NUM_THREADS=%s (figures count at llvmpipe'"'"'s default threads)\n", threads
    printf "ratio %.2f (median of %d rounds, %s; target %s %.2f: %s)\n", m, n, what,
      (op == "ge") ? "at least" : "at most", t, met ? "met" : "not met"
  }'
}

# The GL figures of one frame of each program: quillmere counts its own
# (QM_GL_COUNT; apitrace cannot follow its persistently mapped buffers), the
# peer is traced with apitrace. Runs the two commands given (strings for sh
# -c, run from the repository) for a few seconds each and prints per frame
# (the median over the frames after the first five) the GL calls, draw
# calls, bytes uploaded, passes, state changes, flushes and, for quillmere,
# waits: the times its drawing thread gave up the processor inside GL (its
# voluntary context switches), with the calls that waited most.
bench_gl_counts() {
  local tmpdir="$1" qm_cmd="$2" peer_cmd="$3"
  bench_need_packages apitrace
  echo "GL per frame (median of the frames after the first five):"
  QM_GL_COUNT=1 sh -c "$qm_cmd" >"$tmpdir/count.log" 2>&1 || true
  if grep -q '^gl per frame:' "$tmpdir/count.log"; then
    sed -n 's/^gl per frame: /quillmere  /p' "$tmpdir/count.log" | tail -n 1
    sed -n 's/^gl waits by call:/quillmere  waits by call (whole run):/p' "$tmpdir/count.log" | tail -n 1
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

# ---- equal work: the drawing scenes' runs, pictures and bounds ----------
#
# Both programs of a drawing scene print "measuring" when their measured
# frames start and "frames N" after N more; scripts/bench-run.py reads the
# clock and each one's main-thread CPU at the two marks. Each saves one
# chosen frame as frame.png in its save area (XDG_DATA_HOME is a folder of
# the run's own), which the script compares.

# glibc's heap as the engine sets it for itself (it keeps 64 MiB of freed
# heap, which spares llvmpipe's large per-frame blocks a fresh mapping and
# its page faults): the peer gets the same through the environment.
BENCH_HEAP_ENV=(MALLOC_TRIM_THRESHOLD_=67108864 MALLOC_MMAP_THRESHOLD_=33554432)

# Prints a note when llvmpipe's threads are set: such figures are
# information only.
bench_threads_note() {
  if [ -n "${LP_NUM_THREADS:-}" ]; then
    echo "LP_NUM_THREADS=$LP_NUM_THREADS: figures for information only (they count at llvmpipe's default threads)"
  fi
}

# Runs one program under scripts/bench-run.py with its own save folder
# (DATA), its output in LOG: prints "fps F main_ms M all_ms A frames N"
# and the main thread's own counters (see bench-run.py), or nothing.
bench_run_measured() {
  local data="$1" log="$2"
  shift 2
  rm -rf "$data"
  mkdir -p "$data"
  env XDG_DATA_HOME="$data" "${BENCH_HEAP_ENV[@]}" timeout "${BENCH_LIMIT:-120}" \
    python3 scripts/bench-run.py "$log" -- "$@" 2>/dev/null || true
}

# A field of a bench-run.py line ("fps", "main_ms", ...).
bench_field() { awk -v k="$2" '{ for (i = 1; i < NF; i += 2) if ($i == k) print $(i + 1) }' <<<"$1"; }

# One program's main-thread counters of a round, a frame each, indented
# under the round: what tells a fast round from a slow one of the same
# program (its CPU split, page faults, switches, moves between processors,
# and how many of its own other threads ran on its processor on average).
bench_round_detail() {
  local label="$1" line="$2"
  [ -n "$(bench_field "$line" user_ms)" ] || return 0
  printf '       %-10s user %s ms, sys %s ms, faults %s, switches %s forced and %s waiting, migrations %s, on processor %s with %s of its threads\n' \
    "$label" "$(bench_field "$line" user_ms)" "$(bench_field "$line" sys_ms)" "$(bench_field "$line" faults)" \
    "$(bench_field "$line" invol)" "$(bench_field "$line" vol)" "$(bench_field "$line" migr)" "$(bench_field "$line" cpu)" \
    "$(bench_field "$line" beside)"
}

# Runs ROUNDS alternating rounds of the two functions named (each prints a
# bench-run.py line) and prints each round's frame rates, their ratio, the
# main threads' CPU a frame and its ratio first/second, and under it each
# main thread's counters a frame. Sets BENCH_RATIOS
# (frame-rate ratios) and BENCH_CPU_RATIOS (main-thread CPU ratios), one a
# line.
bench_side_rounds() {
  local rounds="$1" first="$2" second="$3" label1="$4" label2="$5"
  local round a b
  BENCH_RATIOS=""
  BENCH_CPU_RATIOS=""
  printf '%-6s %10s %10s %8s %14s %14s %10s\n' round "$label1" "$label2" ratio "$label1 main" "$label2 main" "cpu ratio"
  printf '%-6s %10s %10s %8s %14s %14s %10s\n' "" fps fps "" "ms a frame" "ms a frame" ""
  for round in $(seq 1 "$rounds"); do
    if [ $((round % 2)) -eq 1 ]; then
      a=$($first); b=$($second)
    else
      b=$($second); a=$($first)
    fi
    if [ -z "$a" ] || [ -z "$b" ]; then
      printf '%-6s %10s %10s %8s\n' "$round" "$(bench_field "$a" fps)" "$(bench_field "$b" fps)" -
      continue
    fi
    local fa fb ma mb r c
    fa=$(bench_field "$a" fps); fb=$(bench_field "$b" fps)
    ma=$(bench_field "$a" main_ms); mb=$(bench_field "$b" main_ms)
    r=$(awk -v a="$fa" -v b="$fb" 'BEGIN { printf "%.4f", a / b }')
    c=$(awk -v a="$ma" -v b="$mb" 'BEGIN { printf "%.4f", a / b }')
    printf '%-6s %10.1f %10.1f %8.2f %14.2f %14.2f %10.2f\n' "$round" "$fa" "$fb" "$r" "$ma" "$mb" "$c"
    bench_round_detail "$label1" "$a"
    bench_round_detail "$label2" "$b"
    BENCH_RATIOS+="$r"$'\n'
    BENCH_CPU_RATIOS+="$c"$'\n'
  done
}

# Prints the median main-thread CPU ratio against its target (at most).
bench_cpu_verdict() {
  local target="$1" n median
  n=$(printf '%s' "$BENCH_CPU_RATIOS" | grep -c . || true)
  [ "$n" -gt 0 ] || return 0
  median=$(printf '%s' "$BENCH_CPU_RATIOS" | bench_median)
  awk -v m="$median" -v n="$n" -v t="$target" 'BEGIN {
    printf "main-thread cpu ratio %.2f (median of %d rounds, quillmere/love main-thread CPU a frame; target at most %.2f: %s)\n",
      m, n, t, (m <= t) ? "met" : "not met"
  }'
}

# The frame rate llvmpipe allows the scene with no program work: the peer's
# run is traced with apitrace and its last frame's GL calls replayed in a
# loop by eglretrace, twice with different loop counts, so that the start of
# the replay cancels out. Prints one line, or a line saying why not. (The
# engine's own frame cannot be traced: apitrace does not follow its
# persistently mapped vertex buffers.)
bench_replay_bound() {
  local tmpdir="$1"
  shift
  bench_need_packages apitrace
  rm -f "$tmpdir/bound.trace"
  env XDG_DATA_HOME="$tmpdir/bound-data" timeout 300 apitrace trace --api egl -o "$tmpdir/bound.trace" "$@" \
    >"$tmpdir/bound.log" 2>&1 || true
  if [ ! -s "$tmpdir/bound.trace" ]; then
    echo "rasteriser bound: no trace of the peer"
    return 0
  fi
  # The replay loops the calls after the last swap, so the trace is cut
  # there: the last whole frame is what it loops.
  local last short=20 long=120 t1 t2
  last=$(apitrace dump --color=never "$tmpdir/bound.trace" 2>/dev/null | grep -E '^[0-9]+ eglSwapBuffers' |
    tail -n 1 | cut -d' ' -f1)
  if [ -z "$last" ] || ! apitrace trim --calls="0-$last" -o "$tmpdir/bound-frame.trace" "$tmpdir/bound.trace" \
    >/dev/null 2>&1; then
    rm -f "$tmpdir/bound.trace"
    echo "rasteriser bound: the trace could not be cut at its last frame"
    return 0
  fi
  t1=$(WAFFLE_PLATFORM=surfaceless_egl timeout 600 eglretrace --headless -b --loop=$short "$tmpdir/bound-frame.trace" 2>&1 |
    sed -n 's/^Rendered [0-9]* frames in \([0-9.]*\) secs.*/\1/p')
  t2=$(WAFFLE_PLATFORM=surfaceless_egl timeout 600 eglretrace --headless -b --loop=$long "$tmpdir/bound-frame.trace" 2>&1 |
    sed -n 's/^Rendered [0-9]* frames in \([0-9.]*\) secs.*/\1/p')
  rm -f "$tmpdir/bound.trace" "$tmpdir/bound-frame.trace"
  if [ -z "$t1" ] || [ -z "$t2" ]; then
    echo "rasteriser bound: the replay failed"
    return 0
  fi
  awk -v a="$t1" -v b="$t2" -v n=$((long - short)) 'BEGIN {
    if (b > a) printf "rasteriser bound of the peer'"'"'s frame: %.1f fps (its last frame of GL calls replayed alone %d more times took %.2f s more)\n", n / (b - a), n, b - a
    else print "rasteriser bound: the replay times did not grow"
  }'
}
