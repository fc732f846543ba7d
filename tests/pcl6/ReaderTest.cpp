// The reader: error codes from minimal files, progress reports, and the page
// and sheet count, also of what a failed run read.
#include "PclFixtures.h"
#include "TestSupport.h"

#include "pcl6/CPjlOperator.h"
#include "pcl6/Disassemble.h"

#include <gtest/gtest.h>

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

using pclfixtures::Blank;
using pclfixtures::Calls;
using pclfixtures::Hex;
using pclfixtures::Record;
using pclfixtures::Session;

namespace {

// Each test writes its own input to a temporary directory, runs the reader on it and checks the
// error globals of pcl6, the recorded progress calls and the page count. The outcome of a run
// lives in pcl6 and not in the fixture, so an assertion on it must come before the next run.
class Reader : public ::testing::Test {
protected:
    // Drops the last run's result, which is global to the process. Without this a later test could
    // count pages that it never read.
    void TearDown() override { pcl6::EndDisassemble(); }

    // Writes contents to a file and analyses it, recording the progress calls.
    bool Analyse(const std::string& contents) {
        const std::string path = pvDir.File("blank.prn");
        testsupport::WriteFile(path, contents);
        // One file name serves every run of a test, so the calls are emptied here to leave only
        // those of the latest run.
        calls.clear();
        return pcl6::Disassemble(path.c_str(), Record, &calls);
    }

    // Pages and sheets of contents; (-1, -1) when it cannot be counted.
    std::pair<long, long> Count(const std::string& contents) {
        // The run must come first, since CountedPages works on the result it leaves. The pair (-1,
        // -1) therefore also stands for a run that failed, and a test that wants the count after a
        // failure calls CountedPages itself.
        return Analyse(contents) ? pclfixtures::CountedPages() : std::make_pair(-1L, -1L);
    }

