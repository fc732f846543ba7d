// Attributes: an identifier after the attribute tag byte 0xF8 (one byte) or
// 0xF9 (two bytes, little-endian), bound to the data value before it. The same
// objects serve as the attribute slots that every operator expects.
#ifndef QUORPEL_PCL6_CATTRIBUTE_H
#define QUORPEL_PCL6_CATTRIBUTE_H

#include "pcl6/CBaseTag.h"
#include "pcl6/CByteCursor.h"
#include "pcl6/CDataType.h"

#include <boost/make_shared.hpp>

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

// Reads the identifier of the attribute tag byte tag (0xF8 or 0xF9), least
// significant byte first; false when the stream ends inside it, with the bytes
// that were there in id.
inline bool ReadAttributeId(CByteCursor& cursor, std::uint8_t tag, std::uint32_t& id) {
    return tag == 0xF8 ? cursor.ReadLittleEndian<1>(id) : cursor.ReadLittleEndian<2>(id);
}

template <int TAG>
class CAttributeTag : public CAttribute {
    static_assert(TAG == 248 || TAG == 249, "attribute tags are 0xF8 and 0xF9");

public:
    typedef typename std::conditional<TAG == 248, std::uint8_t, std::uint16_t>::type IdType;

    CAttributeTag(const int& required, const IdType& id) : CAttribute(TAG, required), pvId(id) {}
    bool Read(CByteCursor& cursor) override {
        std::uint32_t bits = 0;
        const bool complete = ReadAttributeId(cursor, TAG, bits);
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

// The known attribute identifiers, ascending: the name used in code, the
// identifier and the published name (none for 0x78). The identifiers, the
// table of known ones and their names all come from this one list.
// clang-format off
#define QUORPEL_PCL6_ATTRIBUTES(X) \
    X(PALETTE_DEPTH, 0x02, "PaletteDepth") \
    X(COLOR_SPACE, 0x03, "ColorSpace") \
    X(NULL_BRUSH, 0x04, "NullBrush") \
    X(NULL_PEN, 0x05, "NullPen") \
    X(PALETTE_DATA, 0x06, "PaletteData") \
    X(PATTERN_SELECT_ID, 0x08, "PatternSelectID") \
    X(GRAY_LEVEL, 0x09, "GrayLevel") \
    X(RGB_COLOR, 0x0B, "RGBColor") \
    X(PATTERN_ORIGIN, 0x0C, "PatternOrigin") \
    X(NEW_DESTINATION_SIZE, 0x0D, "NewDestinationSize") \
    X(PRIMARY_ARRAY, 0x0E, "PrimaryArray") \
    X(PRIMARY_DEPTH, 0x0F, "PrimaryDepth") \
    X(DEVICE_MATRIX, 0x21, "DeviceMatrix") \
    X(DITHER_MATRIX_DATA_TYPE, 0x22, "DitherMatrixDataType") \
    X(DITHER_ORIGIN, 0x23, "DitherOrigin") \
    X(MEDIA_DESTINATION, 0x24, "MediaDestination") \
    X(MEDIA_SIZE, 0x25, "MediaSize") \
    X(MEDIA_SOURCE, 0x26, "MediaSource") \
    X(MEDIA_TYPE, 0x27, "MediaType") \
    X(ORIENTATION, 0x28, "Orientation") \
    X(PAGE_ANGLE, 0x29, "PageAngle") \
    X(PAGE_ORIGIN, 0x2A, "PageOrigin") \
    X(PAGE_SCALE, 0x2B, "PageScale") \
    X(ROP3, 0x2C, "ROP3") \
    X(TX_MODE, 0x2D, "TxMode") \
    X(CUSTOM_MEDIA_SIZE, 0x2F, "CustomMediaSize") \
    X(CUSTOM_MEDIA_SIZE_UNITS, 0x30, "CustomMediaSizeUnits") \
    X(PAGE_COPIES, 0x31, "PageCopies") \
    X(DITHER_MATRIX_SIZE, 0x32, "DitherMatrixSize") \
    X(DITHER_MATRIX_DEPTH, 0x33, "DitherMatrixDepth") \
    X(SIMPLEX_PAGE_MODE, 0x34, "SimplexPageMode") \
    X(DUPLEX_PAGE_MODE, 0x35, "DuplexPageMode") \
    X(DUPLEX_PAGE_SIDE, 0x36, "DuplexPageSide") \
    X(ARC_DIRECTION, 0x41, "ArcDirection") \
    X(BOUNDING_BOX, 0x42, "BoundingBox") \
    X(DASH_OFFSET, 0x43, "DashOffset") \
    X(ELLIPSE_DIMENSION, 0x44, "EllipseDimension") \
    X(END_POINT, 0x45, "EndPoint") \
    X(FILL_MODE, 0x46, "FillMode") \
    X(LINE_CAP_STYLE, 0x47, "LineCapStyle") \
    X(LINE_JOIN_STYLE, 0x48, "LineJoinStyle") \
    X(MITER_LENGTH, 0x49, "MiterLength") \
    X(LINE_DASH_STYLE, 0x4A, "LineDashStyle") \
    X(PEN_WIDTH, 0x4B, "PenWidth") \
    X(POINT, 0x4C, "Point") \
    X(NUMBER_OF_POINTS, 0x4D, "NumberOfPoints") \
    X(SOLID_LINE, 0x4E, "SolidLine") \
    X(START_POINT, 0x4F, "StartPoint") \
    X(POINT_TYPE, 0x50, "PointType") \
    X(CONTROL_POINT1, 0x51, "ControlPoint1") \
    X(CONTROL_POINT2, 0x52, "ControlPoint2") \
    X(CLIP_REGION, 0x53, "ClipRegion") \
    X(CLIP_MODE, 0x54, "ClipMode") \
    X(COLOR_DEPTH, 0x62, "ColorDepth") \
    X(BLOCK_HEIGHT, 0x63, "BlockHeight") \
    X(COLOR_MAPPING, 0x64, "ColorMapping") \
    X(COMPRESS_MODE, 0x65, "CompressMode") \
    X(DESTINATION_BOX, 0x66, "DestinationBox") \
    X(DESTINATION_SIZE, 0x67, "DestinationSize") \
    X(PATTERN_PERSISTENCE, 0x68, "PatternPersistence") \
    X(PATTERN_DEFINE_ID, 0x69, "PatternDefineID") \
    X(SOURCE_HEIGHT, 0x6B, "SourceHeight") \
    X(SOURCE_WIDTH, 0x6C, "SourceWidth") \
    X(START_LINE, 0x6D, "StartLine") \
    X(PAD_BYTES_MULTIPLE, 0x6E, "PadBytesMultiple") \
    X(BLOCK_BYTE_LENGTH, 0x6F, "BlockByteLength") \
    X(NUMBER_OF_SCAN_LINES, 0x73, "NumberOfScanLines") \
    X(UNNAMED_0X78, 0x78, nullptr) \
    X(COMMENT_DATA, 0x81, "CommentData") \
    X(DATA_ORG, 0x82, "DataOrg") \
    X(MEASURE, 0x86, "Measure") \
    X(SOURCE_TYPE, 0x88, "SourceType") \
    X(UNITS_PER_MEASURE, 0x89, "UnitsPerMeasure") \
    X(STREAM_NAME, 0x8B, "StreamName") \
    X(STREAM_DATA_LENGTH, 0x8C, "StreamDataLength") \
    X(ERROR_REPORT, 0x8F, "ErrorReport") \
    X(VU_EXTENSION, 0x91, "VUExtension") \
    X(VU_DATA_LENGTH, 0x92, "VUDataLength") \
    X(VU_ATTR1, 0x93, "VUAttr1") \
    X(VU_ATTR2, 0x94, "VUAttr2") \
    X(VU_ATTR3, 0x95, "VUAttr3") \
    X(VU_ATTR4, 0x96, "VUAttr4") \
    X(VU_ATTR5, 0x97, "VUAttr5") \
    X(VU_ATTR6, 0x98, "VUAttr6") \
    X(VU_ATTR7, 0x99, "VUAttr7") \
    X(VU_ATTR8, 0x9A, "VUAttr8") \
    X(VU_ATTR9, 0x9B, "VUAttr9") \
    X(VU_ATTR10, 0x9C, "VUAttr10") \
    X(VU_ATTR11, 0x9D, "VUAttr11") \
    X(VU_ATTR12, 0x9E, "VUAttr12") \
    X(CHAR_ANGLE, 0xA1, "CharAngle") \
    X(CHAR_CODE, 0xA2, "CharCode") \
    X(CHAR_DATA_SIZE, 0xA3, "CharDataSize") \
    X(CHAR_SCALE, 0xA4, "CharScale") \
    X(CHAR_SHEAR, 0xA5, "CharShear") \
    X(CHAR_SIZE, 0xA6, "CharSize") \
    X(FONT_HEADER_LENGTH, 0xA7, "FontHeaderLength") \
    X(FONT_NAME, 0xA8, "FontName") \
    X(FONT_FORMAT, 0xA9, "FontFormat") \
    X(SYMBOL_SET, 0xAA, "SymbolSet") \
    X(TEXT_DATA, 0xAB, "TextData") \
    X(CHAR_SUB_MODE_ARRAY, 0xAC, "CharSubModeArray") \
    X(X_SPACING_DATA, 0xAF, "XSpacingData") \
    X(Y_SPACING_DATA, 0xB0, "YSpacingData") \
    X(CHAR_BOLD_VALUE, 0xB1, "CharBoldValue")
// clang-format on

namespace attr {

#define QUORPEL_ATTRIBUTE_ID(NAME, ID, TEXT) NAME = ID,
enum TAttributeId : std::uint8_t { QUORPEL_PCL6_ATTRIBUTES(QUORPEL_ATTRIBUTE_ID) };
#undef QUORPEL_ATTRIBUTE_ID

struct CAttributeRow {
    std::uint8_t id;
    const char* name; // the published name; nullptr for 0x78, which has none
};

#define QUORPEL_ATTRIBUTE_ROW(NAME, ID, TEXT) {ID, TEXT},
constexpr CAttributeRow ATTRIBUTES[] = {QUORPEL_PCL6_ATTRIBUTES(QUORPEL_ATTRIBUTE_ROW)};
#undef QUORPEL_ATTRIBUTE_ROW

constexpr const CAttributeRow* FindAttribute(std::uint32_t id) {
    for (const CAttributeRow& row : ATTRIBUTES) {
        if (row.id == id) {
            return &row;
        }
    }
    return nullptr;
}

constexpr bool IsKnown(std::uint32_t id) {
    return FindAttribute(id) != nullptr;
}

constexpr bool AscendingWithoutRepeats() {
    int previous = -1;
    for (const CAttributeRow& row : ATTRIBUTES) {
        if (row.id <= previous) {
            return false;
        }
        previous = row.id;
    }
    return true;
}
static_assert(sizeof(ATTRIBUTES) / sizeof(ATTRIBUTES[0]) == 105, "105 identifiers are known");
static_assert(AscendingWithoutRepeats(), "the known identifiers ascend");

} // namespace attr

// The published name of a known attribute identifier; nullptr for one without
// a name (0x78) or outside the known set.
constexpr const char* AttributeName(std::uint32_t id) {
    return attr::FindAttribute(id) == nullptr ? nullptr : attr::FindAttribute(id)->name;
}

// The stream factory: 0xF8 and 0xF9 make an attribute whose identifier is
// still to be read; any other byte gives an empty pointer.
CAttributePtr CreateAttributeTag(const std::uint8_t& tag);

// The slot factory: one per known identifier.
template <std::uint8_t ID>
CAttributePtr CreateAttribute(const int& required) {
    static_assert(attr::IsKnown(ID), "no attribute has this identifier");
    return boost::make_shared<CAttributeTag<248>>(required, ID);
}

} // namespace pcl6

#endif
