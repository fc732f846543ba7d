#include "SetSwitch.h"

#include "RunProgram.h"
#include "SetFiles.h"
#include "SetName.h"
#include "SetPaths.h"

#include <poll.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace blankset {

namespace {

const char SETS_PREFIX[] = "sets/";
const std::chrono::seconds UNMOUNT_WAIT(30);
// A mount scans the set: checksums of every blank (counts come from its
// blanksInfo.txt).
const std::chrono::seconds MOUNT_WAIT(300);
// The unit's TimeoutStartSec: the first start on a new set analyses it.
const std::chrono::seconds START_WAIT(900);

std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

std::string SystemdProperty(const char* property) {
    std::string value;
    // Without systemd (an image being built) the daemon does not run.
    if (RunProgram({"systemctl", "show", "--value", "-p", property, Paths().unit}, &value, true) !=
        0) {
        return std::string();
    }
    return Trim(value);
}

// The daemon's status text ("serving 12 blanks", "medium unmounted").
std::string DaemonStatus() {
    if (!Paths().status.empty()) {
        std::ifstream file(Paths().status);
        std::stringstream text;
        text << file.rdbuf();
        return Trim(text.str());
    }
    return SystemdProperty("StatusText");
}

// Whether the daemon runs. A daemon that is starting scans its blank
// directory through the link: it is awaited, so that the link never changes
// under a scan.
bool DaemonRunning() {
    if (!Paths().status.empty()) {
        std::ifstream file(Paths().status);
        return file.good();
    }
    const auto end = std::chrono::steady_clock::now() + START_WAIT;
    std::string state = SystemdProperty("ActiveState");
    while ((state == "activating" || state == "reloading") &&
           std::chrono::steady_clock::now() < end) {
        ::poll(nullptr, 0, 200);
        state = SystemdProperty("ActiveState");
    }
    return state == "active";
}

// Whether the running daemon takes its blanks from the live link (the
// package's answer "sets"). A daemon that serves a stick is told nothing: its
// notices would drop the stick's blanks, and it never reports the set's. The
// set is made live for when the kiosk takes sets (the fleet package's answer
// does so after the sets it depends on are in).
bool ServesSets() {
    if (!Paths().status.empty()) {
        return true;
    }
    return SourcesOptionNames(SystemdProperty("ExecStart"), Paths().live);
}

bool WaitForStatus(const std::string& wanted, std::chrono::seconds limit, std::string& error) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string status;
    for (;;) {
        status = DaemonStatus();
        if (status == wanted) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            break;
        }
        ::poll(nullptr, 0, 50);
    }
    error = "the daemon did not report \"" + wanted + "\" within " + std::to_string(limit.count()) +
            " s (its status: \"" + status + "\")";
    return false;
}

// quorpeld-notify writes the notice and waits until the daemon has read it.
bool Notify(const char* word, std::string& error) {
    if (RunProgram({Paths().notifier, "-w", "30", word}) != 0) {
        error = std::string("the daemon did not take the notice ") + word;
        return false;
    }
    return true;
}

} // namespace

bool SourcesOptionNames(const std::string& command, const std::string& path) {
    std::istringstream words(command);
    std::string previous;
    for (std::string word; words >> word; previous = word) {
        if (word == "--sources=" + path || (previous == "--sources" && word == path)) {
            return true;
        }
    }
    return false;
}

std::string LinkedSet(const std::string& path) {
    const std::string target = LinkTarget(path);
    const std::string prefix = SETS_PREFIX;
    std::string name;
    std::string version;
    if (target.compare(0, prefix.size(), prefix) != 0 ||
        !SplitSetDirectoryName(target.substr(prefix.size()), name, version)) {
        return std::string();
    }
    return target.substr(prefix.size());
}

bool MakeLive(const std::string& set, unsigned blanks, const std::string& previous,
              std::string& error) {
    const CSetPaths& paths = Paths();
    if (!previous.empty() && previous != set &&
        !ReplaceLink(paths.previous, SETS_PREFIX + previous, error)) {
        return false;
    }
    const bool running = DaemonRunning() && ServesSets();
    const bool switching = LinkedSet(paths.live) != set;
    if (switching) {
        // Between the notices the daemon serves no blanks, so it never
        // answers with one set's counts for the other's files.
        const bool dropped = !running || (Notify("umount", error) &&
                                          WaitForStatus("medium unmounted", UNMOUNT_WAIT, error));
        if (!dropped || !ReplaceLink(paths.live, SETS_PREFIX + set, error)) {
            // The old set serves again.
            std::string ignored;
            if (running) {
                Notify("mount", ignored);
            }
            return false;
        }
    }
    if (!running) {
        return true;
    }
    return Notify("mount", error) &&
           WaitForStatus("serving " + std::to_string(blanks) + " blanks", MOUNT_WAIT, error);
}

} // namespace blankset
