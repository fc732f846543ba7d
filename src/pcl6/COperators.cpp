#include "pcl6/COperators.h"

#include "pcl6/Disassemble.h"

#include "pcl6/CTagPool.h"

#include <new>

namespace pcl6 {

// Each operator with several slots: the slots in order (R required, O
// optional), then the rule. Without a rule of its own an operator is
// complete when every required slot has a value.

// 0x41 BeginSession: Measure R, UnitsPerMeasure R, ErrorReport O
CBeginSession::CBeginSession()
    : CPclOperator(0x41), pvMeasure(SharedSlot<attr::MEASURE, REQUIRED>()),
      pvUnitsPerMeasure(SharedSlot<attr::UNITS_PER_MEASURE, REQUIRED>()),
      pvErrorReport(SharedSlot<attr::ERROR_REPORT, OPTIONAL>()) {}
bool CBeginSession::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvMeasure, pvUnitsPerMeasure, pvErrorReport);
}
bool CBeginSession::IsCorrect() const {
    return Satisfied(pvMeasure) && Satisfied(pvUnitsPerMeasure) && Satisfied(pvErrorReport);
}

// 0x43 BeginPage: Orientation O, MediaSource O, MediaSize O, CustomMediaSize R,
// CustomMediaSizeUnits R, MediaType O, MediaDestination O, SimplexPageMode O, DuplexPageMode O,
// DuplexPageSide O
CBeginPage::CBeginPage()
    : CPclOperator(0x43), pvOrientation(SharedSlot<attr::ORIENTATION, OPTIONAL>()),
      pvMediaSource(SharedSlot<attr::MEDIA_SOURCE, OPTIONAL>()),
      pvMediaSize(SharedSlot<attr::MEDIA_SIZE, OPTIONAL>()),
      pvCustomMediaSize(SharedSlot<attr::CUSTOM_MEDIA_SIZE, REQUIRED>()),
      pvCustomMediaSizeUnits(SharedSlot<attr::CUSTOM_MEDIA_SIZE_UNITS, REQUIRED>()),
      pvMediaType(SharedSlot<attr::MEDIA_TYPE, OPTIONAL>()),
      pvMediaDestination(SharedSlot<attr::MEDIA_DESTINATION, OPTIONAL>()),
      pvSimplexPageMode(SharedSlot<attr::SIMPLEX_PAGE_MODE, OPTIONAL>()),
      pvDuplexPageMode(SharedSlot<attr::DUPLEX_PAGE_MODE, OPTIONAL>()),
      pvDuplexPageSide(SharedSlot<attr::DUPLEX_PAGE_SIDE, OPTIONAL>()) {}
bool CBeginPage::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvOrientation, pvMediaSource, pvMediaSize,
                            pvCustomMediaSize, pvCustomMediaSizeUnits, pvMediaType,
                            pvMediaDestination, pvSimplexPageMode, pvDuplexPageMode,
                            pvDuplexPageSide);
}
bool CBeginPage::IsCorrect() const {
    return Satisfied(pvOrientation) && Satisfied(pvMediaType) && Satisfied(pvMediaSource) &&
           Satisfied(pvMediaDestination);
}

// 0x46 VendorUnique: VUExtension R, VUDataLength O, VUAttr1 R, VUAttr2 O, VUAttr3 O, VUAttr4 O,
// VUAttr5 O, VUAttr6 O, VUAttr7 O, VUAttr8 O, VUAttr9 O, VUAttr10 O, VUAttr11 O, VUAttr12 O
CVendorUnique::CVendorUnique()
    : CPclOperator(0x46), pvVUExtension(SharedSlot<attr::VU_EXTENSION, REQUIRED>()),
      pvVUDataLength(SharedSlot<attr::VU_DATA_LENGTH, OPTIONAL>()),
      pvVUAttr1(SharedSlot<attr::VU_ATTR1, REQUIRED>()),
      pvVUAttr2(SharedSlot<attr::VU_ATTR2, OPTIONAL>()),
      pvVUAttr3(SharedSlot<attr::VU_ATTR3, OPTIONAL>()),
      pvVUAttr4(SharedSlot<attr::VU_ATTR4, OPTIONAL>()),
      pvVUAttr5(SharedSlot<attr::VU_ATTR5, OPTIONAL>()),
      pvVUAttr6(SharedSlot<attr::VU_ATTR6, OPTIONAL>()),
      pvVUAttr7(SharedSlot<attr::VU_ATTR7, OPTIONAL>()),
      pvVUAttr8(SharedSlot<attr::VU_ATTR8, OPTIONAL>()),
      pvVUAttr9(SharedSlot<attr::VU_ATTR9, OPTIONAL>()),
      pvVUAttr10(SharedSlot<attr::VU_ATTR10, OPTIONAL>()),
      pvVUAttr11(SharedSlot<attr::VU_ATTR11, OPTIONAL>()),
      pvVUAttr12(SharedSlot<attr::VU_ATTR12, OPTIONAL>()) {}
