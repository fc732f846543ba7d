// The medium, the printer and the process around the daemon are outside input:
// a blank directory on a scratch file system holding links, named pipes,
// device nodes and directories under the names the daemon reads; a printer
// that stops reading; stop signals during such a print; a controller line
// that goes away for good; a second start beside a running daemon.
#include "BlankTestSupport.h"
#include "ControllerHelpers.h"
#include "KioskHelpers.h"
#include "LogCapture.h"
#include "SpoolSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::CountOccurrences;
using testsupport::Daemon;
using testsupport::FileExists;
using testsupport::kFifoPath;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
namespace fs = std::filesystem;

enum { PAGES = 1, PRINT = 2, REQUEST = 3 };

// A tmpfs mounted on a scratch directory for the life of the object: the
// blank directory on a file system of its own, as on a removable medium.
class ScratchMedium {
public:
    ScratchMedium() : pvPath(pvDir.File("medium")) {
        ::mkdir(pvPath.c_str(), 0755);
        pvMounted = ::mount("tmpfs", pvPath.c_str(), "tmpfs", 0, "size=32m") == 0;
    }
    ~ScratchMedium() {
        if (pvMounted) {
            ::umount2(pvPath.c_str(), MNT_DETACH);
        }
    }
    bool Mounted() const { return pvMounted; }
    const std::string& Path() const { return pvPath; }
    std::string File(const std::string& name) const { return pvPath + "/" + name; }

private:
    TempDir pvDir;
    std::string pvPath;
    bool pvMounted = false;
};

// A real PCL XL blank of two pages, made once.
const std::string& TwoPageBlank() {
    static const std::string bytes = [] {
        TempDir dir;
        EXPECT_TRUE(testsupport::MakeBlank(dir.File("b.prn"), testsupport::TextBlank(2)));
        return ReadFile(dir.File("b.prn"));
    }();
    return bytes;
}

// Contents and modification time of every file under dir.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            const auto stamp = testsupport::Stamp(entry.path().string());
            files[entry.path().string()] =
                ReadFile(entry.path().string()) + "@" + std::to_string(stamp.mtimeNs);
        }
    }
    return files;
}

// The answer to one request, or -1 when none came within a second.
int AskWithinASecond(int line, unsigned char command, unsigned char argument) {
    return testsupport::Ask(line, command, argument, 1000ms);
}

struct HostileCase {
    const char* what;
    // Fills the medium before the start; outside is a directory off the medium.
    std::function<void(const ScratchMedium&, const std::string& outside)> before;
    // Changes the medium after the start (may be empty).
    std::function<void(const ScratchMedium&)> after;
    unsigned char blank; // the blank asked for
    int pages;           // expected page count after the start
    int print;           // expected print answer
    int rescanPages;     // expected page count after a rescan
};

void Link(const std::string& target, const std::string& path) {
    ASSERT_EQ(0, ::symlink(target.c_str(), path.c_str())) << path;
}
void Fifo(const std::string& path) {
    ASSERT_EQ(0, ::mkfifo(path.c_str(), 0644)) << path;
}

