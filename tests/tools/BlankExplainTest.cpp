// blankinfo --explain: the place, code and words of a refused blank, and the
// warnings for counts of an accepted blank that the printer will not match.
#include "BlankTestSupport.h"
#include "PclFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using pclfixtures::Blank;
using pclfixtures::Hex;
using pclfixtures::MakePclBlankWith;
using pclfixtures::PostScriptPages;
using pclfixtures::UEL;
using testsupport::CountOccurrences;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// QUORPEL_BUILD_DIR has to be a string literal from the build, since it is joined here to
// "/blankinfo" by the preprocessor's literal concatenation.
const std::string kTool = QUORPEL_BUILD_DIR "/blankinfo";

// The arguments go on the command line as given, so callers pass paths through Quoted(). The
// result is compared with exit statuses: 0 when the blanks given are accepted, 1 when one is
// refused.
int Explain(const std::string& args, std::string* out, std::string* err) {
    return RunCommand(kTool + " --explain " + args, out, err);
}

// Single quotes keep a path with blanks or shell signs one argument. The path must not hold a
// single quote itself.
std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

// Offset of the first stream byte in a blank made by Blank().
std::size_t StreamStart() {
    // An empty stream leaves just what Blank() puts around it, so the size less the closing
    // universal exit command is where the stream begins.
    return Blank("").size() - std::strlen(UEL);
}

// Builds the place as the tool prints it, decimal and then upper-case hex: 74 gives "at offset 74
// (0x4A)".
std::string OffsetWords(std::size_t offset) {
    char hex[32];
    std::snprintf(hex, sizeof(hex), "0x%zX", offset);
    return "at offset " + std::to_string(offset) + " (" + hex + ")";
}

// Inserts text after the first line of the blank at path.
void InsertAfterFirstLine(const std::string& path, const std::string& text) {
    // The whole file is read, changed in memory and written back; an empty text leaves its bytes
    // as they were.
    std::string data = ReadFile(path);
    const std::size_t eol = data.find('\n');
    // A fatal assertion in a helper returns from the helper alone: the file stays unchanged and
    // the calling test goes on with its failure recorded.
    ASSERT_NE(eol, std::string::npos) << path;
    data.insert(eol + 1, text);
    WriteFile(path, data);
}

// One refused stream and what --explain has to say of it. The stream is wrapped by Blank(), so
// places are counted from the first stream byte and not from the start of the file.
struct CRefusal {
    const char* name;
    std::string stream; // hex
    // May equal the stream's length when the file is cut there: "61 60" without its exit command
    // fails at 2, one past the last byte.
    std::size_t failAt; // index of the failing byte in the stream
    bool closed;        // ends with the universal exit command
    // The number printed after "refused: error ", not the exit status, which is 1 for each of
    // these cases.
    int code;
    // Each of these has to occur somewhere in the output; their order is not tested.
    std::vector<const char*> words;
};

} // namespace

