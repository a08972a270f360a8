#!/usr/bin/env bash
# What the idle program costs, side by side with the least a transparent
# GTK 3 + WebKitGTK window with a 1 Hz clock costs (bench/idle/idle_reference.cpp),
# once in WebKit's default rendering mode and once in the mode the program's web views
# use (platform/linux/web_view_rendering.h), so the price of the mode shows apart from
# the program's own work. All run one after the other on one private virtual display (no window manager),
# each with its own session bus and throw-away home; each is measured over the same
# window while nobody touches it. Prints figures and the ratios; it judges nothing,
# and exits non-zero only when a program could not be started.
#
#   bench/idle_cost.sh [SECONDS]     measuring window per program, default 30
#
# Environment:
#   CAPSULON_BINARY_DIR     build folder configured with -DCAPSULON_BENCH=ON (default build/)
#   CAPSULON_IDLE_SETTLE    seconds between the first paint and the measurement (default 5)
#   CAPSULON_IDLE_WARMUP    seconds of a first, unmeasured run of each program in the same
#                           home, which leaves its caches as earlier sessions would
#                           (default 20; 0 measures a first start with empty caches)
#   CAPSULON_IDLE_CLIPBOARD_MIB
#                           when set, xclip owns a text clipboard of that many MiB during
#                           both runs and Capsulon watches the clipboard; xclip's CPU counts
#   CAPSULON_IDLE_CASE      what the desktop does during both runs (default idle):
#                           playing    mpv with its MPRIS plug-in plays a track with a cover
#                                      on the run's bus and Capsulon (its probe build, pointed
#                                      at a loopback lyric service with synced lines) shows
#                                      its lyrics
#                           windows:N  openbox manages N more windows, no player plays, and
#                                      Capsulon follows the music in lyric mode, so it reads
#                                      the player's window titles
#                           The player, the window manager and the windows do not count.
#   CAPSULON_IDLE_COVER     "none": the playing track comes without a cover
#   CAPSULON_IDLE_FRAMES    a folder: each measured run's frames, one line each with the
#                           rectangles it drew (capsulon_damage_count's listing), go to
#                           NAME.frames in it (reference, same_mode, lyric, polls, capsulon)
# WEBKIT_* and LIBGL_* variables of the caller are passed to both programs.
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CAPSULON_BINARY_DIR:-$root/build}"
capsulon="$build/capsulon"
reference="$build/bench/capsulon_idle_reference"
first_paint="$build/bench/capsulon_first_paint"
damage_count="$build/bench/capsulon_damage_count"
seconds="${1:-30}"
settle="${CAPSULON_IDLE_SETTLE:-5}"
warmup="${CAPSULON_IDLE_WARMUP:-20}"
clipboard_mib="${CAPSULON_IDLE_CLIPBOARD_MIB:-}"
case_name="${CAPSULON_IDLE_CASE:-idle}"
cover="${CAPSULON_IDLE_COVER:-}"
frames_dir="${CAPSULON_IDLE_FRAMES:-}"
window_timeout=30

fail() {
  echo "idle_cost: $*" >&2
  exit 1
}

[[ "$seconds" =~ ^[0-9]+$ && "$seconds" -gt 0 ]] || fail "SECONDS must be a whole number above 0"
[[ "$warmup" =~ ^[0-9]+$ ]] || fail "CAPSULON_IDLE_WARMUP must be a whole number of seconds"
[[ -z "$clipboard_mib" || "$clipboard_mib" =~ ^[0-9]+$ ]] || fail "CAPSULON_IDLE_CLIPBOARD_MIB must be a whole number"
[[ "$case_name" =~ ^(idle|playing|windows:[0-9]+)$ ]] || fail "CAPSULON_IDLE_CASE must be idle, playing or windows:N"
[[ -z "$cover" || "$cover" = none ]] || fail "CAPSULON_IDLE_COVER must be none or unset"
[[ -z "$frames_dir" || -d "$frames_dir" ]] || fail "CAPSULON_IDLE_FRAMES must name a folder"
if [ "$case_name" = playing ]; then
  # Only the probe build can point the lyric services at a loopback server.
  capsulon="$build/tests/capsulon_probe"
  command -v mpv >/dev/null || fail "mpv is not installed (scripts/install-deps)"