bool CVendorUnique::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvVUExtension, pvVUDataLength, pvVUAttr1, pvVUAttr2,
                            pvVUAttr3, pvVUAttr4, pvVUAttr5, pvVUAttr6, pvVUAttr7, pvVUAttr8,
                            pvVUAttr9, pvVUAttr10, pvVUAttr11, pvVUAttr12);
}
bool CVendorUnique::IsCorrect() const {
    return Satisfied(pvVUDataLength) && Satisfied(pvVUAttr1) && Satisfied(pvVUAttr2) &&
           Satisfied(pvVUAttr3) && Satisfied(pvVUAttr4) && Satisfied(pvVUAttr5) &&
           Satisfied(pvVUAttr6) && Satisfied(pvVUAttr7) && Satisfied(pvVUAttr8) &&
           Satisfied(pvVUAttr9) && Satisfied(pvVUAttr10) && Satisfied(pvVUAttr11) &&
           Satisfied(pvVUAttr12);
}

// 0x48 OpenDataSource: SourceType R, DataOrg R
COpenDataSource::COpenDataSource()
    : CPclOperator(0x48), pvSourceType(SharedSlot<attr::SOURCE_TYPE, REQUIRED>()),
      pvDataOrg(SharedSlot<attr::DATA_ORG, REQUIRED>()) {}
bool COpenDataSource::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvSourceType, pvDataOrg);
}
bool COpenDataSource::IsCorrect() const {
    return Satisfied(pvSourceType) && Satisfied(pvDataOrg);
}

// 0x4F BeginFontHeader: FontName R, FontFormat R
CBeginFontHeader::CBeginFontHeader()
    : CPclOperator(0x4F), pvFontName(SharedSlot<attr::FONT_NAME, REQUIRED>()),
      pvFontFormat(SharedSlot<attr::FONT_FORMAT, REQUIRED>()) {}
bool CBeginFontHeader::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvFontName, pvFontFormat);
}
bool CBeginFontHeader::IsCorrect() const {
    return Satisfied(pvFontName) && Satisfied(pvFontFormat);
}

// 0x53 ReadChar: CharCode R, CharDataSize R
CReadChar::CReadChar()
    : CPclOperator(0x53), pvCharCode(SharedSlot<attr::CHAR_CODE, REQUIRED>()),
      pvCharDataSize(SharedSlot<attr::CHAR_DATA_SIZE, REQUIRED>()) {}
bool CReadChar::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvCharCode, pvCharDataSize);
}
bool CReadChar::IsCorrect() const {
    return Satisfied(pvCharCode) && Satisfied(pvCharDataSize);
}

// 0x63 SetBrushSource: RGBColor R, GrayLevel R, NullBrush R, PrimaryArray R, PrimaryDepth R,
// PatternSelectID R, PatternOrigin O, NewDestinationSize O
CSetBrushSource::CSetBrushSource()
    : CPclOperator(0x63), pvRGBColor(SharedSlot<attr::RGB_COLOR, REQUIRED>()),
      pvGrayLevel(SharedSlot<attr::GRAY_LEVEL, REQUIRED>()),
      pvNullBrush(SharedSlot<attr::NULL_BRUSH, REQUIRED>()),
      pvPrimaryArray(SharedSlot<attr::PRIMARY_ARRAY, REQUIRED>()),
      pvPrimaryDepth(SharedSlot<attr::PRIMARY_DEPTH, REQUIRED>()),
      pvPatternSelectID(SharedSlot<attr::PATTERN_SELECT_ID, REQUIRED>()),
      pvPatternOrigin(SharedSlot<attr::PATTERN_ORIGIN, OPTIONAL>()),
      pvNewDestinationSize(SharedSlot<attr::NEW_DESTINATION_SIZE, OPTIONAL>()) {}
