#include "classes/CStorageControl.h"

#include "classes/CCommandManager.h"
#include "classes/Constants.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <string>

namespace classes {

namespace {
const size_t kReadSize = 256;
}

bool ReadNotice(int descriptor, std::string& text) {
    char buffer[kReadSize];
    ssize_t got = 0;
    do {
        // Each read overwrites the buffer from its start: of 300 waiting bytes, the first 256 are
        // dropped and the last 44 become the text.
        got = read(descriptor, buffer, kReadSize);
    } while (got == static_cast<ssize_t>(kReadSize));
    if (got < 0) {
        return false;
    }
    // A read of 0 bytes (no writer and nothing buffered) gives an empty text and still counts as
    // success.
    text.assign(buffer, static_cast<size_t>(got));
    return true;
}

unsigned int NoticeCommand(const std::string& text) {
    // The comparison includes the line feed, so "mount" without it gives 0, which ReadNormalData
    // takes as no command.
    if (text == MOUNTCOMMAND) {
        return COMMAND_MOUNT;
    }
    if (text == UMOUNTCOMMAND) {
        return COMMAND_UMOUNT;
    }
    return 0;
}

CStorageControl::CStorageControl() : sys::CClassName<CStorageControl>("CStorageControl") {}

CStorageControl::~CStorageControl() {
    if (ptCommandDescriptor != BADDISCRIPTOR) {
        close(ptCommandDescriptor);
        ptCommandDescriptor = BADDISCRIPTOR;
    }
    // Also after a failed start, so that no pipe of a daemon that does not
    // run is left behind; but never the pipe of a daemon that runs.
    if (pvRemovePath) {
        unlink(FIFONAME.c_str());
    }
}

namespace {

// Whether a reader holds the pipe at the path: a write end opens without
// blocking only while one does (ENXIO otherwise). A reader is a daemon that
// runs; anything else at the path was left behind.
bool PipeIsRead() {
    const int writer = open(FIFONAME.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (writer == BADDISCRIPTOR) {
        return false;
    }
    struct stat status;
    const bool pipe = fstat(writer, &status) == 0 && S_ISFIFO(status.st_mode);
    close(writer);
    return pipe;
}

} // namespace

bool CStorageControl::Initialize() {
    if (mkfifo(FIFONAME.c_str(), 0666) == 0) {
        return true;
    }
    if (errno != EEXIST) {
        GetLog()->Write(LOG_ERR, GetClassName(), "Initialize",
                        "The FIFO channel has not been created.\n");
        return false;
    }
    if (PipeIsRead()) {
        pvRemovePath = false;
        GetLog()->Write(LOG_ERR, GetClassName(), "Initialize",
                        "Another daemon is running: the FIFO channel %s is in use.\n",
                        FIFONAME.c_str());
        return false;
    }
    // Left by a daemon that ended without its tear-down (killed, crashed, the
    // power cut), or something else that nobody reads: replaced, so that this
    // start serves rather than leaving the path for the next one. Removing a
    // symbolic link removes the link, not what it leads to.
    if (unlink(FIFONAME.c_str()) != 0 || mkfifo(FIFONAME.c_str(), 0666) != 0) {
        GetLog()->Write(LOG_ERR, GetClassName(), "Initialize",
                        "The FIFO channel has been created.\n");
        return false;
    }
    GetLog()->Write(LOG_WARNING, GetClassName(), "Initialize",
                    "The FIFO channel %s was left over by an earlier run; it has been made "
                    "anew.\n",
                    FIFONAME.c_str());
    return true;
}

int CStorageControl::pvFIFOOpen() {
    // The pipe lives in a world-writable directory: follow no link, and accept
    // only a named pipe at the path.
    int descriptor = open(FIFONAME.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    if (descriptor != BADDISCRIPTOR) {
        struct stat status;
        if (fstat(descriptor, &status) != 0 || !S_ISFIFO(status.st_mode)) {
            close(descriptor);
            descriptor = BADDISCRIPTOR;
        }
    }
    // The old read end goes only now, so that the pipe of a running daemon
    // never lacks a reader: a second start never takes it for a leftover, and
    // a notice written meanwhile is not lost.
    if (ptCommandDescriptor != BADDISCRIPTOR) {
        close(ptCommandDescriptor);
    }
    ptCommandDescriptor = descriptor;
    if (descriptor == BADDISCRIPTOR) {
        GetLog()->Write(LOG_ERR, GetClassName(), "pvFIFOOpen",
                        "The FIFO file has not been opened.\n");
    } else {
        GetLog()->Write(LOG_NOTICE, GetClassName(), "pvFIFOOpen",
                        "The FIFO file %s has been opened.\n", FIFONAME.c_str());
    }
    return ptCommandDescriptor;
}

int CStorageControl::OpenDescriptor() {
    return pvFIFOOpen();
}
int CStorageControl::ReopenOnError() {
    return pvFIFOOpen();
}
// After the last writer closes, poll() keeps reporting the hang-up on this read end; a fresh one
// waits quietly for the next writer.
int CStorageControl::ReopenOnHangUp() {
    return pvFIFOOpen();
}
int CStorageControl::ReopenOnInvalid() {
    return pvFIFOOpen();
}

void CStorageControl::ReadNormalData() {
    // The pipe must have been opened and SetCommandManager called before the first event arrives.
    assert(ptCommandDescriptor != BADDISCRIPTOR);
    assert(ptCommandManager != nullptr);

    std::string text;
    if (!ReadNotice(ptCommandDescriptor, text)) {
        GetLog()->Write(LOG_ERR, GetClassName(), "ReadNormalData", "Read command failure\n");
        return;
    }
    GetLog()->Write(LOG_DEBUG, GetClassName(), "ReadNormalData", "Receive command %.20s\n",
                    text.c_str());
    const unsigned int command = NoticeCommand(text);
    if (command != 0) {
        ptCommandManager->CommandProcess(command, 0);
    } else {
        GetLog()->Write(LOG_WARNING, GetClassName(), "ReadNormalData", "Unknown command\n");
    }
}

} // namespace classes
