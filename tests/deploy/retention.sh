#!/usr/bin/env bash
# The collector's retention (tools/quorpel-collector-retention) on a journal
# directory of several months, as systemd-journal-remote writes one: journal
# files made from the export format with the records' own times, the older
# ones archived under the names journal-remote gives them at rotation (the
# time of their first entry in the name, which is what journalctl's vacuum
# goes by). Checked: the takings of each month that is over, CSV and HTML,
# with its prints; the files whose entries are all older than the months kept
# removed; a file that reaches into the months kept stays although its first
# entry is old; the current month's file stays; a second run changes
# nothing; a month whose takings cannot be written removes no file at all.
# Usage: retention.sh SOURCE_DIR TALLY
set -euo pipefail
source_dir="$(cd "$1" && pwd)"
tally="$2"
retention="$source_dir/tools/quorpel-collector-retention"
remote=/lib/systemd/systemd-journal-remote
[ -x "$remote" ] || remote=/usr/lib/systemd/systemd-journal-remote
export TZ=UTC KEEP_MONTHS=3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
passes=0
check() { # check WHAT COMMAND...: reports, and counts a failure
    local what="$1"
    shift
    if "$@"; then
        echo "ok: $what"
        passes=$((passes + 1))
    else
        echo "FAIL: $what"
        failures=$((failures + 1))
    fi
}

# month N: the first day of the month N months before this one.
month() { date -d "$(date +%Y-%m-01) -$1 month" +%Y-%m-01; }
# usec N DAY: a time in month N, on its day DAY at noon.
usec() { echo "$(($(date -d "$(month "$1") +$(($2 - 1)) day 12:00" +%s) * 1000000))"; }

# journal NAME ARCHIVED TIME...: a journal file of one kiosk's prints at the
# times (µs), one page each; archived under the name of its first entry.
serial=0
journal() {
    local name="$1" archived="$2" first="$3" time
    shift 2
    for time in "$@"; do
        serial=$((serial + 1))
        printf '__REALTIME_TIMESTAMP=%s\n__MONOTONIC_TIMESTAMP=%s\n_BOOT_ID=%s\n' \
            "$time" "$serial" 6f0c2ab1d4e34f7aa7c1d2e3f4a5b6c7
        printf '_MACHINE_ID=0123456789abcdef0123456789abcdef\n_HOSTNAME=kiosk-1\nPRIORITY=6\n'
        printf 'MESSAGE_ID=1c18747b69064251b89c1175789b6175\nMESSAGE=a print\n'
        printf 'QUORPEL_BLANK=blank_001.prn\nQUORPEL_RESULT=printed\nQUORPEL_PAGES=1\nQUORPEL_SHEETS=1\n\n'
    done >"$work/export"
    "$remote" --output="$work/made.journal" - <"$work/export" >/dev/null 2>&1
    if [ "$archived" = archived ]; then
        mv "$work/made.journal" "$work/remote/remote-$name@$(tr -d - </proc/sys/kernel/random/uuid)-$(printf %016x "$serial")-$(printf %016x "$first").journal"
    else
        mv "$work/made.journal" "$work/remote/remote-$name.journal"
    fi
}

make_directory() {
    rm -rf "$work/remote"
    mkdir "$work/remote"
    journal six archived "$(usec 6 3)" "$(usec 6 20)"
    journal five-four archived "$(usec 5 10)" "$(usec 4 2)"
    journal four-three archived "$(usec 4 25)" "$(usec 3 5)"
    journal two-one archived "$(usec 2 8)" "$(usec 1 9)"
    journal now active "$(($(date +%s) * 1000000))"
}
files() { (cd "$work/remote" && ls | sed 's/^remote-\([a-z-]*\).*/\1/' | sort | tr '\n' ' '); }
prints() { # prints FILE: the prints of a takings CSV's total line
    awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "prints") c = i } $1 == "total" { print $c }' "$1"
}

echo "== the first run"
make_directory
JOURNAL_DIRECTORY="$work/remote" TAKINGS_DIRECTORY="$work/takings" QUORPEL_TALLY="$tally" \
    "$retention" >"$work/run1.log" 2>&1 || { cat "$work/run1.log"; exit 1; }
cat "$work/run1.log"
# The prints per month before this one: 6 -> 2, 5 -> 1, 4 -> 2, 3 -> 1, 2 -> 1, 1 -> 1.
for entry in 6:2 5:1 4:2 3:1 2:1 1:1; do
    m="$(month "${entry%%:*}")"
    csv="$work/takings/${m:0:7}.csv"
    html="$work/takings/${m:0:7}.html"
    check "the takings of ${m:0:7}: ${entry#*:} prints in the CSV ($(prints "$csv" 2>/dev/null || echo none))" \
        test "$(prints "$csv" 2>/dev/null)" = "${entry#*:}"
    check "the takings of ${m:0:7}: an HTML page naming the kiosk" grep -q 'kiosk-1' "$html"
done
check "no takings of the current month, which is not over: $(ls "$work/takings" | tr "\n" " ")" \
    test ! -e "$work/takings/$(date +%Y-%m).csv"
check "the files of months 6 to 4 removed, the one reaching into month 3 and the newer kept: $(files)" \
    test "$(files)" = "four-three now two-one "

echo "== a second run"
sums="$(cd "$work/takings" && stat -c '%n %Y' * && sha256sum *)"
JOURNAL_DIRECTORY="$work/remote" TAKINGS_DIRECTORY="$work/takings" QUORPEL_TALLY="$tally" \
    "$retention" >"$work/run2.log" 2>&1 || { cat "$work/run2.log"; exit 1; }
check "a second run writes no takings: $(grep -c written "$work/run2.log" || true) written" \
    test "$(cd "$work/takings" && stat -c '%n %Y' * && sha256sum *)" = "$sums"
check "a second run removes nothing: $(files)" test "$(files)" = "four-three now two-one "

echo "== the takings of a month cannot be written"
make_directory
before="$(files)"
failing="$(month 5)"
cat >"$work/failing-tally" <<EOF
#!/bin/sh
# quorpel-tally, but failing for the month that starts $failing.
case " \$* " in *" --since $failing "*) echo "disk full" >&2; exit 1 ;; esac
exec "$tally" "\$@"
EOF
chmod +x "$work/failing-tally"
status=0
JOURNAL_DIRECTORY="$work/remote" TAKINGS_DIRECTORY="$work/takings-failing" \
    QUORPEL_TALLY="$work/failing-tally" "$retention" >"$work/run3.log" 2>&1 || status=$?
cat "$work/run3.log"
check "the run fails (status $status)" test "$status" -ne 0
check "no journal file removed: $(files)" test "$(files)" = "$before"
check "the takings of ${failing:0:7} are not there, not even in part" \
    test ! -e "$work/takings-failing/${failing:0:7}.csv" -a ! -e "$work/takings-failing/${failing:0:7}.html"
check "the other months' takings are written" test -s "$work/takings-failing/$(month 6 | cut -c1-7).csv"

echo "== KEEP_MONTHS must be a number of months"
status=0
KEEP_MONTHS=0 JOURNAL_DIRECTORY="$work/remote" TAKINGS_DIRECTORY="$work/takings" \
    QUORPEL_TALLY="$tally" "$retention" >/dev/null 2>&1 || status=$?
check "KEEP_MONTHS=0 is refused (status $status), nothing removed" \
    test "$status" -ne 0 -a "$(files)" = "$before"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
