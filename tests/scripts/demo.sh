#!/usr/bin/env bash
# Runs the simulated kiosk of scripts/demo against the programs of a build
# directory and passes when every answer was the expected one and nothing it
# started is left behind.
#   bash tests/scripts/demo.sh [BUILD_DIR]    (from the source root)
set -euo pipefail

build="$(cd "${1:-build}" && pwd)"
fifo=/tmp/quorpeld

# A pipe left behind by a killed test run would make the demo refuse to start.
if [ -p "$fifo" ]; then
    rm -f "$fifo"
fi

before="$(find /tmp -maxdepth 1 -name 'quorpel-demo-*' | sort)"
status=0
timeout 300 scripts/demo --build-dir "$build" || status=$?
after="$(find /tmp -maxdepth 1 -name 'quorpel-demo-*' | sort)"

failures=0
if [ "$status" -ne 0 ]; then
    echo "FAIL: scripts/demo exited $status"
    failures=$((failures + 1))
fi
if [ -e "$fifo" ]; then
    echo "FAIL: $fifo is left behind"
    rm -f "$fifo"
    failures=$((failures + 1))
fi
if [ "$before" != "$after" ]; then
    echo "FAIL: the demo left its directory behind: $after"
    failures=$((failures + 1))
fi

# The demo refuses to start beside another daemon's pipe, and leaves it alone.
mkfifo "$fifo"
refused=0
scripts/demo --build-dir "$build" >/dev/null 2>&1 || refused=$?
if [ "$refused" -eq 0 ] || [ ! -p "$fifo" ]; then
    echo "FAIL: the demo ran beside an existing $fifo (status $refused)"
    failures=$((failures + 1))
fi
rm -f "$fifo"

[ "$failures" -eq 0 ]
