#!/usr/bin/env bash
# Builds the Debian package from a build tree and checks it the way lintian, a desktop and an
# administrator see it.
#   check-package.sh contents BUILD_DIR   build it with CPack; lintian, file list, desktop
#                                         entry, metainfo, icons, man pages, unit, version
#   check-package.sh install BUILD_DIR    (root) install it into a root of its own with dpkg,
#                                         start the server the way its unit does in a network
#                                         namespace of its own, then remove and purge it
# The second uses the package the first built (ctest fixture). Exit 77: skipped.
set -uo pipefail

mode=${1:?mode}
build=$(cd "${2:?build dir}" && pwd)
work=$build/package-test
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
    exit 0
}

# The files the package holds, and nothing else.
expected_files() {
    cat <<'LIST'
/etc/default/tarnwick
/etc/tarnwick/bindings.csv
/lib/systemd/system/tarnwick.service
/usr/bin/tarnwick
/usr/bin/tarnwick-sim
/usr/share/applications/org.tarnwick.Tarnwick.desktop
/usr/share/doc/tarnwick/changelog.gz
/usr/share/doc/tarnwick/copyright
/usr/share/icons/hicolor/128x128/apps/tarnwick.png
/usr/share/icons/hicolor/16x16/apps/tarnwick.png
/usr/share/icons/hicolor/22x22/apps/tarnwick.png
/usr/share/icons/hicolor/24x24/apps/tarnwick.png
/usr/share/icons/hicolor/256x256/apps/tarnwick.png
/usr/share/icons/hicolor/32x32/apps/tarnwick.png
/usr/share/icons/hicolor/48x48/apps/tarnwick.png
/usr/share/icons/hicolor/64x64/apps/tarnwick.png
/usr/share/man/man1/tarnwick-sim.1.gz
/usr/share/man/man1/tarnwick.1.gz
/usr/share/metainfo/org.tarnwick.Tarnwick.metainfo.xml
LIST
}

