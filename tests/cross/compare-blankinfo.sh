#!/usr/bin/env bash
# Compares what two builds of blankinfo make of the same blanks: the one built
# for this machine and one built for a board (started through its emulator
# launcher). Both must print the same pages, sheets, error codes and messages
# for every file, the same table with the same checksums for the blank
# directory, write the same blanksInfo.txt, and each must take the file that
# the other wrote as current, as a kiosk does with a medium prepared on a
# workstation.
#   bash tests/cross/compare-blankinfo.sh NATIVE_BLANKINFO OTHER_BLANKINFO
set -euo pipefail

[ "$#" -eq 2 ] || { echo "usage: $0 NATIVE_BLANKINFO OTHER_BLANKINFO" >&2; exit 2; }
native="$1"
other="$2"
for program in "$native" "$other"; do
    [ -x "$program" ] || { echo "FAIL: $program is missing"; exit 1; }
done
command -v gs >/dev/null || { echo "FAIL: Ghostscript (gs) is missing"; exit 1; }

work="$(mktemp -d /tmp/quorpel-cross-XXXXXX)"
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
blanks="$work/blanks"
mkdir "$blanks"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# ------------------------------------------------------------------ the blanks
# document PAGES: PostScript with text, rules, a grey ramp drawn as an image
# (embedded data of some kilobytes) and the page number on every page.
document() {
    cat <<'EOF'
%!PS
/F { findfont exch scalefont setfont } bind def
/ramp { gsave 72 500 translate 200 100 scale 64 32 8 [64 0 0 32 0 0]
        { 2048 string 0 1 2047 { 1 index exch dup 64 mod 4 mul 255 and put } for }
        image grestore } bind def
EOF
    printf '1 1 %d { /pg exch def\n' "$1"
    cat <<'EOF'
  14 /Helvetica-Bold F 72 720 moveto (Application form) show
  0.5 setlinewidth 72 1 540 { dup 680 moveto 640 lineto } for stroke
  pg 3 mod 0 eq { ramp } if
  8 /Times-Italic F 72 40 moveto (Page ) show pg 4 string cvs show
  showpage
} for
EOF
}

# blank NAME PAGES DEVICE [duplex]: a blank made by Ghostscript's PCL XL driver,
# with DUPLEX=ON added to its PJL header when asked for.
next=0
blank() {
    local name="$1" pages="$2" device="$3" duplex="${4:-}"
    document "$pages" >"$work/$name.ps"
    gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE="$device" -sOutputFile="$work/$name.prn" \
        "$work/$name.ps" >/dev/null
    if [ "$duplex" = duplex ]; then
        {
            head -n 1 "$work/$name.prn"
            printf '@PJL SET DUPLEX=ON\n'
            tail -n +2 "$work/$name.prn"
        } >"$work/$name.duplex"
        mv "$work/$name.duplex" "$work/$name.prn"
    fi
    add "$work/$name.prn"
}

# add FILE: the next blank of the directory.
add() {
    cp "$1" "$blanks/$(printf 'blank_%03d.prn' "$next")"
    next=$((next + 1))
}

blank mono1 1 pxlmono
blank mono2 2 pxlmono
blank mono3 3 pxlmono duplex
blank color5 5 pxlcolor
blank color6 6 pxlcolor duplex
# More pages than the controller's answer byte holds.
blank mono300 300 pxlmono duplex

# Hand-made bytes: nothing, no PCL XL at all, bytes of the upper half (where a
# signed char would turn negative), a PJL header without a stream.
: >"$work/empty"
add "$work/empty"
printf 'this is no blank\n' >"$work/text"
add "$work/text"
for byte in 80 bf c0 f8 fa ff; do
    for _ in $(seq 64); do printf '%b' "\\x$byte"; done >"$work/high-$byte"
    add "$work/high-$byte"
done
head -n 3 "$work/mono2.prn" >"$work/pjl-only"
add "$work/pjl-only"

# Damaged blanks: cut short at several places, and with single bytes replaced
# (attribute and data type tags, large lengths, high bytes) all through the
# stream; each stops the analyser at a different point, or not at all.
source_blank="$work/color5.prn"
size="$(stat -c %s "$source_blank")"
for part in 3 7 20 33 50 66 80 95 99; do
    head -c "$((size * part / 100))" "$source_blank" >"$work/cut-$part"
    add "$work/cut-$part"
