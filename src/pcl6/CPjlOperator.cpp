#include "pcl6/CPjlOperator.h"

#include "pcl6/CTagPool.h"

#include <cstddef>
#include <new>
#include <vector>

namespace pcl6 {

namespace {

// Whitespace of the POSIX locale, and the equals sign, separate words.
bool IsSeparator(char c) {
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

} // namespace

std::vector<std::string> SplitPjlWords(const std::string& line) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (!IsSeparator(line[i])) {
            continue;
        }
        if (i > start) {
            words.push_back(line.substr(start, i - start));
        }
        if (line[i] == '=') {
            words.push_back("=");
        }
        start = i + 1;
    }
    return words;
}

bool CPjlOperator::Read(CByteCursor& cursor) {
    cursor.TakeLine(pvLine);
    return IsCorrect();
}

void CPjlOperator::pvParse() {
    pvParsed = true;
    const std::vector<std::string> words = SplitPjlWords(pvLine);
    if (words.size() > 1) {
        pvCommand = words[1];
    }
    std::size_t valueStart = 2;
    for (const std::string& word : words) {
        if (word == "=") {
            if (words.size() > 2) {
                pvVariable = words[2];
            }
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
            return MakeTag<CPjlOperator>(first);
        default:
            return CPjlOperatorPtr();
        }
    } catch (const std::bad_alloc&) {
        return CPjlOperatorPtr();
    }
}

} // namespace pcl6
