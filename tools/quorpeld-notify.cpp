// quorpeld-notify: tells a running quorpeld that the blank medium came or went,
// by writing one notice ("mount\n" or "umount\n") into its named pipe.
//
//   quorpeld-notify [-r TRIES] [-w SECONDS] mount|umount
//
// While the daemon (re)starts, the pipe is absent (ENOENT) or has no reader yet
// (the open fails with ENXIO, or the write with EPIPE when the reader goes
// meanwhile). Each of these is retried, TRIES times (default 50) with 100 ms
// between tries.
//
// Once the notice is written, the tool keeps its end open until the daemon has
// read it (at most SECONDS, default 20), so that its exit status says whether
// the daemon got the notice.
//
// Exit status: 0 the daemon has read the notice, 1 the notice could not be
// written or the daemon did not read it within SECONDS, 2 bad usage.
//
// The hooks that call it when the medium comes and goes, a unit that follows
// the medium's mount unit and a udev rule, are installed as examples in
// /usr/share/doc/quorpeld/examples (deploy/ in the source tree).
#include "classes/Constants.h"

#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const int kRetryPauseMs = 100;
const int kDrainPollMs = 10;

void Usage(FILE* stream) {
    std::fprintf(stream,
                 "usage: quorpeld-notify [-r TRIES] [-w SECONDS] mount|umount\n"
                 "  writes the notice into %s for the running quorpeld\n"
                 "  -r TRIES    tries to open and write the pipe (default 50, 100 ms apart)\n"
                 "  -w SECONDS  how long to wait for the daemon to read it (default 20)\n"
                 "  -h, --help  show this help\n",
                 FIFONAME.c_str());
}

bool ParseCount(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

void Pause(int milliseconds) {
    ::poll(nullptr, 0, milliseconds);
}

enum class TryResult { Written, Retry, Fatal };

// One attempt: open the pipe's write end without blocking, check that it is a
// named pipe, write the whole notice at once. On success the descriptor stays
// open in 'descriptor'.
TryResult TryWrite(const std::string& notice, int& descriptor, std::string& reason) {
    descriptor = ::open(FIFONAME.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        reason = std::strerror(errno);
        // ENXIO: no reader at this moment; ENOENT: the daemon is (re)starting.
        return (errno == ENXIO || errno == ENOENT || errno == EINTR) ? TryResult::Retry
                                                                     : TryResult::Fatal;
    }
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISFIFO(status.st_mode)) {
        reason = "not a named pipe";
        ::close(descriptor);
        descriptor = -1;
        return TryResult::Fatal;
    }
    const ssize_t written = ::write(descriptor, notice.data(), notice.size());
    if (written == static_cast<ssize_t>(notice.size())) {
        return TryResult::Written;
    }
    reason = written < 0 ? std::strerror(errno) : "short write";
    const bool retry = written < 0 && (errno == EPIPE || errno == EAGAIN || errno == EINTR);
    ::close(descriptor);
    descriptor = -1;
    return retry ? TryResult::Retry : TryResult::Fatal;
}

// Waits until the pipe holds no unread bytes; false when the time ran out.
bool WaitUntilRead(int descriptor, long seconds) {
    for (long waited = 0; waited <= seconds * 1000; waited += kDrainPollMs) {
        int pending = 0;
        if (::ioctl(descriptor, FIONREAD, &pending) != 0 || pending == 0) {
            return true;
        }
        Pause(kDrainPollMs);
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    long tries = 50;
    long waitSeconds = 20;
    static const struct option options[] = {{"help", no_argument, nullptr, 'h'},
                                            {nullptr, 0, nullptr, 0}};
    int option = 0;
    while ((option = ::getopt_long(argc, argv, "hr:w:", options, nullptr)) != -1) {
        switch (option) {
        case 'h':
            Usage(stdout);
            return 0;
        case 'r':
            if (!ParseCount(optarg, 1, 100000, tries)) {
                Usage(stderr);
                return 2;
            }
            break;
        case 'w':
            if (!ParseCount(optarg, 0, 3600, waitSeconds)) {
                Usage(stderr);
                return 2;
            }
            break;
        default:
            Usage(stderr);
            return 2;
        }
    }
    if (optind + 1 != argc) {
        Usage(stderr);
        return 2;
    }
    const std::string word = argv[optind];
    std::string notice;
    if (word == "mount") {
        notice = MOUNTCOMMAND;
    } else if (word == "umount") {
        notice = UMOUNTCOMMAND;
    } else {
        Usage(stderr);
        return 2;
    }

    // A reader that vanishes between open and write must show up as EPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    std::string reason;
    for (long attempt = 1; attempt <= tries; ++attempt) {
        int descriptor = -1;
        const TryResult result = TryWrite(notice, descriptor, reason);
        if (result == TryResult::Fatal) {
            break;
        }
        if (result == TryResult::Written) {
            // A notice left in the pipe may be dropped with the daemon's
            // next read end: a wait that runs out is a failure.
            const bool read = WaitUntilRead(descriptor, waitSeconds);
            if (!read) {
                std::fprintf(stderr,
                             "quorpeld-notify: %s is written to %s but the daemon did not read it "
                             "within %ld s\n",
                             word.c_str(), FIFONAME.c_str(), waitSeconds);
            }
            ::close(descriptor);
            return read ? 0 : 1;
        }
        if (attempt < tries) {
            Pause(kRetryPauseMs);
        }
    }
    std::fprintf(stderr, "quorpeld-notify: cannot write %s to %s: %s\n", word.c_str(),
                 FIFONAME.c_str(), reason.c_str());
    return 1;
}