bool CSetBrushSource::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvRGBColor, pvGrayLevel, pvNullBrush, pvPrimaryArray,
                            pvPrimaryDepth, pvPatternSelectID, pvPatternOrigin,
                            pvNewDestinationSize);
}
bool CSetBrushSource::IsCorrect() const {
    return Satisfied(pvRGBColor) || Satisfied(pvGrayLevel) ||
           (Satisfied(pvPrimaryArray) && Satisfied(pvPrimaryDepth)) || Satisfied(pvNullBrush) ||
           (Satisfied(pvPatternSelectID) && Satisfied(pvPatternOrigin) &&
            Satisfied(pvNewDestinationSize));
}

// 0x68 SetClipRectangle: ClipRegion R, BoundingBox R
CSetClipRectangle::CSetClipRectangle()
    : CPclOperator(0x68), pvClipRegion(SharedSlot<attr::CLIP_REGION, REQUIRED>()),
      pvBoundingBox(SharedSlot<attr::BOUNDING_BOX, REQUIRED>()) {}
bool CSetClipRectangle::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvClipRegion, pvBoundingBox);
}
bool CSetClipRectangle::IsCorrect() const {
    return Satisfied(pvClipRegion) && Satisfied(pvBoundingBox);
}

// 0x6A SetColorSpace: ColorSpace R, PaletteData R, PaletteDepth R
CSetColorSpace::CSetColorSpace()
    : CPclOperator(0x6A), pvColorSpace(SharedSlot<attr::COLOR_SPACE, REQUIRED>()),
      pvPaletteData(SharedSlot<attr::PALETTE_DATA, REQUIRED>()),
      pvPaletteDepth(SharedSlot<attr::PALETTE_DEPTH, REQUIRED>()) {}
bool CSetColorSpace::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvColorSpace, pvPaletteData, pvPaletteDepth);
}
bool CSetColorSpace::IsCorrect() const {
    return Satisfied(pvColorSpace);
}

// 0x6D SetHalftoneMethod: DitherOrigin O, DeviceMatrix R, DitherMatrixDataType R, DitherMatrixSize
// R, DitherMatrixDepth R
CSetHalftoneMethod::CSetHalftoneMethod()
    : CPclOperator(0x6D), pvDitherOrigin(SharedSlot<attr::DITHER_ORIGIN, OPTIONAL>()),
      pvDeviceMatrix(SharedSlot<attr::DEVICE_MATRIX, REQUIRED>()),
      pvDitherMatrixDataType(SharedSlot<attr::DITHER_MATRIX_DATA_TYPE, REQUIRED>()),
      pvDitherMatrixSize(SharedSlot<attr::DITHER_MATRIX_SIZE, REQUIRED>()),
      pvDitherMatrixDepth(SharedSlot<attr::DITHER_MATRIX_DEPTH, REQUIRED>()) {}
bool CSetHalftoneMethod::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvDitherOrigin, pvDeviceMatrix, pvDitherMatrixDataType,
                            pvDitherMatrixSize, pvDitherMatrixDepth);
}
bool CSetHalftoneMethod::IsCorrect() const {
    return Satisfied(pvDitherOrigin) && Satisfied(pvDeviceMatrix) &&
           Satisfied(pvDitherMatrixDataType) && Satisfied(pvDitherMatrixSize) &&
           Satisfied(pvDitherMatrixDepth);
}

// 0x6F SetFont: SymbolSet R, CharSize R, FontName R
CSetFont::CSetFont()
    : CPclOperator(0x6F), pvSymbolSet(SharedSlot<attr::SYMBOL_SET, REQUIRED>()),
      pvCharSize(SharedSlot<attr::CHAR_SIZE, REQUIRED>()),
      pvFontName(SharedSlot<attr::FONT_NAME, REQUIRED>()) {}
bool CSetFont::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvSymbolSet, pvCharSize, pvFontName);
}
bool CSetFont::IsCorrect() const {
    return Satisfied(pvSymbolSet) && Satisfied(pvCharSize) && Satisfied(pvFontName);
}

// 0x70 SetLineDash: DashOffset O, LineDashStyle R, SolidLine R
CSetLineDash::CSetLineDash()
    : CPclOperator(0x70), pvDashOffset(SharedSlot<attr::DASH_OFFSET, OPTIONAL>()),
      pvLineDashStyle(SharedSlot<attr::LINE_DASH_STYLE, REQUIRED>()),
      pvSolidLine(SharedSlot<attr::SOLID_LINE, REQUIRED>()) {}
