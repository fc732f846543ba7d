// The blanks of the blank directory: scan, cache file, lookup by number.
#ifndef QUORPEL_CLASSES_CBLANKSOURCES_H
#define QUORPEL_CLASSES_CBLANKSOURCES_H

#include "classes/CBlank.h"
#include "sys/CClassName.h"
#include "sys/CCommandLine.h"

#include <string>
#include <vector>

static const sys::COption gSourcesOption("sources", 's', 1, "/mnt/storage/blanks",
                                         "the directory of blanks.");

namespace classes {

class CBlankSources : public sys::CClassName<CBlankSources> {
public:
    CBlankSources();

    bool Initialize(const sys::CCommandLinePtr& commandLine);
    int MountStorage();
    int UmountStorage();
    // The loaded blank with the low 8 bits of number, or null.
    CBlank* FindBlank(const int& number);
    const std::string& GetDirectory() const { return pvDirectory; }
    int GetCount() const { return static_cast<int>(pvBlanks.size()); }

private:
    std::string pvDirectory;
    std::string pvSpecificationPath;
    std::vector<CBlank> pvBlanks;
};

} // namespace classes

#endif
