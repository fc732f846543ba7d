#include "classes/CPrintSpool.h"

#include "BlankTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using classes::CBlank;
using classes::CPrintSpool;
using testsupport::CountOccurrences;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Every byte value, in runs that cross the stream buffers' boundaries, with
// line ends and NULs that a text-mode copy would damage.
std::string AllByteValues(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return data;
}

class PrintSpoolTest : public ::testing::Test {
protected:
    // A spool initialised with printer as its device.
    void Initialize(CPrintSpool& spool, const std::string& printer, bool expected = true) {
        const sys::CCommandLinePtr commandLine = testsupport::DaemonCommandLine({"-p", printer});
        ASSERT_TRUE(commandLine);
        EXPECT_EQ(expected, spool.Initialize(commandLine));
    }

    std::string Blank(const std::string& name, const std::string& contents) {
        WriteFile(blanks.File(name), contents);
        return contents;
    }

    testsupport::LogCapture log;
    testsupport::TempDir blanks;
    testsupport::TempDir devices;
};

TEST_F(PrintSpoolTest, InitializeOpensAndEmptiesThePrinterFile) {
    const std::string printer = devices.File("lp0");
    WriteFile(printer, "left over from an earlier run");
    CPrintSpool spool;
    EXPECT_EQ(2, spool.GetStatus());
    Initialize(spool, printer);
    EXPECT_EQ(0, spool.GetStatus());
    EXPECT_EQ("", ReadFile(printer));
    const std::string text = log.Text();
    EXPECT_EQ(1,
              testsupport::CountOccurrences(text, "Using printer on the " + printer + " file.\n"));
    EXPECT_EQ(1, testsupport::CountOccurrences(text, "The Printer " + printer +
                                                         " of controller has been opened.\n"));
}

TEST_F(PrintSpoolTest, InitializeFailsWhenThePrinterCannotBeOpened) {
    CPrintSpool spool;
    Initialize(spool, devices.File("missing/lp0"), false);
    EXPECT_EQ(2, spool.GetStatus());
    EXPECT_EQ(1, CountOccurrences(log.Text(),
                                  "CPrintSpool::Initialize: The printer did not initialize.\n"));
    EXPECT_TRUE(spool.ClearQueue());
}

TEST_F(PrintSpoolTest, PrinterFileHoldsExactlyTheLastBlankPrinted) {
    ASSERT_TRUE(testsupport::MakeBlank(blanks.File("blank_001.prn"), testsupport::TextBlank(1)));
    const std::string form = ReadFile(blanks.File("blank_001.prn"));
    const std::string large = Blank("blank_002.prn", AllByteValues(300 * 1024 + 17));
    const std::string tiny =
        Blank("blank_003.prn", "\x1b%-12345X\r\n\0\x1a" + std::string(1, '\0'));
    ASSERT_GT(large.size(), form.size());

    const std::string printer = devices.File("lp0");
    CPrintSpool spool;
    Initialize(spool, printer);
    const int descriptors = testsupport::OpenDescriptorCount();
    // Each print is shorter or longer than the one before it, so leftovers of
    // an earlier print would show.
    const std::vector<std::pair<std::string, std::string>> prints = {{"blank_002.prn", large},
                                                                     {"blank_001.prn", form},
                                                                     {"blank_003.prn", tiny},
                                                                     {"blank_002.prn", large},
                                                                     {"blank_003.prn", tiny}};
    for (const auto& print : prints) {
        SCOPED_TRACE(print.first);
        EXPECT_TRUE(spool.Print(blanks.Path(), CBlank(print.first)));
        EXPECT_EQ(0, spool.GetStatus());
        EXPECT_TRUE(ReadFile(printer) == print.second) << "printer holds other bytes";
    }
    EXPECT_EQ(descriptors, testsupport::OpenDescriptorCount());
    EXPECT_EQ(2, CountOccurrences(log.Text(), "CPrintSpool::Print: The blank " +
                                                  blanks.File("blank_002.prn") +
                                                  " has been opened.\n"));
}

