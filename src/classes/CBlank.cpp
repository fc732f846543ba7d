#include "classes/CBlank.h"

namespace classes {

CBlank::CBlank()
    : sys::CClassName<CBlank>("CBlank"), pvSheets(0), pvPages(0), pvCrcValid(false), pvCrc(0) {}

CBlank::CBlank(const std::string& name)
    : sys::CClassName<CBlank>("CBlank"), pvName(name), pvSheets(0), pvPages(0), pvCrcValid(false),
      pvCrc(0) {}

} // namespace classes