done
values=(ff 80 f8 c0 c1 c2 c3 c4 c5 c8 d0 d1 e0 fa fb 41 43 44 7f 00)
for i in $(seq 0 39); do
    offset=$(((i * 7919 + 113) % size))
    value="${values[$((i % ${#values[@]}))]}"
    cp "$source_blank" "$work/flip-$i"
    printf '%b' "\\x$value" | dd of="$work/flip-$i" bs=1 seek="$offset" conv=notrunc status=none
    add "$work/flip-$i"
done

# --------------------------------------------------------------- comparisons
# run NAME PROGRAM ARGS...: standard output, standard error without the time
# of the log lines, and the exit status into $work/NAME.*.
run() {
    local name="$1" program="$2"
    shift 2
    local status=0
    "$program" "$@" >"$work/$name.out" 2>"$work/$name.err.raw" || status=$?
    echo "$status" >"$work/$name.status"
    sed -E 's#[0-9]{2} [A-Z][a-z]{2} [0-9]{4}/[0-9:]{8} ##' "$work/$name.err.raw" >"$work/$name.err"
}

# same WHAT A B: the two runs printed and returned the same.
same() {
    local what="$1" a="$2" b="$3" part
    for part in out err status; do
        if ! cmp -s "$work/$a.$part" "$work/$b.$part"; then
            fail "$what: the builds differ in $part"
            diff "$work/$a.$part" "$work/$b.$part" | head -20
        fi
    done
}

mapfile -t files < <(find "$blanks" -name 'blank_*.prn' | sort)
run files-native "$native" "${files[@]}"
run files-other "$other" "${files[@]}"
same "blankinfo FILE..." files-native files-other

run dir-native "$native" --dir "$blanks"
run dir-other "$other" --dir "$blanks"
same "blankinfo --dir" dir-native dir-other

# The comparison means something only if the blanks were counted and refused
# as intended: check the native answers.
expect_line() {
    grep -qE "$1" "$work/files-native.out" || fail "native blankinfo did not print a line like: $1"
}
expect_line '/blank_000\.prn: [0-9]+ bytes, 1 page, 1 sheet$'
expect_line '/blank_002\.prn: [0-9]+ bytes, 3 pages, 2 sheets$'
expect_line '/blank_004\.prn: [0-9]+ bytes, 6 pages, 3 sheets$'
expect_line '/blank_005\.prn: [0-9]+ bytes, 300 pages, 150 sheets$'
codes="$(grep -oE ': error [0-9]+:' "$work/files-native.out" | sort -u | wc -l)"
[ "$codes" -ge 4 ] || fail "the damaged blanks gave only $codes different error codes"
counted="$(grep -c ' pages, ' "$work/files-native.out" || true)"
echo "$next blanks: $counted counted, $((next - counted)) refused with $codes different codes"

# Each build writes blanksInfo.txt for the same medium (the table order is the
# directory's, so it is the same medium for all that follows): the files are
# the same, and each build takes the other's as current (every blank cached).
medium="$work/medium"
cp -r "$blanks" "$medium"
run write-native "$native" --dir "$medium" --write
mv "$medium/blanksInfo.txt" "$work/info.native"
run write-other "$other" --dir "$medium" --write
cp "$medium/blanksInfo.txt" "$work/info.other"
same "blankinfo --dir --write" write-native write-other
if ! cmp -s "$work/info.native" "$work/info.other"; then
    fail "the builds wrote different blanksInfo.txt files"
    diff "$work/info.native" "$work/info.other" | head -20
fi
run reread-native "$native" --dir "$medium"
cp "$work/info.native" "$medium/blanksInfo.txt"
run reread-other "$other" --dir "$medium"
same "blankinfo --dir over the other build's blanksInfo.txt" reread-native reread-other
sed 's/ analysed$/ cached/' "$work/write-native.out" >"$work/write-native.cached"
if ! cmp -s "$work/write-native.cached" "$work/reread-other.out"; then
    fail "the emulated build did not take the blanksInfo.txt written natively as current"
    diff "$work/write-native.cached" "$work/reread-other.out" | head -20
fi
grep -q ' cached$' "$work/reread-other.out" || fail "no blank was cached"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "both builds agree"
