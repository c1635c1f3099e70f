# The body of the whole-game side-by-side scripts (sourced, not run; see
# scripts/bench-game and scripts/bench-scene, which set BENCH_NAME and
# these, then source scripts/bench-lib.sh and this file):
#   GAME_PEER: the folder with the game (quillmere/) and its twin (love/);
#   GAME_SUMMARY: the words after "frames N " that start both checksum lines;
#   GAME_SHOT: the saved frame, under the engine's save area;
#   GAME_TARGET_NOTHING, GAME_TARGET_DRAWN: the wall ratios aimed at.
# The twin runs in a shell of its own (see run_love).
export GAME_PEER
bench_need_packages love
FRAMES=$(bench_count QM_BENCH_FRAMES 600)
ROUNDS=$(bench_count QM_BENCH_ROUNDS 5)
SHOT=$(bench_count QM_BENCH_SHOT 300)
VARIANT="${QM_BENCH_VARIANT:-both}"
case "$VARIANT" in both | nothing | drawn) ;; *) bench_fail "QM_BENCH_VARIANT must be both, nothing or drawn" ;; esac
[ "$SHOT" -lt "$FRAMES" ] || bench_fail "QM_BENCH_SHOT must be below QM_BENCH_FRAMES (the last frame is not drawn)"
bench_build quillmere qmpack

tmp=$(mktemp -d)
trap '[ -n "${QM_BENCH_KEEP:-}" ] || rm -rf "$tmp"' EXIT

# pack NAME DRAW SHOT: a game file $tmp/NAME.win
pack() {
  rm -rf "$tmp/game"
  cp -r "$GAME_PEER/quillmere" "$tmp/game"
  sed -i -e "s/^constant BENCH_FRAMES = .*/constant BENCH_FRAMES = $FRAMES/" \
    -e "s/^constant BENCH_DRAW = .*/constant BENCH_DRAW = $2/" \
    -e "s/^constant BENCH_SHOT = .*/constant BENCH_SHOT = $3/" \
    "$tmp/game/game.txt"
  "$BENCH_BUILD/tools/qmpack" pack "$tmp/game" "$tmp/$1.win" >/dev/null
}
pack check 1 "$SHOT"
pack drawn 1 0
pack nothing 0 0

export SDL_VIDEODRIVER=offscreen
limit=$((FRAMES / 5 + 120))
run_love() {
  MALLOC_TRIM_THRESHOLD_=67108864 MALLOC_MMAP_THRESHOLD_=33554432 love "$GAME_PEER/love" "$@"
}

summary_of() { grep -E "^frames [0-9]+ $GAME_SUMMARY" "$1" | tail -n 1 || true; }

# The check: one run of each saving frame SHOT. The engine saves into the
# game's save area, kept in the temporary folder.
rm -f "$tmp/love.png"
XDG_DATA_HOME="$tmp/data" timeout "$limit" "$BENCH_BUILD/programs/quillmere" -game "$tmp/check.win" -output "$tmp/check-quillmere.out" -noaudio \
  >"$tmp/check-quillmere.log" 2>&1 || true
timeout "$limit" bash -c "$(declare -f run_love); run_love $FRAMES 1 $SHOT '$tmp/love.png'" \
  >"$tmp/check-love.out" 2>"$tmp/check-love.log" || true
qsum=$(summary_of "$tmp/check-quillmere.out")
lsum=$(summary_of "$tmp/check-love.out")
echo "quillmere: ${qsum:-no checksum}"
echo "love:      ${lsum:-no checksum}"
if [ -z "$qsum" ] || [ "$qsum" != "$lsum" ]; then
  echo "$BENCH_NAME: the two programs did not compute alike; no ratio" >&2
  tail -n 5 "$tmp/check-quillmere.log" "$tmp/check-love.log" >&2
  exit 1
fi
if ! python3 scripts/bench-picture.py match "$tmp/data/quillmere/$GAME_SHOT" "$tmp/love.png"; then
  echo "$BENCH_NAME: frame $SHOT differs between the two programs; no ratio" >&2
  exit 1
fi

# Runs a command, writing "wall user system" seconds to the file named first.
timed() {
  local out="$1"
  shift
  local TIMEFORMAT='%R %U %S'
  { time timeout "$limit" "$@" >/dev/null 2>&1 || true; } 2>"$out"
}
cpu_of() { awk '{ printf "%.2f", $2 + $3 }' "$1"; }
wall_of() { awk '{ printf "%.2f", $1 }' "$1"; }

