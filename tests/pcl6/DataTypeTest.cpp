// Data values: which bytes make which objects, how the values are read and
// what an array may ask for.
#include "PclFixtures.h"

#include "pcl6/CDataType.h"
#include "pcl6/Disassemble.h"

#include <gtest/gtest.h>

#include <boost/pointer_cast.hpp>

#include <cmath>
#include <limits>

using pclfixtures::Hex;

namespace {

const unsigned char* Data(const std::string& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

// Makes the value of the first byte and reads the rest; the cursor stays
// available for the offset after the read.
struct ReadResult {
    pcl6::CDataTypePtr value;
    bool read = false;
    std::uint64_t offset = 0;
};

ReadResult ReadValue(const std::string& bytes) {
    ReadResult result;
    pcl6::CByteCursor cursor(Data(bytes), bytes.size());
    result.value = pcl6::CreateDataType(cursor.Peek());
    if (result.value) {
        cursor.Advance();
        result.read = result.value->Read(cursor);
    }
    result.offset = cursor.Offset();
    return result;
}

TEST(DataType, FactoryMakesExactlyTheTwentyFourTypes) {
    int made = 0;
    for (int byte = 0; byte < 256; ++byte) {
        const pcl6::CDataTypePtr value = pcl6::CreateDataType(static_cast<std::uint8_t>(byte));
        const int kind = byte & 0xF8;
        const bool isType =
            (kind == 192 || kind == 200 || kind == 208 || kind == 224) && (byte & 7) <= 5;
        EXPECT_EQ(isType, static_cast<bool>(value)) << "byte " << byte;
        if (value) {
            EXPECT_EQ(byte, value->GetTag());
            ++made;
        }
    }
    EXPECT_EQ(24, made);
    for (int reserved : {0xC6, 0xC7, 0xCE, 0xCF, 0xD6, 0xD7, 0xE6, 0xE7}) {
        EXPECT_FALSE(pcl6::CreateDataType(static_cast<std::uint8_t>(reserved))) << reserved;
    }
}

TEST(DataType, SingleValuesAreLittleEndian) {
    struct Case {
        const char* bytes;
        bool read;
        std::uint32_t asUInt;
    };
    const Case cases[] = {
        {"C0 7F", true, 0x7F},
        {"C1 34 12", true, 4660},
        {"C2 78 56 34 12", true, 0x12345678},
        {"C3 FF FF", true, 4294967295u},
        {"C3 FE 7F", true, 32766},
        {"C4 FE FF FF FF", true, 4294967294u},
        {"C5 00 00 C0 3F", true, 1},           // 1.5
        {"C5 00 00 C0 BF", true, 4294967295u}, // -1.5 truncates to -1
        {"C5 00 00 80 7F", true, 4294967295u}, // +inf held at the top of the range
        {"C5 00 00 80 FF", true, 0},           // -inf held at the bottom: low bits 0
        {"C5 00 00 C0 7F", true, 0},           // NaN
        {"C5 00 00 80 5F", true, 4294967295u}, // 2^64 is held at the top of the range
        {"C5 00 00 80 4F", true, 0},           // 2^32: low 32 bits are 0
        {"C1 34", false, 0x34},                // cut short: the bytes there are kept
        {"C2 01 02 03", false, 0x030201},
        {"C0", false, 0},
    };
    for (const Case& c : cases) {
        const ReadResult r = ReadValue(Hex(c.bytes));
        ASSERT_TRUE(r.value) << c.bytes;
        EXPECT_EQ(c.read, r.read) << c.bytes;
        EXPECT_EQ(c.asUInt, r.value->AsUInt()) << c.bytes;
        EXPECT_EQ(Hex(c.bytes).size(), r.offset) << c.bytes;
    }
    const ReadResult real = ReadValue(Hex("C5 00 00 C0 3F"));
    EXPECT_FLOAT_EQ(1.5f,
                    (boost::static_pointer_cast<pcl6::CData<192, 5>>(real.value)->GetValue()));
    const ReadResult sint = ReadValue(Hex("C3 FF FF"));
    EXPECT_EQ(-1, (boost::static_pointer_cast<pcl6::CData<192, 3>>(sint.value)->GetValue()));
}

TEST(DataType, PairsAndBoxesReadEveryValueAndFailWhenCut) {
    const ReadResult pair = ReadValue(Hex("D1 01 00 02 00"));
    ASSERT_TRUE(pair.read);
    const auto xy = boost::static_pointer_cast<pcl6::CData<208, 1>>(pair.value);
    EXPECT_EQ(1, xy->GetX());
    EXPECT_EQ(2, xy->GetY());
    EXPECT_EQ(0u, pair.value->AsUInt());

    const ReadResult box = ReadValue(Hex("E3 01 00 FF FF 03 00 FC FF"));
    ASSERT_TRUE(box.read);
    const auto b = boost::static_pointer_cast<pcl6::CData<224, 3>>(box.value);
    EXPECT_EQ(1, b->GetValue(0));
    EXPECT_EQ(-1, b->GetValue(1));
    EXPECT_EQ(3, b->GetValue(2));
    EXPECT_EQ(-4, b->GetValue(3));
    EXPECT_EQ(0u, box.value->AsUInt());

    for (const char* cut : {"D1 01 00", "D1 01 00 02", "D5 00 00 80", "E0 01 02 03", "E2",
                            "E5 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80"}) {
        const ReadResult r = ReadValue(Hex(cut));
        ASSERT_TRUE(r.value) << cut;
        EXPECT_FALSE(r.read) << cut;
    }
}

TEST(DataType, ArraysReadTheirCountThenTheElements) {
    const ReadResult bytes = ReadValue(Hex("C8 C0 03 41 42 43 F8"));
    ASSERT_TRUE(bytes.read);
    const auto ubytes = boost::static_pointer_cast<pcl6::CData<200, 0>>(bytes.value);
    EXPECT_EQ((std::vector<std::uint8_t>{0x41, 0x42, 0x43}), ubytes->GetValues());
    EXPECT_EQ(0xC0, ubytes->GetLengthType()->GetTag());
    EXPECT_EQ(6u, bytes.offset);
    EXPECT_EQ(0u, bytes.value->AsUInt());

    const ReadResult words = ReadValue(Hex("C9 C1 02 00 34 12 78 56 F8"));
    ASSERT_TRUE(words.read);
    EXPECT_EQ((std::vector<std::uint16_t>{0x1234, 0x5678}),
              (boost::static_pointer_cast<pcl6::CData<200, 1>>(words.value)->GetValues()));

    const ReadResult reals = ReadValue(Hex("CD C0 02 00 00 C0 3F 00 00 80 BF F8"));
    ASSERT_TRUE(reals.read);
    EXPECT_EQ((std::vector<float>{1.5f, -1.0f}),
              (boost::static_pointer_cast<pcl6::CData<200, 5>>(reals.value)->GetValues()));

    // A count given as a pair, a box or an array counts 0.
    for (const char* zero : {"C8 D0 05 06 F8", "C8 E0 01 02 03 04 F8", "C8 C8 C0 01 07 F8"}) {
        const ReadResult r = ReadValue(Hex(zero));
        EXPECT_TRUE(r.read) << zero;
        EXPECT_TRUE(
            (boost::static_pointer_cast<pcl6::CData<200, 0>>(r.value)->GetValues().empty()));
    }
}

TEST(DataType, ArrayResultsAtTheEdges) {
    struct Case {
        const char* bytes;
        bool read;
        int error; // recorded by the array itself
    };
    const Case cases[] = {
        {"C8 C0 00 F8", true, 0},            // empty, something follows
        {"C8 C0 00", false, 0},              // empty at the very end
        {"C8 C0 03 41 42 43", false, 0},     // the last element is the last byte
        {"C8", false, 12},                   // no count at all
        {"C8 C0", false, 12},                // count type without its value
        {"C8 C1 03", false, 12},             // count cut short
        {"C8 C6 01", false, 12},             // reserved type as count
        {"C8 F8 01", false, 12},             // no data type as count
        {"C8 C0 04 41 42 43", false, 12},    // more elements than bytes left
        {"C9 C0 02 01 00 02", false, 12},    // two uint16 need four bytes, three left
        {"C9 C0 02 01 00 02 00", false, 0},  // they fit, but nothing follows
        {"C8 C3 FF FF F8", false, 12},       // sint16 -1 asks for 4 GiB
        {"CA C2 FF FF FF FF F8", false, 12}, // 0xFFFFFFFF uint32 elements: 16 GiB
        {"CD C5 00 00 80 7F F8", false, 12}, // infinite count
    };
    for (const Case& c : cases) {
        pcl6::gLastError = 0;
        const ReadResult r = ReadValue(Hex(c.bytes));
        ASSERT_TRUE(r.value) << c.bytes;
        EXPECT_EQ(c.read, r.read) << c.bytes;
        EXPECT_EQ(c.error, pcl6::gLastError) << c.bytes;
    }
}

TEST(DataType, ArrayCountsNestOnlyAFewLevels) {
    // C8 C8 ... C0 00: each array's count is the next array, the innermost has
    // a ubyte count 0 and all outer counts come to 0.
    for (int depth = 1; depth <= pcl6::MAX_ARRAY_NESTING + 2; ++depth) {
        std::string bytes(static_cast<std::size_t>(depth), '\xC8');
        bytes += Hex("C0 00 F8");
        pcl6::gLastError = 0;
        const ReadResult r = ReadValue(bytes);
        const bool allowed = depth <= pcl6::MAX_ARRAY_NESTING;
        EXPECT_EQ(allowed, r.read) << depth;
        EXPECT_EQ(allowed ? 0 : 12, pcl6::gLastError) << depth;
    }
    // A long run of array bytes fails without exhausting the stack.
    pcl6::gLastError = 0;
    const ReadResult r = ReadValue(std::string(1 << 20, '\xC8'));
    EXPECT_FALSE(r.read);
    EXPECT_EQ(12, pcl6::gLastError);
}

} // namespace
