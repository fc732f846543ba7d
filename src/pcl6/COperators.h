// The operator classes: one per row of the operator catalogue
// (COperatorCatalogue.h), named after the operator. The rows give each class
// its byte, its attribute slots and its rule; the classes differ in nothing
// else.
#ifndef QUORPEL_PCL6_COPERATORS_H
#define QUORPEL_PCL6_COPERATORS_H

#include "pcl6/COperatorCatalogue.h"
#include "pcl6/CPclOperator.h"

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace pcl6 {

// An operator with attributes: its slots are its row's, in the row's order,
// and it is complete when its row's rule holds over them.
template <int TAG>
class CCatalogueOperator : public CPclOperator {
    static constexpr const COperatorRow& ROW = *FindOperatorRow(TAG);
    static constexpr std::size_t SLOTS = ROW.slotCount;
    typedef std::make_index_sequence<SLOTS> CSlotIndexes;

public:
    CCatalogueOperator() : CPclOperator(TAG), pvSlots(MakeSlots(CSlotIndexes())) {}
    bool IsCorrect() const override {
        std::uint16_t satisfied = 0;
        for (std::size_t i = 0; i < SLOTS; ++i) {
            if (pvSlots[i]->IsSatisfied()) {
                satisfied = static_cast<std::uint16_t>(satisfied | 1u << i);
            }
        }
        // Whether the list was empty matters only to an operator without
        // attributes, which this is not.
        return RuleHolds(ROW, false, satisfied);
    }
    bool CheckAttributes(const CAttributeList& attributes) override {
        return Assign(attributes, CSlotIndexes());
    }

private:
    template <std::size_t... I>
    static std::array<CAttributePtr, SLOTS> MakeSlots(std::index_sequence<I...>) {
        return {{CreateAttribute<ROW.slots[I].id>(ROW.slots[I].required)...}};
    }
    template <std::size_t... I>
    bool Assign(const CAttributeList& attributes, std::index_sequence<I...>) {
        return AssignAttributes(attributes, pvSlots[I]...);
    }

    std::array<CAttributePtr, SLOTS> pvSlots;
};

// The base of the class of an accepted operator byte.
template <int TAG>
using CCatalogued = typename std::conditional<FindOperatorRow(TAG)->rule == NO_ATTRIBUTES,
                                              CNullOperator<TAG>, CCatalogueOperator<TAG>>::type;

// The class of each accepted operator byte, for the factory.
template <int TAG>
struct COperatorClass;

// Declares the class of an operator: named after the operator, made by the
// factory for its byte.
#define QUORPEL_OPERATOR(NAME, TAG)                                                                \
    class C##NAME final : public CCatalogued<TAG> {};                                              \
    template <>                                                                                    \
    struct COperatorClass<TAG> {                                                                   \
        static_assert(IsAcceptedOperator(TAG) &&                                                   \
                          detail::SameText(FindOperatorRow(TAG)->name, #NAME),                     \
                      "the class is named after its row");                                         \
        typedef C##NAME Type;                                                                      \
    };

// clang-format off
QUORPEL_OPERATOR(BeginSession, 0x41)
QUORPEL_OPERATOR(EndSession, 0x42)
QUORPEL_OPERATOR(BeginPage, 0x43)
QUORPEL_OPERATOR(EndPage, 0x44)
QUORPEL_OPERATOR(VendorUnique, 0x46)
QUORPEL_OPERATOR(Comment, 0x47)
QUORPEL_OPERATOR(OpenDataSource, 0x48)
QUORPEL_OPERATOR(CloseDataSource, 0x49)
QUORPEL_OPERATOR(BeginFontHeader, 0x4F)
QUORPEL_OPERATOR(ReadFontHeader, 0x50)
QUORPEL_OPERATOR(EndFontHeader, 0x51)
QUORPEL_OPERATOR(BeginChar, 0x52)
QUORPEL_OPERATOR(ReadChar, 0x53)
QUORPEL_OPERATOR(EndChar, 0x54)
QUORPEL_OPERATOR(RemoveFont, 0x55)
QUORPEL_OPERATOR(SetCharAttributes, 0x56)
QUORPEL_OPERATOR(BeginStream, 0x5B)
QUORPEL_OPERATOR(ReadStream, 0x5C)
QUORPEL_OPERATOR(EndStream, 0x5D)
QUORPEL_OPERATOR(ExecStream, 0x5E)
QUORPEL_OPERATOR(RemoveStream, 0x5F)
QUORPEL_OPERATOR(PopGS, 0x60)
QUORPEL_OPERATOR(PushGS, 0x61)
QUORPEL_OPERATOR(SetClipReplace, 0x62)
QUORPEL_OPERATOR(SetBrushSource, 0x63)
QUORPEL_OPERATOR(SetCharAngle, 0x64)
QUORPEL_OPERATOR(SetCharScale, 0x65)
QUORPEL_OPERATOR(SetCharShear, 0x66)
QUORPEL_OPERATOR(SetClipIntersect, 0x67)
QUORPEL_OPERATOR(SetClipRectangle, 0x68)
QUORPEL_OPERATOR(SetClipToPage, 0x69)
QUORPEL_OPERATOR(SetColorSpace, 0x6A)
QUORPEL_OPERATOR(SetCursor, 0x6B)
QUORPEL_OPERATOR(SetCursorRel, 0x6C)
QUORPEL_OPERATOR(SetHalftoneMethod, 0x6D)
QUORPEL_OPERATOR(SetFillMode, 0x6E)
QUORPEL_OPERATOR(SetFont, 0x6F)
QUORPEL_OPERATOR(SetLineDash, 0x70)
QUORPEL_OPERATOR(SetLineCap, 0x71)
QUORPEL_OPERATOR(SetLineJoin, 0x72)
QUORPEL_OPERATOR(SetMiterLimit, 0x73)
QUORPEL_OPERATOR(SetPageDefaultCTM, 0x74)
QUORPEL_OPERATOR(SetPageOrigin, 0x75)
QUORPEL_OPERATOR(SetPageRotation, 0x76)
QUORPEL_OPERATOR(SetPageScale, 0x77)
QUORPEL_OPERATOR(SetPaintTxMode, 0x78)
QUORPEL_OPERATOR(SetPenSource, 0x79)
QUORPEL_OPERATOR(SetPenWidth, 0x7A)
QUORPEL_OPERATOR(SetROP, 0x7B)
QUORPEL_OPERATOR(SetSourceTxMode, 0x7C)
QUORPEL_OPERATOR(SetCharBoldValue, 0x7D)
QUORPEL_OPERATOR(SetClipMode, 0x7F)
QUORPEL_OPERATOR(SetPathToClip, 0x80)
QUORPEL_OPERATOR(SetCharSubMode, 0x81)
QUORPEL_OPERATOR(CloseSubPath, 0x84)
QUORPEL_OPERATOR(NewPath, 0x85)
QUORPEL_OPERATOR(PaintPath, 0x86)
QUORPEL_OPERATOR(ArcPath, 0x91)
QUORPEL_OPERATOR(BezierPath, 0x93)
QUORPEL_OPERATOR(BezierRelPath, 0x95)
QUORPEL_OPERATOR(Chord, 0x96)
QUORPEL_OPERATOR(ChordPath, 0x97)
QUORPEL_OPERATOR(Ellipse, 0x98)
QUORPEL_OPERATOR(EllipsePath, 0x99)
QUORPEL_OPERATOR(LinePath, 0x9B)
QUORPEL_OPERATOR(LineRelPath, 0x9D)
QUORPEL_OPERATOR(Pie, 0x9E)
QUORPEL_OPERATOR(PiePath, 0x9F)
QUORPEL_OPERATOR(Rectangle, 0xA0)
QUORPEL_OPERATOR(RectanglePath, 0xA1)
QUORPEL_OPERATOR(RoundRectangle, 0xA2)
QUORPEL_OPERATOR(RoundRectanglePath, 0xA3)
QUORPEL_OPERATOR(Text, 0xA8)
QUORPEL_OPERATOR(TextPath, 0xA9)
QUORPEL_OPERATOR(BeginImage, 0xB0)
QUORPEL_OPERATOR(ReadImage, 0xB1)
QUORPEL_OPERATOR(EndImage, 0xB2)
QUORPEL_OPERATOR(BeginRastPattern, 0xB3)
QUORPEL_OPERATOR(EndRastPattern, 0xB5)
QUORPEL_OPERATOR(BeginScan, 0xB6)
QUORPEL_OPERATOR(EndScan, 0xB8)
QUORPEL_OPERATOR(ScanLineRel, 0xB9)
// clang-format on

#undef QUORPEL_OPERATOR

} // namespace pcl6

#endif
