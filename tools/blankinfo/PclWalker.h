// A second, small reader of the PCL XL tag grammar for blankinfo: it steps over
// the tags of a blank the way the analyser does (text lines, data values,
// attribute identifiers, operators, embedded data) and keeps the context the
// analyser forgets once it has judged a tag: the attributes and values before
// an operator, the last VendorUnique's data length, the page set-up of
// BeginPage and EndPage, the text lines.
#ifndef QUORPEL_TOOLS_PCLWALKER_H
#define QUORPEL_TOOLS_PCLWALKER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pcl6 {
class CByteCursor;
}

namespace blankinfo {

// A number in hex with at least digits digits: "0x1D", "0x0000004F".
std::string Hex(std::uint64_t number, int digits = 2);

// Published names of operator bytes and attribute identifiers; nullptr when
// the number has none here.
const char* OperatorName(int byte);
const char* AttributeName(std::uint32_t id);
// "ubyte", "uint16_array", "real32_box" ...; nullptr for a byte that is no
// data type.
const char* DataTypeName(int byte);
// Whether the analyser's catalogue has an operator for byte.
bool IsCatalogued(int byte);
// Whether id is one of the attribute identifiers the analyser knows.
bool IsKnownAttribute(std::uint32_t id);
// What the catalogue asks of an operator's attributes: "" accepts any list,
// "-" only an empty one; otherwise alternatives separated by "|", each the
// identifiers in hex joined by "+", all of which must carry a value. nullptr
// for a byte that is no catalogued operator.
const char* OperatorRule(int byte);
// "DeviceMatrix" or "0x1D (an attribute id outside the known set)".
std::string AttributeWords(std::uint32_t id);
// "ReadRastPattern (0xB4)" or "0x45".
std::string OperatorWords(int byte);

// One data value as the walker read it.
struct CWalkValue {
    int type = -1;            // the data-type byte
    std::uint64_t offset = 0; // of the data-type byte
    bool number = false;      // a single value; its number is in value
    double value = 0;
    std::uint32_t count = 0; // elements of an array
};

// One attribute identifier of the current operator's list.
struct CWalkAttribute {
    std::uint32_t id = 0;
    std::uint64_t offset = 0;
    bool hasValue = false;
    CWalkValue value;
};

// The first attribute of the list with identifier id (the one the analyser
// binds), or nullptr.
const CWalkAttribute* FindAttribute(const std::vector<CWalkAttribute>& attributes,
                                    std::uint32_t id);

// A text line of the blank: the analyser's tag code (27 universal exit line,
// 41 stream header line, 64 PJL command line), its offset and its bytes.
struct CWalkLine {
    int tag = 0;
    std::uint64_t offset = 0;
    std::string text;
};

// What the walk has seen up to where it stands.
struct CStreamContext {
    // A value waits for its attribute identifier.
    bool pending = false;
    CWalkValue pendingValue;
    // The attributes read since the last operator.
    std::vector<CWalkAttribute> attributes;
    // Words for the last complete tag, and its offset.
    std::string lastTag;
    std::uint64_t lastTagOffset = 0;

    // After a VendorUnique with VUDataLength: where the data it announced
    // starts and how long it is, until embedded data frames it.
    bool vendorRaw = false;
    std::uint64_t vendorRawStart = 0;
    std::uint32_t vendorDataLength = 0;

    std::uint32_t beginPages = 0;
    std::uint32_t endPages = 0;
    // BeginPage operators whose DuplexPageMode carries a value.
    std::uint32_t duplexPages = 0;
    std::uint32_t firstDuplexPage = 0;
    // EndPage operators whose PageCopies is above 1: page number and copies.
    std::vector<std::pair<std::uint32_t, double>> pageCopies;
    std::vector<CWalkLine> lines;
};

class CTagWalker {
public:
    // The cursor stands on the first byte of the blank.
    explicit CTagWalker(pcl6::CByteCursor& cursor);
    CTagWalker(const CTagWalker&) = delete;
    CTagWalker& operator=(const CTagWalker&) = delete;

    // Reads tags until the next one starts at stopOffset or later, the stream
    // ends, or a tag cannot be read (Stopped() then tells why). Returns
    // whether it stands at stopOffset or at the end.
    bool Walk(std::uint64_t stopOffset);
    std::uint64_t Offset() const;
    const std::string& Stopped() const { return pvStopped; }
    const CStreamContext& Context() const { return pvContext; }

    // Words for the tag at the current place that the analyser could not
    // read; each reads that tag.
    std::string ExplainValue();
    std::string ExplainAttributeId();
    std::string ExplainEmbedData();

private:
    bool pvStep();
    bool pvReadValue(CWalkValue& value, std::string* problem);
    void pvOperator(int byte, std::uint64_t offset);

    pcl6::CByteCursor& pvCursor;
    bool pvFirst = true;
    int pvDepth = 0; // arrays being read for the count of another
    std::string pvStopped;
    CStreamContext pvContext;
};

// Splits a PJL command line into words as the analyser does: blanks and "="
// separate words, "=" is a word of its own, and text after the last separator
// is no word.
std::vector<std::string> SplitPjl(const std::string& line);

} // namespace blankinfo

#endif
