// The byte cursor over a buffered stream: every way of reading gives the same
// bytes and offsets whatever the size of its buffer.
#include "PclFixtures.h"

#include "pcl6/CByteCursor.h"
#include "pcl6/Disassemble.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <ios>
#include <sstream>

namespace {

// Drives the cursor over in-memory streams and compares it with plain string arithmetic on the
// same bytes. The first two tests read one 314-byte sample in different ways, the third sets the
// announced size against the real length of the stream, and the last two hand a cursor to
// DisassembleStream and look at its results. Those results live in globals of pcl6, so they are
// checked before the next analysis replaces them. The sizes 1 to 7 are far smaller than the
// sample, while 64 KiB exceeds it.
const std::size_t BUFFER_SIZES[] = {1, 2, 3, 5, 7, 64 * 1024};

// 37 is odd, so i * 37 runs through all 256 byte values in the first 256 steps, zero and bytes
// above 0x7F included. The 14 inserted newlines, plus the one the sequence yields itself at i =
// 194 (7178 & 0xFF is 10), give lines of uneven length.
std::string Sample() {
    std::string bytes;
    for (int i = 0; i < 300; ++i) {
        bytes += static_cast<char>((i * 37) & 0xFF);
        if (i % 23 == 0) {
            bytes += '\n';
        }
    }
    return bytes;
}

TEST(Cursor, PeekAndAdvanceSeeEveryByte) {
    const std::string bytes = Sample();
    for (std::size_t bufferSize : BUFFER_SIZES) {
        // Reading uses up the stream, so each buffer size gets a fresh one.
        std::stringbuf source(bytes);
        pcl6::CByteCursor cursor(source, bytes.size(), bufferSize);
        std::string seen;
        while (!cursor.AtEnd()) {
            EXPECT_EQ(seen.size(), cursor.Offset());
            // Offset and Remaining add up to the announced size at each step.
            EXPECT_EQ(bytes.size() - seen.size(), cursor.Remaining());
            seen += static_cast<char>(cursor.Peek());
            cursor.Advance();
        }
        EXPECT_EQ(bytes, seen) << bufferSize;
        EXPECT_EQ(bytes.size(), cursor.Offset());
        EXPECT_EQ(0u, cursor.Remaining());
        cursor.Advance(); // at the end this changes nothing
        EXPECT_TRUE(cursor.AtEnd());
        EXPECT_EQ(bytes.size(), cursor.Offset());
    }
}

TEST(Cursor, ValuesBlocksAndLinesAcrossBufferBoundaries) {
    const std::string bytes = Sample();
    for (std::size_t bufferSize : BUFFER_SIZES) {
        std::stringbuf source(bytes);
        pcl6::CByteCursor cursor(source, bytes.size(), bufferSize);
        // The expected position, kept apart from the cursor. In the first round it goes from 0 to
        // 1 (value), 10 (block), 15 (skip) and 26 (the line ending in the newline at 25).
        std::size_t at = 0;
        // Values of every width, then a block, then lines, over and over.
        while (!cursor.AtEnd()) {
            std::uint32_t bits = 0;
            // The width follows the position: 0 gives 1 byte, 26 gives 3.
            const std::size_t width = 1 + at % 4;
            bool complete = false;
            switch (width) {
            case 1:
                complete = cursor.ReadLittleEndian<1>(bits);
                break;
            case 2:
                complete = cursor.ReadLittleEndian<2>(bits);
                break;
            case 3:
                complete = cursor.ReadLittleEndian<3>(bits);
                break;
            default:
                complete = cursor.ReadLittleEndian<4>(bits);
                break;
            }
            std::uint32_t expected = 0;
            // Near the end fewer bytes may be left than the width. The read then reports false,
            // yet it consumes those bytes and leaves them in the low part of bits.
            const std::size_t there = std::min(width, bytes.size() - at);
            for (std::size_t i = 0; i < there; ++i) {
                // Going through unsigned char keeps bytes from 0x80 up from being sign-extended
                // into the higher bits.
                expected |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]))
                            << (8 * i);
            }
            EXPECT_EQ(there == width, complete);
            EXPECT_EQ(expected, bits) << bufferSize << " at " << at;
            at += there;

            std::vector<unsigned char> block;
            const std::size_t taken = cursor.Append(block, 9);
            EXPECT_EQ(std::min<std::size_t>(9, bytes.size() - at), taken);
            EXPECT_EQ(bytes.substr(at, taken), std::string(block.begin(), block.end()));
            at += taken;

            const std::uint64_t skipped = cursor.Skip(5);
            EXPECT_EQ(std::min<std::size_t>(5, bytes.size() - at), skipped);
            at += static_cast<std::size_t>(skipped);
            EXPECT_EQ(at, cursor.Offset());

            std::string line;
            cursor.TakeLine(line);
            const std::size_t eol = bytes.find('\n', at);
            // A line keeps its newline, and the last one may lack it. With at already at the end,
            // find gives npos and substr an empty string, so TakeLine has to yield nothing there.
            const std::string expectedLine =
                eol == std::string::npos ? bytes.substr(at) : bytes.substr(at, eol - at + 1);
            EXPECT_EQ(expectedLine, line) << bufferSize << " at " << at;
            at += expectedLine.size();
            EXPECT_EQ(at, cursor.Offset());
        }
        EXPECT_EQ(bytes.size(), at);
    }
}

