// Text lines: reading through the line feed and splitting PJL commands.
#include "pcl6/CPjlOperator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// Makes the line object from the first byte and lets it read from there, giving back null if that
// byte starts no text line. Callers pass temporary strings and use the result after these are
// gone, so the line must hold its own copy of the text. offset, if given, receives how far the
// cursor moved.
pcl6::CPjlOperatorPtr ReadLine(const std::string& bytes, std::uint64_t* offset = nullptr) {
    pcl6::CByteCursor cursor(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    pcl6::CPjlOperatorPtr line = pcl6::CreatePjlOperator(cursor.Peek());
    if (line) {
        EXPECT_TRUE(line->Read(cursor));
    }
    if (offset != nullptr) {
        *offset = cursor.Offset();
    }
    return line;
}

TEST(Pjl, OnlyEscParenthesisAndAtStartALine) {
    for (int byte = 0; byte < 256; ++byte) {
        const pcl6::CPjlOperatorPtr line = pcl6::CreatePjlOperator(static_cast<std::uint8_t>(byte));
        // The bytes are ESC, the closing parenthesis and the at sign.
        EXPECT_EQ(byte == 27 || byte == 41 || byte == 64, static_cast<bool>(line)) << byte;
        if (line) {
            EXPECT_EQ(byte, line->GetTag());
            EXPECT_FALSE(line->IsCorrect()); // nothing read yet
        }
    }
}

TEST(Pjl, LineRunsThroughTheLineFeed) {
    struct Case {
        std::string bytes;
        std::string line;
        std::uint64_t offset;
    };
    // The line feed belongs to the line and nothing after it is consumed; without one, the line
    // ends with the data. A carriage return stays in the text. The last case has a zero byte
    // inside the line, so its strings are built with explicit lengths: 18 bytes in, 17 of them
    // read.
    const Case cases[] = {
        {"@PJL EOJ\nrest", "@PJL EOJ\n", 9},
        {"@PJL EOJ\r\n\x1b", "@PJL EOJ\r\n", 10},
        {"@PJL EOJ", "@PJL EOJ", 8},
        {"@\n", "@\n", 2},
        {"@", "@", 1},
        {"\x1b%-12345X@PJL SET DUPLEX=ON\n@PJL", "\x1b%-12345X@PJL SET DUPLEX=ON\n", 28},
        {std::string(") HP-PCL XL;2;0\0\n\xD1", 18), std::string(") HP-PCL XL;2;0\0\n", 17), 17},
    };
    for (const Case& c : cases) {
        std::uint64_t offset = 0;
        const pcl6::CPjlOperatorPtr line = ReadLine(c.bytes, &offset);
        ASSERT_TRUE(line) << c.bytes;
        EXPECT_EQ(c.line, line->GetLine());
        EXPECT_EQ(c.offset, offset) << c.bytes;
        EXPECT_TRUE(line->IsCorrect());
    }
}

TEST(Pjl, CommandLinesSplitIntoCommandVariableAndValue) {
    struct Case {
        const char* line;
        const char* command;
        const char* variable;
        const char* value;
    };
    // A word counts only once a separator follows it, so ON at the very end of the data gives no
    // value. The equals sign ends a variable with or without blanks around it, but directly after
    // SET it is itself taken as the variable. COMMENT has no variable: the rest of its line is the
    // value, with each run of blanks reduced to one.
    const Case cases[] = {
        {"@PJL SET DUPLEX = ON\n", "SET", "DUPLEX", "ON"},
        {"@PJL SET DUPLEX=ON\n", "SET", "DUPLEX", "ON"},
        {"@PJL SET DUPLEX  =  ON\n", "SET", "DUPLEX", "ON"},
        {"@PJL SET DUPLEX=ON\r\n", "SET", "DUPLEX", "ON"},
        {"@PJL\tSET\tDUPLEX\v=\fON\n", "SET", "DUPLEX", "ON"},
        {"@PJL SET RESOLUTION = 600\n", "SET", "RESOLUTION", "600"},
        {"@PJL ENTER LANGUAGE = PCLXL\n", "ENTER", "LANGUAGE", "PCLXL"},
        {"@PJL COMMENT A B\n", "COMMENT", "", "A B"},
        {"@PJL COMMENT   A    B  \n", "COMMENT", "", "A B"},
        {"@PJL EOJ\n", "EOJ", "", ""},
        {"@PJL\n", "", "", ""},
        {"@PJL", "", "", ""},
        {"@ABC\n", "", "", ""},
        {"@PJL SET DUPLEX = ON", "SET", "DUPLEX", ""}, // ON is followed by no separator
        {"@PJL SET DUPLEX =\n", "SET", "DUPLEX", ""},
        {"@PJL SET = ON\n", "SET", "=", ""},
        {"@PJL SET X = A B C\n", "SET", "X", "A B C"},
    };
    for (const Case& c : cases) {
        const pcl6::CPjlOperatorPtr line = ReadLine(c.line);
        ASSERT_TRUE(line);
        EXPECT_EQ(c.command, line->GetCommand()) << c.line;
        EXPECT_EQ(c.variable, line->GetVariable()) << c.line;
        EXPECT_EQ(c.value, line->GetValue()) << c.line;
    }
}

TEST(Pjl, OtherLinesAreNeverSplit) {
    // Both lines hold a complete SET DUPLEX command, so only their first byte keeps them from
    // being split.
    for (const char* text : {"\x1b%-12345X@PJL SET DUPLEX=ON\n", ") SET DUPLEX = ON\n"}) {
        const pcl6::CPjlOperatorPtr line = ReadLine(text);
        ASSERT_TRUE(line);
        EXPECT_EQ("", line->GetCommand());
        EXPECT_EQ("", line->GetVariable());
        EXPECT_EQ("", line->GetValue());
    }
}

} // namespace

