// The operator registry and catalogue: which bytes are operators, and the
// acceptance rule of each operator.
#include "PclFixtures.h"
#include "TestSupport.h"

#include "pcl6/COperators.h"
#include "pcl6/Disassemble.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// A plain function pointer lets instances of IsA for different classes stand in one table.
typedef bool (*ClassCheck)(const pcl6::CPclOperatorPtr&);

// The cast also succeeds for a class derived from T, and gives false for a null pointer.
template <typename T>
bool IsA(const pcl6::CPclOperatorPtr& op) {
    return dynamic_cast<T*>(op.get()) != nullptr;
}

struct OperatorClass {
    int byte;
    ClassCheck check;
};

// An operator whose slot is not required accepts a list with or without that attribute; one whose
// slot is required refuses a list that lacks it or has it without a value.
struct OneSlot {
    int byte;
    std::uint32_t id;
    bool required;
};

// Lists the identifiers an operator knows, not which of them it needs. The rules for leaving some
// out are in the special cases further down.
struct Slots {
    int byte;
    std::vector<std::uint32_t> ids;
};

// Every operator byte with a check of its class.
const OperatorClass CLASSES[] = {
    {0x41, IsA<pcl6::CBeginSession>},
    {0x42, IsA<pcl6::CEndSession>},
    {0x43, IsA<pcl6::CBeginPage>},
    {0x44, IsA<pcl6::CEndPage>},
    {0x46, IsA<pcl6::CVendorUnique>},
    {0x47, IsA<pcl6::CComment>},
    {0x48, IsA<pcl6::COpenDataSource>},
    {0x49, IsA<pcl6::CCloseDataSource>},
    {0x4F, IsA<pcl6::CBeginFontHeader>},
    {0x50, IsA<pcl6::CReadFontHeader>},
    {0x51, IsA<pcl6::CEndFontHeader>},
    {0x52, IsA<pcl6::CBeginChar>},
    {0x53, IsA<pcl6::CReadChar>},
    {0x54, IsA<pcl6::CEndChar>},
    {0x55, IsA<pcl6::CRemoveFont>},
    {0x56, IsA<pcl6::CSetCharAttributes>},
    {0x5B, IsA<pcl6::CBeginStream>},
    {0x5C, IsA<pcl6::CReadStream>},
    {0x5D, IsA<pcl6::CEndStream>},
    {0x5E, IsA<pcl6::CExecStream>},
    {0x5F, IsA<pcl6::CRemoveStream>},
    {0x60, IsA<pcl6::CPopGS>},
    {0x61, IsA<pcl6::CPushGS>},
    {0x62, IsA<pcl6::CSetClipReplace>},
    {0x63, IsA<pcl6::CSetBrushSource>},
    {0x64, IsA<pcl6::CSetCharAngle>},
    {0x65, IsA<pcl6::CSetCharScale>},
    {0x66, IsA<pcl6::CSetCharShear>},
    {0x67, IsA<pcl6::CSetClipIntersect>},
    {0x68, IsA<pcl6::CSetClipRectangle>},
    {0x69, IsA<pcl6::CSetClipToPage>},
    {0x6A, IsA<pcl6::CSetColorSpace>},
    {0x6B, IsA<pcl6::CSetCursor>},
    {0x6C, IsA<pcl6::CSetCursorRel>},
    {0x6D, IsA<pcl6::CSetHalftoneMethod>},
    {0x6E, IsA<pcl6::CSetFillMode>},
    {0x6F, IsA<pcl6::CSetFont>},
    {0x70, IsA<pcl6::CSetLineDash>},
    {0x71, IsA<pcl6::CSetLineCap>},
    {0x72, IsA<pcl6::CSetLineJoin>},
    {0x73, IsA<pcl6::CSetMiterLimit>},
    {0x74, IsA<pcl6::CSetPageDefaultCTM>},
    {0x75, IsA<pcl6::CSetPageOrigin>},
    {0x76, IsA<pcl6::CSetPageRotation>},
    {0x77, IsA<pcl6::CSetPageScale>},
    {0x78, IsA<pcl6::CSetPaintTxMode>},
    {0x79, IsA<pcl6::CSetPenSource>},
    {0x7A, IsA<pcl6::CSetPenWidth>},
    {0x7B, IsA<pcl6::CSetROP>},
    {0x7C, IsA<pcl6::CSetSourceTxMode>},
    {0x7D, IsA<pcl6::CSetCharBoldValue>},
    {0x7F, IsA<pcl6::CSetClipMode>},
    {0x80, IsA<pcl6::CSetPathToClip>},
    {0x81, IsA<pcl6::CSetCharSubMode>},
    {0x84, IsA<pcl6::CCloseSubPath>},
    {0x85, IsA<pcl6::CNewPath>},
    {0x86, IsA<pcl6::CPaintPath>},
    {0x91, IsA<pcl6::CArcPath>},
    {0x93, IsA<pcl6::CBezierPath>},
    {0x95, IsA<pcl6::CBezierRelPath>},
    {0x96, IsA<pcl6::CChord>},
    {0x97, IsA<pcl6::CChordPath>},
    {0x98, IsA<pcl6::CEllipse>},
    {0x99, IsA<pcl6::CEllipsePath>},
    {0x9B, IsA<pcl6::CLinePath>},
    {0x9D, IsA<pcl6::CLineRelPath>},
    {0x9E, IsA<pcl6::CPie>},
    {0x9F, IsA<pcl6::CPiePath>},
    {0xA0, IsA<pcl6::CRectangle>},
    {0xA1, IsA<pcl6::CRectanglePath>},
    {0xA2, IsA<pcl6::CRoundRectangle>},
    {0xA3, IsA<pcl6::CRoundRectanglePath>},
    {0xA8, IsA<pcl6::CText>},
    {0xA9, IsA<pcl6::CTextPath>},
    {0xB0, IsA<pcl6::CBeginImage>},
    {0xB1, IsA<pcl6::CReadImage>},
    {0xB2, IsA<pcl6::CEndImage>},
    {0xB3, IsA<pcl6::CBeginRastPattern>},
    {0xB5, IsA<pcl6::CEndRastPattern>},
    {0xB6, IsA<pcl6::CBeginScan>},
    {0xB8, IsA<pcl6::CEndScan>},
    {0xB9, IsA<pcl6::CScanLineRel>},
};