    // Progress calls of the latest run as pairs of file size and offset. A run that fails after
    // its first line ends with the pair (0, -1).
    Calls calls;

private:
    testsupport::TempDir pvDir;
};

// Shortest opening line that lets a stream follow. Tests that put bytes after it without a closing
// universal exit can end the file at an exact byte.
const std::string LINE = std::string(pclfixtures::UEL) + "\n";

TEST_F(Reader, MessagesOfTheCodes) {
    const char* const messages[] = {"",
                                    "The file is not opened.",
                                    "Unknown format of a file.",
                                    "Unknown PCL6 tag.",
                                    "The unexpected end of a file.",
                                    "File not disassembled.",
                                    "It is not probably correct to count up pages.",
                                    "Not the correct identifier of attribute",
                                    "Not a correct block of the data.",
                                    "The set of attributes is not correct.",
                                    "The string operator is not correct.",
                                    "The embed data is not correct.",
                                    "Can not read of data array.",
                                    "Can not allocated of data array.",
                                    "Can not allocated of object."};
    // The index is the code itself, so the table of codes must stay in numeric order without gaps.
    for (int code = 0; code < 15; ++code) {
        EXPECT_STREQ(messages[code], pcl6::GetErrorMessage(code));
        EXPECT_EQ(code, pcl6::ERROR_CODES[code].code);
    }
    EXPECT_EQ(15, pcl6::ERROR_CODE_COUNT);
    EXPECT_STREQ("ERROR_DATA_MEMORY", pcl6::ERROR_CODES[pcl6::ERROR_DATA_MEMORY].name);
    // One step past either end of the table gives the empty text and no access outside it.
    EXPECT_STREQ("", pcl6::GetErrorMessage(15));
    EXPECT_STREQ("", pcl6::GetErrorMessage(-1));
    EXPECT_TRUE(pcl6::BeginDisassemble());
}

TEST_F(Reader, FileThatCannotBeOpened) {
    calls.clear();
    EXPECT_FALSE(pcl6::Disassemble("/nonexistent/blank_000.prn", Record, &calls));
    EXPECT_EQ(1, pcl6::gLastError);
    // Not even the closing (0, -1) is reported, because the failure comes before the first line is
    // read.
    EXPECT_TRUE(calls.empty());
}

TEST_F(Reader, FirstLineMustBeAUniversalExit) {
    // The inputs are nothing at all, a PJL line, a stream header, plain text and binary tags. A
    // universal exit later in the file does not make up for a missing one at the start.
    for (const std::string& contents :
         {std::string(), std::string("@PJL ENTER LANGUAGE = PCLXL\n") + pclfixtures::UEL,
          std::string(") HP-PCL XL;2;0\n") + pclfixtures::UEL, std::string("A\n"),
          Hex("C0 00 F8 86")}) {
        EXPECT_FALSE(Analyse(contents));
        EXPECT_EQ(2, pcl6::gLastError);
        EXPECT_TRUE(calls.empty());
    }
}

TEST_F(Reader, ErrorCodesOfTheSteps) {
    struct Case {
        const char* what;
        std::string contents;
        int code;
    };
    // Each case breaks one step. C0 05 61 C0 06 fails because the 5 is still waiting for its
    // attribute after the operator 61, so the 6 is a second value in a row. C1 34 has one of the
    // two bytes of its value, and FB 05 41 42 promises five bytes and holds two. The array of
    // 0xFFFFFFFF values of four bytes would need nearly 16 GiB, a size that does not fit in 32
    // bits. In the run of 100000 C8 bytes each array's count is itself an array, which would
    // exhaust the stack of a reader that recursed without a limit.
    const Case cases[] = {
        {"line feed between two tags", Blank(Hex("0A") + Session(1)), 3},
        {"big-endian stream header", LINE + "( HP-PCL XL;2;0\n" + pclfixtures::UEL, 3},
        {"two values in a row", Blank(Hex("C0 01 C0 02 F8 28 43 44")), 3},
        {"value pending across an operator", Blank(Hex("C0 05 61 C0 06 F8 28 43 44")), 3},
        {"ReadRastPattern", Blank(Hex("B4")), 3},
        {"reserved data type", Blank(Hex("C6 00")), 3},
        {"no closing universal exit", LINE + "@PJL EOJ\n", 4},
        {"ends with an operator", LINE + Hex("61"), 4},
        {"ends with embedded data", LINE + Hex("FB 01 41"), 4},
        {"attribute at the end", LINE + Hex("C0 00 F8"), 7},
        {"16-bit attribute cut", LINE + Hex("F9 28"), 7},
        {"value cut short", LINE + Hex("C1 34"), 8},
        {"array count missing", LINE + Hex("C8"), 8},
        {"array ends the file", LINE + Hex("C8 C0 01 41"), 8},
        {"array count beyond the file", Blank(Hex("C8 C3 FF FF F8 AB A8")), 8},
        {"uint32 array of 0xFFFFFFFF", Blank(Hex("CA C2 FF FF FF FF F8 AB A8")), 8},
        {"array counts nested deeply", Blank(std::string(100000, '\xC8')), 8},
        {"attribute before PushGS", Blank(Hex("C0 00 F8 28 61")), 9},
        {"BeginSession without UnitsPerMeasure", Blank(Hex("C0 00 F8 86 41")), 9},
        {"identifier without a value", Blank(Hex("F8 86 D1 58 02 58 02 F8 89 41")), 9},
        {"embedded data of length 0", Blank(Hex("FB 00")), 11},
        {"embedded data of length 0, long form", Blank(Hex("FA 00 00 00 00")), 11},
        {"embedded data cut short", LINE + Hex("FB 05 41 42"), 11},
        {"embedded data of 4 GiB", Blank(Hex("FA FF FF FF FF 41")), 11},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Analyse(c.contents)) << c.what;
        EXPECT_EQ(c.code, pcl6::gLastError) << c.what;
        // This one is an ASSERT because back() on an empty list is undefined.
        ASSERT_FALSE(calls.empty()) << c.what;
        // The pair of size 0 and offset -1 tells the progress function that the run ended in
        // failure.
        EXPECT_EQ(std::make_pair(0u, -1), calls.back()) << c.what;
        // What was read before the failure is counted: no page.
        EXPECT_EQ(std::make_pair(0L, 0L), pclfixtures::CountedPages()) << c.what;
    }
}

