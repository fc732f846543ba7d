// The printer's own word: the status byte a parallel or USB printer reports
// decides the status answer and whether a print is sent. The one request that
// reads the byte is replaced here by a function that answers a chosen byte;
// everything else (the open, the copy, the log) runs on real descriptors.
#include "classes/CPrintSpool.h"

#include "BlankTestSupport.h"
#include "BusyDevice.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using classes::CBlank;
using classes::CPrintSpool;
using testsupport::CountOccurrences;
using testsupport::WriteFile;

// How many lines of text are exactly a log line of level (its name, padded
// here to the field of seven) and rest.
int CountLogLines(const std::string& text, std::string level, const std::string& rest) {
    level.resize(7, ' ');
    return testsupport::CountLogLines(text, level, rest);
}

const int kReady = 0x18;
const int kPaperOut = 0x38;
const int kOffline = 0x08;
const int kError = 0x10;

// What the replaced status request answers, and what it was asked on.
int gStatusByte = kReady;
int gRefusal = 0;
int gAsked = 0;
std::vector<std::string> gBadDescriptors;

bool ChosenStatus(int descriptor, int& status) {
    ++gAsked;
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0) {
        gBadDescriptors.push_back("closed descriptor");
    } else if ((flags & O_ACCMODE) != O_WRONLY || (flags & O_NONBLOCK) == 0) {
        gBadDescriptors.push_back("not write-only and non-blocking");
    }
    if (gRefusal != 0) {
        errno = gRefusal;
        return false;
    }
    status = gStatusByte;
    return true;
}

std::string gDeviceId;
bool ChosenDeviceId(int descriptor, std::string& id) {
    if (::fcntl(descriptor, F_GETFD) < 0 || gDeviceId.empty()) {
        errno = ENOTTY;
        return false;
    }
    id = gDeviceId;
    return true;
}

// Puts the chosen answers in place of the two printer requests for one test.
class ChosenPrinter {
public:
    ChosenPrinter()
        : pvStatus(classes::gAskPrinterStatus), pvDeviceId(classes::gAskPrinterDeviceId) {
        gStatusByte = kReady;
        gRefusal = 0;
        gAsked = 0;
        gBadDescriptors.clear();
        gDeviceId.clear();
        classes::gAskPrinterStatus = &ChosenStatus;
        classes::gAskPrinterDeviceId = &ChosenDeviceId;
    }
    ~ChosenPrinter() {
        classes::gAskPrinterStatus = pvStatus;
        classes::gAskPrinterDeviceId = pvDeviceId;
    }
    ChosenPrinter(const ChosenPrinter&) = delete;
    ChosenPrinter& operator=(const ChosenPrinter&) = delete;

private:
    bool (*pvStatus)(int, int&);
    bool (*pvDeviceId)(int, std::string&);
};

// A named pipe as the printer's device, with the test as its reader: what
// the spool sends can be read back, and nothing sent shows as nothing.
class PipePrinter {
public:
    explicit PipePrinter(const std::string& path) : pvPath(path) {
        if (::mkfifo(path.c_str(), 0600) == 0) {
            pvReader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
    }
    ~PipePrinter() {
        if (pvReader >= 0) {
            ::close(pvReader);
        }
    }
    PipePrinter(const PipePrinter&) = delete;
    PipePrinter& operator=(const PipePrinter&) = delete;
    bool IsOpen() const { return pvReader >= 0; }
    // Everything sent since the last call.
    std::string Received() {
        std::string bytes;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(pvReader, buffer, sizeof buffer);
            if (got <= 0) {
                return bytes;
            }
            bytes.append(buffer, static_cast<size_t>(got));
        }
    }

private:
    std::string pvPath;
    int pvReader = -1;
};

class PrintSpoolStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(blanks.File("blank_001.prn"), kForm);
        ASSERT_TRUE(printer.IsOpen());
    }
    void Initialize(CPrintSpool& spool) {
        const sys::CCommandLinePtr commandLine =
            testsupport::DaemonCommandLine({"-p", devices.File("lp0")});
        ASSERT_TRUE(commandLine);
        ASSERT_TRUE(spool.Initialize(commandLine));
    }
    bool Print(CPrintSpool& spool) { return spool.Print(blanks.Path(), CBlank("blank_001.prn")); }
    // How many lines of the log are exactly level and "CPrintSpool::function: text".
    int Lines(const std::string& level, const std::string& function, const std::string& text) {
        return CountLogLines(log.Text(), level, "CPrintSpool::" + function + ": " + text);
    }
    int StateLine(const std::string& level, const std::string& words) {
        return Lines(level, "pvAskPrinter", "The printer " + devices.File("lp0") + " " + words);
    }

    const std::string kForm = std::string("\x1b%-12345X@PJL\r\n\0form\n", 22);
    testsupport::LogCapture log;
    ChosenPrinter chosen;
    testsupport::TempDir blanks;
    testsupport::TempDir devices;
    PipePrinter printer{devices.File("lp0")};
};

TEST(PrinterStatusByte, StateFollowsTheBitsWithPaperBeforeOfflineBeforeError) {
    const struct {
        int status;
        classes::PrinterState state;
    } cases[] = {
        {0x18, classes::PRINTER_READY},
        // Bits the state does not read (busy, acknowledge, the low three).
        {0xDF & ~0x20, classes::PRINTER_READY},
        {0x38, classes::PRINTER_PAPER_OUT},
        {0x20, classes::PRINTER_PAPER_OUT},
        {0x28, classes::PRINTER_PAPER_OUT},
        {0x30, classes::PRINTER_PAPER_OUT},
        {0x08, classes::PRINTER_OFFLINE},
        {0x00, classes::PRINTER_OFFLINE},
        {0x10, classes::PRINTER_ERROR},
        {0x90, classes::PRINTER_ERROR},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.state, classes::StateOfStatus(c.status)) << std::hex << c.status;
    }
}