// The operators with one slot: byte, slot identifier, required.
const OneSlot ONE_SLOT[] = {
    {0x44, 0x31, false}, // EndPage
    {0x47, 0x81, false}, // Comment
    {0x50, 0xA7, true},  // ReadFontHeader
    {0x52, 0xA8, true},  // BeginChar
    {0x55, 0xA8, true},  // RemoveFont
    {0x56, 0x54, true},  // SetCharAttributes
    {0x5B, 0x8B, true},  // BeginStream
    {0x5C, 0x8C, true},  // ReadStream
    {0x5E, 0x8B, true},  // ExecStream
    {0x5F, 0x8B, true},  // RemoveStream
    {0x62, 0x53, true},  // SetClipReplace
    {0x64, 0xA1, true},  // SetCharAngle
    {0x65, 0xA4, true},  // SetCharScale
    {0x66, 0xA5, true},  // SetCharShear
    {0x67, 0x53, true},  // SetClipIntersect
    {0x6B, 0x4C, true},  // SetCursor
    {0x6C, 0x4C, true},  // SetCursorRel
    {0x6E, 0x46, true},  // SetFillMode
    {0x71, 0x47, true},  // SetLineCap
    {0x72, 0x48, true},  // SetLineJoin
    {0x73, 0x49, true},  // SetMiterLimit
    {0x75, 0x2A, true},  // SetPageOrigin
    {0x76, 0x29, true},  // SetPageRotation
    {0x78, 0x2D, true},  // SetPaintTxMode
    {0x7A, 0x4B, true},  // SetPenWidth
    {0x7B, 0x2C, true},  // SetROP
    {0x7C, 0x2D, true},  // SetSourceTxMode
    {0x7D, 0xB1, true},  // SetCharBoldValue
    {0x7F, 0x54, true},  // SetClipMode
    {0x81, 0xAC, true},  // SetCharSubMode
    {0x98, 0x42, true},  // Ellipse
    {0x99, 0x42, true},  // EllipsePath
    {0xA0, 0x42, true},  // Rectangle
    {0xA1, 0x42, true},  // RectanglePath
    {0xB9, 0x73, false}, // ScanLineRel
};