TEST_F(Reader, FailureTellsItsPlace) {
    // Offset of the first stream byte in a Blank: the size of an empty one less the closing
    // universal exit. It holds only while Blank puts nothing but that exit after the stream.
    const std::int64_t start =
        static_cast<std::int64_t>(Blank("").size() - std::strlen(pclfixtures::UEL));
    const std::int64_t line = static_cast<std::int64_t>(LINE.size());
    struct Case {
        const char* what;
        std::string contents;
        int code;
        std::int64_t offset;
        int byte;
    };
    // The place is the first byte of the tag being handled when the run failed, not the byte where
    // the data ran out. In C0 00 F8 28 61 the operator refuses the attribute, so the offset is
    // start + 4 and the byte 0x61. An array with a bad count is reported at its C8, one byte after
    // the 61. Where the file ends too early the offset is its size, here line + 9 for the nine
    // bytes of the PJL line, and the byte is -1.
    const Case cases[] = {
        {"empty file", "", 2, 0, -1},
        {"no universal exit first", "A\n", 2, 0, 'A'},
        {"line feed between two tags", Blank(Hex("0A") + Session(1)), 3, start, 0x0A},
        {"ReadRastPattern after PushGS", Blank(Hex("61 B4")), 3, start + 1, 0xB4},
        {"attribute before PushGS", Blank(Hex("C0 00 F8 28 61")), 9, start + 4, 0x61},
        {"array count beyond the file", Blank(Hex("61 C8 C3 FF FF F8 AB A8")), 8, start + 1, 0xC8},
        {"embedded data cut short", LINE + Hex("FB 05 41 42"), 11, line, 0xFB},
        {"attribute at the end", LINE + Hex("C0 00 F8"), 7, line + 2, 0xF8},
        {"no closing universal exit", LINE + "@PJL EOJ\n", 4, line + 9, -1},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Analyse(c.contents)) << c.what;
        EXPECT_EQ(c.code, pcl6::gLastError) << c.what;
        EXPECT_EQ(c.offset, pcl6::gLastErrorOffset) << c.what;
        EXPECT_EQ(c.byte, pcl6::gLastErrorByte) << c.what;
        // Bad contents are kept apart from a failed read: this value stays 0 for all of these
        // cases.
        EXPECT_EQ(0, pcl6::gLastReadError) << c.what;
    }
    // No place: a success, and a file that cannot be opened.
    EXPECT_TRUE(Analyse(Blank(Session(1))));
    // The last case above left an offset of line + 9, so this also shows that a good run clears
    // the place.
    EXPECT_EQ(-1, pcl6::gLastErrorOffset);
    EXPECT_EQ(-1, pcl6::gLastErrorByte);
    EXPECT_FALSE(pcl6::Disassemble("/nonexistent/blank_000.prn", nullptr, nullptr));
    EXPECT_EQ(-1, pcl6::gLastErrorOffset);
}

// What stands in a blank's place may be anything; only a regular file is read,
// and nothing else may block the analysis.
TEST_F(Reader, OnlyRegularFilesAreRead) {
    // A plain open of a FIFO for reading waits for a writer, and /dev/zero has no end, so a reader
    // that did not check the file type could hang on either.
    testsupport::TempDir dir;
    const std::string fifo = dir.File("fifo.prn");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    for (const std::string& path : {fifo, dir.Path(), std::string("/dev/zero")}) {
        calls.clear();
        EXPECT_FALSE(pcl6::Disassemble(path.c_str(), Record, &calls)) << path;
        EXPECT_EQ(1, pcl6::gLastError) << path;
        EXPECT_TRUE(calls.empty()) << path;
    }
    // On Linux, opening a FIFO for reading and writing returns at once without a peer. That gives
    // a descriptor that is valid but not of a regular file, so the refusal must come from
    // DisassembleDescriptor itself.
    const int descriptor = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(descriptor, 0);
    EXPECT_FALSE(pcl6::DisassembleDescriptor(descriptor, nullptr, nullptr));
    EXPECT_EQ(1, pcl6::gLastError);
    ::close(descriptor);
}