fi
if [[ "$case_name" == windows:* ]]; then
  command -v openbox >/dev/null || fail "openbox is not installed (scripts/install-deps)"
fi
for program in "$capsulon" "$reference" "$first_paint" "$damage_count"; do
  [ -x "$program" ] || fail "no program at $program (configure with -DCAPSULON_BENCH=ON and build, or set CAPSULON_BINARY_DIR)"
done
for tool in Xvfb dbus-run-session getconf xclip; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps)"
done

work="$(mktemp -d "${TMPDIR:-/tmp}/capsulon-idle.XXXXXX")"
xvfb_pid=""
xclip_pid=""
desktop_pids=""
session_pid=""
program_pid=""

# Processes whose command line or environment holds the text; read with tr, whose own
# command line and environment do not hold it.
# shellcheck disable=SC2317 # called by the trap
processes_naming() {
  local dir
  for dir in /proc/[0-9]*; do
    if [[ "$(tr '\0' '\n' 2>/dev/null <"$dir/cmdline"; tr '\0' '\n' 2>/dev/null <"$dir/environ")" == *"$1"* ]]; then
      echo "${dir#/proc/}"
    fi
  done
}

# Ends only what this script started, by its own process ids.
# shellcheck disable=SC2317 # called by stop_program and the trap
stop_pids() {
  local pid
  for pid in "$@"; do kill -TERM "$pid" 2>/dev/null; done
  sleep 0.5
  for pid in "$@"; do kill -KILL "$pid" 2>/dev/null; done
}

# The program, its bus, and what the bus started on demand (the accessibility bus),
# which names the run's folder in its command line or environment.
# shellcheck disable=SC2317 # called by the trap
stop_program() {
  [ -n "$session_pid" ] || return 0
  # shellcheck disable=SC2046
  stop_pids $program_pid $session_pid $(processes_naming "$work/run-$run")
  wait "$session_pid" 2>/dev/null
  program_pid=""
  session_pid=""
}

# shellcheck disable=SC2317 # called by the trap
cleanup() {
  stop_program
  # shellcheck disable=SC2086
  stop_pids $desktop_pids $xclip_pid $xvfb_pid
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

now_ns() { date +%s%N; }
alive() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null; }

# --- the private display -------------------------------------------------------
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  alive "$xvfb_pid" || break
  sleep 0.05
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(tail -n 3 "$work/xvfb.log")"
display=":$(head -n 1 "$work/display")"

if [ -n "$clipboard_mib" ]; then
  yes "a line of copied text without any address in it" | head -c "$((clipboard_mib * 1048576))" >"$work/clipboard.txt"
  # -quiet keeps xclip in the foreground, so its pid is the owner's.
  DISPLAY="$display" xclip -quiet -selection clipboard -i "$work/clipboard.txt" >/dev/null 2>&1 &
  xclip_pid=$!
fi

# --- what the desktop does ------------------------------------------------------
lyrics_base=""
if [ "$case_name" = playing ]; then
  python3 "$root/bench/idle/playing_track.py" lyrics >"$work/lyrics.address" 2>/dev/null &
  desktop_pids+=" $!"
  for _ in $(seq 100); do
    [ -s "$work/lyrics.address" ] && break
    sleep 0.05
  done
  lyrics_base="$(head -n 1 "$work/lyrics.address")"
  [ -n "$lyrics_base" ] || fail "the loopback lyric service did not start"
fi
if [[ "$case_name" == windows:* ]]; then
  DISPLAY="$display" openbox --sm-disable >/dev/null 2>&1 &
  desktop_pids+=" $!"
  DISPLAY="$display" python3 "$root/bench/idle/many_windows.py" "${case_name#windows:}" >"$work/windows.ready" 2>&1 &
  desktop_pids+=" $!"
  for _ in $(seq 600); do
    grep -q ready "$work/windows.ready" && break
    sleep 0.05
  done
  grep -q ready "$work/windows.ready" || fail "the windows did not open: $(tail -n 3 "$work/windows.ready")"
