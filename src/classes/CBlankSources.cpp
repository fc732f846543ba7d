#include "classes/CBlankSources.h"

#include "classes/CBlankFile.h"
#include "classes/CInitializeBlank.h"
#include "classes/CJournalRecord.h"
#include "classes/Constants.h"
#include "sys/CServiceNotify.h"

#include <chrono>
#include <system_error>

namespace classes {

CBlankSources::CBlankSources() : sys::CClassName<CBlankSources>("CBlankSources") {}

bool CBlankSources::Initialize(const sys::CCommandLinePtr& commandLine) {
    const int count = pvInitialize(commandLine->Lookup('s', gSourcesOption));
    // Reads the count and pvScanError that the scan leaves behind, so it has to run after it.
    pvRecordScan();
    if (count != 0) {
        GetLog()->Write(LOG_NOTICE, GetClassName(), "Initialize", "Has been found %d blanks.\n",
                        count);
    } else {
        GetLog()->Write(LOG_WARNING, GetClassName(), "Initialize", "Has not been found blanks.\n");
    }
    return true;
}

int CBlankSources::MountStorage() {
    // A second mount notice while blanks are loaded neither rescans nor sends a journal record.
    // Only UmountStorage empties the list between scans, so a changed medium is noticed after an
    // unmount; an empty list is scanned again at each notice.
    if (!pvBlanks.empty()) {
        GetLog()->Write(LOG_NOTICE, GetClassName(), "MountStorage",
                        "The blanks initialize in this time %d.\n", GetCount());
        return GetCount();
    }
    GetLog()->Write(LOG_NOTICE, GetClassName(), "MountStorage",
                    "The new blanks storage is appear.\n");
    // pvInitialize stores its argument into pvDirectory: pass a copy.
    const std::string directory = pvDirectory;
    const int count = pvInitialize(directory);
    pvRecordScan();
    return count;
}

int CBlankSources::UmountStorage() {
    pvBlanks.clear();
    pvMounted = false;
    RecordMediumRemoved(pvDirectory);
    return GetCount();
}

CBlank* CBlankSources::FindBlank(const int& number) {
    // The number is turned into a file name and compared as text. As only the low 8 bits count,
    // 263 (256 + 7) finds blank_007.prn just as 7 does.
    const std::string name = BlankFileName(number);
    for (CBlank& blank : pvBlanks) {
        if (blank.GetName() == name) {
            return &blank;
        }
    }
    return nullptr;
}

int CBlankSources::Survey(const std::string& directory, bool store, std::vector<bool>& analysed,
                          bool* current) {
    // pvScan only appends, so starting empty makes entry i belong to blank i of GetBlanks. The
    // scan replaces the loaded list and pvDirectory even when store is false.
    analysed.clear();
    return pvScan(directory, store, &analysed, current);
}

int CBlankSources::pvInitialize(const std::string& directory) {
    return pvScan(directory, true, nullptr, nullptr);
}

int CBlankSources::pvScan(const std::string& directory, bool store, std::vector<bool>* analysed,
                          bool* current) {
    const auto start = std::chrono::steady_clock::now();
    pvDirectory = directory;
    pvSpecificationPath = pvDirectory + "/" + SPECIFICATION_FILE;
    GetLog()->Write(LOG_DEBUG, GetClassName(), "pvInitialize",
                    "Blank storage %s Specification File %s\n", pvDirectory.c_str(),
                    pvSpecificationPath.c_str());
    pvBlanks.clear();
    const bool listed = pvReadDirectory(pvBlanks);

    std::vector<CBlank> cache;
    pvReadSpecificationFile(cache);

    int analysedCount = 0;
    int staleCount = 0;
    {
        CInitializeBlank initialize(pvDirectory, cache, &analysedCount, &staleCount);
        for (CBlank& blank : pvBlanks) {
            // A scan of many blanks holds the daemon for a while.
            sys::CServiceNotify::Alive();
            const int before = analysedCount;
            initialize(blank);
            const std::string beyond = CountLimitWarning(blank.GetPages(), blank.GetSheets());
            if (!beyond.empty()) {
                GetLog()->Write(LOG_WARNING, GetClassName(), "pvInitialize",
                                "The blank %s has %s.\n", blank.GetName().c_str(), beyond.c_str());
            }
            if (analysed != nullptr) {
                analysed->push_back(analysedCount != before);
            }
        }
        // The last blank's analysis is done: a ping if one is due, before
        // the specification file is written.
        sys::CServiceNotify::Alive();
    }
    // Without anything analysed or left over the file already holds the list.
    bool upToDate = analysedCount == 0 && staleCount == 0;
    // A directory that could not be read in full (a medium pulled during the
    // scan) says nothing about what the medium holds: the file stays as it is.
    if (store && !upToDate && listed) {
        GetLog()->Write(LOG_DEBUG, GetClassName(), "pvInitialize",
                        "Store new specification file\n");
        upToDate = pvStoreBlankspecification();
        for (const CBlank& blank : pvBlanks) {
            upToDate = upToDate && !blank.IsUnread();
        }
    }
    if (current != nullptr) {
        *current = upToDate;
    }
    pvMounted = listed;
    pvLastScanSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return GetCount();
}

void CBlankSources::pvRecordScan() const {
    if (pvScanError.empty()) {
        RecordMediumMounted(pvDirectory, GetCount());
    } else {
        RecordMediumScanFailed(pvDirectory, pvScanError);
    }
}

bool CBlankSources::pvReadDirectory(std::vector<CBlank>& list) {
    std::vector<std::string> names;
    std::vector<std::string> offMedium;
    std::error_code error;
    ListBlanks(pvDirectory, names, offMedium, error);
    for (const std::string& name : offMedium) {
        GetLog()->Write(LOG_WARNING, GetClassName(), "pvReadDirectory",
                        "The blank %s leads out of the blank directory and is skipped.\n",
                        name.c_str());
    }
    for (const std::string& name : names) {
        // Carries the name only; the counts are filled in by pvScan.
        list.push_back(CBlank(name));
    }
    // Set at each scan, success included, so that an old failure does not reach the next journal
    // record.
    pvScanError = error ? error.message() : std::string();
    if (error) {
        GetLog()->Write(LOG_ERR, GetClassName(), "pvReadDirectory",
                        "Can not opened specification file or file is empty.\n");
        // The names read before the error are dropped: a partial list would pass for the full
        // contents of the medium.
        list.clear();
        return false;
    }
    GetLog()->Write(LOG_NOTICE, GetClassName(), "pvReadDirectory",
                    "Has been read %d blanks from directory.\n", static_cast<int>(list.size()));
    return true;
}

void CBlankSources::pvReadSpecificationFile(std::vector<CBlank>& list) {
    // A missing file is no failure of the scan: with an empty cache each blank is analysed, and
    // the file is then created if the scan stores.
    if (!CBlank::ReadSpecificationFile(pvSpecificationPath, list)) {
        GetLog()->Write(LOG_WARNING, GetClassName(), "pvReadSpecificationFile",
                        "The specification file has not been opened or file is empty.\n");
        list.clear();
        return;
    }
    GetLog()->Write(LOG_NOTICE, GetClassName(), "pvReadSpecificationFile",
                    "Has been read %d blanks from specification file.\n",
                    static_cast<int>(list.size()));
}

bool CBlankSources::pvStoreBlankspecification() {
    // Failure is logged and makes the scan report the file as not current; the blanks in memory
    // remain usable.
    if (!CBlank::WriteSpecificationFile(pvSpecificationPath, pvBlanks)) {
        GetLog()->Write(LOG_WARNING, GetClassName(), "pvStoreBlankspecification",
                        "The specification file has not been created\n");
        return false;
    }
    return true;
}

} // namespace classes
