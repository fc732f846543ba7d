#include "classes/CPrintSpool.h"

#include "classes/CBlankFile.h"
#include "classes/CChecksum.h"
#include "sys/CServiceNotify.h"
#include "sys/CSignalGuard.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace classes {

namespace {

// The blank is read in pieces of the size cat uses.
const size_t kReadBufferSize = 128 * 1024;

// A printer is opened for writing, emptied when the path names a regular
// file, and without blocking: a named pipe without a reader or a device that
// is busy must not hold the daemon. It is never created: a path that names
// nothing is a printer that is not there (its device node has not appeared),
// not a file to print into, and a file made in its place would keep the
// node from appearing.
const int kDeviceFlags = O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// How long a named pipe as printer may go without a reader at the open (its
// reader may be between two jobs), in steps of kReaderStep milliseconds.
const int kReaderWait = 1000;
const int kReaderStep = 20;

// A printer that reports its state is opened for a status request without
// anything that could create or empty a file.
const int kAskFlags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Longest single wait for the device to take data; the running flag is read
// between two waits.
const time_t kWriteSlice = 1;
// Pause after a device that reported room but then took nothing, doubled
// while it stays so, up to the longest pause: the parallel port driver always
// reports room, and answers a busy printer's writes with EAGAIN.
const long kBusyPause = 10L * 1000 * 1000;
const long kLongestBusyPause = 160L * 1000 * 1000;

// The usblp request for the IEEE 1284 device ID, and the room given for it.
const unsigned int kDeviceIdSize = 1024;
const unsigned long kGetDeviceId = _IOC(_IOC_READ, 'P', 1, kDeviceIdSize);

const bool kAlwaysRunning = true;

// Waits for events on descriptor (or only for timeout when descriptor is -1);
// a stop signal ends the wait at once.
int WaitFor(int descriptor, short events, const struct timespec& timeout) {
    struct pollfd item = {};
    item.fd = descriptor;
    item.events = events;
    const sigset_t mask = sys::WaitMask();
    return ppoll(descriptor < 0 ? nullptr : &item, descriptor < 0 ? 0 : 1, &timeout, &mask);
}

bool AskStatus(int descriptor, int& status) {
    int byte = 0;
    if (ioctl(descriptor, LPGETSTATUS, &byte) != 0) {
        return false;
    }
    status = byte & 0xFF;
    return true;
}

bool AskDeviceId(int descriptor, std::string& id) {
    unsigned char buffer[kDeviceIdSize] = {};
    if (ioctl(descriptor, kGetDeviceId, buffer) < 0) {
        return false;
    }
    id = DeviceIdOfReply(buffer, sizeof buffer);
    return true;
}

long long SteadySeconds() {
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec);
}

// The whole number of seconds that text holds, digits only; false otherwise.
bool ParseSeconds(const std::string& text, unsigned long& seconds) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    seconds = std::strtoul(text.c_str(), nullptr, 10);
    return true;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// What the printer tells of itself goes into the log: printable bytes only.
std::string Printable(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        shown += std::isprint(static_cast<unsigned char>(c)) != 0 ? c : '?';
    }
    return shown;
}

} // namespace

bool (*gAskPrinterStatus)(int descriptor, int& status) = &AskStatus;
bool (*gAskPrinterDeviceId)(int descriptor, std::string& id) = &AskDeviceId;

bool PrinterCannotReport(int error) {
    return error == ENOTTY || error == EINVAL || error == ENOSYS;
}

const char* PrinterStateWord(PrinterState state) {
    // In the order of PrinterState.
    static const char* const kWords[] = {"ready", "paper-out", "offline", "error"};
    return kWords[state];
}

const char* PrinterStateSays(PrinterState state) {
    // In the order of PrinterState.
    static const char* const kSays[] = {"is ready again", "is out of paper", "is offline",
                                        "reports an error"};
    return kSays[state];
}

