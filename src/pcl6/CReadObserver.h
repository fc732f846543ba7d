// A listener on the analyser's reading: the reader tells it every tag it
// meets, as it meets it, and what failed when a tag cannot be read, so that a
// tool can follow a blank through the analyser's own grammar instead of
// reading the blank a second time. The reader keeps nothing for the observer
// and formats nothing; without an observer it makes no call at all.
#ifndef QUORPEL_PCL6_CREADOBSERVER_H
#define QUORPEL_PCL6_CREADOBSERVER_H

#include "pcl6/CBaseTag.h"
#include "pcl6/CDataType.h"

#include <cstdint>
#include <string>

namespace pcl6 {

// The step of the reader that a byte goes to; TAG_NONE when no step takes it.
enum TTagKind : unsigned char {
    TAG_NONE,
    TAG_DATA,
    TAG_ATTRIBUTE,
    TAG_OPERATOR,
    TAG_EMBED,
    TAG_LINE
};

// A data value as the reader read it.
struct CValueReport {
    std::uint8_t type = 0;   // the data-type byte
    bool single = false;     // a single value: number holds it
    double number = 0;       // the value of a single value, as its element type gives it
    std::uint32_t count = 0; // the element count of an array
};

// What made a data value or an embedded-data block unreadable.
enum TFault : unsigned char {
    FAULT_VALUE_CUT,         // a single value, pair or box cut off: size bytes, left there
    FAULT_COUNT_TOO_DEEP,    // an array's count is an array nested too deep
    FAULT_COUNT_CUT,         // an array's count is cut off by the end of the file
    FAULT_COUNT_NO_TYPE,     // an array's count has no data type: byte
    FAULT_ARRAY_BEYOND_FILE, // elements of size bytes in all, only left bytes remain
    FAULT_ARRAY_ENDS_FILE,   // an array of elements ends the file
    FAULT_EMBED_LENGTH_CUT,  // the length field of a block is cut off
    FAULT_EMBED_EMPTY,       // a block of length 0
    FAULT_EMBED_BEYOND_FILE, // a block of size bytes, only left bytes remain after its length
};

struct CFaultReport {
    TFault fault = FAULT_VALUE_CUT;
    // The data types from the tag's value to the one at fault, each an array
    // whose element count is the next: types[0 .. depth].
    std::uint8_t types[MAX_ARRAY_NESTING + 1] = {};
    unsigned depth = 0;
    std::uint64_t size = 0;
    std::uint64_t left = 0;
    std::uint32_t elements = 0;
    int byte = -1;
};

class CReadObserver {
public:
    virtual ~CReadObserver() = default;

    // A tag starts at offset with byte, and kind is the step that reads it.
    // Told before the tag is read: when a run fails, the last tag told is the
    // one at which it failed (unless the stream ended, or the first line
    // failed).
    virtual void Tag(std::uint64_t offset, TTagKind kind, std::uint8_t byte) = 0;
    // The data value of the tag just told has been read; it waits for an
    // attribute identifier.
    virtual void Value(const CValueReport& value) = 0;
    // The attribute identifier of the tag just told has been read; valued
    // tells whether it took a waiting value.
    virtual void Attribute(std::uint32_t id, bool valued) = 0;
    // The operator of the tag just told has judged the attributes read since
    // the last operator; accepted is its verdict.
    virtual void Operator(std::uint8_t byte, bool accepted) = 0;
    // The embedded data of the tag just told has been read: length payload
    // bytes.
    virtual void EmbedData(std::uint8_t byte, std::uint32_t length) = 0;
    // The text line of the tag just told has been read: its tag code (27, 41
    // or 64) and its bytes through the line feed.
    virtual void Line(int tag, const std::string& text) = 0;
    // The data value or embedded data of the tag just told cannot be read; the
    // run fails there.
    virtual void Fault(const CFaultReport& fault) = 0;
};

} // namespace pcl6

#endif
