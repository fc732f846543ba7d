// Embedded data blocks of both length forms.
#include "PclFixtures.h"

#include "pcl6/CEmbedData.h"

#include <gtest/gtest.h>

#include <sstream>

using pclfixtures::Hex;

namespace {

TEST(EmbedData, OnlyTheTwoTagBytesMakeABlock) {
    for (int byte = 0; byte < 256; ++byte) {
        const pcl6::CEmbedTypePtr block = pcl6::CreateEmbedData(static_cast<std::uint8_t>(byte));
        EXPECT_EQ(byte == 0xFA || byte == 0xFB, static_cast<bool>(block)) << byte;
        if (block) {
            EXPECT_EQ(byte, block->GetTag());
            EXPECT_EQ(0u, block->Size());
            EXPECT_FALSE(block->IsCorrect());
        }
    }
}

// Read stops on the last payload byte, which the reader then steps over.
TEST(EmbedData, ReadStopsOnTheLastPayloadByte) {
    struct Case {
        const char* bytes;
        bool read;
        std::uint32_t size;   // bytes held: the payload without its last byte
        std::uint64_t offset; // where the cursor stands after Read
    };
    const Case cases[] = {
        {"FB 03 41 42 43 C0", true, 2, 4},
        {"FB 03 41 42 43", true, 2, 4},
        {"FA 02 00 00 00 41 42", true, 1, 6},
        {"FA 02 00 00 00 41 42 F8 28", true, 1, 6},
        {"FB 01 41", true, 0, 2},
        {"FA 01 00 00 00 41", true, 0, 5},
        {"FB 00", false, 0, 2},
        {"FB 00 41", false, 0, 2},
        {"FA 00 00 00 00 41", false, 0, 5},
        {"FB 05 41 42", false, 0, 2},          // payload cut short
        {"FB 02 41", false, 0, 2},             // last byte missing
        {"FB", false, 0, 1},                   // no length
        {"FA 05 00", false, 0, 3},             // length cut short
        {"FA FF FF FF FF 41 42", false, 0, 5}, // 4 GiB announced, two bytes there
    };
    for (const Case& c : cases) {
        const std::string bytes = Hex(c.bytes);
        pcl6::CByteCursor cursor(reinterpret_cast<const unsigned char*>(bytes.data()),
                                 bytes.size());
        const pcl6::CEmbedTypePtr block = pcl6::CreateEmbedData(cursor.Peek());
        ASSERT_TRUE(block) << c.bytes;
        cursor.Advance();
        EXPECT_EQ(c.read, block->Read(cursor)) << c.bytes;
        EXPECT_EQ(c.size, block->Size()) << c.bytes;
        EXPECT_EQ(c.size != 0, block->IsCorrect()) << c.bytes;
        EXPECT_EQ(c.offset, cursor.Offset()) << c.bytes;
    }
}

// The payload is stepped over: only its length and the count of the bytes
// before the last one stay.
TEST(EmbedData, PayloadIsSteppedOver) {
    const std::string bytes = Hex("FA 04 00 00 00 01 02 03 04 05");
    pcl6::CByteCursor cursor(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    pcl6::CEmbedData<250> block;
    cursor.Advance();
    ASSERT_TRUE(block.Read(cursor));
    EXPECT_EQ(4u, block.GetLength());
    EXPECT_EQ(3u, block.Size());
    EXPECT_TRUE(block.IsCorrect());
    EXPECT_EQ(4, cursor.Peek());
    EXPECT_EQ(8u, cursor.Offset());
}

// A payload longer than the cursor's buffer is stepped over across refills.
TEST(EmbedData, LongPayloadAcrossBufferRefills) {
    std::string bytes = Hex("FA 10 27 00 00"); // 10000 bytes
    for (int i = 0; i < 10000; ++i) {
        bytes += static_cast<char>(i & 0xFF);
    }
    bytes += Hex("C0");
    for (std::size_t bufferSize : {std::size_t(1), std::size_t(7), std::size_t(4096)}) {
        std::stringbuf source(bytes);
        pcl6::CByteCursor cursor(source, bytes.size(), bufferSize);
        pcl6::CEmbedData<250> block;
        cursor.Advance();
        ASSERT_TRUE(block.Read(cursor)) << bufferSize;
        EXPECT_EQ(9999u, block.Size());
        EXPECT_EQ(5u + 9999u, cursor.Offset());
        EXPECT_EQ(static_cast<unsigned char>(9999 & 0xFF), cursor.Peek());
    }
}

} // namespace
