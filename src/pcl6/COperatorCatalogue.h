// The operator catalogue: one row per PCL XL operator that the analyser
// accepts, in byte order, with its published name, the attribute slots its
// object carries (in the order it binds them) and its acceptance rule. The
// operator classes, their slots, the factory and every word a tool says about
// an operator come from these rows; nothing else lists them.
//
// A rule is a list of alternatives, each a set of the operator's slots: the
// operator is complete when every slot of some alternative is satisfied (has a
// value, or is optional). EVERY_SLOT is the one alternative of all slots;
// NO_ATTRIBUTES accepts only an empty attribute list. The alternatives are
// written as the operator's own expression over its slots, optional slots
// included, so each row can be read against the operator's definition.
#ifndef QUORPEL_PCL6_COPERATORCATALOGUE_H
#define QUORPEL_PCL6_COPERATORCATALOGUE_H

#include "pcl6/CAttribute.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace pcl6 {

const std::size_t MAX_SLOTS = 14;
const std::size_t MAX_ALTERNATIVES = 5;

struct CSlotRow {
    std::uint8_t id;
    std::uint8_t required; // TRequired
};

enum TRule : std::uint8_t { NO_ATTRIBUTES, EVERY_SLOT, ANY_OF };

// One alternative: attribute identifiers of the row's slots, 0 after the last.
struct CAlternative {
    std::uint8_t ids[MAX_SLOTS];
};

struct COperatorRow {
    std::uint8_t byte;
    const char* name;
    std::uint8_t slotCount;
    CSlotRow slots[MAX_SLOTS];
    TRule rule;
    std::uint8_t alternativeCount;
    CAlternative alternatives[MAX_ALTERNATIVES];
    // The alternatives as sets of slot positions, bit i for slots[i]: one set
    // of all slots for EVERY_SLOT, none for NO_ATTRIBUTES (see RuleHolds).
    std::uint8_t maskCount;
    std::uint16_t masks[MAX_ALTERNATIVES];
    // The optional slots, which are always satisfied (bit i for slots[i]),
    // and the positions of the required ones.
    std::uint16_t optional;
    std::uint8_t requiredCount;
    std::uint8_t required[MAX_SLOTS];
};

// Builders of the rows below.
namespace row {

constexpr CSlotRow R(std::uint8_t id) {
    return CSlotRow{id, REQUIRED};
}
constexpr CSlotRow O(std::uint8_t id) {
    return CSlotRow{id, OPTIONAL};
}

struct CRuleWords {
    TRule rule;
    std::initializer_list<std::initializer_list<std::uint8_t>> alternatives;
};

constexpr CRuleWords NoAttributes() {
    return CRuleWords{NO_ATTRIBUTES, {}};
}
constexpr CRuleWords EverySlot() {
    return CRuleWords{EVERY_SLOT, {}};
}
constexpr CRuleWords AnyOf(std::initializer_list<std::initializer_list<std::uint8_t>> sets) {
    return CRuleWords{ANY_OF, sets};
}

constexpr COperatorRow Op(std::uint8_t byte, const char* name,
                          std::initializer_list<CSlotRow> slots, CRuleWords rule) {
    COperatorRow made{byte, name, 0, {}, rule.rule, 0, {}, 0, {}, 0, 0, {}};
    for (const CSlotRow& slot : slots) {
        if (slot.required == REQUIRED) {
            made.required[made.requiredCount++] = made.slotCount;
        } else {
            made.optional = static_cast<std::uint16_t>(made.optional | 1u << made.slotCount);
        }
        made.slots[made.slotCount++] = slot;
    }
    for (const std::initializer_list<std::uint8_t>& set : rule.alternatives) {
        std::size_t n = 0;
        std::uint16_t mask = 0;
        for (const std::uint8_t id : set) {
            made.alternatives[made.alternativeCount].ids[n++] = id;
            for (std::size_t i = 0; i < made.slotCount; ++i) {
                if (made.slots[i].id == id) {
                    mask = static_cast<std::uint16_t>(mask | 1u << i);
                }
            }
        }
        made.masks[made.alternativeCount++] = mask;
    }
    if (rule.rule == EVERY_SLOT) {
        made.masks[0] = static_cast<std::uint16_t>((1u << made.slotCount) - 1);
    }
    made.maskCount = rule.rule == NO_ATTRIBUTES ? 0
                     : rule.rule == EVERY_SLOT  ? 1
                                                : made.alternativeCount;
    return made;
}

// An operator without attributes.
constexpr COperatorRow Bare(std::uint8_t byte, const char* name) {
    return Op(byte, name, {}, NoAttributes());
}

// An operator with one slot, complete when the slot is satisfied.
constexpr COperatorRow One(std::uint8_t byte, const char* name, CSlotRow slot) {
    return Op(byte, name, {slot}, EverySlot());
}

} // namespace row

