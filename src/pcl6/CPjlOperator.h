// Text lines of a blank: the universal exit line (starts with ESC), the stream
// header line (starts with ")") and PJL command lines (start with "@"). A PJL
// command line is split into command, variable and value on demand.
#ifndef QUORPEL_PCL6_CPJLOPERATOR_H
#define QUORPEL_PCL6_CPJLOPERATOR_H

#include "pcl6/CBaseTag.h"
#include "pcl6/CByteCursor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pcl6 {

enum TLineTag { LINE_UNIVERSAL_EXIT = 27, LINE_STREAM_HEADER = 41, LINE_PJL_COMMAND = 64 };

class CPjlOperator : public COperator {
public:
    explicit CPjlOperator(const int& tag) : COperator(tag), pvParsed(false) {}
    bool IsCorrect() const override { return !pvLine.empty(); }

    // Reads the line from the current byte through the next line feed.
    bool Read(CByteCursor& cursor);

    // For a PJL command line: the second word, the word after which an equals
    // sign stands, and the words of the value joined by single blanks. Empty
    // for the other lines.
    std::string GetCommand();
    std::string GetVariable();
    std::string GetValue();

    const std::string& GetLine() const { return pvLine; }

private:
    void pvParse();

    bool pvParsed;
    std::string pvLine;
    std::string pvCommand;
    std::string pvVariable;
    std::string pvValue;
};

// The words of a PJL command line: blanks and "=" separate words, "=" is a
// word of its own, and the text after the last separator is no word (a word
// is only complete when a separator follows it).
std::vector<std::string> SplitPjlWords(const std::string& line);

// ESC, ")" and "@" make a line object; any other byte, or no memory, gives an
// empty pointer.
CPjlOperatorPtr CreatePjlOperator(const std::uint8_t& first);

} // namespace pcl6

#endif
