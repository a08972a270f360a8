# Sourced by scripts/run and scripts/start.
# Capsulon needs an X display. A Wayland session without one (no XWayland)
# cannot run it: say so and stop, before anything is installed or built.
if [ -z "${DISPLAY:-}" ] && { [ -n "${WAYLAND_DISPLAY:-}" ] || [ "${XDG_SESSION_TYPE:-}" = wayland ]; }; then
  echo "run: this Wayland session has no X display (DISPLAY is not set). Capsulon needs X11:" \
    "turn on XWayland (or log in to an X11 session) and run it again." >&2
  exit 1
fi