// The accepted operators (82), ordered by byte.
// clang-format off
constexpr COperatorRow OPERATORS[] = {
    row::Op(0x41, "BeginSession",
            {row::R(attr::MEASURE), row::R(attr::UNITS_PER_MEASURE), row::O(attr::ERROR_REPORT)},
            row::EverySlot()),
    row::Bare(0x42, "EndSession"),
    // Every BeginPage is accepted: the four slots it tests are optional.
    row::Op(0x43, "BeginPage",
            {row::O(attr::ORIENTATION), row::O(attr::MEDIA_SOURCE), row::O(attr::MEDIA_SIZE),
             row::R(attr::CUSTOM_MEDIA_SIZE), row::R(attr::CUSTOM_MEDIA_SIZE_UNITS),
             row::O(attr::MEDIA_TYPE), row::O(attr::MEDIA_DESTINATION),
             row::O(attr::SIMPLEX_PAGE_MODE), row::O(attr::DUPLEX_PAGE_MODE),
             row::O(attr::DUPLEX_PAGE_SIDE)},
            row::AnyOf({{attr::ORIENTATION, attr::MEDIA_TYPE, attr::MEDIA_SOURCE,
                         attr::MEDIA_DESTINATION}})),
    row::One(0x44, "EndPage", row::O(attr::PAGE_COPIES)),
    // Every slot but VUExtension.
    row::Op(0x46, "VendorUnique",
            {row::R(attr::VU_EXTENSION), row::O(attr::VU_DATA_LENGTH), row::R(attr::VU_ATTR1),
             row::O(attr::VU_ATTR2), row::O(attr::VU_ATTR3), row::O(attr::VU_ATTR4),
             row::O(attr::VU_ATTR5), row::O(attr::VU_ATTR6), row::O(attr::VU_ATTR7),
             row::O(attr::VU_ATTR8), row::O(attr::VU_ATTR9), row::O(attr::VU_ATTR10),
             row::O(attr::VU_ATTR11), row::O(attr::VU_ATTR12)},
            row::AnyOf({{attr::VU_DATA_LENGTH, attr::VU_ATTR1, attr::VU_ATTR2, attr::VU_ATTR3,
                         attr::VU_ATTR4, attr::VU_ATTR5, attr::VU_ATTR6, attr::VU_ATTR7,
                         attr::VU_ATTR8, attr::VU_ATTR9, attr::VU_ATTR10, attr::VU_ATTR11,
                         attr::VU_ATTR12}})),
    row::One(0x47, "Comment", row::O(attr::COMMENT_DATA)),
    row::Op(0x48, "OpenDataSource", {row::R(attr::SOURCE_TYPE), row::R(attr::DATA_ORG)},
            row::EverySlot()),
    row::Bare(0x49, "CloseDataSource"),
    row::Op(0x4F, "BeginFontHeader", {row::R(attr::FONT_NAME), row::R(attr::FONT_FORMAT)},
            row::EverySlot()),
    row::One(0x50, "ReadFontHeader", row::R(attr::FONT_HEADER_LENGTH)),
    row::Bare(0x51, "EndFontHeader"),
    row::One(0x52, "BeginChar", row::R(attr::FONT_NAME)),
    row::Op(0x53, "ReadChar", {row::R(attr::CHAR_CODE), row::R(attr::CHAR_DATA_SIZE)},
            row::EverySlot()),
    row::Bare(0x54, "EndChar"),
    row::One(0x55, "RemoveFont", row::R(attr::FONT_NAME)),
    row::One(0x56, "SetCharAttributes", row::R(attr::CLIP_MODE)),
    row::One(0x5B, "BeginStream", row::R(attr::STREAM_NAME)),
    row::One(0x5C, "ReadStream", row::R(attr::STREAM_DATA_LENGTH)),
    row::Bare(0x5D, "EndStream"),
    row::One(0x5E, "ExecStream", row::R(attr::STREAM_NAME)),
    row::One(0x5F, "RemoveStream", row::R(attr::STREAM_NAME)),
    row::Bare(0x60, "PopGS"),
    row::Bare(0x61, "PushGS"),
    row::One(0x62, "SetClipReplace", row::R(attr::CLIP_REGION)),
    row::Op(0x63, "SetBrushSource",
            {row::R(attr::RGB_COLOR), row::R(attr::GRAY_LEVEL), row::R(attr::NULL_BRUSH),
             row::R(attr::PRIMARY_ARRAY), row::R(attr::PRIMARY_DEPTH),
             row::R(attr::PATTERN_SELECT_ID), row::O(attr::PATTERN_ORIGIN),
             row::O(attr::NEW_DESTINATION_SIZE)},
            row::AnyOf({{attr::RGB_COLOR}, {attr::GRAY_LEVEL}, {attr::NULL_BRUSH},
                        {attr::PATTERN_SELECT_ID, attr::PATTERN_ORIGIN, attr::NEW_DESTINATION_SIZE},
                        {attr::PRIMARY_ARRAY, attr::PRIMARY_DEPTH}})),
    row::One(0x64, "SetCharAngle", row::R(attr::CHAR_ANGLE)),
    row::One(0x65, "SetCharScale", row::R(attr::CHAR_SCALE)),
    row::One(0x66, "SetCharShear", row::R(attr::CHAR_SHEAR)),
    row::One(0x67, "SetClipIntersect", row::R(attr::CLIP_REGION)),
    row::Op(0x68, "SetClipRectangle", {row::R(attr::CLIP_REGION), row::R(attr::BOUNDING_BOX)},
            row::EverySlot()),
    row::Bare(0x69, "SetClipToPage"),
    // PaletteData and PaletteDepth take values but are not tested.
    row::Op(0x6A, "SetColorSpace",
            {row::R(attr::COLOR_SPACE), row::R(attr::PALETTE_DATA), row::R(attr::PALETTE_DEPTH)},
            row::AnyOf({{attr::COLOR_SPACE}})),
    row::One(0x6B, "SetCursor", row::R(attr::POINT)),
    row::One(0x6C, "SetCursorRel", row::R(attr::POINT)),
    row::Op(0x6D, "SetHalftoneMethod",
            {row::O(attr::DITHER_ORIGIN), row::R(attr::DEVICE_MATRIX),
             row::R(attr::DITHER_MATRIX_DATA_TYPE), row::R(attr::DITHER_MATRIX_SIZE),
             row::R(attr::DITHER_MATRIX_DEPTH)},
            row::EverySlot()),
    row::One(0x6E, "SetFillMode", row::R(attr::FILL_MODE)),
    row::Op(0x6F, "SetFont",
            {row::R(attr::SYMBOL_SET), row::R(attr::CHAR_SIZE), row::R(attr::FONT_NAME)},
            row::EverySlot()),
    row::Op(0x70, "SetLineDash",
            {row::O(attr::DASH_OFFSET), row::R(attr::LINE_DASH_STYLE), row::R(attr::SOLID_LINE)},
            row::AnyOf({{attr::DASH_OFFSET, attr::LINE_DASH_STYLE}, {attr::SOLID_LINE}})),
    row::One(0x71, "SetLineCap", row::R(attr::LINE_CAP_STYLE)),
    row::One(0x72, "SetLineJoin", row::R(attr::LINE_JOIN_STYLE)),
    row::One(0x73, "SetMiterLimit", row::R(attr::MITER_LENGTH)),
    row::Bare(0x74, "SetPageDefaultCTM"),
    row::One(0x75, "SetPageOrigin", row::R(attr::PAGE_ORIGIN)),
    row::One(0x76, "SetPageRotation", row::R(attr::PAGE_ANGLE)),
    row::Op(0x77, "SetPageScale",
            {row::R(attr::PAGE_SCALE), row::R(attr::MEASURE), row::R(attr::UNITS_PER_MEASURE)},
            row::AnyOf({{attr::PAGE_SCALE}, {attr::MEASURE, attr::UNITS_PER_MEASURE}})),
    row::One(0x78, "SetPaintTxMode", row::R(attr::TX_MODE)),
    row::Op(0x79, "SetPenSource",
            {row::R(attr::RGB_COLOR), row::R(attr::GRAY_LEVEL), row::R(attr::NULL_PEN),
             row::R(attr::PRIMARY_ARRAY), row::R(attr::PRIMARY_DEPTH),
             row::R(attr::PATTERN_SELECT_ID), row::O(attr::PATTERN_ORIGIN),
             row::O(attr::NEW_DESTINATION_SIZE)},
            row::AnyOf({{attr::RGB_COLOR}, {attr::GRAY_LEVEL}, {attr::NULL_PEN},
                        {attr::PATTERN_SELECT_ID, attr::PATTERN_ORIGIN, attr::NEW_DESTINATION_SIZE},
                        {attr::PRIMARY_ARRAY, attr::PRIMARY_DEPTH}})),
    row::One(0x7A, "SetPenWidth", row::R(attr::PEN_WIDTH)),
    row::One(0x7B, "SetROP", row::R(attr::ROP3)),
    row::One(0x7C, "SetSourceTxMode", row::R(attr::TX_MODE)),
    row::One(0x7D, "SetCharBoldValue", row::R(attr::CHAR_BOLD_VALUE)),
    row::One(0x7F, "SetClipMode", row::R(attr::CLIP_MODE)),
    row::Bare(0x80, "SetPathToClip"),
    row::One(0x81, "SetCharSubMode", row::R(attr::CHAR_SUB_MODE_ARRAY)),
    row::Bare(0x84, "CloseSubPath"),
    row::Bare(0x85, "NewPath"),
    row::Bare(0x86, "PaintPath"),
    row::Op(0x91, "ArcPath",
            {row::R(attr::BOUNDING_BOX), row::R(attr::START_POINT), row::R(attr::END_POINT),
             row::O(attr::ARC_DIRECTION)},
            row::EverySlot()),
    row::Op(0x93, "BezierPath",
            {row::R(attr::NUMBER_OF_POINTS), row::R(attr::POINT_TYPE),
             row::R(attr::CONTROL_POINT1), row::R(attr::CONTROL_POINT2), row::R(attr::END_POINT)},
            row::AnyOf({{attr::NUMBER_OF_POINTS, attr::POINT_TYPE},
                        {attr::CONTROL_POINT1, attr::CONTROL_POINT2, attr::END_POINT}})),
    row::Op(0x95, "BezierRelPath",
            {row::R(attr::NUMBER_OF_POINTS), row::R(attr::POINT_TYPE),
             row::R(attr::CONTROL_POINT1), row::R(attr::CONTROL_POINT2), row::R(attr::END_POINT)},
            row::AnyOf({{attr::NUMBER_OF_POINTS, attr::POINT_TYPE},
                        {attr::CONTROL_POINT1, attr::CONTROL_POINT2, attr::END_POINT}})),
    row::Op(0x96, "Chord",
            {row::R(attr::BOUNDING_BOX), row::R(attr::START_POINT), row::R(attr::END_POINT)},
            row::EverySlot()),
    row::Op(0x97, "ChordPath",
            {row::R(attr::BOUNDING_BOX), row::R(attr::START_POINT), row::R(attr::END_POINT)},
            row::EverySlot()),
    row::One(0x98, "Ellipse", row::R(attr::BOUNDING_BOX)),
    row::One(0x99, "EllipsePath", row::R(attr::BOUNDING_BOX)),
    row::Op(0x9B, "LinePath",
            {row::R(attr::END_POINT), row::R(attr::NUMBER_OF_POINTS), row::R(attr::POINT_TYPE)},
            row::AnyOf({{attr::END_POINT}, {attr::NUMBER_OF_POINTS, attr::POINT_TYPE}})),
    row::Op(0x9D, "LineRelPath",
            {row::R(attr::END_POINT), row::R(attr::NUMBER_OF_POINTS), row::R(attr::POINT_TYPE)},
            row::AnyOf({{attr::END_POINT}, {attr::NUMBER_OF_POINTS, attr::POINT_TYPE}})),
    row::Op(0x9E, "Pie",
            {row::R(attr::BOUNDING_BOX), row::R(attr::START_POINT), row::R(attr::END_POINT)},
            row::EverySlot()),
    row::Op(0x9F, "PiePath",
            {row::R(attr::BOUNDING_BOX), row::R(attr::START_POINT), row::R(attr::END_POINT)},
            row::EverySlot()),
    row::One(0xA0, "Rectangle", row::R(attr::BOUNDING_BOX)),
    row::One(0xA1, "RectanglePath", row::R(attr::BOUNDING_BOX)),
    row::Op(0xA2, "RoundRectangle", {row::R(attr::ELLIPSE_DIMENSION), row::R(attr::BOUNDING_BOX)},
            row::EverySlot()),
    row::Op(0xA3, "RoundRectanglePath",
            {row::R(attr::ELLIPSE_DIMENSION), row::R(attr::BOUNDING_BOX)}, row::EverySlot()),
    row::Op(0xA8, "Text",
            {row::R(attr::TEXT_DATA), row::O(attr::Y_SPACING_DATA), row::O(attr::X_SPACING_DATA)},
            row::EverySlot()),
    row::Op(0xA9, "TextPath",
            {row::O(attr::X_SPACING_DATA), row::O(attr::Y_SPACING_DATA), row::R(attr::TEXT_DATA)},
            row::EverySlot()),
    row::Op(0xB0, "BeginImage",
            {row::R(attr::COLOR_DEPTH), row::R(attr::COLOR_MAPPING),
             row::R(attr::DESTINATION_SIZE), row::R(attr::SOURCE_WIDTH),
             row::R(attr::SOURCE_HEIGHT)},
            row::EverySlot()),
    row::Op(0xB1, "ReadImage",
            {row::R(attr::COMPRESS_MODE), row::R(attr::START_LINE), row::R(attr::BLOCK_HEIGHT),
             row::O(attr::PAD_BYTES_MULTIPLE), row::O(attr::BLOCK_BYTE_LENGTH)},
            row::EverySlot()),
    row::Bare(0xB2, "EndImage"),
    row::Op(0xB3, "BeginRastPattern",
            {row::R(attr::COLOR_DEPTH), row::R(attr::COLOR_MAPPING),
             row::R(attr::DESTINATION_SIZE), row::R(attr::SOURCE_WIDTH),
             row::R(attr::SOURCE_HEIGHT), row::R(attr::PATTERN_DEFINE_ID),
             row::R(attr::PATTERN_PERSISTENCE)},
            row::EverySlot()),
    row::Bare(0xB5, "EndRastPattern"),
    row::Bare(0xB6, "BeginScan"),
    row::Bare(0xB8, "EndScan"),
    row::One(0xB9, "ScanLineRel", row::O(attr::NUMBER_OF_SCAN_LINES)),
};
// clang-format on