TEST(HostileMedium, EveryEntryIsAnsweredAtOnceAndNothingOutsideTheMediumChanges) {
    const HostileCase cases[] = {
        {"link to a file off the medium",
         [](const ScratchMedium& m, const std::string& out) {
             Link(out + "/secret", m.File("blank_001.prn"));
         },
         nullptr, 1, 0, 1, 0},
        {"named pipe as a blank",
         [](const ScratchMedium& m, const std::string&) { Fifo(m.File("blank_001.prn")); }, nullptr,
         1, 0, 1, 0},
        {"device node as a blank",
         [](const ScratchMedium& m, const std::string&) {
             ASSERT_EQ(0, ::mknod(m.File("blank_001.prn").c_str(), S_IFCHR | 0644, makedev(1, 5)));
         },
         nullptr, 1, 0, 1, 0},
        {"link to a device as a blank",
         [](const ScratchMedium& m, const std::string&) {
             Link("/dev/zero", m.File("blank_001.prn"));
         },
         nullptr, 1, 0, 1, 0},
        {"directory as a blank",
         [](const ScratchMedium& m, const std::string&) {
             ASSERT_EQ(0, ::mkdir(m.File("blank_001.prn").c_str(), 0755));
         },
         nullptr, 1, 0, 1, 0},
        {"named pipe as blanksInfo.txt",
         [](const ScratchMedium& m, const std::string&) { Fifo(m.File("blanksInfo.txt")); },
         nullptr, 10, 2, 0, 2},
        {"link as blanksInfo.txt",
         [](const ScratchMedium& m, const std::string& out) {
             Link(out + "/secret", m.File("blanksInfo.txt"));
         },
         nullptr, 10, 2, 0, 2},
        {"link named like a leftover temporary file",
         [](const ScratchMedium& m, const std::string& out) {
             Link(out + "/secret", m.File("blanksInfo.txt.tmp"));
         },
         nullptr, 10, 2, 0, 2},
        {"blank replaced by a named pipe after the scan",
         [](const ScratchMedium& m, const std::string&) {
             WriteFile(m.File("blank_001.prn"), TwoPageBlank());
         },
         [](const ScratchMedium& m) {
             ASSERT_EQ(0, ::unlink(m.File("blank_001.prn").c_str()));
             Fifo(m.File("blank_001.prn"));
         },
         1, 2, 1, 0},
    };
    ASSERT_FALSE(TwoPageBlank().empty());
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::FifoGuard fifo;
        ScratchMedium medium;
        if (!medium.Mounted()) {
            GTEST_SKIP() << "tmpfs cannot be mounted here";
        }
        TempDir outside;
        WriteFile(outside.File("secret"), "root:$6$secret:19000:0:99999:7:::\n");
        WriteFile(medium.File("blank_010.prn"), TwoPageBlank());
        c.before(medium, outside.Path());
        const auto untouched = Snapshot(outside.Path());

        WriteFile(outside.File("printer"), "");
        testsupport::PtyPair pty;
        Daemon daemon;
        daemon.Start({"-c", pty.SlaveName(), "-p", outside.File("printer"), "-s", medium.Path()});
        ASSERT_TRUE(daemon.WaitFor("of controller has been opened.\n", 30s)) << daemon.Output();
        if (c.after) {
            c.after(medium);
        }
        // Twice: once as scanned at the start, once after a rescan.
        for (const bool rescanned : {false, true}) {
            SCOPED_TRACE(rescanned ? "after a rescan" : "after the start");
            EXPECT_EQ(rescanned ? c.rescanPages : c.pages,
                      AskWithinASecond(pty.Master(), PAGES, c.blank))
                << daemon.Output();
            EXPECT_EQ(c.print, AskWithinASecond(pty.Master(), PRINT, c.blank)) << daemon.Output();
            EXPECT_EQ(2, AskWithinASecond(pty.Master(), PAGES, 10));
            EXPECT_EQ(0, AskWithinASecond(pty.Master(), PRINT, 10));
            EXPECT_EQ(TwoPageBlank(), ReadFile(outside.File("printer")));
            ASSERT_TRUE(testsupport::SendNotice("umount\n"));
            ASSERT_TRUE(testsupport::SendNotice("mount\n"));
        }
        EXPECT_EQ(0, daemon.Stop(SIGINT, 5s)) << daemon.Output();
        fs::remove(outside.File("printer"));
        EXPECT_EQ(untouched, Snapshot(outside.Path()));
        // The cache holds only what was read from the medium itself.
        const std::string cache = ReadFile(medium.File("blanksInfo.txt"));
        EXPECT_NE(std::string::npos, cache.find("blank_010.prn")) << cache;
        EXPECT_EQ(std::string::npos, cache.find("blank_001.prn")) << cache;
        EXPECT_FALSE(FileExists(medium.File("blanksInfo.txt.tmp")));
    }
}

// A blank that prints for a long time: bytes the copy does not look into.
std::string LongBlank() {
    return std::string(4 << 20, '\x5A');
}

struct termios LineSettings(int master) {
    struct termios settings = {};
    EXPECT_EQ(0, ::tcgetattr(master, &settings));
    return settings;
}

bool SameLine(const struct termios& a, const struct termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && ::cfgetispeed(&a) == ::cfgetispeed(&b) &&
           ::cfgetospeed(&a) == ::cfgetospeed(&b);
}