TEST_F(Reader, DescriptorIsReadFromItsFirstByte) {
    testsupport::TempDir dir;
    const std::string path = dir.File("blank.prn");
    testsupport::WriteFile(path, Blank(Session(3), "@PJL SET DUPLEX=ON\n"));
    const int descriptor = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    // Moves the position past the start of the file. A reader that went on from here would miss
    // the universal exit that must come first and fail with code 2.
    ASSERT_EQ(10, ::lseek(descriptor, 10, SEEK_SET));
    ASSERT_TRUE(pcl6::DisassembleDescriptor(descriptor, nullptr, nullptr)) << pcl6::gLastError;
    std::pair<std::uint32_t, std::uint32_t> result;
    ASSERT_TRUE(pcl6::CountPages(result));
    // Three duplex pages take two sheets, the second printed on one side.
    EXPECT_EQ(std::make_pair(3u, 2u), result);
    EXPECT_NE(-1, ::fcntl(descriptor, F_GETFD)); // still open
    ::close(descriptor);
}

// A text line always holds the byte that chose it, so a line cannot be empty
// and code 10 never comes from a file: a lone "@" at the end is a whole line.
TEST_F(Reader, LoneLineByteIsALine) {
    EXPECT_FALSE(Analyse(LINE + "@"));
    EXPECT_EQ(4, pcl6::gLastError);
    // The "@" was read as a line: the file ends after it.
    EXPECT_EQ(static_cast<std::int64_t>(LINE.size() + 1), pcl6::gLastErrorOffset);
    // At the end of the file there is no byte to report, hence -1.
    EXPECT_EQ(-1, pcl6::gLastErrorByte);
}

TEST_F(Reader, UniversalExitLineAlone) {
    // The first line may end with a line feed or with the file, and its universal exit serves as
    // the closing one too.
    for (const std::string& contents : {LINE, std::string(pclfixtures::UEL)}) {
        ASSERT_TRUE(Analyse(contents));
        EXPECT_EQ(0, pcl6::gLastError);
        const std::uint32_t size = static_cast<std::uint32_t>(contents.size());
        // The one report comes after the first line, where the offset already equals the size.
        EXPECT_EQ((Calls{{size, static_cast<std::int32_t>(size)}}), calls);
        EXPECT_EQ(std::make_pair(0L, 0L), Count(contents));
    }
}

TEST_F(Reader, ProgressReportsTheOffsetOfEveryTag) {
    // After the first line: value, attribute, operator, embedded data, line.
    const std::string stream = Hex("C0 00 F8 28 43 FB 02 41 42 44");
    const std::string contents = LINE + stream + "@PJL EOJ\n" + pclfixtures::UEL;
    ASSERT_TRUE(Analyse(contents));
    const std::int32_t start = static_cast<std::int32_t>(LINE.size());
    const std::uint32_t size = static_cast<std::uint32_t>(contents.size());
    // Each report gives the offset at which the next item starts, the first one just after the
    // opening line. The embedded data FB 02 41 42 moves it from start + 5 to start + 9, the nine
    // bytes of the PJL line move it from start + 10 to start + 19, and the closing exit brings it
    // to the file size.
    const Calls expected = {{size, start},      {size, start + 2},
                            {size, start + 4},  {size, start + 5},
                            {size, start + 9},  {size, start + 10},
                            {size, start + 19}, {size, static_cast<std::int32_t>(size)}};
    EXPECT_EQ(expected, calls);

    EXPECT_EQ(std::make_pair(1L, 1L), pclfixtures::CountedPages());
}

// The null function is tried on a file that is refused at once, on a good one and on one that
// fails in the stream, since the failure has a progress call of its own to leave out.
TEST_F(Reader, NoProgressFunctionIsNeeded) {
    testsupport::TempDir dir;
    EXPECT_FALSE(pcl6::Disassemble(dir.Path().c_str(), nullptr, nullptr)); // a directory
    EXPECT_NE(0, pcl6::gLastError);
    testsupport::WriteFile(dir.File("b.prn"), Blank(Session(2)));
    EXPECT_TRUE(pcl6::Disassemble(dir.File("b.prn").c_str(), nullptr, nullptr));
    testsupport::WriteFile(dir.File("c.prn"), Blank(Hex("0A")));
    EXPECT_FALSE(pcl6::Disassemble(dir.File("c.prn").c_str(), nullptr, nullptr));
    EXPECT_EQ(3, pcl6::gLastError);
}