// Operators of the published table that producers send and the analyser does
// not accept: each such byte fails a blank as a byte that starts no tag.
struct CNamedByte {
    std::uint8_t byte;
    const char* name;
};
constexpr CNamedByte NOT_ACCEPTED[] = {
    {0x58, "SetColorTreatment"},     {0x7E, "SetNeutralAxis"},  {0x92, "SetColorTrapping"},
    {0x94, "SetAdaptiveHalftoning"}, {0xB4, "ReadRastPattern"},
};

// The row of an accepted operator byte, or nullptr.
constexpr const COperatorRow* FindOperatorRow(int byte) {
    for (const COperatorRow& entry : OPERATORS) {
        if (entry.byte == byte) {
            return &entry;
        }
    }
    return nullptr;
}

constexpr bool IsAcceptedOperator(int byte) {
    return FindOperatorRow(byte) != nullptr;
}

namespace detail {
constexpr bool SameText(const char* a, const char* b) {
    return *a == *b && (*a == '\0' || SameText(a + 1, b + 1));
}
} // namespace detail

// The byte of the accepted operator of that name; -1 for none.
constexpr int OperatorByte(const char* name) {
    for (const COperatorRow& entry : OPERATORS) {
        if (detail::SameText(entry.name, name)) {
            return entry.byte;
        }
    }
    return -1;
}

