// Attributes: an identifier after the attribute tag byte 0xF8 (one byte) or
// 0xF9 (two bytes, little-endian), bound to the data value before it. The same
// objects serve as the attribute slots that every operator expects.
#ifndef QUORPEL_PCL6_CATTRIBUTE_H
#define QUORPEL_PCL6_CATTRIBUTE_H

#include "pcl6/CBaseTag.h"
#include "pcl6/CByteCursor.h"
#include "pcl6/CDataType.h"

#include "pcl6/CTagPool.h"

#include <cstdint>
#include <type_traits>

namespace pcl6 {

class CAttribute : public CBaseTag {
public:
    CAttribute(const int& tag, const int& required) : CBaseTag(tag), ptRequired(required) {}
    // Reads the identifier bytes that follow the attribute tag byte.
    virtual bool Read(CByteCursor& cursor) = 0;
    virtual std::uint32_t GetId() const = 0;

    CDataTypePtr& Value() { return ptValue; }
    // A slot is satisfied when it has a value or need not have one.
    bool IsSatisfied() const { return ptValue || !ptRequired; }

protected:
    int ptRequired;
    CDataTypePtr ptValue;
};

template <int TAG>
class CAttributeTag : public CAttribute {
    static_assert(TAG == 248 || TAG == 249, "attribute tags are 0xF8 and 0xF9");

public:
    typedef typename std::conditional<TAG == 248, std::uint8_t, std::uint16_t>::type IdType;

