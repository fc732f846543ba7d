// What quorpel-blankset leaves for the fleet: one journal record for every
// set applied, refused or rolled back, an ERR line for a refused one, and the
// metrics file that names the live set.
#ifndef QUORPEL_TOOLS_SETRECORD_H
#define QUORPEL_TOOLS_SETRECORD_H

#include <string>

namespace blankset {

// The record (MESSAGE_ID classes::BLANK_SET_RECORD_ID, which quorpeld.catalog
// explains); result: "applied", "refused" or "rolled-back". reason only for refused.
void RecordSet(const char* result, const std::string& name, const std::string& version,
               unsigned blanks, const std::string& reason = std::string());
// A line at priority ERR in the journal (and on standard error).
void LogError(const std::string& message);
// Writes the metrics file (Paths().metrics) naming the live set, when its
// directory exists; false with error when it cannot be written.
bool WriteSetMetrics(const std::string& name, const std::string& version, std::string& error);

} // namespace blankset

#endif
