#include "pcl6/CDataType.h"

#include "pcl6/Disassemble.h"

#include "pcl6/CTagPool.h"

#include <cmath>
#include <limits>
#include <new>

namespace pcl6 {

namespace detail {

std::uint32_t ToUInt(std::uint8_t value) {
    return value;
}
std::uint32_t ToUInt(std::uint16_t value) {
    return value;
}
std::uint32_t ToUInt(std::uint32_t value) {
    return value;
}
std::uint32_t ToUInt(std::int16_t value) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}
std::uint32_t ToUInt(std::int32_t value) {
    return static_cast<std::uint32_t>(value);
}
// Truncated toward zero to a 64-bit integer, of which the low 32 bits are
// taken. A NaN gives 0; a number beyond the 64-bit range (infinity included)
// is held at the nearest end of the range.
std::uint32_t ToUInt(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    // 2^63 is exactly representable as a float.
    const float limit = 9223372036854775808.0f;
    std::int64_t whole;
    if (value >= limit) {
        whole = std::numeric_limits<std::int64_t>::max();
    } else if (value < -limit) {
        whole = std::numeric_limits<std::int64_t>::min();
    } else {
        whole = static_cast<std::int64_t>(value);
    }
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole));
}

// An array's count may itself be an array, whose count may be an array again.
int gArrayNesting = 0;

namespace {

class CNestingGuard {
public:
    CNestingGuard() { ++gArrayNesting; }
    ~CNestingGuard() { --gArrayNesting; }
    CNestingGuard(const CNestingGuard&) = delete;
    CNestingGuard& operator=(const CNestingGuard&) = delete;
};

// Reads a single value of the element type and gives it as AsUInt does.
template <int TYPE>
bool ReadSingleCount(CByteCursor& cursor, std::uint32_t& count) {
    typename CElement<TYPE>::Type value;
    const bool complete = ReadElement(cursor, value);
    count = ToUInt(value);
    return complete;
}

// A count given as a single value, as real streams give it, is read without
// a data object; false when the value is cut short.
bool ReadSingleCount(CByteCursor& cursor, std::uint8_t type, std::uint32_t& count) {
    switch (type & 0x07) {
    case 0:
        return ReadSingleCount<0>(cursor, count);
    case 1:
        return ReadSingleCount<1>(cursor, count);
    case 2:
        return ReadSingleCount<2>(cursor, count);
    case 3:
        return ReadSingleCount<3>(cursor, count);
    case 4:
        return ReadSingleCount<4>(cursor, count);
    default:
        return ReadSingleCount<5>(cursor, count);
    }
}

} // namespace

bool CountFailed() {
    gLastError = 12;
    return false;
}

bool ReadArrayCount(CByteCursor& cursor, std::uint32_t& count, unsigned width) {
    CNestingGuard guard;
    if (gArrayNesting > MAX_ARRAY_NESTING) {
        return CountFailed();
    }
    // The count's type byte is consumed even when it starts no value.
    std::uint8_t type = 0;
    const bool atEnd = cursor.AtEnd();
    if (!atEnd) {
        type = cursor.Peek();
        cursor.Advance();
    }
    if (!atEnd && (type & 0xF8) == KIND_SINGLE && (type & 0x07) < 6) {
        if (!ReadSingleCount(cursor, type, count)) {
            return CountFailed();
        }
    } else {
        // Pairs, boxes and arrays give a count of 0; an array reads its own
        // elements first.
        const CDataTypePtr lengthType = atEnd ? CDataTypePtr() : CreateDataType(type);
        if (!lengthType || !lengthType->Read(cursor)) {
            return CountFailed();
        }
        count = lengthType->AsUInt();
    }
    // A count that the rest of the stream cannot hold fails before any storage
    // is taken for it.
    if (static_cast<std::uint64_t>(count) * width > cursor.Remaining()) {
        return CountFailed();
    }
    return true;
}

} // namespace detail