// The operators with several slots: byte and every slot identifier.
const Slots MULTI_SLOT[] = {
    {0x41, {0x86, 0x89, 0x8F}},                                           // BeginSession
    {0x43, {0x28, 0x26, 0x25, 0x2F, 0x30, 0x27, 0x24, 0x34, 0x35, 0x36}}, // BeginPage
    {0x46,
     {0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D,
      0x9E}},                                                 // VendorUnique
    {0x48, {0x88, 0x82}},                                     // OpenDataSource
    {0x4F, {0xA8, 0xA9}},                                     // BeginFontHeader
    {0x53, {0xA2, 0xA3}},                                     // ReadChar
    {0x63, {0x0B, 0x09, 0x04, 0x0E, 0x0F, 0x08, 0x0C, 0x0D}}, // SetBrushSource
    {0x68, {0x53, 0x42}},                                     // SetClipRectangle
    {0x6A, {0x03, 0x06, 0x02}},                               // SetColorSpace
    {0x6D, {0x23, 0x21, 0x22, 0x32, 0x33}},                   // SetHalftoneMethod
    {0x6F, {0xAA, 0xA6, 0xA8}},                               // SetFont
    {0x70, {0x43, 0x4A, 0x4E}},                               // SetLineDash
    {0x77, {0x2B, 0x86, 0x89}},                               // SetPageScale
    {0x79, {0x0B, 0x09, 0x05, 0x0E, 0x0F, 0x08, 0x0C, 0x0D}}, // SetPenSource
    {0x91, {0x42, 0x4F, 0x45, 0x41}},                         // ArcPath
    {0x93, {0x4D, 0x50, 0x51, 0x52, 0x45}},                   // BezierPath
    {0x95, {0x4D, 0x50, 0x51, 0x52, 0x45}},                   // BezierRelPath
    {0x96, {0x42, 0x4F, 0x45}},                               // Chord
    {0x97, {0x42, 0x4F, 0x45}},                               // ChordPath
    {0x9B, {0x45, 0x4D, 0x50}},                               // LinePath
    {0x9D, {0x45, 0x4D, 0x50}},                               // LineRelPath
    {0x9E, {0x42, 0x4F, 0x45}},                               // Pie
    {0x9F, {0x42, 0x4F, 0x45}},                               // PiePath
    {0xA2, {0x44, 0x42}},                                     // RoundRectangle
    {0xA3, {0x44, 0x42}},                                     // RoundRectanglePath
    {0xA8, {0xAB, 0xB0, 0xAF}},                               // Text
    {0xA9, {0xAF, 0xB0, 0xAB}},                               // TextPath
    {0xB0, {0x62, 0x64, 0x67, 0x6C, 0x6B}},                   // BeginImage
    {0xB1, {0x65, 0x6D, 0x63, 0x6E, 0x6F}},                   // ReadImage
    {0xB3, {0x62, 0x64, 0x67, 0x6C, 0x6B, 0x69, 0x68}},       // BeginRastPattern
};

// These 17 bytes, the 35 of ONE_SLOT and the 30 of MULTI_SLOT together make the 82 operators. An
// operator added to CLASSES also needs an entry in exactly one of the three, or the count in the
// reader test no longer holds.
const int NULL_OPERATORS[] = {0x42, 0x49, 0x51, 0x54, 0x5D, 0x60, 0x61, 0x69, 0x74,
                              0x80, 0x84, 0x85, 0x86, 0xB2, 0xB5, 0xB6, 0xB8};

// One attribute as read from the stream.
struct Attr {
    // Wider than either form on the stream: the 8-bit form keeps only the low byte, so an
    // identifier above 0xFF must be used with wide set.
    std::uint32_t id;
    // True by default, so {0x28} means an attribute with a value and {0x28, false} one without.
    bool value = true;
    bool wide = false; // 0xF9 form
};

