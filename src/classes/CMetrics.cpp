#include "classes/CMetrics.h"

#include "classes/CCommandManager.h"
#include "sys/TemporaryFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace classes {

namespace {

// The printer's states as the family quorpeld_printer_state labels them.
const char* const kPrinterStates[] = {"ready", "paper-out", "offline", "error", "unreported"};

double SteadySeconds() {
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// HELP and TYPE of one family.
void Family(std::string& text, const char* name, const char* type, const char* help) {
    text += "# HELP ";
    text += name;
    text += ' ';
    text += help;
    text += "\n# TYPE ";
    text += name;
    text += ' ';
    text += type;
    text += '\n';
}

// One sample: name, an optional label and its value, and the value.
void Sample(std::string& text, const char* name, const char* label, const char* word,
            const std::string& value) {
    text += name;
    if (label != nullptr) {
        text += '{';
        text += label;
        text += "=\"";
        text += word;
        text += "\"}";
    }
    text += ' ';
    text += value;
    text += '\n';
}

std::string Number(unsigned long long value) {
    return std::to_string(value);
}

std::string Seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// Everything but the time of the write: what a change is looked for in.
std::string Body(const MetricValues& values, std::time_t started) {
    std::string text;
    text.reserve(4096);
    Family(text, "quorpeld_printer_state", "gauge",
           "The printer's state: 1 for the state it is in, 0 for the others.");
    for (const char* state : kPrinterStates) {
        Sample(text, "quorpeld_printer_state", "state", state,
               std::strcmp(state, values.printerState) == 0 ? "1" : "0");
    }
    Family(text, "quorpeld_blanks_loaded", "gauge", "Blanks the daemon serves.");
    Sample(text, "quorpeld_blanks_loaded", nullptr, nullptr,
           Number(static_cast<unsigned long long>(values.blanksLoaded)));
    Family(text, "quorpeld_medium_mounted", "gauge",
           "1 while the blank directory could be read at the last scan and the medium has not "
           "been removed since, else 0.");
    Sample(text, "quorpeld_medium_mounted", nullptr, nullptr, values.mediumMounted ? "1" : "0");
    Family(text, "quorpeld_prints_total", "counter",
           "Print requests, by how they ended (the print record's QUORPEL_RESULT).");
    for (int result = 0; result < PRINT_RESULTS; ++result) {
        Sample(text, "quorpeld_prints_total", "result",
               PrintResultWord(static_cast<PrintResult>(result)), Number(values.prints[result]));
    }
    Family(text, "quorpeld_pages_printed_total", "counter", "Pages of the blanks printed.");
    Sample(text, "quorpeld_pages_printed_total", nullptr, nullptr, Number(values.pagesPrinted));
    Family(text, "quorpeld_sheets_printed_total", "counter", "Sheets of the blanks printed.");
    Sample(text, "quorpeld_sheets_printed_total", nullptr, nullptr, Number(values.sheetsPrinted));
    Family(text, "quorpeld_requests_total", "counter",
           "Commands executed: the controller's requests and the pipe's medium notices.");
    for (int kind = 0; kind < REQUEST_KINDS; ++kind) {
        Sample(text, "quorpeld_requests_total", "command",
               RequestKindWord(static_cast<RequestKind>(kind)), Number(values.requests[kind]));
    }
    Family(text, "quorpeld_frames_rejected_total", "counter",
           "Frames from the controller left unanswered for a fault of their own (a wrong "
           "checksum, an incomplete frame, a read error).");
    Sample(text, "quorpeld_frames_rejected_total", nullptr, nullptr, Number(values.framesRejected));
    Family(text, "quorpeld_checksum_mismatches_total", "counter",
           "Prints of a blank that changed on the medium after its counts were taken.");
    Sample(text, "quorpeld_checksum_mismatches_total", nullptr, nullptr,
           Number(values.checksumMismatches));
    Family(text, "quorpeld_last_scan_duration_seconds", "gauge",
           "How long the last scan of the blank directory took.");
    Sample(text, "quorpeld_last_scan_duration_seconds", nullptr, nullptr,
           Seconds(values.lastScanSeconds));
    Family(text, "quorpeld_start_time_seconds", "gauge",
           "When the daemon started, in seconds since the epoch.");
    Sample(text, "quorpeld_start_time_seconds", nullptr, nullptr,
           Number(static_cast<unsigned long long>(started)));
    return text;
}

std::string LastUpdate(std::time_t updated) {
    std::string text;
    Family(text, "quorpeld_last_update_timestamp_seconds", "gauge",
           "When the daemon last wrote this file, in seconds since the epoch.");
    Sample(text, "quorpeld_last_update_timestamp_seconds", nullptr, nullptr,
           Number(static_cast<unsigned long long>(updated)));
    return text;
}

} // namespace

RequestKind KindOfRequest(unsigned int command, int argument) {
    switch (command) {
    case COMMAND_PAGE_COUNT:
        return REQUEST_KIND_PAGE_COUNT;
    case COMMAND_PRINT:
        return REQUEST_KIND_PRINT;
    case COMMAND_REQUEST:
        return argument == REQUEST_PRINTER_STATUS ? REQUEST_KIND_PRINTER_STATUS
               : argument == REQUEST_SYSTEM_GOOD  ? REQUEST_KIND_SYSTEM_GOOD
               : argument == REQUEST_CLEAR_QUEUE  ? REQUEST_KIND_CLEAR_QUEUE
                                                  : REQUEST_KIND_OTHER_REQUEST;
    case COMMAND_SHEET_COUNT:
        return REQUEST_KIND_SHEET_COUNT;
    case COMMAND_MOUNT:
        return REQUEST_KIND_MOUNT;
    case COMMAND_UMOUNT:
        return REQUEST_KIND_UMOUNT;
    default:
        return REQUEST_KIND_UNKNOWN;
    }
}

const char* RequestKindWord(RequestKind kind) {
    // In the order of RequestKind.
    static const char* const kWords[] = {
        "page-count",    "print",       "printer-status", "system-good", "clear-queue",
        "other-request", "sheet-count", "mount",          "umount",      "unknown"};
    return kWords[kind];
}

std::string MetricsText(const MetricValues& values, std::time_t started, std::time_t updated) {
    return Body(values, started) + LastUpdate(updated);
}

CMetrics::CMetrics(const std::string& path)
    : sys::CClassName<CMetrics>("CMetrics"), pvPath(path), pvStarted(std::time(nullptr)) {
    // What a daemon stopped in the middle of a write left behind.
    sys::RemoveTemporariesBeside(pvPath);
}

void CMetrics::Publish() {
    const double now = SteadySeconds();
    const double age = now - pvWrittenAt;
    if (pvWrittenAt >= 0 && age < 1) {
        return;
    }
    if (pvWrittenAt >= 0 && age < kMaxAge && Body(pvValues, pvStarted) == pvWritten) {
        return;
    }
    Write();
}

bool CMetrics::Write() {
    const std::string body = Body(pvValues, pvStarted);
    // A failed write is tried again a second later, not at every pass.
    pvWrittenAt = SteadySeconds();
    std::string temporary;
    int error = 0;
    const int fd = sys::CreateTemporaryBeside(pvPath, temporary);
    if (fd < 0) {
        error = errno;
    } else {
        // Readable by the collector, whatever the daemon's umask.
        if (::fchmod(fd, 0644) != 0 || !sys::WriteAll(fd, body + LastUpdate(std::time(nullptr)))) {
            error = errno;
        }
        if (::close(fd) != 0 && error == 0) {
            error = errno;
        }
        if (error == 0 && ::rename(temporary.c_str(), pvPath.c_str()) != 0) {
            error = errno;
        }
        if (error != 0) {
            ::unlink(temporary.c_str());
        }
    }
    if (error != 0) {
        if (!pvFailing) {
            GetLog()->Write(LOG_ERR, GetClassName(), "Write",
                            "The metrics file %s could not be written: %s.\n", pvPath.c_str(),
                            std::strerror(error));
        }
        pvFailing = true;
        pvWritten.clear();
        return false;
    }
    pvFailing = false;
    pvWritten = body;
    return true;
}

} // namespace classes