// The bytes that page counting and the tools look for.
constexpr int BEGIN_PAGE = OperatorByte("BeginPage");
constexpr int END_PAGE = OperatorByte("EndPage");
constexpr int VENDOR_UNIQUE = OperatorByte("VendorUnique");

// The range of the operator bytes: every accepted operator lies in it, and so
// do the bytes between them that are no operator.
constexpr int FIRST_OPERATOR = OPERATORS[0].byte;
constexpr int LAST_OPERATOR = OPERATORS[sizeof(OPERATORS) / sizeof(OPERATORS[0]) - 1].byte;

// The published name of an operator byte, accepted or not; nullptr when the
// byte names no operator that either table lists.
const char* OperatorName(int byte);

// The slot of the row with identifier id, or nullptr.
const CSlotRow* FindSlot(const COperatorRow& entry, std::uint32_t id);

// The number of alternatives of the rule (RuleWords, RequiredIds): one for
// EVERY_SLOT, none for NO_ATTRIBUTES.
constexpr std::size_t AlternativeCount(const COperatorRow& entry) {
    return entry.maskCount;
}

// The operator's rule: whether it accepts its attribute list, given whether
// the list is empty and which of its slots (bit i for slots[i]) are
// satisfied. An operator without attributes accepts only an empty list; any
// other is complete when every slot of some alternative is satisfied. The
// reader and the operator classes both judge by this.
constexpr bool RuleHolds(const COperatorRow& entry, bool emptyList, std::uint16_t satisfied) {
    if (entry.rule == NO_ATTRIBUTES) {
        return emptyList;
    }
    for (std::size_t i = 0; i < entry.maskCount; ++i) {
        if ((satisfied & entry.masks[i]) == entry.masks[i]) {
            return true;
        }
    }
    return false;
}

