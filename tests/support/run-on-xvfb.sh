#!/bin/bash
# Runs a test program on an X server of its own: a new Xvfb on a display number nobody uses,
# with the Qt programs on the xcb platform.
# Usage: run-on-xvfb.sh PROGRAM [ARGS...]
# Without Xvfb (or the xdotool and xprop the window tests drive it with) the run fails on CI
# (CI=true) and is skipped elsewhere (exit 77, ctest's SKIP_RETURN_CODE).
set -u

missing=()
for tool in Xvfb xdotool xprop; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "${CI:-}" = true ]; then
        echo "run-on-xvfb: missing on this CI machine: ${missing[*]} (scripts/packages.sh installs them)" >&2
        exit 1
    fi
    echo "run-on-xvfb: skipped, not installed: ${missing[*]}"
    exit 77
fi

work=$(mktemp -d)
xvfb=
cleanup() {
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null
        wait "$xvfb" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# -displayfd: the server picks a free display number itself and writes it out once it
# accepts connections, so parallel runs never race for one.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    if ! kill -0 "$xvfb" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if [ ! -s "$work/display" ]; then
    echo "run-on-xvfb: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi

export DISPLAY=":$(tr -d '\n' <"$work/display")"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
"$@"
