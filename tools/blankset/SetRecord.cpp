#include "SetRecord.h"

#include "SetFiles.h"
#include "SetPaths.h"
#include "classes/CJournalRecord.h"

#include <sys/stat.h>
#include <systemd/sd-journal.h>

#include <cstdio>

namespace blankset {

namespace {

const char IDENTIFIER[] = "quorpel-blankset";

} // namespace

void RecordSet(const char* result, const std::string& name, const std::string& version,
               unsigned blanks, const std::string& reason) {
    classes::CJournalRecord record(classes::BLANK_SET_RECORD_ID, IDENTIFIER);
    std::string message = "Blank set " + name + " " + version + " " + result + ", " +
                          std::to_string(blanks) + " blanks.";
    if (!reason.empty()) {
        message = "Blank set " + name + " " + version + " refused: " + reason;
    }
    record.Add("MESSAGE", message);
    record.Add("QUORPEL_SET_NAME", name);
    record.Add("QUORPEL_SET_VERSION", version);
    record.Add("QUORPEL_SET_RESULT", std::string(result));
    record.Add("QUORPEL_SET_BLANKS", static_cast<unsigned long long>(blanks));
    if (!reason.empty()) {
        record.Add("QUORPEL_SET_REASON", reason);
    }
    record.Send();
}

void LogError(const std::string& message) {
    std::fprintf(stderr, "quorpel-blankset: %s\n", message.c_str());
    sd_journal_send("MESSAGE=%s", message.c_str(), "PRIORITY=3", "SYSLOG_IDENTIFIER=%s", IDENTIFIER,
                    nullptr);
}

bool WriteSetMetrics(const std::string& name, const std::string& version, std::string& error) {
    const std::string& path = Paths().metrics;
    struct stat status;
    if (::stat(DirectoryOf(path).c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return true;
    }
    const std::string text = "# HELP quorpeld_blank_set_info The blank set that the kiosk serves.\n"
                             "# TYPE quorpeld_blank_set_info gauge\n"
                             "quorpeld_blank_set_info{name=\"" +
                             name + "\",version=\"" + version + "\"} 1\n";
    return ReplaceSynced(path, text, 0644, error);
}

} // namespace blankset
