#!/usr/bin/env bash
# Installs what building and testing Playtally Desktop needs, and nothing when all of it is there.
set -euo pipefail

packages=(
  cmake ninja-build g++ python3 unicode-data                      # both builds
  g++-mingw-w64-x86-64-posix googletest wine64 wine               # Windows build, tests under Wine
  nsis osslsigncode                                               # the Windows installer, signed
  dpkg-dev lintian desktop-file-utils appstream                   # the Linux package and its checks
  libgtest-dev libgmock-dev nlohmann-json3-dev                    # tests, JSON
  libcurl4-openssl-dev libsecret-1-dev libx11-dev libxss-dev      # Linux adapters
  libwebkit2gtk-4.1-dev libayatana-appindicator3-dev              # Linux window and tray
  libcpp-httplib-dev libssl-dev openssl                           # the service stand-in
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools curl       # desktop and keyring in tests
  libglib2.0-bin                                                  # gdbus: waiting for a late keyring
  x11-utils                                                       # window checks: the idle benchmark, the package test
  openbox zenity weston                                           # end to end: a desktop, programs with windows, Wayland
  python3-pyatspi at-spi2-core xdotool                            # end to end: the window driven as a user would
  faketime libfaketime                                            # end to end: the PC's clock set back
  iproute2                                                        # network-namespace tests: loopback up
  librsvg2-bin imagemagick icoutils                               # the icon, from its SVG source
  chromium fonts-noto-mono                                        # page tests (round dots in the code)
  clang-format-14 clang-tidy-22                                   # the style check
  libclang-rt-22-dev                                              # fuzz targets (clang 22 comes with clang-tidy)
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q nodejs npm
fi

top=$(cd "$(dirname "$0")/.." && pwd)
# The page tests' packages, installed again whenever the lock file is newer than the install
# (npm writes node_modules/.package-lock.json when it installs), so a checkout that gains a
# package gets it.
tests="$top/desktop/ui/tests"
if [ -f "$tests/package-lock.json" ] && [ ! "$tests/node_modules/.package-lock.json" -nt "$tests/package-lock.json" ]; then
  (cd "$tests" && npm ci --no-audit --no-fund --loglevel=error)
fi