// Builds the attribute list directly as objects, without a stream or a reader, so that
// CheckAttributes can be tested on its own. The order of the input is kept, which matters because
// the first occurrence of an identifier is the one that binds.
pcl6::CAttributeList List(const std::vector<Attr>& attributes) {
    pcl6::CAttributeList list;
    for (const Attr& a : attributes) {
        pcl6::CAttributePtr attribute;
        if (a.wide) {
            attribute.reset(
                new pcl6::CAttributeTag<249>(pcl6::REQUIRED, static_cast<std::uint16_t>(a.id)));
        } else {
            attribute.reset(
                new pcl6::CAttributeTag<248>(pcl6::REQUIRED, static_cast<std::uint8_t>(a.id)));
        }
        if (a.value) {
            // The value object has read no data. That is enough here, since a slot asks whether a
            // value is present and not what it holds.
            attribute->Value() = pcl6::CreateDataType(0xC0);
        }
        list.push_back(attribute);
    }
    return list;
}

// Makes a new operator for each call, so the answer depends on the list alone and can serve as the
// reference for the reader test. For a byte that makes no operator it records a failure and
// returns false instead of using the null pointer.
bool Accepts(int byte, const std::vector<Attr>& attributes) {
    const pcl6::CPclOperatorPtr op = pcl6::CreateOperator(static_cast<std::uint8_t>(byte));
    EXPECT_TRUE(op) << byte;
    return op && op->CheckAttributes(List(attributes));
}

TEST(Operator, EveryOperatorByteMakesItsClass) {
    ASSERT_EQ(82u, sizeof(CLASSES) / sizeof(CLASSES[0]));
    std::set<int> operators;
    for (const OperatorClass& c : CLASSES) {
        // Cleared first, so that the 0 checked below shows that making the operator set no error,
        // whatever an earlier test left here.
        pcl6::gLastError = 0;
        const pcl6::CPclOperatorPtr op = pcl6::CreateOperator(static_cast<std::uint8_t>(c.byte));
        // Stops the test before GetTag would be called through a null pointer.
        ASSERT_TRUE(op) << c.byte;
        EXPECT_EQ(c.byte, op->GetTag());
        EXPECT_TRUE(c.check(op)) << c.byte;
        EXPECT_EQ(0, pcl6::gLastError);
        operators.insert(c.byte);
    }
    // The bytes between 0x41 and 0xB9 that are no operator. The range has 121 bytes, and 121 less
    // these 39 leaves the 82 of the table.
    const std::set<int> gaps = {0x45, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x57, 0x58, 0x59, 0x5A,
                                0x7E, 0x82, 0x83, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D,
                                0x8E, 0x8F, 0x90, 0x92, 0x94, 0x9A, 0x9C, 0xA4, 0xA5, 0xA6,
                                0xA7, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB4, 0xB7};
    ASSERT_EQ(39u, gaps.size());
    // Goes through all byte values to check the table against the range and its gaps in both
    // directions. A byte entered twice in CLASSES would also show here, because the set would then
    // lack one of the 82.
    for (int byte = 0; byte < 256; ++byte) {
        const bool isOperator = byte >= 0x41 && byte <= 0xB9 && gaps.count(byte) == 0;
        EXPECT_EQ(isOperator, operators.count(byte) == 1) << byte;
        if (!isOperator) {
            pcl6::gLastError = 0;
            EXPECT_FALSE(pcl6::CreateOperator(static_cast<std::uint8_t>(byte))) << byte;
            // A byte that is no operator gives a null pointer and leaves the error code alone, so
            // a caller has to test the pointer.
            EXPECT_EQ(0, pcl6::gLastError);
        }
    }
}

TEST(Operator, AttributeLessOperatorsTakeNoAttribute) {
    for (int byte : NULL_OPERATORS) {
        EXPECT_TRUE(Accepts(byte, {})) << byte;
        EXPECT_FALSE(Accepts(byte, {{0x28}})) << byte;
        // An attribute refuses the list even without a value. This is stricter than for operators
        // with slots, which pass over an identifier they do not know.
        EXPECT_FALSE(Accepts(byte, {{0x28, false}})) << byte;
        EXPECT_FALSE(Accepts(byte, {{0x1234, true, true}})) << byte;
    }
}