// The reader looks for the duplex setting as a line goes by, without keeping
// the line; it must find it exactly where the line's command, variable and
// value say SET, DUPLEX and ON.
TEST(Pjl, DuplexLineAgreesWithTheSplit) {
    // Near misses such as SETX, DUPLE and on stand beside the real words. The empty word puts two
    // separators in a row, and the empty separator joins words, so that DUPLE and X can form
    // DUPLEX.
    const char* const words[] = {"@PJL",    "SET", "DUPLEX", "ON",  "=", "on", "OFF",  "SETX",
                                 "DUPLEXX", "@",   "X",      "ONE", "",  "S",  "DUPLE"};
    const char* const separators[] = {" ", "=", "  ", " = ", "\t", "\r\n", "\n", "\v", ""};
    std::mt19937 random(25);
    unsigned found = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string line = "@PJL ";
        // Words drawn at random would seldom form the whole command, so every third line starts
        // with most of it in place.
        if (n % 3 == 0) {
            line = "@PJL SET DUPLEX";
        }
        const int count = static_cast<int>(random() % 6);
        for (int i = 0; i < count; ++i) {
            line += separators[random() % (sizeof(separators) / sizeof(separators[0]))];
            line += words[random() % (sizeof(words) / sizeof(words[0]))];
        }
        // One line in four gets no line end added, which covers a last word that no separator
        // follows.
        if (random() % 4 != 0) {
            line += random() % 2 == 0 ? "\n" : "\r\n";
        }
        pcl6::CPjlOperator tag(pcl6::LINE_PJL_COMMAND);
        pcl6::CByteCursor cursor(reinterpret_cast<const unsigned char*>(line.data()), line.size());
        ASSERT_TRUE(tag.Read(cursor));
        const bool split =
            tag.GetCommand() == "SET" && tag.GetVariable() == "DUPLEX" && tag.GetValue() == "ON";
        // The line as read, in pieces of any size, as the cursor hands them
        // over.
        line = tag.GetLine();
        pcl6::CDuplexLine duplex;
        // Pieces of one to five bytes cut through the words, so CDuplexLine has to carry its state
        // from one Feed to the next. Each piece has at least one byte, so the loop ends.
        for (std::size_t at = 0; at < line.size();) {
            const std::size_t piece = std::min<std::size_t>(1 + random() % 5, line.size() - at);
            duplex.Feed(line.data() + at, piece);
            at += piece;
        }
        EXPECT_EQ(split, duplex.SetsDuplexOn()) << line;
        found += split ? 1 : 0;
    }
    // Without this, two sides that both always said no would agree on every line and pass.
    EXPECT_GT(found, 10u); // lines that set duplex on were among them
}
