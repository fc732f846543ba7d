// Embedded data blocks of both length forms.
#include "PclFixtures.h"

#include "pcl6/CEmbedData.h"

#include <gtest/gtest.h>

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

TEST(EmbedData, PayloadIsKept) {
    const std::string bytes = Hex("FA 04 00 00 00 01 02 03 04");
    pcl6::CByteCursor cursor(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    pcl6::CEmbedData<250> block;
    cursor.Advance();
    ASSERT_TRUE(block.Read(cursor));
    EXPECT_EQ(4u, block.GetLength());
    EXPECT_EQ((std::vector<std::uint8_t>{1, 2, 3}), block.GetData());
    EXPECT_EQ(4, cursor.Peek());
}

} // namespace
