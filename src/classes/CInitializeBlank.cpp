#include "classes/CInitializeBlank.h"

#include "classes/CBlankFile.h"
#include "pcl6/Disassemble.h"
#include "pcl6/ErrorCodes.h"
#include "sys/CServiceNotify.h"

#include <unistd.h>

#include <utility>

namespace classes {

namespace {

// An allocation that failed while the analyser read the blank.
bool OutOfMemory(int code) {
    return code == pcl6::ERROR_DATA_MEMORY || code == pcl6::ERROR_OBJECT_MEMORY;
}

// Tags between two looks at the watchdog's clock during an analysis: well
// under a millisecond of reading here, some milliseconds on a slow board or
// under emulation; a look costs a clock read.
const unsigned int kTagsPerAlive = 1024;

} // namespace

int CInitializeBlank::gLastPercent = 0;

CInitializeBlank::CInitializeBlank(const std::string& directory, const std::vector<CBlank>& cache,
                                   int* analysed, int* stale)
    : sys::CClassName<CInitializeBlank>("CInitializeBlank"), pvDirectory(&directory),
      pvCache(cache), pvAnalysed(analysed), pvStale(stale), pvCurrentName("") {
    if (!pcl6::BeginDisassemble()) {
        GetLog()->Write(LOG_ERR, GetClassName(), "CInitializeBlank",
                        "The disassembled has not been started.\n");
    }
}

// What remains are records of removed blanks and the old records of changed ones. Of three records
// with one reused, one changed and one removed, 2 are stale. The counter behind pvStale must
// outlive this object.
CInitializeBlank::~CInitializeBlank() {
    *pvStale = static_cast<int>(pvCache.size());
    pcl6::EndDisassemble();
}

void CInitializeBlank::operator()(CBlank& blank) {
    // Borrowed from the blank's own string for the progress messages, so it is good only while
    // that blank exists.
    pvCurrentName = blank.GetName().c_str();
    for (auto record = pvCache.begin(); record != pvCache.end(); ++record) {
        if (record->GetName() != blank.GetName()) {
            continue;
        }
        unsigned int dirCrc = 0;
        unsigned int cacheCrc = 0;
        // The blank sums the file as it is now, while the record answers with the sum stored at an
        // earlier scan; a difference means new contents.
        const bool dirKnown = blank.CRC(*pvDirectory, &dirCrc);
        const bool cacheKnown = record->CRC(*pvDirectory, &cacheCrc);
        GetLog()->Write(LOG_DEBUG, GetClassName(), "operator()", "Blank from dir crc = 0x%08x.\n",
                        dirCrc);
        GetLog()->Write(LOG_DEBUG, GetClassName(), "operator()", "Blank from cash crc = 0x%08x.\n",
                        cacheCrc);
        // Both flags are needed: a checksum that could not be had leaves its variable at 0, and
        // two zeros would look like a match.
        if (dirKnown && cacheKnown && dirCrc == cacheCrc) {
            blank.SetPages(record->GetPages());
            blank.SetSheets(record->GetSheets());
            // Erasing invalidates record, so the counts are copied first and the loop is left at
            // once.
            pvCache.erase(record);
            return;
        }
        GetLog()->Write(LOG_NOTICE, GetClassName(), "operator()",
                        "The blank %s has been changed.\n", blank.GetName().c_str());
        // The outdated record stays in pvCache and is thus counted as stale.
        break;
    }
    pvDisassembleBlank(blank);
    // Makes the blank hold its checksum for the specification file; null because the value is not
    // needed here. After a mismatch it is usually known already and is not computed again.
    blank.CRC(*pvDirectory, nullptr);
    // Counts failed analyses too.
    ++*pvAnalysed;
}

void CInitializeBlank::pvDisassembleBlank(CBlank& blank) {
    std::pair<std::uint32_t, std::uint32_t> result(0, 0);
    pcl6::ProgressFunction progress = nullptr;
    void* userData = nullptr;
    pvShowProgress =
        GetLog()->GetLogType() == sys::LOG_TYPE_CONSOLE && GetLog()->GetLevel() > LOG_WARNING;
    if (pvShowProgress && !sys::CServiceNotify::IsWatched()) {
        progress = &CInitializeBlank::pvPrintProgress;
        userData = this;
    } else if (sys::CServiceNotify::IsWatched()) {
        // One blank's analysis may take longer than the watchdog allows.
        progress = &CInitializeBlank::pvProgress;
        userData = this;
    }
    // Only a regular file of the medium is read; anything else, or a file
    // whose bytes could not be read, says nothing about the blank and is kept
    // out of the specification file.
    int descriptor = -1;
    bool analysed = false;
    if (OpenBlank(*pvDirectory, blank.GetName(), descriptor) == BLANK_OPENED) {
        analysed = pcl6::DisassembleDescriptor(descriptor, progress, userData);
        // Running out of memory says nothing lasting about the file either:
        // it is analysed again at the next scan rather than cached as empty.
        if (!analysed && (pcl6::gLastReadError != 0 || OutOfMemory(pcl6::gLastError))) {
            blank.SetUnread();
        }
        close(descriptor);
    } else {
        blank.SetUnread();
    }
    if (!analysed) {
        GetLog()->Write(LOG_ERR, GetClassName(), "pvDisassembleBlank",
                        "Disassemble the file: %s is failed.\n", blank.GetName().c_str());
        return;
    }
    if (!pcl6::CountPages(result)) {
        GetLog()->Write(LOG_ERR, GetClassName(), "pvDisassembleBlank", "The file: %s is failed.\n",
                        blank.GetName().c_str());
    }
    blank.SetPages(result.first);
    blank.SetSheets(result.second);
}

void CInitializeBlank::pvProgress(std::uint32_t total, std::int32_t position, void* userData) {
    CInitializeBlank* self = static_cast<CInitializeBlank*>(userData);
    if (++self->pvTagsSinceAlive >= kTagsPerAlive) {
        self->pvTagsSinceAlive = 0;
        sys::CServiceNotify::Alive();
    }
    if (self->pvShowProgress) {
        pvPrintProgress(total, position, userData);
    }
}

void CInitializeBlank::pvPrintProgress(std::uint32_t total, std::int32_t position, void* userData) {
    const CInitializeBlank* self = static_cast<const CInitializeBlank*>(userData);
    if (position == -1) {
        self->GetLog()->Write(LOG_NOTICE, GetClassName(), "pvPrintProgress",
                              "%s Disassemble ERROR!!!\n", self->pvCurrentName);
        return;
    }
    if (total == 0 || position < 0) {
        return;
    }
    // In 64 bits: position x 100 overflows 32 bits beyond about 42 MB.
    const int percent = static_cast<int>(static_cast<std::uint64_t>(position) * 100u / total);
    // Drops repeats: with a total of 1000, positions 10 to 19 all give 1 and print one line.
    if (percent == gLastPercent) {
        return;
    }
    gLastPercent = percent;
    // The carriage return lets the next percentage overwrite this one; 100 ends the line.
    self->GetLog()->Write(LOG_NOTICE, GetClassName(), "pvPrintProgress", "%s Disassemble %d%%%c",
                          self->pvCurrentName, percent, percent == 100 ? '\n' : '\r');
}

} // namespace classes
