// Data values of a PCL XL stream: a data-type byte followed by the value's
// bytes, little-endian. The family CData<kind, type> covers the single values
// (kind 192), arrays (200), pairs (208) and boxes (224) of the six element
// types ubyte, uint16, uint32, sint16, sint32 and real32.
#ifndef QUORPEL_PCL6_CDATATYPE_H
#define QUORPEL_PCL6_CDATATYPE_H

#include "pcl6/CBaseTag.h"
#include "pcl6/CByteCursor.h"

#include <cstdint>
#include <cstring>

namespace pcl6 {

class CDataType : public CBaseTag {
public:
    explicit CDataType(const int& tag) : CBaseTag(tag) {}
    // Reads the bytes that follow the data-type byte.
    virtual bool Read(CByteCursor& cursor) = 0;
    // A single value as an unsigned number; 0 for arrays, pairs and boxes.
    virtual std::uint32_t AsUInt() const { return 0; }
};

// The data-type bytes by kind: the byte with its low three bits cleared.
enum TDataKind { KIND_SINGLE = 192, KIND_ARRAY = 200, KIND_PAIR = 208, KIND_BOX = 224 };

// Arrays whose count is given by an array nest reads; deeper than this fails.
const int MAX_ARRAY_NESTING = 4;

struct CFaultReport;

// Element type and width by the low three bits of the data-type byte.
template <int TYPE>
struct CElement;
template <>
struct CElement<0> {
    typedef std::uint8_t Type;
};
template <>
struct CElement<1> {
    typedef std::uint16_t Type;
};
template <>
struct CElement<2> {
    typedef std::uint32_t Type;
};
template <>
struct CElement<3> {
    typedef std::int16_t Type;
};
template <>
struct CElement<4> {
    typedef std::int32_t Type;
};
template <>
struct CElement<5> {
    typedef float Type;
};

// What a data-type byte is: one of the four kinds with an element type 0 to
// 5. The element types 6 and 7 are reserved.
constexpr bool IsDataType(int byte) {
    return ((byte & 0xF8) == KIND_SINGLE || (byte & 0xF8) == KIND_ARRAY ||
            (byte & 0xF8) == KIND_PAIR || (byte & 0xF8) == KIND_BOX) &&
           (byte & 0x07) < 6;
}
// Whether byte is one of the reserved data types (element type 6 or 7).
constexpr bool IsReservedDataType(int byte) {
    return ((byte & 0xF8) == KIND_SINGLE || (byte & 0xF8) == KIND_ARRAY ||
            (byte & 0xF8) == KIND_PAIR || (byte & 0xF8) == KIND_BOX) &&
           (byte & 0x07) > 5;
}
// Bytes of one element of the data type's element type.
constexpr unsigned ElementWidth(int byte) {
    return (byte & 0x07) == 0 ? 1 : (byte & 0x07) == 1 || (byte & 0x07) == 3 ? 2 : 4;
}
// Bytes after the data-type byte of a single value, a pair or a box; 0 for an
// array, whose size its count gives, and for a byte that is no data type.
constexpr unsigned ValueBytes(int byte) {
    return !IsDataType(byte)              ? 0
           : (byte & 0xF8) == KIND_SINGLE ? ElementWidth(byte)
           : (byte & 0xF8) == KIND_PAIR   ? 2 * ElementWidth(byte)
           : (byte & 0xF8) == KIND_BOX    ? 4 * ElementWidth(byte)
                                          : 0;
}

namespace detail {
template <int... TYPE>
constexpr bool WidthsAgree() {
    return ((sizeof(typename CElement<TYPE>::Type) == ElementWidth(KIND_SINGLE + TYPE)) && ...);
}
} // namespace detail
static_assert(detail::WidthsAgree<0, 1, 2, 3, 4, 5>(), "each element type has its width");

namespace detail {

template <typename T>
T FromBits(std::uint32_t bits) {
    T value;
    if (sizeof(T) == 4) {
        std::memcpy(&value, &bits, sizeof(value));
    } else {
        value = static_cast<T>(bits);
    }
    return value;
}

// Reads one element, least significant byte first. On a short stream the
// bytes that were there are kept and the rest stay 0.
template <typename T>
bool ReadElement(CByteCursor& cursor, T& value) {
    std::uint32_t bits = 0;
    const bool complete = cursor.ReadLittleEndian<sizeof(T)>(bits);
    value = FromBits<T>(bits);
    return complete;
}

std::uint32_t ToUInt(std::uint8_t value);
std::uint32_t ToUInt(std::uint16_t value);
std::uint32_t ToUInt(std::uint32_t value);
std::uint32_t ToUInt(std::int16_t value);
std::uint32_t ToUInt(std::int32_t value);
std::uint32_t ToUInt(float value);

} // namespace detail

// Reads a single value of the data type (its data-type byte consumed): its
// bits, least significant byte first; false when the stream ends inside it.
bool ReadSingleBits(CByteCursor& cursor, std::uint8_t type, std::uint32_t& bits);
// A single value's bits as AsUInt gives them, and as the number its element
// type gives.
std::uint32_t SingleAsUInt(std::uint8_t type, std::uint32_t bits);
double SingleNumber(std::uint8_t type, std::uint32_t bits);

// Reads an array whose data-type byte has been consumed: the value that gives
// its element count (a single value; a pair, a box or an array give 0), then
// steps over the elements, which nothing looks at. False when the count cannot
// be read or the file cannot hold the elements (code 12 recorded), or when the
// array ends the stream, which an attribute identifier must follow; fault,
// when given, then tells what failed.
bool ReadArray(CByteCursor& cursor, std::uint8_t type, std::uint32_t& count,
               CFaultReport* fault = nullptr);

template <int KIND, int TYPE>
class CData;

// A single value.
template <int TYPE>
class CData<KIND_SINGLE, TYPE> : public CDataType {
public:
    typedef typename CElement<TYPE>::Type ValueType;