PrinterState StateOfStatus(int status) {
    if ((status & LP_POUTPA) != 0) {
        return PRINTER_PAPER_OUT;
    }
    if ((status & LP_PSELECD) == 0) {
        return PRINTER_OFFLINE;
    }
    if ((status & LP_PERRORP) == 0) {
        return PRINTER_ERROR;
    }
    return PRINTER_READY;
}

std::string DeviceIdOfReply(const unsigned char* reply, size_t size) {
    if (size < 2) {
        return std::string();
    }
    const size_t length = std::min<size_t>(static_cast<size_t>(reply[0]) << 8 | reply[1], size);
    return std::string(reinterpret_cast<const char*>(reply) + 2, length > 2 ? length - 2 : 0);
}

std::string PrinterModel(const std::string& id) {
    std::string maker;
    std::string model;
    size_t start = 0;
    while (start < id.size()) {
        size_t end = id.find(';', start);
        if (end == std::string::npos) {
            end = id.size();
        }
        const std::string field = id.substr(start, end - start);
        start = end + 1;
        const size_t colon = field.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const std::string key = Upper(Trim(field.substr(0, colon)));
        const std::string value = Trim(field.substr(colon + 1));
        if ((key == "MFG" || key == "MANUFACTURER") && maker.empty()) {
            maker = value;
        } else if ((key == "MDL" || key == "MODEL") && model.empty()) {
            model = value;
        }
    }
    // Many models already begin with the maker's name.
    if (maker.empty() || Upper(model).compare(0, maker.size() + 1, Upper(maker) + " ") == 0) {
        return model;
    }
    return model.empty() ? maker : maker + " " + model;
}

std::string PrinterIdentity(const std::string& id) {
    const std::string model = PrinterModel(id);
    return Printable(model.empty() ? Trim(id) : model);
}

CPrintSpool::CPrintSpool()
    : sys::CClassName<CPrintSpool>("CPrintSpool"), pvStatus(2), pvReportsState(false),
      pvIdentified(false), pvState(PRINTER_READY), pvStatusInterval(0), pvLastAsked(0),
      pvReadBuffer(new char[kReadBufferSize]), pvRunning(&kAlwaysRunning) {}

bool CPrintSpool::pvAskPrinter(int device) {
    if (pvStatusInterval != 0) {
        pvLastAsked = SteadySeconds();
    }
    int status = 0;
    PrinterState state = PRINTER_READY;
    bool asked = gAskPrinterStatus(device, status);
    while (!asked && errno == EINTR && pvIsRunning()) {
        asked = gAskPrinterStatus(device, status);
    }
    if (!asked && errno == EINTR) {
        // A stop came while asking: nothing new is known.
        return pvState == PRINTER_READY;
    }
    if (asked) {
        state = StateOfStatus(status);
    } else if (PrinterCannotReport(errno)) {
        pvReportsState = false;
        return true;
    } else {
        // A printer that fails to say how it is cannot be counted on.
        state = PRINTER_ERROR;
    }
    pvReportsState = true;
    if (state != pvState) {
        GetLog()->Write(state == PRINTER_READY ? LOG_NOTICE : LOG_WARNING, GetClassName(),
                        "pvAskPrinter", "The printer %s %s.\n", pvPrinterPath.c_str(),
                        PrinterStateSays(state));
        RecordPrinterState(pvPrinterPath, PrinterStateWord(pvState), PrinterStateWord(state));
        pvState = state;
    }
    pvStatus = state == PRINTER_READY ? 0 : 2;
    return state == PRINTER_READY;
}

void CPrintSpool::pvIdentifyPrinter(int device) {
    if (pvIdentified) {
        return;
    }
    pvIdentified = true;
    std::string id;
    if (!gAskPrinterDeviceId(device, id) || Trim(id).empty()) {
        return;
    }
    GetLog()->Write(LOG_NOTICE, GetClassName(), "pvIdentifyPrinter",
                    "The printer %s identifies itself as %s.\n", pvPrinterPath.c_str(),
                    PrinterIdentity(id).c_str());
}

