// The operator catalogue: every PCL XL operator that the analyser recognises,
// with the attribute slots its object carries and its acceptance rule.
#ifndef QUORPEL_PCL6_COPERATORS_H
#define QUORPEL_PCL6_COPERATORS_H

#include "pcl6/CPclOperator.h"

namespace pcl6 {

// Operators without attributes.
class CEndSession final : public CNullOperator<0x42> {};
class CCloseDataSource final : public CNullOperator<0x49> {};
class CEndFontHeader final : public CNullOperator<0x51> {};
class CEndChar final : public CNullOperator<0x54> {};
class CEndStream final : public CNullOperator<0x5D> {};
class CPopGS final : public CNullOperator<0x60> {};
class CPushGS final : public CNullOperator<0x61> {};
class CSetClipToPage final : public CNullOperator<0x69> {};
class CSetPageDefaultCTM final : public CNullOperator<0x74> {};
class CSetPathToClip final : public CNullOperator<0x80> {};
class CCloseSubPath final : public CNullOperator<0x84> {};
class CNewPath final : public CNullOperator<0x85> {};
class CPaintPath final : public CNullOperator<0x86> {};
class CEndImage final : public CNullOperator<0xB2> {};
class CEndRastPattern final : public CNullOperator<0xB5> {};
class CBeginScan final : public CNullOperator<0xB6> {};
class CEndScan final : public CNullOperator<0xB8> {};

// Operators with one slot: the tag, the slot and whether it is required.
class CEndPage final : public COneSlotOperator<0x44, attr::PAGE_COPIES, OPTIONAL> {};
class CComment final : public COneSlotOperator<0x47, attr::COMMENT_DATA, OPTIONAL> {};
class CReadFontHeader final : public COneSlotOperator<0x50, attr::FONT_HEADER_LENGTH, REQUIRED> {};
class CBeginChar final : public COneSlotOperator<0x52, attr::FONT_NAME, REQUIRED> {};
class CRemoveFont final : public COneSlotOperator<0x55, attr::FONT_NAME, REQUIRED> {};
class CSetCharAttributes final : public COneSlotOperator<0x56, attr::CLIP_MODE, REQUIRED> {};
class CBeginStream final : public COneSlotOperator<0x5B, attr::STREAM_NAME, REQUIRED> {};
class CReadStream final : public COneSlotOperator<0x5C, attr::STREAM_DATA_LENGTH, REQUIRED> {};
class CExecStream final : public COneSlotOperator<0x5E, attr::STREAM_NAME, REQUIRED> {};
class CRemoveStream final : public COneSlotOperator<0x5F, attr::STREAM_NAME, REQUIRED> {};
class CSetClipReplace final : public COneSlotOperator<0x62, attr::CLIP_REGION, REQUIRED> {};
class CSetCharAngle final : public COneSlotOperator<0x64, attr::CHAR_ANGLE, REQUIRED> {};
class CSetCharScale final : public COneSlotOperator<0x65, attr::CHAR_SCALE, REQUIRED> {};
class CSetCharShear final : public COneSlotOperator<0x66, attr::CHAR_SHEAR, REQUIRED> {};
class CSetClipIntersect final : public COneSlotOperator<0x67, attr::CLIP_REGION, REQUIRED> {};
class CSetCursor final : public COneSlotOperator<0x6B, attr::POINT, REQUIRED> {};
class CSetCursorRel final : public COneSlotOperator<0x6C, attr::POINT, REQUIRED> {};
class CSetFillMode final : public COneSlotOperator<0x6E, attr::FILL_MODE, REQUIRED> {};
class CSetLineCap final : public COneSlotOperator<0x71, attr::LINE_CAP_STYLE, REQUIRED> {};
class CSetLineJoin final : public COneSlotOperator<0x72, attr::LINE_JOIN_STYLE, REQUIRED> {};
class CSetMiterLimit final : public COneSlotOperator<0x73, attr::MITER_LENGTH, REQUIRED> {};
class CSetPageOrigin final : public COneSlotOperator<0x75, attr::PAGE_ORIGIN, REQUIRED> {};
class CSetPageRotation final : public COneSlotOperator<0x76, attr::PAGE_ANGLE, REQUIRED> {};
class CSetPaintTxMode final : public COneSlotOperator<0x78, attr::TX_MODE, REQUIRED> {};
class CSetPenWidth final : public COneSlotOperator<0x7A, attr::PEN_WIDTH, REQUIRED> {};
class CSetROP final : public COneSlotOperator<0x7B, attr::ROP3, REQUIRED> {};
class CSetSourceTxMode final : public COneSlotOperator<0x7C, attr::TX_MODE, REQUIRED> {};
class CSetCharBoldValue final : public COneSlotOperator<0x7D, attr::CHAR_BOLD_VALUE, REQUIRED> {};
class CSetClipMode final : public COneSlotOperator<0x7F, attr::CLIP_MODE, REQUIRED> {};
class CSetCharSubMode final : public COneSlotOperator<0x81, attr::CHAR_SUB_MODE_ARRAY, REQUIRED> {};
class CEllipse final : public COneSlotOperator<0x98, attr::BOUNDING_BOX, REQUIRED> {};
class CEllipsePath final : public COneSlotOperator<0x99, attr::BOUNDING_BOX, REQUIRED> {};
class CRectangle final : public COneSlotOperator<0xA0, attr::BOUNDING_BOX, REQUIRED> {};
class CRectanglePath final : public COneSlotOperator<0xA1, attr::BOUNDING_BOX, REQUIRED> {};
class CScanLineRel final : public COneSlotOperator<0xB9, attr::NUMBER_OF_SCAN_LINES, OPTIONAL> {};

// Operators with several slots and rules of their own; the rules stand with the
// slot lists in the source.

class CBeginSession final : public CPclOperator {
public:
    CBeginSession();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvMeasure;
    CAttributePtr pvUnitsPerMeasure;
    CAttributePtr pvErrorReport;
};

class CBeginPage final : public CPclOperator {
public:
    CBeginPage();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvOrientation;
    CAttributePtr pvMediaSource;
    CAttributePtr pvMediaSize;
    CAttributePtr pvCustomMediaSize;
    CAttributePtr pvCustomMediaSizeUnits;
    CAttributePtr pvMediaType;
    CAttributePtr pvMediaDestination;
    CAttributePtr pvSimplexPageMode;
    CAttributePtr pvDuplexPageMode;
    CAttributePtr pvDuplexPageSide;
};

class CVendorUnique final : public CPclOperator {
public:
    CVendorUnique();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvVUExtension;
    CAttributePtr pvVUDataLength;
    CAttributePtr pvVUAttr1;
    CAttributePtr pvVUAttr2;
    CAttributePtr pvVUAttr3;
    CAttributePtr pvVUAttr4;
    CAttributePtr pvVUAttr5;
    CAttributePtr pvVUAttr6;
    CAttributePtr pvVUAttr7;
    CAttributePtr pvVUAttr8;
    CAttributePtr pvVUAttr9;
    CAttributePtr pvVUAttr10;
    CAttributePtr pvVUAttr11;
    CAttributePtr pvVUAttr12;
};

class COpenDataSource final : public CPclOperator {
public:
    COpenDataSource();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvSourceType;
    CAttributePtr pvDataOrg;
};

class CBeginFontHeader final : public CPclOperator {
public:
    CBeginFontHeader();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvFontName;
    CAttributePtr pvFontFormat;
};

class CReadChar final : public CPclOperator {
public:
    CReadChar();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvCharCode;
    CAttributePtr pvCharDataSize;
};

class CSetBrushSource final : public CPclOperator {
public:
    CSetBrushSource();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvRGBColor;
    CAttributePtr pvGrayLevel;
    CAttributePtr pvNullBrush;
    CAttributePtr pvPrimaryArray;
    CAttributePtr pvPrimaryDepth;
    CAttributePtr pvPatternSelectID;
    CAttributePtr pvPatternOrigin;
    CAttributePtr pvNewDestinationSize;
};

class CSetClipRectangle final : public CPclOperator {
public:
    CSetClipRectangle();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvClipRegion;
    CAttributePtr pvBoundingBox;
};

class CSetColorSpace final : public CPclOperator {
public:
    CSetColorSpace();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvColorSpace;
    CAttributePtr pvPaletteData;
    CAttributePtr pvPaletteDepth;
};

class CSetHalftoneMethod final : public CPclOperator {
public:
    CSetHalftoneMethod();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvDitherOrigin;
    CAttributePtr pvDeviceMatrix;
    CAttributePtr pvDitherMatrixDataType;
    CAttributePtr pvDitherMatrixSize;
    CAttributePtr pvDitherMatrixDepth;
};

class CSetFont final : public CPclOperator {
public:
    CSetFont();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvSymbolSet;
    CAttributePtr pvCharSize;
    CAttributePtr pvFontName;
};

class CSetLineDash final : public CPclOperator {
public:
    CSetLineDash();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvDashOffset;
    CAttributePtr pvLineDashStyle;
    CAttributePtr pvSolidLine;
};

class CSetPageScale final : public CPclOperator {
public:
    CSetPageScale();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvPageScale;
    CAttributePtr pvMeasure;
    CAttributePtr pvUnitsPerMeasure;
};

class CSetPenSource final : public CPclOperator {
public:
    CSetPenSource();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvRGBColor;
    CAttributePtr pvGrayLevel;
    CAttributePtr pvNullPen;
    CAttributePtr pvPrimaryArray;
    CAttributePtr pvPrimaryDepth;
    CAttributePtr pvPatternSelectID;
    CAttributePtr pvPatternOrigin;
    CAttributePtr pvNewDestinationSize;
};

class CArcPath final : public CPclOperator {
public:
    CArcPath();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvBoundingBox;
    CAttributePtr pvStartPoint;
    CAttributePtr pvEndPoint;
    CAttributePtr pvArcDirection;
};

class CBezierPath final : public CPclOperator {
public:
    CBezierPath();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvNumberOfPoints;
    CAttributePtr pvPointType;
    CAttributePtr pvControlPoint1;
    CAttributePtr pvControlPoint2;
    CAttributePtr pvEndPoint;
};

class CBezierRelPath final : public CPclOperator {
public:
    CBezierRelPath();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvNumberOfPoints;
    CAttributePtr pvPointType;
    CAttributePtr pvControlPoint1;
    CAttributePtr pvControlPoint2;
    CAttributePtr pvEndPoint;
};

class CChord final : public CPclOperator {
public:
    CChord();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvBoundingBox;
    CAttributePtr pvStartPoint;
    CAttributePtr pvEndPoint;
};

class CChordPath final : public CPclOperator {
public:
    CChordPath();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvBoundingBox;
    CAttributePtr pvStartPoint;
    CAttributePtr pvEndPoint;
};

class CLinePath final : public CPclOperator {
public:
    CLinePath();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvEndPoint;
    CAttributePtr pvNumberOfPoints;
    CAttributePtr pvPointType;
};

class CLineRelPath final : public CPclOperator {
public:
    CLineRelPath();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvEndPoint;
    CAttributePtr pvNumberOfPoints;
    CAttributePtr pvPointType;
};

class CPie final : public CPclOperator {
public:
    CPie();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvBoundingBox;
    CAttributePtr pvStartPoint;
    CAttributePtr pvEndPoint;
};

class CPiePath final : public CPclOperator {
public:
    CPiePath();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvBoundingBox;
    CAttributePtr pvStartPoint;
    CAttributePtr pvEndPoint;
};

class CRoundRectangle final : public CPclOperator {
public:
    CRoundRectangle();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvEllipseDimension;
    CAttributePtr pvBoundingBox;
};

class CRoundRectanglePath final : public CPclOperator {
public:
    CRoundRectanglePath();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvEllipseDimension;
    CAttributePtr pvBoundingBox;
};

class CText final : public CPclOperator {
public:
    CText();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvTextData;
    CAttributePtr pvYSpacingData;
    CAttributePtr pvXSpacingData;
};

class CTextPath final : public CPclOperator {
public:
    CTextPath();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvXSpacingData;
    CAttributePtr pvYSpacingData;
    CAttributePtr pvTextData;
};

class CBeginImage final : public CPclOperator {
public:
    CBeginImage();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvColorDepth;
    CAttributePtr pvColorMapping;
    CAttributePtr pvDestinationSize;
    CAttributePtr pvSourceWidth;
    CAttributePtr pvSourceHeight;
};

class CReadImage final : public CPclOperator {
public:
    CReadImage();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvCompressMode;
    CAttributePtr pvStartLine;
    CAttributePtr pvBlockHeight;
    CAttributePtr pvPadBytesMultiple;
    CAttributePtr pvBlockByteLength;
};

class CBeginRastPattern final : public CPclOperator {
public:
    CBeginRastPattern();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvColorDepth;
    CAttributePtr pvColorMapping;
    CAttributePtr pvDestinationSize;
    CAttributePtr pvSourceWidth;
    CAttributePtr pvSourceHeight;
    CAttributePtr pvPatternDefineID;
    CAttributePtr pvPatternPersistence;
};

} // namespace pcl6

#endif
