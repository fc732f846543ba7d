// The journal records of prints, printer states and medium events, sent
// through the real manager, spool and blank sources to a replaced journal
// sender; and the promise that a kiosk without a journal prints, answers and
// logs exactly as one with it.
#include "classes/CJournalRecord.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "classes/CBlank.h"
#include "classes/CManager.h"
#include "classes/CPrintSpool.h"
#include "sys/CLog.h"

#include <sys/stat.h>
#include <sys/uio.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Maps a field's name to its value. If a record carried the same name twice, the later value would
// replace the earlier one.
typedef std::map<std::string, std::string> Record;

// Records in the order they were sent. SetUp empties the list, but nothing does so between two
// kiosk runs of one test, so their records follow one another.
std::vector<Record> gRecords;

// Takes the place of the journal sender. The fields come as pointer and length with no promise of
// a closing null, so the string is built from both. It is split at the first equals sign, which
// leaves any further one in the value.
int CaptureRecord(const struct iovec* fields, int count) {
    Record record;
    for (int i = 0; i < count; ++i) {
        const std::string field(static_cast<const char*>(fields[i].iov_base), fields[i].iov_len);
        const size_t equals = field.find('=');
        record[field.substr(0, equals)] = field.substr(equals + 1);
    }
    gRecords.push_back(record);
    return 0;
}

// Fails with a negative errno value, as the sending functions of libsystemd do, and keeps nothing.
int NoJournal(const struct iovec*, int) {
    return -ENOENT;
}

// The status byte that the printer reports; ready unless a case says otherwise.
int gStatusByte = 0x18;
// Replaces the question to the device and reports success, so a test sets the printer's state
// through gStatusByte without real hardware.
bool ChosenStatus(int, int& status) {
    status = gStatusByte;
    return true;
}

// None of these texts is PCL XL, so an analysis would give 0 pages. Counts such as 300 and 150 can
// therefore come only from the specification file.
const char kFirst[] = "first blank, as counted";
const char kSecond[] = "second blank, as counted";
const char kSecondReplaced[] = "second blank, replaced after the scan";

// Lines of the log with the time stamp blanked out.
std::string WithoutTimes(const std::string& text) {
    std::string out;
    for (std::string line : testsupport::SplitLogLines(text)) {
        const size_t colon = line.find(": ");
        // The stamp is looked for right after the first ": " of the line, and its 20 characters
        // give way to a fixed word. Lines without a stamp in that place pass unchanged.
        if (colon != std::string::npos && testsupport::IsLogTime(line, colon + 2)) {
            line.replace(colon + 2, 20, "TIME");
        }
        out += line;
    }
    return out;
}

// A kiosk run in one process: the manager on a pseudo-terminal line, a
// printer file, and a blank directory whose specification file gives blank 1
// 300 pages on 150 sheets and blank 2 2 pages on 1 sheet, so that nothing is
// analysed.
class JournalRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::LogIsFresh());
        gRecords.clear();
        gStatusByte = 0x18;
        pvSavedSend = classes::gJournalSend;
        pvSavedAsk = classes::gAskPrinterStatus;
        WriteFile(Printer(), "");
    }
    void TearDown() override {
        classes::gJournalSend = pvSavedSend;
        classes::gAskPrinterStatus = pvSavedAsk;
        EXPECT_FALSE(testsupport::FileExists(testsupport::kFifoPath)) << "pipe left behind";
        EXPECT_TRUE(testsupport::LogIsFresh());
    }

    std::string Blanks() const { return pvDir.File("blanks"); }
    std::string Printer() const { return pvDir.File("printer"); }
    // The two zeros are fixed, so the path has the three-digit form of the blank names only for
    // numbers 1 to 9.
    std::string BlankPath(int number) const {
        return Blanks() + "/blank_00" + std::to_string(number) + ".prn";
    }

    // Writes the blanks and their specification file.
    void MakeBlanks() {
        // Clearing the directory first lets one test call this twice: mkdir would fail on an
        // existing directory, and a blank replaced in the first run gets its old bytes back.
        std::filesystem::remove_all(Blanks());
        ASSERT_EQ(0, ::mkdir(Blanks().c_str(), 0755));
        WriteFile(BlankPath(1), kFirst);
        WriteFile(BlankPath(2), kSecond);
        std::vector<classes::CBlank> list;
        const std::pair<const char*, std::pair<unsigned, unsigned>> counts[] = {
            {"blank_001.prn", {300, 150}}, {"blank_002.prn", {2, 1}}};
        for (const auto& entry : counts) {
            classes::CBlank blank(entry.first);
            // Reads the file so that the blank holds its checksum when the specification file is
            // written. The value itself is not needed here, hence the null pointer. Without a
            // matching checksum the scan would analyse the blank and lose the counts set below.
            ASSERT_TRUE(blank.CRC(Blanks(), nullptr));
            blank.SetPages(entry.second.first);
            blank.SetSheets(entry.second.second);
            list.push_back(blank);
        }
        ASSERT_TRUE(classes::CBlank::WriteSpecificationFile(Blanks() + "/blanksInfo.txt", list));
    }

    testsupport::FifoGuard pvFifo;
    testsupport::TempDir pvDir;
    testsupport::PtyPair pvPty;

