# The files of the kiosk's set-up, which the package alone owns: STATE lists
# each with the checksum of what the package wrote, so that a file changed
# since is kept (the package's version beside it as FILE.quorpeld-dist) and a
# purge removes them all. put() collects the set-up's paths in "wanted".
STATE=/var/lib/quorpeld/setup/files

# The checksum the package wrote PATH with, if it did.
recorded() {
    [ -f "$STATE" ] || return 0
    while read -r sum path; do
        if [ "$path" = "$1" ]; then
            echo "$sum"
            return 0
        fi
    done <"$STATE"
}
# record PATH [SUM]: notes PATH as written with SUM, or forgets it.
record() {
    mkdir -p "${STATE%/*}"
    { [ ! -f "$STATE" ] || while read -r sum path; do
        [ "$path" = "$1" ] || printf '%s %s\n' "$sum" "$path"
    done <"$STATE"; [ -z "${2:-}" ] || printf '%s %s\n' "$2" "$1"; } >"$STATE.new"
    mv -f "$STATE.new" "$STATE"
}
checksum() {
    md5sum <"$1" | cut -d' ' -f1
}
# put NEW PATH: PATH becomes the package's NEW unless it was changed here.
put() {
    new="$(checksum "$1")"
    wanted="$wanted$2
"
    if [ -e "$2" ] || [ -L "$2" ]; then
        have="$(checksum "$2")"
        if [ "$have" = "$new" ]; then
            record "$2" "$new"
            rm -f "$2.quorpeld-dist"
            return 0
        fi
        if [ -L "$2" ] || [ "$have" != "$(recorded "$2")" ]; then
            cp "$1" "$2.quorpeld-dist"
            echo "quorpeld: $2 has been changed here and is kept; the package's version is $2.quorpeld-dist" >&2
            return 0
        fi
    fi
    mkdir -p "${2%/*}"
    cp "$1" "$2.quorpeld-new"
    chmod 0644 "$2.quorpeld-new"
    mv -f "$2.quorpeld-new" "$2"
    rm -f "$2.quorpeld-dist"
    record "$2" "$new"
}
# Removes the files the package wrote that this set-up no longer has (another
# label or mount point, sets instead of a stick). A changed one is kept, and
# stays recorded: a purge removes it.
drop_unwanted() {
    [ -f "$STATE" ] || return 0
    old="$(cat "$STATE")"
    printf '%s\n' "$old" | while read -r sum path; do
        [ -n "$path" ] || continue
        case "$wanted" in *"$path
"*) continue ;; esac
        if [ -e "$path" ] && [ "$(checksum "$path")" != "$sum" ]; then
            echo "quorpeld: $path has been changed here and is kept" >&2
            continue
        fi
        rm -f "$path" "$path.quorpeld-dist"
        rmdir "${path%/*}" 2>/dev/null || true
        record "$path"
    done
}