fi

# --- measuring helpers ---------------------------------------------------------
tick_hz=$(getconf CLK_TCK)

# "PID PPID UTIME+STIME" for every process; the command name is skipped by cutting
# after its closing parenthesis, since it may hold spaces.
process_table() {
  local stat line rest
  for stat in /proc/[0-9]*/stat; do
    line="$(cat "$stat" 2>/dev/null)" || continue
    [ -n "$line" ] || continue
    rest="${line##*) }"
    # shellcheck disable=SC2086
    set -- $rest
    echo "${line%% *} $2 $(( ${12} + ${13} ))"
  done
}

# "TID UTIME+STIME NAME" for every thread of a process.
thread_table() {
  local stat line rest name
  for stat in /proc/"$1"/task/[0-9]*/stat; do
    line="$(cat "$stat" 2>/dev/null)" || continue
    [ -n "$line" ] || continue
    name="${line#*(}"
    name="${name%) *}"
    rest="${line##*) }"
    # shellcheck disable=SC2086
    set -- $rest
    echo "${line%% *} $(( ${12} + ${13} )) ${name// /_}"
  done
}

# The program's descendants (the web engine's processes and anything they start).
descendants_of() {
  awk -v root="$2" '{ parent[$1] = $2 }
    END {
      wanted[root] = 1
      for (changed = 1; changed; ) {
        changed = 0
        for (pid in parent)
          if (!(pid in wanted) && (parent[pid] in wanted)) { wanted[pid] = 1; changed = 1; print pid }
      }
    }' <<<"$1"
}

ticks_of() {
  local table="$1"
  shift
  local total=0 pid value
  for pid in "$@"; do
    value="$(awk -v p="$pid" '$1 == p { print $3 }' <<<"$table")"
    total=$((total + ${value:-0}))
  done
  echo "$total"
}