// For each state: the status answer, the print's answer, what reached the
// printer, and one log line for the change and one for the way back.
TEST_F(PrintSpoolStateTest, EachStateDecidesTheStatusAndThePrint) {
    const struct {
        const char* what;
        int status;
        const char* level;
        const char* words;
    } cases[] = {
        {"ready", kReady, "", ""},
        {"paper out", kPaperOut, "WARNING", "is out of paper.\n"},
        {"offline", kOffline, "WARNING", "is offline.\n"},
        {"error", kError, "WARNING", "reports an error.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool ready = c.status == kReady;
        // This case's lines only: each spool starts ready and quiet.
        testsupport::LogCapture caseLog;
        CPrintSpool spool;
        Initialize(spool);
        EXPECT_EQ(0, spool.GetStatus());

        gStatusByte = c.status;
        const int answer = ready ? 0 : 2;
        EXPECT_EQ(answer, spool.GetStatus());
        EXPECT_EQ(answer, spool.GetStatus());
        EXPECT_EQ(ready, Print(spool));
        EXPECT_EQ(ready ? kForm : "", printer.Received());
        EXPECT_EQ(answer, spool.GetStatus());
        EXPECT_EQ(ready, Print(spool));
        EXPECT_EQ(ready ? kForm : "", printer.Received());

        gStatusByte = kReady;
        EXPECT_EQ(0, spool.GetStatus());
        EXPECT_TRUE(Print(spool));
        EXPECT_EQ(kForm, printer.Received());
        EXPECT_EQ(0, spool.GetStatus());

        const std::string lines = caseLog.Text();
        const std::string path = devices.File("lp0");
        if (!ready) {
            EXPECT_EQ(
                1, CountLogLines(lines, c.level,
                                 "CPrintSpool::pvAskPrinter: The printer " + path + " " + c.words));
        }
        EXPECT_EQ(ready ? 0 : 1, CountLogLines(lines, "NOTICE",
                                               "CPrintSpool::pvAskPrinter: The printer " + path +
                                                   " is ready again.\n"));
        EXPECT_EQ(ready ? 0 : 2,
                  CountLogLines(lines, "ERR",
                                "CPrintSpool::Print: The printer " + path +
                                    " is not ready, the blank " + blanks.File("blank_001.prn") +
                                    " has not been sent.\n"));
        EXPECT_EQ(ready ? 0 : 2, CountOccurrences(lines, "CPrintSpool::pvAskPrinter: "));
    }
    EXPECT_TRUE(gBadDescriptors.empty()) << gBadDescriptors.front();
}

TEST_F(PrintSpoolStateTest, ChangesAreLoggedOncePerChange) {
    CPrintSpool spool;
    Initialize(spool);
    const int steps[] = {kPaperOut, kPaperOut, kOffline, kOffline, kError,
                         kReady,    kReady,    kOffline, kReady};
    for (const int status : steps) {
        gStatusByte = status;
        EXPECT_EQ(status == kReady ? 0 : 2, spool.GetStatus()) << std::hex << status;
        Print(spool);
    }
    EXPECT_EQ(1, StateLine("WARNING", "is out of paper.\n"));
    EXPECT_EQ(2, StateLine("WARNING", "is offline.\n"));
    EXPECT_EQ(1, StateLine("WARNING", "reports an error.\n"));
    EXPECT_EQ(2, StateLine("NOTICE", "is ready again.\n"));
    EXPECT_EQ(6, CountOccurrences(log.Text(), "CPrintSpool::pvAskPrinter: "));
    EXPECT_EQ(3, CountOccurrences(printer.Received(), kForm));
}

// The daemon starts with a printer that cannot print now; the controller is
// told by the status.
TEST_F(PrintSpoolStateTest, PrinterOutOfPaperAtStartStartsWithStatusTwo) {
    gStatusByte = kPaperOut;
    CPrintSpool spool;
    Initialize(spool);
    EXPECT_EQ(2, spool.GetStatus());
    EXPECT_EQ(1, StateLine("WARNING", "is out of paper.\n"));
    EXPECT_FALSE(Print(spool));
    EXPECT_EQ("", printer.Received());
}

// A failing status request (not a refusal: the device is a printer) counts
// as an error; a refusal makes the printer an ordinary device again.
TEST_F(PrintSpoolStateTest, FailedRequestIsAnErrorAndARefusalEndsTheAsking) {
    CPrintSpool spool;
    Initialize(spool);
    gRefusal = EIO;
    EXPECT_EQ(2, spool.GetStatus());
    EXPECT_FALSE(Print(spool));
    EXPECT_EQ(1, StateLine("WARNING", "reports an error.\n"));

    gRefusal = ENOTTY;
    EXPECT_TRUE(Print(spool));
    EXPECT_EQ(kForm, printer.Received());
    EXPECT_EQ(0, spool.GetStatus());
    const int asked = gAsked;
    EXPECT_EQ(0, spool.GetStatus());
    EXPECT_EQ(asked, gAsked) << "a device that cannot report is not asked by the status";
}

// A stop that interrupts the request tells nothing about the printer.
TEST_F(PrintSpoolStateTest, StopWhileAskingChangesNothing) {
    CPrintSpool spool;
    Initialize(spool);
    const bool stopped = false;
    spool.SetRunning(stopped);
    gRefusal = EINTR;
    EXPECT_EQ(0, spool.GetStatus());
    gStatusByte = kOffline;
    gRefusal = 0;
    EXPECT_EQ(2, spool.GetStatus());
    gRefusal = EINTR;
    EXPECT_EQ(2, spool.GetStatus());
    EXPECT_EQ(1, CountOccurrences(log.Text(), "CPrintSpool::pvAskPrinter: "));
}

// The status request opens a printer that reports its state anew, without
// creating anything; a printer that is gone answers 2 until it is back.
TEST_F(PrintSpoolStateTest, StatusOfAReportingPrinterThatIsGoneIsTwoAndCreatesNothing) {
    CPrintSpool spool;
    Initialize(spool);
    const int asked = gAsked;
    EXPECT_EQ(0, spool.GetStatus());
    EXPECT_EQ(asked + 1, gAsked);

    ASSERT_EQ(0, ::unlink(devices.File("lp0").c_str()));
    EXPECT_EQ(2, spool.GetStatus());
    EXPECT_FALSE(testsupport::FileExists(devices.File("lp0")));

    PipePrinter back(devices.File("lp0"));
    ASSERT_TRUE(back.IsOpen());
    EXPECT_EQ(0, spool.GetStatus());
    EXPECT_TRUE(Print(spool));
    EXPECT_EQ(kForm, back.Received());
    EXPECT_EQ(0, CountOccurrences(log.Text(), "CPrintSpool::pvAskPrinter: "));
}

TEST_F(PrintSpoolStateTest, DeviceIdIsLoggedOnceAtTheFirstOpen) {
    gDeviceId = "MFG:ACME;CMD:PCLXL,PJL;MDL:Kiosk Printer 9;CLS:PRINTER;";
    CPrintSpool spool;
    Initialize(spool);
    EXPECT_TRUE(Print(spool));
    EXPECT_TRUE(Print(spool));
    EXPECT_EQ(1, Lines("NOTICE", "pvIdentifyPrinter",
                       "The printer " + devices.File("lp0") +
                           " identifies itself as ACME Kiosk Printer 9.\n"));
    EXPECT_EQ(1, CountOccurrences(log.Text(), "pvIdentifyPrinter"));
}

TEST(PrinterDeviceId, ModelIsMakerAndModelFromTheirFields) {
    const struct {
        const char* id;
        const char* model;
    } cases[] = {
        {"MFG:HP;MDL:LaserJet 4050;CMD:PCL,PJL;", "HP LaserJet 4050"},
        {"MANUFACTURER:Brother;COMMAND SET:PCL;MODEL:HL-L2350DW;", "Brother HL-L2350DW"},
        {" mfg : Kyocera ; mdl : FS-1020D ;", "Kyocera FS-1020D"},
        // A model that already names its maker is not given the maker twice.
        {"MFG:Hewlett-Packard;MDL:hewlett-packard LaserJet;", "hewlett-packard LaserJet"},
        {"MFG:Epson;", "Epson"},
        {"MDL:TM-T88;", "TM-T88"},
        {"CMD:PCL;CLS:PRINTER;", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.model, classes::PrinterModel(c.id)) << c.id;
    }
}

// A regular file, a named pipe and a terminal as printer refuse both printer
// requests, and the spool behaves as it always has: every answer follows the
// last open, and nothing about a printer's state is logged.
TEST(PrintSpoolDevices, DevicesThatCannotReportAnswerAsBefore) {
    testsupport::TempDir blanks;
    testsupport::TempDir devices;
    WriteFile(blanks.File("blank_001.prn"), "form bytes");
    testsupport::PtyPair pty;
    PipePrinter pipe(devices.File("pipe"));
    ASSERT_TRUE(pipe.IsOpen());
    const struct {
        const char* what;
        std::string path;
        std::function<std::string()> received;
    } cases[] = {
        {"regular file", devices.File("file"),
         [&] { return testsupport::ReadFile(devices.File("file")); }},
        {"named pipe", devices.File("pipe"), [&] { return pipe.Received(); }},
        {"terminal", pty.SlaveName(),
         [&] {
             const std::vector<unsigned char> got =
                 testsupport::ReadBytes(pty.Master(), 10, std::chrono::milliseconds(2000));
             return std::string(got.begin(), got.end());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int device = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CREAT, 0600);
        ASSERT_GE(device, 0);
        int status = 0;
        errno = 0;
        EXPECT_FALSE(classes::gAskPrinterStatus(device, status));
        EXPECT_TRUE(classes::PrinterCannotReport(errno)) << std::strerror(errno);
        std::string id;
        EXPECT_FALSE(classes::gAskPrinterDeviceId(device, id));
        ::close(device);

        testsupport::LogCapture log;
        CPrintSpool spool;
        const sys::CCommandLinePtr commandLine = testsupport::DaemonCommandLine({"-p", c.path});
        ASSERT_TRUE(commandLine);
        ASSERT_TRUE(spool.Initialize(commandLine));
        EXPECT_EQ(0, spool.GetStatus());
        EXPECT_TRUE(spool.Print(blanks.Path(), CBlank("blank_001.prn")));
        EXPECT_EQ("form bytes", c.received());
        EXPECT_EQ(0, spool.GetStatus());
        const std::string lines = log.Text();
        EXPECT_EQ(1, CountOccurrences(lines, "The Printer " + c.path +
                                                 " of controller has been opened.\n"));
        EXPECT_EQ(0, CountOccurrences(lines, "pvAskPrinter"));
        EXPECT_EQ(0, CountOccurrences(lines, "pvIdentifyPrinter"));
        EXPECT_EQ(0, CountOccurrences(lines, "not ready"));
    }
}

namespace {

volatile bool gHeldRunning = true;
void StopHeld(int) {
    gHeldRunning = false;
}

double CpuSeconds() {
    struct rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct CHeldPrint {
    bool printed = true;
    double took = 0;
    double used = 0;
};

// Prints the blank on a printer that holds it, with a stop signal three
// seconds in: the print's answer, how long it took and the processor time it
// cost.
CHeldPrint PrintStoppedAfterThreeSeconds(CPrintSpool& spool, const std::string& directory,
                                         const char* name) {
    gHeldRunning = true;
    spool.SetRunning(const_cast<const bool&>(gHeldRunning));
    struct sigaction action = {};
    action.sa_handler = &StopHeld;
    struct sigaction previous = {};
    CHeldPrint held;
    if (::sigaction(SIGALRM, &action, &previous) != 0) {
        ADD_FAILURE() << "no SIGALRM handler";
        return held;
    }
    struct itimerval timer = {};
    timer.it_value.tv_sec = 3;
    EXPECT_EQ(0, ::setitimer(ITIMER_REAL, &timer, nullptr));
    const double cpu = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    held.printed = spool.Print(directory, CBlank(name));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    held.took = took.count();
    held.used = CpuSeconds() - cpu;
    ::sigaction(SIGALRM, &previous, nullptr);
    return held;
}

} // namespace

// A printer that holds its writes for seconds costs the daemon next to no
// processor time, and a stop still ends the print within a second.
TEST_F(PrintSpoolStateTest, HeldPrintStaysIdleAndStopsWithinASecond) {
    WriteFile(blanks.File("blank_002.prn"), std::string(1 << 20, 'x'));
    CPrintSpool spool;
    Initialize(spool);
    const CHeldPrint held = PrintStoppedAfterThreeSeconds(spool, blanks.Path(), "blank_002.prn");
    EXPECT_FALSE(held.printed);
    EXPECT_FALSE(gHeldRunning);
    EXPECT_GT(held.took, 2.9);
    EXPECT_LT(held.took, 4.0);
    EXPECT_LT(held.used, 0.05 * held.took) << held.used << " s of processor time";
}

// The parallel port driver has no readiness report of its own: poll always
// says there is room, and the writes to a busy printer answer EAGAIN. The
// print asks again only after pauses that grow, so a printer that holds it
// costs next to no processor time, and a stop still ends it within a second;
// a printer that takes data again gets it at once.
TEST(PrintSpoolBusy, BusyPrinterThatAlwaysReportsRoomIsAskedAfterPauses) {
    testsupport::BusyDevice device;
    if (!device.IsServing()) {
        GTEST_SKIP() << device.Failure();
    }
    testsupport::LogCapture log;
    testsupport::TempDir blanks;
    const size_t size = 1 << 20;
    WriteFile(blanks.File("blank_001.prn"), std::string(size, 'x'));
    CPrintSpool spool;
    const sys::CCommandLinePtr commandLine = testsupport::DaemonCommandLine({"-p", device.Path()});
    ASSERT_TRUE(commandLine);
    ASSERT_TRUE(spool.Initialize(commandLine));
    gHeldRunning = true;
    spool.SetRunning(const_cast<const bool&>(gHeldRunning));

    device.Hold(true);
    std::thread release([&device] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        device.Hold(false);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(spool.Print(blanks.Path(), CBlank("blank_001.prn")));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    release.join();
    EXPECT_EQ(static_cast<long>(size), device.Taken());
    EXPECT_LT(took.count(), 1.5) << "the printer took data again but was not asked soon";

    device.Hold(true);
    const long refusedBefore = device.Refused();
    const CHeldPrint held = PrintStoppedAfterThreeSeconds(spool, blanks.Path(), "blank_001.prn");
    EXPECT_FALSE(held.printed);
    EXPECT_FALSE(gHeldRunning);
    EXPECT_GT(held.took, 2.9);
    EXPECT_LT(held.took, 4.0) << "the stop did not end the print within a second";
    EXPECT_LT(held.used, 0.05 * held.took) << held.used << " s of processor time";
    // Pauses of up to 160 ms: some twenty tries in three seconds, not thousands.
    const long tries = device.Refused() - refusedBefore;
    RecordProperty("tries", static_cast<int>(tries));
    RecordProperty("processor_ms", static_cast<int>(held.used * 1000));
    RecordProperty("held_ms", static_cast<int>(held.took * 1000));
    EXPECT_GT(tries, 5);
    EXPECT_LT(tries, 60);
    EXPECT_EQ(static_cast<long>(size), device.Taken());
    EXPECT_EQ(1, CountOccurrences(log.Text(),
                                  "The printer " + device.Path() + " has not printed the blank"));
}

} // namespace