TEST(Operator, OneSlotOperatorsNeedTheirSlotWhenRequired) {
    for (const OneSlot& s : ONE_SLOT) {
        // An identifier that is not the operator's own. No entry of ONE_SLOT uses 0x28 at present,
        // so the other choice only matters if one is added.
        const std::uint32_t other = s.id == 0x28 ? 0x29 : 0x28;
        // The three ways to miss the slot are an empty list, a list with only a foreign attribute,
        // and the right identifier without a value. All three must give the same answer: refused
        // if the slot is required, accepted if not.
        EXPECT_EQ(!s.required, Accepts(s.byte, {})) << s.byte;
        EXPECT_EQ(!s.required, Accepts(s.byte, {{other}})) << s.byte;
        EXPECT_EQ(!s.required, Accepts(s.byte, {{s.id, false}})) << s.byte;
        EXPECT_TRUE(Accepts(s.byte, {{s.id}})) << s.byte;
        // The slot is found although another attribute stands before it, and the 16-bit form of an
        // identifier matches the same slot as the 8-bit form.
        EXPECT_TRUE(Accepts(s.byte, {{other}, {s.id, true, true}})) << s.byte;
    }
}

// A full list is accepted even where some of its attributes are alternatives to each other, such
// as the colour and pattern attributes of SetBrushSource: having more than one of them is no
// reason to refuse.
TEST(Operator, SeveralSlotOperatorsAcceptEverySlotAndRejectNone) {
    for (const Slots& s : MULTI_SLOT) {
        std::vector<Attr> all;
        for (std::uint32_t id : s.ids) {
            all.push_back({id});
        }
        EXPECT_TRUE(Accepts(s.byte, all)) << s.byte;
        // Only BeginPage takes an empty list.
        EXPECT_EQ(s.byte == 0x43, Accepts(s.byte, {})) << s.byte;
    }
}