bool CSetLineDash::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvDashOffset, pvLineDashStyle, pvSolidLine);
}
bool CSetLineDash::IsCorrect() const {
    return (Satisfied(pvDashOffset) && Satisfied(pvLineDashStyle)) || Satisfied(pvSolidLine);
}

// 0x77 SetPageScale: PageScale R, Measure R, UnitsPerMeasure R
CSetPageScale::CSetPageScale()
    : CPclOperator(0x77), pvPageScale(SharedSlot<attr::PAGE_SCALE, REQUIRED>()),
      pvMeasure(SharedSlot<attr::MEASURE, REQUIRED>()),
      pvUnitsPerMeasure(SharedSlot<attr::UNITS_PER_MEASURE, REQUIRED>()) {}
bool CSetPageScale::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvPageScale, pvMeasure, pvUnitsPerMeasure);
}
bool CSetPageScale::IsCorrect() const {
    return Satisfied(pvPageScale) || (Satisfied(pvMeasure) && Satisfied(pvUnitsPerMeasure));
}

// 0x79 SetPenSource: RGBColor R, GrayLevel R, NullPen R, PrimaryArray R, PrimaryDepth R,
// PatternSelectID R, PatternOrigin O, NewDestinationSize O
CSetPenSource::CSetPenSource()
    : CPclOperator(0x79), pvRGBColor(SharedSlot<attr::RGB_COLOR, REQUIRED>()),
      pvGrayLevel(SharedSlot<attr::GRAY_LEVEL, REQUIRED>()),
      pvNullPen(SharedSlot<attr::NULL_PEN, REQUIRED>()),
      pvPrimaryArray(SharedSlot<attr::PRIMARY_ARRAY, REQUIRED>()),
      pvPrimaryDepth(SharedSlot<attr::PRIMARY_DEPTH, REQUIRED>()),
      pvPatternSelectID(SharedSlot<attr::PATTERN_SELECT_ID, REQUIRED>()),
      pvPatternOrigin(SharedSlot<attr::PATTERN_ORIGIN, OPTIONAL>()),
      pvNewDestinationSize(SharedSlot<attr::NEW_DESTINATION_SIZE, OPTIONAL>()) {}
bool CSetPenSource::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvRGBColor, pvGrayLevel, pvNullPen, pvPrimaryArray,
                            pvPrimaryDepth, pvPatternSelectID, pvPatternOrigin,
                            pvNewDestinationSize);
}
bool CSetPenSource::IsCorrect() const {
    return Satisfied(pvRGBColor) || Satisfied(pvGrayLevel) ||
           (Satisfied(pvPrimaryArray) && Satisfied(pvPrimaryDepth)) || Satisfied(pvNullPen) ||
           (Satisfied(pvPatternSelectID) && Satisfied(pvPatternOrigin) &&
            Satisfied(pvNewDestinationSize));
}

// 0x91 ArcPath: BoundingBox R, StartPoint R, EndPoint R, ArcDirection O
CArcPath::CArcPath()
    : CPclOperator(0x91), pvBoundingBox(SharedSlot<attr::BOUNDING_BOX, REQUIRED>()),
      pvStartPoint(SharedSlot<attr::START_POINT, REQUIRED>()),
      pvEndPoint(SharedSlot<attr::END_POINT, REQUIRED>()),
      pvArcDirection(SharedSlot<attr::ARC_DIRECTION, OPTIONAL>()) {}
bool CArcPath::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvBoundingBox, pvStartPoint, pvEndPoint, pvArcDirection);
}
bool CArcPath::IsCorrect() const {
    return Satisfied(pvBoundingBox) && Satisfied(pvStartPoint) && Satisfied(pvEndPoint) &&
           Satisfied(pvArcDirection);
}

// 0x93 BezierPath: NumberOfPoints R, PointType R, ControlPoint1 R, ControlPoint2 R, EndPoint R
CBezierPath::CBezierPath()
    : CPclOperator(0x93), pvNumberOfPoints(SharedSlot<attr::NUMBER_OF_POINTS, REQUIRED>()),
      pvPointType(SharedSlot<attr::POINT_TYPE, REQUIRED>()),
      pvControlPoint1(SharedSlot<attr::CONTROL_POINT1, REQUIRED>()),
      pvControlPoint2(SharedSlot<attr::CONTROL_POINT2, REQUIRED>()),
      pvEndPoint(SharedSlot<attr::END_POINT, REQUIRED>()) {}
