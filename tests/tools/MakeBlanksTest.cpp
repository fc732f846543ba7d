// quorpel-blankset make: blanks from PostScript and PDF documents that the
// tests write with Ghostscript, read back with the daemon's analyser and with
// blankinfo --explain; documents that Ghostscript cannot read refused with
// its reason and nothing left behind.
#include "MakeBlanks.h"
#include "BlankTestSupport.h"
#include "PclFixtures.h"
#include "TestSupport.h"
#include "classes/CBlank.h"
#include "pcl6/CAttribute.h"
#include "pcl6/CReadObserver.h"
#include "pcl6/Disassemble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using testsupport::CountOccurrences;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Small pages keep the long documents quick.
const char* const SMALL_PAGES = "<< /PageSize [288 288] >> setpagedevice\n";

// A PostScript document of pages small pages of text and drawings (in
// colour, with a grey and a colour image), with prologue after its first line.
std::string PostScript(int pages, const std::string& prologue = "", bool images = true) {
    std::string document = pclfixtures::PostScriptPages(pages, 4, images);
    document.insert(document.find('\n') + 1, SMALL_PAGES + prologue);
    return document;
}

// Writes the document to directory/name; as PDF (through ps2pdf) when name
// ends in ".pdf". Returns the path.
std::string WriteDocument(const TempDir& directory, const std::string& name,
                          const std::string& postScript) {
    const std::string path = directory.File(name);
    if (name.size() < 4 || name.substr(name.size() - 4) != ".pdf") {
        WriteFile(path, postScript);
        return path;
    }
    WriteFile(path + ".ps", postScript);
    std::string err;
    EXPECT_EQ(RunCommand("ps2pdf '" + path + ".ps' '" + path + "'", nullptr, &err), 0) << err;
    std::filesystem::remove(path + ".ps");
    return path;
}

// What the analyser reads of a blank: its counts and the values of the page
// set-up attributes that the counts depend on.
struct CReadBlank : pcl6::CReadObserver {
    bool accepted = false;
    long pages = -1;
    long sheets = -1;
    std::vector<double> duplexModes; // DuplexPageMode, one per BeginPage that has it
    std::vector<double> copies;      // PageCopies, one per EndPage that has it
    std::vector<double> mediaSizes;  // MediaSize of BeginPage, when an enumeration

    double last = -1;
    bool single = false;
    void Tag(std::uint64_t, pcl6::TTagKind, std::uint8_t) override {}
    void Value(const pcl6::CValueReport& value) override {
        last = value.number;
        single = value.single;
    }
    void Attribute(std::uint32_t id, bool valued) override {
        if (!valued || !single) {
            return;
        }
        if (id == pcl6::attr::DUPLEX_PAGE_MODE) {
            duplexModes.push_back(last);
        } else if (id == pcl6::attr::PAGE_COPIES) {
            copies.push_back(last);
        } else if (id == pcl6::attr::MEDIA_SIZE) {
            mediaSizes.push_back(last);
        }
    }
    void Operator(std::uint8_t, bool) override {}
    void EmbedData(std::uint8_t, std::uint32_t) override {}
    void Line(int, const std::string&) override {}
    void Fault(const pcl6::CFaultReport&) override {}
};

CReadBlank ReadBlank(const std::string& path) {
    CReadBlank blank;
    pcl6::BeginDisassemble();
    blank.accepted = pcl6::Disassemble(path.c_str(), nullptr, nullptr, &blank);
    const std::pair<long, long> counts = pclfixtures::CountedPages();
    pcl6::EndDisassemble();
    blank.pages = counts.first;
    blank.sheets = counts.second;
    return blank;
}

struct CMakeCall {
    int status = -1;
    std::string out;
    std::string err;
};

CMakeCall Make(std::vector<std::string> arguments) {
    std::ostringstream out;
    std::ostringstream err;
    CMakeCall call;
    call.status = blankset::RunMake(arguments, out, err);
    call.out = out.str();
    call.err = err.str();
    return call;
}