int CPrintSpool::GetStatus() {
    if (!pvReportsState) {
        return pvStatus;
    }
    const int device = open(pvPrinterPath.c_str(), kAskFlags);
    if (device < 0) {
        pvStatus = 2;
        pvLastAsked = SteadySeconds();
        return pvStatus;
    }
    pvAskPrinter(device);
    close(device);
    return pvStatus;
}

void CPrintSpool::AskWhenDue() {
    if (pvStatusInterval == 0 || !pvReportsState) {
        return;
    }
    if (SteadySeconds() - pvLastAsked >= static_cast<long long>(pvStatusInterval)) {
        GetStatus();
    }
}

const char* CPrintSpool::GetStateWord() const {
    if (!pvReportsState) {
        return "unreported";
    }
    if (pvStatus != 0 && pvState == PRINTER_READY) {
        return PrinterStateWord(PRINTER_OFFLINE);
    }
    return PrinterStateWord(pvState);
}

int CPrintSpool::pvOpenDevice() const {
    for (int waited = 0;; waited += kReaderStep) {
        const int device = open(pvPrinterPath.c_str(), kDeviceFlags);
        if (device >= 0 || errno != ENXIO || waited >= kReaderWait || !pvIsRunning()) {
            return device;
        }
        const struct timespec step = {0, kReaderStep * 1000L * 1000L};
        WaitFor(-1, 0, step);
    }
}

bool CPrintSpool::Initialize(const sys::CCommandLinePtr& commandLine) {
    pvPrinterPath = commandLine->Lookup('p', gPrinterOption);
    const std::string interval = commandLine->Lookup('i', gStatusIntervalOption);
    if (!ParseSeconds(interval, pvStatusInterval)) {
        GetLog()->Write(LOG_ERR, GetClassName(), "Initialize",
                        "The status interval %s is not a whole number of seconds.\n",
                        interval.c_str());
        return false;
    }
    GetLog()->Write(LOG_INFO, GetClassName(), "Initialize", "Using printer on the %s file.\n",
                    pvPrinterPath.c_str());
    const int device = pvOpenDevice();
    if (device < 0) {
        pvStatus = 2;
        GetLog()->Write(LOG_ERR, GetClassName(), "Initialize", "The printer did not initialize.\n");
        return false;
    }
    pvStatus = 0;
    GetLog()->Write(LOG_INFO, GetClassName(), "Initialize",
                    "The Printer %s of controller has been opened.\n", pvPrinterPath.c_str());
    // A printer that cannot print now still lets the daemon start; the
    // status tells the controller.
    pvIdentifyPrinter(device);
    pvAskPrinter(device);
    close(device);
    return true;
}

