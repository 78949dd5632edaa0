#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Vantor
# need, skipping those already installed. Run as root.
set -euo pipefail

packages=(
    cmake make g++ pkg-config ninja-build
    qtbase5-dev qtbase5-dev-tools libqt5websockets5-dev libqrcodegencpp-dev
    libx11-dev libxtst-dev libxcb1-dev
    googletest libgtest-dev
    xvfb xauth x11-utils
    clang libclang-rt-14-dev
    g++-mingw-w64-x86-64-posix wine wine64 nsis
    xz-utils zip unzip
    python3
    zbar-tools chromium chromium-driver python3-selenium
    ccache
    libyaml-cpp-dev
    mosquitto mosquitto-clients libmosquitto-dev openssl
    libsecret-1-dev
    firefox-esr nodejs
    locales
)

# Debian's nodejs ships npm separately; other builds of nodejs carry their own.
if ! command -v npm >/dev/null 2>&1; then
    packages+=(npm)
fi

missing=()
for pkg in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "error: these packages are missing and installing them needs root" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# A locale with a decimal comma, for the tests that read numbers under one.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
    if [ "$(id -u)" -eq 0 ]; then
        localedef -i de_DE -c -f UTF-8 de_DE.UTF-8 || echo "warning: no de_DE.UTF-8 locale" >&2
    fi
fi

# The npm packages the page audits run (axe-core, Lighthouse), as the lock
# file pins them, in tests/web/audit/node_modules; again only when the lock
# file changed since the last install.
audit="$(cd "$(dirname "$0")/.." && pwd)/tests/web/audit"
if ! cmp -s "$audit/package-lock.json" "$audit/node_modules/.installed-lock.json"; then
    echo "Installing the page audits' npm packages"
    (cd "$audit" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$audit/package-lock.json" "$audit/node_modules/.installed-lock.json"
fi
