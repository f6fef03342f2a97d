#!/usr/bin/env bash
# Builds Pelko, writes the sample board into ./demo-board and starts a local
# call on it in this terminal. Options go to the board maker, e.g. --host
# later for the host files of today's PCBoard-compatible hosts.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target pelko pelko-boardmaker pelko-dsz
rm -rf demo-board
cfg=$(./build/pelko-boardmaker demo-board "$@" --print-config)
# A local call only simulates the transfer, and no driver writes a result
# log to read back: the local demo runs without DSZLOG (single-file
# transfers, settled by the driver's exit code). A remote board keeps it.
unset DSZLOG
case " $* " in
  *" --remote "*) export DSZLOG="$PWD/demo-board/dszlog.txt" ;;
esac
export PELKO_DRIVE_C="$PWD/demo-board"
exec ./build/pelko "$cfg"
