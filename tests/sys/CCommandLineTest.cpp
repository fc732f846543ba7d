// Command-line options: the forms getopt_long accepts, the help and error
// paths, and the lookup that components use with their own option copies.
#include "sys/CCommandLine.h"
#include "LogCapture.h"
#include "classes/CBlankSources.h"
#include "classes/CPrintControl.h"
#include "classes/CPrintSpool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Compared byte for byte with the captured error output, including the newline, so the wording
// here must stay as the program prints it.
const std::string kHelpLine = "Help. IS NOT IMPLEMENTATIONS\n";

// The three settings are filled in even when result is false, because the lookups run after Parse
// whatever it returned.
struct Parsed {
    bool result = false;
    std::string sources;
    std::string printer;
    std::string controller;
    std::string err;
};

// Parses args (without the program name) the way the program entry does and
// resolves each component's setting with the component's own option copy.
Parsed ParseAsDaemon(const std::vector<std::string>& args) {
    // getopt_long takes element 0 as the program name and starts its own messages with it, which
    // the rejection test relies on.
    std::vector<std::string> all = {"quorpeld"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(&arg[0]);
    }
    argv.push_back(nullptr);

    Parsed parsed;
    sys::CCommandLinePtr commandLine(new sys::CCommandLine());
    // The capture has to exist before Parse runs, or the messages of getopt_long would miss
    // parsed.err.
    testsupport::StdCapture capture;
    parsed.result = commandLine->Parse(static_cast<int>(all.size()), argv.data(), &gPrinterOption,
                                       &gControllerOption, &gSourcesOption,
                                       static_cast<const sys::COption*>(nullptr));
    parsed.err = capture.Err();
    // Lookup takes the value from the command line when one was given and otherwise the default of
    // the option passed in.
    parsed.sources = commandLine->Lookup('s', gSourcesOption);
    parsed.printer = commandLine->Lookup('p', gPrinterOption);
    parsed.controller = commandLine->Lookup('c', gControllerOption);
    return parsed;
}

TEST(CommandLineTest, NoArgumentsGiveEveryDefault) {
    const Parsed parsed = ParseAsDaemon({});
    EXPECT_TRUE(parsed.result);
    EXPECT_EQ("/mnt/storage/blanks", parsed.sources);
    EXPECT_EQ("/dev/lp0", parsed.printer);
    EXPECT_EQ("/dev/ttyS2", parsed.controller);
    EXPECT_EQ("", parsed.err);
}

TEST(CommandLineTest, AcceptedFormsSetTheValue) {
    struct Case {
        std::vector<std::string> args;
        std::string sources;
        std::string printer;
        std::string controller;
    };
    // Every row names all three settings, so a value that lands in the wrong option shows up too.
    // "--s" is enough for sources because no other long option begins with s.
    const Case cases[] = {
        {{"-s", "/srv/b"}, "/srv/b", "/dev/lp0", "/dev/ttyS2"},
        {{"-s/srv/b"}, "/srv/b", "/dev/lp0", "/dev/ttyS2"},
        {{"--sources", "/srv/b"}, "/srv/b", "/dev/lp0", "/dev/ttyS2"},
        {{"--sources=/srv/b"}, "/srv/b", "/dev/lp0", "/dev/ttyS2"},
        // An empty value means the default.
        {{"--sources="}, "/mnt/storage/blanks", "/dev/lp0", "/dev/ttyS2"},
        {{"-s", ""}, "/mnt/storage/blanks", "/dev/lp0", "/dev/ttyS2"},
        // A long option may be abbreviated while it stays unique.
        {{"--con=/dev/ttyUSB0"}, "/mnt/storage/blanks", "/dev/lp0", "/dev/ttyUSB0"},
        {{"--pr", "/dev/usb/lp1"}, "/mnt/storage/blanks", "/dev/usb/lp1", "/dev/ttyS2"},
        {{"--s=/srv/b"}, "/srv/b", "/dev/lp0", "/dev/ttyS2"},
        // Stray words are skipped wherever they stand.
        {{"stray", "-p", "/dev/lp1", "word", "-c/dev/ttyS0", "last"},
         "/mnt/storage/blanks",
         "/dev/lp1",
         "/dev/ttyS0"},
        // Given twice, the later value wins.
        {{"-s", "/first", "--sources=/second"}, "/second", "/dev/lp0", "/dev/ttyS2"},
        {{"-c", "/dev/a", "-s", "/x", "-c", "/dev/b"}, "/x", "/dev/lp0", "/dev/b"},
    };
    // getopt_long keeps its scanning position in global variables. Parsing many command lines in
    // one process therefore also checks that each Parse starts from the first argument again.
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) {
            // The quotes make an empty argument visible: the row with "-s" and "" is shown as '-s'
            // ''.
            shown += "'" + arg + "' ";
        }
        SCOPED_TRACE(shown);
        const Parsed parsed = ParseAsDaemon(c.args);
        EXPECT_TRUE(parsed.result);
        EXPECT_EQ(c.sources, parsed.sources);
        EXPECT_EQ(c.printer, parsed.printer);
        EXPECT_EQ(c.controller, parsed.controller);
        EXPECT_EQ("", parsed.err);
    }
}

