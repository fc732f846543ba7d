/*
 * Walks a PCL 6 stream tag by tag and keeps the context needed to say in words what stands at a
 * given place. The tables at the top turn operator, attribute and data type bytes into names,
 * rules and widths. CTagWalker::Walk repeats pvStep: a value waits as pending until an attribute
 * id claims it, the attributes gather until an operator uses them up, and each tag taken becomes
 * the last tag of the context. The Explain methods of the walker read from where the cursor
 * stands, so the walk must have stopped at the tag in question before they are called.
 */
#include "PclWalker.h"

#include "pcl6/CByteCursor.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace blankinfo {

namespace {

// Nothing in this file takes a rule apart. OperatorRule hands it out as it is, and IsCatalogued
// asks only whether it is null, so the empty rule of BeginPage still counts as catalogued. The
// two-digit ids in the rules are those of ATTRIBUTES: "86+89" of BeginSession names Measure and
// UnitsPerMeasure.
struct COperatorEntry {
    int byte;
    const char* name;
    const char* rule; // see OperatorRule; nullptr when outside the catalogue
};

// The published operator table: the catalogue's operators with what they
// need, and the operators outside it that producers are known to send.
const COperatorEntry OPERATORS[] = {
    {0x41, "BeginSession", "86+89"},
    {0x42, "EndSession", "-"},
    {0x43, "BeginPage", ""},
    {0x44, "EndPage", ""},
    {0x46, "VendorUnique", "93"},
    {0x47, "Comment", ""},
    {0x48, "OpenDataSource", "88+82"},
    {0x49, "CloseDataSource", "-"},
    {0x4F, "BeginFontHeader", "A8+A9"},
    {0x50, "ReadFontHeader", "A7"},
    {0x51, "EndFontHeader", "-"},
    {0x52, "BeginChar", "A8"},
    {0x53, "ReadChar", "A2+A3"},
    {0x54, "EndChar", "-"},
    {0x55, "RemoveFont", "A8"},
    {0x56, "SetCharAttributes", "54"},
    {0x58, "SetColorTreatment", nullptr},
    {0x5B, "BeginStream", "8B"},
    {0x5C, "ReadStream", "8C"},
    {0x5D, "EndStream", "-"},
    {0x5E, "ExecStream", "8B"},
    {0x5F, "RemoveStream", "8B"},
    {0x60, "PopGS", "-"},
    {0x61, "PushGS", "-"},
    {0x62, "SetClipReplace", "53"},
    {0x63, "SetBrushSource", "0B|09|04|08|0E+0F"},
    {0x64, "SetCharAngle", "A1"},
    {0x65, "SetCharScale", "A4"},
    {0x66, "SetCharShear", "A5"},
    {0x67, "SetClipIntersect", "53"},
    {0x68, "SetClipRectangle", "53+42"},
    {0x69, "SetClipToPage", "-"},
    {0x6A, "SetColorSpace", "03"},
    {0x6B, "SetCursor", "4C"},
    {0x6C, "SetCursorRel", "4C"},
    {0x6D, "SetHalftoneMethod", "21+22+32+33"},
    {0x6E, "SetFillMode", "46"},
    {0x6F, "SetFont", "AA+A6+A8"},
    {0x70, "SetLineDash", "4A|4E"},
    {0x71, "SetLineCap", "47"},
    {0x72, "SetLineJoin", "48"},
    {0x73, "SetMiterLimit", "49"},
    {0x74, "SetPageDefaultCTM", "-"},
    {0x75, "SetPageOrigin", "2A"},
    {0x76, "SetPageRotation", "29"},
    {0x77, "SetPageScale", "2B|86+89"},
    {0x78, "SetPaintTxMode", "2D"},
    {0x79, "SetPenSource", "0B|09|05|08|0E+0F"},
    {0x7A, "SetPenWidth", "4B"},
    {0x7B, "SetROP", "2C"},
    {0x7C, "SetSourceTxMode", "2D"},
    {0x7D, "SetCharBoldValue", "B1"},
    {0x7E, "SetNeutralAxis", nullptr},
    {0x7F, "SetClipMode", "54"},
    {0x80, "SetPathToClip", "-"},
    {0x81, "SetCharSubMode", "AC"},
    {0x84, "CloseSubPath", "-"},
    {0x85, "NewPath", "-"},
    {0x86, "PaintPath", "-"},
    {0x91, "ArcPath", "42+4F+45"},
    {0x92, "SetColorTrapping", nullptr},
    {0x93, "BezierPath", "4D+50|51+52+45"},
    {0x94, "SetAdaptiveHalftoning", nullptr},
    {0x95, "BezierRelPath", "4D+50|51+52+45"},
    {0x96, "Chord", "42+4F+45"},
    {0x97, "ChordPath", "42+4F+45"},
    {0x98, "Ellipse", "42"},
    {0x99, "EllipsePath", "42"},
    {0x9B, "LinePath", "45|4D+50"},
    {0x9D, "LineRelPath", "45|4D+50"},
    {0x9E, "Pie", "42+4F+45"},
    {0x9F, "PiePath", "42+4F+45"},
    {0xA0, "Rectangle", "42"},
    {0xA1, "RectanglePath", "42"},
    {0xA2, "RoundRectangle", "44+42"},
    {0xA3, "RoundRectanglePath", "44+42"},
    {0xA8, "Text", "AB"},
    {0xA9, "TextPath", "AB"},
    {0xB0, "BeginImage", "62+64+67+6C+6B"},
    {0xB1, "ReadImage", "65+6D+63"},
    {0xB2, "EndImage", "-"},
    {0xB3, "BeginRastPattern", "62+64+67+6C+6B+69+68"},
    {0xB4, "ReadRastPattern", nullptr},
    {0xB5, "EndRastPattern", "-"},
    {0xB6, "BeginScan", "-"},
    {0xB8, "EndScan", "-"},
    {0xB9, "ScanLineRel", ""},
};

struct CAttributeEntry {
    std::uint32_t id;
    // May be null for an id that is known but has no name, as with 0x78. Known and named are
    // therefore separate questions.
    const char* name;
};

// The attribute identifiers the analyser knows, with their published names.
const CAttributeEntry ATTRIBUTES[] = {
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

// Data types by kind (single, array, pair, box) and element type (the low
// three bits of the data-type byte), and the widths of the element types.
const char* const DATA_TYPE_NAMES[4][6] = {
    {"ubyte", "uint16", "uint32", "sint16", "sint32", "real32"},
    {"ubyte_array", "uint16_array", "uint32_array", "sint16_array", "sint32_array", "real32_array"},
    {"ubyte_xy", "uint16_xy", "uint32_xy", "sint16_xy", "sint32_xy", "real32_xy"},
    {"ubyte_box", "uint16_box", "uint32_box", "sint16_box", "sint32_box", "real32_box"},
};
// Indexed by the same three low bits as the columns above: 1 is uint16 with 2 bytes, 5 is real32
// with 4. The values 6 and 7 have no entry, so IsDataType must have accepted the byte before this
// is used.
const unsigned ELEMENT_WIDTHS[] = {1, 2, 4, 2, 4, 4};

// The upper five bits of a data type byte. The lower three are free for the element type: 0xC3 is
// a single sint16 and 0xD3 a pair of them.
const int KIND_SINGLE = 0xC0;
const int KIND_ARRAY = 0xC8;
const int KIND_PAIR = 0xD0;
const int KIND_BOX = 0xE0;

// Arrays whose count is itself an array are followed this deep at most.
const int MAX_NESTING = 16;

// The operators whose attributes pvOperator looks at, followed by the ids it looks for. The other
// catalogued operators only end their list of attributes.
const int BEGIN_PAGE = 0x43;
const int END_PAGE = 0x44;
const int VENDOR_UNIQUE = 0x46;
const std::uint32_t PAGE_COPIES = 0x31;
const std::uint32_t DUPLEX_PAGE_MODE = 0x35;
const std::uint32_t VU_DATA_LENGTH = 0x92;

// The ASCII codes of ESC, ")" and "@", the characters with which the three kinds of text line
// begin.
const int LINE_UNIVERSAL_EXIT = 0x1B;
const int LINE_STREAM_HEADER = 0x29;
const int LINE_PJL_COMMAND = 0x40;

// Searches the table from the front. The pointer leads into a constant table, so it stays good for
// the whole run; null means that the byte is not listed at all.
const COperatorEntry* FindOperator(int byte) {
    for (const COperatorEntry& entry : OPERATORS) {
        if (entry.byte == byte) {
            return &entry;
        }
    }
    return nullptr;
}

// A hit means that the id is known, even if the name of the entry is null.
const CAttributeEntry* FindKnownAttribute(std::uint32_t id) {
    for (const CAttributeEntry& entry : ATTRIBUTES) {
        if (entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

// Both parts of the byte must fit. 0xCB is 0xC8 with 3, an array of sint16; 0xC6 fails on its
// element type 6, and 0xD8 fails because no kind has those upper bits.
bool IsDataType(int byte) {
    const int kind = byte & 0xF8;
    return (kind == KIND_SINGLE || kind == KIND_ARRAY || kind == KIND_PAIR || kind == KIND_BOX) &&
           (byte & 0x07) <= 5;
}

// Reads width (1, 2 or 4) bytes, least significant first.
bool ReadBits(pcl6::CByteCursor& cursor, unsigned width, std::uint32_t& bits) {
    // The cursor takes the width as a template argument, which must be known when compiling, so
    // the width found in the stream is turned into one of three calls. Any other width would be
    // read as 4 bytes.
    switch (width) {
    case 1:
        return cursor.ReadLittleEndian<1>(bits);
    case 2:
        return cursor.ReadLittleEndian<2>(bits);
    default:
        return cursor.ReadLittleEndian<4>(bits);
    }
}

// The number of a single value of element type from its bits.
double Number(int type, std::uint32_t bits) {
    switch (type) {
    case 3:
        // Narrowed to 16 bits first so that the sign bit counts: 0xFFFE becomes -2 and not 65534.
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(bits));
    case 4:
        return static_cast<std::int32_t>(bits);
    // The bits are copied and not converted: 0x40000000 must give 2.0, where a cast would give
    // 1073741824. memcpy does this without breaking the aliasing rules.
    case 5: {
        float real = 0;
        std::memcpy(&real, &bits, sizeof(real));
        return real;
    }
    default:
        return bits;
    }
}

// An array's element count from its count value, as the analyser takes it:
// signed values as their bit pattern, reals truncated.
std::uint32_t Count(int type, std::uint32_t bits) {
    // A sint16 is widened with its sign, so 0xFFFF turns into 4294967295 elements, which the
    // comparison with the remaining bytes then meets as a large count. A sint32 needs no step of
    // its own, as its bits are already the result.
    switch (type) {
    case 3:
        return static_cast<std::uint32_t>(
            static_cast<std::int32_t>(static_cast<std::int16_t>(static_cast<std::uint16_t>(bits))));
    case 5: {
        const double real = Number(type, bits);
        // Written as a negated comparison so that a NaN, for which each comparison is false, ends
        // here as well. The bound lies just below 2 to the power of 63, which keeps the following
        // conversion to a signed 64-bit number defined.
        if (!(std::fabs(real) < 9.2e18)) {
            return 0;
        }
        // Goes through the signed type because a negative real cannot be converted straight to an
        // unsigned one: 3.9 gives 3, and -1.0 gives 4294967295.
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(real));
    }
    default:
        return bits;
    }
}

} // namespace

// digits is the least number of digits: 0x1F with 8 gives "0x0000001F" and with 1 gives "0x1F".
// Longer numbers are not cut.
std::string Hex(std::uint64_t number, int digits) {
    char text[32];
    std::snprintf(text, sizeof(text), "0x%0*llX", digits, static_cast<unsigned long long>(number));
    return text;
}

// Also names operators outside the catalogue, such as SetNeutralAxis. A name is thus no sign that
// pvStep takes the byte; IsCatalogued tells that.
const char* OperatorName(int byte) {
    const COperatorEntry* entry = FindOperator(byte);
    return entry == nullptr ? nullptr : entry->name;
}

// Null has two causes here, an unknown id or a known one without a name; IsKnownAttribute tells
// them apart.
const char* AttributeName(std::uint32_t id) {
    const CAttributeEntry* entry = FindKnownAttribute(id);
    return entry == nullptr ? nullptr : entry->name;
}

const char* DataTypeName(int byte) {
    // This check keeps both table indexes in range: 0xD5 passes and picks row 2, column 5,
    // "real32_xy", while a byte such as 0xC7 would reach past the columns.
    if (!IsDataType(byte)) {
        return nullptr;
    }
    const int kind = byte & 0xF8;
    const int row = kind == KIND_SINGLE ? 0 : kind == KIND_ARRAY ? 1 : kind == KIND_PAIR ? 2 : 3;
    return DATA_TYPE_NAMES[row][byte & 0x07];
}

bool IsCatalogued(int byte) {
    return OperatorRule(byte) != nullptr;
}

bool IsKnownAttribute(std::uint32_t id) {
    return FindKnownAttribute(id) != nullptr;
}

// Null both for a byte that is not listed and for a listed operator outside the catalogue; an
// empty rule is not null.
const char* OperatorRule(int byte) {
    const COperatorEntry* entry = FindOperator(byte);
    return entry == nullptr ? nullptr : entry->rule;
}

// Gives text in all three cases: the name, the number of a known id without a name, or the number
// with a note that the id is unknown.
std::string AttributeWords(std::uint32_t id) {
    const CAttributeEntry* entry = FindKnownAttribute(id);
    if (entry == nullptr) {
        return Hex(id) + " (an attribute id outside the known set)";
    }
    return entry->name == nullptr ? "attribute " + Hex(id) : std::string(entry->name);
}

// The name is followed by the byte in brackets; without a name the byte stands alone, so the
// result can be put into a sentence either way.
std::string OperatorWords(int byte) {
    const char* name = OperatorName(byte);
    return name == nullptr ? Hex(static_cast<std::uint64_t>(byte))
                           : std::string(name) + " (" + Hex(static_cast<std::uint64_t>(byte)) + ")";
}

// When an id occurs twice the first one is found. The pointer leads into the vector and is lost as
// soon as the vector is changed or cleared.
const CWalkAttribute* FindAttribute(const std::vector<CWalkAttribute>& attributes,
                                    std::uint32_t id) {
    for (const CWalkAttribute& attribute : attributes) {
        if (attribute.id == id) {
            return &attribute;
        }
    }
    return nullptr;
}

// Blanks separate words and are dropped, while "=" separates and is kept as a word. "@PJL SET
// DUPLEX=ON" with a line end gives "@PJL", "SET", "DUPLEX", "=" and "ON"; "DUPLEX = ON" gives the
// same last three, so callers need not care about the spacing.
std::vector<std::string> SplitPjl(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (char c : line) {
        const bool blank =
            c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        if (!blank && c != '=') {
            word += c;
            continue;
        }
        // The test keeps runs of separators, such as a carriage return before a line feed, from
        // yielding empty words.
        if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
        if (c == '=') {
            words.push_back("=");
        }
    }
    // The text after the last separator is no word.
    return words;
}

CTagWalker::CTagWalker(pcl6::CByteCursor& cursor) : pvCursor(cursor) {}

std::uint64_t CTagWalker::Offset() const {
    return pvCursor.Offset();
}

// Takes whole tags until the cursor reaches stopOffset or the file ends. If a tag covers 118 to
// 124 and the stop is 120, the cursor lands on 125 and the result is false: the offset is then no
// start of a tag in this reading. Reaching the end of the file counts as success, even before
// stopOffset.
bool CTagWalker::Walk(std::uint64_t stopOffset) {
    while (!pvCursor.AtEnd() && pvCursor.Offset() < stopOffset) {
        if (!pvStep()) {
            return false;
        }
    }
    return pvCursor.AtEnd() || pvCursor.Offset() == stopOffset;
}

// The cursor must stand on a byte that IsDataType accepts, because the width and the name are
// looked up without a further check. On failure the cursor stays wherever reading stopped, and
// problem, if given, holds the reason; a null problem only drops the text.
bool CTagWalker::pvReadValue(CWalkValue& value, std::string* problem) {
    const int byte = pvCursor.Peek();
    value = CWalkValue();
    value.type = byte;
    value.offset = pvCursor.Offset();
    pvCursor.Advance();
    const int element = byte & 0x07;
    const unsigned width = ELEMENT_WIDTHS[element];
    const std::string name = DataTypeName(byte);
    // Taken after the type byte and before the value, so the message counts the bytes that were
    // there for the value: a uint32 with two bytes behind it is reported as 4 bytes with 2 left.
    const std::uint64_t left = pvCursor.Remaining();
    switch (byte & 0xF8) {
    case KIND_SINGLE: {
        std::uint32_t bits = 0;
        if (!ReadBits(pvCursor, width, bits)) {
            if (problem != nullptr) {
                *problem = "a " + name + " value of " + std::to_string(width) +
                           " bytes cut off by the end of the file (" + std::to_string(left) +
                           " left)";
            }
            return false;
        }
        // Set for single values only. pvOperator asks for it before it compares a number of copies
        // or a data length, since a pair, box or array has no one number.
        value.number = true;
        value.value = Number(element, bits);
        return true;
    }
    case KIND_PAIR:
    case KIND_BOX: {
        // A pair has two elements and a box four, so a uint16_box takes 2 * 4 = 8 bytes. The
        // content is passed over, as only its presence matters here.
        const std::uint64_t size = width * ((byte & 0xF8) == KIND_PAIR ? 2u : 4u);
        if (pvCursor.Skip(size) != size) {
            if (problem != nullptr) {
                *problem = "a " + name + " value of " + std::to_string(size) +
                           " bytes cut off by the end of the file (" + std::to_string(left) +
                           " left)";
            }
            return false;
        }
        return true;
    }
    default:
        break;
    }
    // An array: the data type of the count, the count, the elements.
    if (pvCursor.AtEnd()) {
        if (problem != nullptr) {
            *problem = "a " + name + " whose element count is cut off by the end of the file";
        }
        return false;
    }
    // The count carries its own data type. In C8 C1 05 00 the first byte is a ubyte_array, C1 says
    // that the count is a uint16, and 05 00 is 5, so five more bytes belong to the value.
    const int countType = pvCursor.Peek();
    if (!IsDataType(countType)) {
        if (problem != nullptr) {
            *problem = "a " + name + " whose element count has no data type (byte " +
                       Hex(static_cast<std::uint64_t>(countType)) + ")";
        }
        pvCursor.Advance();
        return false;
    }
    CWalkValue count;
    std::string countProblem;
    const bool single = (countType & 0xF8) == KIND_SINGLE;
    std::uint32_t bits = 0;
    if (single) {
        pvCursor.Advance();
        if (!ReadBits(pvCursor, ELEMENT_WIDTHS[countType & 0x07], bits)) {
            if (problem != nullptr) {
                *problem = "a " + name + " whose element count is cut off by the end of the file";
            }
            return false;
        }
        value.count = Count(countType & 0x07, bits);
    } else if (pvDepth >= MAX_NESTING) {
        if (problem != nullptr) {
            *problem = "a " + name + " whose element count is an array nested too deep";
        }
        return false;
    } else {
        // A count that is no single value is read by the same method. The depth goes up for that
        // call and comes down before its result is looked at, so a failure leaves it balanced for
        // the next value. The limit keeps a long chain of such counts from using up the stack.
        ++pvDepth;
        const bool read = pvReadValue(count, &countProblem);
        --pvDepth;
        if (!read) {
            // The text grows from the inside out: the inner call names its array and the fault,
            // and each outer level puts its own array in front.
            if (problem != nullptr) {
                *problem = "a " + name + " whose element count is " + countProblem;
            }
            return false;
        }
    }
    // Multiplied in 64 bits: 1073741824 elements of 4 bytes are 4294967296 bytes, which would
    // become 0 in 32 bits and pass the next check.
    const std::uint64_t bytes = static_cast<std::uint64_t>(value.count) * width;
    const std::uint64_t remaining = pvCursor.Remaining();
    // Compared before skipping, so that the message can give the size asked for and the bytes that
    // are left.
    if (bytes > remaining) {
        if (problem != nullptr) {
            *problem = "a " + name + " of " + std::to_string(value.count) + " elements (" +
                       std::to_string(bytes) + " bytes), but only " + std::to_string(remaining) +
                       " bytes remain in the file: an array count larger than the file";
        }
        return false;
    }
    pvCursor.Skip(bytes);
    // An array that fits exactly and ends the file is turned down as well. Single values, pairs
    // and boxes are not checked for this here.
    if (pvCursor.AtEnd()) {
        if (problem != nullptr) {
            *problem = "a " + name + " of " + std::to_string(value.count) +
                       " elements that ends the file; an attribute id must follow it";
        }
        return false;
    }
    return true;
}

// Called after the cursor has passed the operator byte, with offset still telling where that byte
// was. It picks out of the gathered attributes what the context keeps about pages, copies and
// vendor data, and then empties the list for the next operator.
void CTagWalker::pvOperator(int byte, std::uint64_t offset) {
    CStreamContext& context = pvContext;
    const CWalkAttribute* attribute = nullptr;
    switch (byte) {
    case BEGIN_PAGE:
        // Raised before the attributes are looked at, so page numbers count from 1 and
        // firstDuplexPage gets the number of the page that begins here.
        ++context.beginPages;
        attribute = FindAttribute(context.attributes, DUPLEX_PAGE_MODE);
        if (attribute != nullptr && attribute->hasValue) {
            // The old count is tested while the new one is stored, so the page number is taken at
            // the first duplex page and later ones leave it alone.
            if (context.duplexPages++ == 0) {
                context.firstDuplexPage = context.beginPages;
            }
        }
        break;
    case END_PAGE:
        ++context.endPages;
        attribute = FindAttribute(context.attributes, PAGE_COPIES);
        // One copy is the ordinary case and is not recorded. The entry pairs the number of the
        // page just ended with the copies: 3 copies on the second EndPage are kept as (2, 3).
        if (attribute != nullptr && attribute->hasValue && attribute->value.number &&
            attribute->value.value >= 2) {
            context.pageCopies.emplace_back(context.endPages, attribute->value.value);
        }
        break;
    case VENDOR_UNIQUE:
        attribute = FindAttribute(context.attributes, VU_DATA_LENGTH);
        // Assigned for each VendorUnique, whether it has a length or not, so that one without a
        // length ends the raw range of an earlier one.
        context.vendorRaw = attribute != nullptr && attribute->hasValue &&
                            attribute->value.number && attribute->value.value >= 1;
        if (context.vendorRaw) {
            // The first byte after the operator: for a VendorUnique at offset 300 the raw data
            // starts at 301.
            context.vendorRawStart = pvCursor.Offset();
            context.vendorDataLength = static_cast<std::uint32_t>(attribute->value.value);
        }
        break;
    default:
        break;
    }
    // Must come after the switch, because attribute points into this list.
    context.attributes.clear();
    context.lastTag = "the operator " + OperatorWords(byte);
    context.lastTagOffset = offset;
}

// Takes one tag, told apart by its first byte, and updates the context. When it returns false,
// pvStopped holds the reason, and lastTag still names the last tag that was read in full, since it
// is set after the reading succeeded.
bool CTagWalker::pvStep() {
    CStreamContext& context = pvContext;
    const std::uint64_t offset = pvCursor.Offset();
    const int byte = pvCursor.Peek();
    // Checked once; after the first tag has begun with ESC, that character is one kind of line
    // among others.
    if (pvFirst) {
        if (byte != LINE_UNIVERSAL_EXIT) {
            pvStopped = "the file does not begin with a universal exit command";
            return false;
        }
        pvFirst = false;
    }
    // While a value is pending a second one is not taken. Its byte fits none of the branches below
    // either, so the step ends with the message that the byte starts no tag.
    if (!context.pending && IsDataType(byte)) {
        CWalkValue value;
        if (!pvReadValue(value, &pvStopped)) {
            return false;
        }
        context.pending = true;
        context.pendingValue = value;
        context.lastTag = std::string("a ") + DataTypeName(byte) + " value";
        context.lastTagOffset = offset;
        return true;
    }
    if (byte == 0xF8 || byte == 0xF9) {
        pvCursor.Advance();
        std::uint32_t id = 0;
        // 0xF8 is followed by an id of one byte and 0xF9 by one of two bytes, low byte first: F8
        // 25 and F9 25 00 both mean MediaSize.
        if (!ReadBits(pvCursor, byte == 0xF8 ? 1 : 2, id)) {
            pvStopped = "an attribute id cut off by the end of the file";
            return false;
        }
        CWalkAttribute attribute;
        attribute.id = id;
        attribute.offset = offset;
        // The waiting value moves into the attribute, and pending is taken back so that the next
        // id cannot claim it again. An id without a value in front is kept too, with hasValue
        // false.
        attribute.hasValue = context.pending;
        attribute.value = context.pendingValue;
        context.pending = false;
        context.pendingValue = CWalkValue();
        context.attributes.push_back(attribute);
        context.lastTag = "the attribute id " + AttributeWords(id);
        context.lastTagOffset = offset;
        return true;
    }
    if (IsCatalogued(byte)) {
        pvCursor.Advance();
        pvOperator(byte, offset);
        return true;
    }
    if (byte == 0xFA || byte == 0xFB) {
        pvCursor.Advance();
        std::uint32_t length = 0;
        // The order of the tests matters: the length is used only once it has been read and is not
        // 0. 0xFA has a length of 4 bytes and 0xFB one of 1 byte, so FB 10 passes over 16 bytes.
        if (!ReadBits(pvCursor, byte == 0xFA ? 4 : 1, length) || length == 0 ||
            pvCursor.Skip(length) != length) {
            pvStopped = "embedded data that cannot be read";
            return false;
        }
        // Embedded data frames what a VendorUnique announced.
        context.vendorRaw = false;
        context.lastTag = "embedded data of " + std::to_string(length) + " bytes";
        context.lastTagOffset = offset;
        return true;
    }
    if (byte == LINE_UNIVERSAL_EXIT || byte == LINE_STREAM_HEADER || byte == LINE_PJL_COMMAND) {
        CWalkLine line;
        // The same three characters in decimal: 0x1B is 27, 0x29 is 41 and 0x40 is 64.
        line.tag = byte == LINE_UNIVERSAL_EXIT ? 27 : byte == LINE_STREAM_HEADER ? 41 : 64;
        line.offset = offset;
        // The tag byte was only looked at, so the cursor still stands on the first character of
        // the line.
        pvCursor.TakeLine(line.text);
        context.lines.push_back(line);
        context.lastTag = line.tag == 27   ? "the universal exit line"
                          : line.tag == 41 ? "the stream header line"
                                           : "a PJL command line";
        context.lastTagOffset = offset;
        return true;
    }
    pvStopped = "byte " + Hex(static_cast<std::uint64_t>(byte)) + " at offset " +
                std::to_string(offset) + " starts no tag";
    return false;
}

// Reads the value at the cursor to learn why it fails, and so moves the cursor; a second call
// would start from another place. A value that can be read after all is described by its type.
std::string CTagWalker::ExplainValue() {
    if (pvCursor.AtEnd() || !IsDataType(pvCursor.Peek())) {
        return "no data value stands here";
    }
    CWalkValue value;
    std::string problem;
    if (pvReadValue(value, &problem)) {
        return std::string("a ") + DataTypeName(value.type) + " value";
    }
    return problem;
}

// Only looks at the tag byte and leaves the cursor where it is. It does not test whether the id is
// complete, so it suits a place where reading the id has already failed.
std::string CTagWalker::ExplainAttributeId() {
    if (pvCursor.AtEnd()) {
        return "the end of the file";
    }
    const int byte = pvCursor.Peek();
    return std::string("an attribute id (") + (byte == 0xF9 ? "two bytes" : "one byte") +
           " after " + Hex(static_cast<std::uint64_t>(byte)) + ") cut off by the end of the file";
}

// Reads the tag and its length again and reports the first thing wrong: a cut length, a length of
// 0, or else too few bytes. It does not compare the length with the rest of the file, so the last
// message relies on the caller standing at a block that failed.
std::string CTagWalker::ExplainEmbedData() {
    if (pvCursor.AtEnd()) {
        return "the end of the file";
    }
    const int byte = pvCursor.Peek();
    const unsigned width = byte == 0xFA ? 4 : 1;
    pvCursor.Advance();
    std::uint32_t length = 0;
    if (!ReadBits(pvCursor, width, length)) {
        return "embedded data (" + Hex(static_cast<std::uint64_t>(byte)) +
               ") whose length field is cut off by the end of the file";
    }
    if (length == 0) {
        return "embedded data (" + Hex(static_cast<std::uint64_t>(byte)) +
               ") of length 0; a block holds at least one byte";
    }
    // The remaining bytes are counted after the length field: FB 20 with five bytes behind it is
    // told as 32 bytes, but only 5 remaining.
    return "embedded data (" + Hex(static_cast<std::uint64_t>(byte)) + ") of " +
           std::to_string(length) + " bytes, but only " + std::to_string(pvCursor.Remaining()) +
           " bytes remain in the file";
}

} // namespace blankinfo
