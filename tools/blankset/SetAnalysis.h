// What the daemon's analyser makes of a blank set directory: every
// blank_NNN.prn analysed (a refused one named with blankinfo --explain's
// words), and every other file but blanksInfo.txt named as not a blank. The
// same reading serves the publisher's build and the kiosk's check.
#ifndef QUORPEL_TOOLS_SETANALYSIS_H
#define QUORPEL_TOOLS_SETANALYSIS_H

#include "classes/CBlank.h"

#include <string>
#include <vector>

namespace blankset {

struct CSetReport {
    // The accepted blanks in name order, with their checksums and counts.
    std::vector<classes::CBlank> blanks;
    // One line for each thing that refuses the set, naming its file.
    std::vector<std::string> problems;
    // Counts the printer will not match or the controller cannot read.
    std::vector<std::string> warnings;
    bool hasSpecification = false;

    bool Accepted() const { return problems.empty(); }
};

// Analyses the set in directory. Entries are taken by lstat: a link, a
// subdirectory or any other non-file is a problem like a stray file.
CSetReport AnalyseSet(const std::string& directory);

// AnalyseSet, and then its blanksInfo.txt must hold exactly the analyser's
// records (names, checksums, pages and sheets): each difference is a problem.
CSetReport CheckSet(const std::string& directory);

} // namespace blankset

#endif
