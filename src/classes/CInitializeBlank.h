// Brings one blank after another up to date during a scan: takes its counts
// from the specification file's record when the checksum is unchanged, or has
// the PCL XL analyser count them.
#ifndef QUORPEL_CLASSES_CINITIALIZEBLANK_H
#define QUORPEL_CLASSES_CINITIALIZEBLANK_H

#include "classes/CBlank.h"
#include "sys/CClassName.h"

#include <cstdint>
#include <string>
#include <vector>

namespace classes {

class CInitializeBlank : public sys::CClassName<CInitializeBlank> {
public:
    // directory, analysed and stale must outlive the object (and its copies).
    // cache holds the records of the specification file; the object works on
    // its own copy. Starts the analyser.
    CInitializeBlank(const std::string& directory, const std::vector<CBlank>& cache, int* analysed,
                     int* stale);
    CInitializeBlank(const CInitializeBlank&) = default;
    CInitializeBlank& operator=(const CInitializeBlank&) = default;
    // Stores the number of cache records that no blank used through stale and
    // releases the analyser's memory.
    ~CInitializeBlank();

    // Sets the blank's checksum, pages and sheets; adds 1 to *analysed when the
    // analyser had to read the file.
    void operator()(CBlank& blank);

private:
    // Lets the unit tests drive the progress function with chosen positions.
    friend class CInitializeBlankProbe;

    void pvDisassembleBlank(CBlank& blank);
    static void pvPrintProgress(std::uint32_t total, std::int32_t position, void* userData);
    // Told every tag of an analysis: keeps a watching service manager told
    // that the daemon lives, and shows the progress where pvShowProgress says.
    static void pvProgress(std::uint32_t total, std::int32_t position, void* userData);

    const std::string* pvDirectory;
    std::vector<CBlank> pvCache;
    int* pvAnalysed;
    int* pvStale;
    const char* pvCurrentName;
    bool pvShowProgress = false;
    // Tags read since the watchdog was last thought of.
    unsigned int pvTagsSinceAlive = 0;

    // The percentage shown last, over all blanks and scans of the process.
    static int gLastPercent;
};

} // namespace classes

#endif