// A print to a printer pipe whose reader stops reading, then a stop signal:
// the daemon ends in order within two seconds.
TEST(HostileMedium, StopSignalEndsAPrintThatThePrinterHolds) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        kiosktest::Kiosk kiosk;
        WriteFile(kiosk.Blank(1), LongBlank());
        kiosktest::FifoPrinter printer(kiosk.Printer());
        const struct termios before = LineSettings(kiosk.Line());
        ASSERT_TRUE(kiosk.Start()) << kiosk.Process().Output();
        Daemon& daemon = kiosk.Process();

        printer.Hold(true);
        ASSERT_TRUE(testsupport::WriteAll(kiosk.Line(), testsupport::RequestFrame(PRINT, 1)));
        ASSERT_TRUE(daemon.WaitFor("The blank " + kiosk.Blank(1) + " has been opened.\n", 20s));
        ASSERT_TRUE(printer.WaitUntilFull(20s)); // the copy waits for the printer
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(0, ::kill(daemon.Pid(), signal));
        EXPECT_EQ(0, daemon.Wait(2s)) << daemon.Output();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

        // Nothing, or a failed print.
        const auto answer = testsupport::ReadBytes(kiosk.Line(), 3, 200ms);
        EXPECT_TRUE(answer.empty() || answer == (std::vector<unsigned char>{0xFF, 0x01, 0x00}));
        EXPECT_FALSE(FileExists(kFifoPath));
        EXPECT_TRUE(SameLine(before, LineSettings(kiosk.Line())));
        EXPECT_NE(std::string::npos, daemon.Output().find("quorpeld::main: Leave from function."));
        printer.Hold(false);
    }
}