private:
    int (*pvSavedSend)(const struct iovec*, int) = nullptr;
    bool (*pvSavedAsk)(int, int&) = nullptr;
};

// What one run of the kiosk's requests gave: the answers, the printer's
// contents after each print and the log.
struct KioskResults {
    std::vector<int> answers;
    std::vector<std::string> printed;
    std::string log;
};

// One start of the manager with its console output captured. The captured text goes with the
// object, so a test has to fetch Log() while the object lives.
class KioskRun {
public:
    explicit KioskRun(const std::vector<std::string>& options) : pvLog(sys::CLog::GetInstance()) {
        pvLog->SetLevel(LOG_DEBUG);
        // The capture begins before the log is turned to the console, so the messages of the
        // command line and of the start are in it.
        pvCapture.reset(new testsupport::StdCapture());
        pvLog->SetLogConsole(1024);
        const sys::CCommandLinePtr commandLine = testsupport::DaemonCommandLine(options);
        EXPECT_TRUE(commandLine);
        pvManager.reset(new classes::CManager());
        // A command line that was not accepted is a null pointer; the check keeps it from the
        // manager and leaves the run as not started.
        pvStarted = commandLine && pvManager->Inicialize(commandLine);
    }
    ~KioskRun() {
        // The manager goes first, while the capture and the log still exist, because its release
        // may write log lines. The log reference goes last, so that TearDown can find the log
        // fresh.
        pvManager.reset();
        pvCapture.reset();
        pvLog.reset();
    }
    bool Started() const { return pvStarted; }
    int Do(unsigned command, int argument) { return pvManager->CommandProcess(command, argument); }
    // Standard output comes first and standard error after it, so the order of lines across the
    // two streams is not the order in which they were logged.
    std::string Log() { return pvCapture->Out() + pvCapture->Err(); }

private:
    sys::CLogPtr pvLog;
    std::unique_ptr<testsupport::StdCapture> pvCapture;
    std::unique_ptr<classes::CManager> pvManager;
    bool pvStarted = false;
};

// The argument of a print is the blank's number; the tests pass 0 with the other two commands.
const unsigned kPrint = 2;
const unsigned kMount = 5;
const unsigned kUmount = 6;

// Field values that a record must carry; "-" means the field must be absent.
struct Expected {
    const char* id;
    std::vector<std::pair<const char*, std::string>> fields;
};

// Compares the captured records with the expected ones by position, so their order matters as
// well. Fields that the expectation does not name are not checked.
void ExpectRecords(const std::vector<Expected>& expected) {
    // The loop indexes gRecords by the expected positions, so a difference in number has to end
    // the function here.
    ASSERT_EQ(expected.size(), gRecords.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Record& record = gRecords[i];
        SCOPED_TRACE("record " + std::to_string(i) + ": " +
                     (record.count("MESSAGE") != 0 ? record.at("MESSAGE") : std::string()));
        EXPECT_EQ(expected[i].id, record.at("MESSAGE_ID"));
        // Priority 6 is LOG_INFO in syslog, and it is expected even for records of failures.
        EXPECT_EQ("6", record.at("PRIORITY"));
        EXPECT_EQ("quorpeld", record.at("SYSLOG_IDENTIFIER"));
        EXPECT_FALSE(record.at("MESSAGE").empty());
        for (const auto& field : expected[i].fields) {
            if (field.second == "-") {
                EXPECT_EQ(0u, record.count(field.first)) << field.first;
            } else {
                // Stops before at() would throw on a missing field, so the failure names the
                // field.
                ASSERT_EQ(1u, record.count(field.first)) << field.first;
                EXPECT_EQ(field.second, record.at(field.first)) << field.first;
            }
        }
    }
}

