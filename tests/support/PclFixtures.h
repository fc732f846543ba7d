// Helpers for the analyser's tests: byte strings written in hex, minimal blank
// files around a PCL XL stream, and real blanks made by Ghostscript.
#ifndef QUORPEL_TESTS_PCLFIXTURES_H
#define QUORPEL_TESTS_PCLFIXTURES_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pclfixtures {

// "C1 34 12" -> the three bytes 0xC1 0x34 0x12. Blanks are ignored; any
// other character that is no hex digit fails the calling test.
std::string Hex(const std::string& hex);

// Progress calls of the analyser, (total, position) in order.
typedef std::vector<std::pair<std::uint32_t, std::int32_t>> Calls;

// A progress function that appends each call to the Calls at userData.
void Record(std::uint32_t total, std::int32_t position, void* userData);

// The pages and sheets that CountPages gives for what the last
// analysis read; (-1, -1) when they cannot be counted.
std::pair<long, long> CountedPages();

// The universal exit command as it opens and closes a blank.
extern const char* const UEL;

// A blank around a little-endian PCL XL stream: universal exit line with a PJL
// command, a PJL command line per entry of pjl, the stream header line, the
// stream, and the closing universal exit command.
std::string Blank(const std::string& stream, const std::string& pjl = "");

// The stream of a session with the given number of empty pages.
std::string Session(int pages);

// A PostScript document of several pages: text in five fonts, a dashed curve,
// a filled circle, a dashed red polygon, a grey image and a colour image.
std::string PostScriptPages(int pages, int textLines = 12, bool images = true);

// Converts PostScript with Ghostscript (device pxlmono or pxlcolor) into a
// blank at path; with duplex, "@PJL SET DUPLEX=ON" follows the first line.
// Fails the calling test and returns false when Ghostscript fails.
bool MakePclBlank(const std::string& path, const std::string& postScript, const std::string& device,
                  bool duplex = false);
// As MakePclBlank, with further Ghostscript options such as "-dDuplex" or
// "-dNumCopies=3".
bool MakePclBlankWith(const std::string& path, const std::string& postScript,
                      const std::string& device, const std::string& options, bool duplex = false);

} // namespace pclfixtures

#endif
