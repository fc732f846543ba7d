// What blankinfo --explain keeps of a blank while the analyser reads it: the
// analyser tells its observer every tag (pcl6/CReadObserver.h), and this
// observer keeps the context that the analyser forgets once it has judged a
// tag: the value waiting for its attribute, the attributes before an operator,
// the last VendorUnique's data length, the page set-up of BeginPage and
// EndPage, the PJL settings of the text lines, the tag at which the reading
// stopped and what the analyser found wrong there.
#ifndef QUORPEL_TOOLS_STREAMCONTEXT_H
#define QUORPEL_TOOLS_STREAMCONTEXT_H

#include "pcl6/CReadObserver.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace blankinfo {

// A number in hex with at least digits digits: "0x1D", "0x0000004F".
std::string Hex(std::uint64_t number, int digits = 2);
// "DeviceMatrix", "attribute 0x78" or "0x1D (an attribute id outside the known
// set)".
std::string AttributeWords(std::uint32_t id);
// "ReadRastPattern (0xB4)" or "0x45".
std::string OperatorWords(int byte);

// One data value as the analyser read it.
struct CStreamValue {
    int type = -1;            // the data-type byte
    std::uint64_t offset = 0; // of the data-type byte
    bool number = false;      // a single value; its number is in value
    double value = 0;
    std::uint32_t count = 0; // elements of an array
};

// One attribute identifier of the current operator's list.
struct CStreamAttribute {
    std::uint32_t id = 0;
    std::uint64_t offset = 0;
    bool hasValue = false;
    CStreamValue value;
};

// The first attribute of the list with identifier id (the one an operator
// binds), or nullptr.
const CStreamAttribute* FindAttribute(const std::vector<CStreamAttribute>& attributes,
                                      std::uint32_t id);

// A copies setting in a PJL line of the blank ("@PJL SET COPIES=2" or
// "@PJL SET QTY=2"): where the line stands, the variable and its value.
struct CCopiesLine {
    std::uint64_t offset = 0;
    std::string name;
    std::string value;
    long copies = 0;
};

class CStreamContext : public pcl6::CReadObserver {
public:
    // A value waits for its attribute identifier.
    bool pending = false;
    CStreamValue pendingValue;
    // The attributes read since the last accepted operator.
    std::vector<CStreamAttribute> attributes;
    // Words for the last tag read whole, and its offset.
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
    // "@PJL SET DUPLEX=ON" (in any case) after the universal exit command on
    // the first line, which the kiosk does not read.
    bool duplexOnFirstLine = false;
    // Copies asked in the PJL lines, above 1, in the order of the lines.
    std::vector<CCopiesLine> copiesLines;

    // The last tag the analyser began to read: where the reading stopped when
    // it failed in the stream.
    bool tagStarted = false;
    std::uint64_t tagOffset = 0;
    pcl6::TTagKind tagKind = pcl6::TAG_NONE;
    int tagByte = -1;
    // What made the value or embedded data at the failing tag unreadable.
    bool faulted = false;
    pcl6::CFaultReport fault;

    void Tag(std::uint64_t offset, pcl6::TTagKind kind, std::uint8_t byte) override;
    void Value(const pcl6::CValueReport& value) override;
    void Attribute(std::uint32_t id, bool valued) override;
    void Operator(std::uint8_t byte, bool accepted) override;
    void EmbedData(std::uint8_t byte, std::uint32_t length) override;
    void Line(int tag, const std::string& text) override;
    void Fault(const pcl6::CFaultReport& report) override;
};

} // namespace blankinfo

#endif
