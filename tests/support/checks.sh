# Shared by the shell tests; source it.
#   fail WHAT / ok WHAT    print a check's verdict; failures counts the failed
#   scratch_directory [MKTEMP ARGS]
#                          sets work to a new directory; at exit every
#                          process whose id is in pids is stopped and work
#                          is removed
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
ok() { echo "ok: $*"; }

pids=()
scratch_directory() {
    work="$(mktemp -d "$@")"
    trap stop_and_remove EXIT
}
stop_and_remove() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
