/*
 * Runs the built blankinfo program on temporary directories and checks its exit status, standard
 * output and standard error. The command lines go through RunTool; the --dir output is then parsed
 * by Table, and Snapshot, taken before and after a run, shows whether the directory was touched.
 * Junk files are enough for the error and caching tests, while the last two tests need real print
 * jobs from MakeBlank. Where a test runs the tool repeatedly on one directory the order matters: a
 * run with --write leaves blanksInfo.txt behind, and the next run must then report its blanks as
 * cached.
 */
#include "BlankTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using testsupport::CountOccurrences;
using testsupport::FileExists;
using testsupport::MakeBlank;
using testsupport::NotABlank;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::Stamp;
using testsupport::TempDir;
using testsupport::TextBlank;
using testsupport::WriteFile;

namespace {

const std::string kTool = QUORPEL_BUILD_DIR "/blankinfo";

// The arguments travel as one command string, so callers put single quotes around paths
// themselves.
int RunTool(const std::string& args, std::string* out, std::string* err = nullptr) {
    return RunCommand(kTool + " " + args, out, err);
}

// Rows of the --dir table by name: checksum, pages, sheets, source.
std::map<std::string, std::vector<std::string>> Table(const std::string& out) {
    std::map<std::string, std::vector<std::string>> rows;
    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line.find("name"), 0u) << "header: " << line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name;
        std::vector<std::string> fields(4);
        // Extraction splits on white space, so the padding of the columns does not matter. A row
        // with too few words leaves the remaining fields empty, and a comparison then fails on
        // them. A repeated name would overwrite the earlier row.
        words >> name >> fields[0] >> fields[1] >> fields[2] >> fields[3];
        rows[name] = fields;
    }
    return rows;
}

// Every entry of dir with its modification time and inode.
std::map<std::string, testsupport::FileStamp> Snapshot(const std::string& dir) {
    std::map<std::string, testsupport::FileStamp> entries;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        // Keyed by name, so comparing two snapshots catches a file added or removed as well as one
        // rewritten in place (new modification time) or replaced (new inode).
        entries[entry.path().filename().string()] = Stamp(entry.path().string());
    }
    return entries;
}

