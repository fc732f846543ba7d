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

    // Scans the directory of option 's'; a directory without blanks is not an
    // error, so the result is always true.
    bool Initialize(const sys::CCommandLinePtr& commandLine);
    // Rescans when no blanks are loaded; returns the number of blanks.
    int MountStorage();
    // Drops the blank list; returns the number of blanks left (0).
    int UmountStorage();
    // The loaded blank with the low 8 bits of number, or null. The pointer
    // stays valid until the next scan or unmount.
    CBlank* FindBlank(const int& number);
    const std::string& GetDirectory() const { return pvDirectory; }
    int GetCount() const { return static_cast<int>(pvBlanks.size()); }
    // Whether the medium is there: the last scan could read the blank
    // directory and no unmount notice has come since.
    bool IsMounted() const { return pvMounted; }
    // How long the last scan took, in seconds.
    double GetLastScanSeconds() const { return pvLastScanSeconds; }

    // For operator tools: scans directory as a mount does and tells, blank by
    // blank in list order, whether the analyser had to read it. The
    // specification file is rewritten (when the scan changed anything) only if
    // store is true. When current is given it tells whether the specification
    // file now holds exactly the blank list. Returns the number of blanks.
    int Survey(const std::string& directory, bool store, std::vector<bool>& analysed,
               bool* current = nullptr);
    const std::vector<CBlank>& GetBlanks() const { return pvBlanks; }

private:
    int pvInitialize(const std::string& directory);
    int pvScan(const std::string& directory, bool store, std::vector<bool>* analysed,
               bool* current);
    // False when the enumeration failed (the list is then empty).
    bool pvReadDirectory(std::vector<CBlank>& list);
    void pvReadSpecificationFile(std::vector<CBlank>& list);
    bool pvStoreBlankspecification();
    // Sends the journal record of the last scan: the blanks it found, or why
    // the directory could not be read.
    void pvRecordScan() const;

    std::string pvDirectory;
    std::string pvSpecificationPath;
    std::vector<CBlank> pvBlanks;
    // Why the last scan could not read the directory; empty when it could.
    std::string pvScanError;
    bool pvMounted = false;
    double pvLastScanSeconds = 0;
};

} // namespace classes

#endif