bool CBezierPath::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvNumberOfPoints, pvPointType, pvControlPoint1,
                            pvControlPoint2, pvEndPoint);
}
bool CBezierPath::IsCorrect() const {
    return (Satisfied(pvNumberOfPoints) && Satisfied(pvPointType)) ||
           (Satisfied(pvControlPoint1) && Satisfied(pvControlPoint2) && Satisfied(pvEndPoint));
}

// 0x95 BezierRelPath: NumberOfPoints R, PointType R, ControlPoint1 R, ControlPoint2 R, EndPoint R
CBezierRelPath::CBezierRelPath()
    : CPclOperator(0x95), pvNumberOfPoints(SharedSlot<attr::NUMBER_OF_POINTS, REQUIRED>()),
      pvPointType(SharedSlot<attr::POINT_TYPE, REQUIRED>()),
      pvControlPoint1(SharedSlot<attr::CONTROL_POINT1, REQUIRED>()),
      pvControlPoint2(SharedSlot<attr::CONTROL_POINT2, REQUIRED>()),
      pvEndPoint(SharedSlot<attr::END_POINT, REQUIRED>()) {}
bool CBezierRelPath::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvNumberOfPoints, pvPointType, pvControlPoint1,
                            pvControlPoint2, pvEndPoint);
}
bool CBezierRelPath::IsCorrect() const {
    return (Satisfied(pvNumberOfPoints) && Satisfied(pvPointType)) ||
           (Satisfied(pvControlPoint1) && Satisfied(pvControlPoint2) && Satisfied(pvEndPoint));
}

// 0x96 Chord: BoundingBox R, StartPoint R, EndPoint R
CChord::CChord()
    : CPclOperator(0x96), pvBoundingBox(SharedSlot<attr::BOUNDING_BOX, REQUIRED>()),
      pvStartPoint(SharedSlot<attr::START_POINT, REQUIRED>()),
      pvEndPoint(SharedSlot<attr::END_POINT, REQUIRED>()) {}
bool CChord::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvBoundingBox, pvStartPoint, pvEndPoint);
}
bool CChord::IsCorrect() const {
    return Satisfied(pvBoundingBox) && Satisfied(pvStartPoint) && Satisfied(pvEndPoint);
}

// 0x97 ChordPath: BoundingBox R, StartPoint R, EndPoint R
CChordPath::CChordPath()
    : CPclOperator(0x97), pvBoundingBox(SharedSlot<attr::BOUNDING_BOX, REQUIRED>()),
      pvStartPoint(SharedSlot<attr::START_POINT, REQUIRED>()),
      pvEndPoint(SharedSlot<attr::END_POINT, REQUIRED>()) {}
bool CChordPath::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvBoundingBox, pvStartPoint, pvEndPoint);
}
bool CChordPath::IsCorrect() const {
    return Satisfied(pvBoundingBox) && Satisfied(pvStartPoint) && Satisfied(pvEndPoint);
}

// 0x9B LinePath: EndPoint R, NumberOfPoints R, PointType R
CLinePath::CLinePath()
    : CPclOperator(0x9B), pvEndPoint(SharedSlot<attr::END_POINT, REQUIRED>()),
      pvNumberOfPoints(SharedSlot<attr::NUMBER_OF_POINTS, REQUIRED>()),
      pvPointType(SharedSlot<attr::POINT_TYPE, REQUIRED>()) {}
bool CLinePath::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvEndPoint, pvNumberOfPoints, pvPointType);
}
bool CLinePath::IsCorrect() const {
    return Satisfied(pvEndPoint) || (Satisfied(pvNumberOfPoints) && Satisfied(pvPointType));
}

// 0x9D LineRelPath: EndPoint R, NumberOfPoints R, PointType R
CLineRelPath::CLineRelPath()
    : CPclOperator(0x9D), pvEndPoint(SharedSlot<attr::END_POINT, REQUIRED>()),
      pvNumberOfPoints(SharedSlot<attr::NUMBER_OF_POINTS, REQUIRED>()),
      pvPointType(SharedSlot<attr::POINT_TYPE, REQUIRED>()) {}
bool CLineRelPath::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvEndPoint, pvNumberOfPoints, pvPointType);
}
bool CLineRelPath::IsCorrect() const {
    return Satisfied(pvEndPoint) || (Satisfied(pvNumberOfPoints) && Satisfied(pvPointType));
}

