// Embedded data blocks: the tag byte 0xFA with a four-byte length or 0xFB with
// a one-byte length, then that many payload bytes, which the analyser steps
// over exactly without keeping it.
#ifndef QUORPEL_PCL6_CEMBEDDATA_H
#define QUORPEL_PCL6_CEMBEDDATA_H

#include "pcl6/CBaseTag.h"
#include "pcl6/CByteCursor.h"

#include <cstdint>
#include <type_traits>

namespace pcl6 {

// How reading a block after its tag byte ended.
enum TEmbedRead {
    EMBED_READ,        // the cursor stands on the last payload byte
    EMBED_LENGTH_CUT,  // the stream ends inside the length field
    EMBED_EMPTY,       // a length of 0
    EMBED_BEYOND_FILE, // the stream ends before the last payload byte
};

// Reads the length field of WIDTH bytes, least significant first, and steps
// over the payload up to, not including, its last byte. length receives the
// length (the bytes that were there, when the field is cut short), left the
// bytes that followed the field.
template <unsigned WIDTH>
TEmbedRead ReadEmbedded(CByteCursor& cursor, std::uint32_t& length, std::uint64_t& left) {
    length = 0;
    const bool complete = cursor.ReadLittleEndian<WIDTH>(length);
    left = cursor.Remaining();
    if (!complete) {
        return EMBED_LENGTH_CUT;
    }
    if (length == 0) {
        return EMBED_EMPTY;
    }
    // The whole payload must be in the stream; it is never looked at, so it is
    // stepped over, not kept.
    if (left < length || cursor.Skip(length - 1) != length - 1 || cursor.AtEnd()) {
        return EMBED_BEYOND_FILE;
    }
    return EMBED_READ;
}

class CEmbedType : public COperator {
public:
    explicit CEmbedType(const int& tag) : COperator(tag) {}
    // Reads the length and the payload up to, not including, its last byte,
    // on which the cursor then stands.
    virtual bool Read(CByteCursor& cursor) = 0;
    // Payload bytes stepped over.
    virtual std::uint32_t Size() const = 0;
};

template <int TAG>
class CEmbedData : public CEmbedType {
    static_assert(TAG == 250 || TAG == 251, "embedded data tags are 0xFA and 0xFB");

public:
    typedef typename std::conditional<TAG == 250, std::uint32_t, std::uint8_t>::type LengthType;

    CEmbedData() : CEmbedType(TAG), pvLength(0), pvSize(0) {}
    bool IsCorrect() const override { return pvSize != 0; }
    bool Read(CByteCursor& cursor) override {
        std::uint32_t length = 0;
        std::uint64_t left = 0;
        const TEmbedRead read = ReadEmbedded<sizeof(LengthType)>(cursor, length, left);
        pvLength = static_cast<LengthType>(length);
        if (read != EMBED_READ) {
            return false;
        }
        pvSize = length - 1;
        return true;
    }
    // The payload bytes stepped over: all but the last one.
    std::uint32_t Size() const override { return pvSize; }
    LengthType GetLength() const { return pvLength; }

private:
    LengthType pvLength;
    std::uint32_t pvSize;
};

// 0xFA and 0xFB make an embedded-data object; any other byte, or no memory,
// gives an empty pointer.
CEmbedTypePtr CreateEmbedData(const std::uint8_t& tag);

} // namespace pcl6

#endif
