#include "GhostscriptRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

extern char** environ;

namespace blankset {

namespace {

const std::size_t OUTPUT_LIMIT = 64 * 1024;
const std::size_t REASON_LIMIT = 400;

// Milliseconds until deadline, at least 0.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

// Reads the child's output until it closes it or deadline passes; true when
// it closed it in time.
bool ReadOutput(int descriptor, std::chrono::steady_clock::time_point deadline,
                std::string& output) {
    char buffer[4096];
    for (;;) {
        struct pollfd ready = {descriptor, POLLIN, 0};
        const int polled = ::poll(&ready, 1, MillisecondsLeft(deadline));
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            return false;
        }
        const ssize_t got = ::read(descriptor, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return true;
        }
        // Whatever comes after the limit is read and dropped, so that the
        // child is never held up on a full pipe.
        const std::size_t room = OUTPUT_LIMIT - std::min(OUTPUT_LIMIT, output.size());
        output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
    }
}

// Waits for the child to end until deadline: 1 when it ended (status is
// its wait status), 0 when deadline passed, -1 when it cannot be waited for.
int WaitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status) {
    for (;;) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            return 1;
        }
        if (ended < 0 && errno != EINTR) {
            return -1;
        }
        if (MillisecondsLeft(deadline) == 0) {
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The environment without GS_OPTIONS and with temporary as the only
// temporary directory; the strings stay those of environ and of temporary.
std::vector<char*> Environment(std::string& temporary) {
    std::vector<char*> words;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "GS_OPTIONS=", 11) != 0 &&
            std::strncmp(*entry, "TMPDIR=", 7) != 0 && std::strncmp(*entry, "TEMP=", 5) != 0 &&
            std::strncmp(*entry, "TMP=", 4) != 0) {
            words.push_back(*entry);
        }
    }
    words.push_back(&temporary[0]);
    words.push_back(nullptr);
    return words;
}

bool Trimmed(std::string& line) {
    const std::size_t first = line.find_first_not_of(" \t*");
    if (first == std::string::npos) {
        return false;
    }
    const std::size_t last = line.find_last_not_of(" \t\r");
    line = line.substr(first, last - first + 1);
    return true;
}

} // namespace

CGhostscript::CGhostscript(const std::vector<std::string>& arguments, const std::string& directory,
                           const std::string& temporary) {
    std::vector<std::string> words;
    words.push_back("gs");
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);
    // Ghostscript runs in directory: a relative temporary directory would be
    // taken from there.
    std::error_code ignored;
    std::string temporaryVariable =
        "TMPDIR=" + std::filesystem::absolute(temporary, ignored).string();
    std::vector<char*> environment = Environment(temporaryVariable);

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        pvRun.startError = std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    // A process group of its own, so that a kill reaches all of it; the
    // signals it may meet with their defaults, none blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        pvRun.startError = std::strerror(spawned);
        return;
    }
    pvRun.started = true;
    pvPid = pid;
    pvOutput = pipeEnds[0];
}

CGhostscript::~CGhostscript() {
    pvKill();
}

void CGhostscript::pvKill() {
    if (pvOutput >= 0) {
        ::close(pvOutput);
        pvOutput = -1;
    }
    if (pvPid > 0) {
        ::kill(-pvPid, SIGKILL);
        int status = 0;
        while (::waitpid(pvPid, &status, 0) < 0 && errno == EINTR) {
        }
        pvPid = -1;
    }
}

CGhostscriptRun CGhostscript::Finish(std::chrono::steady_clock::time_point deadline) {
    if (pvPid <= 0) {
        return pvRun;
    }
    int status = 0;
    const bool closed = ReadOutput(pvOutput, deadline, pvRun.output);
    ::close(pvOutput);
    pvOutput = -1;
    const int ended = closed ? WaitUntil(pvPid, deadline, status) : 0;
    if (ended == 0) {
        pvKill();
        return pvRun;
    }
    pvPid = -1;
    pvRun.finished = true;
    if (ended > 0 && WIFEXITED(status)) {
        pvRun.status = WEXITSTATUS(status);
    } else if (ended > 0 && WIFSIGNALED(status)) {
        pvRun.signal = WTERMSIG(status);
    }
    return pvRun;
}

CGhostscriptRun RunGhostscript(const std::vector<std::string>& arguments,
                               const std::string& directory, const std::string& temporary,
                               std::chrono::steady_clock::time_point deadline) {
    CGhostscript run(arguments, directory, temporary);
    return run.Finish(deadline);
}

std::string GhostscriptReason(const CGhostscriptRun& run) {
    if (!run.started) {
        return "Ghostscript (gs) cannot be started: " + run.startError;
    }
    if (!run.finished) {
        return "Ghostscript did not finish within the time limit and was stopped";
    }
    std::istringstream lines(run.output);
    std::string line;
    std::string reason;
    while (std::getline(lines, line) && reason.size() < REASON_LIMIT) {
        if (line.compare(0, 14, "Operand stack:") == 0) {
            break;
        }
        // "GPL Ghostscript 10.00.0: " opens some of its messages.
        if (line.compare(0, 4, "GPL ") == 0 && line.find(": ") != std::string::npos) {
            line = line.substr(line.find(": ") + 2);
        }
        if (!Trimmed(line) || line.compare(0, 20, "Unrecoverable error,") == 0 ||
            line == "Output may be incorrect.") {
            continue;
        }
        reason += (reason.empty() ? "" : "; ") + line;
    }
    if (reason.size() > REASON_LIMIT) {
        reason.resize(REASON_LIMIT);
        reason += "...";
    }
    for (char& c : reason) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            c = '?';
        }
    }
    if (!reason.empty()) {
        return reason;
    }
    if (run.signal != 0) {
        return std::string("Ghostscript was ended by signal ") + std::to_string(run.signal) + " (" +
               ::strsignal(run.signal) + ")";
    }
    return "Ghostscript ended with status " + std::to_string(run.status);
}

bool MarkedNumber(const std::string& output, const std::string& marker, unsigned long& number) {
    std::istringstream lines(output);
    std::string line;
    bool found = false;
    while (std::getline(lines, line)) {
        if (line.compare(0, marker.size(), marker) != 0) {
            continue;
        }
        const std::string value = line.substr(marker.size());
        char* end = nullptr;
        errno = 0;
        const unsigned long read = std::strtoul(value.c_str(), &end, 10);
        found = end != value.c_str() && errno == 0 && value.find('-') == std::string::npos;
        if (found) {
            number = read;
        }
    }
    return found;
}

} // namespace blankset
