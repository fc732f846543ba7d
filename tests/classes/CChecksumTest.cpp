// The running checksum that the scan and the print share: the worked values,
// any split of the bytes into pieces, and the print's sum of a blank that
// takes several reads equal to the scan's.
#include "classes/CChecksum.h"
#include "BlankTestSupport.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "classes/CBlank.h"
#include "classes/CPrintSpool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

std::uint32_t SumOf(const std::string& bytes, const std::vector<size_t>& pieces) {
    classes::CChecksum checksum;
    size_t at = 0;
    for (const size_t piece : pieces) {
        checksum.Add(reinterpret_cast<const unsigned char*>(bytes.data()) + at, piece);
        at += piece;
    }
    checksum.Add(reinterpret_cast<const unsigned char*>(bytes.data()) + at, bytes.size() - at);
    return checksum.Sum();
}

TEST(ChecksumTest, WorkedValuesHoldWhateverThePieces) {
    const struct {
        std::string bytes;
        std::uint32_t sum;
    } cases[] = {
        {"", 0},
        {"abc", 0x00636261u},
        {"abcde", 0x646362C6u},
        {"\xFF", 0xFFFFFFFFu},
        {"\x80\x80", 0xFFFF7F80u},
        {std::string("\xFF\x00\x00\x00", 4), 0xFFFFFFFFu},
        {std::string("\x00\x00\x00\x00\xFF", 5), 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        EXPECT_EQ(c.sum, SumOf(c.bytes, {}));
        for (size_t split = 0; split <= c.bytes.size(); ++split) {
            EXPECT_EQ(c.sum, SumOf(c.bytes, {split}));
        }
    }
}

TEST(ChecksumTest, PiecesOfAnySizeSumAsTheWholeDoes) {
    std::mt19937 random(7);
    std::string bytes(100003, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    // Byte by byte: the definition itself.
    std::uint32_t expected = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const std::uint32_t value = static_cast<std::uint32_t>(
            static_cast<std::int32_t>(static_cast<signed char>(bytes[i])));
        expected += value << (8 * (i % 4));
    }
    EXPECT_EQ(expected, SumOf(bytes, {}));
    for (int round = 0; round < 20; ++round) {
        std::vector<size_t> pieces;
        size_t left = bytes.size();
        while (left > 0) {
            const size_t piece = std::min<size_t>(left, random() % 37);
            pieces.push_back(piece);
            left -= piece;
        }
        EXPECT_EQ(expected, SumOf(bytes, pieces)) << "round " << round;
    }
}

// A blank larger than the spool's read buffer, of every byte value: the sum
// of the bytes as printed is the scan's checksum of the file.
TEST(ChecksumTest, ThePrintSumsABlankOfManyReadsAsTheScanDoes) {
    testsupport::LogCapture log;
    testsupport::TempDir dir;
    std::string bytes(3 * 128 * 1024 + 5, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    testsupport::WriteFile(dir.File("blank_004.prn"), bytes);
    classes::CBlank blank("blank_004.prn");
    unsigned int scanned = 0;
    ASSERT_TRUE(blank.CRC(dir.Path(), &scanned));
    testsupport::WriteFile(dir.File("printer"), "");
    classes::CPrintSpool spool;
    ASSERT_TRUE(spool.Initialize(testsupport::DaemonCommandLine({"-p", dir.File("printer")})));
    ASSERT_TRUE(spool.Print(dir.Path(), blank));
    const classes::PrintOutcome& outcome = spool.GetLastPrint();
    EXPECT_EQ(classes::PRINT_PRINTED, outcome.result);
    EXPECT_TRUE(outcome.copiedWhole);
    EXPECT_EQ(bytes.size(), outcome.copiedBytes);
    EXPECT_EQ(bytes.size(), outcome.blankBytes);
    EXPECT_EQ(scanned, outcome.copiedCrc);
    EXPECT_EQ(bytes, testsupport::ReadFile(dir.File("printer")));
}

} // namespace