bool NoLogLines(const std::string& out) {
    // The level names are searched anywhere in the output. The space after ERR keeps a word such
    // as ERROR from matching.
    for (const char* level :
         {"EMERG", "ALERT", "CRIT", "ERR ", "WARNING", "NOTICE", "INFO", "DEBUG"}) {
        if (out.find(level) != std::string::npos) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(blankinfo, UsageAndBadCommandLines) {
    std::string out;
    std::string err;
    EXPECT_EQ(RunTool("-h", &out, &err), 0);
    EXPECT_EQ(out.find("Usage: blankinfo FILE..."), 0u) << out;
    EXPECT_NE(out.find("--dir DIR [--write]"), std::string::npos);
    // In order: neither files nor a directory, --write without --dir, --dir without its argument,
    // a directory together with a file, and an unknown option. Each must give status 2 with the
    // usage on standard error and nothing on standard output, so a script reading the table never
    // takes the help text for data.
    for (const char* args : {"", "--write x", "--dir", "--dir /tmp extra", "--bogus"}) {
        EXPECT_EQ(RunTool(args, &out, &err), 2) << args;
        EXPECT_EQ(out, "") << args;
        EXPECT_NE(err.find("Usage: blankinfo"), std::string::npos) << args;
    }
}

TEST(blankinfo, FilesThatAreNoBlanksGiveTheirErrors) {
    TempDir dir;
    WriteFile(dir.File("junk.prn"), NotABlank('j'));
    std::string out;
    // The first failure must not end the run: the missing file still gets its own line, hence two
    // lines and a single status of 1.
    EXPECT_EQ(RunTool("'" + dir.File("junk.prn") + "' '" + dir.File("missing.prn") + "'", &out), 1);
    EXPECT_EQ(CountOccurrences(out, "\n"), 2) << out;
    EXPECT_NE(out.find(dir.File("junk.prn") + ": error "), std::string::npos) << out;
    EXPECT_NE(out.find(dir.File("missing.prn") + ": error "), std::string::npos) << out;
}

TEST(blankinfo, DirectoryTableLeavesTheDirectoryAloneWithoutWrite) {
    TempDir dir;
    WriteFile(dir.File("blank_001.prn"), "abc");
    WriteFile(dir.File("blank_002.prn"), NotABlank('k'));
    WriteFile(dir.File("blank_12.prn"), "x");
    const auto before = Snapshot(dir.Path());

    std::string out;
    std::string err;
    // Neither file is a print job: both show 0 pages, so the status is 1.
    EXPECT_EQ(RunTool("--dir '" + dir.Path() + "'", &out, &err), 1);
    // Standard output carries the table alone; a log line there would be parsed by Table as a row.
    EXPECT_TRUE(NoLogLines(out)) << out;
    EXPECT_NE(err.find("The name \"blank_12.prn\" of blank is not correct."), std::string::npos)
        << err;
    auto table = Table(out);
    // The row count is asserted before rows are indexed: for a missing name operator[] adds an
    // empty vector, and [3] on that would read past its end. Three files exist, but the misnamed
    // blank_12.prn gets no row.
    ASSERT_EQ(table.size(), 2u) << out;
    // The checksum of the three bytes "abc" is 0x63 * 65536 + 0x62 * 256 + 0x61 = 6513249.
    EXPECT_EQ(table["blank_001.prn"], (std::vector<std::string>{"6513249", "0", "0", "analysed"}));
    EXPECT_EQ(table["blank_002.prn"][3], "analysed");
    EXPECT_TRUE(Snapshot(dir.Path()) == before);

    // Blanks without pages keep the status at 1, yet the file must still be written, with one line
    // for each of the two listed blanks.
    EXPECT_EQ(RunTool("--dir '" + dir.Path() + "' --write", &out, &err), 1);
    ASSERT_TRUE(FileExists(dir.File("blanksInfo.txt")));
    const std::string info = ReadFile(dir.File("blanksInfo.txt"));
    EXPECT_NE(info.find("blank_001.prn 6513249 0 0\n"), std::string::npos) << info;
    EXPECT_EQ(CountOccurrences(info, "\n"), 2);
    EXPECT_EQ(err.find("has not been written"), std::string::npos) << err;

    // Taken anew because blanksInfo.txt now exists; the next run must leave that file untouched
    // too. Blanks with 0 pages are cached like others.
    const auto written = Snapshot(dir.Path());
    EXPECT_EQ(RunTool("--dir '" + dir.Path() + "'", &out, &err), 1);
    table = Table(out);
    EXPECT_EQ(table["blank_001.prn"][3], "cached");
    EXPECT_EQ(table["blank_002.prn"][3], "cached");
    EXPECT_TRUE(Snapshot(dir.Path()) == written);
}

TEST(blankinfo, UnreadableDirectoryOrUnwritableFileFails) {
    TempDir dir;
    std::string out;
    std::string err;
    EXPECT_EQ(RunTool("--dir '" + dir.File("missing") + "'", &out, &err), 1);
    EXPECT_NE(err.find("is not a readable directory"), std::string::npos) << err;

    WriteFile(dir.File("blank_001.prn"), NotABlank('u'));
    // A directory under the file's name makes it impossible to open for writing, even for root,
    // whom mere permission bits would not stop.
    ASSERT_EQ(::mkdir(dir.File("blanksInfo.txt").c_str(), 0755), 0);
    EXPECT_EQ(RunTool("--dir '" + dir.Path() + "' --write", &out, &err), 1);
    EXPECT_NE(err.find("The specification file has not been created"), std::string::npos) << err;
    EXPECT_NE(err.find("blanksInfo.txt has not been written"), std::string::npos) << err;
}

// Needs the PCL XL analyser.
TEST(blankinfo, CountsPagesAndSheetsOfGhostscriptBlanks) {
    TempDir dir;
    ASSERT_TRUE(MakeBlank(dir.File("blank_001.prn"), TextBlank(3)));
    // Three pages are expected on two sheets here: two on the first, the third alone on the
    // second. The blank above needs a sheet for each page.
    ASSERT_TRUE(MakeBlank(dir.File("blank_002.prn"), TextBlank(3, true, "pxlcolor")));

    std::string out;
    std::string err;
    EXPECT_EQ(RunTool("'" + dir.File("blank_001.prn") + "' '" + dir.File("blank_002.prn") + "'",
                      &out, &err),
              0)
        << out << err;
    const auto size = std::filesystem::file_size(dir.File("blank_001.prn"));
    EXPECT_NE(out.find(dir.File("blank_001.prn") + ": " + std::to_string(size) +
                       " bytes, 3 pages, 3 sheets\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("blank_002.prn: "), std::string::npos);
    EXPECT_NE(out.find(" bytes, 3 pages, 2 sheets\n"), std::string::npos) << out;

    EXPECT_EQ(RunTool("--dir '" + dir.Path() + "' --write", &out, &err), 0) << out << err;
    auto table = Table(out);
    EXPECT_EQ(table["blank_001.prn"][1], "3");
    EXPECT_EQ(table["blank_001.prn"][2], "3");
    EXPECT_EQ(table["blank_002.prn"][2], "2");
    EXPECT_EQ(table["blank_002.prn"][3], "analysed");
    // The run with --write stored the counts, so this one must take them from blanksInfo.txt.
    EXPECT_EQ(RunTool("--dir '" + dir.Path() + "'", &out, &err), 0);
    EXPECT_EQ(Table(out)["blank_002.prn"][3], "cached");
}

// The controller reads a count as one byte: a blank of 300 pages is read as
// 44. Every way of looking at such a blank says so; one page is one page.
TEST(blankinfo, CountsBeyondTheControllersByteAreWarnedAbout) {
    TempDir dir;
    ASSERT_TRUE(MakeBlank(dir.File("blank_001.prn"), TextBlank(1)));
    ASSERT_TRUE(MakeBlank(dir.File("blank_005.prn"), TextBlank(300)));
    const std::string one = dir.File("blank_001.prn");
    const std::string big = dir.File("blank_005.prn");
    // One byte holds 300 as 300 - 256 = 44. The same sentence is expected from all three modes,
    // each with its own text around it.
    const std::string beyond = "300 pages and 300 sheets: the controller reads counts up to 255 "
                               "and will read 44 pages and 44 sheets";

    std::string out;
    std::string err;
    EXPECT_EQ(RunTool("'" + one + "' '" + big + "'", &out, &err), 0) << out << err;
    EXPECT_EQ(1,
              CountOccurrences(out, one + ": " + std::to_string(std::filesystem::file_size(one)) +
                                        " bytes, 1 page, 1 sheet\n"))
        << out;
    EXPECT_EQ(1, CountOccurrences(out, " bytes, 300 pages, 300 sheets\n")) << out;
    // Comparing the whole of standard error also proves that the one-page blank gives no warning.
    // The status stays 0, since a count too large is no failure.
    EXPECT_EQ("blankinfo: " + big + ": WARNING: " + beyond + "\n", err);

    EXPECT_EQ(RunTool("--explain '" + one + "' '" + big + "'", &out, &err), 0) << out << err;
    EXPECT_EQ(1, CountOccurrences(out, one + ": accepted: 1 page, 1 sheet\n")) << out;
    EXPECT_EQ(1, CountOccurrences(out, big + ": accepted: 300 pages, 300 sheets\n  WARNING: " +
                                           beyond + ". Fix: make blanks of at most 255 pages.\n"))
        << out;
    // With --explain the warning belongs to the report on standard output, and only the large
    // blank may have one.
    EXPECT_EQ(1, CountOccurrences(out, "WARNING")) << out;

    EXPECT_EQ(RunTool("--dir '" + dir.Path() + "'", &out, &err), 0) << out << err;
    EXPECT_EQ(Table(out)["blank_005.prn"][1], "300");
    EXPECT_EQ(1, CountOccurrences(err, "CBlankSources::pvInitialize: The blank blank_005.prn has " +
                                           beyond + ".\n"))
        << err;
    EXPECT_EQ(1, CountOccurrences(err, "controller reads counts")) << err;
}