// Each case goes through the same steps: build the blank, write it, run the tool, then look for
// the code, the offset, the marked byte and the words in its output. A new case needs an entry in
// the table and no further code.
TEST(blankinfoExplain, RefusedBlankTellsOffsetCodeBytesAndWords) {
    // VendorUnique with VUExtension 1 and VUDataLength 4.
    const std::string vendor = "C2 01 00 00 00 F8 91 C1 04 00 F8 92 ";
    // The vendor prefix is 12 bytes long, so a 0x46 right after it fails at 12, and with "C0 01 F8
    // 93 46" between, raw data begins at 17. In the second case the data also begins at 17, but C0
    // 05 F8 28 reads as a value with its attribute, and the refusal comes at 0x61, index 21: byte
    // 5 of the 8, counted from 1. A missing or forbidden attribute is placed at the operator,
    // because attributes stand before it; a cut value is placed at its type tag.
    const std::vector<CRefusal> cases = {
        {"raw vendor data",
         vendor + "C0 01 F8 93 46 10 20 30 40",
         17,
         true,
         3,
         {"raw vendor data after a VendorUnique whose VUDataLength was 4",
          "not framed as embedded data"}},
        {"raw vendor data that reads as tags",
         "C2 01 00 00 00 F8 91 C1 08 00 F8 92 C0 01 F8 93 46 C0 05 F8 28 61 00 00",
         21,
         true,
         9,
         {"raw vendor data after a VendorUnique whose VUDataLength was 8 (byte 5 of those 8)",
          "read as tags, it gives PushGS (0x61) takes no attributes"}},
        {"VendorUnique without VUAttr1",
         vendor + "46",
         12,
         true,
         9,
         {"VendorUnique (0x46) without VUAttr1", "it has VUExtension and VUDataLength"}},
        {"ReadRastPattern",
         "C0 00 F8 28 B4",
         4,
         true,
         3,
         {"ReadRastPattern (0xB4)", "outside the catalogue"}},
        {"SetNeutralAxis", "7E", 0, true, 3, {"SetNeutralAxis (0x7E)", "outside the catalogue"}},
        {"unnamed operator byte",
         "45",
         0,
         true,
         3,
         {"operator byte 0x45", "outside the catalogue"}},
        {"attribute id outside the known set",
         "C0 00 F8 1D C0 01 F8 21 6D",
         8,
         true,
         9,
         {"SetHalftoneMethod (0x6D) without DitherMatrixDataType, DitherMatrixSize and "
          "DitherMatrixDepth",
          "0x1D (an attribute id outside the known set) and DeviceMatrix"}},
        {"attribute-less operator with an attribute",
         "C0 00 F8 28 61",
         4,
         true,
         9,
         {"PushGS (0x61) takes no attributes, but it has Orientation"}},
        {"array count larger than the file",
         "C8 C1 00 10 41 42",
         0,
         true,
         8,
         {"ubyte_array of 4096 elements", "an array count larger than the file"}},
        {"array count nested deeper than the analyser reads",
         "C8 C8 C8 C8 C8 C0 00 00 F8 28",
         0,
         true,
         8,
         {"a ubyte_array whose element count is a ubyte_array whose element count is",
          "whose element count is an array nested too deep"}},
        {"value cut by the end",
         "C0 00 F8 28 C5 00 00",
         4,
         false,
         8,
         {"real32 value of 4 bytes cut off by the end of the file"}},
        {"second value without an attribute id",
         "C0 00 C1 01 00 F8 28",
         2,
         true,
         3,
         {"a second data value (uint16) while the ubyte value at offset"}},
        {"line feed between tags",
         "61 0A 60",
         1,
         true,
         3,
         {"0x0A (a line feed), which starts no tag; it follows the operator PushGS (0x61)"}},
        {"embedded data of length 0", "FB 00", 0, true, 11, {"embedded data (0xFB) of length 0"}},
        {"no closing universal exit command",
         "61 60",
         2,
         false,
         4,
         {"without a closing universal exit command", "the operator PopGS (0x60)"}},
    };

    // One directory serves the whole table; each case overwrites the same blank.prn.
    TempDir dir;
    for (const CRefusal& refusal : cases) {
        SCOPED_TRACE(refusal.name);
        // Blank() closes the stream with the universal exit command, which the cases marked as not
        // closed have to lose again.
        std::string file = Blank(Hex(refusal.stream));
        if (!refusal.closed) {
            // Without this cut the bytes of the exit command would follow the stream and fill up
            // the real32 value that is meant to end after two of its four bytes.
            file.resize(file.size() - std::strlen(UEL));
        }
        const std::string path = dir.File("blank.prn");
        WriteFile(path, file);
        // The tool counts from the start of the file, so the length of the header is added to the
        // index in the stream.
        const std::size_t offset = StreamStart() + refusal.failAt;

        std::string out;
        std::string err;
        // A refusal is a result and not a fault of the run: the explanation is expected on
        // standard output, and standard error has to stay empty.
        EXPECT_EQ(Explain(Quoted(path), &out, &err), 1) << out << err;
        EXPECT_NE(out.find(path + ": refused: error " + std::to_string(refusal.code) + ": "),
                  std::string::npos)
            << out;
        // Decimal and hex are looked for as one phrase, so both forms have to name the same place.
        EXPECT_NE(out.find(OffsetWords(offset)), std::string::npos) << out;
        // The byte at the offset stands in brackets in the dump, or the end.
        char marked[8];
        // An offset equal to the file size has no byte to show. That happens in the case without
        // an exit command, where "[end]" stands in the dump instead.
        if (offset < file.size()) {
            // The cast matters for bytes from 0x80 up: where char is signed, 0xB4 would widen to
            // ffffffb4 and no longer fit the eight characters of marked.
            std::snprintf(marked, sizeof(marked), "[%02x]",
                          static_cast<unsigned char>(file[offset]));
        } else {
            std::snprintf(marked, sizeof(marked), "[end]");
        }
        EXPECT_NE(out.find(marked), std::string::npos) << out;
        // The full output is attached to each failure, since a missing phrase mostly means that
        // the wording has changed.
        for (const char* words : refusal.words) {
            EXPECT_NE(out.find(words), std::string::npos) << words << "\n" << out;
        }
        EXPECT_EQ(err, "");
    }
}

