# The answers the kiosk's set-up takes. Each check returns 0 for a good
# answer, else prints why it is refused and returns 1. The answers go into a
# unit file, a udev rule and a mount unit's name, so they are held to plain
# path characters: nothing in them can start another command or option.
check_device() {
    case "$1" in
    */ | */../* | */.. | *[!A-Za-z0-9._/+-]*) ;;
    /dev/?*) return 0 ;;
    esac
    echo "A device is a path under /dev of letters, digits and the characters . _ / + -."
    return 1
}
check_label() {
    case "$1" in
    '' | *[!A-Za-z0-9_-]*) ;;
    *) [ "${#1}" -gt 11 ] || return 0 ;;
    esac
    echo "A label has 1 to 11 letters, digits, - and _ (a FAT label holds at most 11)."
    return 1
}
check_mount_point() {
    case "$1" in
    */ | *//* | */.* | *[!A-Za-z0-9._/-]*) ;;
    /mnt/?* | /media/?* | /srv/?*) return 0 ;;
    esac
    echo "A mount point is a directory under /mnt, /media or /srv, of letters, digits and . _ / -, no part starting with a dot."
    return 1
}
