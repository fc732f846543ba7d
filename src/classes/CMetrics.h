// The daemon's health as a metrics file in the Prometheus text format, for
// node_exporter's textfile collector: the printer's state, the medium and
// its blanks, and counts of requests, prints and faults. The file is
// written whole through a temporary file renamed over it, so a reader sees
// the old file or the new one; only with option 'm'.
#ifndef QUORPEL_CLASSES_CMETRICS_H
#define QUORPEL_CLASSES_CMETRICS_H

#include "classes/CJournalRecord.h"
#include "sys/CClassName.h"
#include "sys/CCommandLine.h"

#include <ctime>
#include <string>

static const sys::COption gMetricsOption("metrics", 'm', 1, "",
                                         "write the daemon's metrics to FILE.");

namespace classes {

// The words of quorpeld_requests_total's label "command", one per command
// code (and per request of command 3), in this order.
enum RequestKind {
    REQUEST_KIND_PAGE_COUNT,     // "page-count": 1
    REQUEST_KIND_PRINT,          // "print": 2
    REQUEST_KIND_PRINTER_STATUS, // "printer-status": 3/1
    REQUEST_KIND_SYSTEM_GOOD,    // "system-good": 3/2
    REQUEST_KIND_CLEAR_QUEUE,    // "clear-queue": 3/3
    REQUEST_KIND_OTHER_REQUEST,  // "other-request": 3 with any other argument
    REQUEST_KIND_SHEET_COUNT,    // "sheet-count": 4
    REQUEST_KIND_MOUNT,          // "mount": the pipe's mount notice, 5
    REQUEST_KIND_UMOUNT,         // "umount": the pipe's unmount notice, 6
    REQUEST_KIND_UNKNOWN,        // "unknown": any other command code
    REQUEST_KINDS
};
RequestKind KindOfRequest(unsigned int command, int argument);
const char* RequestKindWord(RequestKind kind);

// The values that the file shows.
struct MetricValues {
    const char* printerState = "unreported";
    int blanksLoaded = 0;
    bool mediumMounted = false;
    unsigned long long prints[PRINT_RESULTS] = {};
    unsigned long long pagesPrinted = 0;
    unsigned long long sheetsPrinted = 0;
    unsigned long long requests[REQUEST_KINDS] = {};
    unsigned long long framesRejected = 0;
    unsigned long long checksumMismatches = 0;
    double lastScanSeconds = 0;
};

// The file's text for values, written at unix time updated by a daemon that
// started at unix time started.
std::string MetricsText(const MetricValues& values, std::time_t started, std::time_t updated);

class CMetrics : public sys::CClassName<CMetrics> {
public:
    // path: the file to keep; the start time is now.
    explicit CMetrics(const std::string& path);

    // The values as they are now; a change is written at the next Publish.
    MetricValues& Values() { return pvValues; }
    // Writes the file when a value changed since the last write and at least
    // a second has passed since it (so a burst of requests makes one write a
    // second), and in any case when the last write is kMaxAge seconds old.
    // Called after every pass of the main loop, which comes at least once a
    // second while idle. A write that fails is logged once, until one succeeds.
    void Publish();
    // Writes the file now; false when it could not be written.
    bool Write();

    // Seconds after which the file is written again although nothing changed,
    // so that a reader can tell a live daemon from a hung one.
    static const int kMaxAge = 30;

private:
    std::string pvPath;
    std::time_t pvStarted;
    MetricValues pvValues;
    // The values of the last write, and when it was made (steady seconds).
    std::string pvWritten;
    double pvWrittenAt = -1;
    bool pvFailing = false;
};

} // namespace classes

#endif
