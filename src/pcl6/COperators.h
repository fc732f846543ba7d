// The operator catalogue: every PCL XL operator that the analyser recognises,
// with the attribute slots its object carries and its acceptance rule.
#ifndef QUORPEL_PCL6_COPERATORS_H
#define QUORPEL_PCL6_COPERATORS_H

#include "pcl6/CPclOperator.h"

namespace pcl6 {

// Operators without attributes.
class CEndSession : public CNullOperator<0x42> {};
class CCloseDataSource : public CNullOperator<0x49> {};
class CEndFontHeader : public CNullOperator<0x51> {};
class CEndChar : public CNullOperator<0x54> {};
class CEndStream : public CNullOperator<0x5D> {};
class CPopGS : public CNullOperator<0x60> {};
class CPushGS : public CNullOperator<0x61> {};
class CSetClipToPage : public CNullOperator<0x69> {};
class CSetPageDefaultCTM : public CNullOperator<0x74> {};
class CSetPathToClip : public CNullOperator<0x80> {};
class CCloseSubPath : public CNullOperator<0x84> {};
class CNewPath : public CNullOperator<0x85> {};
class CPaintPath : public CNullOperator<0x86> {};
class CEndImage : public CNullOperator<0xB2> {};
class CEndRastPattern : public CNullOperator<0xB5> {};
class CBeginScan : public CNullOperator<0xB6> {};
class CEndScan : public CNullOperator<0xB8> {};

// Operators with one slot: the tag, the slot and whether it is required.
class CEndPage : public COneSlotOperator<0x44, attr::PAGE_COPIES, OPTIONAL> {};
class CComment : public COneSlotOperator<0x47, attr::COMMENT_DATA, OPTIONAL> {};
class CReadFontHeader : public COneSlotOperator<0x50, attr::FONT_HEADER_LENGTH, REQUIRED> {};
class CBeginChar : public COneSlotOperator<0x52, attr::FONT_NAME, REQUIRED> {};
class CRemoveFont : public COneSlotOperator<0x55, attr::FONT_NAME, REQUIRED> {};
class CSetCharAttributes : public COneSlotOperator<0x56, attr::CLIP_MODE, REQUIRED> {};
class CBeginStream : public COneSlotOperator<0x5B, attr::STREAM_NAME, REQUIRED> {};
class CReadStream : public COneSlotOperator<0x5C, attr::STREAM_DATA_LENGTH, REQUIRED> {};
class CExecStream : public COneSlotOperator<0x5E, attr::STREAM_NAME, REQUIRED> {};
class CRemoveStream : public COneSlotOperator<0x5F, attr::STREAM_NAME, REQUIRED> {};
class CSetClipReplace : public COneSlotOperator<0x62, attr::CLIP_REGION, REQUIRED> {};
class CSetCharAngle : public COneSlotOperator<0x64, attr::CHAR_ANGLE, REQUIRED> {};
class CSetCharScale : public COneSlotOperator<0x65, attr::CHAR_SCALE, REQUIRED> {};
class CSetCharShear : public COneSlotOperator<0x66, attr::CHAR_SHEAR, REQUIRED> {};
class CSetClipIntersect : public COneSlotOperator<0x67, attr::CLIP_REGION, REQUIRED> {};
class CSetCursor : public COneSlotOperator<0x6B, attr::POINT, REQUIRED> {};
class CSetCursorRel : public COneSlotOperator<0x6C, attr::POINT, REQUIRED> {};
class CSetFillMode : public COneSlotOperator<0x6E, attr::FILL_MODE, REQUIRED> {};
class CSetLineCap : public COneSlotOperator<0x71, attr::LINE_CAP_STYLE, REQUIRED> {};
class CSetLineJoin : public COneSlotOperator<0x72, attr::LINE_JOIN_STYLE, REQUIRED> {};
class CSetMiterLimit : public COneSlotOperator<0x73, attr::MITER_LENGTH, REQUIRED> {};
class CSetPageOrigin : public COneSlotOperator<0x75, attr::PAGE_ORIGIN, REQUIRED> {};
class CSetPageRotation : public COneSlotOperator<0x76, attr::PAGE_ANGLE, REQUIRED> {};
class CSetPaintTxMode : public COneSlotOperator<0x78, attr::TX_MODE, REQUIRED> {};
class CSetPenWidth : public COneSlotOperator<0x7A, attr::PEN_WIDTH, REQUIRED> {};
class CSetROP : public COneSlotOperator<0x7B, attr::ROP3, REQUIRED> {};
class CSetSourceTxMode : public COneSlotOperator<0x7C, attr::TX_MODE, REQUIRED> {};
class CSetCharBoldValue : public COneSlotOperator<0x7D, attr::CHAR_BOLD_VALUE, REQUIRED> {};
class CSetClipMode : public COneSlotOperator<0x7F, attr::CLIP_MODE, REQUIRED> {};
class CSetCharSubMode : public COneSlotOperator<0x81, attr::CHAR_SUB_MODE_ARRAY, REQUIRED> {};
class CEllipse : public COneSlotOperator<0x98, attr::BOUNDING_BOX, REQUIRED> {};
class CEllipsePath : public COneSlotOperator<0x99, attr::BOUNDING_BOX, REQUIRED> {};
class CRectangle : public COneSlotOperator<0xA0, attr::BOUNDING_BOX, REQUIRED> {};
class CRectanglePath : public COneSlotOperator<0xA1, attr::BOUNDING_BOX, REQUIRED> {};
class CScanLineRel : public COneSlotOperator<0xB9, attr::NUMBER_OF_SCAN_LINES, OPTIONAL> {};

// Operators with several slots and rules of their own; the rules stand with the
// slot lists in the source.

class CBeginSession : public CPclOperator {
public:
    CBeginSession();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvMeasure;
    CAttributePtr pvUnitsPerMeasure;
    CAttributePtr pvErrorReport;
};

class CBeginPage : public CPclOperator {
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

class CVendorUnique : public CPclOperator {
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

class COpenDataSource : public CPclOperator {
public:
    COpenDataSource();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvSourceType;
    CAttributePtr pvDataOrg;
};

class CBeginFontHeader : public CPclOperator {
public:
    CBeginFontHeader();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvFontName;
    CAttributePtr pvFontFormat;
};

class CReadChar : public CPclOperator {
public:
    CReadChar();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvCharCode;
    CAttributePtr pvCharDataSize;
};

class CSetBrushSource : public CPclOperator {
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

class CSetClipRectangle : public CPclOperator {
public:
    CSetClipRectangle();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvClipRegion;
    CAttributePtr pvBoundingBox;
};

class CSetColorSpace : public CPclOperator {
public:
    CSetColorSpace();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvColorSpace;
    CAttributePtr pvPaletteData;
    CAttributePtr pvPaletteDepth;
};

class CSetHalftoneMethod : public CPclOperator {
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

class CSetFont : public CPclOperator {
public:
    CSetFont();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvSymbolSet;
    CAttributePtr pvCharSize;
    CAttributePtr pvFontName;
};

class CSetLineDash : public CPclOperator {
public:
    CSetLineDash();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvDashOffset;
    CAttributePtr pvLineDashStyle;
    CAttributePtr pvSolidLine;
};

class CSetPageScale : public CPclOperator {
public:
    CSetPageScale();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvPageScale;
    CAttributePtr pvMeasure;
    CAttributePtr pvUnitsPerMeasure;
};

class CSetPenSource : public CPclOperator {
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

class CArcPath : public CPclOperator {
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

class CBezierPath : public CPclOperator {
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

class CBezierRelPath : public CPclOperator {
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

class CChord : public CPclOperator {
public:
    CChord();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvBoundingBox;
    CAttributePtr pvStartPoint;
    CAttributePtr pvEndPoint;
};

class CChordPath : public CPclOperator {
public:
    CChordPath();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvBoundingBox;
    CAttributePtr pvStartPoint;
    CAttributePtr pvEndPoint;
};

class CLinePath : public CPclOperator {
public:
    CLinePath();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvEndPoint;
    CAttributePtr pvNumberOfPoints;
    CAttributePtr pvPointType;
};

class CLineRelPath : public CPclOperator {
public:
    CLineRelPath();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvEndPoint;
    CAttributePtr pvNumberOfPoints;
    CAttributePtr pvPointType;
};

class CPie : public CPclOperator {
public:
    CPie();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvBoundingBox;
    CAttributePtr pvStartPoint;
    CAttributePtr pvEndPoint;
};

class CPiePath : public CPclOperator {
public:
    CPiePath();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvBoundingBox;
    CAttributePtr pvStartPoint;
    CAttributePtr pvEndPoint;
};

class CRoundRectangle : public CPclOperator {
public:
    CRoundRectangle();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvEllipseDimension;
    CAttributePtr pvBoundingBox;
};

class CRoundRectanglePath : public CPclOperator {
public:
    CRoundRectanglePath();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvEllipseDimension;
    CAttributePtr pvBoundingBox;
};

class CText : public CPclOperator {
public:
    CText();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvTextData;
    CAttributePtr pvYSpacingData;
    CAttributePtr pvXSpacingData;
};

class CTextPath : public CPclOperator {
public:
    CTextPath();
    bool IsCorrect() const override;
    bool CheckAttributes(const CAttributeList& attributes) override;

private:
    CAttributePtr pvXSpacingData;
    CAttributePtr pvYSpacingData;
    CAttributePtr pvTextData;
};

class CBeginImage : public CPclOperator {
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

class CReadImage : public CPclOperator {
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

class CBeginRastPattern : public CPclOperator {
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