// 0x9E Pie: BoundingBox R, StartPoint R, EndPoint R
CPie::CPie()
    : CPclOperator(0x9E), pvBoundingBox(SharedSlot<attr::BOUNDING_BOX, REQUIRED>()),
      pvStartPoint(SharedSlot<attr::START_POINT, REQUIRED>()),
      pvEndPoint(SharedSlot<attr::END_POINT, REQUIRED>()) {}
bool CPie::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvBoundingBox, pvStartPoint, pvEndPoint);
}
bool CPie::IsCorrect() const {
    return Satisfied(pvBoundingBox) && Satisfied(pvStartPoint) && Satisfied(pvEndPoint);
}

// 0x9F PiePath: BoundingBox R, StartPoint R, EndPoint R
CPiePath::CPiePath()
    : CPclOperator(0x9F), pvBoundingBox(SharedSlot<attr::BOUNDING_BOX, REQUIRED>()),
      pvStartPoint(SharedSlot<attr::START_POINT, REQUIRED>()),
      pvEndPoint(SharedSlot<attr::END_POINT, REQUIRED>()) {}
bool CPiePath::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvBoundingBox, pvStartPoint, pvEndPoint);
}
bool CPiePath::IsCorrect() const {
    return Satisfied(pvBoundingBox) && Satisfied(pvStartPoint) && Satisfied(pvEndPoint);
}

// 0xA2 RoundRectangle: EllipseDimension R, BoundingBox R
CRoundRectangle::CRoundRectangle()
    : CPclOperator(0xA2), pvEllipseDimension(SharedSlot<attr::ELLIPSE_DIMENSION, REQUIRED>()),
      pvBoundingBox(SharedSlot<attr::BOUNDING_BOX, REQUIRED>()) {}
bool CRoundRectangle::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvEllipseDimension, pvBoundingBox);
}
bool CRoundRectangle::IsCorrect() const {
    return Satisfied(pvEllipseDimension) && Satisfied(pvBoundingBox);
}

// 0xA3 RoundRectanglePath: EllipseDimension R, BoundingBox R
CRoundRectanglePath::CRoundRectanglePath()
    : CPclOperator(0xA3), pvEllipseDimension(SharedSlot<attr::ELLIPSE_DIMENSION, REQUIRED>()),
      pvBoundingBox(SharedSlot<attr::BOUNDING_BOX, REQUIRED>()) {}
bool CRoundRectanglePath::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvEllipseDimension, pvBoundingBox);
}
bool CRoundRectanglePath::IsCorrect() const {
    return Satisfied(pvEllipseDimension) && Satisfied(pvBoundingBox);
}

// 0xA8 Text: TextData R, YSpacingData O, XSpacingData O
CText::CText()
    : CPclOperator(0xA8), pvTextData(SharedSlot<attr::TEXT_DATA, REQUIRED>()),
      pvYSpacingData(SharedSlot<attr::Y_SPACING_DATA, OPTIONAL>()),
      pvXSpacingData(SharedSlot<attr::X_SPACING_DATA, OPTIONAL>()) {}
bool CText::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvTextData, pvYSpacingData, pvXSpacingData);
}
bool CText::IsCorrect() const {
    return Satisfied(pvTextData) && Satisfied(pvYSpacingData) && Satisfied(pvXSpacingData);
}

// 0xA9 TextPath: XSpacingData O, YSpacingData O, TextData R
CTextPath::CTextPath()
    : CPclOperator(0xA9), pvXSpacingData(SharedSlot<attr::X_SPACING_DATA, OPTIONAL>()),
      pvYSpacingData(SharedSlot<attr::Y_SPACING_DATA, OPTIONAL>()),
      pvTextData(SharedSlot<attr::TEXT_DATA, REQUIRED>()) {}
bool CTextPath::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvXSpacingData, pvYSpacingData, pvTextData);
}
bool CTextPath::IsCorrect() const {
    return Satisfied(pvXSpacingData) && Satisfied(pvYSpacingData) && Satisfied(pvTextData);
}

// 0xB0 BeginImage: ColorDepth R, ColorMapping R, DestinationSize R, SourceWidth R, SourceHeight R
CBeginImage::CBeginImage()
    : CPclOperator(0xB0), pvColorDepth(SharedSlot<attr::COLOR_DEPTH, REQUIRED>()),
      pvColorMapping(SharedSlot<attr::COLOR_MAPPING, REQUIRED>()),
      pvDestinationSize(SharedSlot<attr::DESTINATION_SIZE, REQUIRED>()),
      pvSourceWidth(SharedSlot<attr::SOURCE_WIDTH, REQUIRED>()),
      pvSourceHeight(SharedSlot<attr::SOURCE_HEIGHT, REQUIRED>()) {}
