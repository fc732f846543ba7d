// Placeholder until the analyser lands: every file is refused as unreadable.
#include "pcl6/Disassemble.h"

namespace pcl6 {

int gLastError = 0;

bool BeginDisassemble() {
    return true;
}

bool Disassemble(const char*, ProgressFunction, void*) {
    gLastError = 1;
    return false;
}

bool CountPages(std::pair<std::uint32_t, std::uint32_t>&) {
    gLastError = 5;
    return false;
}

void EndDisassemble() {}

const char* GetErrorMessage(const int&) {
    return "";
}

} // namespace pcl6
