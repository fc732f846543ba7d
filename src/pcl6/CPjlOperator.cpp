/*
 * Reads one text line and splits it into command, variable and value when a getter first asks. The
 * getters share pvParsed and the parsed strings, so Read has to come before the first of them.
 * Lines other than PJL commands are never split and give empty strings.
 */
#include "pcl6/CPjlOperator.h"

#include <boost/make_shared.hpp>

#include <cstddef>
#include <new>
#include <vector>

namespace pcl6 {

namespace {

class CWordList {
public:
    std::vector<std::string> words;

    void Letter(char c) { pvWord += c; }
    void EndWord() {
        // Adjacent separators, as in " = ", end a word without letters, which is dropped.
        if (!pvWord.empty()) {
            words.push_back(pvWord);
            pvWord.clear();
        }
    }
    void Equals() { words.push_back("="); }

private:
    std::string pvWord;
};

} // namespace

std::vector<std::string> SplitPjlWords(const std::string& line) {
    CWordList list;
    CutPjlWords(line.data(), line.size(), list);
    return list.words;
}

bool CPjlOperator::Read(CByteCursor& cursor) {
    cursor.TakeLine(pvLine);
    return IsCorrect();
}

// Runs once per object, since pvValue is built by appending.
void CPjlOperator::pvParse() {
    pvParsed = true;
    const std::vector<std::string> words = SplitPjlWords(pvLine);
    if (words.size() > 1) {
        pvCommand = words[1];
    }
    std::size_t valueStart = 2;
    for (const std::string& word : words) {
        if (word == "=") {
            // The equals sign may be the first or second word, so a third is not certain.
            if (words.size() > 2) {
                pvVariable = words[2];
            }
            // "@PJL SET DUPLEX=ON" with its line feed gives @PJL, SET, DUPLEX, = and ON, so the
            // value starts at index 4; without an equals sign it starts at index 2.
            valueStart = 4;
            break;
        }
    }
    for (std::size_t i = valueStart; i < words.size(); ++i) {
        if (!pvValue.empty()) {
            pvValue += ' ';
        }
        pvValue += words[i];
    }
}

std::string CPjlOperator::GetCommand() {
    if (ptTag != LINE_PJL_COMMAND) {
        return std::string();
    }
    if (!pvParsed) {
        pvParse();
    }
    return pvCommand;
}

std::string CPjlOperator::GetVariable() {
    if (ptTag != LINE_PJL_COMMAND) {
        return std::string();
    }
    if (!pvParsed) {
        pvParse();
    }
    return pvVariable;
}

std::string CPjlOperator::GetValue() {
    if (ptTag != LINE_PJL_COMMAND) {
        return std::string();
    }
    if (!pvParsed) {
        pvParse();
    }
    return pvValue;
}

CPjlOperatorPtr CreatePjlOperator(const std::uint8_t& first) {
    try {
        switch (first) {
        case LINE_UNIVERSAL_EXIT:
        case LINE_STREAM_HEADER:
        case LINE_PJL_COMMAND:
            return boost::make_shared<CPjlOperator>(first);
        default:
            return CPjlOperatorPtr();
        }
    } catch (const std::bad_alloc&) {
        return CPjlOperatorPtr();
    }
}

} // namespace pcl6
