# shellcheck shell=bash
# Sourced by the fleet's tests: makes the fleet's certificates with the
# commands of docs/fleet.md (the block between its "fleet certificates"
# markers), as they stand or with the names changed.

# fleet_certificates PAGE DIR [SED-EXPRESSION]: runs the commands of the page
# PAGE in the new directory DIR, each edited by SED-EXPRESSION when it is given.
fleet_certificates() {
    local page="$1" dir="$2" edit="${3:-}"
    local commands
    commands="$(sed -n '/^<!-- fleet certificates -->$/,/^<!-- end of fleet certificates -->$/p' "$page" |
        sed -n 's/^    //p')"
    if [ -z "$commands" ]; then
        echo "$page holds no fleet certificate commands" >&2
        return 1
    fi
    if [ -n "$edit" ]; then
        commands="$(sed "$edit" <<<"$commands")"
    fi
    mkdir "$dir"
    (cd "$dir" && bash -euo pipefail -c "$commands") >"$dir.log" 2>&1 || {
        cat "$dir.log" >&2
        return 1
    }
}
