// quorpel-tally on journal files that the tests write: print records in the
// journal's export format, turned into journal files by systemd-journal-remote
// as a collector would write them, then summed by the tool.
#include "Chromium.h"
#include "ControllerHelpers.h"
#include "TestSupport.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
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

// Marks a journal entry as a print record. An entry with the right QUORPEL_ fields but without
// this MESSAGE_ID must not be counted, which one case of the first test checks.
const char kPrintId[] = "1c18747b69064251b89c1175789b6175";

// The program of systemd's journal-remote package called name, or empty.
std::string SystemdProgram(const std::string& name) {
    // The two places where distributions keep systemd's programs, tried in this order; the first
    // executable one is taken.
    for (const char* directory : {"/lib/systemd/", "/usr/lib/systemd/"}) {
        if (::access((directory + name).c_str(), X_OK) == 0) {
            return directory + name;
        }
    }
    return std::string();
}

// Looks the program up once and keeps the string in a static, so the returned pointer stays valid
// for the whole run. It is null when the program is not installed; SetUp() skips the test then, so
// WriteJournal() can use the result without asking again.
const char* JournalRemote() {
    static const std::string program = SystemdProgram("systemd-journal-remote");
    return program.empty() ? nullptr : program.c_str();
}

// A port of the loopback interface that nothing listens on just now.
int FreePort() {
    // The port is left at 0 for bind, which lets the kernel choose a free one; getsockname then
    // tells which it was. The socket is closed before the return so that the collector can bind
    // the port itself. A failed bind gives -1.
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

// Makes a whole connection and closes it at once, without sending anything. True means that a
// listener has taken its place on the port, which is what the upload test waits for.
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
// Differs from the first kiosk in its leading digits, because the table and the page show just the
// first 12 of the 32.
const char kKioskB[] = "bbbb0000000000000000000000000002";
// Goes with another host name, "lobby", in the test of the collector's directory.
const char kKioskC[] = "cccc0000000000000000000000000003";
// The two boots belong to kiosk A in the case of records sent again: the same monotonic time
// counts as another print when the boot differs.
const char kBootA[] = "0b0a0000000000000000000000000001";
const char kBootB[] = "0b0b0000000000000000000000000002";

// 2026-03-01 00:00:00 UTC, in microseconds.
const unsigned long long kMarch1 = 1772323200ULL * 1000000ULL;
// Times are in microseconds, the journal's own unit, so one less than a midnight is still the day
// before.
const unsigned long long kHour = 3600ULL * 1000000ULL;
const unsigned long long kDay = 24 * kHour;

// One journal entry before it is written out. Machine, host and boot are held as bare pointers, so
// they have to point to text that outlives the entry, as the constants and literals here do.
struct Entry {
    // Wall clock time since 1970. It decides the day of the row and is what --since and --until
    // are held against.
    unsigned long long usec;
    const char* machine;
    const char* host;
    // The record's own fields, "NAME=value".
    std::vector<std::string> fields;
    // Where it was written: the boot (default: the machine id) and the time
    // since it (default: one more than the entry before).
    unsigned long long monotonic = 0;
    // Null stands for the machine id, which gives each kiosk a boot of its own without naming one.
    const char* boot = nullptr;
};

// entry as written at monotonic time in boot: sent twice, it is the same record.
Entry At(Entry entry, unsigned long long monotonic, const char* boot) {
    // The entry comes by value, so the caller's own is left alone. The time must not be 0, since
    // WriteJournal() takes 0 to mean that none was given.
    entry.monotonic = monotonic;
    entry.boot = boot;
    return entry;
}

// A print record of blank with result, pages and sheets, and a checksum word.
Entry Print(unsigned long long usec, const char* machine, const char* host, const char* blank,
            const char* result, int pages = 0, int sheets = 0, const char* checksum = nullptr) {
    // The fields that a print record has in each of these tests; page counts and the checksum word
    // are added below when the case calls for them.
    Entry entry{usec,
                machine,
                host,
                {std::string("MESSAGE_ID=") + kPrintId, "MESSAGE=a print", "PRIORITY=6",
                 std::string("QUORPEL_BLANK=") + blank, std::string("QUORPEL_RESULT=") + result}};
    // A negative page count leaves both fields out, as for the result "no-blank", where there is
    // no blank whose pages could be told. The default 0 does write them, as zeros.
    if (pages >= 0) {
        entry.fields.push_back("QUORPEL_PAGES=" + std::to_string(pages));
        entry.fields.push_back("QUORPEL_SHEETS=" + std::to_string(sheets));
    }
    // Without a checksum word the field is missing altogether and not empty.
    if (checksum != nullptr) {
        entry.fields.push_back(std::string("QUORPEL_CHECKSUM=") + checksum);
    }
    return entry;
}

// entries in the journal's export format.
std::string Exported(const std::vector<Entry>& entries) {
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
    return text;
}

// Writes entries to the journal file path through systemd-journal-remote.
bool WriteJournal(const testsupport::TempDir& dir, const std::string& path,
                  const std::vector<Entry>& entries) {
    const std::string exported = dir.File("export.txt");
    testsupport::WriteFile(exported, Exported(entries));
    const std::string command = std::string(JournalRemote()) + " --output='" + path + "' - <'" +
                                exported + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// systemd-journal-remote as the collector runs it, plain HTTP on the
// loopback port, one file per peer in directory; its pid once it listens,
// or -1.
pid_t StartCollector(int port, const std::string& directory) {
    const pid_t collector = ::fork();
    if (collector == 0) {
        const std::string listen = "--listen-http=127.0.0.1:" + std::to_string(port);
        const std::string output = "--output=" + directory + "/";
        ::execl(JournalRemote(), JournalRemote(), listen.c_str(), output.c_str(),
                "--split-mode=host", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // journal-remote tells no one that it listens: the port is asked.
    for (int i = 0; i < 300 && collector > 0; ++i) {
        if (Accepts(port)) {
            return collector;
        }
        ::usleep(20000);
    }
    return -1;
}

// Posts text (export format) to journal-remote on port from the loopback
// address from, as the collector's front does for a kiosk of that address;
// true when journal-remote accepted it.
bool PostFrom(int port, const char* from, const std::string& text) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &address.sin_addr);
    bool sent = ::bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    sent = sent && ::connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0;
    const std::string request = "POST /upload HTTP/1.1\r\nHost: collector\r\nContent-Type: "
                                "application/vnd.fdo.journal\r\nContent-Length: " +
                                std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" +
                                text;
    sent = sent && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
                       static_cast<ssize_t>(request.size());
    std::string answer;
    char buffer[512];
    ssize_t got = 0;
    while (sent && (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        answer.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return answer.compare(0, 12, "HTTP/1.1 202") == 0;
}

// Gives each test an empty directory of its own, because gtest makes a new fixture object per
// test, and skips the test where journal files cannot be made.
class TallyTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (JournalRemote() == nullptr) {
            // A skip in SetUp() keeps the test body from running, so the tests may rely on the
            // program being there.
            GTEST_SKIP() << "systemd-journal-remote is not installed";
        }
    }
    testsupport::TempDir pvDir;
};

const char kCsvHeader[] = "day,kiosk,machine_id,hostname,blank,prints,pages,sheets,no-blank,"
                          "refused,no-device,no-file,write-failed,read-failed,mismatch,disagrees";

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
         {"2026-03-01,," + std::string(kKioskA) + ",kiosk,blank_001.prn,2,6,4,0,1,0,0,0,0,0,",
          "2026-03-01,," + std::string(kKioskA) + ",kiosk,blank_002.prn,1,1,1,0,0,0,0,0,0,1,",
          "2026-03-01,," + std::string(kKioskA) + ",kiosk,blank_007.prn,0,0,0,1,0,0,0,0,0,0,",
          "total,,,,,3,7,5,1,1,0,0,0,0,1,"}},
        {"clones with one host name stay apart; every failure has its column",
         {Print(kMarch1, kKioskA, "kiosk", "blank_001.prn", "device-not-opened", 3, 2),
          Print(kMarch1, kKioskB, "kiosk", "blank_001.prn", "blank-not-opened", 3, 2),
          Print(kMarch1, kKioskB, "kiosk", "blank_001.prn", "write-failed", 3, 2),
          Print(kMarch1, kKioskB, "kiosk", "blank_001.prn", "read-failed", 3, 2)},
         {},
         {"2026-03-01,," + std::string(kKioskA) + ",kiosk,blank_001.prn,0,0,0,0,0,1,0,0,0,0,",
          "2026-03-01,," + std::string(kKioskB) + ",kiosk,blank_001.prn,0,0,0,0,0,0,1,1,1,0,",
          "total,,,,,0,0,0,0,0,1,1,1,1,0,"}},
        {"days split at midnight; --since and --until bound the time",
         {Print(kMarch1 - 1, kKioskA, "kiosk", "blank_001.prn", "printed", 1, 1),
          Print(kMarch1, kKioskA, "kiosk", "blank_001.prn", "printed", 2, 1),
          Print(kMarch1 + kDay - 1, kKioskA, "kiosk", "blank_001.prn", "printed", 4, 2),
          Print(kMarch1 + kDay, kKioskA, "kiosk", "blank_001.prn", "printed", 8, 4),
          Print(kMarch1 + 2 * kDay, kKioskA, "kiosk", "blank_001.prn", "printed", 16, 8)},
         {"--since", "2026-03-01", "--until", "2026-03-03"},
         {"2026-03-01,," + std::string(kKioskA) + ",kiosk,blank_001.prn,2,6,3,0,0,0,0,0,0,0,",
          "2026-03-02,," + std::string(kKioskA) + ",kiosk,blank_001.prn,1,8,4,0,0,0,0,0,0,0,",
          "total,,,,,3,14,7,0,0,0,0,0,0,0,"}},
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
         {"2026-03-01,," + std::string(kKioskA) + ",kiosk,blank_001.prn,2,6,4,0,0,0,0,0,0,0,",
          "2026-03-01,," + std::string(kKioskA) + ",kiosk,blank_002.prn,0,0,0,0,1,0,0,0,0,0,",
          "2026-03-01,," + std::string(kKioskA) + ",kiosk,blank_003.prn,1,1,1,0,0,0,0,0,0,0,",
          "total,,,,,3,7,5,0,1,0,0,0,0,0,"}},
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
         {"2026-03-01,," + std::string(kKioskA) + ",kiosk,blank_001.prn,1,5,3,0,0,0,0,0,0,0,",
          "total,,,,,1,5,3,0,0,0,0,0,0,0,"}},
        {"no records at all",
         {Entry{kMarch1, kKioskA, "kiosk", {"MESSAGE=nothing printed"}}},
         {},
         {"total,,,,,0,0,0,0,0,0,0,0,0,0,"}},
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
        "no-device no-file write-failed read-failed mismatch disagrees\n"
        "2026-03-01  kiosk aaaa00000000  blank_001.prn      1     3      2        0       0 "
        "        0       0            0           0        0 -\n"
        "2026-03-01  kiosk bbbb00000000  blank_001.prn      1     3      2        0       0 "
        "        0       0            0           0        0 -\n"
        "2026-03-02  lobby cccc00000000  blank_002.prn      0     0      0        0       1 "
        "        0       0            0           0        0 -\n"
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
    ASSERT_EQ(14u, totals.size());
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

