// quorpel-test-lp: a printer device for the system test, made in user space
// through CUSE, that reports the printer state the test chooses.
//
//   quorpel-test-lp DEVNAME STATEDIR
//   quorpel-test-lp --states      prints the table of states and modes below
//
// Creates the character device /dev/DEVNAME and serves it in the foreground
// until SIGTERM, SIGINT or SIGHUP; the device goes away with the program. Once
// the device node exists it prints "ready" on standard output (and flushes),
// so a script can wait for that line (no node within 5 s: a message on
// standard error and exit status 1); it does not daemonise (run it in the
// background with "&", or as a transient systemd unit). Needs root and CUSE
// (modprobe cuse; /dev/cuse). The node is made by the kernel (devtmpfs) with
// mode 0600 for root; give the daemon's group access with chgrp and chmod.
//
// The files of STATEDIR steer the device and keep what it was sent; each is
// read anew at every request, so a test changes the state by writing a file:
//
//   status     The printer's state, by its name in kStates below ("ready",
//              "paper-out", "offline", "error": the status byte that the
//              status request, LPGETSTATUS, answers; "cannot-report": the
//              request is refused with ENOTTY, as by a device that cannot
//              report; "io-error": it fails with EIO), or any status byte as
//              a number ("0x18", "24"). No file: ENOTTY. Anything else: EIO.
//   device-id  The IEEE 1284 device ID ("MFG:ACME;MDL:Kiosk 9;"), which the
//              usblp device-ID request (_IOC(_IOC_READ, 'P', 1, len)) answers
//              after a two-byte big-endian length that counts itself, cut to
//              len bytes. No file: ENOTTY.
//   mode       How writes are answered, by its name in kModes below: "accept"
//              (also when the file is missing): every write is appended to
//              STATEDIR/received and succeeds. "hold": every write is answered
//              EAGAIN and nothing is kept, as the parallel port driver answers
//              a busy printer opened without blocking. "eio": the first
//              kAcceptedBeforeEio bytes after each open are accepted, then
//              every write fails with EIO, as when a printer goes away in the
//              middle of a print.
//   received   Everything accepted, in order (created by the first write).
//
// printer-states.sh only names the states and modes; this table is the one
// place that says what each one is.
//
// There is no poll method: like the parallel port driver, the device always
// reports itself ready. Opening never creates anything and may be repeated.
// Other requests are refused with ENOTTY, reads with ENOSYS.
#define FUSE_USE_VERSION 31

#include <cuse_lowlevel.h>
#include <fuse_lowlevel.h>

#include <fcntl.h>
#include <limits.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The printer states: what the status request answers for each name.
const struct {
    const char* name;
    int status; // the status byte, when error is 0
    int error;  // else the request fails with this error
} kStates[] = {
    {"ready", LP_PSELECD | LP_PERRORP, 0},
    {"paper-out", LP_POUTPA | LP_PSELECD | LP_PERRORP, 0},
    {"offline", LP_PERRORP, 0},
    {"error", LP_PSELECD, 0},
    {"cannot-report", 0, ENOTTY},
    {"io-error", 0, EIO},
};

// How writes are answered.
enum WriteMode { WRITE_ACCEPT, WRITE_HOLD, WRITE_EIO };
const struct {
    const char* name;
    WriteMode mode;
} kModes[] = {{"accept", WRITE_ACCEPT}, {"hold", WRITE_HOLD}, {"eio", WRITE_EIO}};

// In mode eio, the bytes accepted after each open before writes fail.
const size_t kAcceptedBeforeEio = 512;

// The parallel and USB printer drivers' status request.
const unsigned int kGetStatus = LPGETSTATUS;
// The usblp device-ID request: type 'P', number 1, reading a length of bytes.
const unsigned int kDeviceIdType = 'P';
const unsigned int kDeviceIdNumber = 1;

std::string gStateDir;
std::string gDevicePath;
struct fuse_session* gSession = nullptr;
// Whether the device node came.
bool gServed = false;

