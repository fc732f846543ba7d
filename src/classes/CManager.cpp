#include "classes/CManager.h"

#include "classes/CBlankSources.h"
#include "classes/CJournalRecord.h"
#include "classes/CMetrics.h"
#include "classes/CPrintControl.h"
#include "classes/CPrintSpool.h"
#include "classes/CSelectSource.h"
#include "classes/CStorageControl.h"
#include "classes/Constants.h"
#include "sys/CServiceNotify.h"

#include <cassert>
#include <chrono>
#include <new>

namespace classes {

CManager::CManager() : sys::CClassName<CManager>("CManager") {}

CManager::~CManager() {
    // Reverse order of declaration: multiplexer, storage channel, controller
    // link, print spool, blank sources; then the metrics.
    pvSelectSourcePtr.reset();
    pvStorageControlPtr.reset();
    pvPrintControlPtr.reset();
    pvPrintSpoolPtr.reset();
    pvBlankSourcesPtr.reset();
    pvMetricsPtr.reset();
}

bool CManager::Inicialize(const sys::CCommandLinePtr& commandLine) {
    try {
        pvBlankSourcesPtr.reset(new CBlankSources());
        pvPrintSpoolPtr.reset(new CPrintSpool());
        pvPrintControlPtr.reset(new CPrintControl());
        pvStorageControlPtr.reset(new CStorageControl());
        pvSelectSourcePtr.reset(new CSelectSource(1));

        if (!pvStorageControlPtr->Initialize()) {
            GetLog()->Write(LOG_ERR, GetClassName(), "Inicialize",
                            "Error of initialization of the storage control unit.\n");
            return false;
        }
        if (!pvBlankSourcesPtr->Initialize(commandLine)) {
            GetLog()->Write(LOG_ERR, GetClassName(), "Inicialize",
                            "Error of initialization of storage of blank.\n");
            return false;
        }
        if (!pvPrintSpoolPtr->Initialize(commandLine)) {
            GetLog()->Write(LOG_ERR, GetClassName(), "Inicialize",
                            "Error of initialization of the printer.\n");
            return false;
        }
        if (!pvPrintControlPtr->Initialize(commandLine)) {
            GetLog()->Write(LOG_ERR, GetClassName(), "Inicialize",
                            "Error of initialization of the print control unit.\n");
            return false;
        }
        if (!pvSelectSourcePtr->AddSource(pvStorageControlPtr.get()) ||
            !pvSelectSourcePtr->AddSource(pvPrintControlPtr.get())) {
            GetLog()->Write(LOG_CRIT, GetClassName(), "Inicialize",
                            "Someone controller has not been opened.\n");
            return false;
        }
        pvPrintControlPtr->SetCommandManager(this);
        pvStorageControlPtr->SetCommandManager(this);
        const std::string metrics = commandLine->Lookup('m', gMetricsOption);
        if (!metrics.empty()) {
            pvMetricsPtr.reset(new CMetrics(metrics));
        }
    } catch (const std::bad_alloc&) {
        GetLog()->Write(LOG_CRIT, GetClassName(), "Inicialize",
                        "Error of creation of the main objects.\n");
        return false;
    }
    return true;
}

bool CManager::Run(const bool& running) {
    assert(pvPrintControlPtr);
    // A print stops early when running is cleared.
    pvPrintSpoolPtr->SetRunning(running);
    // Start-up has succeeded: a service manager may now count on the daemon.
    sys::CServiceNotify::Ready(pvBlankSourcesPtr->GetCount());
    pvPublishMetrics();
    bool served = true;
    // running is cleared by a signal handler: read it anew before every pass.
    while (served && *static_cast<const volatile bool*>(&running)) {
        pvSelectSourcePtr->WaitCommand();
        sys::CServiceNotify::Alive();
        if (pvSelectSourcePtr->WasIdle()) {
            pvPrintSpoolPtr->AskWhenDue();
        }
        pvPublishMetrics();
        served = pvSourcesAlive();
    }
    if (pvMetricsPtr) {
        // The last changes, which the once-a-second rule may have held back.
        pvGatherMetrics();
        pvMetricsPtr->Write();
    }
    sys::CServiceNotify::Stopping();
    return served;
}

bool CManager::pvSourcesAlive() {
    // Tested first because this loss ends the run, which makes the state of the storage channel
    // irrelevant.
    if (!pvSelectSourcePtr->IsWatched(pvPrintControlPtr.get())) {
        // Staying alive deaf would look healthy to the service manager: end
        // the run so that it starts the daemon anew.
        GetLog()->Write(LOG_CRIT, GetClassName(), "Run",
                        "The controller line %s has been lost, the daemon stops.\n",
                        pvPrintControlPtr->GetPortPath().c_str());
        return false;
    }
    // pvStorageLost is set once and not cleared again, so the loss is logged a single time and not
    // on every pass.
    if (!pvStorageLost && !pvSelectSourcePtr->IsWatched(pvStorageControlPtr.get())) {
        // Counts and prints still work; mount notices come back with a restart.
        GetLog()->Write(LOG_CRIT, GetClassName(), "Run",
                        "The storage notification channel %s has been lost.\n", FIFONAME.c_str());
        pvStorageLost = true;
    }
    return true;
}

void CManager::pvPublishMetrics() {
    if (pvMetricsPtr) {
        pvGatherMetrics();
        pvMetricsPtr->Publish();
    }
}

void CManager::pvGatherMetrics() {
    MetricValues& values = pvMetricsPtr->Values();
    values.printerState = pvPrintSpoolPtr->GetStateWord();
    values.blanksLoaded = pvBlankSourcesPtr->GetCount();
    values.mediumMounted = pvBlankSourcesPtr->IsMounted();
    values.framesRejected = pvPrintControlPtr->GetRejectedFrames();
    values.lastScanSeconds = pvBlankSourcesPtr->GetLastScanSeconds();
}

int CManager::CommandProcess(const unsigned int& command, const int& argument) {
    if (pvMetricsPtr) {
        ++pvMetricsPtr->Values().requests[KindOfRequest(command, argument)];
    }
    switch (command) {
    case COMMAND_PAGE_COUNT:
        GetLog()->Write(LOG_INFO, GetClassName(), "CommandProcess",
                        "Receive the Page Count for blank_%03d.prn command.\n", argument);
        return pvPageCount(argument);
    case COMMAND_PRINT:
        GetLog()->Write(LOG_INFO, GetClassName(), "CommandProcess",
                        "Receive the Print blank_%03d.prn command.\n", argument);
        return pvPrint(argument);
    case COMMAND_REQUEST:
        GetLog()->Write(LOG_INFO, GetClassName(), "CommandProcess",
                        "Receive the Request command.\n");
        return pvRequest(argument);
    case COMMAND_SHEET_COUNT:
        GetLog()->Write(LOG_INFO, GetClassName(), "CommandProcess",
                        "Receive the Sheet Count for blank_%03d.prn command.\n", argument);
        return pvSheetsCount(argument);
    case COMMAND_MOUNT:
        GetLog()->Write(LOG_INFO, GetClassName(), "CommandProcess",
                        "Receive the mount storage command.\n");
        {
            const int blanks = pvBlankSourcesPtr->MountStorage();
            sys::CServiceNotify::Serving(blanks);
            return blanks;
        }
    case COMMAND_UMOUNT:
        GetLog()->Write(LOG_INFO, GetClassName(), "CommandProcess",
                        "Receive the umount storage command.\n");
        {
            const int blanks = pvBlankSourcesPtr->UmountStorage();
            sys::CServiceNotify::Unmounted();
            return blanks;
        }
    default:
        GetLog()->Write(LOG_WARNING, GetClassName(), "CommandProcess",
                        "Receive the unknown command.\n");
        return 0;
    }
}

int CManager::pvPrint(const int& number) {
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&start] {
        return static_cast<unsigned long long>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                  start)
                .count());
    };
    const CBlank* blank = pvBlankSourcesPtr->FindBlank(number);
    if (blank == nullptr) {
        GetLog()->Write(LOG_WARNING, GetClassName(), "pvPrint",
                        "The form is not opened or opened other form.\n");
        RecordPrint(number, nullptr, PrintOutcome(), pvPrintSpoolPtr->GetPrinterPath(), elapsed());
        if (pvMetricsPtr) {
            ++pvMetricsPtr->Values().prints[PRINT_NO_BLANK];
        }
        return 1;
    }
    const bool printed = pvPrintSpoolPtr->Print(pvBlankSourcesPtr->GetDirectory(), *blank);
    const PrintOutcome& outcome = pvPrintSpoolPtr->GetLastPrint();
    RecordPrint(number, blank, outcome, pvPrintSpoolPtr->GetPrinterPath(), elapsed());
    if (pvMetricsPtr) {
        MetricValues& values = pvMetricsPtr->Values();
        ++values.prints[outcome.result];
        if (outcome.result == PRINT_PRINTED) {
            values.pagesPrinted += blank->GetPages();
            values.sheetsPrinted += blank->GetSheets();
        }
        if (CheckPrintedChecksum(*blank, outcome) == CHECKSUM_MISMATCH) {
            ++values.checksumMismatches;
        }
    }
    return printed ? 0 : 1;
}

