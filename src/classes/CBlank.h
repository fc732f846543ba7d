// One stored form: its file name, page and sheet counts and the checksum of
// its file.
#ifndef QUORPEL_CLASSES_CBLANK_H
#define QUORPEL_CLASSES_CBLANK_H

#include "sys/CClassName.h"

#include <string>

namespace classes {

class CBlank : public sys::CClassName<CBlank> {
public:
    CBlank();
    explicit CBlank(const std::string& name);

    const std::string& GetName() const { return pvName; }
    unsigned int GetPages() const { return pvPages; }
    unsigned int GetSheets() const { return pvSheets; }
    void SetPages(unsigned int pages) { pvPages = pages; }
    void SetSheets(unsigned int sheets) { pvSheets = sheets; }

private:
    std::string pvName;
    unsigned int pvSheets;
    unsigned int pvPages;
    bool pvCrcValid;
    unsigned int pvCrc;
};

} // namespace classes

#endif
