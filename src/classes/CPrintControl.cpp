#include "classes/CPrintControl.h"

#include "classes/CCommandManager.h"
#include "sys/CServiceNotify.h"
#include "sys/CSignalGuard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace classes {

namespace {

const char* const kUnitName = "CPrintControl";

// The first system-good request after start-up is not answered: the
// controller takes the silence as the signal that the daemon has just started.
bool gFirstStart = true;
const time_t kFirstStartPause = 15;

const unsigned char kStartByte = 0xFF;
// At 9600 baud one byte takes about a millisecond; wait this long for each
// byte of a frame whose start byte has arrived, and for room to write an answer.
const int kByteWait = 100;

// Waits up to kByteWait milliseconds for descriptor to report events.
bool waitFor(int descriptor, short events) {
    struct pollfd item = {};
    item.fd = descriptor;
    item.events = events;
    return poll(&item, 1, kByteWait) > 0;
}

// One byte of a frame whose start byte has been read: what is there, or what
// arrives within the byte wait.
bool readFrameByte(IFrameSource& source, unsigned char& byte) {
    ssize_t got = source.ReadByte(byte);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && source.WaitForByte()) {
        got = source.ReadByte(byte);
    }
    return got == 1;
}

// The serial line as a source of frames.
class CLineSource : public IFrameSource {
public:
    explicit CLineSource(int descriptor) : pvDescriptor(descriptor) {}
    ssize_t ReadByte(unsigned char& byte) override { return read(pvDescriptor, &byte, 1); }
    bool WaitForByte() override { return waitFor(pvDescriptor, POLLIN); }

private:
    int pvDescriptor;
};

RecvResult recv(int descriptor, unsigned char& command, unsigned char& argument) {
    CLineSource line(descriptor);
    return ScanFrame(line, command, argument);
}

void send(int& descriptor, unsigned char result) {
    const unsigned char frame[3] = {kStartByte, result,
                                    static_cast<unsigned char>(kStartByte + result)};
    const sys::CLogPtr log = sys::CLog::GetInstance();
    log->Write(LOG_DEBUG, kUnitName, "send", "Send to system 0x%02x 0x%02x 0x%02x\n", frame[0],
               frame[1], frame[2]);
    // A partial answer would be misread by the controller: finish it, or fail.
    size_t done = 0;
    while (done < sizeof frame) {
        const ssize_t put = write(descriptor, frame + done, sizeof frame - done);
        if (put > 0) {
            done += static_cast<size_t>(put);
        } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                   waitFor(descriptor, POLLOUT)) {
            continue;
        } else {
            descriptor = BADDISCRIPTOR;
            log->Write(LOG_ERR, kUnitName, "send", "Error writing file\n");
            return;
        }
    }
}

bool setupPort(int descriptor, struct termios* saved) {
    struct termios settings;
    std::memset(&settings, 0, sizeof settings);
    if (tcgetattr(descriptor, &settings) != 0) {
        return false;
    }
    if (saved != nullptr) {
        *saved = settings;
    }
    settings.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | INPCK | ISTRIP | INLCR | ICRNL | IXON);
    settings.c_oflag &=
        ~static_cast<tcflag_t>(OPOST | OLCUC | ONLCR | OCRNL | ONOCR | ONLRET | OFILL);
    settings.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | ECHONL | IEXTEN);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB);
    settings.c_cflag |= CS8;
    cfmakeraw(&settings);
    settings.c_cc[VTIME] = 100;
    settings.c_cc[VMIN] = 0;
    return cfsetispeed(&settings, B9600) == 0 && cfsetospeed(&settings, B9600) == 0 &&
           tcsetattr(descriptor, TCSANOW, &settings) == 0;
}

} // namespace

RecvResult ScanFrame(IFrameSource& source, unsigned char& command, unsigned char& argument) {
    const sys::CLogPtr log = sys::CLog::GetInstance();
    unsigned char byte = 0;
    do {
        const ssize_t got = source.ReadByte(byte);
        if (got == 1) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Only stray bytes were waiting: the next readiness report brings more.
            return RECV_NOTHING;
        }
        log->Write(LOG_ERR, kUnitName, "recv", "Error reading file: %s\n",
                   got == 0 ? "end of file" : std::strerror(errno));
        return RECV_BAD;
    } while (byte != kStartByte);

    unsigned char checksum = 0;
    if (!readFrameByte(source, command) || !readFrameByte(source, argument) ||
        !readFrameByte(source, checksum)) {
        log->Write(LOG_ERR, kUnitName, "recv", "Error reading file\n");
        return RECV_BAD;
    }
    log->Write(LOG_DEBUG, kUnitName, "recv", "Receive from system 0x%02x 0x%02x 0x%02x 0x%02x\n",
               kStartByte, command, argument, checksum);
    const unsigned char expected = static_cast<unsigned char>(kStartByte + command + argument);
    return checksum == expected ? RECV_FRAME : RECV_BAD;
}

CPrintControl::CPrintControl()
    : sys::CClassName<CPrintControl>("CPrintControl"), pvIsSettingsSaved(false), pvSavedSettings(),
      pvFailedDescriptor(BADDISCRIPTOR) {}