TEST(Cursor, ReadsOnlyTheAnnouncedSizeAndStopsAtAShortStream) {
    std::stringbuf longer("abcdef");
    // Announces 3 of the 6 bytes; with a buffer of 2 the block needs more than one filling.
    pcl6::CByteCursor first(longer, 3, 2);
    std::vector<unsigned char> taken;
    EXPECT_EQ(3u, first.Append(taken, 10));
    EXPECT_TRUE(first.AtEnd());

    std::stringbuf shorter("abc");
    pcl6::CByteCursor second(shorter, 10, 2);
    taken.clear();
    EXPECT_EQ(3u, second.Append(taken, 10));
    EXPECT_TRUE(second.AtEnd());
    // The 7 announced bytes that never came no longer count as remaining.
    EXPECT_EQ(0u, second.Remaining());

    std::stringbuf skipped("abcdef");
    pcl6::CByteCursor third(skipped, 10, 2);
    EXPECT_EQ(6u, third.Skip(100));
    EXPECT_TRUE(third.AtEnd());
    EXPECT_EQ(0u, third.Skip(1));
}

TEST(Cursor, AnalysisIsTheSameWhateverTheBuffer) {
    const std::string blank = pclfixtures::Blank(
        pclfixtures::Session(3) + pclfixtures::Hex("FA 05 00 00 00 01 02 03 04 05"),
        "@PJL SET DUPLEX=ON\n");
    for (std::size_t bufferSize : BUFFER_SIZES) {
        std::stringbuf source(blank);
        pcl6::CByteCursor cursor(source, blank.size(), bufferSize);
        ASSERT_TRUE(pcl6::DisassembleStream(cursor, static_cast<std::uint32_t>(blank.size()),
                                            nullptr, nullptr))
            << bufferSize << " code " << pcl6::gLastError;
        std::pair<std::uint32_t, std::uint32_t> result;
        ASSERT_TRUE(pcl6::CountPages(result));
        // Three pages printed on both sides take two sheets.
        EXPECT_EQ(std::make_pair(3u, 2u), result);
    }
    pcl6::EndDisassemble();
}

// A stream that delivers its first bytes and then fails to read, as a file
// stream does when its medium is taken away.
class CFailingBuffer : public std::streambuf {
public:
    CFailingBuffer(const std::string& bytes, std::size_t failAt)
        : pvBytes(bytes), pvFailAt(failAt) {}

protected:
    // Only block reads are served: the inherited underflow reports end of file for single
    // characters. The bytes before pvFailAt are delivered, if need be as a short count, and the
    // next call throws.
    std::streamsize xsgetn(char* out, std::streamsize count) override {
        if (pvAt >= pvFailAt) {
            throw std::ios_base::failure("read error");
        }
        // The subtraction cannot wrap: pvAt is below pvFailAt here, and n never carries it past
        // the end of pvBytes.
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count),
                                                    std::min(pvFailAt, pvBytes.size()) - pvAt);
        pvBytes.copy(out, n, pvAt);
        pvAt += n;
        return static_cast<std::streamsize>(n);
    }

private:
    std::string pvBytes;
    std::size_t pvFailAt;
    std::size_t pvAt = 0;
};

TEST(Cursor, ReadErrorFailsTheAnalysis) {
    // Bytes that cannot be read end the file early wherever they fall: code 4
    // once the first line was read, 2 before, never the code of the step that
    // happened to stand there.
    const std::string blank = pclfixtures::Blank(
        pclfixtures::Session(2) + pclfixtures::Hex("FA 08 00 00 00 01 02 03 04 05 06 07 08"));
    // Counted back from the end so that the failure falls among the payload bytes 01 to 08 when
    // UEL directly follows them.
    const std::size_t payload = blank.size() - std::strlen(pclfixtures::UEL) - 4;
    struct Case {
        std::size_t failAt;
        int code;
    };
    for (const Case& c : {Case{blank.size() - 3, 4}, Case{blank.size() / 2, 4}, Case{payload, 4},
                          Case{std::size_t(5), 2}, Case{0, 2}}) {
        CFailingBuffer source(blank, c.failAt);
        pcl6::CByteCursor cursor(source, blank.size(), 1);
        EXPECT_FALSE(pcl6::DisassembleStream(cursor, static_cast<std::uint32_t>(blank.size()),
                                             nullptr, nullptr))
            << c.failAt;
        EXPECT_TRUE(cursor.ReadFailed());
        EXPECT_EQ(c.code, pcl6::gLastError) << c.failAt;
        // The buffer throws without setting errno, so EIO has to come from the reading side.
        EXPECT_EQ(EIO, pcl6::gLastReadError) << c.failAt;
        EXPECT_EQ(static_cast<std::int64_t>(c.failAt), pcl6::gLastErrorOffset) << c.failAt;
    }
    // Fails only if asked for more after the last byte, so success shows that nothing is read past
    // the announced size.
    CFailingBuffer whole(blank, blank.size());
    pcl6::CByteCursor cursor(whole, blank.size(), 1);
    EXPECT_TRUE(pcl6::DisassembleStream(cursor, static_cast<std::uint32_t>(blank.size()), nullptr,
                                        nullptr));
    EXPECT_FALSE(cursor.ReadFailed());
    // The cases above left EIO here; a successful analysis has to clear it.
    EXPECT_EQ(0, pcl6::gLastReadError);
    pcl6::EndDisassemble();
}

} // namespace