// The whole of STATEDIR/name; false when it cannot be read.
bool ReadState(const char* name, std::string& text) {
    const std::string path = gStateDir + "/" + name;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    text.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            close(fd);
            return got == 0;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool AppendReceived(const char* data, size_t size) {
    const std::string path = gStateDir + "/received";
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    while (size > 0) {
        const ssize_t put = write(fd, data, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            close(fd);
            return false;
        }
        data += put;
        size -= static_cast<size_t>(put);
    }
    return close(fd) == 0;
}

WriteMode CurrentMode() {
    std::string text;
    if (ReadState("mode", text)) {
        const std::string word = Trimmed(text);
        for (const auto& mode : kModes) {
            if (word == mode.name) {
                return mode.mode;
            }
        }
    }
    return WRITE_ACCEPT;
}

// The bytes accepted through one open, for mode eio: held by the open file
// (the kernel hands its handle back with every request).
size_t& Accepted(struct fuse_file_info* fi) {
    return *reinterpret_cast<size_t*>(static_cast<uintptr_t>(fi->fh));
}

void DeviceOpen(fuse_req_t req, struct fuse_file_info* fi) {
    fi->fh = reinterpret_cast<uintptr_t>(new size_t(0));
    if (fuse_reply_open(req, fi) != 0) {
        delete &Accepted(fi);
    }
}

void DeviceRelease(fuse_req_t req, struct fuse_file_info* fi) {
    delete &Accepted(fi);
    fuse_reply_err(req, 0);
}

void DeviceWrite(fuse_req_t req, const char* buf, size_t size, off_t, struct fuse_file_info* fi) {
    const WriteMode mode = CurrentMode();
    if (mode == WRITE_HOLD) {
        fuse_reply_err(req, EAGAIN);
        return;
    }
    size_t& accepted = Accepted(fi);
    if (mode == WRITE_EIO) {
        if (accepted >= kAcceptedBeforeEio) {
            fuse_reply_err(req, EIO);
            return;
        }
        size = std::min(size, kAcceptedBeforeEio - accepted);
    }
    if (!AppendReceived(buf, size)) {
        fuse_reply_err(req, EIO);
        return;
    }
    accepted += size;
    fuse_reply_write(req, size);
}

// The caller's buffer is reached in two rounds: the first request only tells
// where the answer goes (the request number carries no size), the kernel then
// asks again with room for it.
void AnswerStatus(fuse_req_t req, void* arg, size_t outSize) {
    std::string text;
    if (!ReadState("status", text)) {
        fuse_reply_err(req, ENOTTY);
        return;
    }
    const std::string word = Trimmed(text);
    long value = -1;
    for (const auto& state : kStates) {
        if (word == state.name) {
            if (state.error != 0) {
                fuse_reply_err(req, state.error);
                return;
            }
            value = state.status;
        }
    }
    if (value < 0) {
        char* end = nullptr;
        errno = 0;
        value = std::strtol(word.c_str(), &end, 0);
        if (word.empty() || *end != '\0' || errno != 0 || value < 0 || value > 0xFF) {
            fuse_reply_err(req, EIO);
            return;
        }
    }
    if (outSize < sizeof(int)) {
        struct iovec out = {arg, sizeof(int)};
        fuse_reply_ioctl_retry(req, nullptr, 0, &out, 1);
        return;
    }
    const int status = static_cast<int>(value);
    fuse_reply_ioctl(req, 0, &status, sizeof status);
}

void AnswerDeviceId(fuse_req_t req, void* arg, size_t room, size_t outSize) {
    std::string id;
    if (!ReadState("device-id", id)) {
        fuse_reply_err(req, ENOTTY);
        return;
    }
    if (room < 2) {
        fuse_reply_err(req, EINVAL);
        return;
    }
    if (outSize < room) {
        struct iovec out = {arg, room};
        fuse_reply_ioctl_retry(req, nullptr, 0, &out, 1);
        return;
    }
    id = Trimmed(id);
    id.resize(std::min<size_t>(id.size(), 0xFFFF - 2));
    const size_t whole = id.size() + 2;
    std::string answer;
    answer += static_cast<char>((whole >> 8) & 0xFF);
    answer += static_cast<char>(whole & 0xFF);
    answer += id;
    fuse_reply_ioctl(req, 0, answer.data(), std::min(whole, room));
}

void DeviceIoctl(fuse_req_t req, int cmd, void* arg, struct fuse_file_info*, unsigned int flags,
                 const void*, size_t, size_t outSize) {
    if ((flags & FUSE_IOCTL_COMPAT) != 0) {
        fuse_reply_err(req, ENOSYS);
        return;
    }
    const unsigned int request = static_cast<unsigned int>(cmd);
    if (request == kGetStatus) {
        AnswerStatus(req, arg, outSize);
        return;
    }
    if (_IOC_TYPE(request) == kDeviceIdType && _IOC_NR(request) == kDeviceIdNumber &&
        _IOC_DIR(request) == _IOC_READ) {
        AnswerDeviceId(req, arg, _IOC_SIZE(request), outSize);
        return;
    }
    fuse_reply_err(req, ENOTTY);
}

// Called once the kernel has taken the device: its node is made as the kernel
// registers it, but a slow devtmpfs or udev is given a few seconds. A node
// that does not come ends the program.
void DeviceReady(void*) {
    struct stat node = {};
    for (int tries = 0; tries < 500; ++tries) {
        if (stat(gDevicePath.c_str(), &node) == 0 && S_ISCHR(node.st_mode)) {
            std::printf("ready\n");
            std::fflush(stdout);
            gServed = true;
            return;
        }
        usleep(10 * 1000);
    }
    std::fprintf(stderr, "quorpel-test-lp: %s did not appear\n", gDevicePath.c_str());
    fuse_session_exit(gSession);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--states") == 0) {
        for (const auto& state : kStates) {
            if (state.error != 0) {
                std::printf("state %s %s\n", state.name, std::strerror(state.error));
            } else {
                std::printf("state %s 0x%02x\n", state.name, state.status);
            }
        }
        for (const auto& mode : kModes) {
            std::printf("mode %s\n", mode.name);
        }
        return 0;
    }
    if (argc != 3 || argv[1][0] == '\0' || std::strchr(argv[1], '/') != nullptr) {
        std::fprintf(stderr, "usage: quorpel-test-lp DEVNAME STATEDIR | --states\n");
        return 2;
    }
    char stateDir[PATH_MAX];
    if (realpath(argv[2], stateDir) == nullptr) {
        std::fprintf(stderr, "quorpel-test-lp: %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    gStateDir = stateDir;
    gDevicePath = std::string("/dev/") + argv[1];

    const std::string devName = std::string("DEVNAME=") + argv[1];
    const char* deviceInfo[] = {devName.c_str()};
    struct cuse_info info = {};
    info.dev_info_argc = 1;
    info.dev_info_argv = deviceInfo;
    // Requests such as LPGETSTATUS carry no size: the device must be given
    // the caller's pointer and answer through a retry.
    info.flags = CUSE_UNRESTRICTED_IOCTL;

    struct cuse_lowlevel_ops ops = {};
    ops.init_done = &DeviceReady;
    ops.open = &DeviceOpen;
    ops.release = &DeviceRelease;
    ops.write = &DeviceWrite;
    ops.ioctl = &DeviceIoctl;

    // In the foreground, one thread: requests are answered in order.
    char program[] = "quorpel-test-lp";
    char foreground[] = "-f";
    char singleThread[] = "-s";
    char* fuseArgv[] = {program, foreground, singleThread, nullptr};
    int multithreaded = 0;
    struct fuse_session* session =
        cuse_lowlevel_setup(3, fuseArgv, &info, &ops, &multithreaded, nullptr);
    gSession = session;
    if (session == nullptr) {
        std::fprintf(stderr, "quorpel-test-lp: CUSE is not available (modprobe cuse)\n");
        return 1;
    }
    const int served = fuse_session_loop(session);
    cuse_lowlevel_teardown(session);
    // A stop signal ends the loop with the signal's number: a normal end.
    return served < 0 || !gServed ? 1 : 0;
}