// These two are refused before there is a stream to read: 0x25 is the "%" that opens the
// PostScript text, and the other path does not exist. Both are given in one run, which shows that
// a refused file does not stop the tool from going on to the next.
TEST(blankinfoExplain, FileThatIsNoBlankHasNoPlace) {
    TempDir dir;
    WriteFile(dir.File("text.prn"), "%!PS\nshowpage\n");
    std::string out;
    std::string err;
    EXPECT_EQ(
        Explain(Quoted(dir.File("text.prn")) + " " + Quoted(dir.File("missing.prn")), &out, &err),
        1);
    EXPECT_NE(out.find("text.prn: refused: error 2: "), std::string::npos) << out;
    EXPECT_NE(out.find("the first byte is 0x25"), std::string::npos) << out;
    EXPECT_NE(out.find("missing.prn: refused: error 1: "), std::string::npos) << out;
    EXPECT_NE(out.find("cannot be opened"), std::string::npos) << out;
}

// Needs Ghostscript.
TEST(blankinfoExplain, DuplexAndCopiesThatTheKioskDoesNotCount) {
    TempDir dir;
    // The same three pages go into each blank, so differences in the output come from the driver
    // and the Ghostscript options alone.
    const std::string document = PostScriptPages(3, 3, false);
    const std::string plain = dir.File("plain.prn");
    const std::string duplex = dir.File("duplex.prn");
    const std::string copies = dir.File("copies.prn");
    ASSERT_TRUE(MakePclBlankWith(plain, document, "pxlmono", ""));
    // Duplex is asked through the Ghostscript option, which puts it in the page stream. The kiosk
    // takes it from a PJL line instead, so it still counts 3 sheets and the tool has to warn.
    ASSERT_TRUE(MakePclBlankWith(duplex, document, "pxlmono", "-dDuplex"));
    ASSERT_TRUE(MakePclBlankWith(copies, document, "pxlcolor", "-dNumCopies=3"));

    std::string out;
    std::string err;
    // Warnings do not make the run fail: the three blanks are accepted and the status is 0.
    EXPECT_EQ(Explain(Quoted(plain) + " " + Quoted(duplex) + " " + Quoted(copies), &out, &err), 0)
        << out << err;
    EXPECT_EQ(err, "");
    // The search text runs from the plain blank's result straight into the path of the next blank,
    // so a warning line between the two would break the match.
    EXPECT_NE(out.find(plain + ": accepted: 3 pages, 3 sheets\n" + duplex), std::string::npos)
        << "the plain blank has no warning:\n"
        << out;
    EXPECT_NE(out.find(duplex + ": accepted: 3 pages, 3 sheets\n  WARNING: duplex asked in the "
                                "stream (DuplexPageMode on BeginPage"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Fix: add the line \"@PJL SET DUPLEX=ON\" after the first line."),
              std::string::npos)
        << out;
    // NumCopies=3 shows up as a copy count on each of the 3 pages, while the counted pages and
    // sheets stay at 3.
    EXPECT_NE(out.find(copies + ": accepted: 3 pages, 3 sheets\n  WARNING: copies asked in the "
                                "stream (PageCopies above 1 on EndPage, 3 of 3 pages"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("the printer prints 3 of each"), std::string::npos) << out;
    // One warning for the duplex blank and one for the copies blank; the plain one adds none.
    EXPECT_EQ(CountOccurrences(out, "WARNING"), 2) << out;

    // A single page takes one sheet, duplex or not: nothing to warn of.
    const std::string single = dir.File("single.prn");
    ASSERT_TRUE(MakePclBlankWith(single, PostScriptPages(1, 3, false), "pxlmono", "-dDuplex"));
    EXPECT_EQ(Explain(Quoted(single), &out, &err), 0) << out << err;
    // The whole output is compared here, so a single extra line fails the test.
    EXPECT_EQ(out, single + ": accepted: 1 page, 1 sheet\n");

    // What the kiosk reads as the duplex line, and copies in the PJL header.
    struct CHeader {
        const char* name;
        std::string file;
        // An empty text chooses the other way of changing the file, in which the duplex setting
        // goes on the first line itself.
        const char* insert; // after the first line
        // The sheets the kiosk counts after the change: 3 pages give 2 sheets when it takes the
        // file as duplex, otherwise 3.
        const char* sheets;
        std::vector<const char*> warnings; // empty: none
    };
    // Blanks around the equals sign and a carriage return at the end do not keep the duplex line
    // from being read, but a lower-case "on" does: the count stays at 3 sheets and the warning
    // stays. A copy count of 1 changes nothing in the print and so gives no warning, while 2
    // copies or a quantity of 4 do.
    const std::vector<CHeader> headers = {
        {"the PJL duplex line", duplex, "@PJL SET DUPLEX=ON\n", "2 sheets", {}},
        {"the line with blanks", duplex, "@PJL SET DUPLEX = ON\r\n", "2 sheets", {}},
        {"the value in lower case",
         duplex,
         "@PJL SET DUPLEX=on\n",
         "3 sheets",
         {"duplex asked in the stream"}},
        {"duplex on the first line",
         duplex,
         "",
         "3 sheets",
         {"duplex asked in the stream", "on the first line is not read by the kiosk"}},
        {"PJL copies",
         plain,
         "@PJL SET COPIES=2\n",
         "3 sheets",
         {"copies asked in the PJL header (\"@PJL SET COPIES=2\"", "prints 2 of each"}},
        {"PJL quantity",
         plain,
         "@PJL SET QTY = 4\n",
         "3 sheets",
         {"\"@PJL SET QTY=4\"", "prints 4 of each"}},
        {"one copy", plain, "@PJL SET COPIES=1\n", "3 sheets", {}},
    };
    for (const CHeader& header : headers) {
        SCOPED_TRACE(header.name);
        const std::string path = dir.File("header.prn");
        // Works on a fresh copy, because the plain and duplex blanks are each the source of
        // several cases.
        std::string data = ReadFile(header.file);
        if (*header.insert == '\0') {
            // The setting after the universal exit command on the first line.
            data.insert(std::strlen(UEL), "@PJL SET DUPLEX=ON\n");
        }
        WriteFile(path, data);
        InsertAfterFirstLine(path, header.insert);
        EXPECT_EQ(Explain(Quoted(path), &out, &err), 0) << out << err;
        EXPECT_NE(out.find("accepted: 3 pages, " + std::string(header.sheets)), std::string::npos)
            << out;
        // Counts warnings and not phrases: the case with duplex on the first line looks for two
        // phrases within one warning.
        EXPECT_EQ(CountOccurrences(out, "WARNING"), header.warnings.empty() ? 0 : 1) << out;
        for (const char* words : header.warnings) {
            EXPECT_NE(out.find(words), std::string::npos) << words << "\n" << out;
        }
    }
}

// Needs Ghostscript.
TEST(blankinfoExplain, DirectoryTableEndsInSummaryAndFailsOnRefusedBlank) {
    TempDir dir;
    const std::string document = PostScriptPages(2, 3, false);
    ASSERT_TRUE(MakePclBlankWith(dir.File("blank_001.prn"), document, "pxlmono", ""));
    // Asks for both duplex and copies, so that one blank brings two warnings. The summary still
    // counts it as 1, because it counts blanks.
    ASSERT_TRUE(
        MakePclBlankWith(dir.File("blank_002.prn"), document, "pxlmono", "-dDuplex -dNumCopies=2"));
    // The unknown operator B4 stands at index 4 of the stream, after the value C0 00 and its
    // attribute F8 28.
    WriteFile(dir.File("blank_003.prn"), Blank(Hex("C0 00 F8 28 B4")));
    // Its content would be refused as well; since the summary tells of 1 refused, the file was
    // passed over by its name.
    WriteFile(dir.File("notes.txt"), Blank(Hex("B4")));
    // Directory iteration has no fixed order, so the names are sorted before the two listings are
    // compared.
    const auto entries = [&dir]() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = entries();

    std::string out;
    std::string err;
    // The one refused blank decides the exit status for the whole directory.
    EXPECT_EQ(RunCommand(kTool + " --dir " + Quoted(dir.Path()) + " --explain", &out, &err), 1)
        << out << err;
    EXPECT_EQ(out.find("name "), 0u) << out;
    // The line ends right after the sheet count, which shows that this blank carries no warning.
    EXPECT_NE(out.find("\nblank_001.prn  accepted      2      2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nblank_002.prn  accepted      2      2  WARNING: duplex asked"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  WARNING: copies asked in the stream"), std::string::npos) << out;
    // A refused blank has no counts, so dashes fill the two columns, and the code, its text and
    // the place follow in the same row.
    EXPECT_NE(out.find("\nblank_003.prn  refused       -      -  error 3 (Unknown PCL6 tag.) " +
                       OffsetWords(StreamStart() + 4) + ": the operator ReadRastPattern (0xB4)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  bytes 0x"), std::string::npos) << out;
    // The dump shows the neighbours of the failing byte: 28 is the end of the attribute before it,
    // 1b 25 the start of the closing universal exit command.
    EXPECT_NE(out.find(" 28 [b4] 1b 25"), std::string::npos) << out;
    EXPECT_EQ(out.find("notes.txt"), std::string::npos) << out;
    const std::string summary =
        "summary: 2 accepted, 1 refused, 1 with counts the printer will not match\n";
    // Has to stop the test here: with a shorter output the subtraction below would wrap round and
    // substr would throw.
    ASSERT_GE(out.size(), summary.size());
    EXPECT_EQ(out.substr(out.size() - summary.size()), summary) << out;
    EXPECT_TRUE(entries() == before) << "the directory is left as it was";

    // Without the refused blank the medium passes, warnings and all.
    std::remove(dir.File("blank_003.prn").c_str());
    // With blank_003.prn gone the same directory gives status 0, although blank_002.prn keeps its
    // warnings.
    EXPECT_EQ(RunCommand(kTool + " --dir " + Quoted(dir.Path()) + " --explain", &out, &err), 0)
        << out << err;
    EXPECT_NE(out.find("summary: 2 accepted, 0 refused, 1 with counts the printer will not match"),
              std::string::npos)
        << out;

    // A directory that cannot be read gives status 1 and a message on standard error; a wrong mix
    // of options, as in the next run, gives status 2 and the usage text.
    EXPECT_EQ(
        RunCommand(kTool + " --dir " + Quoted(dir.File("missing")) + " --explain", &out, &err), 1);
    EXPECT_NE(err.find("is not a readable directory"), std::string::npos) << err;
    EXPECT_EQ(RunCommand(kTool + " --dir " + Quoted(dir.Path()) + " --explain --write", &out, &err),
              2);
    EXPECT_NE(err.find("Usage: blankinfo"), std::string::npos) << err;
}

// The table of a medium holds the blanks that the daemon's scan takes: a link
// that leads out of the medium is passed over with a warning, named pipes and
// devices are passed over without one, and a link within the medium is a blank.
TEST(blankinfoExplain, DirectoryPassesOverWhatTheScanPassesOver) {
    TempDir dir;
    // The one real file of the medium; its stream counts as 2 pages on 2 sheets, and so does the
    // link to it.
    WriteFile(dir.File("blank_001.prn"), Blank(pclfixtures::Session(2)));
    // A readable regular file outside the medium, so it is where the link leads, and not the kind
    // of file, that makes the tool skip it with a warning.
    ASSERT_EQ(::symlink("/proc/version", dir.File("blank_002.prn").c_str()), 0);
    // Reading this device would not come to an end, so the tool has to tell what it is before it
    // reads.
    ASSERT_EQ(::symlink("/dev/zero", dir.File("blank_003.prn").c_str()), 0);
    // A plain open for reading would block on this pipe, as no process has it open for writing;
    // the test would then hang rather than fail.
    ASSERT_EQ(::mkfifo(dir.File("blank_004.prn").c_str(), 0644), 0);
    ASSERT_EQ(::symlink(dir.File("blank_001.prn").c_str(), dir.File("blank_005.prn").c_str()), 0);

    std::string out;
    std::string err;
    EXPECT_EQ(RunCommand(kTool + " --dir " + Quoted(dir.Path()) + " --explain", &out, &err), 0)
        << out << err;
    EXPECT_NE(out.find("\nblank_001.prn  accepted      2      2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nblank_005.prn  accepted      2      2\n"), std::string::npos) << out;
    // The table must not list the entries passed over, not even as refused, or the exit status
    // above would be 1.
    for (const char* name : {"blank_002", "blank_003", "blank_004"}) {
        EXPECT_EQ(out.find(name), std::string::npos) << name << "\n" << out;
    }
    EXPECT_NE(out.find("summary: 2 accepted, 0 refused, 0 with counts"), std::string::npos) << out;
    // The exact text shows that the link out of the medium is the one entry warned of; the device
    // and the pipe leave no line.
    EXPECT_EQ(err, "blankinfo: WARNING: The blank blank_002.prn leads out of the blank directory "
                   "and is skipped.\n");
}