    CData() : CDataType(KIND_SINGLE + TYPE), pvValue() {}
    bool Read(CByteCursor& cursor) override { return detail::ReadElement(cursor, pvValue); }
    std::uint32_t AsUInt() const override { return detail::ToUInt(pvValue); }
    ValueType GetValue() const { return pvValue; }

private:
    ValueType pvValue;
};

// An array: a data value that gives the element count, then the elements.
// The elements are never looked at, so they are stepped over and only their
// count is kept.
template <int TYPE>
class CData<KIND_ARRAY, TYPE> : public CDataType {
public:
    typedef typename CElement<TYPE>::Type ValueType;

    CData() : CDataType(KIND_ARRAY + TYPE) {}
    bool Read(CByteCursor& cursor) override {
        return ReadArray(cursor, KIND_ARRAY + TYPE, pvCount);
    }
    // Number of elements read.
    std::uint32_t GetCount() const { return pvCount; }

private:
    std::uint32_t pvCount = 0;
};

// A pair of values, x then y.
template <int TYPE>
class CData<KIND_PAIR, TYPE> : public CDataType {
public:
    typedef typename CElement<TYPE>::Type ValueType;

    CData() : CDataType(KIND_PAIR + TYPE), pvX(), pvY() {}
    bool Read(CByteCursor& cursor) override {
        return detail::ReadElement(cursor, pvX) && detail::ReadElement(cursor, pvY);
    }
    ValueType GetX() const { return pvX; }
    ValueType GetY() const { return pvY; }

private:
    ValueType pvX;
    ValueType pvY;
};

// A box of four values in stream order.
template <int TYPE>
class CData<KIND_BOX, TYPE> : public CDataType {
public:
    typedef typename CElement<TYPE>::Type ValueType;

    CData() : CDataType(KIND_BOX + TYPE), pvValues() {}
    bool Read(CByteCursor& cursor) override {
        for (ValueType& value : pvValues) {
            if (!detail::ReadElement(cursor, value)) {
                return false;
            }
        }
        return true;
    }
    ValueType GetValue(int index) const { return pvValues[index]; }

private:
    ValueType pvValues[4];
};

// "ubyte", "uint16_array", "real32_box" ...: the name of a data-type byte;
// nullptr for a byte that is no data type, the reserved ones included.
const char* DataTypeName(int byte);

// Makes the data object of a data-type byte; empty for any other byte and for
// the reserved types 6 and 7 of each kind. Records code 13 when out of memory.
CDataTypePtr CreateDataType(const std::uint8_t& type);

} // namespace pcl6

#endif