# Per cent of one core over the window; processes that started inside it count from 0.
percent() {
  awk -v d="$1" -v hz="$tick_hz" -v ns="$elapsed_ns" 'BEGIN { printf "%.2f", d / hz / (ns / 1e9) * 100 }'
}
cpu_delta() {
  echo $(($(ticks_of "$table_after" "$@") - $(ticks_of "$table_before" "$@")))
}
pss_kb() {
  awk '/^Pss:/ { print $2; found = 1 } END { if (!found) print 0 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0
}
name_of() { basename "$(readlink "/proc/$1/exe" 2>/dev/null || echo "?")"; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# start_program NAME TITLE BINARY ARGUMENT HOME: starts the program on its own session bus
# (with the player in the playing case) with measure's program_env, waits for its
# window's first paint and sets session_pid, program_pid and moments (visible and paint).
start_program() {
  local name="$1" title="$2" binary="$3" argument="$4" home="$5"
  local start_ns
  start_ns=$(now_ns)
  # The inner shell writes its pid and becomes the program, so the pid is the program's.
  # The player starts on the same bus from a subshell that ends at once, so it is no
  # descendant of the program and its CPU does not count; it names the run's folder.
  # shellcheck disable=SC2016 # expanded by the inner shell
  env -i "${program_env[@]}" dbus-run-session -- \
    sh -c '[ -z "$2" ] || (mpv --idle=no --ao=null --vo=null --no-terminal --loop=inf "$2" >/dev/null 2>&1 &)
      echo $$ > "$0"; [ -z "$3" ] || exec "$1" $4 <>"$3"; exec "$1" $4' \
    "$home/program.pid" "$binary" "$music" "$probe_input" "$argument" >"$home/program.log" 2>&1 &
  session_pid=$!
  moments="$(DISPLAY="$display" "$first_paint" "$title" "$start_ns" "$window_timeout")" ||
    fail "$name: no window titled \"$title\" painted within ${window_timeout} s: $(tail -n 5 "$home/program.log")"
  program_pid="$(cat "$home/program.pid")"
}

# --- one program ---------------------------------------------------------------
# measure NAME TITLE BINARY [ARGUMENTS]: sets the figures in the associative arrays below;
# ARGUMENTS is one text of words without spaces of their own, split at its spaces.
declare -A visible_ms paint_ms cpu_program cpu_web cpu_x cpu_owner cpu_total pss_total details
declare -A frames damage_rects window_size
run=0
measure() {
  local name="$1" title="$2" binary="$3" argument="${4:-}"
  run=$((run + 1))
  local home="$work/run-$run"
  mkdir -p "$home/home" "$home/config/capsulon" "$home/data" "$home/cache" "$home/runtime"
  chmod 700 "$home/runtime"
  if [ -n "$clipboard_mib" ]; then
    echo '{"clipboard_enabled": true}' >"$home/config/capsulon/settings.json"
  elif [ "$case_name" != idle ]; then
    echo '{"lyric_mode": "lyric"}' >"$home/config/capsulon/settings.json"
  fi
  local music="" probe_input=""
  if [ "$case_name" = playing ]; then
    music="$home/track.wav"
    python3 "$root/bench/idle/playing_track.py" wav "$music"
    [ "$cover" = none ] && rm "$home/cover.png"
    # The probe reads requests from its standard input: a pipe that never ends, opened
    # for reading and writing so that it neither blocks nor reaches its end.
    probe_input="$home/probe.in"
    mkfifo "$probe_input"
  fi
  local program_env=(
    PATH="$PATH" LANG=C.UTF-8 HOME="$home/home" DISPLAY="$display"
    XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
    XDG_RUNTIME_DIR="$home/runtime" NO_AT_BRIDGE=1
  )
  [ -n "$lyrics_base" ] && program_env+=(CAPSULON_PROBE_LYRICS_BASE="$lyrics_base")
  local variable value
  while IFS='=' read -r variable value; do
    program_env+=("$variable=$value")
  done < <(env | grep -E '^(WEBKIT|LIBGL)_[A-Za-z0-9_]*=' || true)

  local moments
  if [ "$warmup" -gt 0 ]; then
    # A first run fills the run's caches (the web engine's compiled shaders above all)
    # the way a user's earlier sessions have; its figures are not kept.
    start_program "$name" "$title" "$binary" "$argument" "$home"
    sleep "$warmup"
    stop_program
  fi
  start_program "$name" "$title" "$binary" "$argument" "$home"
  local window
  read -r visible_ms["$name"] paint_ms["$name"] window <<<"$moments"

  sleep "$settle"

  # What the window draws over the measuring window: frames, and the rectangles they
  # damage, as the X server sees them.
  DISPLAY="$display" "$damage_count" "$window" "$seconds" ${frames_dir:+list} >"$home/damage" 2>&1 &
  local damage_pid=$!
  local threads_before threads_after t0 t1
  table_before="$(process_table)"
  threads_before="$(thread_table "$program_pid")"
  t0=$(now_ns)
  sleep "$seconds"
  wait "$damage_pid"
  read -r frames["$name"] damage_rects["$name"] _ window_size["$name"] <"$home/damage"
  [ -z "$frames_dir" ] || tail -n +2 "$home/damage" >"$frames_dir/$name.frames"
  table_after="$(process_table)"
  threads_after="$(thread_table "$program_pid")"
  t1=$(now_ns)
  elapsed_ns=$((t1 - t0))
  alive "$program_pid" || echo "idle_cost: warning: $name ended during the measurement" >&2

  local children
  mapfile -t children < <(descendants_of "$table_after" "$program_pid")
  cpu_program["$name"]=$(percent "$(cpu_delta "$program_pid")")
  cpu_web["$name"]=$(percent "$(cpu_delta "${children[@]}")")
  cpu_x["$name"]=$(percent "$(cpu_delta "$xvfb_pid")")
  cpu_owner["$name"]=$(percent "$(cpu_delta $xclip_pid)")
  cpu_total["$name"]=$(percent "$(cpu_delta "$program_pid" "${children[@]}" "$xvfb_pid" $xclip_pid)")

  local total pid kb rows=""
  total=$(pss_kb "$program_pid")
  rows+="$(printf '    %-34s %8s MB' "$(name_of "$program_pid") ($program_pid)" "$(mb "$total")")"$'\n'
  for pid in "${children[@]}"; do
    kb=$(pss_kb "$pid")
    total=$((total + kb))
    rows+="$(printf '    %-34s %8s MB %7s %%' "$(name_of "$pid") ($pid)" "$(mb "$kb")" \
      "$(percent "$(cpu_delta "$pid")")")"$'\n'
  done
  pss_total["$name"]=$total

  # The program's threads that used any CPU, busiest first.
  rows+="    threads of the program process (% of a core):"$'\n'
  rows+="$(awk -v hz="$tick_hz" -v ns="$elapsed_ns" '
      NR == FNR { before[$1] = $2; next }
      { d = $2 - before[$1]; if (d > 0) printf "      %-20s %6.2f\n", $3, d / hz / (ns / 1e9) * 100 }' \
    <(echo "$threads_before") <(echo "$threads_after") | sort -k2 -n -r)"$'\n'
  details["$name"]="$rows"

  stop_program
}

measure reference "Idle reference" "$reference" default
measure same_mode "Idle reference" "$reference" program
# While music plays the lyric view's disc turns and its line fades: the same minimal window
# with that disc and that fade.
[ "$case_name" = playing ] && measure lyric "Idle reference" "$reference" "program lyric"
# And with the reads the program must make meanwhile: the pointer and the window's frame every
# 16 ms, the player's track and position over the session bus every 200 ms.
[ "$case_name" = playing ] && measure polls "Idle reference" "$reference" "program lyric polls"
measure capsulon "Capsulon" "$capsulon"

# --- report ----------------------------------------------------------------------
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f×", a / b; else print "-" }'; }
row() {
  local label="$1" unit="$2" ref="$3" same="$4" cap="$5"
  printf '%-30s %11s %11s %11s %8s %8s\n' "$label" "$ref$unit" "$same$unit" "$cap$unit" \
    "$(ratio "$cap" "$ref")" "$(ratio "$cap" "$same")"
}

echo "Idle cost: Capsulon against a minimal transparent WebKitGTK window with a 1 Hz clock"
case "$case_name" in
  idle) echo "display $display 1920x1080x24, no window manager; settled ${settle} s, measured ${seconds} s each" ;;
  playing) echo "display $display 1920x1080x24, no window manager; mpv plays a track ${cover:+without a cover }with synced lyrics from a loopback service; Capsulon is its probe build in lyric mode; settled ${settle} s, measured ${seconds} s each" ;;
  *) echo "display $display 1920x1080x24, openbox with ${case_name#windows:} more windows, no player; Capsulon in lyric mode; settled ${settle} s, measured ${seconds} s each" ;;