// Gives the form used in the records and in the warning, with leading zeros: 6513249 becomes
// 0x00636261. The ten characters and the closing null fit in the 16 bytes.
std::string Hex(unsigned int value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// Builds a new blank for each call, so the sum comes from the file as it is now and not from a
// value kept earlier.
unsigned int Checksum(const std::string& directory, const std::string& name) {
    classes::CBlank blank(name);
    unsigned int crc = 0;
    EXPECT_TRUE(blank.CRC(directory, &crc));
    return crc;
}

TEST_F(JournalRecordTest, EachPrintRequestAndEachEventGivesOneRecordWithItsFields) {
    MakeBlanks();
    // Taken before the kiosk runs, because blank 2 is overwritten later and its counted sum could
    // not be read from the file any more.
    const std::string counted = Hex(Checksum(Blanks(), "blank_002.prn"));
    const std::string firstSum = Hex(Checksum(Blanks(), "blank_001.prn"));
    classes::gJournalSend = &CaptureRecord;
    classes::gAskPrinterStatus = &ChosenStatus;
    std::string replacedSum;
    std::string log;
    {
        KioskRun kiosk({"-c", pvPty.SlaveName(), "-p", Printer(), "-s", Blanks()});
        ASSERT_TRUE(kiosk.Started());
        EXPECT_EQ(0, kiosk.Do(kPrint, 1));
        EXPECT_EQ(kFirst, ReadFile(Printer()));
        // The scan found no blank 7. The request ends before the printer is asked, so its record
        // has no printer state.
        EXPECT_EQ(1, kiosk.Do(kPrint, 7));
        // The blank changes on the medium after its counts were read.
        WriteFile(BlankPath(2), kSecondReplaced);
        replacedSum = Hex(Checksum(Blanks(), "blank_002.prn"));
        // The changed blank is still printed and answered with 0. Its record keeps the 2 pages and
        // 1 sheet of the scan, while the bytes and the copied checksum are those of the new
        // contents.
        EXPECT_EQ(0, kiosk.Do(kPrint, 2));
        EXPECT_EQ(kSecondReplaced, ReadFile(Printer()));
        // This is 0x18 with the paper-out bit 0x20 added. The next request notices the change,
        // records it, and is then refused.
        gStatusByte = 0x38;
        EXPECT_EQ(1, kiosk.Do(kPrint, 1));
        // Nothing is recorded at this moment. The return to ready shows up with the next request
        // that gets as far as the printer, which is the last one below.
        gStatusByte = 0x18;
        EXPECT_EQ(0, kiosk.Do(kUmount, 0));
        EXPECT_EQ(1, kiosk.Do(kPrint, 1));
        ::unlink(BlankPath(1).c_str());
        // The answer to a mount is the number of blanks found: blank 1 has just been deleted, so
        // one is left.
        EXPECT_EQ(1, kiosk.Do(kMount, 0));
        ::unlink(BlankPath(2).c_str());
        // Blank 2 was deleted after the mount, so it is still in the list but its file cannot be
        // opened. The state record comes before the print record, since the printer is asked
        // before the blank is opened.
        EXPECT_EQ(1, kiosk.Do(kPrint, 2));
        log = kiosk.Log();
    }
    using classes::MEDIUM_MOUNTED_RECORD_ID;
    using classes::MEDIUM_REMOVED_RECORD_ID;
    using classes::PRINT_RECORD_ID;
    using classes::PRINTER_STATE_RECORD_ID;
    // sizeof counts the closing null of the array, which is not written to the file.
    const std::string size1 = std::to_string(sizeof kFirst - 1);
    const std::string size2 = std::to_string(sizeof kSecondReplaced - 1);
    // Records are listed in the order of the requests above. The first print answers 44 pages
    // because only the low byte of the count is sent: 300 - 256 = 44. The 150 sheets fit in a byte
    // and stay as they are. The first ready status gives no state record; a record comes when the
    // state differs from the one before.
    ExpectRecords({
        {MEDIUM_MOUNTED_RECORD_ID, {{"QUORPEL_BLANKS", "2"}, {"QUORPEL_DIRECTORY", Blanks()}}},
        {PRINT_RECORD_ID,
         {{"QUORPEL_NUMBER", "1"},
          {"QUORPEL_BLANK", "blank_001.prn"},
          {"QUORPEL_RESULT", "printed"},
          {"QUORPEL_PAGES", "300"},
          {"QUORPEL_SHEETS", "150"},
          {"QUORPEL_PAGES_ANSWERED", "44"},
          {"QUORPEL_SHEETS_ANSWERED", "150"},
          {"QUORPEL_BLANK_BYTES", size1},
          {"QUORPEL_BYTES_COPIED", size1},
          {"QUORPEL_CRC_STORED", firstSum},
          {"QUORPEL_CRC_COPIED", firstSum},
          {"QUORPEL_CHECKSUM", "match"},
          {"QUORPEL_PRINTER", Printer()},
          {"QUORPEL_PRINTER_STATE", "ready"}}},
        {PRINT_RECORD_ID,
         {{"QUORPEL_NUMBER", "7"},
          {"QUORPEL_BLANK", "blank_007.prn"},
          {"QUORPEL_RESULT", "no-blank"},
          {"QUORPEL_PAGES", "-"},
          {"QUORPEL_CHECKSUM", "-"},
          {"QUORPEL_PRINTER_STATE", "-"}}},
        {PRINT_RECORD_ID,
         {{"QUORPEL_BLANK", "blank_002.prn"},
          {"QUORPEL_RESULT", "printed"},
          {"QUORPEL_PAGES", "2"},
          {"QUORPEL_SHEETS", "1"},
          {"QUORPEL_BYTES_COPIED", size2},
          {"QUORPEL_CRC_STORED", counted},
          {"QUORPEL_CRC_COPIED", replacedSum},
          {"QUORPEL_CHECKSUM", "mismatch"}}},
        {PRINTER_STATE_RECORD_ID,
         {{"QUORPEL_PRINTER", Printer()},
          {"QUORPEL_PRINTER_STATE", "paper-out"},
          {"QUORPEL_PRINTER_STATE_BEFORE", "ready"}}},
        {PRINT_RECORD_ID,
         {{"QUORPEL_BLANK", "blank_001.prn"},
          {"QUORPEL_RESULT", "refused"},
          {"QUORPEL_PRINTER_STATE", "paper-out"},
          {"QUORPEL_BYTES_COPIED", "-"},
          {"QUORPEL_CHECKSUM", "-"}}},
        {MEDIUM_REMOVED_RECORD_ID, {{"QUORPEL_DIRECTORY", Blanks()}}},
        {PRINT_RECORD_ID, {{"QUORPEL_BLANK", "blank_001.prn"}, {"QUORPEL_RESULT", "no-blank"}}},
        {MEDIUM_MOUNTED_RECORD_ID, {{"QUORPEL_BLANKS", "1"}}},
        {PRINTER_STATE_RECORD_ID,
         {{"QUORPEL_PRINTER_STATE", "ready"}, {"QUORPEL_PRINTER_STATE_BEFORE", "paper-out"}}},
        {PRINT_RECORD_ID,
         {{"QUORPEL_BLANK", "blank_002.prn"},
          {"QUORPEL_RESULT", "blank-not-opened"},
          // Counted anew at the mount: its bytes are no PCL XL.
          {"QUORPEL_PAGES", "0"},
          {"QUORPEL_BLANK_BYTES", "-"},
          {"QUORPEL_CHECKSUM", "-"}}},
    });
    // The mismatch has its WARNING line with both checksums; the records add
    // no line of their own.
    EXPECT_EQ(1, testsupport::CountLogLines(log, "WARNING",
                                            "CPrintSpool::Print: The blank " + BlankPath(2) +
                                                " has changed since it was counted: checksum " +
                                                counted + " when counted, " + replacedSum +
                                                " as printed.\n"));
    EXPECT_EQ(0, testsupport::CountOccurrences(log, "QUORPEL"));
}

TEST_F(JournalRecordTest, FailuresOfTheDeviceAndTheScanAreRecordedToo) {
    MakeBlanks();
    classes::gJournalSend = &CaptureRecord;
    {
        // A blank directory that is not there.
        KioskRun kiosk({"-c", pvPty.SlaveName(), "-p", Printer(), "-s", pvDir.File("missing")});
        // A missing blank directory does not stop the start. It leaves a kiosk without blanks and
        // a record of the failed scan.
        ASSERT_TRUE(kiosk.Started());
        EXPECT_EQ(1, kiosk.Do(kPrint, 1));
    }
    {
        // A printer that takes nothing: every write fails.
        KioskRun kiosk({"-c", pvPty.SlaveName(), "-p", "/dev/full", "-s", Blanks()});
        // The device /dev/full can be opened, but each write to it fails for lack of space, so the
        // failure comes in the copying and not at the opening.
        ASSERT_TRUE(kiosk.Started());
        EXPECT_EQ(1, kiosk.Do(kPrint, 1));
    }
    // The first two records come from the first kiosk, the rest from the second. The status
    // question is not replaced in this test, and /dev/full gives no printer status, hence
    // "unreported". With no complete copy there is no copied checksum to compare.
    ExpectRecords({
        {classes::MEDIUM_SCAN_FAILED_RECORD_ID, {{"QUORPEL_DIRECTORY", pvDir.File("missing")}}},
        {classes::PRINT_RECORD_ID, {{"QUORPEL_NUMBER", "1"}, {"QUORPEL_RESULT", "no-blank"}}},
        {classes::MEDIUM_MOUNTED_RECORD_ID, {{"QUORPEL_BLANKS", "2"}}},
        {classes::PRINT_RECORD_ID,
         {{"QUORPEL_RESULT", "write-failed"},
          {"QUORPEL_PRINTER", "/dev/full"},
          {"QUORPEL_PRINTER_STATE", "unreported"},
          {"QUORPEL_BYTES_COPIED", "0"},
          {"QUORPEL_BLANK_BYTES", std::to_string(sizeof kFirst - 1)},
          {"QUORPEL_CRC_COPIED", "-"},
          {"QUORPEL_CHECKSUM", "-"}}},
    });
    EXPECT_FALSE(gRecords[0].at("QUORPEL_ERROR").empty());
}

TEST_F(JournalRecordTest, APrinterThatCannotBeOpenedIsRecorded) {
    MakeBlanks();
    classes::gJournalSend = &CaptureRecord;
    const std::string printerDir = pvDir.File("printers");
    ASSERT_EQ(0, ::mkdir(printerDir.c_str(), 0755));
    WriteFile(printerDir + "/lp0", "");
    {
        KioskRun kiosk({"-c", pvPty.SlaveName(), "-p", printerDir + "/lp0", "-s", Blanks()});
        ASSERT_TRUE(kiosk.Started());
        std::filesystem::remove_all(printerDir);
        EXPECT_EQ(1, kiosk.Do(kPrint, 1));
    }
    ExpectRecords({{classes::MEDIUM_MOUNTED_RECORD_ID, {}},
                   {classes::PRINT_RECORD_ID,
                    {{"QUORPEL_RESULT", "device-not-opened"},
                     {"QUORPEL_PRINTER_STATE", "unknown"},
                     {"QUORPEL_PAGES", "300"},
                     {"QUORPEL_BLANK_BYTES", "-"}}}});
}

// The same requests with and without a journal: the same answers, the same
// bytes on the printer and the same log lines.
TEST_F(JournalRecordTest, WithoutAJournalTheKioskPrintsAnswersAndLogsTheSame) {
    const auto runOnce = [this](int (*send)(const struct iovec*, int)) {
        // Has to be set before the kiosk starts, since the start already sends the record of the
        // mounted medium.
        classes::gJournalSend = send;
        MakeBlanks();
        KioskResults run;
        KioskRun kiosk({"-c", pvPty.SlaveName(), "-p", Printer(), "-s", Blanks()});
        EXPECT_TRUE(kiosk.Started());
        for (const int number : {1, 7, 2}) {
            // Replacing blank 2 just before its print brings the checksum warning into both logs,
            // so that line is compared as well.
            if (number == 2) {
                WriteFile(BlankPath(2), kSecondReplaced);
            }
            run.answers.push_back(kiosk.Do(kPrint, number));
            // Read after failed requests too, so a request that wrongly touched the printer would
            // show.
            run.printed.push_back(ReadFile(Printer()));
        }
        run.answers.push_back(kiosk.Do(kUmount, 0));
        run.answers.push_back(kiosk.Do(kMount, 0));
        run.log = WithoutTimes(kiosk.Log());
        return run;
    };
    const KioskResults with = runOnce(&CaptureRecord);
    const KioskResults without = runOnce(&NoJournal);
    // These are two mounts, three prints and one removal from the first run. The second run's
    // sender stores nothing, so it adds none.
    EXPECT_EQ(6u, gRecords.size());
    EXPECT_EQ(with.answers, without.answers);
    EXPECT_EQ(with.printed, without.printed);
    EXPECT_EQ(with.log, without.log);
    // Fixes the values themselves, because two runs that failed alike would also be equal: blank 1
    // prints, blank 7 is missing, blank 2 prints, the unmount gives 0 and the mount finds 2
    // blanks.
    EXPECT_EQ((std::vector<int>{0, 1, 0, 0, 2}), with.answers);
}

} // namespace
