#include "pcl6/CDataType.h"

#include "pcl6/CReadObserver.h"
#include "pcl6/Disassemble.h"
#include "pcl6/ErrorCodes.h"

#include <boost/make_shared.hpp>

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

} // namespace detail

namespace {

template <int TYPE>
typename CElement<TYPE>::Type ElementOf(std::uint32_t bits) {
    return detail::FromBits<typename CElement<TYPE>::Type>(bits);
}

// Records code 12 and what failed, and returns false.
bool CountFailed(CFaultReport* fault, TFault what, int depth) {
    gLastError = ERROR_DATA_ARRAY;
    if (fault != nullptr) {
        fault->fault = what;
        fault->depth = static_cast<unsigned>(depth);
    }
    return false;
}

bool ReadArrayAt(CByteCursor& cursor, std::uint8_t type, std::uint32_t& count, CFaultReport* fault,
                 int depth);

// Reads the value that gives the element count of the array at depth (0 for
// an array that is the tag's value, 1 for the array that gives its count ...)
// and checks that the rest of the stream can hold count elements of width
// bytes.
bool ReadArrayCount(CByteCursor& cursor, std::uint32_t& count, unsigned width, CFaultReport* fault,
                    int depth) {
    if (depth + 1 > MAX_ARRAY_NESTING) {
        return CountFailed(fault, FAULT_COUNT_TOO_DEEP, depth);
    }
    if (cursor.AtEnd()) {
        return CountFailed(fault, FAULT_COUNT_CUT, depth);
    }
    // The count's type byte is consumed even when it starts no value.
    const std::uint8_t type = cursor.Peek();
    cursor.Advance();
    if (!IsDataType(type)) {
        if (fault != nullptr) {
            fault->byte = type;
        }
        return CountFailed(fault, FAULT_COUNT_NO_TYPE, depth);
    }
    count = 0;
    if ((type & 0xF8) == KIND_SINGLE) {
        std::uint32_t bits = 0;
        if (!ReadSingleBits(cursor, type, bits)) {
            return CountFailed(fault, FAULT_COUNT_CUT, depth);
        }
        count = SingleAsUInt(type, bits);
    } else if ((type & 0xF8) == KIND_ARRAY) {
        // An array gives the count 0, once its own elements are read.
        std::uint32_t inner = 0;
        if (!ReadArrayAt(cursor, type, inner, fault, depth + 1)) {
            gLastError = ERROR_DATA_ARRAY;
            return false;
        }
    } else {
        // So do a pair and a box.
        const unsigned size = ValueBytes(type);
        const std::uint64_t read = cursor.Skip(size);
        if (read != size) {
            if (fault != nullptr) {
                fault->types[depth + 1] = type;
                fault->size = size;
                fault->left = read;
            }
            return CountFailed(fault, FAULT_VALUE_CUT, depth + 1);
        }
    }
    // A count that the rest of the stream cannot hold fails before any of
    // its elements is read.
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * width;
    if (bytes > cursor.Remaining()) {
        if (fault != nullptr) {
            fault->elements = count;
            fault->size = bytes;
            fault->left = cursor.Remaining();
        }
        return CountFailed(fault, FAULT_ARRAY_BEYOND_FILE, depth);
    }
    return true;
}

bool ReadArrayAt(CByteCursor& cursor, std::uint8_t type, std::uint32_t& count, CFaultReport* fault,
                 int depth) {
    const unsigned width = ElementWidth(type);
    if (!ReadArrayCount(cursor, count, width, fault, depth)) {
        if (fault != nullptr) {
            fault->types[depth] = type;
        }
        return false;
    }
    cursor.Skip(static_cast<std::uint64_t>(count) * width);
    // An identifier always follows an array in a well-formed stream.
    if (cursor.AtEnd()) {
        if (fault != nullptr) {
            fault->types[depth] = type;
            fault->elements = count;
            fault->fault = FAULT_ARRAY_ENDS_FILE;
            fault->depth = static_cast<unsigned>(depth);
        }
        return false;
    }
    return true;
}

} // namespace

bool ReadSingleBits(CByteCursor& cursor, std::uint8_t type, std::uint32_t& bits) {
    switch (ElementWidth(type)) {
    case 1:
        return cursor.ReadLittleEndian<1>(bits);
    case 2:
        return cursor.ReadLittleEndian<2>(bits);
    default:
        return cursor.ReadLittleEndian<4>(bits);
    }
}

std::uint32_t SingleAsUInt(std::uint8_t type, std::uint32_t bits) {
    switch (type & 0x07) {
    case 0:
        return detail::ToUInt(ElementOf<0>(bits));
    case 1:
        return detail::ToUInt(ElementOf<1>(bits));
    case 2:
        return detail::ToUInt(ElementOf<2>(bits));
    case 3:
        return detail::ToUInt(ElementOf<3>(bits));
    case 4:
        return detail::ToUInt(ElementOf<4>(bits));
    default:
        return detail::ToUInt(ElementOf<5>(bits));
    }
}

double SingleNumber(std::uint8_t type, std::uint32_t bits) {
    switch (type & 0x07) {
    case 0:
        return ElementOf<0>(bits);
    case 1:
        return ElementOf<1>(bits);
    case 2:
        return ElementOf<2>(bits);
    case 3:
        return ElementOf<3>(bits);
    case 4:
        return ElementOf<4>(bits);
    default:
        return static_cast<double>(ElementOf<5>(bits));
    }
}

bool ReadArray(CByteCursor& cursor, std::uint8_t type, std::uint32_t& count, CFaultReport* fault) {
    return ReadArrayAt(cursor, type, count, fault, 0);
}

namespace {

template <int KIND, int TYPE>
CDataTypePtr Make() {
    return boost::make_shared<CData<KIND, TYPE>>();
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
        gLastError = ERROR_DATA_MEMORY;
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

} // namespace

const char* DataTypeName(int byte) {
    if (!IsDataType(byte)) {
        return nullptr;
    }
    const int row = ((byte & 0xF8) - KIND_SINGLE) / 8;
    return DATA_TYPE_NAMES[row == 4 ? 3 : row][byte & 0x07];
}

} // namespace pcl6
