#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build, test and run Pelko.
set -euo pipefail
need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for p in g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev \
         lrzsz arc nomarch unar socat clang clang-format libclang-rt-14-dev inetutils-telnet tmux \
         pkg-config libzip-dev liblhasa-dev libarchive-dev liblzma-dev zlib1g-dev zip unzip jlha-utils 7zip \
         dpkg-dev man-db; do
  have "$p" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
