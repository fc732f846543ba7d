/*
 * Makes print data for tests: short PCL XL streams put together from hex digits, and larger files
 * that Ghostscript makes from generated PostScript. Session yields a stream for Blank to wrap in a
 * PJL job, and the text of PostScriptPages can go to MakePclBlank, which writes the finished file.
 * Bad input and failed runs are reported with ADD_FAILURE, so the test fails but the caller still
 * gets control back.
 */
#include "PclFixtures.h"

#include "TestSupport.h"

#include "pcl6/Disassemble.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace pclfixtures {

const char* const UEL = "\x1b%-12345X";

std::string Hex(const std::string& hex) {
    std::string bytes;
    // The high digit waiting for its partner, or -1. For "C0", C leaves 12 here and 0 completes 12
    // * 16 + 0 = 192. Spaces are skipped even between the two digits of a byte.
    int pending = -1;
    for (char c : hex) {
        if (c == ' ') {
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            ADD_FAILURE() << "not a hex digit: " << c;
            return bytes;
        }
        const int digit = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (pending < 0) {
            pending = digit;
        } else {
            bytes += static_cast<char>(pending * 16 + digit);
            pending = -1;
        }
    }
    // A digit left over adds no byte; the full pairs before it are still returned.
    if (pending >= 0) {
        ADD_FAILURE() << "odd number of hex digits in " << hex;
    }
    return bytes;
}

std::pair<long, long> CountedPages() {
    // Starts away from zero, so that a count of 0 in the result must have been written by
    // CountPages.
    std::pair<std::uint32_t, std::uint32_t> result(7, 7);
    if (!pcl6::CountPages(result)) {
        return {-1, -1};
    }
    return {result.first, result.second};
}

// userData must point to a Calls object; the cast cannot check it.
void Record(std::uint32_t total, std::int32_t position, void* userData) {
    static_cast<Calls*>(userData)->emplace_back(total, position);
}

// The text of pjl goes in as it stands, so each of its lines must bring its own line end; an empty
// pjl adds nothing.
std::string Blank(const std::string& stream, const std::string& pjl) {
    return std::string(UEL) + "@PJL JOB\n" + pjl + "@PJL ENTER LANGUAGE = PCLXL\n" +
           ") HP-PCL XL;2;0;Comment test\n" + stream + UEL;
}

std::string Session(int pages) {
    // BeginSession (Measure inch, UnitsPerMeasure 600 x 600), OpenDataSource,
    // the pages, CloseDataSource, EndSession.
    std::string stream = Hex("C0 00 F8 86 D1 58 02 58 02 F8 89 41 C0 00 F8 88 C0 01 F8 82 48");
    for (int page = 0; page < pages; ++page) {
        stream += Hex("C0 00 F8 28 C0 02 F8 25 43 C0 01 F8 31 44");
    }
    return stream + Hex("49 42");
}

std::string PostScriptPages(int pages, int textLines, bool images) {
    static const char* const fonts[] = {"Helvetica", "Times-Roman", "Courier", "Helvetica-Bold",
                                        "Times-Italic"};
    std::ostringstream ps;
    ps << "%!PS-Adobe-3.0\n";
    for (int page = 1; page <= pages; ++page) {
        for (int line = 0; line < textLines; ++line) {
            ps << "/" << fonts[line % 5] << " findfont " << 9 + 2 * (line % 4)
               << " scalefont setfont\n"
               << 40 << " " << 760 - 14 * (line % 50) << " moveto (Form " << page << " line "
               << line << ": The quick brown fox jumps over the lazy dog 0123456789) show\n";
        }
        ps << "gsave [6 3] 0 setdash 2 setlinewidth 60 500 moveto 300 560 400 420 540 500 "
              "curveto stroke grestore\n"
           << "gsave 0.5 setgray 300 300 60 0 360 arc fill grestore\n"
           << "gsave 1 0 0 setrgbcolor [2 2] 1 setdash 60 300 moveto 250 300 lineto 250 200 "
              "lineto closepath stroke grestore\n";
        // The strings hold 64 * 64 = 4096 grey samples and 32 * 32 * 3 = 3072 colour samples. The
        // page number enters both formulas, so neighbouring pages get different images.
        if (images) {
            // A grey gradient and a colour pattern; each procedure leaves one
            // string of samples.
            ps << "gsave 60 60 translate 160 160 scale\n"
               << "64 64 8 [64 0 0 -64 0 64] { 4096 string 0 1 4095 { dup 64 mod 1 index 64 "
                  "idiv add "
               << page * 7 << " add 255 and 2 index 3 1 roll put } for } image grestore\n"
               << "gsave 350 60 translate 160 160 scale\n"
               << "32 32 8 [32 0 0 -32 0 32] { 3072 string 0 1 3071 { dup " << page + 6
               << " mul 255 and 2 index 3 1 roll put } for } false 3 colorimage grestore\n";
        }
        ps << "showpage\n";
    }
    return ps.str();
}

bool MakePclBlank(const std::string& path, const std::string& postScript, const std::string& device,
                  bool duplex) {
    return MakePclBlankWith(path, postScript, device, "", duplex);
}

bool MakePclBlankWith(const std::string& path, const std::string& postScript,
                      const std::string& device, const std::string& options, bool duplex) {
    const std::string psPath = path + ".ps";
    testsupport::WriteFile(psPath, postScript);
    // The shell splits this line: options may hold several words, while the single quotes keep a
    // path with spaces whole, so a path must not contain a single quote itself.
    const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=" + device + " " +
                                options + " -sOutputFile='" + path + "' '" + psPath +
                                "' >/dev/null 2>&1";
    const int rc = std::system(command.c_str());
    std::remove(psPath.c_str());
    // The status is the raw one from system(), so on Linux an exit code of 1 is shown as 256.
    if (rc != 0 || !testsupport::FileExists(path)) {
        ADD_FAILURE() << "Ghostscript did not make " << path << " (status " << rc << ")";
        return false;
    }
    if (duplex) {
        std::string data = testsupport::ReadFile(path);
        // The setting goes in right after the first line, which presumes that the device's output
        // opens with a PJL line.
        const std::size_t eol = data.find('\n');
        if (eol == std::string::npos) {
            ADD_FAILURE() << "no first line in " << path;
            return false;
        }
        data.insert(eol + 1, "@PJL SET DUPLEX=ON\n");
        testsupport::WriteFile(path, data);
    }
    return true;
}

} // namespace pclfixtures