int CManager::pvPageCount(const int& number) {
    // The getter is passed as a member pointer, so page and sheet counts share one lookup and one
    // warning; the name is passed along so that the log shows which of them was asked.
    return pvCount(number, &CBlank::GetPages, "pvPageCount");
}

int CManager::pvSheetsCount(const int& number) {
    return pvCount(number, &CBlank::GetSheets, "pvSheetsCount");
}

int CManager::pvCount(const int& number, unsigned int (CBlank::*count)() const,
                      const char* function) {
    const CBlank* blank = pvBlankSourcesPtr->FindBlank(number);
    if (blank == nullptr) {
        GetLog()->Write(LOG_WARNING, GetClassName(), function, "Blank: #%d can not be found.\n",
                        number);
        return 0;
    }
    // Calls the chosen getter on the blank found. The count is returned whole; shortening it to
    // one byte is left to the caller.
    return static_cast<int>((blank->*count)());
}

int CManager::pvRequest(const int& request) {
    switch (request) {
    case REQUEST_PRINTER_STATUS:
        GetLog()->Write(LOG_INFO, GetClassName(), "pvRequest",
                        "Receive the Printer Status request.\n");
        return pvPrintSpoolPtr->GetStatus();
    case REQUEST_SYSTEM_GOOD:
        GetLog()->Write(LOG_INFO, GetClassName(), "pvRequest",
                        "Receive the System Good request.\n");
        // The first time this is requested after start-up, CPrintControl discards the value and
        // stays silent.
        return 0xFD;
    case REQUEST_CLEAR_QUEUE:
        GetLog()->Write(LOG_INFO, GetClassName(), "pvRequest",
                        "Receive the Clear Queue request.\n");
        // Inverted on purpose: true from ClearQueue becomes 0, the same sense of success as in
        // pvPrint.
        return pvPrintSpoolPtr->ClearQueue() ? 0 : 1;
    default:
        // An unknown request code is answered with 0 and not logged here; the log shows only the
        // general line from CommandProcess.
        return 0;
    }
}

} // namespace classes
