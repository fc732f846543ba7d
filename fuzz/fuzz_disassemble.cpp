// Feeds arbitrary bytes to the analyser as the contents of a blank, read
// through a file-like stream with a small buffer so that values, blocks and
// lines cross buffer boundaries, and checks what it reports.
#include "pcl6/CByteCursor.h"
#include "pcl6/Disassemble.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

struct CProgress {
    std::uint32_t total = 0;
    std::int64_t last = -1;
    int failures = 0;
    bool finished = false;
};

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void Progress(std::uint32_t total, std::int32_t position, void* userData) {
    CProgress& progress = *static_cast<CProgress*>(userData);
    Check(!progress.finished && progress.failures == 0);
    if (position == -1) {
        Check(total == 0);
        ++progress.failures;
        return;
    }
    Check(total == progress.total);
    Check(position > progress.last && static_cast<std::uint32_t>(position) <= total);
    progress.last = position;
    progress.finished = static_cast<std::uint32_t>(position) == total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::stringbuf source(bytes);
    pcl6::CByteCursor cursor(source, size, 1 + size % 13);
    CProgress progress;
    progress.total = static_cast<std::uint32_t>(size);

    const bool analysed = pcl6::DisassembleStream(cursor, progress.total, Progress, &progress);
    Check(analysed == (pcl6::gLastError == 0));
    Check(*pcl6::GetErrorMessage(pcl6::gLastError) != '\0' || analysed);
    if (analysed) {
        Check(progress.finished && progress.failures == 0);
        std::pair<std::uint32_t, std::uint32_t> result(0, 0);
        if (pcl6::CountPages(result)) {
            Check(result.second <= result.first && result.first <= size);
        } else {
            Check(pcl6::gLastError == 6);
        }
    } else {
        Check(progress.failures <= 1 && !progress.finished);
    }
    pcl6::EndDisassemble();
    return 0;
}