esac
[ -n "$clipboard_mib" ] && echo "clipboard: ${clipboard_mib} MiB of text owned by xclip; Capsulon watches it"
echo "reference A: WebKit's default rendering mode; reference B: the program's rendering mode"
echo "window sizes: reference A ${window_size[reference]}, reference B ${window_size[same_mode]}, Capsulon ${window_size[capsulon]}"
echo
printf '%-30s %11s %11s %11s %8s %8s\n' "" "reference A" "reference B" "Capsulon" "÷ A" "÷ B"
row "start to window visible" " ms" "${visible_ms[reference]}" "${visible_ms[same_mode]}" "${visible_ms[capsulon]}"
row "start to first paint" " ms" "${paint_ms[reference]}" "${paint_ms[same_mode]}" "${paint_ms[capsulon]}"
row "CPU, program process" " %" "${cpu_program[reference]}" "${cpu_program[same_mode]}" "${cpu_program[capsulon]}"
row "CPU, web engine processes" " %" "${cpu_web[reference]}" "${cpu_web[same_mode]}" "${cpu_web[capsulon]}"
row "CPU, X server (Xvfb)" " %" "${cpu_x[reference]}" "${cpu_x[same_mode]}" "${cpu_x[capsulon]}"
[ -n "$clipboard_mib" ] && row "CPU, clipboard owner (xclip)" " %" "${cpu_owner[reference]}" "${cpu_owner[same_mode]}" "${cpu_owner[capsulon]}"
row "CPU, all of the above" " %" "${cpu_total[reference]}" "${cpu_total[same_mode]}" "${cpu_total[capsulon]}"
per_second() { awk -v n="$1" -v s="$seconds" 'BEGIN { printf "%.1f", n / s }'; }
per_frame() { awk -v n="$1" -v f="$2" 'BEGIN { if (f > 0) printf "%.1f", n / f; else print "-" }'; }
# CPU of all processes per frame drawn, in ms.
cpu_ms_per_frame() {
  awk -v p="${cpu_total[$1]}" -v s="$seconds" -v f="${frames[$1]}" \
    'BEGIN { if (f > 0) printf "%.2f", p / 100 * s * 1000 / f; else print "-" }'
}
row "frames a second" "" "$(per_second "${frames[reference]}")" "$(per_second "${frames[same_mode]}")" \
  "$(per_second "${frames[capsulon]}")"
