// Copies blanks to the printer device and keeps the printer status. A
// parallel or USB printer tells its state (paper, online, error) through its
// status byte; the spool asks it before every print and for every status
// request, and refuses to print on a printer that cannot.
#ifndef QUORPEL_CLASSES_CPRINTSPOOL_H
#define QUORPEL_CLASSES_CPRINTSPOOL_H

#include "classes/CBlank.h"
#include "classes/CJournalRecord.h"
#include "sys/CClassName.h"
#include "sys/CCommandLine.h"

#include <boost/scoped_array.hpp>

#include <cstddef>
#include <string>

static const sys::COption gPrinterOption("printer", 'p', 1, "/dev/lp0", "set printer device.");
static const sys::COption gStatusIntervalOption(
    "status-interval", 'i', 1, "30",
    "ask a printer that reports its state every SECONDS while idle (0: only when asked).");

namespace classes {

// What a printer's status byte says, in order of precedence.
enum PrinterState {
    PRINTER_READY,
    PRINTER_PAPER_OUT,
    PRINTER_OFFLINE,
    PRINTER_ERROR,
};

// The word for a state in the journal's records: "ready", "paper-out",
// "offline", "error".
const char* PrinterStateWord(PrinterState state);
// What the log says of a printer that went into a state: "is ready again",
// "is out of paper", "is offline", "reports an error".
const char* PrinterStateSays(PrinterState state);

// The state that the status byte of a parallel or USB printer tells: paper
// empty (0x20) before offline (0x10 clear) before error (0x08 clear), as the
// parallel port driver reads them; ready when none holds.
PrinterState StateOfStatus(int status);

// Asks the printer on descriptor for its status byte (LPGETSTATUS). False,
// with errno set, when the device refuses; see PrinterCannotReport. Tests
// replace it.
extern bool (*gAskPrinterStatus)(int descriptor, int& status);
// Whether the errno of a refused status request means a device that cannot
// report its state at all (a file, a named pipe, a terminal: ENOTTY or
// EINVAL; ENOSYS where the request cannot be passed on, as under a user-mode
// emulator), rather than a printer that failed to answer.
bool PrinterCannotReport(int error);
// Reads the printer's IEEE 1284 device ID, without its length prefix
// (usblp's device-ID request); false, with errno set, when the device has
// none to give. Tests replace it.
extern bool (*gAskPrinterDeviceId)(int descriptor, std::string& id);
// The device ID in the size bytes of reply to the device-ID request: two
// bytes of length, most significant first, that count themselves, and the ID.
std::string DeviceIdOfReply(const unsigned char* reply, size_t size);
// "manufacturer model" from a device ID ("MFG:HP;MDL:LaserJet 4;..."), or
// the empty text when it names neither.
std::string PrinterModel(const std::string& id);
// How the log names a printer by its device ID: its model, or the whole ID
// when that names none, printable characters only.
std::string PrinterIdentity(const std::string& id);

class CPrintSpool : public sys::CClassName<CPrintSpool> {
public:
    CPrintSpool();

    // Fixes the device path and the status interval (option 'i', whole
    // seconds; false with an ERR line for anything else) and checks that the
    // device can be opened.
    bool Initialize(const sys::CCommandLinePtr& commandLine);
    // Copies the blank to the device. A printer that reports that it cannot
    // print (out of paper, offline, an error) is sent nothing, and the print
    // fails at once with the status at 2. A printer that takes no data holds the
    // copy only while running is true (see SetRunning): once it is cleared the
    // copy stops within a second and the print fails.
    bool Print(const std::string& directory, const CBlank& blank);
    // What the last Print found: how it ended, the printer's state, the bytes
    // sent and their checksum.
    const PrintOutcome& GetLastPrint() const { return pvLastPrint; }
    const std::string& GetPrinterPath() const { return pvPrinterPath; }
    // 0 when the printer can print, 2 when it cannot. A printer that reports
    // its state is opened and asked anew; for any other device (a file, a
    // named pipe, a terminal) the answer is whether it opened at the last
    // attempt.
    int GetStatus();
    bool ClearQueue() { return true; }
    // For an idle daemon: asks a printer that reports its state, as a status
    // request does, when the status interval has passed since it was last
    // asked. A printer that cannot report is never asked, nor any printer
    // with an interval of 0.
    void AskWhenDue();
    // The printer's state as the metrics name it: the state word of its last
    // answer; "offline" for a printer that reports its state but whose device
    // could not be opened at the last attempt; "unreported" for a device that
    // cannot report.
    const char* GetStateWord() const;
    // The flag that a stop signal clears; running must outlive the spool.
    void SetRunning(const bool& running) { pvRunning = &running; }

private:
    // Opens the device for writing without blocking; -1 when it cannot be
    // opened (a named pipe that nobody reads counts so after a short wait).
    int pvOpenDevice() const;
    // Writes size bytes to the device, waiting for it in slices of at most a
    // second, and adds what the device took to sent; false on a write error
    // or when running was cleared.
    bool pvWriteAll(int device, const char* data, size_t size, unsigned long long& sent) const;
    // The copy of an opened blank: false when it could not be read to its end
    // or the device did not take it all; fills the copy's part of pvLastPrint.
    bool pvCopy(int source, int device);
    bool pvIsRunning() const { return *static_cast<const volatile bool*>(pvRunning); }
    // Asks the printer on device for its state, logs a change and sets
    // pvStatus. False when the printer reports that it cannot print; true
    // when it can, or when the device cannot report (pvStatus then untouched).
    bool pvAskPrinter(int device);
    // Logs, once, what the printer on device says it is.
    void pvIdentifyPrinter(int device);

    int pvStatus;
    // Whether the device answered the state request at its last open.
    bool pvReportsState;
    bool pvIdentified;
    PrinterState pvState;
    std::string pvPrinterPath;
    // Seconds between two questions of an idle printer, 0 for none.
    unsigned long pvStatusInterval;
    // When the printer was last opened to be asked (steady clock, seconds).
    long long pvLastAsked;
    // The block that carries the blank to the device.
    boost::scoped_array<char> pvReadBuffer;
    const bool* pvRunning;
    PrintOutcome pvLastPrint;
};

} // namespace classes

#endif