TEST(Operator, SpecialAcceptanceRules) {
    struct Case {
        const char* what;
        int byte;
        std::vector<Attr> attributes;
        bool accepted;
    };
    // Many operators have alternative sets, and one complete set is enough. SetBrushSource takes
    // 0x08 alone, or 0x0E together with 0x0F, but not 0x0E alone. LinePath takes 0x45 alone or
    // 0x4D with 0x50. Unknown identifiers change neither verdict. For a repeated identifier only
    // the first counts: 0x86 without a value, then 0x86 with one, is still refused. In the last
    // case 0x186 has the low byte 0x86, so a comparison that dropped the high byte would accept it
    // by mistake.
    const Case cases[] = {
        {"BeginPage none", 0x43, {}, true},
        {"BeginPage MediaSize, Orientation", 0x43, {{0x25}, {0x28}}, true},
        {"BeginPage Orientation without value", 0x43, {{0x28, false}}, true},
        {"BeginSession Measure", 0x41, {{0x86}}, false},
        {"BeginSession Measure, UnitsPerMeasure", 0x41, {{0x86}, {0x89}}, true},
        {"BeginSession and ErrorReport", 0x41, {{0x86}, {0x89}, {0x8F}}, true},
        {"BeginSession in the 16-bit form", 0x41, {{0x86, true, true}, {0x89, true, true}}, true},
        {"VendorUnique VUExtension, VUDataLength", 0x46, {{0x91}, {0x92}}, false},
        {"VendorUnique VUAttr1", 0x46, {{0x93}}, true},
        {"SetColorSpace ColorSpace", 0x6A, {{0x03}}, true},
        {"SetColorSpace PaletteDepth, PaletteData", 0x6A, {{0x02}, {0x06}}, false},
        {"SetBrushSource PatternSelectID", 0x63, {{0x08}}, true},
        {"SetBrushSource PrimaryArray", 0x63, {{0x0E}}, false},
        {"SetBrushSource PrimaryArray, PrimaryDepth", 0x63, {{0x0E}, {0x0F}}, true},
        {"SetBrushSource RGBColor", 0x63, {{0x0B}}, true},
        {"SetBrushSource GrayLevel", 0x63, {{0x09}}, true},
        {"SetBrushSource NullBrush", 0x63, {{0x04}}, true},
        {"SetBrushSource NullPen", 0x63, {{0x05}}, false},
        {"SetBrushSource PatternOrigin, NewDestinationSize", 0x63, {{0x0C}, {0x0D}}, false},
        {"SetPenSource NullPen", 0x79, {{0x05}}, true},
        {"SetPenSource NullBrush", 0x79, {{0x04}}, false},
        {"SetPenSource PatternSelectID", 0x79, {{0x08}}, true},
        {"SetPenSource PrimaryDepth", 0x79, {{0x0F}}, false},
        {"SetLineDash DashOffset", 0x70, {{0x43}}, false},
        {"SetLineDash SolidLine", 0x70, {{0x4E}}, true},
        {"SetLineDash LineDashStyle", 0x70, {{0x4A}}, true},
        {"SetPageScale Measure", 0x77, {{0x86}}, false},
        {"SetPageScale Measure, UnitsPerMeasure", 0x77, {{0x86}, {0x89}}, true},
        {"SetPageScale PageScale", 0x77, {{0x2B}}, true},
        {"LinePath NumberOfPoints", 0x9B, {{0x4D}}, false},
        {"LinePath NumberOfPoints, PointType", 0x9B, {{0x4D}, {0x50}}, true},
        {"LinePath EndPoint", 0x9B, {{0x45}}, true},
        {"LineRelPath PointType", 0x9D, {{0x50}}, false},
        {"LineRelPath EndPoint", 0x9D, {{0x45}}, true},
        {"BezierPath NumberOfPoints, PointType", 0x93, {{0x4D}, {0x50}}, true},
        {"BezierPath control points and end", 0x93, {{0x51}, {0x52}, {0x45}}, true},
        {"BezierPath control points only", 0x93, {{0x51}, {0x52}}, false},
        {"BezierRelPath NumberOfPoints", 0x95, {{0x4D}}, false},
        {"BezierRelPath control points and end", 0x95, {{0x51}, {0x52}, {0x45}}, true},
        {"SetHalftoneMethod DeviceMatrix", 0x6D, {{0x21}}, false},
        {"SetHalftoneMethod three of four", 0x6D, {{0x21}, {0x22}, {0x32}}, false},
        {"SetHalftoneMethod all four", 0x6D, {{0x21}, {0x22}, {0x32}, {0x33}}, true},
        {"Pie", 0x9E, {{0x42}, {0x4F}, {0x45}}, true},
        {"PiePath", 0x9F, {{0x42}, {0x4F}, {0x45}}, true},
        {"Pie without EndPoint", 0x9E, {{0x42}, {0x4F}}, false},
        {"ArcPath without ArcDirection", 0x91, {{0x42}, {0x4F}, {0x45}}, true},
        {"BeginRastPattern without ColorDepth",
         0xB3,
         {{0x64}, {0x67}, {0x6C}, {0x6B}, {0x69}, {0x68}},
         false},
        {"BeginImage without ColorDepth", 0xB0, {{0x64}, {0x67}, {0x6C}, {0x6B}}, false},
        {"ReadImage without BlockHeight", 0xB1, {{0x65}, {0x6D}}, false},
        {"ReadImage required only", 0xB1, {{0x65}, {0x6D}, {0x63}}, true},
        {"Text TextData", 0xA8, {{0xAB}}, true},
        {"Text spacing only", 0xA8, {{0xAF}, {0xB0}}, false},
        {"TextPath TextData", 0xA9, {{0xAB}}, true},
        {"RoundRectangle BoundingBox", 0xA2, {{0x42}}, false},
        {"SetFont without SymbolSet", 0x6F, {{0xA6}, {0xA8}}, false},
        {"unknown attribute added to an accepted set", 0x41, {{0x86}, {0x89}, {0x77}}, true},
        {"unknown attribute added to a refused set", 0x41, {{0x86}, {0x77}}, false},
        {"first occurrence binds: without value first",
         0x41,
         {{0x86, false}, {0x86}, {0x89}},
         false},
        {"first occurrence binds: with value first", 0x41, {{0x86}, {0x86, false}, {0x89}}, true},
        {"identifier without value", 0x41, {{0x86}, {0x89, false}}, false},
        {"16-bit identifier beyond 8 bits matches nothing",
         0x41,
         {{0x186, true, true}, {0x89}},
         false},
    };
    for (const Case& c : cases) {
        // The text in what identifies the case when it fails, since several cases share one
        // operator byte.
        EXPECT_EQ(c.accepted, Accepts(c.byte, c.attributes)) << c.what;
    }
}