row "damage rectangles a frame" "" "$(per_frame "${damage_rects[reference]}" "${frames[reference]}")" \
  "$(per_frame "${damage_rects[same_mode]}" "${frames[same_mode]}")" \
  "$(per_frame "${damage_rects[capsulon]}" "${frames[capsulon]}")"
row "CPU a frame, all processes" " ms" "$(cpu_ms_per_frame reference)" "$(cpu_ms_per_frame same_mode)" \
  "$(cpu_ms_per_frame capsulon)"
printf '%-30s %11s %11s %11s %8s %8s\n' "PSS, program + web engine" "$(mb "${pss_total[reference]}") MB" \
  "$(mb "${pss_total[same_mode]}") MB" "$(mb "${pss_total[capsulon]}") MB" \
  "$(ratio "${pss_total[capsulon]}" "${pss_total[reference]}")" "$(ratio "${pss_total[capsulon]}" "${pss_total[same_mode]}")"

# A playing reference's figures: NAME (its run), LETTER, the run and letter it is compared
# with, and what it draws.
reference_figures() {
  local name=$1 letter=$2 base=$3 base_letter=$4 what=$5
  echo "reference $letter: $what:"
  echo "  CPU, all processes ${cpu_total[$name]} % = $(ratio "${cpu_total[$name]}" "${cpu_total[$base]}") reference $base_letter;" \
    "Capsulon ÷ $letter: $(ratio "${cpu_total[capsulon]}" "${cpu_total[$name]}")"
  echo "  CPU, program process ${cpu_program[$name]} %, web engine processes ${cpu_web[$name]} %," \
    "X server ${cpu_x[$name]} %; Capsulon ÷ $letter: $(ratio "${cpu_program[capsulon]}" "${cpu_program[$name]}")," \
    "$(ratio "${cpu_web[capsulon]}" "${cpu_web[$name]}"), $(ratio "${cpu_x[capsulon]}" "${cpu_x[$name]}")"
  echo "  $(per_second "${frames[$name]}") frames a second," \
    "$(per_frame "${damage_rects[$name]}" "${frames[$name]}") damage rectangles a frame," \
    "$(cpu_ms_per_frame "$name") ms CPU a frame; window ${window_size[$name]}"
  echo "reference $letter, by process (PSS, CPU):"
  printf '%s' "${details[$name]}"
}

echo
echo "reference A (WebKit's default mode), by process (PSS, CPU):"
printf '%s' "${details[reference]}"
echo "reference B (the program's mode), by process (PSS, CPU):"
printf '%s' "${details[same_mode]}"
echo "Capsulon, by process (PSS, CPU):"
printf '%s' "${details[capsulon]}"
if [ "$case_name" = playing ]; then
  echo
  reference_figures lyric C reference A \
    "reference B with the lyric view's disc (ten steps a second) and line fade (every 2.5 s)"
  echo
  reference_figures polls D lyric C \
    "reference C with the program's reads (pointer and window frame every 16 ms, the player's track every 200 ms)"
fi
echo
echo "CPU figures are per cent of one core over the measuring window."
exit 0
