/*
 * Turns an operator byte into a new operator object through a table built at compile time.
 * CreateOperator calls the table's entry for the byte; an empty pointer means no such operator or,
 * with gLastError set, no memory.
 */
#include "pcl6/COperators.h"

#include "pcl6/Disassemble.h"

#include "pcl6/ErrorCodes.h"

#include <boost/make_shared.hpp>

#include <array>
#include <new>

namespace pcl6 {

namespace {

typedef CPclOperatorPtr (*CMaker)();

template <int TAG>
CPclOperatorPtr Make() {
    return boost::make_shared<typename COperatorClass<TAG>::Type>();
}

template <int TAG>
constexpr CMaker MakerOf() {
    // The discarded branch is never instantiated, so bytes without a COperatorClass specialization
    // still compile.
    if constexpr (IsAcceptedOperator(TAG)) {
        return &Make<TAG>;
    } else {
        return nullptr;
    }
}

template <std::size_t... BYTE>
constexpr std::array<CMaker, sizeof...(BYTE)> Makers(std::index_sequence<BYTE...>) {
    return {{MakerOf<static_cast<int>(BYTE)>()...}};
}

// The maker of each byte's class, nullptr for a byte that is no operator.
constexpr std::array<CMaker, 256> MAKERS = Makers(std::make_index_sequence<256>());

} // namespace

CPclOperatorPtr CreateOperator(const std::uint8_t& tag) {
    const CMaker make = MAKERS[tag];
    if (make == nullptr) {
        return CPclOperatorPtr();
    }
    try {
        return make();
    } catch (const std::bad_alloc&) {
        gLastError = ERROR_OBJECT_MEMORY;
        return CPclOperatorPtr();
    }
}

} // namespace pcl6
