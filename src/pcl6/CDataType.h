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

// Reads an array's count object and checks that the rest of the stream can
// hold count elements of width bytes; records code 12 when it cannot.
bool ReadArrayCount(CByteCursor& cursor, std::uint32_t& count, unsigned width);

// Records code 12 and returns false.
bool CountFailed();

// Depth of the array reads in progress.
extern int gArrayNesting;

// ReadArrayCount for the counts that real streams give, a ubyte or a uint16,
// read in place; any other count goes the general way.
inline bool ReadPlainArrayCount(CByteCursor& cursor, std::uint32_t& count, unsigned width) {
    if (gArrayNesting == 0 && !cursor.AtEnd() && (cursor.Peek() & 0xFE) == KIND_SINGLE) {
        const bool wide = cursor.Peek() == KIND_SINGLE + 1;
        cursor.Advance();
        const bool complete =
            wide ? cursor.ReadLittleEndian<2>(count) : cursor.ReadLittleEndian<1>(count);
        if (!complete || static_cast<std::uint64_t>(count) * width > cursor.Remaining()) {
            return CountFailed();
        }
        return true;
    }
    return ReadArrayCount(cursor, count, width);
}

} // namespace detail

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
        std::uint32_t count = 0;
        if (!detail::ReadPlainArrayCount(cursor, count, sizeof(ValueType))) {
            return false;
        }
        // The count has been checked against the bytes left.
        cursor.Skip(static_cast<std::uint64_t>(count) * sizeof(ValueType));
        pvCount = count;
        // An identifier always follows an array in a well-formed stream.
        return !cursor.AtEnd();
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

// Of a value already read, for those who look at what the reader read: the
// number of a single value as its element type gives it (0 for any other
// value), and the element count of an array (0 for any other value).
double SingleNumber(const CDataType& value);
std::uint32_t ArrayCount(const CDataType& value);

// "ubyte", "uint16_array", "real32_box" ...: the name of a data-type byte;
// nullptr for a byte that is no data type, the reserved ones included.
const char* DataTypeName(int byte);
// Whether byte is one of the reserved data types (element type 6 or 7).
bool IsReservedDataType(int byte);
// Bytes of one element of the data type's element type.
unsigned ElementWidth(int byte);
// Bytes after the data-type byte of a single value, a pair or a box; 0 for an
// array, whose size its count gives.
unsigned ValueBytes(int byte);

// Makes the data object of a data-type byte; empty for any other byte and for
// the reserved types 6 and 7 of each kind. Records code 13 when out of memory.
CDataTypePtr CreateDataType(const std::uint8_t& type);

} // namespace pcl6

#endif
