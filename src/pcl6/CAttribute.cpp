/*
 * Makes the attribute object for a tag byte; its identifier is 0 until Read replaces it.
 */
#include "pcl6/CAttribute.h"

namespace pcl6 {

CAttributePtr CreateAttributeTag(const std::uint8_t& tag) {
    switch (tag) {
    case 248:
        return boost::make_shared<CAttributeTag<248>>(REQUIRED, 0);
    case 249:
        return boost::make_shared<CAttributeTag<249>>(REQUIRED, 0);
    default:
        return CAttributePtr();
    }
}

} // namespace pcl6
