// Attribute identifiers in both forms, the slot factories and the satisfied
// test.
#include "PclFixtures.h"

#include "pcl6/CAttribute.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

using pclfixtures::Hex;

namespace {

// Checks how attribute tags are built from a byte stream and when a slot counts as satisfied.
// ReadAttribute runs a cursor over literal bytes: the tag byte picks the attribute object, which
// then reads its own identifier, and the result keeps the object, the verdict and the final
// offset. The remaining tests build attributes directly, by tag type or through the per-identifier
// factories, and compare those factories and IsKnown with a list of identifiers written out by
// hand.
struct ReadResult {
    pcl6::CAttributePtr attribute;
    bool read = false;
    std::uint64_t offset = 0;
};

// The tag byte is only peeked at first, so a byte that makes no attribute stays unconsumed and the
// offset remains 0. The offset is taken after a failed read too, which shows how far a truncated
// identifier got.
ReadResult ReadAttribute(const std::string& bytes) {
    ReadResult result;
    pcl6::CByteCursor cursor(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    result.attribute = pcl6::CreateAttributeTag(cursor.Peek());
    if (result.attribute) {
        cursor.Advance();
        result.read = result.attribute->Read(cursor);
    }
    result.offset = cursor.Offset();
    return result;
}

TEST(Attribute, OnlyTheTwoTagBytesMakeAnAttribute) {
    for (int byte = 0; byte < 256; ++byte) {
        const pcl6::CAttributePtr attribute =
            pcl6::CreateAttributeTag(static_cast<std::uint8_t>(byte));
        EXPECT_EQ(byte == 0xF8 || byte == 0xF9, static_cast<bool>(attribute)) << byte;
        if (attribute) {
            EXPECT_EQ(byte, attribute->GetTag());
            EXPECT_FALSE(attribute->Value());
            EXPECT_FALSE(attribute->IsSatisfied()); // required until a value comes
        }
    }
}

TEST(Attribute, IdentifiersInBothForms) {
    struct Case {
        const char* bytes;
        bool read;
        std::uint32_t id;
        std::uint64_t offset;
    };
    // Offsets include the tag byte. The two-byte form is low byte first: F9 34 12 gives 0x1234 at
    // offset 3, and a following 43 is left unread. A cut-off F9 28 fails, yet has already stored
    // 40 and moved to offset 2.
    const Case cases[] = {
        {"F8 28", true, 40, 2},        {"F8 FF", true, 255, 2},          {"F9 28 00", true, 40, 3},
        {"F9 34 12", true, 0x1234, 3}, {"F9 FF FF 43", true, 0xFFFF, 3}, {"F8", false, 0, 1},
        {"F9", false, 0, 1},           {"F9 28", false, 40, 2},
    };
    for (const Case& c : cases) {
        const ReadResult r = ReadAttribute(Hex(c.bytes));
        ASSERT_TRUE(r.attribute) << c.bytes;
        EXPECT_EQ(c.read, r.read) << c.bytes;
        EXPECT_EQ(c.id, r.attribute->GetId()) << c.bytes;
        EXPECT_EQ(c.offset, r.offset) << c.bytes;
    }
}

TEST(Attribute, SatisfiedByAValueOrWhenOptional) {
    pcl6::CAttributeTag<248> required(pcl6::REQUIRED, 0x28);
    pcl6::CAttributeTag<248> optional(pcl6::OPTIONAL, 0x28);
    EXPECT_FALSE(required.IsSatisfied());
    EXPECT_TRUE(optional.IsSatisfied());
    // Value() gives access to the slot itself, so assigning through it is enough; the data type
    // has read no bytes at this point.
    required.Value() = pcl6::CreateDataType(0xC0);
    EXPECT_TRUE(required.IsSatisfied());
    pcl6::CAttributeTag<249> wide(pcl6::REQUIRED, 0x1234);
    EXPECT_EQ(0x1234u, wide.GetId());
    EXPECT_EQ(249, wide.GetTag());
}

// The identifier is a template argument, so a run-time loop could not supply it; the index pack
// expands to one factory call per table row.
template <std::size_t... I>
std::set<std::uint32_t> MakeEveryKnown(int required, std::index_sequence<I...>) {
    const pcl6::CAttributePtr made[] = {
        pcl6::CreateAttribute<pcl6::attr::ATTRIBUTES[I].id>(required)...};
    std::set<std::uint32_t> ids;
    for (const pcl6::CAttributePtr& attribute : made) {
        EXPECT_EQ(248, attribute->GetTag());
        EXPECT_FALSE(attribute->Value());
        EXPECT_EQ(required == pcl6::OPTIONAL, attribute->IsSatisfied());
        ids.insert(attribute->GetId());
    }
    return ids;
}

TEST(Attribute, OneSlotFactoryPerKnownIdentifier) {
    constexpr std::size_t count =
        sizeof(pcl6::attr::ATTRIBUTES) / sizeof(pcl6::attr::ATTRIBUTES[0]);
    ASSERT_EQ(105u, count);
    // The list in numbers: 2-6, 8, 9, 11-15, 33-45, 47-54, 65-84, 98-105,
    // 107-111, 115, 120, 129, 130, 134, 136, 137, 139, 140, 143, 145-158,
    // 161-172, 175-177.
    std::set<std::uint32_t> expected;
    const std::pair<int, int> ranges[] = {
        {2, 6},     {8, 9},     {11, 15},   {33, 45},   {47, 54},   {65, 84},
        {98, 105},  {107, 111}, {115, 115}, {120, 120}, {129, 130}, {134, 134},
        {136, 137}, {139, 140}, {143, 143}, {145, 158}, {161, 172}, {175, 177}};
    for (const auto& range : ranges) {
        for (int id = range.first; id <= range.second; ++id) {
            expected.insert(static_cast<std::uint32_t>(id));
        }
    }
    // The ranges add up to 105 identifiers, as many as the table has rows, so a duplicated row
    // would leave the set one short and fail here.
    EXPECT_EQ(expected, MakeEveryKnown(pcl6::REQUIRED, std::make_index_sequence<count>()));
    EXPECT_EQ(expected, MakeEveryKnown(pcl6::OPTIONAL, std::make_index_sequence<count>()));
    // Covers the gaps as well: 7 lies between 2-6 and 8-9, so IsKnown must reject it.
    for (int id = 0; id < 256; ++id) {
        EXPECT_EQ(expected.count(static_cast<std::uint32_t>(id)) == 1,
                  pcl6::attr::IsKnown(static_cast<std::uint8_t>(id)))
            << id;
    }
}

} // namespace