// Operators of one class are judged one after the other: a value bound for an
// accepted operator never satisfies the slot of the next one, whether the
// first is still alive or not.
TEST(Operator, ValuesDoNotCarryOverToTheNextOperator) {
    // The first list is one the operator accepts. The second lacks something it needs, so it could
    // pass only with a value left over from the first. The comment on each row names the attribute
    // that is missing the second time.
    struct Case {
        int byte;
        std::vector<Attr> first;
        std::vector<Attr> second;
    };
    const Case cases[] = {
        {0x6B, {{0x4C}}, {}},               // SetCursor: Point
        {0x53, {{0xA2}, {0xA3}}, {{0xA2}}}, // ReadChar: CharCode, CharDataSize
        {0xA8, {{0xAB}, {0xAF}}, {{0xAF}}}, // Text: TextData
        {0x41, {{0x86}, {0x89}}, {{0x86}}}, // BeginSession: UnitsPerMeasure
        {0x52, {{0xA8}}, {{0xA8, false}}},  // BeginChar: FontName without value
        {0x63, {{0x0E}, {0x0F}}, {{0x0E}}}, // SetBrushSource: PrimaryDepth
    };
    for (const Case& c : cases) {
        // Held until the end of the loop body, so the second operator is made and judged while the
        // first and its bound values still exist.
        const pcl6::CPclOperatorPtr first = pcl6::CreateOperator(static_cast<std::uint8_t>(c.byte));
        ASSERT_TRUE(first) << c.byte;
        EXPECT_TRUE(first->CheckAttributes(List(c.first))) << c.byte;
        const pcl6::CPclOperatorPtr second =
            pcl6::CreateOperator(static_cast<std::uint8_t>(c.byte));
        ASSERT_TRUE(second) << c.byte;
        EXPECT_FALSE(second->CheckAttributes(List(c.second))) << c.byte;
        // A third object refuses the second list as well, and the next line shows that these
        // refusals leave nothing behind that would spoil a list that is in order.
        EXPECT_FALSE(Accepts(c.byte, c.second)) << c.byte;
        EXPECT_TRUE(Accepts(c.byte, c.first)) << c.byte;
    }
}

TEST(Operator, AnyDataTypeSatisfiesASlot) {
    for (int type : {0xC5, 0xCD, 0xD0, 0xE5}) {
        // The first attribute starts without a value and gets one of the type under test in the
        // next line. 0x89 keeps its usual value, so only the type in the 0x86 slot varies, and
        // BeginSession would refuse the list if that type did not count.
        pcl6::CAttributeList list = List({{0x86, false}, {0x89}});
        list[0]->Value() = pcl6::CreateDataType(static_cast<std::uint8_t>(type));
        const pcl6::CPclOperatorPtr op = pcl6::CreateOperator(0x41);
        EXPECT_TRUE(op->CheckAttributes(list)) << type;
    }
}

// The attribute list of a stream: each attribute with a ubyte value before it
// when it has one, in the 8- or 16-bit form.
std::string Stream(const std::vector<Attr>& attributes) {
    // Writes as bytes what List builds as objects, so that one set of attributes can be given both
    // to an operator directly and to the reader. The two must stay in step, or the reader test
    // compares different lists.
    std::string bytes;
    for (const Attr& a : attributes) {
        if (a.value) {
            // The data type byte and one byte of data. Neither is zero, so appending them as a C
            // string loses nothing.
            bytes += "\xC0\x01";
        }
        if (a.wide) {
            bytes += '\xF9';
            // Low byte first: 0x186 is written as F9 86 01, and 0x77 in this form as F9 77 00.
            bytes += static_cast<char>(a.id & 0xFF);
            bytes += static_cast<char>(a.id >> 8);
        } else {
            bytes += '\xF8';
            bytes += static_cast<char>(a.id);
        }
    }
    return bytes;
}