    CAttributeTag(const int& required, const IdType& id) : CAttribute(TAG, required), pvId(id) {}
    bool Read(CByteCursor& cursor) override {
        std::uint32_t bits = 0;
        const bool complete = cursor.ReadLittleEndian<sizeof(IdType)>(bits);
        pvId = static_cast<IdType>(bits);
        return complete;
    }
    std::uint32_t GetId() const override { return pvId; }

private:
    IdType pvId;
};

// The identifier of an attribute, asked of its class without a virtual call:
// its tag code tells which of the two it is.
inline std::uint32_t IdOf(const CAttribute& attribute) {
    return attribute.GetTag() == 248
               ? static_cast<const CAttributeTag<248>&>(attribute).CAttributeTag<248>::GetId()
               : static_cast<const CAttributeTag<249>&>(attribute).CAttributeTag<249>::GetId();
}

// Whether a slot must carry a value.
enum TRequired { OPTIONAL = 0, REQUIRED = 1 };

// The known attribute identifiers.
namespace attr {
enum TAttributeId : std::uint8_t {
    PALETTE_DEPTH = 0x02,
    COLOR_SPACE = 0x03,
    NULL_BRUSH = 0x04,
    NULL_PEN = 0x05,
    PALETTE_DATA = 0x06,
    PATTERN_SELECT_ID = 0x08,
    GRAY_LEVEL = 0x09,
    RGB_COLOR = 0x0B,
    PATTERN_ORIGIN = 0x0C,
    NEW_DESTINATION_SIZE = 0x0D,
    PRIMARY_ARRAY = 0x0E,
    PRIMARY_DEPTH = 0x0F,
    DEVICE_MATRIX = 0x21,
    DITHER_MATRIX_DATA_TYPE = 0x22,
    DITHER_ORIGIN = 0x23,
    MEDIA_DESTINATION = 0x24,
    MEDIA_SIZE = 0x25,
    MEDIA_SOURCE = 0x26,
    MEDIA_TYPE = 0x27,
    ORIENTATION = 0x28,
    PAGE_ANGLE = 0x29,
    PAGE_ORIGIN = 0x2A,
    PAGE_SCALE = 0x2B,
    ROP3 = 0x2C,
    TX_MODE = 0x2D,
    CUSTOM_MEDIA_SIZE = 0x2F,
    CUSTOM_MEDIA_SIZE_UNITS = 0x30,
    PAGE_COPIES = 0x31,
    DITHER_MATRIX_SIZE = 0x32,
    DITHER_MATRIX_DEPTH = 0x33,
    SIMPLEX_PAGE_MODE = 0x34,
    DUPLEX_PAGE_MODE = 0x35,
    DUPLEX_PAGE_SIDE = 0x36,
    ARC_DIRECTION = 0x41,
    BOUNDING_BOX = 0x42,
    DASH_OFFSET = 0x43,
    ELLIPSE_DIMENSION = 0x44,
    END_POINT = 0x45,
    FILL_MODE = 0x46,
    LINE_CAP_STYLE = 0x47,
    LINE_JOIN_STYLE = 0x48,
    MITER_LENGTH = 0x49,
    LINE_DASH_STYLE = 0x4A,
    PEN_WIDTH = 0x4B,
    POINT = 0x4C,
    NUMBER_OF_POINTS = 0x4D,
    SOLID_LINE = 0x4E,
    START_POINT = 0x4F,
    POINT_TYPE = 0x50,
    CONTROL_POINT1 = 0x51,
    CONTROL_POINT2 = 0x52,
    CLIP_REGION = 0x53,
    CLIP_MODE = 0x54,
    COLOR_DEPTH = 0x62,
    BLOCK_HEIGHT = 0x63,
    COLOR_MAPPING = 0x64,
    COMPRESS_MODE = 0x65,
    DESTINATION_BOX = 0x66,
    DESTINATION_SIZE = 0x67,
    PATTERN_PERSISTENCE = 0x68,
    PATTERN_DEFINE_ID = 0x69,
    SOURCE_HEIGHT = 0x6B,
    SOURCE_WIDTH = 0x6C,
    START_LINE = 0x6D,
    PAD_BYTES_MULTIPLE = 0x6E,
    BLOCK_BYTE_LENGTH = 0x6F,
    NUMBER_OF_SCAN_LINES = 0x73,
    UNNAMED_0X78 = 0x78,
    COMMENT_DATA = 0x81,
    DATA_ORG = 0x82,
    MEASURE = 0x86,
    SOURCE_TYPE = 0x88,
    UNITS_PER_MEASURE = 0x89,
    STREAM_NAME = 0x8B,
    STREAM_DATA_LENGTH = 0x8C,
    ERROR_REPORT = 0x8F,
    VU_EXTENSION = 0x91,
    VU_DATA_LENGTH = 0x92,
    VU_ATTR1 = 0x93,
    VU_ATTR2 = 0x94,
    VU_ATTR3 = 0x95,
    VU_ATTR4 = 0x96,
    VU_ATTR5 = 0x97,
    VU_ATTR6 = 0x98,
    VU_ATTR7 = 0x99,
    VU_ATTR8 = 0x9A,
    VU_ATTR9 = 0x9B,
    VU_ATTR10 = 0x9C,
    VU_ATTR11 = 0x9D,
    VU_ATTR12 = 0x9E,
    CHAR_ANGLE = 0xA1,
    CHAR_CODE = 0xA2,
    CHAR_DATA_SIZE = 0xA3,
    CHAR_SCALE = 0xA4,
    CHAR_SHEAR = 0xA5,
    CHAR_SIZE = 0xA6,
    FONT_HEADER_LENGTH = 0xA7,
    FONT_NAME = 0xA8,
    FONT_FORMAT = 0xA9,
    SYMBOL_SET = 0xAA,
    TEXT_DATA = 0xAB,
    CHAR_SUB_MODE_ARRAY = 0xAC,
    X_SPACING_DATA = 0xAF,
    Y_SPACING_DATA = 0xB0,
    CHAR_BOLD_VALUE = 0xB1,
};

// The 105 known identifiers in ascending order.
constexpr std::uint8_t KNOWN[] = {
    0x02, 0x03, 0x04, 0x05, 0x06, 0x08, 0x09, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x21, 0x22, 0x23,
    0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2F, 0x30, 0x31, 0x32, 0x33,
    0x34, 0x35, 0x36, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C,
    0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53, 0x54, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68,
    0x69, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x73, 0x78, 0x81, 0x82, 0x86, 0x88, 0x89, 0x8B, 0x8C,
    0x8F, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E,
    0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAF, 0xB0, 0xB1};

constexpr bool IsKnown(std::uint8_t id, std::size_t from = 0) {
    return from < sizeof(KNOWN) && (KNOWN[from] == id || IsKnown(id, from + 1));
}
} // namespace attr

// The stream factory: 0xF8 and 0xF9 make an attribute whose identifier is
// still to be read; any other byte gives an empty pointer.
CAttributePtr CreateAttributeTag(const std::uint8_t& tag);

// The slot factory: one per known identifier.
template <std::uint8_t ID>
CAttributePtr CreateAttribute(const int& required) {
    static_assert(attr::IsKnown(ID), "no attribute has this identifier");
    return MakeTag<CAttributeTag<248>>(required, ID);
}

// The slot that every operator object expecting ID with this flag holds. An
// operator binds its slots only while it judges its attribute list and
// releases the values before it returns, so between two judgements every
// slot is in the state in which it was made, and one object serves all
// operators. It is kept on the heap, not in the tag pool, as it outlives every
// tag list.
template <std::uint8_t ID, int REQUIRED_FLAG>
const CAttributePtr& SharedSlot() {
    static_assert(attr::IsKnown(ID), "no attribute has this identifier");
    static const CAttributePtr slot = boost::make_shared<CAttributeTag<248>>(REQUIRED_FLAG, ID);
    return slot;
}

} // namespace pcl6

#endif