// A request for help and a bad option both return false and print the help line; what tells them
// apart is the message that getopt_long puts before it.
TEST(CommandLineTest, HelpAndRejectedCommandLinesReturnFalseWithTheHelpLine) {
    struct Case {
        std::vector<std::string> args;
        bool diagnostic; // getopt_long's own message comes first
    };
    // The rejected rows cover an unknown letter, an unknown name, a missing value in short and
    // long form, and a value for an option that takes none.
    const Case cases[] = {
        {{"-h"}, false},        {{"--help"}, false},
        {{"--he"}, false},      {{"-s", "/x", "-h", "-p", "/dev/lp1"}, false},
        {{"-x"}, true},         {{"--bogus"}, true},
        {{"-p"}, true},         {{"-s", "/x", "--controller"}, true},
        {{"--help=yes"}, true},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) {
            shown += "'" + arg + "' ";
        }
        SCOPED_TRACE(shown);
        const Parsed parsed = ParseAsDaemon(c.args);
        EXPECT_FALSE(parsed.result);
        if (c.diagnostic) {
            // This must be an ASSERT: with a shorter text the unsigned subtraction below would
            // wrap and substr would throw.
            ASSERT_GT(parsed.err.size(), kHelpLine.size());
            EXPECT_EQ(kHelpLine, parsed.err.substr(parsed.err.size() - kHelpLine.size()));
            EXPECT_EQ(0u, parsed.err.find("quorpeld: ")) << parsed.err;
        } else {
            // The whole text is compared, so an additional message on a plain help request fails
            // the test.
            EXPECT_EQ(kHelpLine, parsed.err);
        }
    }
}

TEST(CommandLineTest, RecordsAndLookUpByLetterAndName) {
    std::vector<std::string> all = {"quorpeld", "-p", "/dev/lp9"};
    std::vector<char*> argv = {&all[0][0], &all[1][0], &all[2][0], nullptr};
    sys::CCommandLine commandLine;
    // Before Parse no option is registered, so even a letter that is valid later gives a null
    // pointer.
    EXPECT_EQ(nullptr, commandLine.Find('p'));
    // The controller option is left out on purpose; the last checks use it as the unknown one.
    ASSERT_TRUE(commandLine.Parse(3, argv.data(), &gPrinterOption, &gSourcesOption,
                                  static_cast<const sys::COption*>(nullptr)));

    const sys::COption* printer = commandLine.Find('p');
    ASSERT_NE(nullptr, printer);
    // Pointers are compared, so both lookups must lead to the same option object and not to equal
    // copies.
    EXPECT_EQ(printer, commandLine.Find(std::string("printer")));
    EXPECT_TRUE(printer->IsSet());
    ASSERT_NE(nullptr, printer->GetValue());
    EXPECT_EQ("/dev/lp9", *printer->GetValue());

    // An option that was handed over but not given is still found, unset and without a value,
    // while an unknown one gives a null pointer.
    const sys::COption* sources = commandLine.Find('s');
    ASSERT_NE(nullptr, sources);
    EXPECT_FALSE(sources->IsSet());
    EXPECT_EQ(nullptr, sources->GetValue());

    // The parser adds the help option itself; options not handed over are unknown.
    ASSERT_NE(nullptr, commandLine.Find('h'));
    EXPECT_EQ("help", commandLine.Find('h')->GetName());
    EXPECT_EQ(nullptr, commandLine.Find('c'));
    EXPECT_EQ(nullptr, commandLine.Find(std::string("controller")));
    // Even for an option the parser does not know, Lookup falls back on the default of the option
    // passed in.
    EXPECT_EQ("/dev/ttyS2", commandLine.Lookup('c', gControllerOption));
}

TEST(CommandLineTest, ShortOptionPiecesFollowTheArgumentKind) {
    struct Case {
        int letter;
        int argument;
        const char* piece;
    };
    // In getopt notation one colon means a required value and two an optional one. Argument kind 7
    // adds no colon, and the digit '1' and the code 0 yield an empty piece, so they add no short
    // option.
    const Case cases[] = {
        {'h', 0, "h"}, {'s', 1, "s:"}, {'o', 2, "o::"}, {'v', 7, "v"}, {'1', 1, ""}, {0, 0, ""},
    };
    for (const Case& c : cases) {
        sys::COption option("name", c.letter, c.argument, "default", "help");
        EXPECT_STREQ(c.piece, option.GetShortOption()) << c.letter << "/" << c.argument;
        EXPECT_FALSE(option.IsSet());
        // Being set is recorded apart from the value, so an option given without one counts as set
        // while GetValue stays null and the default remains available.
        option.Assign(nullptr);
        EXPECT_TRUE(option.IsSet());
        EXPECT_EQ(nullptr, option.GetValue());
        EXPECT_EQ("default", option.GetDefault());
    }
}

} // namespace