CPrintControl::~CPrintControl() {
    if (pvIsSettingsSaved) {
        const int descriptor =
            ptCommandDescriptor != BADDISCRIPTOR ? ptCommandDescriptor : pvFailedDescriptor;
        if (descriptor != BADDISCRIPTOR) {
            tcsetattr(descriptor, TCSANOW, &pvSavedSettings);
        }
    }
    pvCloseDescriptors();
}

bool CPrintControl::Initialize(const sys::CCommandLinePtr& commandLine) {
    pvPortPath = commandLine->Lookup('c', gControllerOption);
    return true;
}

void CPrintControl::pvCloseDescriptors() {
    if (ptCommandDescriptor != BADDISCRIPTOR) {
        close(ptCommandDescriptor);
        ptCommandDescriptor = BADDISCRIPTOR;
    }
    if (pvFailedDescriptor != BADDISCRIPTOR) {
        close(pvFailedDescriptor);
        pvFailedDescriptor = BADDISCRIPTOR;
    }
}

int CPrintControl::pvOpenPort(struct termios* saved) {
    // The multiplexer has already forgotten the old descriptor.
    pvCloseDescriptors();
    ptCommandDescriptor = open(pvPortPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_DSYNC);
    if (ptCommandDescriptor == BADDISCRIPTOR) {
        GetLog()->Write(LOG_ERR, GetClassName(), "pvOpenPort",
                        "The port %s of controller not opened.\n", pvPortPath.c_str());
        return -1;
    }
    // A port that refuses the settings is used as it is.
    setupPort(ptCommandDescriptor, saved);
    if (saved != nullptr) {
        pvIsSettingsSaved = true;
    }
    GetLog()->Write(LOG_INFO, GetClassName(), "pvOpenPort",
                    "The port %s of controller has been opened.\n", pvPortPath.c_str());
    return ptCommandDescriptor;
}

int CPrintControl::pvReopen() {
    return pvOpenPort(pvIsSettingsSaved ? nullptr : &pvSavedSettings);
}

int CPrintControl::OpenDescriptor() {
    return pvReopen();
}
int CPrintControl::ReopenOnError() {
    return pvReopen();
}
int CPrintControl::ReopenOnHangUp() {
    return pvReopen();
}
int CPrintControl::ReopenOnInvalid() {
    return pvReopen();
}

void CPrintControl::ReadNormalData() {
    assert(ptCommandManager != nullptr);
    if (ptCommandDescriptor == BADDISCRIPTOR) {
        // The last answer could not be written: start again on a fresh port.
        // The request that is waiting is read from the new descriptor, which
        // takes the old one's number, since that is the number being watched.
        const int watched = pvFailedDescriptor;
        const int descriptor = pvReopen();
        if (descriptor != BADDISCRIPTOR && watched != BADDISCRIPTOR && descriptor != watched &&
            dup2(descriptor, watched) == watched) {
            close(descriptor);
            ptCommandDescriptor = watched;
        }
        return;
    }

    unsigned char command = 0;
    unsigned char argument = 0;
    const RecvResult received = recv(ptCommandDescriptor, command, argument);
    if (received == RECV_NOTHING) {
        return;
    }
    if (received != RECV_FRAME) {
        ++pvRejectedFrames;
        GetLog()->Write(LOG_ERR, GetClassName(), "ReadNormalData", "Read error of the data.\n");
        return;
    }

    const unsigned char result = static_cast<unsigned char>(
        ptCommandManager->CommandProcess(static_cast<unsigned int>(command),
                                         static_cast<int>(argument)) &
        0xFF);
    GetLog()->Write(LOG_DEBUG, GetClassName(), "ReadNormalData",
                    "Response to controller: 0x%02X.\n", result);

    if (gFirstStart && command == COMMAND_REQUEST && argument == REQUEST_SYSTEM_GOOD) {
        GetLog()->Write(LOG_WARNING, GetClassName(), "ReadNormalData", "First start.\n");
        // A stop signal ends the pause at once, also one that came before it;
        // the main loop then stops. The pause is waited a second at a time,
        // so that a watching service manager hears that the daemon lives.
        const sigset_t mask = sys::WaitMask();
        struct timespec now = {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const time_t end = now.tv_sec + kFirstStartPause;
        const long endNanoseconds = now.tv_nsec;
        for (;;) {
            sys::CServiceNotify::Alive();
            clock_gettime(CLOCK_MONOTONIC, &now);
            struct timespec left = {end - now.tv_sec, endNanoseconds - now.tv_nsec};
            if (left.tv_nsec < 0) {
                left.tv_nsec += 1000000000L;
                --left.tv_sec;
            }
            if (left.tv_sec < 0) {
                break;
            }
            const struct timespec slice = left.tv_sec >= 1 ? timespec{1, 0} : left;
            if (ppoll(nullptr, 0, &slice, &mask) < 0) {
                break;
            }
        }
        gFirstStart = false;
        return;
    }

    const int descriptor = ptCommandDescriptor;
    send(ptCommandDescriptor, result);
    if (ptCommandDescriptor == BADDISCRIPTOR) {
        pvFailedDescriptor = descriptor;
    }
}

} // namespace classes
