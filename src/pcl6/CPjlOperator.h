// Text lines of a blank: the universal exit line (starts with ESC), the stream
// header line (starts with ")") and PJL command lines (start with "@"). A PJL
// command line is split into command, variable and value on demand.
#ifndef QUORPEL_PCL6_CPJLOPERATOR_H
#define QUORPEL_PCL6_CPJLOPERATOR_H

#include "pcl6/CBaseTag.h"
#include "pcl6/CByteCursor.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pcl6 {

enum TLineTag { LINE_UNIVERSAL_EXIT = 27, LINE_STREAM_HEADER = 41, LINE_PJL_COMMAND = 64 };

// Whitespace of the POSIX locale, and the equals sign, separate the words of
// a PJL command line.
inline bool IsPjlSeparator(char c) {
    switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case '=':
        return true;
    default:
        return false;
    }
}

// Cuts the bytes of a PJL command line into words as they go by: blanks and
// "=" separate words, "=" is a word of its own, and the text after the last
// separator is no word (a word is only complete when a separator follows it).
// WORDS takes each letter (Letter), the end of a separator (EndWord, also
// when the word is empty) and each "=" (Equals).
template <typename WORDS>
void CutPjlWords(const char* bytes, std::size_t count, WORDS& words) {
    for (std::size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (!IsPjlSeparator(c)) {
            words.Letter(c);
            continue;
        }
        words.EndWord();
        if (c == '=') {
            words.Equals();
        }
    }
}

// Whether a PJL command line sets duplex on: its command is SET, its variable
// DUPLEX and its value ON (the words: any first word, SET, DUPLEX, "=", ON and
// no more), in capitals. Fed the line's bytes as they go by; keeps no more of
// a word than these words need.
class CDuplexLine {
public:
    void Feed(const char* bytes, std::size_t count) { CutPjlWords(bytes, count, *this); }
    bool SetsDuplexOn() const { return pvMatching && pvWords == WORDS; }

    void Letter(char c) {
        if (pvLength < sizeof(pvWord)) {
            pvWord[pvLength] = c;
        }
        ++pvLength;
    }
    void EndWord() {
        if (pvLength != 0) {
            pvTake(pvWord, pvLength);
            pvLength = 0;
        }
    }
    void Equals() { pvTake("=", 1); }

private:
    static const std::size_t WORDS = 5;

    void pvTake(const char* word, std::size_t length) {
        static const char* const EXPECTED[WORDS] = {nullptr, "SET", "DUPLEX", "=", "ON"};
        if (pvWords >= WORDS) {
            pvMatching = false;
            return;
        }
        const char* expected = EXPECTED[pvWords++];
        if (expected != nullptr &&
            (length != std::strlen(expected) || std::memcmp(word, expected, length) != 0)) {
            pvMatching = false;
        }
    }

    char pvWord[8] = {};
    std::size_t pvLength = 0;
    std::size_t pvWords = 0;
    bool pvMatching = true;
};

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

// The words of a PJL command line (CutPjlWords).
std::vector<std::string> SplitPjlWords(const std::string& line);

// ESC, ")" and "@" make a line object; any other byte, or no memory, gives an
// empty pointer.
CPjlOperatorPtr CreatePjlOperator(const std::uint8_t& first);

} // namespace pcl6

#endif
