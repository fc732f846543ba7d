// Embedded data blocks: the tag byte 0xFA with a four-byte length or 0xFB with
// a one-byte length, then that many payload bytes, which the analyser steps
// over exactly.
#ifndef QUORPEL_PCL6_CEMBEDDATA_H
#define QUORPEL_PCL6_CEMBEDDATA_H

#include "pcl6/CBaseTag.h"
#include "pcl6/CByteCursor.h"

#include <cstdint>
#include <type_traits>
#include <vector>

namespace pcl6 {

class CEmbedType : public COperator {
public:
    explicit CEmbedType(const int& tag) : COperator(tag) {}
    // Reads the length and the payload up to, not including, its last byte,
    // on which the cursor then stands.
    virtual bool Read(CByteCursor& cursor) = 0;
    // Payload bytes held.
    virtual std::uint32_t Size() const = 0;
};

template <int TAG>
class CEmbedData : public CEmbedType {
    static_assert(TAG == 250 || TAG == 251, "embedded data tags are 0xFA and 0xFB");

public:
    typedef typename std::conditional<TAG == 250, std::uint32_t, std::uint8_t>::type LengthType;

    CEmbedData() : CEmbedType(TAG), pvLength(0) {}
    bool IsCorrect() const override { return !pvData.empty(); }
    bool Read(CByteCursor& cursor) override {
        std::uint32_t bits = 0;
        // A length cut short keeps the bytes that were there; the payload
        // check below then meets the end of the stream.
        cursor.ReadLittleEndian<sizeof(LengthType)>(bits);
        pvLength = static_cast<LengthType>(bits);
        if (pvLength == 0) {
            return false;
        }
        // The whole payload must be in the stream; a length beyond it fails
        // before any storage is taken for it.
        if (cursor.Remaining() < pvLength) {
            return false;
        }
        const std::size_t held = static_cast<std::size_t>(pvLength) - 1;
        pvData.reserve(held);
        return cursor.Append(pvData, held) == held && !cursor.AtEnd();
    }
    std::uint32_t Size() const override { return static_cast<std::uint32_t>(pvData.size()); }
    LengthType GetLength() const { return pvLength; }
    const std::vector<std::uint8_t>& GetData() const { return pvData; }

private:
    LengthType pvLength;
    std::vector<std::uint8_t> pvData;
};

// 0xFA and 0xFB make an embedded-data object; any other byte, or no memory,
// gives an empty pointer.
CEmbedTypePtr CreateEmbedData(const std::uint8_t& tag);

} // namespace pcl6

#endif