// The names in directory, sorted.
std::vector<std::string> Names(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string BlankinfoExplain(const std::string& path) {
    std::string out;
    std::string err;
    EXPECT_EQ(RunCommand(QUORPEL_BUILD_DIR "/blankinfo --explain '" + path + "'", &out, &err), 0)
        << out << err;
    return out + err;
}

struct CMadeCase {
    const char* name;
    const char* document; // its file name: ".pdf" made with ps2pdf
    int pages;
    std::vector<std::string> options;
    std::string prologue; // PostScript after the document's first line
    long sheets;          // as the kiosk counts them
    double duplexMode;    // DuplexPageMode on every page, -1 for none
    const char* renderMode;
};

void PrintTo(const CMadeCase& made, std::ostream* out) {
    *out << made.name;
}

class MakeBlanksMade : public ::testing::TestWithParam<CMadeCase> {};

TEST_P(MakeBlanksMade, MakesACheckedBlankThatCountsRight) {
    const CMadeCase& made = GetParam();
    TempDir documents;
    TempDir output;
    // Long documents without images, to stay quick.
    const std::string document = WriteDocument(
        documents, made.document, PostScript(made.pages, made.prologue, made.pages < 100));
    std::vector<std::string> arguments = {document, "--output", output.Path()};
    arguments.insert(arguments.end(), made.options.begin(), made.options.end());

    const CMakeCall call = Make(arguments);
    EXPECT_EQ(call.status, 0) << call.err;
    EXPECT_EQ(call.err, "");
    const std::string blank = output.File("blank_001.prn");
    EXPECT_EQ(call.out,
              "blank_001.prn: made from " + document + ": " + std::to_string(made.pages) +
                  (made.pages == 1 ? " page, " : " pages, ") + std::to_string(made.sheets) +
                  (made.sheets == 1 ? " sheet\n" : " sheets\n") + "summary: 1 made, 0 refused\n");
    // Nothing but the blank: the work files are gone, the document stays.
    EXPECT_EQ(Names(output.Path()), std::vector<std::string>{"blank_001.prn"});
    EXPECT_TRUE(FileExists(document));

    const CReadBlank read = ReadBlank(blank);
    EXPECT_TRUE(read.accepted);
    EXPECT_EQ(read.pages, made.pages);
    EXPECT_EQ(read.sheets, made.sheets);
    // Duplex in the stream on every page, with the binding asked, or on none.
    const std::vector<double> duplex(made.duplexMode < 0 ? 0 : made.pages, made.duplexMode);
    EXPECT_EQ(read.duplexModes, duplex);
    // One copy of every page, whatever the document asks.
    EXPECT_EQ(read.copies, std::vector<double>(made.pages, 1.0));
    EXPECT_NE(ReadFile(blank).find(made.renderMode), std::string::npos);

    const std::string explained = BlankinfoExplain(blank);
    EXPECT_EQ(explained.find("WARNING"), std::string::npos) << explained;
    EXPECT_NE(explained.find("accepted"), std::string::npos) << explained;
}

const char* const MONO = "RENDERMODE=GRAYSCALE";
const char* const COLOUR = "RENDERMODE=COLOR";

// DuplexPageMode: 1 binds at the long edge (vertical binding of a portrait
// page), 0 at the short edge.
INSTANTIATE_TEST_SUITE_P(
    Documents, MakeBlanksMade,
    ::testing::Values(
        CMadeCase{"PostScriptOnePage", "form.ps", 1, {}, "", 1, -1, MONO},
        CMadeCase{"PdfOnePage", "form.pdf", 1, {}, "", 1, -1, MONO},
        CMadeCase{"PostScriptThreePages", "form.ps", 3, {}, "", 3, -1, MONO},
        CMadeCase{"PdfThreePages", "form.pdf", 3, {}, "", 3, -1, MONO},
        CMadeCase{"PostScriptColour", "form.ps", 3, {"--colour"}, "", 3, -1, COLOUR},
        CMadeCase{"PdfColour", "form.pdf", 1, {"--colour"}, "", 1, -1, COLOUR},
        CMadeCase{"PdfDuplexLongEdge", "form.pdf", 3, {"--duplex"}, "", 2, 1, MONO},
        CMadeCase{"PostScriptDuplexLongEdge", "form.ps", 3, {"--duplex"}, "", 2, 1, MONO},
        CMadeCase{"PdfDuplexShortEdge", "form.pdf", 3, {"--duplex", "--tumble"}, "", 2, 0, MONO},
        CMadeCase{"PostScriptDuplexShortEdgeColour",
                  "form.ps",
                  4,
                  {"--duplex", "--tumble", "--colour"},
                  "",
                  2,
                  0,
                  COLOUR},
        CMadeCase{"PostScriptHashCopies", "form.ps", 2, {}, "/#copies 3 def\n", 2, -1, MONO},
        CMadeCase{"PostScriptNumCopies",
                  "form.ps",
                  2,
                  {},
                  "<< /NumCopies 3 >> setpagedevice\n",
                  2,
                  -1,
                  MONO},
        CMadeCase{"PostScriptCopiesOnEveryPage",
                  "form.ps",
                  2,
                  {"--duplex"},
                  "/showpage { /#copies 4 def << /NumCopies 5 >> setpagedevice systemdict "
                  "/showpage get exec } bind def\n",
                  1,
                  1,
                  MONO},
        CMadeCase{"PostScript255Pages", "form.ps", 255, {}, "", 255, -1, MONO}),
    [](const ::testing::TestParamInfo<CMadeCase>& info) { return info.param.name; });

// The copies fixtures do ask for copies: Ghostscript alone puts them into the
// stream, where the printer would print them and the kiosk not count them.
TEST(MakeBlanks, CopiesFixturesAskForCopiesOfGhostscriptAlone) {
    TempDir directory;
    for (const char* prologue : {"/#copies 3 def\n", "<< /NumCopies 3 >> setpagedevice\n"}) {
        const std::string blank = directory.File("alone.prn");
        ASSERT_TRUE(pclfixtures::MakePclBlank(blank, PostScript(2, prologue), "pxlmono"));
        EXPECT_EQ(ReadBlank(blank).copies, std::vector<double>(2, 3.0)) << prologue;
    }
}

TEST(MakeBlanks, PaperScalesEveryPageToIt) {
    TempDir documents;
    TempDir output;
    const std::string document = WriteDocument(documents, "form.pdf", PostScript(2));
    // PCL XL's media sizes: letter 0, A4 2, A5 16.
    const std::vector<std::pair<std::string, double>> papers = {
        {"a5", 16}, {"letter", 0}, {"a4", 2}};
    unsigned number = 1;
    for (const auto& paper : papers) {
        const CMakeCall call = Make({document, "--output", output.Path(), "--first",
                                     std::to_string(number), "--paper", paper.first});
        EXPECT_EQ(call.status, 0) << call.err;
        const CReadBlank read = ReadBlank(output.File(classes::BlankFileName(number)));
        EXPECT_EQ(read.mediaSizes, std::vector<double>(2, paper.second)) << paper.first;
        ++number;
    }
}

struct CRefusedCase {
    const char* name;
    const char* document;
    // Writes the document at path in directory.
    std::string (*write)(const TempDir& directory, const std::string& name);
    std::vector<std::string> options;
    std::vector<std::string> words; // each in the refusal's line
};

std::string WriteEmpty(const TempDir& directory, const std::string& name) {
    WriteFile(directory.File(name), "");
    return directory.File(name);
}

std::string WriteText(const TempDir& directory, const std::string& name) {
    WriteFile(directory.File(name), "Minutes of the meeting\nNothing was decided.\n");
    return directory.File(name);
}

// A PDF cut off after its first 400 bytes: no page tree, no cross-reference.
std::string WriteDamaged(const TempDir& directory, const std::string& name) {
    const std::string path = WriteDocument(directory, name, PostScript(3));
    WriteFile(path, ReadFile(path).substr(0, 400));
    return path;
}

std::string WriteEncrypted(const TempDir& directory, const std::string& name) {
    const std::string path = directory.File(name);
    WriteFile(path + ".ps", PostScript(1));
    std::string err;
    EXPECT_EQ(RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dEncryptionR=3 "
                         "-dKeyLength=128 -sOwnerPassword=owner -sUserPassword=secret "
                         "-sOutputFile='" +
                             path + "' '" + path + ".ps'",
                         nullptr, &err),
              0)
        << err;
    return path;
}

