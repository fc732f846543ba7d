// The log: line format, level filter, the memory ring and its replay, the
// console, file and memory sinks, and the life of the singleton.
#include "sys/CLog.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "sys/CClassName.h"
#include "sys/CFunctionTrace.h"
#include "sys/CLogBuf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

using testsupport::StdCapture;

// Every test starts from and leaves behind a log that nobody holds.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::LogIsFresh()) << "a reference to the log was left behind";
        pvSavedTz = std::getenv("TZ") ? std::getenv("TZ") : "";
        pvHadTz = std::getenv("TZ") != nullptr;
        // A fixed zone makes the expected times hold on any machine, and tzset makes the C library
        // take up the changed variable.
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    void TearDown() override {
        // An empty TZ is not the same as none: without the variable the system's default zone
        // applies, so it has to be removed again.
        if (pvHadTz) {
            setenv("TZ", pvSavedTz.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
        // The locals of the test body are already destroyed here, so a reference still counted was
        // kept somewhere else.
        EXPECT_TRUE(testsupport::LogIsFresh()) << "a reference to the log was left behind";
    }

private:
    std::string pvSavedTz;
    bool pvHadTz = false;
};

TEST_F(LogTest, LevelNamesArePaddedToSevenCharactersInTheLineFormat) {
    struct Case {
        int level;
        const char* field; // the padded level name
        // LOG_WARNING and the more severe levels go to standard error, the rest to standard
        // output.
        bool toStderr;
    };
    const Case cases[] = {
        {LOG_EMERG, "EMERG  ", true},   {LOG_ALERT, "ALERT  ", true},
        {LOG_CRIT, "CRIT   ", true},    {LOG_ERR, "ERR    ", true},
        {LOG_WARNING, "WARNING", true}, {LOG_NOTICE, "NOTICE ", false},
        {LOG_INFO, "INFO   ", false},   {LOG_DEBUG, "DEBUG  ", false},
    };
    sys::CLogPtr log = sys::CLog::GetInstance();
    log->SetLevel(LOG_DEBUG);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        StdCapture capture;
        // The sink is installed anew in each pass, after that pass's capture has begun, so it is
        // made for the captured streams.
        log->SetLogConsole(1024);
        log->Write(c.level, "CBlank", "CRC", "The blank %s has not been opened.\n",
                   "blank_001.prn");
        const std::string written = c.toStderr ? capture.Err() : capture.Out();
        const std::string silent = c.toStderr ? capture.Out() : capture.Err();
        EXPECT_TRUE(testsupport::IsLogLine(
            written, c.field, "CBlank::CRC: The blank blank_001.prn has not been opened.\n"))
            << written;
        // The whole text of the other stream is compared, so a message written to both streams
        // fails here.
        EXPECT_EQ("", silent);
    }
}

TEST_F(LogTest, MessagesAboveTheThresholdAreNeitherWrittenNorHeld) {
    sys::CLogPtr log = sys::CLog::GetInstance();
    // Default threshold WARNING, memory sink: NOTICE and below are dropped.
    log->Write(LOG_DEBUG, "C", "f", "debug before\n");
    log->Write(LOG_NOTICE, "C", "f", "notice before\n");
    log->Write(LOG_WARNING, "C", "f", "warning before\n");
    // The threshold is opened before the replay, so the notice can be missing only because it was
    // dropped when it was written, not because the replay filtered it.
    log->SetLevel(LOG_DEBUG);
    StdCapture capture;
    log->SetLogConsole(1024);
    EXPECT_EQ("", capture.Out());
    EXPECT_EQ(1, testsupport::CountOccurrences(capture.Err(), "C::f: warning before\n"));

    // A larger number is a less severe level: LOG_ERR is 3, so levels up to 3 pass and
    // LOG_WARNING, which is 4, is dropped.
    log->SetLevel(LOG_ERR);
    EXPECT_EQ(LOG_ERR, log->GetLevel());
    log->Write(LOG_WARNING, "C", "f", "warning after\n");
    log->Write(LOG_ERR, "C", "f", "error after\n");
    const std::string err = capture.Err();
    EXPECT_EQ(std::string::npos, err.find("warning after"));
    EXPECT_NE(std::string::npos, err.find("ERR    "));
    EXPECT_NE(std::string::npos, err.find("C::f: error after\n"));
}