TEST_F(PrintSpoolTest, EmptyBlankPrintsNothingAndSucceeds) {
    Blank("blank_001.prn", "some bytes");
    Blank("blank_000.prn", "");
    const std::string printer = devices.File("lp0");
    CPrintSpool spool;
    Initialize(spool, printer);
    ASSERT_TRUE(spool.Print(blanks.Path(), CBlank("blank_001.prn")));
    ASSERT_EQ("some bytes", ReadFile(printer));
    EXPECT_TRUE(spool.Print(blanks.Path(), CBlank("blank_000.prn")));
    EXPECT_EQ("", ReadFile(printer));
    EXPECT_EQ(0, spool.GetStatus());
}

TEST_F(PrintSpoolTest, MissingBlankFailsWithThePrinterStillGood) {
    const std::string printer = devices.File("lp0");
    CPrintSpool spool;
    Initialize(spool, printer);
    EXPECT_FALSE(spool.Print(blanks.Path(), CBlank("blank_009.prn")));
    EXPECT_EQ(0, spool.GetStatus());
    EXPECT_EQ(1, CountOccurrences(log.Text(), "CPrintSpool::Print: The blank " +
                                                  blanks.File("blank_009.prn") +
                                                  " has not been opened.\n"));
}

TEST_F(PrintSpoolTest, UnreadableBlankFailsWithoutEndingTheProcess) {
    // A directory opens for reading, but every read of it fails.
    std::filesystem::create_directory(blanks.File("blank_004.prn"));
    CPrintSpool spool;
    Initialize(spool, devices.File("lp0"));
    EXPECT_FALSE(spool.Print(blanks.Path(), CBlank("blank_004.prn")));
    EXPECT_EQ(1, CountOccurrences(log.Text(),
                                  "has not printed the blank " + blanks.File("blank_004.prn")));
}

TEST_F(PrintSpoolTest, PrinterThatStopsOpeningFailsWithStatusTwoAndRecovers) {
    Blank("blank_001.prn", "form one");
    const std::string printers = devices.File("spool");
    std::filesystem::create_directory(printers);
    const std::string printer = printers + "/lp0";
    CPrintSpool spool;
    Initialize(spool, printer);

    std::filesystem::remove_all(printers);
    EXPECT_FALSE(spool.Print(blanks.Path(), CBlank("blank_001.prn")));
    EXPECT_EQ(2, spool.GetStatus());
    EXPECT_EQ(1, CountOccurrences(log.Text(), "CPrintSpool::Print: The printer " + printer +
                                                  " has not been opened.\n"));
    EXPECT_TRUE(spool.ClearQueue());

    // The status follows the last attempt to open the device.
    std::filesystem::create_directory(printers);
    EXPECT_TRUE(spool.Print(blanks.Path(), CBlank("blank_001.prn")));
    EXPECT_EQ(0, spool.GetStatus());
    EXPECT_EQ("form one", ReadFile(printer));
}

TEST_F(PrintSpoolTest, DeviceThatFailsWritesIsNotAGoodPrint) {
    ASSERT_TRUE(FileExists("/dev/full"));
    // A short blank fails only when the buffer is flushed; a long one already
    // during the copy.
    Blank("blank_001.prn", "short form");
    Blank("blank_002.prn", AllByteValues(200 * 1024));
    Blank("blank_003.prn", "");
    CPrintSpool spool;
    Initialize(spool, "/dev/full");
    const std::vector<std::string> names = {"blank_001.prn", "blank_002.prn"};
    for (const std::string& name : names) {
        EXPECT_FALSE(spool.Print(blanks.Path(), CBlank(name))) << name;
        EXPECT_EQ(0, spool.GetStatus());
    }
    // Nothing to write, nothing to fail.
    EXPECT_TRUE(spool.Print(blanks.Path(), CBlank("blank_003.prn")));
    const std::string text = log.Text();
    for (const std::string& name : names) {
        EXPECT_EQ(1, CountOccurrences(text, "CPrintSpool::Print: The printer /dev/full has not "
                                            "printed the blank " +
                                                blanks.File(name) + ".\n"));
    }
}

} // namespace