bool CBeginImage::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvColorDepth, pvColorMapping, pvDestinationSize,
                            pvSourceWidth, pvSourceHeight);
}
bool CBeginImage::IsCorrect() const {
    return Satisfied(pvColorDepth) && Satisfied(pvColorMapping) && Satisfied(pvDestinationSize) &&
           Satisfied(pvSourceWidth) && Satisfied(pvSourceHeight);
}

// 0xB1 ReadImage: CompressMode R, StartLine R, BlockHeight R, PadBytesMultiple O, BlockByteLength O
CReadImage::CReadImage()
    : CPclOperator(0xB1), pvCompressMode(SharedSlot<attr::COMPRESS_MODE, REQUIRED>()),
      pvStartLine(SharedSlot<attr::START_LINE, REQUIRED>()),
      pvBlockHeight(SharedSlot<attr::BLOCK_HEIGHT, REQUIRED>()),
      pvPadBytesMultiple(SharedSlot<attr::PAD_BYTES_MULTIPLE, OPTIONAL>()),
      pvBlockByteLength(SharedSlot<attr::BLOCK_BYTE_LENGTH, OPTIONAL>()) {}
bool CReadImage::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvCompressMode, pvStartLine, pvBlockHeight,
                            pvPadBytesMultiple, pvBlockByteLength);
}
bool CReadImage::IsCorrect() const {
    return Satisfied(pvCompressMode) && Satisfied(pvStartLine) && Satisfied(pvBlockHeight) &&
           Satisfied(pvPadBytesMultiple) && Satisfied(pvBlockByteLength);
}

// 0xB3 BeginRastPattern: ColorDepth R, ColorMapping R, DestinationSize R, SourceWidth R,
// SourceHeight R, PatternDefineID R, PatternPersistence R
CBeginRastPattern::CBeginRastPattern()
    : CPclOperator(0xB3), pvColorDepth(SharedSlot<attr::COLOR_DEPTH, REQUIRED>()),
      pvColorMapping(SharedSlot<attr::COLOR_MAPPING, REQUIRED>()),
      pvDestinationSize(SharedSlot<attr::DESTINATION_SIZE, REQUIRED>()),
      pvSourceWidth(SharedSlot<attr::SOURCE_WIDTH, REQUIRED>()),
      pvSourceHeight(SharedSlot<attr::SOURCE_HEIGHT, REQUIRED>()),
      pvPatternDefineID(SharedSlot<attr::PATTERN_DEFINE_ID, REQUIRED>()),
      pvPatternPersistence(SharedSlot<attr::PATTERN_PERSISTENCE, REQUIRED>()) {}
bool CBeginRastPattern::CheckAttributes(const CAttributeList& attributes) {
    return AssignAttributes(attributes, pvColorDepth, pvColorMapping, pvDestinationSize,
                            pvSourceWidth, pvSourceHeight, pvPatternDefineID, pvPatternPersistence);
}
bool CBeginRastPattern::IsCorrect() const {
    return Satisfied(pvColorDepth) && Satisfied(pvColorMapping) && Satisfied(pvDestinationSize) &&
           Satisfied(pvSourceWidth) && Satisfied(pvSourceHeight) && Satisfied(pvPatternDefineID) &&
           Satisfied(pvPatternPersistence);
}

namespace {

template <typename T>
CPclOperatorPtr Make() {
    return MakeTag<T>();
}

} // namespace