// The texts between every open and the close after it in text, tags removed.
// (Plain string search: std::regex draws a false uninitialised-value warning
// from the compiler in the sanitizer build.)
std::vector<std::string> Between(const std::string& text, const std::string& open,
                                 const std::string& close) {
    std::vector<std::string> found;
    for (std::string::size_type at = text.find(open); at != std::string::npos;
         at = text.find(open, at)) {
        at += open.size();
        const std::string::size_type end = text.find(close, at);
        if (end == std::string::npos) {
            break;
        }
        std::string inner;
        bool inTag = false;
        for (std::string::size_type k = at; k < end; ++k) {
            if (text[k] == '<') {
                inTag = true;
            } else if (text[k] == '>' && inTag) {
                inTag = false;
            } else if (!inTag) {
                inner += text[k];
            }
        }
        found.push_back(inner);
        at = end + close.size();
    }
    return found;
}

// The page as Chromium renders it: a line per kiosk (in the order of the
// kiosks' names) with its prints, pages, sheets, failures and mismatches;
// under them the chart, with its bars drawn to scale; under that the table.
// A script added to a copy of the page writes down where the browser laid
// each part out; the page itself runs nothing.
TEST_F(TallyTest, TheHtmlPageLeadsWithAKioskLineEachThenTheChartThenTheTable) {
    if (testsupport::ChromiumProgram().empty()) {
        GTEST_SKIP() << "chromium is not installed (scripts/test installs it)";
    }
    const std::string journal = pvDir.File("kiosks.journal");
    ASSERT_TRUE(WriteJournal(
        pvDir, journal,
        {Print(kMarch1, kKioskA, "kiosk", "blank_001.prn", "printed", 40, 20, "match"),
         Print(kMarch1, kKioskA, "kiosk", "blank_002.prn", "printed", 60, 30, "mismatch"),
         Print(kMarch1, kKioskB, "kiosk", "blank_001.prn", "printed", 50, 25, "match"),
         Print(kMarch1 + kDay, kKioskB, "kiosk", "blank_001.prn", "printed", 25, 13, "match"),
         Print(kMarch1 + kDay, kKioskA, "kiosk", "blank_001.prn", "refused", 40, 20),
         Print(kMarch1 + kDay, kKioskA, "kiosk", "blank_003.prn", "write-failed", 2, 1),
         Print(kMarch1 + kDay, kKioskC, "atrium", "blank_001.prn", "device-not-opened", 40, 20),
         Print(kMarch1 + kDay, kKioskC, "atrium", "blank_004.prn", "read-failed", 5, 5),
         Print(kMarch1 + kDay, kKioskC, "atrium", "blank_004.prn", "printed", 10, 10, "match")}));
    const std::string page = pvDir.File("tally.html");
    const ToolResult tally = RunTool("quorpel-tally", {"--utc", "--file", journal, "--html", page});
    ASSERT_EQ(0, tally.status) << tally.err;
    std::string text = testsupport::ReadFile(page);
    EXPECT_EQ(std::string::npos, text.find("<script"));
    const size_t end = text.find("</body>");
    ASSERT_NE(std::string::npos, end);
    text.insert(end,
                "<script>var lines = [];"
                "document.querySelectorAll('li.kiosk, svg, table').forEach(function (e) {"
                "  var box = e.getBoundingClientRect();"
                "  lines.push(e.tagName.toLowerCase() + ' ' + Math.round(box.top) + ' ' +"
                "             Math.round(box.bottom)); });"
                "document.querySelectorAll('svg rect title').forEach(function (t) {"
                "  lines.push('bar ' + Math.round(t.parentNode.getBoundingClientRect().height) +"
                "             ' ' + t.textContent); });"
                "var out = document.createElement('pre'); out.id = 'layout';"
                "out.textContent = lines.join('\\n'); document.body.appendChild(out);</script>\n");
    const std::string measured = pvDir.File("measured.html");
    testsupport::WriteFile(measured, text);

    const std::string screenshot = pvDir.File("tally.png");
    const ToolResult rendered = testsupport::RenderInChromium(measured, screenshot);
    ASSERT_EQ(0, rendered.status) << rendered.err;
    const std::string& dom = rendered.out;

    EXPECT_EQ((std::vector<std::string>{
                  "atrium cccc00000000: 1 prints, 10 pages, 10 sheets, 2 failures, 0 mismatches",
                  "kiosk aaaa00000000: 2 prints, 100 pages, 50 sheets, 1 failures, 1 mismatches",
                  "kiosk bbbb00000000: 2 prints, 75 pages, 38 sheets, 0 failures, 0 mismatches"}),
              Between(dom, "<li class=\"kiosk\">", "</li>"))
        << dom;
    // The detail table is all there: a header, eight rows and the totals.
    EXPECT_EQ(10u, Between(dom, "<tr>", "</tr>").size());

    // Where the browser put each part, top to bottom, and how high it drew
    // each bar: "li|svg|table TOP BOTTOM", "bar HEIGHT TITLE".
    const std::vector<std::string> layout = Between(dom, "<pre id=\"layout\">", "</pre>");
    ASSERT_EQ(1u, layout.size()) << dom;
    std::istringstream lines(layout[0]);
    std::vector<std::pair<std::string, std::pair<int, int>>> parts;
    std::map<std::string, int> bars;
    std::string kind;
    while (lines >> kind) {
        if (kind == "bar") {
            int height = 0;
            std::string title;
            lines >> height;
            std::getline(lines >> std::ws, title);
            bars[title] = height;
        } else {
            int top = 0;
            int bottom = 0;
            lines >> top >> bottom;
            parts.push_back({kind, {top, bottom}});
        }
    }
    ASSERT_EQ(5u, parts.size()) << layout[0];
    const char* const order[] = {"li", "li", "li", "svg", "table"};
    for (size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(order[i], parts[i].first) << i;
        EXPECT_LT(parts[i].second.first, parts[i].second.second) << parts[i].first << " is drawn";
        if (i > 0) {
            EXPECT_LE(parts[i - 1].second.second, parts[i].second.first)
                << parts[i].first << " lies below " << parts[i - 1].first;
        }
    }
    // Two days, three kiosks: six bars, the highest (100 pages) 200 pixels.
    ASSERT_EQ(6u, bars.size()) << layout[0];
    EXPECT_EQ(200, bars["2026-03-01 kiosk aaaa00000000: 100 pages"]);
    EXPECT_EQ(100, bars["2026-03-01 kiosk bbbb00000000: 50 pages"]);
    EXPECT_EQ(20, bars["2026-03-02 atrium cccc00000000: 10 pages"]);
    EXPECT_EQ(0, bars["2026-03-01 atrium cccc00000000: 0 pages"]);

    // The screenshot is a PNG of the window's size.
    const std::string png = testsupport::ReadFile(screenshot);
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(std::string("\x89PNG", 4), png.substr(0, 4));
    const auto word = [&](size_t at) {
        return (static_cast<unsigned char>(png[at]) << 24) |
               (static_cast<unsigned char>(png[at + 1]) << 16) |
               (static_cast<unsigned char>(png[at + 2]) << 8) |
               static_cast<unsigned char>(png[at + 3]);
    };
    EXPECT_EQ(1000u, static_cast<unsigned>(word(16)));
    EXPECT_EQ(1200u, static_cast<unsigned>(word(20)));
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
    const pid_t collector = StartCollector(port, collected);
    ASSERT_GE(collector, 0);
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
    EXPECT_EQ(std::string(kCsvHeader) + "\n" + "2026-03-01,," + kKioskA +
                  ",kiosk,blank_001.prn,1,3,2,0,0,0,0,0,0,0,\n" + "2026-03-01,," + kKioskA +
                  ",kiosk,blank_002.prn,1,1,1,0,0,0,0,0,0,1,\n" + "2026-03-01,," + kKioskB +
                  ",kiosk,blank_001.prn,0,0,0,0,1,0,0,0,0,0,\n" + "2026-03-01,," + kKioskB +
                  ",kiosk,blank_009.prn,0,0,0,1,0,0,0,0,0,0,\n" +
                  "total,,,,,2,4,3,1,1,0,0,0,0,1,\n",
              result.out);
}