// Only an attribute uses up a waiting value; an operator leaves it in place. The second stream
// puts three kinds of value before attributes: an array of two bytes, a pair of 32-bit reals and a
// box of four 16-bit numbers.
TEST_F(Reader, ValuesBindAcrossOperatorsAndLines) {
    // The value before PushGS is taken by the Orientation after it.
    EXPECT_EQ(std::make_pair(1L, 1L), Count(Blank(Hex("C0 05 61 F8 28 43 44"))));
    // A data value of every kind can stand before an attribute.
    EXPECT_EQ(std::make_pair(1L, 1L),
              Count(Blank(Hex("C8 C1 02 00 41 42 F8 28 D5 00 00 80 3F 00 00 80 3F F8 25 "
                              "E3 01 00 02 00 03 00 04 00 F8 2F 43 44"))));
}

// However long the list before an operator, the first attribute with an
// identifier is the one that binds.
TEST_F(Reader, FirstOccurrenceBindsInALongList) {
    // Each round adds three attributes, two of them without a value and one with a 16-bit
    // identifier. None is Measure or UnitsPerMeasure, so the 120 from one block only lengthen the
    // list that is searched.
    std::string others;
    for (int i = 0; i < 40; ++i) {
        others += Hex("C0 00 F8 28 F8 77 F9 8F 00");
    }
    struct Case {
        const char* what;
        std::string stream;
        bool accepted;
    };
    // In the first case the F8 89 without a value comes first and binds, so the later 600 by 600
    // does not help and the operator is refused with code 9. The second case has the same two in
    // the other order and passes.
    const Case cases[] = {
        {"UnitsPerMeasure without value, then with",
         others + Hex("C0 00 F8 86 F8 89") + others + Hex("D1 58 02 58 02 F8 89 41"), false},
        {"UnitsPerMeasure with value, then without",
         others + Hex("C0 00 F8 86 D1 58 02 58 02 F8 89") + others + Hex("F8 89 41"), true},
        {"Measure only after the repeats", others + others + Hex("C0 00 F8 86 41"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.accepted, Analyse(Blank(c.stream + Hex("42")))) << c.what;
        EXPECT_EQ(c.accepted ? 0 : 9, pcl6::gLastError) << c.what;
    }
}

TEST_F(Reader, PagesAndSheets) {
    struct Case {
        const char* what;
        int pages;
        std::string pjl;
        std::pair<long, long> expected;
    };
    // With duplex the sheets are half the pages rounded up, so 5 pages give 3 sheets and 1 page
    // gives 1. Spaces around the equals sign and a carriage return at the end do no harm, but the
    // variable and the value must be in capitals and ON must be the whole value. A repeated ON
    // leaves 4 pages at 2 sheets, not 1.
    const Case cases[] = {
        {"three pages, no duplex", 3, "", {3, 3}},
        {"three pages, duplex", 3, "@PJL SET DUPLEX = ON\n", {3, 2}},
        {"four pages, duplex", 4, "@PJL SET DUPLEX = ON\n", {4, 2}},
        {"five pages, duplex without blanks", 5, "@PJL SET DUPLEX=ON\r\n", {5, 3}},
        {"one page, duplex", 1, "@PJL SET DUPLEX=ON\n", {1, 1}},
        {"no pages, duplex", 0, "@PJL SET DUPLEX=ON\n", {0, 0}},
        {"lower case value", 3, "@PJL SET DUPLEX=on\n", {3, 3}},
        {"lower case variable", 3, "@PJL SET duplex=ON\n", {3, 3}},
        {"DUPLEX OFF", 3, "@PJL SET DUPLEX=OFF\n", {3, 3}},
        {"OFF then ON", 3, "@PJL SET DUPLEX=OFF\n@PJL SET DUPLEX=ON\n", {3, 2}},
        {"ON twice halves once", 4, "@PJL SET DUPLEX=ON\n@PJL SET DUPLEX=ON\n", {4, 2}},
        {"DEFAULT is no SET", 3, "@PJL DEFAULT DUPLEX=ON\n", {3, 3}},
        {"value with more words", 3, "@PJL SET DUPLEX=ON NOW\n", {3, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, Count(Blank(Session(c.pages), c.pjl))) << c.what;
    }
    // The setting on the universal exit line itself is not seen.
    EXPECT_EQ(std::make_pair(3L, 3L), Count(std::string(pclfixtures::UEL) + "@PJL SET DUPLEX=ON\n" +
                                            Session(3) + pclfixtures::UEL));
    // A duplex line after the stream counts as well.
    EXPECT_EQ(std::make_pair(3L, 2L),
              Count(LINE + Session(3) + "@PJL SET DUPLEX = ON\n" + pclfixtures::UEL));
}

TEST_F(Reader, CountPagesFailures) {
    // Without a result the count ends with code 5 and leaves the caller's pair alone. The 7 and 9
    // are there to show that.
    pcl6::EndDisassemble();
    std::pair<std::uint32_t, std::uint32_t> result(7, 9);
    EXPECT_FALSE(pcl6::CountPages(result));
    EXPECT_EQ(5, pcl6::gLastError);
    EXPECT_EQ(std::make_pair(7u, 9u), result);

    // Three page starts against two page ends. The reader accepts the stream, and the imbalance
    // only shows when the pages are counted, as code 6.
    ASSERT_TRUE(Analyse(Blank(Hex("43 44 43 44 43"))));
    EXPECT_FALSE(pcl6::CountPages(result));
    EXPECT_EQ(6, pcl6::gLastError);
    EXPECT_EQ(std::make_pair(7u, 9u), result);
}

TEST_F(Reader, EachRunStartsAfresh) {
    // The failed run had read two pages. The next run must give 2 and not 4, and must set the
    // error back to 0.
    EXPECT_EQ(std::make_pair(-1L, -1L), Count(Blank(Session(2) + Hex("0A"))));
    EXPECT_EQ(3, pcl6::gLastError);
    EXPECT_EQ(std::make_pair(2L, 2L), Count(Blank(Session(2))));
    EXPECT_EQ(0, pcl6::gLastError);
    pcl6::EndDisassemble();
    std::pair<std::uint32_t, std::uint32_t> result(7, 9);
    EXPECT_FALSE(pcl6::CountPages(result));
    EXPECT_EQ(5, pcl6::gLastError);
}

// A CountPages after a failed run counts the pages and the duplex line read
// before the failure; a run that fails at its first line has read nothing.
TEST_F(Reader, FailedRunCountsWhatItRead) {
    struct Case {
        const char* what;
        std::string contents;
        int code;
        std::pair<long, long> counted;
    };
    // In the second case the operator 61 refuses the attribute before it, so the 43 44 behind it
    // is not reached and two duplex pages make one sheet. In the fourth, two page starts and one
    // end were read, so the count itself fails. The last case must stay last, because the check
    // after the loop uses the state it leaves.
    const Case cases[] = {
        {"line feed after three pages",
         Blank(Session(3) + Hex("0A"), "@PJL SET DUPLEX=ON\n"),
         3,
         {3, 2}},
        {"BeginPage refused after two pages",
         Blank(Session(2) + Hex("C0 00 F8 28 61 43 44"), "@PJL SET DUPLEX=ON\n"),
         9,
         {2, 1}},
        {"duplex line after the pages, then a cut value",
         LINE + Session(3) + "@PJL SET DUPLEX = ON\n" + Hex("C1 00"),
         8,
         {3, 2}},
        {"unbalanced when it failed", Blank(Hex("43 44 43 0A")), 3, {-1, -1}},
        {"no universal exit first", "@PJL SET DUPLEX=ON\n" + Session(1), 2, {-1, -1}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Analyse(c.contents)) << c.what;
        EXPECT_EQ(c.code, pcl6::gLastError) << c.what;
        EXPECT_EQ(c.counted, pclfixtures::CountedPages()) << c.what;
    }
    // The first line failed: nothing was read, code 5.
    std::pair<std::uint32_t, std::uint32_t> result(7, 9);
    EXPECT_FALSE(pcl6::CountPages(result));
    EXPECT_EQ(5, pcl6::gLastError);
}

} // namespace