# rounds VARIANT DRAW: alternating pairs; sets WALL_RATIOS and CPU_RATIOS.
rounds() {
  local name="$1" draw="$2" round q l
  WALL_RATIOS=""
  CPU_RATIOS=""
  echo "$name:"
  printf '%-6s %10s %10s %10s %10s %8s %8s\n' round "qm wall" "love wall" "qm cpu" "love cpu" wall cpu
  for round in $(seq 1 "$ROUNDS"); do
    rm -f "$tmp/q.out" "$tmp/l.out"
    if [ $((round % 2)) -eq 1 ]; then
      timed "$tmp/q.time" "$BENCH_BUILD/programs/quillmere" -game "$tmp/$name.win" -output "$tmp/q.out" -noaudio
      timed "$tmp/l.time" bash -c "$(declare -f run_love); run_love $FRAMES $draw 0 >'$tmp/l.out'"
    else
      timed "$tmp/l.time" bash -c "$(declare -f run_love); run_love $FRAMES $draw 0 >'$tmp/l.out'"
      timed "$tmp/q.time" "$BENCH_BUILD/programs/quillmere" -game "$tmp/$name.win" -output "$tmp/q.out" -noaudio
    fi
    q=$(summary_of "$tmp/q.out")
    l=$(summary_of "$tmp/l.out")
    if [ "$q" != "$qsum" ] || [ "$l" != "$lsum" ]; then
      echo "$BENCH_NAME: round $round did not finish alike (quillmere: ${q:-nothing}; love: ${l:-nothing})" >&2
      return 1
    fi
    local qw lw qc lc rw rc
    qw=$(wall_of "$tmp/q.time"); lw=$(wall_of "$tmp/l.time")
    qc=$(cpu_of "$tmp/q.time"); lc=$(cpu_of "$tmp/l.time")
    rw=$(awk -v a="$qw" -v b="$lw" 'BEGIN { printf "%.4f", a / b }')
    rc=$(awk -v a="$qc" -v b="$lc" 'BEGIN { printf "%.4f", a / b }')
    printf '%-6s %10s %10s %10s %10s %8.2f %8.2f\n' "$round" "$qw" "$lw" "$qc" "$lc" "$rw" "$rc"
    WALL_RATIOS+="$rw"$'\n'
    CPU_RATIOS+="$rc"$'\n'
  done
}

# verdict WHAT TARGET: the CPU median, then the wall median as "ratio".
verdict() {
  local what="$1" target="$2" wall cpu
  cpu=$(printf '%s' "$CPU_RATIOS" | bench_median)
  wall=$(printf '%s' "$WALL_RATIOS" | bench_median)
  printf 'cpu ratio %.2f (median of %d rounds, %s, quillmere/love processor seconds)\n' "$cpu" "$ROUNDS" "$what"
  awk -v m="$wall" -v n="$ROUNDS" -v t="$target" -v what="$what" 'BEGIN {
    printf "ratio %.2f (median of %d rounds, %s, quillmere/love wall seconds; target at most %.2f: %s)\n",
      m, n, what, t, (m <= t) ? "met" : "not met"
  }'
}

# The verdicts come after the load average, the drawn one last.
bench_load_before
status=0
verdicts=""
if [ "$VARIANT" != drawn ]; then
  rounds nothing 0 || status=1
  [ "$status" -ne 0 ] || verdicts+="$(verdict "nothing drawn" "$GAME_TARGET_NOTHING")"$'\n'
fi
if [ "$status" -eq 0 ] && [ "$VARIANT" != nothing ]; then
  rounds drawn 1 || status=1
  [ "$status" -ne 0 ] || verdicts+="$(verdict "drawn" "$GAME_TARGET_DRAWN")"$'\n'
fi
bench_load_after
printf '%s' "$verdicts"
[ "$BENCH_QUIET" = yes ] || echo "NOT COUNTING: load average $BENCH_LOAD_BEFORE before (at most $BENCH_QUIET_LOAD), other work $BENCH_OTHERS_MEAN during the rounds (at most ${BENCH_QUIET_OTHERS:-0.25})"
exit "$status"
