// The help of every program of the package: each tool answers -h and --help
// alike with its usage on standard output and status 0; the daemon writes its
// one help line on standard error and ends with status 1.
#include "ControllerHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::RunTool;
using testsupport::ToolResult;

TEST(ToolHelp, EveryToolAnswersBothHelpOptionsWithItsUsage) {
    const struct {
        const char* tool;
        std::vector<std::string> before; // words before the help option
        const char* usage;               // how the usage begins
    } cases[] = {
        {"quorpelctl", {}, "usage: quorpelctl -c DEVICE"},
        {"quorpeld-notify", {}, "usage: quorpeld-notify "},
        {"blankinfo", {}, "Usage: blankinfo FILE..."},
        {"quorpel-tally", {}, "usage: quorpel-tally "},
        {"quorpel-blankset", {}, "Usage: quorpel-blankset build DIR"},
        {"quorpel-blankset", {"build"}, "Usage: quorpel-blankset build DIR"},
    };
    for (const auto& c : cases) {
        for (const char* option : {"-h", "--help"}) {
            std::vector<std::string> args = c.before;
            args.push_back(option);
            SCOPED_TRACE(std::string(c.tool) + " " + (c.before.empty() ? "" : "build ") + option);
            const ToolResult result = RunTool(c.tool, args);
            EXPECT_EQ(0, result.status) << result.err;
            EXPECT_EQ(0u, result.out.find(c.usage)) << result.out;
            // The usage names the long form as well as the short one.
            EXPECT_NE(std::string::npos, result.out.find("-h, --help")) << result.out;
            EXPECT_EQ("", result.err);
        }
    }
    // The daemon's help line stays as it is.
    for (const char* option : {"-h", "--help"}) {
        SCOPED_TRACE(std::string("quorpeld ") + option);
        const ToolResult daemon = RunTool("quorpeld", {option});
        EXPECT_EQ(1, daemon.status);
        const std::string line = "Help. IS NOT IMPLEMENTATIONS\n";
        ASSERT_GE(daemon.err.size(), line.size()) << daemon.err;
        EXPECT_EQ(line, daemon.err.substr(daemon.err.size() - line.size()));
        EXPECT_EQ(std::string::npos, daemon.out.find("usage")) << daemon.out;
    }
}

} // namespace
