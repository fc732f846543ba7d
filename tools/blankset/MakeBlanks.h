// quorpel-blankset make: blanks from PDF and PostScript documents, made by
// Ghostscript's PCL XL devices and read back with the kiosk's own analyser
// before they take their names.
//
// A document is outside input. Ghostscript runs with -dSAFER, from an
// argument vector, in a private directory inside the output directory, with a
// time limit for all its runs on one document. A PostScript document is first
// made into PDF (Ghostscript's pdfwrite writes every page once, whatever the
// document asks of #copies, /NumCopies or setpagedevice), so that the PCL XL
// device only ever reads PDF, which cannot ask for copies; its -dNumCopies=1
// is then the only copies setting. The document's pages are those Ghostscript
// counts in the PDF (pdfpagecount). The blank must be accepted by the
// analyser with exactly those pages, the sheets that they take (half, rounded
// up, for duplex), duplex in the stream on every page when asked and on none
// otherwise, and nothing that blankinfo --explain warns of; only then is it
// renamed to DIR/blank_NNN.prn. Nothing of a refused document stays behind.
#ifndef QUORPEL_TOOLS_BLANKSET_MAKEBLANKS_H
#define QUORPEL_TOOLS_BLANKSET_MAKEBLANKS_H

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace blankset {

// How the blanks of one call are made.
struct CMakeSettings {
    bool duplex = false; // printed on both sides: -dDuplex and "@PJL SET DUPLEX=ON"
    bool tumble = false; // with duplex: bound at the short edge (-dTumble)
    bool colour = false; // pxlcolor instead of pxlmono
    // A Ghostscript paper size name ("a4", "letter"): every page is scaled to
    // fit it. Empty: each page keeps the document's own size.
    std::string paper;
    bool force = false; // replace a blank of the same name
    // For all Ghostscript runs on one document together.
    std::chrono::seconds timeLimit{120};
};

// What became of one document.
struct CMadeBlank {
    std::string document;
    std::string blank;        // the blank's file name, "blank_001.prn"
    bool made = false;        // the blank stands in the directory, checked
    std::uint32_t pages = 0;  // when made: the blank's pages and sheets
    std::uint32_t sheets = 0; // as the kiosk counts them
    std::string reason;       // when refused: why, on one line
};

// Whether name is a paper size that --paper accepts.
bool IsPaperName(const std::string& name);

// Makes the blank number (0 to 255) of directory, blank_NNN.prn, from
// document, as the header says. A blank of that name is only replaced with
// settings.force. Uses the analyser: not to be called between a
// pcl6::Disassemble and its pcl6::CountPages. quorpel-blankset build calls it
// for each document of its source directory.
CMadeBlank MakeBlank(const std::string& document, unsigned number, const std::string& directory,
                     const CMakeSettings& settings);

// Checks the blank at path, made from a document of documentPages pages, as
// MakeBlank does before it names it: the empty text when it is right, else
// why not (both counts, or the analyser's words). result gets the blank's
// counts.
std::string CheckBlank(const std::string& path, std::uint32_t documentPages, bool duplex,
                       CMadeBlank& result);

// quorpel-blankset make DOCUMENT... --output DIR [--first N] [--duplex
// [--tumble]] [--colour] [--paper NAME] [--force] [--time-limit SECONDS]:
// arguments are those after "make". Each document, in order, becomes
// DIR/blank_NNN.prn, NNN counting up from N (default 1) by position, so a
// document keeps its number when another is refused. Made blanks and the
// summary line go to out, refusals and usage errors to err. Returns the exit
// status: 0 all made, 1 any refused, 2 a usage error.
int RunMake(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

} // namespace blankset

#endif