// On a collector the front connects to journal-remote from the address
// that the kiosk's certificate has in its map, so journal-remote keeps each
// certificate's upload in a file of its own (remote-ADDRESS.journal). The
// tally counts a record for the certificate's kiosk whatever it claims, and
// flags a record whose host name is not the certificate's, or whose machine
// id is one that another kiosk uploads as its own.
TEST_F(TallyTest, CountsARecordForTheCertificateThatUploadedItAndFlagsAForeignClaim) {
    const std::string collected = pvDir.File("remote");
    ASSERT_EQ(0, ::mkdir(collected.c_str(), 0755));
    const int port = FreePort();
    ASSERT_GT(port, 0);
    const pid_t collector = StartCollector(port, collected);
    ASSERT_GT(collector, 0);
    const struct {
        const char* from;
        std::vector<Entry> entries;
    } uploads[] = {
        // kiosk-1's own print; one forged as kiosk-2's, its boot and time
        // those of kiosk-2's own print; one with kiosk-2's machine id only.
        {"127.77.0.1",
         {Print(kMarch1, kKioskA, "kiosk-1", "blank_001.prn", "printed", 3, 2),
          At(Print(kMarch1 + kHour, kKioskB, "kiosk-2", "blank_001.prn", "printed", 99, 99), 5000,
             kBootB),
          Print(kMarch1 + 2 * kHour, kKioskB, "kiosk-1", "blank_002.prn", "printed", 7, 7)}},
        {"127.77.0.2",
         {At(Print(kMarch1 + kHour, kKioskB, "kiosk-2", "blank_001.prn", "printed", 5, 3), 5000,
             kBootB)}},
        // An address the map does not name: the kiosk is the address.
        {"127.77.0.9", {Print(kMarch1, kKioskC, "lobby", "blank_001.prn", "refused", 1, 1)}},
    };
    for (const auto& upload : uploads) {
        EXPECT_TRUE(PostFrom(port, upload.from, Exported(upload.entries))) << upload.from;
    }
    ::kill(collector, SIGTERM);
    int status = 0;
    ASSERT_EQ(collector, ::waitpid(collector, &status, 0));
    for (const char* file :
         {"remote-127.77.0.1.journal", "remote-127.77.0.2.journal", "remote-127.77.0.9.journal"}) {
        EXPECT_EQ(0, ::access((collected + "/" + file).c_str(), R_OK)) << file;
    }
    const std::string map = pvDir.File("kiosks.map");
    testsupport::WriteFile(map, "# certificate subject, address\n"
                                "\"CN=kiosk-1.fleet.example\" 127.77.0.1;\n"
                                "CN=kiosk-2.fleet.example   127.77.0.2 ;  # the lobby's\n");

    ToolResult result =
        RunTool("quorpel-tally", {"--utc", "--csv", "--kiosks", map, "--directory", collected});
    EXPECT_EQ(0, result.status) << result.err;
    const std::string a = kKioskA;
    const std::string b = kKioskB;
    const std::string c = kKioskC;
    // kiosk-2's own print shares its machine id with the record of kiosk-1
    // that claims it with kiosk-1's host name: which kiosk it is, the
    // records cannot tell, and both are flagged.
    EXPECT_EQ(std::string(kCsvHeader) + "\n" + "2026-03-01,127.77.0.9," + c +
                  ",lobby,blank_001.prn,0,0,0,0,1,0,0,0,0,0,\n" +
                  "2026-03-01,kiosk-1.fleet.example," + a +
                  ",kiosk-1,blank_001.prn,1,3,2,0,0,0,0,0,0,0,\n" +
                  "2026-03-01,kiosk-1.fleet.example," + b +
                  ",kiosk-1,blank_002.prn,1,7,7,0,0,0,0,0,0,0,machine-id\n" +
                  "2026-03-01,kiosk-1.fleet.example," + b +
                  ",kiosk-2,blank_001.prn,1,99,99,0,0,0,0,0,0,0,hostname+machine-id\n" +
                  "2026-03-01,kiosk-2.fleet.example," + b +
                  ",kiosk-2,blank_001.prn,1,5,3,0,0,0,0,0,0,0,machine-id\n" +
                  "total,,,,,4,114,111,0,1,0,0,0,0,0,\n",
              result.out);

    // Before the machine id claim, kiosk-2's own print agrees; the table
    // shows what each row's records claim.
    result = RunTool("quorpel-tally", {"--utc", "--kiosks", map, "--until", "2026-03-01 02:00",
                                       "--directory", collected});
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_NE(std::string::npos,
              result.out.find("kiosk-1.fleet.example: kiosk-2 bbbb00000000  blank_001.prn      1 "
                              "   99     99        0       0         0       0            0       "
                              "    0        0 hostname+machine-id\n"))
        << result.out;
    EXPECT_NE(std::string::npos,
              result.out.find("kiosk-2.fleet.example: kiosk-2 bbbb00000000  blank_001.prn      1 "
                              "    5      3        0       0         0       0            0       "
                              "    0        0 -\n"))
        << result.out;

    // A line of the map that is not "SUBJECT ADDRESS;" is refused.
    testsupport::WriteFile(map, "\"CN=kiosk-1.fleet.example\" kiosk-1;\n");
    result = RunTool("quorpel-tally", {"--kiosks", map, "--directory", collected});
    EXPECT_EQ(1, result.status);
    EXPECT_NE(std::string::npos, result.err.find("cannot read the map")) << result.err;
}

TEST_F(TallyTest, RejectsAWrongCommandLineAndAMissingJournal) {
    // A time that cannot be read, an unknown option and a stray argument are each an error of use:
    // status 2 and nothing on standard output.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--since", "yesterday"}, {"--bogus"}, {"extra"}}) {
        const ToolResult result = RunTool("quorpel-tally", args);
        EXPECT_EQ(2, result.status) << args[0];
        EXPECT_EQ("", result.out);
    }
    // The command line is right here and the journal is what is missing, so the status is 1 and
    // not 2.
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
