#include "pcl6/COperatorCatalogue.h"

#include <cstdio>

namespace pcl6 {

namespace {

struct CAttributeName {
    std::uint32_t id;
    const char* name;
};

// The known attribute identifiers, ascending, with their published names.
const CAttributeName ATTRIBUTE_NAMES[] = {
    {0x02, "PaletteDepth"},
    {0x03, "ColorSpace"},
    {0x04, "NullBrush"},
    {0x05, "NullPen"},
    {0x06, "PaletteData"},
    {0x08, "PatternSelectID"},
    {0x09, "GrayLevel"},
    {0x0B, "RGBColor"},
    {0x0C, "PatternOrigin"},
    {0x0D, "NewDestinationSize"},
    {0x0E, "PrimaryArray"},
    {0x0F, "PrimaryDepth"},
    {0x21, "DeviceMatrix"},
    {0x22, "DitherMatrixDataType"},
    {0x23, "DitherOrigin"},
    {0x24, "MediaDestination"},
    {0x25, "MediaSize"},
    {0x26, "MediaSource"},
    {0x27, "MediaType"},
    {0x28, "Orientation"},
    {0x29, "PageAngle"},
    {0x2A, "PageOrigin"},
    {0x2B, "PageScale"},
    {0x2C, "ROP3"},
    {0x2D, "TxMode"},
    {0x2F, "CustomMediaSize"},
    {0x30, "CustomMediaSizeUnits"},
    {0x31, "PageCopies"},
    {0x32, "DitherMatrixSize"},
    {0x33, "DitherMatrixDepth"},
    {0x34, "SimplexPageMode"},
    {0x35, "DuplexPageMode"},
    {0x36, "DuplexPageSide"},
    {0x41, "ArcDirection"},
    {0x42, "BoundingBox"},
    {0x43, "DashOffset"},
    {0x44, "EllipseDimension"},
    {0x45, "EndPoint"},
    {0x46, "FillMode"},
    {0x47, "LineCapStyle"},
    {0x48, "LineJoinStyle"},
    {0x49, "MiterLength"},
    {0x4A, "LineDashStyle"},
    {0x4B, "PenWidth"},
    {0x4C, "Point"},
    {0x4D, "NumberOfPoints"},
    {0x4E, "SolidLine"},
    {0x4F, "StartPoint"},
    {0x50, "PointType"},
    {0x51, "ControlPoint1"},
    {0x52, "ControlPoint2"},
    {0x53, "ClipRegion"},
    {0x54, "ClipMode"},
    {0x62, "ColorDepth"},
    {0x63, "BlockHeight"},
    {0x64, "ColorMapping"},
    {0x65, "CompressMode"},
    {0x66, "DestinationBox"},
    {0x67, "DestinationSize"},
    {0x68, "PatternPersistence"},
    {0x69, "PatternDefineID"},
    {0x6B, "SourceHeight"},
    {0x6C, "SourceWidth"},
    {0x6D, "StartLine"},
    {0x6E, "PadBytesMultiple"},
    {0x6F, "BlockByteLength"},
    {0x73, "NumberOfScanLines"},
    {0x78, nullptr},
    {0x81, "CommentData"},
    {0x82, "DataOrg"},
    {0x86, "Measure"},
    {0x88, "SourceType"},
    {0x89, "UnitsPerMeasure"},
    {0x8B, "StreamName"},
    {0x8C, "StreamDataLength"},
    {0x8F, "ErrorReport"},
    {0x91, "VUExtension"},
    {0x92, "VUDataLength"},
    {0x93, "VUAttr1"},
    {0x94, "VUAttr2"},
    {0x95, "VUAttr3"},
    {0x96, "VUAttr4"},
    {0x97, "VUAttr5"},
    {0x98, "VUAttr6"},
    {0x99, "VUAttr7"},
    {0x9A, "VUAttr8"},
    {0x9B, "VUAttr9"},
    {0x9C, "VUAttr10"},
    {0x9D, "VUAttr11"},
    {0x9E, "VUAttr12"},
    {0xA1, "CharAngle"},
    {0xA2, "CharCode"},
    {0xA3, "CharDataSize"},
    {0xA4, "CharScale"},
    {0xA5, "CharShear"},
    {0xA6, "CharSize"},
    {0xA7, "FontHeaderLength"},
    {0xA8, "FontName"},
    {0xA9, "FontFormat"},
    {0xAA, "SymbolSet"},
    {0xAB, "TextData"},
    {0xAC, "CharSubModeArray"},
    {0xAF, "XSpacingData"},
    {0xB0, "YSpacingData"},
    {0xB1, "CharBoldValue"},
};

} // namespace

const char* OperatorName(int byte) {
    const COperatorRow* entry = FindOperatorRow(byte);
    if (entry != nullptr) {
        return entry->name;
    }
    for (const CNamedByte& named : NOT_ACCEPTED) {
        if (named.byte == byte) {
            return named.name;
        }
    }
    return nullptr;
}

const CSlotRow* FindSlot(const COperatorRow& entry, std::uint32_t id) {
    for (std::size_t i = 0; i < entry.slotCount; ++i) {
        if (entry.slots[i].id == id) {
            return &entry.slots[i];
        }
    }
    return nullptr;
}

std::size_t RequiredIds(const COperatorRow& entry, std::size_t alternative,
                        std::uint8_t (&ids)[MAX_SLOTS]) {
    std::size_t count = 0;
    if (entry.rule == EVERY_SLOT) {
        for (std::size_t i = 0; i < entry.slotCount; ++i) {
            if (entry.slots[i].required == REQUIRED) {
                ids[count++] = entry.slots[i].id;
            }
        }
        return count;
    }
    for (const std::uint8_t id : entry.alternatives[alternative].ids) {
        if (id == 0) {
            break;
        }
        const CSlotRow* slot = FindSlot(entry, id);
        if (slot != nullptr && slot->required == REQUIRED) {
            ids[count++] = id;
        }
    }
    return count;
}

std::string RuleWords(const COperatorRow& entry) {
    if (entry.rule == NO_ATTRIBUTES) {
        return "-";
    }
    std::string words;
    for (std::size_t a = 0; a < AlternativeCount(entry); ++a) {
        std::uint8_t ids[MAX_SLOTS];
        const std::size_t count = RequiredIds(entry, a, ids);
        if (count == 0) {
            // An alternative of optional slots holds for any list.
            return std::string();
        }
        if (a > 0) {
            words += '|';
        }
        for (std::size_t i = 0; i < count; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof(hex), "%02X", ids[i]);
            words += (i > 0 ? "+" : "") + std::string(hex);
        }
    }
    return words;
}

const char* AttributeName(std::uint32_t id) {
    for (const CAttributeName& entry : ATTRIBUTE_NAMES) {
        if (entry.id == id) {
            return entry.name;
        }
    }
    return nullptr;
}

} // namespace pcl6