TEST_F(LogTest, HeldRecordsAreReplayedOldestFirstWithTheirStoredTime) {
    // The sinks themselves: records carry the time they were written with.
    sys::CLogMemory memory(1024, 1024);
    const time_t first = 1236261787;  // 05 Mar 2009/14:03:07 UTC
    const time_t second = 1236261788; // one second later
    memory.Output(&first, LOG_CRIT, "CManager", "Inicialize", "first\n");
    memory.Output(&second, LOG_ERR, "CSelectSource", "WaitCommand", "second\n");
    testsupport::TempDir dir;
    {
        // The file sink lives in its own block, so the file is read only after the sink has been
        // destroyed.
        sys::CLogFile file(dir.File("log").c_str(), 1024);
        memory.Replay(file);
    }
    EXPECT_EQ("CRIT   : 05 Mar 2009/14:03:07 CManager::Inicialize: first\n"
              "ERR    : 05 Mar 2009/14:03:08 CSelectSource::WaitCommand: second\n",
              testsupport::ReadFile(dir.File("log")));

    // Through the log: what was held before the console existed comes out, in
    // order, when the console sink is installed.
    sys::CLogPtr log = sys::CLog::GetInstance();
    // LOG_WARNING just passes the default threshold, so all five records wait in the first memory
    // sink.
    for (int i = 0; i < 5; ++i) {
        log->Write(LOG_WARNING, "C", "f", "held %d\n", i);
    }
    StdCapture capture;
    log->SetLogConsole(1024);
    EXPECT_EQ(sys::LOG_TYPE_CONSOLE, log->GetLogType());
    const std::vector<std::string> lines = testsupport::SplitLogLines(capture.Err());
    // This has to be fatal, because the loop below indexes five lines.
    ASSERT_EQ(5u, lines.size());
    for (int i = 0; i < 5; ++i) {
        EXPECT_NE(std::string::npos, lines[i].find("C::f: held " + std::to_string(i) + "\n"))
            << lines[i];
    }
    // Installing a second console sink replays nothing more.
    log->SetLogConsole(1024);
    // The capture still holds the first replay, so the count stays at 5; a repeated replay would
    // make it 10.
    EXPECT_EQ(5u, testsupport::SplitLogLines(capture.Err()).size());
}

TEST_F(LogTest, TheMemoryRingKeepsTheNewest1024Records) {
    sys::CLogPtr log = sys::CLog::GetInstance();
    // The bound is inclusive: 0 to 1024 makes 1025 records, one more than the ring holds, so
    // record 0 is overwritten.
    for (int i = 0; i <= 1024; ++i) {
        log->Write(LOG_WARNING, "C", "f", "record %d\n", i);
    }
    StdCapture capture;
    // The 1024 here is the size of the message buffer, not a number of records; it has no part in
    // how many lines come out.
    log->SetLogConsole(1024);
    const std::vector<std::string> lines = testsupport::SplitLogLines(capture.Err());
    ASSERT_EQ(1024u, lines.size());
    // The newline in the pattern matters: without it "record 1" would also match "record 10" or
    // "record 1024".
    EXPECT_NE(std::string::npos, lines.front().find(": record 1\n")) << lines.front();
    EXPECT_NE(std::string::npos, lines.back().find(": record 1024\n")) << lines.back();
    EXPECT_EQ(std::string::npos, capture.Err().find(": record 0\n"));
}