the_deb() {
    local debs=("$work"/out/tarnwick_*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || return 1
    echo "${debs[0]}"
}

# A key's value in the unit's [Service] section (the last one wins, as for systemd).
unit_value() {
    sed -n "s/^$2=//p" "$1" | tail -n 1
}

check_contents() {
    rm -rf "$work"
    mkdir -p "$work"
    if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
        cat "$work/cpack.log" >&2
        fail "cpack could not build the package"
        finish
    fi
    local deb
    deb=$(the_deb) || {
        fail "cpack made no single tarnwick_*.deb in $work/out"
        finish
    }
    echo "package: $deb"

    echo "--- lintian"
    # Errors and warnings fail; the informational tags are shown too.
    lintian --display-info --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
        fail "lintian reports errors or warnings"
    grep -v "running with root privileges" "$work/lintian.log"

    echo "--- file list"
    local actual
    actual=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./|/|' | sort)
    diff <(expected_files | sort) <(echo "$actual") >"$work/files.diff" ||
        {
            cat "$work/files.diff" >&2
            fail "the package's files differ from the list (< expected, > packaged)"
        }

    echo "--- control"
    local depends
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    # dpkg-shlibdeps names the libraries the binaries link; the rest is named by hand.
    for dep in libqt6widgets6 libqt6network6 libmodbus5 libc6 qt6-qpa-plugins libcap2-bin; do
        grep -Eq "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep"
    done
    dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles >"$work/conffiles" 2>/dev/null
    for f in /etc/default/tarnwick /etc/tarnwick/bindings.csv; do
        grep -qx "$f" "$work/conffiles" || fail "$f is not a conffile"
    done

    local root=$work/root
    dpkg-deb -x "$deb" "$root"

    echo "--- desktop entry and metainfo"
    local desktop=$root/usr/share/applications/org.tarnwick.Tarnwick.desktop
    local metainfo=$root/usr/share/metainfo/org.tarnwick.Tarnwick.metainfo.xml
    local said
    said=$(desktop-file-validate "$desktop" 2>&1)
    [ $? -eq 0 ] && [ -z "$said" ] || fail "desktop-file-validate: $said"
    appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate refuses the metainfo"
    # What the entries name must be in the package: the program, its icon, the entry.
    local exec icon
    exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    [ -x "$root/usr/bin/$exec" ] || fail "Exec=$exec is not a program of the package"
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    grep -q "<launchable type=\"desktop-id\">$(basename "$desktop")</launchable>" "$metainfo" ||
        fail "the metainfo does not launch $(basename "$desktop")"
    grep -q "<release version=\"$(dpkg-deb -f "$deb" Version)\"" "$metainfo" ||
        fail "the metainfo's release is not the package's version"

    echo "--- icons"
    local png size
    for png in "$root"/usr/share/icons/hicolor/*/apps/*.png; do
        size=$(basename "$(dirname "$(dirname "$png")")")
        [ "$(basename "$png" .png)" = "$icon" ] || fail "$png is not the entry's icon $icon"
        file "$png" | grep -q "PNG image data, ${size/x/ x }," ||
            fail "$png is not a ${size} PNG: $(file -b "$png")"
    done

    echo "--- man pages"
    local page program option
    for program in tarnwick tarnwick-sim; do
        page=$root/usr/share/man/man1/$program.1.gz
        said=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$work/$program.txt")
        [ -z "$said" ] || fail "man warns about $program(1): $said"
        # Every option the program lists is described in its page.
        for option in $("$root/usr/bin/$program" --help 2>/dev/null | grep -oE -- '--[a-z][a-z-]+' |
            sort -u); do
            grep -q -- "$option" "$work/$program.txt" || fail "$program(1) does not describe $option"
        done
    done

    echo "--- service unit"
    local unit=$root/lib/systemd/system/tarnwick.service
    # systemd-analyze reads the unit as the package installs it: the package's files over
    # this host's units, the package's man pages for Documentation=.
    local vroot=$work/verify-root
    mkdir -p "$vroot/lib/systemd/system"
    cp -r /lib/systemd/system/. "$vroot/lib/systemd/system/"
    cp -a "$root/." "$vroot/"
    said=$(MANPATH=$vroot/usr/share/man systemd-analyze verify --root="$vroot" tarnwick.service 2>&1)
    # It warns about unknown keys and bad values, but still exits 0.
    [ $? -eq 0 ] && [ -z "$said" ] || fail "systemd-analyze verify: $said"
    [ "$(unit_value "$unit" AmbientCapabilities)" = CAP_NET_BIND_SERVICE ] ||
        fail "the unit does not grant CAP_NET_BIND_SERVICE as an ambient capability"
    [ "$(unit_value "$unit" DynamicUser)" = yes ] || [ -n "$(unit_value "$unit" User)" ] ||
        fail "the unit runs as root"
    for key in ProtectSystem ProtectHome PrivateTmp NoNewPrivileges RestrictAddressFamilies; do
        [ -n "$(unit_value "$unit" $key)" ] || fail "the unit sets no $key"
    done
    # A read-only /run/lock keeps the program from taking its single-instance lock, and it
    # then refuses to run.
    if [ "$(unit_value "$unit" ProtectSystem)" = strict ] || [ "$(unit_value "$unit" DynamicUser)" = yes ]; then
        unit_value "$unit" ReadWritePaths | tr ' ' '\n' | grep -qx /run/lock ||
            fail "the unit makes the file system read-only but leaves /run/lock out of ReadWritePaths"
    fi

    echo "--- the packaged programs run"
    said=$("$root/usr/bin/tarnwick" --version 2>&1)
    [ $? -eq 0 ] && grep -Eqx 'tarnwick [0-9]+\.[0-9]+' <<<"$said" ||
        fail "the packaged tarnwick --version says: $said"
    echo "tarnwick --version: $said"
    "$root/usr/bin/tarnwick-sim" --help >/dev/null 2>&1 || fail "the packaged tarnwick-sim --help fails"
    finish
}

# Starts the server as the unit does: ExecStart with /etc/default/tarnwick's values, as an
# unprivileged user, with the unit's ambient capabilities and no_new_privs, in namespace ns.
# program stands in for /usr/bin/tarnwick. What it says on standard error goes to log; it
# returns the program's status once it is stopped.
start_like_unit() {
    local root=$1 program=$2 ns=$3 ambient=$4 log=$5
    local unit=$root/lib/systemd/system/tarnwick.service
    local TARNWICK_INTERFACE="" TARNWICK_OPTIONS=""
    # shellcheck disable=SC1091
    . "$root/etc/default/tarnwick"
    local line
    line=$(unit_value "$unit" ExecStart)
    # The unit's words, with ${VAR} one word and $VAR split into words, as systemd does.
    local words=() word w
    for word in $line; do
        case $word in
        '${TARNWICK_INTERFACE}') words+=("$TARNWICK_INTERFACE") ;;
        '$TARNWICK_OPTIONS') for w in $TARNWICK_OPTIONS; do words+=("$w"); done ;;
        /usr/bin/tarnwick) words+=("$program") ;;
        /usr/* | /etc/*) words+=("$root$word") ;;
        *) words+=("$word") ;;
        esac
    done
    local caps=()
    if [ -n "$ambient" ]; then
        caps=(--inh-caps="+$ambient" --ambient-caps="+$ambient")
    fi
    local nnp=()
    [ "$(unit_value "$unit" NoNewPrivileges)" = yes ] && nnp=(--no-new-privs)
    # The unit's one writable folder is /run/lock, where the lock lives; each start gets one
    # of its own (a tmpfs in the mount namespace that `ip netns exec` makes), as a program
    # started through the file capability takes no lock folder from its caller.
    # shellcheck disable=SC2016
    ip netns exec "$ns" sh -c 'mount -t tmpfs -o mode=1777 tarnwick-lock /run/lock && exec "$@"' sh \
        setpriv --reuid=nobody --regid=nogroup --clear-groups "${nnp[@]}" "${caps[@]}" \
        "${words[@]}" >/dev/null 2>"$log" &
    local pid=$!

    for _ in $(seq 1 100); do
        grep -q "answering requests on UDP port 67" "$log" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        # Serving: it must hold no capability any more.
        grep -E '^Cap(Prm|Eff|Amb):' "/proc/$pid/status" >"$log.caps" 2>/dev/null
        kill -TERM "$pid"
    fi
    wait "$pid"
}

check_install() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "SKIPPED: installing into a root of its own and network namespaces need root"
        exit 77
    fi
    local deb
    deb=$(the_deb) || {
        fail "no package: the test 'package' builds it"
        finish
    }
    local root=$work/dpkg-root
    rm -rf "$root"
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
    touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
    # The maintainer scripts run on this host with DPKG_ROOT set, and must touch only the root.
    local dpkg=(dpkg --root="$root" --force-script-chrootless --force-depends)

    echo "--- install"
    "${dpkg[@]}" -i "$deb" >"$work/install.log" 2>&1 || {
        cat "$work/install.log" >&2
        fail "dpkg -i failed"
        finish
    }
    getcap "$root/usr/bin/tarnwick" | grep -q "cap_net_bind_service=ep" ||
        fail "the postinst did not give /usr/bin/tarnwick cap_net_bind_service"
    chmod 755 "$work" "$root"

    echo "--- the server started as its unit starts it"
    local ns=tw-pkg$$
    ip netns add "$ns" || {
        fail "cannot make network namespace $ns"
        finish
    }
    trap 'ip netns del '"$ns"' 2>/dev/null' EXIT
    ip -n "$ns" link add pkg0 type veth peer name pkg1
    ip -n "$ns" addr add 10.77.0.1/24 dev pkg0
    ip -n "$ns" link set lo up
    ip -n "$ns" link set pkg0 up
    ip -n "$ns" link set pkg1 up
    local ambient
    ambient=$(unit_value "$root/lib/systemd/system/tarnwick.service" AmbientCapabilities |
        tr '[:upper:]' '[:lower:]' | sed 's/^cap_//')
    # The same program without the postinst's capability, as where setcap is missing (a copy
    # does not keep the capability).
    mkdir -p "$work/plain"
    cp "$root/usr/bin/tarnwick" "$work/plain/tarnwick"
    chmod -R a+rX "$work/plain"
    # case: program, ambient capability, what it does
    local cases=(
        "$root/usr/bin/tarnwick $ambient serves"
        "$work/plain/tarnwick $ambient serves"
        "$work/plain/tarnwick - refused"
    )
    local c program caps expect status log n=0
    for c in "${cases[@]}"; do
        read -r program caps expect <<<"$c"
        [ "$caps" = - ] && caps=""
        n=$((n + 1))
        log=$work/start-$n.log
        start_like_unit "$root" "$program" "$ns" "$caps" "$log"
        status=$?
        echo "$program ($(getcap "$program" | cut -d' ' -f2- || true)), ambient '$caps': status $status"
        sed 's/^/    /' "$log"
        if [ "$expect" = serves ]; then
            grep -q "answering requests on UDP port 67" "$log" && [ "$status" -eq 0 ] ||
                fail "$program with ambient '$caps' did not serve and end with status 0"
            if [ ! -s "$log.caps" ] || grep -qv ':[[:space:]]*0000000000000000$' "$log.caps"; then
                fail "$program kept a capability while serving: $(cat "$log.caps" 2>/dev/null)"
            fi
        else
            grep -q "Permission denied" "$log" && [ "$status" -eq 1 ] ||
                fail "$program without a capability was not refused port 67"
        fi
    done

    echo "--- remove and purge"
    "${dpkg[@]}" -r tarnwick >"$work/remove.log" 2>&1 || fail "dpkg -r failed: $(cat "$work/remove.log")"
    local left
    left=$(cd "$root" && find . -type f -not -path './var/lib/dpkg/*' | sort)
    [ "$left" = "$(printf './etc/default/tarnwick\n./etc/tarnwick/bindings.csv')" ] ||
        fail "after removal other files than the conffiles are left: $left"
    "${dpkg[@]}" --purge tarnwick >"$work/purge.log" 2>&1 || fail "dpkg --purge failed: $(cat "$work/purge.log")"
    left=$(cd "$root" && find . -mindepth 1 -not -path './var' -not -path './var/lib' \
        -not -path './var/lib/dpkg' -not -path './var/lib/dpkg/*')
    [ -z "$left" ] || fail "after purge these are left: $left"
    finish
}

case $mode in
contents) check_contents ;;
install) check_install ;;
*)
    echo "usage: check-package.sh contents|install BUILD_DIR" >&2
    exit 2
    ;;
esac