CPclOperatorPtr CreateOperator(const std::uint8_t& tag) {
    try {
        switch (tag) {
        case 0x41:
            return Make<CBeginSession>();
        case 0x42:
            return Make<CEndSession>();
        case 0x43:
            return Make<CBeginPage>();
        case 0x44:
            return Make<CEndPage>();
        case 0x46:
            return Make<CVendorUnique>();
        case 0x47:
            return Make<CComment>();
        case 0x48:
            return Make<COpenDataSource>();
        case 0x49:
            return Make<CCloseDataSource>();
        case 0x4F:
            return Make<CBeginFontHeader>();
        case 0x50:
            return Make<CReadFontHeader>();
        case 0x51:
            return Make<CEndFontHeader>();
        case 0x52:
            return Make<CBeginChar>();
        case 0x53:
            return Make<CReadChar>();
        case 0x54:
            return Make<CEndChar>();
        case 0x55:
            return Make<CRemoveFont>();
        case 0x56:
            return Make<CSetCharAttributes>();
        case 0x5B:
            return Make<CBeginStream>();
        case 0x5C:
            return Make<CReadStream>();
        case 0x5D:
            return Make<CEndStream>();
        case 0x5E:
            return Make<CExecStream>();
        case 0x5F:
            return Make<CRemoveStream>();
        case 0x60:
            return Make<CPopGS>();
        case 0x61:
            return Make<CPushGS>();
        case 0x62:
            return Make<CSetClipReplace>();
        case 0x63:
            return Make<CSetBrushSource>();
        case 0x64:
            return Make<CSetCharAngle>();
        case 0x65:
            return Make<CSetCharScale>();
        case 0x66:
            return Make<CSetCharShear>();
        case 0x67:
            return Make<CSetClipIntersect>();
        case 0x68:
            return Make<CSetClipRectangle>();
        case 0x69:
            return Make<CSetClipToPage>();
        case 0x6A:
            return Make<CSetColorSpace>();
        case 0x6B:
            return Make<CSetCursor>();
        case 0x6C:
            return Make<CSetCursorRel>();
        case 0x6D:
            return Make<CSetHalftoneMethod>();
        case 0x6E:
            return Make<CSetFillMode>();
        case 0x6F:
            return Make<CSetFont>();
        case 0x70:
            return Make<CSetLineDash>();
        case 0x71:
            return Make<CSetLineCap>();
        case 0x72:
            return Make<CSetLineJoin>();
        case 0x73:
            return Make<CSetMiterLimit>();
        case 0x74:
            return Make<CSetPageDefaultCTM>();
        case 0x75:
            return Make<CSetPageOrigin>();
        case 0x76:
            return Make<CSetPageRotation>();
        case 0x77:
            return Make<CSetPageScale>();
        case 0x78:
            return Make<CSetPaintTxMode>();
        case 0x79:
            return Make<CSetPenSource>();
        case 0x7A:
            return Make<CSetPenWidth>();
        case 0x7B:
            return Make<CSetROP>();
        case 0x7C:
            return Make<CSetSourceTxMode>();
        case 0x7D:
            return Make<CSetCharBoldValue>();
        case 0x7F:
            return Make<CSetClipMode>();
        case 0x80:
            return Make<CSetPathToClip>();
        case 0x81:
            return Make<CSetCharSubMode>();
        case 0x84:
            return Make<CCloseSubPath>();
        case 0x85:
            return Make<CNewPath>();
        case 0x86:
            return Make<CPaintPath>();
        case 0x91:
            return Make<CArcPath>();
        case 0x93:
            return Make<CBezierPath>();
        case 0x95:
            return Make<CBezierRelPath>();
        case 0x96:
            return Make<CChord>();
        case 0x97:
            return Make<CChordPath>();
        case 0x98:
            return Make<CEllipse>();
        case 0x99:
            return Make<CEllipsePath>();
        case 0x9B:
            return Make<CLinePath>();
        case 0x9D:
            return Make<CLineRelPath>();
        case 0x9E:
            return Make<CPie>();
        case 0x9F:
            return Make<CPiePath>();
        case 0xA0:
            return Make<CRectangle>();
        case 0xA1:
            return Make<CRectanglePath>();
        case 0xA2:
            return Make<CRoundRectangle>();
        case 0xA3:
            return Make<CRoundRectanglePath>();
        case 0xA8:
            return Make<CText>();
        case 0xA9:
            return Make<CTextPath>();
        case 0xB0:
            return Make<CBeginImage>();
        case 0xB1:
            return Make<CReadImage>();
        case 0xB2:
            return Make<CEndImage>();
        case 0xB3:
            return Make<CBeginRastPattern>();
        case 0xB5:
            return Make<CEndRastPattern>();
        case 0xB6:
            return Make<CBeginScan>();
        case 0xB8:
            return Make<CEndScan>();
        case 0xB9:
            return Make<CScanLineRel>();
        default:
            return CPclOperatorPtr();
        }
    } catch (const std::bad_alloc&) {
        gLastError = 14;
        return CPclOperatorPtr();
    }
}

} // namespace pcl6