// Within one stream the reader meets each operator many times, with lists of
// the same and of other shapes: whatever it met before, it accepts a list
// exactly when a new operator object accepts it. Lists differ in identifiers,
// order, values, the 8- and 16-bit forms and length, short and long.
TEST(Operator, ReaderGivesEveryListTheOperatorsOwnVerdict) {
    // Brings the three tables into one shape: operators with one slot get a list of one
    // identifier, those without attributes an empty list.
    std::vector<Slots> operators(std::begin(MULTI_SLOT), std::end(MULTI_SLOT));
    for (const OneSlot& o : ONE_SLOT) {
        operators.push_back({o.byte, {o.id}});
    }
    for (int byte : NULL_OPERATORS) {
        operators.push_back({byte, {}});
    }
    ASSERT_EQ(82u, operators.size());

    // The seed is fixed, so an operator and round named in a failure always stand for the same
    // list.
    std::mt19937 random(20261216);
    testsupport::TempDir dir;
    // One file serves for all rounds and is written anew for each.
    const std::string path = dir.File("lists.prn");
    int accepted = 0;
    int refused = 0;
    for (const Slots& o : operators) {
        // The operator's own identifiers, one that none of them has and one
        // beyond 8 bits.
        std::vector<std::uint32_t> ids = o.ids;
        ids.push_back(0x77);
        // Shares its low byte with a real identifier where there is one, for instance 0x186 for
        // BeginSession. A reader that compared only eight bits would take it for the slot and
        // disagree with the operator.
        ids.push_back(0x100 | (o.ids.empty() ? 0x28 : o.ids[0]));
        std::string before; // lists that the operator accepted, each with the operator
        // 82 operators with 40 rounds each make 3280 lists. Within one operator the file grows
        // with each accepted list, so later rounds test the reader after it has met more shapes.
        for (int round = 0; round < 40; ++round) {
            // About one list in ten has 60 to 79 attributes, the others none to five. With so few
            // identifiers to draw from, the long lists repeat them often, which also tests that
            // the first occurrence binds.
            const std::size_t length =
                random() % 10 == 0 ? 60 + random() % 20 : static_cast<std::size_t>(random() % 6);
            std::vector<Attr> list;
            for (std::size_t i = 0; i < length; ++i) {
                const std::uint32_t id = ids[random() % ids.size()];
                // Four out of five attributes have a value. An identifier above 0xFF must take the
                // 16-bit form, as the 8-bit form would cut it to another identifier; of the rest,
                // about one in five takes it.
                list.push_back({id, random() % 5 != 0, id > 0xFF || random() % 5 == 0});
            }
            // The operator byte comes after its attributes, since the reader collects a list
            // before it meets the operator that the list belongs to.
            const std::string stream = Stream(list) + static_cast<char>(o.byte);
            // The verdict of a new operator object, which has met no other list, is the reference
            // for the reader.
            const bool expected = Accepts(o.byte, list);
            testsupport::WriteFile(path, pclfixtures::Blank(before + stream));
            const bool read = pcl6::Disassemble(path.c_str(), nullptr, nullptr);
            EXPECT_EQ(expected, read) << "operator " << o.byte << ", round " << round;
            // Only accepted lists are kept. A refused one ends the run at its place, so with it in
            // front no later list of this operator would be reached.
            if (read) {
                before += stream;
                ++accepted;
            } else {
                // Shows that the run failed because the operator refused its list and not for some
                // other reason, such as a stream that could not be read.
                EXPECT_EQ(9, pcl6::gLastError) << "operator " << o.byte << ", round " << round;
                ++refused;
            }
        }
    }
    // Called once, after the last of the runs above.
    pcl6::EndDisassemble();
    // Both verdicts were met often.
    EXPECT_GT(accepted, 500);
    // If nearly all lists had the same verdict, a reader that always gave that verdict would
    // hardly be noticed; the two bounds rule this out.
    EXPECT_GT(refused, 500);
}

} // namespace
