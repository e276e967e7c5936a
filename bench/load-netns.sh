#!/usr/bin/env bash
# End-to-end load on the BOOTP server: the server (headless, or the main window offscreen)
# in one network namespace, our load generator in another, joined by a veth pair. Nothing
# leaves the two namespaces, which are removed again at the end.
#
#   bench/load-netns.sh [--server headless|window] [--bindings N] [--unbound-share F]
#                       [--window W | --rate R] [--duration S] [--stop-after S] [--dhcp]
#                       [--compare] [--event-costs]
#
# Defaults: headless, 1000 bindings, 10 % unbound, a window of 64 outstanding requests, 10 s.
# --dhcp sends DHCPDISCOVERs instead of BOOTREQUESTs and counts the DHCPOFFERs.
# --stop-after (window server only) clicks "Stop Bootp" that long into the storm and prints
# how long the click took to take effect.
# --compare first runs bench/bare_bootp_server, a libc-only server that scans its bindings
# linearly (the floor), under the same load in the same namespaces, then the chosen server,
# and prints both servers' CPU time per reply and their ratio.
# The window server runs offscreen; with QT_QPA_PLATFORM=xcb and DISPLAY set (an Xvfb, say)
# it runs on that X server instead.
# --event-costs (window server only) prints where the window's time went, by receiver and
# event type (paints, update requests, layouts, timers), the costliest first.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
    echo "load benchmark skipped: needs root to create network namespaces"
    exit 0
fi

build=${BUILD:-build/default}
server=headless bindings=1000 share=0.1 window=64 rate="" duration=10 stop_after="" dhcp=0
compare=0 event_costs=0
while [ $# -gt 0 ]; do
    case "$1" in
    --dhcp) dhcp=1; shift; continue ;;
    --compare) compare=1; shift; continue ;;
    --event-costs) event_costs=1; shift; continue ;;
    --server) server=$2 ;;
    --bindings) bindings=$2 ;;
    --unbound-share) share=$2 ;;
    --window) window=$2 rate="" ;;
    --rate) rate=$2 window="" ;;
    --duration) duration=$2 ;;
    --stop-after) stop_after=$2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done

tag=$$
srv=tw-bench-srv-$tag gen=tw-bench-gen-$tag
work=$(mktemp -d)
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill -TERM "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
    ip netns del "$srv" 2>/dev/null || true
    ip netns del "$gen" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$srv"
ip netns add "$gen"
ip -n "$srv" link set lo up
ip -n "$gen" link set lo up
ip link add twb-s0 netns "$srv" type veth peer name twb-g0 netns "$gen"
ip -n "$srv" addr add 10.90.0.1/24 dev twb-s0
ip -n "$srv" link set twb-s0 up
ip -n "$gen" link set twb-g0 up

"$build/bench/tarnwick_load" --write-bindings "$work/plan.csv" --bindings "$bindings"

# Runs one server ($1: bare, headless or window) under the load; the load's report goes to
# stdout and to $work/$1.out.
run() {
    local kind=$1 ready
    rm -f "$work/requests.log" "$work/window.out"
    if [ "$kind" = bare ]; then
        ip netns exec "$srv" "$build/bench/bare_bootp_server" --bindings "$work/plan.csv" \
            2>"$work/server.err" &
        ready="answering requests"
    elif [ "$kind" = headless ]; then
        TARNWICK_LOCK_DIR=$work ip netns exec "$srv" "$build/tarnwick" --headless \
            --bindings "$work/plan.csv" >"$work/requests.log" 2>"$work/server.err" &
        ready="answering requests"
    else
        local args=(--bindings "$work/plan.csv")
        [ -n "$stop_after" ] && args+=(--stop-after "$stop_after")
        [ "$event_costs" -eq 1 ] && args+=(--event-costs)
        ip netns exec "$srv" "$build/bench/tarnwick_window_server" "${args[@]}" \
            >"$work/window.out" 2>"$work/server.err" &
        ready="window serving"
    fi
    server_pid=$!
    for _ in $(seq 100); do
        grep -q "$ready" "$work/server.err" 2>/dev/null && break
        sleep 0.1
    done
    grep -q "$ready" "$work/server.err" || { cat "$work/server.err" >&2; exit 1; }

    local mode=(--window "$window")
    [ -n "$rate" ] && mode=(--rate "$rate")
    echo "server=$kind"
    ip netns exec "$gen" "$build/bench/tarnwick_load" --interface twb-g0 --bindings "$bindings" \
        --unbound-share "$share" "${mode[@]}" --duration "$duration" --server-pid "$server_pid" \
        --dhcp "$dhcp" | tee "$work/$kind.out" &&
        status=0 || status=$?

    kill -TERM "$server_pid"
    wait "$server_pid" && server_status=0 || server_status=$?
    server_pid=""
    # The bare server ends only when killed.
    [ "$kind" = bare ] && [ "$server_status" -eq 143 ] && server_status=0
    local lines=0
    [ -f "$work/requests.log" ] && lines=$(wc -l <"$work/requests.log")
    echo "server_exit_status=$server_status request_lines=$lines"
    [ -s "$work/window.out" ] && cat "$work/window.out"
    grep '^event_cost ' "$work/server.err" || true
    return 0
}

cpu_per_reply() {
    sed -n 's/.*server_cpu_us_per_reply=\([0-9.]*\).*/\1/p' "$work/$1.out"
}

if [ "$compare" -eq 1 ]; then
    run bare
    bare_status=$status
    run "$server"
    floor=$(cpu_per_reply bare) ours=$(cpu_per_reply "$server")
    if [ -n "$floor" ] && [ -n "$ours" ]; then
        awk -v f="$floor" -v o="$ours" -v s="$server" 'BEGIN {
            printf "cpu_us_per_reply bare=%.2f %s=%.2f ratio=%.2f\n", f, s, o, (f > 0 ? o / f : 0) }'
    else
        echo "cpu_us_per_reply: a run gave no figure" >&2
    fi
    [ "$bare_status" -ne 0 ] && status=$bare_status
else
    run "$server"
fi
exit $status