TEST_F(LogTest, ANewMemorySinkDiscardsTheRecordsOfTheOldOne) {
    sys::CLogPtr log = sys::CLog::GetInstance();
    log->Write(LOG_WARNING, "C", "f", "old\n");
    // The first argument is the number of records to hold, the second the message buffer size.
    // Unlike a console or file sink, a new memory sink gets no replay of what was held before.
    log->SetLogMemory(16, 1024);
    EXPECT_EQ(sys::LOG_TYPE_MEMORY, log->GetLogType());
    log->Write(LOG_WARNING, "C", "f", "new\n");
    StdCapture capture;
    log->SetLogConsole(1024);
    const std::string err = capture.Err();
    EXPECT_EQ(std::string::npos, err.find("old"));
    EXPECT_EQ(1, testsupport::CountOccurrences(err, "C::f: new\n"));
}

TEST_F(LogTest, AMemorySinkWithoutRoomHoldsNothingAndSurvivesWrites) {
    sys::CLogPtr log = sys::CLog::GetInstance();
    // Zero and a negative count both mean no room. Two writes follow each, so the sink is also
    // used after it has already dropped a record.
    for (int maxRecords : {0, -1}) {
        log->SetLogMemory(maxRecords, 1024);
        log->Write(LOG_ERR, "C", "f", "dropped %d\n", maxRecords);
        log->Write(LOG_ERR, "C", "f", "dropped again\n");
    }
    // With room for one record, the second write replaces the first. The single line expected
    // below also shows that nothing from the two sinks without room came through.
    log->SetLogMemory(1, 1024);
    log->Write(LOG_ERR, "C", "f", "first\n");
    log->Write(LOG_ERR, "C", "f", "kept\n");
    StdCapture capture;
    log->SetLogConsole(1024);
    const std::vector<std::string> lines = testsupport::SplitLogLines(capture.Err());
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("C::f: kept\n"));
}

TEST_F(LogTest, MessagesAreCutToBufferSizeLessTwoAndPercentSignsPassUnchanged) {
    sys::CLogPtr log = sys::CLog::GetInstance();
    log->SetLevel(LOG_DEBUG);
    StdCapture capture;
    log->SetLogConsole(1024);

    // The text is longer than the 1024-byte buffer, so 1024 - 2 = 1022 characters remain.
    const std::string longText(2000, 'a');
    log->Write(LOG_NOTICE, "C", "f", "%s", longText.c_str());
    const std::string out = capture.Out();
    const std::string marker = "C::f: ";
    const size_t at = out.find(marker);
    ASSERT_NE(std::string::npos, at);
    // The comparison runs to the end of the output, so it also shows that no newline is added to a
    // message that has none.
    EXPECT_EQ(std::string(1022, 'a'), out.substr(at + marker.size()));

    // The percent signs arrive as an argument. If the finished message were used as a format
    // again, %d, %s and %n would look for arguments that were not passed.
    log->Write(LOG_WARNING, "C", "f", "%s\n", "100% done %d %s %n");
    EXPECT_NE(std::string::npos, capture.Err().find("C::f: 100% done %d %s %n\n"));
}

