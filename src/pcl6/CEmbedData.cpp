/*
 * Maps the two embedded-data tag bytes to new, still unread objects; the caller gets the same
 * empty pointer for another byte as for exhausted memory.
 */
#include "pcl6/CEmbedData.h"

#include <boost/make_shared.hpp>

#include <new>

namespace pcl6 {

CEmbedTypePtr CreateEmbedData(const std::uint8_t& tag) {
    try {
        switch (tag) {
        case 250:
            return boost::make_shared<CEmbedData<250>>();
        case 251:
            return boost::make_shared<CEmbedData<251>>();
        default:
            return CEmbedTypePtr();
        }
    } catch (const std::bad_alloc&) {
        return CEmbedTypePtr();
    }
}

} // namespace pcl6
