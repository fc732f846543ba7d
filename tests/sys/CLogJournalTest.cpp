// The console sink when a stream is the systemd journal (JOURNAL_STREAM names
// its device and inode): lines to that stream start with their syslog
// priority, and lines that the next one overwrites are left out there.
#include "LogCapture.h"
#include "TestSupport.h"
#include "sys/CLog.h"
#include "sys/CLogBuf.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Checks that a descriptor counts as the systemd journal when its device and inode match the text
// in JOURNAL_STREAM, and what the console sink then does differently. StreamOf builds that text as
// "device:inode" in decimal, for instance "13:4567". One test feeds right and wrong texts to the
// matching functions directly. The other points the variable at captured standard output, then at
// standard error, and writes the same six messages through the log singleton. The environment and
// the singleton are shared by the whole process, so that test restores the variable and checks
// that no reference to the log remains.
std::string StreamOf(int descriptor) {
    struct stat status;
    if (::fstat(descriptor, &status) != 0) {
        return "";
    }
    return std::to_string(static_cast<unsigned long long>(status.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(status.st_ino));
}

// Restores JOURNAL_STREAM as it was when the object was made.
class JournalVariable {
public:
    JournalVariable() {
        // The text is copied into pvSaved because a later setenv or unsetenv may invalidate the
        // pointer getenv returned. pvHad keeps an unset variable apart from one set to the empty
        // string.
        const char* value = std::getenv("JOURNAL_STREAM");
        pvHad = value != nullptr;
        pvSaved = pvHad ? value : "";
    }
    ~JournalVariable() {
        if (pvHad) {
            ::setenv("JOURNAL_STREAM", pvSaved.c_str(), 1);
        } else {
            ::unsetenv("JOURNAL_STREAM");
        }
    }
    // A copy would write the variable back a second time when it was destroyed.
    JournalVariable(const JournalVariable&) = delete;
    JournalVariable& operator=(const JournalVariable&) = delete;

private:
    bool pvHad = false;
    std::string pvSaved;
};

TEST(LogJournalTest, OnlyTheStreamsOwnDeviceAndInodeMakeItTheJournal) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.File("other"), "");
    int ends[2];
    ASSERT_EQ(0, ::pipe(ends));
    const std::string own = StreamOf(ends[1]);
    struct stat status;
    ASSERT_EQ(0, ::stat(dir.File("other").c_str(), &status));
    // Inode numbers are unique only within one device, so this pairs the pipe's inode with the
    // device of an ordinary file. A match on the inode alone would wrongly accept it.
    const std::string sameInodeOtherDevice =
        std::to_string(static_cast<unsigned long long>(status.st_dev)) + ":" +
        own.substr(own.find(':') + 1);
    struct Case {
        const char* value;
        bool journal;
    };
    const std::string deviceOnly = own.substr(0, own.find(':'));
    const std::string trailing = own + "x";
    const std::string spaced = own + " ";
    const std::string extra = own + ":1";
    const std::string reversed = own.substr(own.find(':') + 1) + ":" + own.substr(0, own.find(':'));
    // The table holds pointers into the strings above, so they must stay alive and unchanged until
    // the loop ends.
    const Case cases[] = {
        {own.c_str(), true},
        {nullptr, false},
        {"", false},
        {deviceOnly.c_str(), false},
        {trailing.c_str(), false},
        {spaced.c_str(), false},
        {extra.c_str(), false},
        {reversed.c_str(), false},
        {sameInodeOtherDevice.c_str(), false},
        {"a:b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
        EXPECT_EQ(c.journal, sys::IsJournalStream(ends[1], c.value));
        const sys::CConsoleStream console = sys::ConsoleStreamOf(ends[1], c.value);
        EXPECT_EQ(c.journal, console.journal);
        EXPECT_EQ(!c.journal, console.overwrites);
    }
    // The read end is the same pipe; a closed descriptor is nothing at all.
    EXPECT_TRUE(sys::IsJournalStream(ends[0], own.c_str()));
    ::close(ends[0]);
    ::close(ends[1]);
    // Nothing may be opened between the close and this call, or the freed number could be given to
    // another stream.
    EXPECT_FALSE(sys::IsJournalStream(ends[1], own.c_str()));
}