std::string WritePostScriptError(const TempDir& directory, const std::string& name) {
    WriteFile(directory.File(name), PostScript(1) + "nosuchoperator\n");
    return directory.File(name);
}

std::string WriteEndless(const TempDir& directory, const std::string& name) {
    WriteFile(directory.File(name), "%!PS\n{ 1 pop } loop\n");
    return directory.File(name);
}

std::string Write300Pages(const TempDir& directory, const std::string& name) {
    return WriteDocument(directory, name, PostScript(300, "", false));
}

void PrintTo(const CRefusedCase& refused, std::ostream* out) {
    *out << refused.name;
}

class MakeBlanksRefused : public ::testing::TestWithParam<CRefusedCase> {};

TEST_P(MakeBlanksRefused, RefusesWithOneLineAndLeavesNothing) {
    const CRefusedCase& refused = GetParam();
    TempDir documents;
    TempDir output;
    const std::string document = refused.write(documents, refused.document);
    std::vector<std::string> arguments = {document, "--output", output.Path(), "--first", "7"};
    arguments.insert(arguments.end(), refused.options.begin(), refused.options.end());

    const CMakeCall call = Make(arguments);
    EXPECT_EQ(call.status, 1);
    EXPECT_EQ(call.out, "summary: 0 made, 1 refused\n");
    EXPECT_EQ(CountOccurrences(call.err, "\n"), 1) << call.err;
    EXPECT_EQ(
        call.err.find("quorpel-blankset: " + document + ": refused (blank_007.prn not made): "), 0u)
        << call.err;
    for (const std::string& word : refused.words) {
        EXPECT_NE(call.err.find(word), std::string::npos) << word << " in " << call.err;
    }
    EXPECT_EQ(Names(output.Path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Documents, MakeBlanksRefused,
    ::testing::Values(
        CRefusedCase{"DamagedPdf",
                     "damaged.pdf",
                     WriteDamaged,
                     {},
                     {"Ghostscript cannot read it: ", "Error: /syntaxerror"}},
        CRefusedCase{"EncryptedPdf",
                     "secret.pdf",
                     WriteEncrypted,
                     {},
                     {"Ghostscript cannot read it: ", "requires a password"}},
        CRefusedCase{"EmptyFile", "empty.pdf", WriteEmpty, {}, {"the file is empty"}},
        CRefusedCase{"NoDocument",
                     "minutes.pdf",
                     WriteText,
                     {},
                     {"it is no PDF (no %PDF- header), and Ghostscript cannot read it as "
                      "PostScript: Error: /undefined in Minutes"}},
        CRefusedCase{"PostScriptError",
                     "form.ps",
                     WritePostScriptError,
                     {},
                     {"Ghostscript cannot read it as PostScript: Error: /undefined in "
                      "nosuchoperator"}},
        CRefusedCase{"EndlessPostScript",
                     "endless.ps",
                     WriteEndless,
                     {"--time-limit", "1"},
                     {"Ghostscript did not finish within the time limit of 1 s and was stopped"}},
        CRefusedCase{"MorePagesThanTheControllerReads",
                     "long.pdf",
                     Write300Pages,
                     {},
                     {"300 pages and 300 sheets: the controller reads counts up to 255 and will "
                      "read 44 pages and 44 sheets"}},
        CRefusedCase{"MorePagesThanTheControllerReadsDuplex",
                     "long.ps",
                     Write300Pages,
                     {"--duplex"},
                     {"300 pages: the controller reads counts up to 255 and will read 44 pages"}}),
    [](const ::testing::TestParamInfo<CRefusedCase>& info) { return info.param.name; });

TEST(MakeBlanks, MixedCallMakesTheGoodOnesAndSaysSo) {
    TempDir documents;
    TempDir output;
    const std::string first = WriteDocument(documents, "first.ps", PostScript(2));
    const std::string empty = WriteEmpty(documents, "empty.ps");
    const std::string third = WriteDocument(documents, "third.pdf", PostScript(3));
    const std::string damaged = WriteDamaged(documents, "damaged.pdf");

    const CMakeCall call =
        Make({first, empty, third, damaged, "--output", output.Path(), "--first", "10"});
    EXPECT_EQ(call.status, 1);
    EXPECT_EQ(call.out, "blank_010.prn: made from " + first +
                            ": 2 pages, 2 sheets\n"
                            "blank_012.prn: made from " +
                            third +
                            ": 3 pages, 3 sheets\n"
                            "summary: 2 made, 2 refused\n");
    EXPECT_EQ(CountOccurrences(call.err, "\n"), 2) << call.err;
    EXPECT_NE(call.err.find(empty + ": refused (blank_011.prn not made): the file is empty"),
              std::string::npos);
    EXPECT_NE(call.err.find(damaged + ": refused (blank_013.prn not made): Ghostscript cannot"),
              std::string::npos);
    EXPECT_EQ(Names(output.Path()), (std::vector<std::string>{"blank_010.prn", "blank_012.prn"}));
    EXPECT_EQ(ReadBlank(output.File("blank_012.prn")).pages, 3);
}

TEST(MakeBlanks, ReplacesAnExistingBlankOnlyWhenForced) {
    TempDir documents;
    TempDir output;
    const std::string document = WriteDocument(documents, "form.ps", PostScript(3));
    const std::string blank = output.File("blank_001.prn");
    WriteFile(blank, "the old blank");

    const CMakeCall kept = Make({document, "--output", output.Path()});
    EXPECT_EQ(kept.status, 1);
    EXPECT_NE(kept.err.find("blank_001.prn exists (--force replaces it)"), std::string::npos)
        << kept.err;
    EXPECT_EQ(ReadFile(blank), "the old blank");

    const CMakeCall forced = Make({document, "--output", output.Path(), "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(ReadBlank(blank).pages, 3);
    EXPECT_EQ(Names(output.Path()), std::vector<std::string>{"blank_001.prn"});
}

// The check that every blank goes through before it takes its name: a count
// that differs from the document's, or duplex that the kiosk does not count,
// is named with both counts.
TEST(MakeBlanks, CheckNamesBothCountsOfABlankThatCountsWrong) {
    TempDir directory;
    const std::string blank = directory.File("made.prn");
    ASSERT_TRUE(pclfixtures::MakePclBlank(blank, PostScript(3), "pxlmono"));
    const std::string streamDuplex = directory.File("stream-duplex.prn");
    ASSERT_TRUE(
        pclfixtures::MakePclBlankWith(streamDuplex, PostScript(3), "pxlmono", "-dDuplex", false));

    struct {
        std::string path;
        std::uint32_t pages;
        bool duplex;
        std::string reason;
    } const cases[] = {
        {blank, 3, false, ""},
        {blank, 4, false,
         "Ghostscript counts 4 pages (4 sheets), the kiosk's analyser 3 pages and 3 sheets in "
         "the blank made"},
        {blank, 3, true,
         "Ghostscript counts 3 pages (2 sheets), the kiosk's analyser 3 pages and 3 sheets in "
         "the blank made"},
        {streamDuplex, 3, false, "the stream asks for duplex on 3 pages of 3, not on 0"},
        {streamDuplex, 3, true,
         "Ghostscript counts 3 pages (2 sheets), the kiosk's analyser 3 pages and 3 sheets in "
         "the blank made"},
    };
    for (const auto& check : cases) {
        blankset::CMadeBlank result;
        EXPECT_EQ(blankset::CheckBlank(check.path, check.pages, check.duplex, result), check.reason)
            << check.path << " " << check.pages << " " << check.duplex;
        EXPECT_EQ(result.pages, 3u);
    }
    blankset::CMadeBlank result;
    WriteFile(blank, testsupport::NotABlank('x'));
    EXPECT_EQ(blankset::CheckBlank(blank, 3, false, result)
                  .find("the kiosk's analyser refuses the blank made: error 2"),
              0u);
}

TEST(MakeBlanks, UsageErrorsMakeNothing) {
    TempDir documents;
    TempDir output;
    const std::string document = WriteDocument(documents, "form.ps", PostScript(1));
    const std::string out = output.Path();
    const struct {
        std::vector<std::string> arguments;
        std::string problem;
    } cases[] = {
        {{"--output", out}, "no document given"},
        {{document}, "--output DIR is needed"},
        {{document, "--output", out, "--tumble"}, "--tumble goes with --duplex"},
        {{document, "--output", out, "--first", "256"},
         "--first takes a blank number from 0 to 255, not \"256\""},
        {{document, "--output", out, "--first", "-1"},
         "--first takes a blank number from 0 to 255, not \"-1\""},
        {{document, document, "--output", out, "--first=255"},
         "2 documents from blank 255 go past blank 255, the last the controller can ask for"},
        {{document, "--output", out, "--paper", "a4;rm"},
         "--paper takes a Ghostscript paper size name such as a4 or letter, not \"a4;rm\""},
        {{document, "--output", out, "--time-limit", "0"},
         "--time-limit takes seconds from 1 to 86400, not \"0\""},
        {{document, "--output", out, "--copies", "2"}, "unknown option --copies"},
        {{document, "--output"}, "--output needs a value"},
        {{document, "--output", out, "--duplex=yes"}, "--duplex takes no value"},
    };
    for (const auto& usage : cases) {
        const CMakeCall call = Make(usage.arguments);
        EXPECT_EQ(call.status, 2) << usage.problem;
        EXPECT_EQ(call.out, "");
        EXPECT_EQ(call.err.find("quorpel-blankset make: " + usage.problem + "\nUsage: "), 0u)
            << call.err;
    }
    EXPECT_EQ(Names(out), std::vector<std::string>{});
}

// A document is a program that runs under -dSAFER: it can neither write nor
// read a file of its choice, and is refused when it tries.
TEST(MakeBlanks, DocumentCannotTouchFiles) {
    TempDir documents;
    TempDir output;
    const std::string written = documents.File("written");
    const std::string writes = WriteDocument(
        documents, "writes.ps", PostScript(1) + "(" + written + ") (w) file (x) writestring\n");
    const std::string reads =
        WriteDocument(documents, "reads.ps", PostScript(1) + "(/etc/passwd) (r) file pop\n");
    const CMakeCall call = Make({writes, reads, "--output", output.Path()});
    EXPECT_EQ(call.status, 1);
    EXPECT_EQ(call.out, "summary: 0 made, 2 refused\n");
    EXPECT_EQ(CountOccurrences(call.err, "Error: /invalidfileaccess in --file--"), 2) << call.err;
    EXPECT_FALSE(FileExists(written));
    EXPECT_EQ(Names(output.Path()), std::vector<std::string>{});
}

// Ghostscript takes options from GS_OPTIONS too; make gives it only its own.
TEST(MakeBlanks, GhostscriptOptionsOfTheEnvironmentAreLeftOut) {
    TempDir documents;
    TempDir output;
    const std::string document = WriteDocument(documents, "form.pdf", PostScript(3));
    ::setenv("GS_OPTIONS", "-dLastPage=1 -dNumCopies=3", 1);
    const CMakeCall call = Make({document, "--output", output.Path()});
    ::unsetenv("GS_OPTIONS");
    EXPECT_EQ(call.status, 0) << call.err;
    const CReadBlank read = ReadBlank(output.File("blank_001.prn"));
    EXPECT_EQ(read.pages, 3);
    EXPECT_EQ(read.copies, std::vector<double>(3, 1.0));
}

// A document whose name Ghostscript would read as an option, a device or an
// argument file is made like any other, and a "%" in the output directory's
// name is no output file template.
TEST(MakeBlanks, NamesAreNeverGhostscriptSyntax) {
    TempDir documents;
    TempDir output;
    const std::string directory = output.File("set %d of %%pipe%");
    std::vector<std::string> arguments = {"--output", directory, "--"};
    for (const char* name : {"-dNOSAFER.ps", "%pipe%false.ps", "@options.pdf", "a:b.pdf"}) {
        WriteDocument(documents, name, PostScript(1));
        arguments.push_back(name);
    }
    const std::string here = std::filesystem::current_path();
    std::filesystem::current_path(documents.Path());
    const CMakeCall call = Make(arguments);
    std::filesystem::current_path(here);
    EXPECT_EQ(call.status, 0) << call.err;
    EXPECT_EQ(Names(directory), (std::vector<std::string>{"blank_001.prn", "blank_002.prn",
                                                          "blank_003.prn", "blank_004.prn"}));
}

} // namespace
