# Shared by the scripts: installs Debian packages that are missing, and only those.
# Usage: ensure_packages pkg...
ensure_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

# What building and running Tarnwick needs.
BUILD_PACKAGES=(build-essential cmake ninja-build qt6-base-dev qt6-qpa-plugins libgl-dev libmodbus-dev pkg-config
                libcap2-bin iproute2 ccache)
# What configuring the build tree needs, even when only the programs are built: the tests
# and benchmarks are part of it.
CONFIGURE_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev)
# What the tests and benchmarks need on top.
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev fonts-dejavu-core tshark
               isc-dhcp-client busybox
               xvfb xdotool x11-utils)
# What the checks of the Debian package need: dpkg-shlibdeps (dpkg-dev), lintian,
# desktop-file-validate, appstreamcli, systemd-analyze, man for the man pages' warnings,
# file for the icons' sizes.
TEST_PACKAGES+=(dpkg-dev lintian desktop-file-utils appstream systemd man-db file)