TEST_F(LogTest, AFileSinkWritesTheLineFormatAndAFailingOneKeepsTheOldSink) {
    testsupport::TempDir dir;
    const std::string path = dir.File("quorpeld.log");
    {
        sys::CLogPtr log = sys::CLog::GetInstance();
        log->Write(LOG_ERR, "C", "f", "held\n");
        // The directory "missing" does not exist, so the file cannot be opened. The memory sink
        // stays with its record, which the next successful call replays as the first line of the
        // file.
        log->SetLogFile((dir.Path() + "/missing/quorpeld.log").c_str(), 1024);
        EXPECT_EQ(sys::LOG_TYPE_MEMORY, log->GetLogType());

        // The old text shows whether opening empties the file: if it were appended to, there would
        // be six lines below instead of five.
        testsupport::WriteFile(path, "old contents\n");
        // The threshold must be above 7, or the message written below with level 8 would be
        // filtered out.
        log->SetLevel(9);
        log->SetLogFile(path.c_str(), 1024);
        EXPECT_EQ(sys::LOG_TYPE_FILE, log->GetLogType());
        log->Write(LOG_INFO, "C", "f", "written %d\n", 7);
        // Levels outside 0..7 are written under the first name.
        log->Write(-1, "C", "f", "below\n");
        log->Write(8, "C", "f", "above\n");

        // Failing again leaves the file sink current.
        log->SetLogFile((dir.Path() + "/missing/other.log").c_str(), 1024);
        EXPECT_EQ(sys::LOG_TYPE_FILE, log->GetLogType());
        log->Write(LOG_INFO, "C", "f", "still here\n");
    } // the last reference goes: the file is closed
    const std::vector<std::string> lines = testsupport::SplitLogLines(testsupport::ReadFile(path));
    ASSERT_EQ(5u, lines.size());
    EXPECT_TRUE(testsupport::IsLogLine(lines[0], "ERR    ", "C::f: held\n")) << lines[0];
    EXPECT_TRUE(testsupport::IsLogLine(lines[1], "INFO   ", "C::f: written 7\n")) << lines[1];
    EXPECT_TRUE(testsupport::IsLogLine(lines[2], "EMERG  ", "C::f: below\n")) << lines[2];
    EXPECT_TRUE(testsupport::IsLogLine(lines[3], "EMERG  ", "C::f: above\n")) << lines[3];
    EXPECT_TRUE(testsupport::IsLogLine(lines[4], "INFO   ", "C::f: still here\n")) << lines[4];
}

// The base class takes the derived class as its template argument and the name to report. Each
// object also holds a reference to the log, reached through GetLog.
class CLoggingThing : public sys::CClassName<CLoggingThing> {
public:
    CLoggingThing() : sys::CClassName<CLoggingThing>("CLoggingThing") {}
};

TEST_F(LogTest, TheLogLivesWhileAnyReferenceLivesAndIsMadeAfreshAfterwards) {
    {
        sys::CLogPtr log = sys::CLog::GetInstance();
        log->SetLevel(LOG_DEBUG);
        StdCapture capture;
        log->SetLogConsole(1024);
        // The object has to exist before the reset below. Otherwise the last reference would go
        // there, and the next GetInstance would return a new log with the default level and sink.
        CLoggingThing thing;
        EXPECT_STREQ("CLoggingThing", CLoggingThing::GetClassName());
        log.reset();
        // The object's own reference keeps the configured log alive.
        {
            sys::CLogPtr again = sys::CLog::GetInstance();
            EXPECT_EQ(LOG_DEBUG, again->GetLevel());
            EXPECT_EQ(sys::LOG_TYPE_CONSOLE, again->GetLogType());
        }
        thing.GetLog()->Write(LOG_INFO, CLoggingThing::GetClassName(), "Method", "hello\n");
        { sys::CFunctionTrace trace("quorpeld", "main"); }
        const std::string out = capture.Out();
        EXPECT_NE(std::string::npos, out.find(" CLoggingThing::Method: hello\n"));
        const std::vector<std::string> lines = testsupport::SplitLogLines(out);
        // At least two lines are needed, since size() - 2 would wrap round to a huge index on a
        // shorter list.
        ASSERT_GE(lines.size(), 2u);
        // The trace writes one line when it is made and one when it ends. They are counted from
        // the back because other debug lines may come before them.
        EXPECT_TRUE(testsupport::IsLogLine(lines[lines.size() - 2], "DEBUG  ",
                                           "quorpeld::main: Enter to function.\n"))
            << out;
        EXPECT_TRUE(testsupport::IsLogLine(lines.back(), "DEBUG  ",
                                           "quorpeld::main: Leave from function.\n"))
            << out;
    }
    // Every reference is gone: a new log with threshold WARNING and a memory sink.
    sys::CLogPtr log = sys::CLog::GetInstance();
    // The first log was set to LOG_DEBUG and a console, so finding the defaults shows that no
    // setting outlived it.
    EXPECT_EQ(LOG_WARNING, log->GetLevel());
    EXPECT_EQ(sys::LOG_TYPE_MEMORY, log->GetLogType());
}

} // namespace