// A printer pipe whose reader goes away in the middle of a print: the print
// fails, and the daemon lives on.
TEST(HostileMedium, PrinterReaderThatGoesAwayFailsThePrintOnly) {
    testsupport::FifoGuard fifo;
    TempDir dir;
    testsupport::KioskArgs(dir, ""); // makes the blank directory
    const std::string printer = dir.File("printer-pipe");
    ASSERT_EQ(0, ::mkfifo(printer.c_str(), 0600));
    int reader = ::open(printer.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    WriteFile(dir.File("blanks/blank_001.prn"), LongBlank());
    testsupport::PtyPair pty;
    Daemon daemon;
    ASSERT_TRUE(testsupport::StartKiosk(
        daemon, {"-c", pty.SlaveName(), "-p", printer, "-s", dir.File("blanks")}))
        << daemon.Output();

    ASSERT_TRUE(testsupport::WriteAll(pty.Master(), testsupport::RequestFrame(PRINT, 1)));
    ASSERT_TRUE(daemon.WaitFor(
        "The blank " + dir.File("blanks/blank_001.prn") + " has been opened.\n", 20s));
    ASSERT_TRUE(kiosktest::WaitUntilPipeFull(reader, 20s)); // the copy is under way
    ::close(reader);
    EXPECT_EQ((std::vector<unsigned char>{0xFF, 0x01, 0x00}),
              testsupport::ReadBytes(pty.Master(), 3, 5s));
    EXPECT_TRUE(daemon.Running());
    EXPECT_EQ(0, testsupport::Ask(pty.Master(), REQUEST, 3));
    EXPECT_EQ(0, daemon.Stop(SIGINT));
}

// The controller's line goes away for good (its far end is closed, so the
// reopen fails): the daemon says so and ends with a status that makes the
// service manager start it anew.
TEST(HostileMedium, LostControllerLineEndsTheRunWithAFailure) {
    testsupport::FifoGuard fifo;
    TempDir dir;
    int master = -1;
    int slave = -1;
    char name[64] = {};
    ASSERT_EQ(0, ::openpty(&master, &slave, name, nullptr, nullptr));
    ::close(slave);
    Daemon daemon;
    ASSERT_TRUE(testsupport::StartKiosk(daemon, testsupport::KioskArgs(dir, name)))
        << daemon.Output();
    EXPECT_EQ(0, testsupport::Ask(master, REQUEST, 3));

    ::close(master);
    const int status = daemon.Wait(10s);
    EXPECT_NE(0, status);
    EXPECT_NE(-1, status) << "the daemon did not end";
    EXPECT_EQ(1, testsupport::CountLogLines(daemon.Stderr(), "CRIT   ",
                                            std::string("CManager::Run: The controller line ") +
                                                name + " has been lost, the daemon stops.\n"))
        << daemon.Output();
    EXPECT_FALSE(FileExists(kFifoPath));
}

// The storage channel cannot be reopened: a CRIT line, and the controller is
// still served.
TEST(HostileMedium, LostStorageChannelIsReportedAndTheDaemonCarriesOn) {
    testsupport::FifoGuard fifo;
    TempDir dir;
    testsupport::PtyPair pty;
    Daemon daemon;
    ASSERT_TRUE(testsupport::StartKiosk(daemon, testsupport::KioskArgs(dir, pty.SlaveName())))
        << daemon.Output();
    const int writer = ::open(kFifoPath, O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    // The path now leads elsewhere; the writer's close makes the daemon reopen.
    ASSERT_EQ(0, ::unlink(kFifoPath));
    Link(dir.File("printer"), kFifoPath);
    ::close(writer);
    ASSERT_TRUE(daemon.WaitFor("has been lost.\n", 5s)) << daemon.Output();
    EXPECT_EQ(1, testsupport::CountLogLines(
                     daemon.Stderr(), "CRIT   ",
                     "CManager::Run: The storage notification channel /tmp/quorpeld has been "
                     "lost.\n"));
    EXPECT_EQ(0, testsupport::Ask(pty.Master(), REQUEST, 1));
    EXPECT_EQ(0, testsupport::Ask(pty.Master(), PAGES, 1));
    EXPECT_EQ(0, daemon.Stop(SIGINT));
}

// A second start beside a running daemon fails and leaves the running
// daemon's pipe alone: it still gets its notices.
TEST(HostileMedium, SecondStartLeavesTheRunningDaemonsPipe) {
    testsupport::FifoGuard fifo;
    TempDir dir;
    testsupport::PtyPair pty;
    Daemon first;
    ASSERT_TRUE(testsupport::StartKiosk(first, testsupport::KioskArgs(dir, pty.SlaveName())))
        << first.Output();

    TempDir other;
    testsupport::PtyPair otherPty;
    Daemon second;
    second.Start(testsupport::KioskArgs(other, otherPty.SlaveName()));
    EXPECT_EQ(0, second.Wait(20s));
    EXPECT_EQ(1, testsupport::CountLogLines(second.Stderr(), "ERR    ",
                                            "CStorageControl::Initialize: Another daemon is "
                                            "running: the FIFO channel /tmp/quorpeld is in use.\n"))
        << second.Output();
    EXPECT_EQ(std::string::npos, second.Output().find("of controller has been opened"));

    ASSERT_TRUE(FileExists(kFifoPath));
    ASSERT_TRUE(testsupport::SendNotice("mount\n"));
    EXPECT_TRUE(first.WaitFor("Receive the mount storage command.\n", 5s)) << first.Output();
    EXPECT_EQ(0, first.Stop(SIGINT));
    EXPECT_FALSE(FileExists(kFifoPath));
}

// Started with standard input, output and error closed (as some launchers
// do): the log must not land on the descriptors the daemon opens itself, such
// as the controller's line.
TEST(HostileMedium, ClosedStandardDescriptorsKeepTheLogOffTheLine) {
    testsupport::FifoGuard fifo;
    TempDir dir;
    testsupport::PtyPair pty;
    std::vector<std::string> words = testsupport::KioskArgs(dir, pty.SlaveName());
    words.insert(words.begin(), QUORPELD_BINARY);
    std::vector<char*> argv = testsupport::Argv(words);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setsid();
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        for (int fd = 0; fd < 1024; ++fd) {
            ::close(fd);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Every request logs (a missing blank even a WARNING); the line carries
    // the answers and nothing else.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    int answer = -1;
    while (answer == -1 && std::chrono::steady_clock::now() < deadline) {
        answer = testsupport::Ask(pty.Master(), PAGES, 5, 500ms);
    }
    EXPECT_EQ(0, answer);
    EXPECT_EQ(0, testsupport::Ask(pty.Master(), PAGES, 6));
    EXPECT_TRUE(testsupport::ReadBytes(pty.Master(), 1, 300ms).empty());
    ASSERT_EQ(0, ::kill(pid, SIGINT));
    int status = -1;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(FileExists(kFifoPath));
}

} // namespace