bool CPrintSpool::pvWriteAll(int device, const char* data, size_t size,
                             unsigned long long& sent) const {
    bool busy = false;
    long busyPause = kBusyPause;
    while (size > 0) {
        if (!pvIsRunning()) {
            return false;
        }
        sys::CServiceNotify::Alive();
        const ssize_t written = write(device, data, size);
        if (written > 0) {
            sent += static_cast<unsigned long long>(written);
            data += written;
            size -= static_cast<size_t>(written);
            busy = false;
            busyPause = kBusyPause;
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        if (written == 0 || busy) {
            // A device that reports room and takes nothing (some drivers
            // always report room) is asked again after a pause, not at once.
            const struct timespec pause = {0, busyPause};
            WaitFor(-1, 0, pause);
            busyPause = std::min(busyPause * 2, kLongestBusyPause);
        }
        const struct timespec slice = {kWriteSlice, 0};
        const int ready = WaitFor(device, POLLOUT, slice);
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        busy = ready > 0;
    }
    return true;
}

bool CPrintSpool::Print(const std::string& directory, const CBlank& blank) {
    pvLastPrint = PrintOutcome();
    const int device = pvOpenDevice();
    if (device < 0) {
        GetLog()->Write(LOG_ERR, GetClassName(), "Print", "The printer %s has not been opened.\n",
                        pvPrinterPath.c_str());
        pvStatus = 2;
        pvLastPrint.result = PRINT_DEVICE_NOT_OPENED;
        return false;
    }
    pvStatus = 0;
    pvIdentifyPrinter(device);
    const std::string path = directory + "/" + blank.GetName();
    const bool ready = pvAskPrinter(device);
    pvLastPrint.printerState = pvReportsState ? PrinterStateWord(pvState) : "unreported";
    if (!ready) {
        GetLog()->Write(LOG_ERR, GetClassName(), "Print",
                        "The printer %s is not ready, the blank %s has not been sent.\n",
                        pvPrinterPath.c_str(), path.c_str());
        close(device);
        pvLastPrint.result = PRINT_REFUSED;
        return false;
    }

    int source = -1;
    if (OpenBlank(directory, blank.GetName(), source) != BLANK_OPENED) {
        GetLog()->Write(LOG_ERR, GetClassName(), "Print", "The blank %s has not been opened.\n",
                        path.c_str());
        close(device);
        pvLastPrint.result = PRINT_BLANK_NOT_OPENED;
        return false;
    }
    GetLog()->Write(LOG_DEBUG, GetClassName(), "Print", "The blank %s has been opened.\n",
                    path.c_str());

    bool copied = pvCopy(source, device);
    close(source);
    if (!copied && pvReportsState) {
        // Most often the paper ran out or the printer went offline meanwhile.
        pvAskPrinter(device);
    }
    // A printer may report a failed write only when the device is closed.
    if (close(device) != 0 && copied) {
        copied = false;
        pvLastPrint.result = PRINT_WRITE_FAILED;
        pvLastPrint.copiedWhole = false;
    }
    if (!copied) {
        GetLog()->Write(LOG_ERR, GetClassName(), "Print",
                        "The printer %s has not printed the blank %s.\n", pvPrinterPath.c_str(),
                        path.c_str());
        return false;
    }
    // The counts answered for this blank were taken from the bytes that the
    // scan summed; a blank replaced on the medium since then prints other
    // pages than were counted.
    unsigned int counted = 0;
    if (blank.GetCrc(counted) && counted != pvLastPrint.copiedCrc) {
        GetLog()->Write(LOG_WARNING, GetClassName(), "Print",
                        "The blank %s has changed since it was counted: checksum 0x%08x when "
                        "counted, 0x%08x as printed.\n",
                        path.c_str(), counted, static_cast<unsigned int>(pvLastPrint.copiedCrc));
    }
    return true;
}

bool CPrintSpool::pvCopy(int source, int device) {
    struct stat file;
    pvLastPrint.blankOpened = true;
    pvLastPrint.blankBytes =
        fstat(source, &file) == 0 ? static_cast<unsigned long long>(file.st_size) : 0;
    // A read error of the blank (a medium pulled during the print), a printer
    // that fails the write or vanishes (a pipe whose reader went away), and a
    // stop while the printer takes nothing all end the copy as a failure.
    CChecksum checksum;
    for (;;) {
        const ssize_t got = read(source, pvReadBuffer.get(), kReadBufferSize);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            pvLastPrint.result = PRINT_READ_FAILED;
            return false;
        }
        if (got == 0) {
            break;
        }
        // Summed as it goes by, while the block is still in the cache.
        checksum.Add(reinterpret_cast<const unsigned char*>(pvReadBuffer.get()),
                     static_cast<size_t>(got));
        if (!pvWriteAll(device, pvReadBuffer.get(), static_cast<size_t>(got),
                        pvLastPrint.copiedBytes)) {
            pvLastPrint.result = PRINT_WRITE_FAILED;
            return false;
        }
    }
    pvLastPrint.copiedCrc = checksum.Sum();
    pvLastPrint.copiedWhole = true;
    pvLastPrint.result = PRINT_PRINTED;
    return true;
}

} // namespace classes
