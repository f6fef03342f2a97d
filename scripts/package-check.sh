#!/usr/bin/env bash
# Builds the Debian package from a Release build, unpacks it and installs
# the tree into scratch roots, and runs what a sysop would run first: the
# installed programs' --version and --help, and man on each page.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PKG_BUILD_DIR:-build-pkg}
# A Release build already configured (the test command passes its own) is
# used as it is.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELKO_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target pelko pelko-boardmaker pelko-dsz pelko-man >/dev/null
rm -f "$build"/pelko_*.deb
(cd "$build" && cpack -G DEB >/dev/null 2>&1)
deb=$(ls "$build"/pelko_*.deb)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/deb"
DESTDIR="$scratch/install" cmake --install "$build" --prefix /usr >/dev/null
for root in "$scratch/deb" "$scratch/install"; do
  for prog in pelko pelko-boardmaker pelko-dsz; do
    "$root/usr/bin/$prog" --version | grep -q "^$prog [0-9]"
    "$root/usr/bin/$prog" --help >/dev/null
  done
  for page in pelko pelko-boardmaker pelko-dsz; do
    out=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" 2>&1)
    grep -q "^NAME" <<<"$out" || { echo "man -l $page.1.gz: no page"; exit 1; }
  done
  test -f "$root/usr/share/doc/pelko/PELKO.CFG.example"
done
# The door links the archive libraries and the C++ runtime as shared
# libraries, and the package depends on the packages that hold them.
libs=$(ldd "$scratch/deb/usr/bin/pelko")
for lib in libzip libarchive liblhasa libstdc++; do
  grep -q "^[[:space:]]*$lib\.so" <<<"$libs" || { echo "pelko: $lib is not linked shared"; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for pkg in libzip libarchive liblhasa libstdc++; do
  grep -q "$pkg" <<<"$depends" || { echo "package: no dependency on $pkg ($depends)"; exit 1; }
done
# The installed board maker finds the installed protocol driver beside it.
cfg=$("$scratch/deb/usr/bin/pelko-boardmaker" "$scratch/board" --print-config)
grep -a -q "$scratch/deb/usr/bin/pelko-dsz" "$cfg" 2>/dev/null \
  || grep -a -q -i "$(echo "$scratch/deb/usr/bin/pelko-dsz" | tr a-z A-Z)" "$cfg"
echo "package: $(basename "$deb") installs and documents itself"
