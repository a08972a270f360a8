#!/usr/bin/env bash
# What the idle program costs: starts the real program on a private virtual display
# and session bus with a throw-away home, waits for the capsule window, lets it
# settle, then measures CPU and memory while nobody touches it. Prints figures;
# it judges nothing, and exits non-zero only when the program could not be started.
#
#   bench/idle_cost.sh [SECONDS]     measuring window, default 20
#
# Environment: CAPSULON_BINARY_DIR (default build/), CAPSULON_IDLE_SETTLE (seconds
# between the window showing and the measurement, default 5). WEBKIT_* and LIBGL_*
# variables of the caller are passed to the program, for comparing renderer settings.
set -uo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
binary="${CAPSULON_BINARY_DIR:-$root/build}/capsulon"
seconds="${1:-20}"
settle="${CAPSULON_IDLE_SETTLE:-5}"
window_timeout=30

fail() {
  echo "idle_cost: $*" >&2
  exit 1
}

[[ "$seconds" =~ ^[0-9]+$ && "$seconds" -gt 0 ]] || fail "SECONDS must be a whole number above 0"
[ -x "$binary" ] || fail "no program at $binary (build it, or set CAPSULON_BINARY_DIR)"
for tool in Xvfb dbus-run-session xdotool getconf; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps)"
done

work="$(mktemp -d "${TMPDIR:-/tmp}/capsulon-idle.XXXXXX")"
xvfb_pid=""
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
# shellcheck disable=SC2317 # called by the trap
cleanup() {
  for pid in $program_pid $session_pid $xvfb_pid; do
    kill -TERM "$pid" 2>/dev/null
  done
  sleep 0.5
  for pid in $program_pid $session_pid $xvfb_pid; do
    kill -KILL "$pid" 2>/dev/null
  done
  # Services the session bus started on demand (the accessibility bus) outlive it;
  # they name this run's folder in their command line or environment.
  for pid in $(processes_naming "$work"); do
    kill -TERM "$pid" 2>/dev/null
  done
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

# --- the program, with its own bus and a temporary home ------------------------
mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache" "$work/runtime"
chmod 700 "$work/runtime"
program_env=(
  PATH="$PATH" LANG=C.UTF-8 HOME="$work/home" DISPLAY="$display"
  XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
  XDG_RUNTIME_DIR="$work/runtime" NO_AT_BRIDGE=1
)
while IFS='=' read -r name value; do
  program_env+=("$name=$value")
done < <(env | grep -E '^(WEBKIT|LIBGL)_[A-Za-z0-9_]*=' || true)

start_ns=$(now_ns)
# The inner shell writes its pid and becomes the program, so the pid is the program's.
# shellcheck disable=SC2016 # expanded by the inner shell
env -i "${program_env[@]}" dbus-run-session -- \
  sh -c 'echo $$ > "$0"; exec "$1"' "$work/program.pid" "$binary" >"$work/program.log" 2>&1 &
session_pid=$!

window=""
deadline=$((start_ns + window_timeout * 1000000000))
while [ "$(now_ns)" -lt "$deadline" ]; do
  [ -z "$program_pid" ] && [ -s "$work/program.pid" ] && program_pid="$(cat "$work/program.pid")"
  window="$(DISPLAY="$display" xdotool search --onlyvisible --name '^Capsulon$' 2>/dev/null | head -n 1)"
  [ -n "$window" ] && break
  if ! alive "$session_pid"; then
    fail "the program ended before its window showed: $(tail -n 5 "$work/program.log")"
  fi
  sleep 0.02
done
visible_ns=$(now_ns)
[ -n "$window" ] || fail "no window named Capsulon within ${window_timeout} s"
[ -n "$program_pid" ] || program_pid="$(cat "$work/program.pid")"

sleep "$settle"

# --- measuring -----------------------------------------------------------------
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

table_before="$(process_table)"
t0=$(now_ns)
sleep "$seconds"
table_after="$(process_table)"
t1=$(now_ns)

alive "$program_pid" || echo "idle_cost: warning: the program ended during the measurement" >&2

mapfile -t children < <(descendants_of "$table_after" "$program_pid")
elapsed_ns=$((t1 - t0))

# Per cent of one core over the window; processes that started inside it count from 0.
percent() {
  awk -v d="$1" -v hz="$tick_hz" -v ns="$elapsed_ns" 'BEGIN { printf "%.2f", d / hz / (ns / 1e9) * 100 }'
}
cpu_delta() {
  echo $(($(ticks_of "$table_after" "$@") - $(ticks_of "$table_before" "$@")))
}
program_cpu=$(percent "$(cpu_delta "$program_pid")")
children_cpu=$(percent "$(cpu_delta "${children[@]}")")
xvfb_cpu=$(percent "$(cpu_delta "$xvfb_pid")")
total_cpu=$(percent "$(cpu_delta "$program_pid" "${children[@]}" "$xvfb_pid")")

pss_kb() {
  awk '/^Pss:/ { print $2; found = 1 } END { if (!found) print 0 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0
}
name_of() { basename "$(readlink "/proc/$1/exe" 2>/dev/null || echo "?")"; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

program_pss=$(pss_kb "$program_pid")
total_pss=$program_pss
pss_rows=""
for pid in "${children[@]}"; do
  kb=$(pss_kb "$pid")
  total_pss=$((total_pss + kb))
  pss_rows+="$(printf '  %-30s %8s MB' "$(name_of "$pid") ($pid)" "$(mb "$kb")")"$'\n'
done

startup_ms=$(((visible_ns - start_ns) / 1000000))

echo "Capsulon idle cost ($binary)"
echo "display $display 1920x1080x24, no window manager; settled ${settle} s, measured $(awk -v ns="$elapsed_ns" 'BEGIN { printf "%.1f", ns / 1e9 }') s"
echo
printf '%-32s %10s\n' "start to window visible" "${startup_ms} ms"
printf '%-32s %10s\n' "CPU, program process" "${program_cpu} %"
printf '%-32s %10s\n' "CPU, web engine processes" "${children_cpu} %"
printf '%-32s %10s\n' "CPU, X server (Xvfb)" "${xvfb_cpu} %"
printf '%-32s %10s\n' "CPU, all of the above" "${total_cpu} %"
printf '%-32s %10s\n' "PSS, program process" "$(mb "$program_pss") MB"
printf '%-32s %10s\n' "PSS, program + web engine" "$(mb "$total_pss") MB"
[ -n "$pss_rows" ] && printf '%s' "$pss_rows"
echo
echo "CPU figures are per cent of one core. Baselines (minimal window, Xvfb): start to page"
echo "loaded ~330 ms median; PSS ~243 MB (197 MB without hardware acceleration); idle"
echo "~2.4-3.3 % of a core with a 1 Hz clock, the 16 ms pointer poll ~0.5 % in the program"
echo "plus ~0.5 % in the X server."
exit 0