// The rule in short words: "-" for an operator that takes no attributes, ""
// for one that accepts any list, else the alternatives separated by "|", each
// the identifiers (in hex) of its required slots joined by "+", all of which
// must carry a value: "86+89", "0B|09|04|08|0E+0F".
std::string RuleWords(const COperatorRow& entry);

// The required slots of an alternative, in the alternative's order; the
// optional ones are satisfied without a value and ask nothing.
std::size_t RequiredIds(const COperatorRow& entry, std::size_t alternative,
                        std::uint8_t (&ids)[MAX_SLOTS]);

namespace detail {

// Every alternative names slots of its own row, and the rows are in byte order.
constexpr bool RowsAreConsistent() {
    int previous = -1;
    for (const COperatorRow& entry : OPERATORS) {
        if (entry.byte <= previous) {
            return false;
        }
        previous = entry.byte;
        if ((entry.rule == NO_ATTRIBUTES) != (entry.slotCount == 0)) {
            return false;
        }
        for (std::size_t a = 0; a < entry.alternativeCount; ++a) {
            for (const std::uint8_t id : entry.alternatives[a].ids) {
                if (id == 0) {
                    break;
                }
                bool found = false;
                for (std::size_t i = 0; i < entry.slotCount; ++i) {
                    found = found || entry.slots[i].id == id;
                }
                if (!found) {
                    return false;
                }
            }
        }
    }
    return true;
}

} // namespace detail

static_assert(sizeof(OPERATORS) / sizeof(OPERATORS[0]) == 82, "the catalogue has 82 operators");
static_assert(detail::RowsAreConsistent(), "an alternative names a slot its operator lacks");

} // namespace pcl6

#endif