namespace {

template <int KIND, int TYPE>
CDataTypePtr Make() {
    return MakeTag<CData<KIND, TYPE>>();
}

// One factory per kind; the low three bits of the byte give the element type.
template <int PCLKIND>
CDataTypePtr CreateType(const std::uint8_t& type) {
    try {
        switch (type & 0x07) {
        case 0:
            return Make<PCLKIND, 0>();
        case 1:
            return Make<PCLKIND, 1>();
        case 2:
            return Make<PCLKIND, 2>();
        case 3:
            return Make<PCLKIND, 3>();
        case 4:
            return Make<PCLKIND, 4>();
        case 5:
            return Make<PCLKIND, 5>();
        default:
            return CDataTypePtr(); // 6 and 7 are reserved
        }
    } catch (const std::bad_alloc&) {
        gLastError = 13;
        return CDataTypePtr();
    }
}

} // namespace

CDataTypePtr CreateDataType(const std::uint8_t& type) {
    switch (type & 0xF8) {
    case KIND_SINGLE:
        return CreateType<KIND_SINGLE>(type);
    case KIND_ARRAY:
        return CreateType<KIND_ARRAY>(type);
    case KIND_PAIR:
        return CreateType<KIND_PAIR>(type);
    case KIND_BOX:
        return CreateType<KIND_BOX>(type);
    default:
        return CDataTypePtr();
    }
}

namespace {

const char* const DATA_TYPE_NAMES[4][6] = {
    {"ubyte", "uint16", "uint32", "sint16", "sint32", "real32"},
    {"ubyte_array", "uint16_array", "uint32_array", "sint16_array", "sint32_array", "real32_array"},
    {"ubyte_xy", "uint16_xy", "uint32_xy", "sint16_xy", "sint32_xy", "real32_xy"},
    {"ubyte_box", "uint16_box", "uint32_box", "sint16_box", "sint32_box", "real32_box"},
};
const unsigned ELEMENT_WIDTHS[8] = {1, 2, 4, 2, 4, 4, 0, 0};

// The row of a kind in DATA_TYPE_NAMES, -1 for a byte of no kind.
int KindRow(int byte) {
    switch (byte & 0xF8) {
    case KIND_SINGLE:
        return 0;
    case KIND_ARRAY:
        return 1;
    case KIND_PAIR:
        return 2;
    case KIND_BOX:
        return 3;
    default:
        return -1;
    }
}

template <int TYPE>
double NumberOf(const CDataType& value) {
    return static_cast<double>(static_cast<const CData<KIND_SINGLE, TYPE>&>(value).GetValue());
}

template <int TYPE>
std::uint32_t CountOf(const CDataType& value) {
    return static_cast<const CData<KIND_ARRAY, TYPE>&>(value).GetCount();
}

// One reader per element type, at the type byte's offset from its kind.
const int ELEMENT_TYPES = 6;
double (*const NUMBER_OF[ELEMENT_TYPES])(const CDataType&) = {
    &NumberOf<0>, &NumberOf<1>, &NumberOf<2>, &NumberOf<3>, &NumberOf<4>, &NumberOf<5>};
std::uint32_t (*const COUNT_OF[ELEMENT_TYPES])(const CDataType&) = {
    &CountOf<0>, &CountOf<1>, &CountOf<2>, &CountOf<3>, &CountOf<4>, &CountOf<5>};

} // namespace

double SingleNumber(const CDataType& value) {
    const int type = value.GetTag() - KIND_SINGLE;
    return type >= 0 && type < ELEMENT_TYPES ? NUMBER_OF[type](value) : 0;
}

std::uint32_t ArrayCount(const CDataType& value) {
    const int type = value.GetTag() - KIND_ARRAY;
    return type >= 0 && type < ELEMENT_TYPES ? COUNT_OF[type](value) : 0;
}

const char* DataTypeName(int byte) {
    const int row = KindRow(byte);
    return row < 0 || (byte & 0x07) > 5 ? nullptr : DATA_TYPE_NAMES[row][byte & 0x07];
}

bool IsReservedDataType(int byte) {
    return KindRow(byte) >= 0 && (byte & 0x07) > 5;
}

unsigned ElementWidth(int byte) {
    return ELEMENT_WIDTHS[byte & 0x07];
}

unsigned ValueBytes(int byte) {
    switch (KindRow(byte)) {
    case 0:
        return ElementWidth(byte);
    case 2:
        return 2 * ElementWidth(byte);
    case 3:
        return 4 * ElementWidth(byte);
    default:
        return 0;
    }
}

} // namespace pcl6
