// quorpel-tally on journal files that the tests write: print records in the
// journal's export format, turned into journal files by systemd-journal-remote
// as a collector would write them, then summed by the tool.
#include "ControllerHelpers.h"
#include "TestSupport.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using testsupport::RunTool;
using testsupport::ToolResult;

const char kPrintId[] = "1c18747b69064251b89c1175789b6175";

// The program of systemd's journal-remote package called name, or empty.
std::string SystemdProgram(const std::string& name) {
    for (const char* directory : {"/lib/systemd/", "/usr/lib/systemd/"}) {
        if (::access((directory + name).c_str(), X_OK) == 0) {
            return directory + name;
        }
    }
    return std::string();
}

const char* JournalRemote() {
    static const std::string program = SystemdProgram("systemd-journal-remote");
    return program.empty() ? nullptr : program.c_str();
}

// A port of the loopback interface that nothing listens on just now.
int FreePort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (::bind(probe, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(probe, reinterpret_cast<struct sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(probe);
    return port;
}

bool Accepts(int port) {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool accepted =
        ::connect(probe, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return accepted;
}

// Two kiosks cloned from one image keep the host name but not the machine id.
const char kKioskA[] = "aaaa0000000000000000000000000001";
const char kKioskB[] = "bbbb0000000000000000000000000002";
const char kKioskC[] = "cccc0000000000000000000000000003";
const char kBootA[] = "0b0a0000000000000000000000000001";
const char kBootB[] = "0b0b0000000000000000000000000002";

// 2026-03-01 00:00:00 UTC, in microseconds.
const unsigned long long kMarch1 = 1772323200ULL * 1000000ULL;
const unsigned long long kHour = 3600ULL * 1000000ULL;
const unsigned long long kDay = 24 * kHour;

struct Entry {
    unsigned long long usec;
    const char* machine;
    const char* host;
    // The record's own fields, "NAME=value".
    std::vector<std::string> fields;
    // Where it was written: the boot (default: the machine id) and the time
    // since it (default: one more than the entry before).
    unsigned long long monotonic = 0;
    const char* boot = nullptr;
};

// entry as written at monotonic time in boot: sent twice, it is the same record.
Entry At(Entry entry, unsigned long long monotonic, const char* boot) {
    entry.monotonic = monotonic;
    entry.boot = boot;
    return entry;
}

// A print record of blank with result, pages and sheets, and a checksum word.
Entry Print(unsigned long long usec, const char* machine, const char* host, const char* blank,
            const char* result, int pages = 0, int sheets = 0, const char* checksum = nullptr) {
    Entry entry{usec,
                machine,
                host,
                {std::string("MESSAGE_ID=") + kPrintId, "MESSAGE=a print", "PRIORITY=6",
                 std::string("QUORPEL_BLANK=") + blank, std::string("QUORPEL_RESULT=") + result}};
    if (pages >= 0) {
        entry.fields.push_back("QUORPEL_PAGES=" + std::to_string(pages));
        entry.fields.push_back("QUORPEL_SHEETS=" + std::to_string(sheets));
    }
    if (checksum != nullptr) {
        entry.fields.push_back(std::string("QUORPEL_CHECKSUM=") + checksum);
    }
    return entry;
}

// Writes entries to the journal file path through systemd-journal-remote.
bool WriteJournal(const testsupport::TempDir& dir, const std::string& path,
                  const std::vector<Entry>& entries) {
    std::string text;
    unsigned long long monotonic = 1000;
    for (const Entry& entry : entries) {
        text += "__REALTIME_TIMESTAMP=" + std::to_string(entry.usec) + "\n";
        text += "__MONOTONIC_TIMESTAMP=" +
                std::to_string(entry.monotonic != 0 ? entry.monotonic : monotonic++) + "\n";
        text +=
            std::string("_BOOT_ID=") + (entry.boot != nullptr ? entry.boot : entry.machine) + "\n";
        text += std::string("_MACHINE_ID=") + entry.machine + "\n";
        text += std::string("_HOSTNAME=") + entry.host + "\n";
        for (const std::string& field : entry.fields) {
            text += field + "\n";
        }
        text += "\n";
    }
    const std::string exported = dir.File("export.txt");
    testsupport::WriteFile(exported, text);
    const std::string command = std::string(JournalRemote()) + " --output='" + path + "' - <'" +
                                exported + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

class TallyTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (JournalRemote() == nullptr) {
            GTEST_SKIP() << "systemd-journal-remote is not installed";
        }
    }
    testsupport::TempDir pvDir;
};

const char kCsvHeader[] = "day,machine_id,hostname,blank,prints,pages,sheets,no-blank,refused,"
                          "no-device,no-file,write-failed,read-failed,mismatch";

TEST_F(TallyTest, SumsPrintsPerDayKioskAndBlank) {
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        std::vector<std::string> options;
        std::vector<std::string> rows; // after the header
    };
    const Case cases[] = {
        {"one kiosk: prints, a refusal, a missing blank, a changed blank",
         {Print(kMarch1 + kHour, kKioskA, "kiosk", "blank_001.prn", "printed", 3, 2, "match"),
          Print(kMarch1 + 2 * kHour, kKioskA, "kiosk", "blank_001.prn", "printed", 3, 2, "match"),
          Print(kMarch1 + 3 * kHour, kKioskA, "kiosk", "blank_001.prn", "refused", 3, 2),
          Print(kMarch1 + 4 * kHour, kKioskA, "kiosk", "blank_007.prn", "no-blank", -1),
          Print(kMarch1 + 5 * kHour, kKioskA, "kiosk", "blank_002.prn", "printed", 1, 1,
                "mismatch")},
         {},
         {"2026-03-01," + std::string(kKioskA) + ",kiosk,blank_001.prn,2,6,4,0,1,0,0,0,0,0",
          "2026-03-01," + std::string(kKioskA) + ",kiosk,blank_002.prn,1,1,1,0,0,0,0,0,0,1",
          "2026-03-01," + std::string(kKioskA) + ",kiosk,blank_007.prn,0,0,0,1,0,0,0,0,0,0",
          "total,,,,3,7,5,1,1,0,0,0,0,1"}},
        {"clones with one host name stay apart; every failure has its column",
         {Print(kMarch1, kKioskA, "kiosk", "blank_001.prn", "device-not-opened", 3, 2),
          Print(kMarch1, kKioskB, "kiosk", "blank_001.prn", "blank-not-opened", 3, 2),
          Print(kMarch1, kKioskB, "kiosk", "blank_001.prn", "write-failed", 3, 2),
          Print(kMarch1, kKioskB, "kiosk", "blank_001.prn", "read-failed", 3, 2)},
         {},
         {"2026-03-01," + std::string(kKioskA) + ",kiosk,blank_001.prn,0,0,0,0,0,1,0,0,0,0",
          "2026-03-01," + std::string(kKioskB) + ",kiosk,blank_001.prn,0,0,0,0,0,0,1,1,1,0",
          "total,,,,0,0,0,0,0,1,1,1,1,0"}},
        {"days split at midnight; --since and --until bound the time",
         {Print(kMarch1 - 1, kKioskA, "kiosk", "blank_001.prn", "printed", 1, 1),
          Print(kMarch1, kKioskA, "kiosk", "blank_001.prn", "printed", 2, 1),
          Print(kMarch1 + kDay - 1, kKioskA, "kiosk", "blank_001.prn", "printed", 4, 2),
          Print(kMarch1 + kDay, kKioskA, "kiosk", "blank_001.prn", "printed", 8, 4),
          Print(kMarch1 + 2 * kDay, kKioskA, "kiosk", "blank_001.prn", "printed", 16, 8)},
         {"--since", "2026-03-01", "--until", "2026-03-03"},
         {"2026-03-01," + std::string(kKioskA) + ",kiosk,blank_001.prn,2,6,3,0,0,0,0,0,0,0",
          "2026-03-02," + std::string(kKioskA) + ",kiosk,blank_001.prn,1,8,4,0,0,0,0,0,0,0",
          "total,,,,3,14,7,0,0,0,0,0,0,0"}},
        {"a record sent again (a kiosk whose upload lost its place) counts once; the same "
         "time in another boot is another print",
         {At(Print(kMarch1, kKioskA, "kiosk", "blank_001.prn", "printed", 3, 2), 5000, kBootA),
          At(Print(kMarch1 + 1, kKioskA, "kiosk", "blank_002.prn", "refused", 1, 1), 6000, kBootA),
          At(Print(kMarch1, kKioskA, "kiosk", "blank_001.prn", "printed", 3, 2), 5000, kBootA),
          At(Print(kMarch1 + 1, kKioskA, "kiosk", "blank_002.prn", "refused", 1, 1), 6000, kBootA),
          At(Print(kMarch1 + kHour, kKioskA, "kiosk", "blank_001.prn", "printed", 3, 2), 5000,
             kBootB),
          // Read after a later one of its boot: counted, and its copy not.
          At(Print(kMarch1 + 2, kKioskA, "kiosk", "blank_003.prn", "printed", 1, 1), 5500, kBootA),
          At(Print(kMarch1 + 2, kKioskA, "kiosk", "blank_003.prn", "printed", 1, 1), 5500, kBootA)},
         {},
         {"2026-03-01," + std::string(kKioskA) + ",kiosk,blank_001.prn,2,6,4,0,0,0,0,0,0,0",
          "2026-03-01," + std::string(kKioskA) + ",kiosk,blank_002.prn,0,0,0,0,1,0,0,0,0,0",
          "2026-03-01," + std::string(kKioskA) + ",kiosk,blank_003.prn,1,1,1,0,0,0,0,0,0,0",
          "total,,,,3,7,5,0,1,0,0,0,0,0"}},
        {"other entries and records without a result are not prints",
         {Entry{kMarch1,
                kKioskA,
                "kiosk",
                {"MESSAGE=a log line", "QUORPEL_BLANK=blank_001.prn", "QUORPEL_RESULT=printed",
                 "QUORPEL_PAGES=5"}},
          Entry{kMarch1,
                kKioskA,
                "kiosk",
                {"MESSAGE_ID=5dae4649bb0d44b6b402888cc441ff85", "MESSAGE=mounted",
                 "QUORPEL_BLANKS=3"}},
          Entry{kMarch1,
                kKioskA,
                "kiosk",
                {std::string("MESSAGE_ID=") + kPrintId, "QUORPEL_BLANK=blank_001.prn"}},
          Print(kMarch1, kKioskA, "kiosk", "blank_001.prn", "printed", 5, 3)},
         {},
         {"2026-03-01," + std::string(kKioskA) + ",kiosk,blank_001.prn,1,5,3,0,0,0,0,0,0,0",
          "total,,,,1,5,3,0,0,0,0,0,0,0"}},
        {"no records at all",
         {Entry{kMarch1, kKioskA, "kiosk", {"MESSAGE=nothing printed"}}},
         {},
         {"total,,,,0,0,0,0,0,0,0,0,0,0"}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string journal = pvDir.File("case" + std::to_string(index++) + ".journal");
        ASSERT_TRUE(WriteJournal(pvDir, journal, c.entries));
        std::vector<std::string> args = {"--utc", "--csv", "--file", journal};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolResult result = RunTool("quorpel-tally", args);
        EXPECT_EQ(0, result.status) << result.err;
        std::string expected = std::string(kCsvHeader) + "\n";
        for (const std::string& row : c.rows) {
            expected += row + "\n";
        }
        EXPECT_EQ(expected, result.out);
    }
}

// A collector's directory holds one file per kiosk; the table shows each
// kiosk by host name and the start of its machine id.
TEST_F(TallyTest, ReadsACollectorsDirectoryAndShowsATable) {
    const std::string remote = pvDir.File("remote");
    ASSERT_EQ(0, ::mkdir(remote.c_str(), 0755));
    ASSERT_TRUE(WriteJournal(
        pvDir, remote + "/remote-kiosk-a.journal",
        {Print(kMarch1, kKioskA, "kiosk", "blank_001.prn", "printed", 3, 2, "match")}));
    ASSERT_TRUE(WriteJournal(
        pvDir, remote + "/remote-kiosk-b.journal",
        {Print(kMarch1 + kHour, kKioskB, "kiosk", "blank_001.prn", "printed", 3, 2, "match"),
         Print(kMarch1 + kDay, kKioskC, "lobby", "blank_002.prn", "refused", 1, 1)}));
    const ToolResult result = RunTool("quorpel-tally", {"--utc", "--directory", remote});
    EXPECT_EQ(0, result.status) << result.err;
    const std::string expected =
        "day         kiosk               blank         prints pages sheets no-blank refused "
        "no-device no-file write-failed read-failed mismatch\n"
        "2026-03-01  kiosk aaaa00000000  blank_001.prn      1     3      2        0       0 "
        "        0       0            0           0        0\n"
        "2026-03-01  kiosk bbbb00000000  blank_001.prn      1     3      2        0       0 "
        "        0       0            0           0        0\n"
        "2026-03-02  lobby cccc00000000  blank_002.prn      0     0      0        0       1 "
        "        0       0            0           0        0\n"
        "total                                              2     6      4        0       1 "
        "        0       0            0           0        0\n";
    EXPECT_EQ(expected, result.out);
}

// The page: well-formed, with the table, one bar per day and kiosk whose
// height is its pages against the highest, and nothing to run or fetch.
TEST_F(TallyTest, TheHtmlPageHoldsTheTableAndABarPerDayAndKiosk) {
    const std::string journal = pvDir.File("kiosks.journal");
    ASSERT_TRUE(WriteJournal(
        pvDir, journal,
        {Print(kMarch1, kKioskA, "kiosk", "blank_001.prn", "printed", 40, 20),
         Print(kMarch1, kKioskA, "kiosk", "blank_002.prn", "printed", 60, 30),
         Print(kMarch1, kKioskB, "kiosk", "blank_001.prn", "printed", 50, 25),
         Print(kMarch1 + kDay, kKioskB, "kiosk", "blank_001.prn", "printed", 25, 13),
         Print(kMarch1 + kDay, kKioskA, "kiosk", "blank_001.prn", "refused", 40, 20)}));
    const std::string page = pvDir.File("tally.html");
    const ToolResult result =
        RunTool("quorpel-tally", {"--utc", "--file", journal, "--html", page});
    ASSERT_EQ(0, result.status) << result.err;
    const std::string text = testsupport::ReadFile(page);
    for (const char* banned : {"<script", "src=", "href=", "@import", "url("}) {
        EXPECT_EQ(std::string::npos, text.find(banned)) << banned;
    }
    namespace pt = boost::property_tree;
    pt::ptree tree;
    std::istringstream in(text);
    ASSERT_NO_THROW(pt::read_xml(in, tree)) << text;
    const pt::ptree& body = tree.get_child("html.body");
    // Header, five rows (day, kiosk, blank) and the totals.
    int rows = 0;
    std::vector<std::string> totals;
    for (const auto& row : body.get_child("table")) {
        if (row.first != "tr") {
            continue;
        }
        ++rows;
        totals.clear();
        for (const auto& cell : row.second) {
            if (cell.first == "td") {
                totals.push_back(cell.second.data());
            }
        }
    }
    EXPECT_EQ(7, rows);
    ASSERT_EQ(13u, totals.size());
    EXPECT_EQ("total", totals[0]);
    EXPECT_EQ("4", totals[3]);   // prints
    EXPECT_EQ("175", totals[4]); // pages
    EXPECT_EQ("1", totals[7]);   // refused
    // Bars: title "DAY KIOSK: N pages", height against the highest (100).
    std::map<std::string, int> heights;
    int highest = 0;
    for (const auto& item : body.get_child("svg")) {
        if (item.first != "rect" || item.second.count("title") == 0) {
            continue;
        }
        const int height = std::stoi(item.second.get<std::string>("<xmlattr>.height"));
        heights[item.second.get<std::string>("title")] = height;
        highest = std::max(highest, height);
    }
    ASSERT_EQ(4u, heights.size());
    EXPECT_EQ(highest, heights["2026-03-01 kiosk aaaa00000000: 100 pages"]);
    EXPECT_EQ(highest / 2, heights["2026-03-01 kiosk bbbb00000000: 50 pages"]);
    EXPECT_EQ(highest / 4, heights["2026-03-02 kiosk bbbb00000000: 25 pages"]);
    EXPECT_EQ(0, heights["2026-03-02 kiosk aaaa00000000: 0 pages"]);
}

// The road of a fleet's journals: each kiosk's systemd-journal-upload sends
// its journal over HTTP to the collector's systemd-journal-remote, which keeps
// it under its directory; the tally reads that directory.
TEST_F(TallyTest, JournalsUploadedToACollectorAreTalliedThere) {
    const std::string upload = SystemdProgram("systemd-journal-upload");
    ASSERT_FALSE(upload.empty());
    const std::string collected = pvDir.File("remote");
    ASSERT_EQ(0, ::mkdir(collected.c_str(), 0755));
    ASSERT_TRUE(WriteJournal(
        pvDir, pvDir.File("a.journal"),
        {Print(kMarch1, kKioskA, "kiosk", "blank_001.prn", "printed", 3, 2, "match"),
         Print(kMarch1 + kHour, kKioskA, "kiosk", "blank_002.prn", "printed", 1, 1, "mismatch")}));
    ASSERT_TRUE(
        WriteJournal(pvDir, pvDir.File("b.journal"),
                     {Print(kMarch1, kKioskB, "kiosk", "blank_001.prn", "refused", 3, 2),
                      Print(kMarch1 + kHour, kKioskB, "kiosk", "blank_009.prn", "no-blank", -1)}));

    const int port = FreePort();
    ASSERT_GT(port, 0);
    const pid_t collector = ::fork();
    ASSERT_GE(collector, 0);
    if (collector == 0) {
        const std::string listen = "--listen-http=127.0.0.1:" + std::to_string(port);
        const std::string output = "--output=" + collected + "/";
        ::execl(JournalRemote(), JournalRemote(), listen.c_str(), output.c_str(),
                "--split-mode=host", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    bool listening = false;
    for (int i = 0; i < 300 && !listening; ++i) {
        listening = Accepts(port);
        if (!listening) {
            ::usleep(20000);
        }
    }
    EXPECT_TRUE(listening);
    for (const char* journal : {"a.journal", "b.journal"}) {
        const std::string command = upload + " --url=http://127.0.0.1:" + std::to_string(port) +
                                    " --file='" + pvDir.File(journal) +
                                    "' --follow=no >/dev/null 2>&1";
        EXPECT_EQ(0, std::system(command.c_str())) << journal;
    }
    ::kill(collector, SIGTERM);
    int status = 0;
    ASSERT_EQ(collector, ::waitpid(collector, &status, 0));

    const ToolResult result =
        RunTool("quorpel-tally", {"--utc", "--csv", "--directory", collected});
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ(std::string(kCsvHeader) + "\n" + "2026-03-01," + kKioskA +
                  ",kiosk,blank_001.prn,1,3,2,0,0,0,0,0,0,0\n" + "2026-03-01," + kKioskA +
                  ",kiosk,blank_002.prn,1,1,1,0,0,0,0,0,0,1\n" + "2026-03-01," + kKioskB +
                  ",kiosk,blank_001.prn,0,0,0,0,1,0,0,0,0,0\n" + "2026-03-01," + kKioskB +
                  ",kiosk,blank_009.prn,0,0,0,1,0,0,0,0,0,0\n" + "total,,,,2,4,3,1,1,0,0,0,0,1\n",
              result.out);
}

TEST_F(TallyTest, RejectsAWrongCommandLineAndAMissingJournal) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--since", "yesterday"}, {"--bogus"}, {"extra"}}) {
        const ToolResult result = RunTool("quorpel-tally", args);
        EXPECT_EQ(2, result.status) << args[0];
        EXPECT_EQ("", result.out);
    }
    const ToolResult missing = RunTool("quorpel-tally", {"--file", pvDir.File("missing.journal")});
    EXPECT_EQ(1, missing.status);
}

} // namespace

// quorpel-blankset's set records, listed per kiosk oldest first; the print
// records beside them are not listed.
TEST_F(TallyTest, ListsTheBlankSetRecordsPerKiosk) {
    const auto set = [](unsigned long long usec, const char* machine, const char* host,
                        const char* result, const char* version, const char* reason = nullptr) {
        Entry entry{usec,
                    machine,
                    host,
                    {"MESSAGE_ID=7b45e9c319d543ba9171dae9f0796a2d", "MESSAGE=a set", "PRIORITY=6",
                     "QUORPEL_SET_NAME=forms", std::string("QUORPEL_SET_VERSION=") + version,
                     std::string("QUORPEL_SET_RESULT=") + result, "QUORPEL_SET_BLANKS=12"}};
        if (reason != nullptr) {
            entry.fields.push_back(std::string("QUORPEL_SET_REASON=") + reason);
        }
        return entry;
    };
    const std::string journal = pvDir.File("sets.journal");
    ASSERT_TRUE(WriteJournal(
        pvDir, journal,
        {set(kMarch1 + kHour, kKioskB, "lobby", "applied", "1.0"),
         set(kMarch1, kKioskA, "kiosk", "applied", "1.0"),
         Print(kMarch1 + kHour, kKioskA, "kiosk", "blank_001.prn", "printed", 3, 2, "match"),
         set(kMarch1 + kDay, kKioskA, "kiosk", "refused", "2.0", "blank_002.prn: refused"),
         set(kMarch1 + 2 * kDay, kKioskA, "kiosk", "rolled-back", "0.9")}));
    ToolResult result = RunTool("quorpel-tally", {"--utc", "--sets", "--file", journal});
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_EQ("time                 kiosk               result       set                   "
              "version       blanks\n"
              "2026-03-01 00:00:00  kiosk aaaa00000000  applied      forms                 "
              "1.0               12\n"
              "2026-03-02 00:00:00  kiosk aaaa00000000  refused      forms                 "
              "2.0               12  blank_002.prn: refused\n"
              "2026-03-03 00:00:00  kiosk aaaa00000000  rolled-back  forms                 "
              "0.9               12\n"
              "2026-03-01 01:00:00  lobby bbbb00000000  applied      forms                 "
              "1.0               12\n",
              result.out);
    result = RunTool("quorpel-tally", {"--utc", "--sets", "--csv", "--file", journal});
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_NE(result.out.find("time,machine_id,hostname,result,set,version,blanks,reason\n"
                              "2026-03-01 00:00:00," +
                              std::string(kKioskA) + ",kiosk,applied,forms,1.0,12,\n"),
              std::string::npos)
        << result.out;
}
