// blankinfo --explain: where and why the analyser refuses a blank, and which
// counts of an accepted blank the printer will not match.
//
// The analyser tells its error code and the place of the tag at which it
// failed; while it reads, it tells an observer (StreamContext.h) every tag, so
// that what stands at that place can be put into words with the context the
// analyser itself read. For an accepted blank the same reports give the page
// set-up the kiosk does not count: duplex asked on BeginPage without the PJL
// duplex line, and copies asked on EndPage or in the PJL header.
#ifndef QUORPEL_TOOLS_BLANKEXPLAIN_H
#define QUORPEL_TOOLS_BLANKEXPLAIN_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace blankinfo {

// What --explain tells of one blank.
struct CExplanation {
    bool accepted = false;
    std::uint32_t pages = 0;
    std::uint32_t sheets = 0;
    std::uint32_t duplexPages = 0; // BeginPage operators that ask for duplex
    int code = 0;
    std::string message;
    std::int64_t offset = -1; // -1 when the failure has no place in the stream
    std::string dump;         // the bytes around offset
    std::string what;         // what stands there, in words
    std::vector<std::string> warnings;
};

// Analyses the blank at path as the daemon does and explains the result.
// Call between pcl6::BeginDisassemble and pcl6::EndDisassemble.
CExplanation ExplainBlank(const std::string& path);

// blankinfo --explain FILE...: each file's explanation; returns the exit
// status (1 when a file is refused).
int ExplainFiles(const std::vector<std::string>& files);

// blankinfo --dir DIR --explain: one table of the blanks of directory and a
// summary line; returns the exit status (1 when a blank is refused or the
// directory cannot be read).
int ExplainDirectory(const std::string& directory);

} // namespace blankinfo

#endif
