/*
 * Runs CCheckName over good and bad names and checks both its answer and its warning. The two are
 * separate: blanksInfo.txt is rejected without a word, while the other misfits log one line each.
 */
#include "classes/CCheckName.h"
#include "BlankTestSupport.h"
#include "classes/Constants.h"

#include <gtest/gtest.h>

using testsupport::CountOccurrences;
using testsupport::LogCapture;

TEST(CCheckName, AcceptsBlankNamesAndWarnsAboutOthers) {
    const struct {
        std::string name;
        bool blank;
        bool warned;
    } cases[] = {
        {"blank_000.prn", true, false},
        {"blank_999.prn", true, false},
        {"blank_042.prn", true, false},
        {"blank_12.prn", false, true},
        {"Blank_012.prn", false, true},
        {"blank_012.PRN", false, true},
        {"blank_0123.prn", false, true},
        {"blank_a12.prn", false, true},
        {"blank_012.prnx", false, true},
        {"blank_???.prn", false, true},
        {"", false, true},
        {"blanksInfo.txt", false, false},
        {"blanksInfo.txt.tmp", false, true},
        {std::string("blank_012.prn\0x", 15), false, true},
    };
    const std::string pattern = BLANK_PATTERN;
    const classes::CCheckName isBlank(pattern, '?');
    for (const auto& c : cases) {
        LogCapture log;
        EXPECT_EQ(isBlank(c.name), c.blank) << c.name;
        // The warning shows a name only up to a zero byte, although the last case is 15 bytes long
        // and rejected for what follows. Without a zero byte, find gives npos and the whole name
        // is used.
        const std::string warning = "CCheckName::operator(): The name \"" +
                                    c.name.substr(0, c.name.find('\0')) +
                                    "\" of blank is not correct.\n";
        EXPECT_EQ(CountOccurrences(log.Text(), "WARNING: "), c.warned ? 1 : 0) << c.name;
        EXPECT_EQ(CountOccurrences(log.Text(), warning), c.warned ? 1 : 0) << log.Text();
    }
}