TEST(LogJournalTest, TheConsoleMarksAndFiltersOnlyTheStreamThatIsTheJournal) {
    ASSERT_TRUE(testsupport::LogIsFresh());
    JournalVariable restore;
    for (const int journalFd : {1, 2}) {
        SCOPED_TRACE(journalFd == 1 ? "standard output is the journal"
                                    : "standard error is the journal");
        std::string out;
        std::string err;
        {
            // The capture starts before StreamOf is called, so the variable names the stream that
            // the sink will really write to.
            testsupport::StdCapture capture;
            ::setenv("JOURNAL_STREAM", StreamOf(journalFd).c_str(), 1);
            sys::CLogPtr log = sys::CLog::GetInstance();
            log->SetLevel(LOG_DEBUG);
            log->SetLogConsole(1024);
            // The question is settled when the sink is made, not per line.
            ::unsetenv("JOURNAL_STREAM");
            log->Write(LOG_ERR, "Probe", "Run", "failed %d\n", 3);
            log->Write(LOG_WARNING, "Probe", "Run", "warned\n");
            log->Write(LOG_WARNING, "Probe", "Run", "warning overwritten\r");
            log->Write(LOG_NOTICE, "Probe", "Run", "turning %c\r", '|');
            log->Write(LOG_NOTICE, "Probe", "Run", "done 100%%\n");
            log->Write(LOG_DEBUG, "Probe", "Run", "traced\n");
            log->SetLogMemory(16, 1024);
            out = capture.Out();
            err = capture.Err();
        }
        const bool outJournal = journalFd == 1;
        // The digit is the syslog priority: 5 for LOG_NOTICE, 7 for LOG_DEBUG, 3 for LOG_ERR and 4
        // for LOG_WARNING.
        const std::string o = outJournal ? "<5>" : "";
        const std::string d = outJournal ? "<7>" : "";
        const std::string e3 = outJournal ? "" : "<3>";
        const std::string e4 = outJournal ? "" : "<4>";
        const std::vector<std::string> outLines = testsupport::SplitLogLines(out);
        const std::vector<std::string> errLines = testsupport::SplitLogLines(err);
        // Each stream is sent three messages, one of them ending in a carriage return. The journal
        // leaves that one out and gets two lines, while the other stream gets all three.
        ASSERT_EQ(outJournal ? 2u : 3u, outLines.size()) << out;
        ASSERT_EQ(outJournal ? 3u : 2u, errLines.size()) << err;
        size_t next = 0;
        if (!outJournal) {
            EXPECT_TRUE(
                testsupport::IsLogLine(outLines[next++], "NOTICE ", "Probe::Run: turning |\r"))
                << out;
        }
        EXPECT_TRUE(
            testsupport::IsLogLine(outLines[next++], o + "NOTICE ", "Probe::Run: done 100%\n"))
            << out;
        // The index is 1 when standard output is the journal and 2 otherwise, since the "turning"
        // line then comes first.
        EXPECT_TRUE(testsupport::IsLogLine(outLines[next], d + "DEBUG  ", "Probe::Run: traced\n"))
            << out;
        EXPECT_TRUE(testsupport::IsLogLine(errLines[0], e3 + "ERR    ", "Probe::Run: failed 3\n"))
            << err;
        EXPECT_TRUE(testsupport::IsLogLine(errLines[1], e4 + "WARNING", "Probe::Run: warned\n"))
            << err;
        if (outJournal) {
            EXPECT_TRUE(
                testsupport::IsLogLine(errLines[2], "WARNING", "Probe::Run: warning overwritten\r"))
                << err;
        }
    }
    EXPECT_TRUE(testsupport::LogIsFresh());
}

} // namespace
