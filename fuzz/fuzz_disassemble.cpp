// Feeds arbitrary bytes to the analyser as the contents of a blank, read
// through a file-like stream with buffers of several sizes so that values,
// blocks and lines cross buffer boundaries, and checks what it reports; then
// reads them once more with an observer, which must change nothing of the
// outcome (with an observer every tag goes through the reader's steps).
#include "pcl6/CByteCursor.h"
#include "pcl6/CReadObserver.h"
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

// Takes every report and checks that it belongs to the tag told before it.
class CChecker : public pcl6::CReadObserver {
public:
    void Tag(std::uint64_t offset, pcl6::TTagKind kind, std::uint8_t) override {
        Check(pvTags == 0 || offset > pvOffset);
        pvOffset = offset;
        pvKind = kind;
        ++pvTags;
    }
    void Value(const pcl6::CValueReport& value) override {
        Check(pvKind == pcl6::TAG_DATA && pcl6::IsDataType(value.type));
    }
    void Attribute(std::uint32_t id, bool) override {
        Check(pvKind == pcl6::TAG_ATTRIBUTE && id <= 0xFFFF);
    }
    void Operator(std::uint8_t, bool) override { Check(pvKind == pcl6::TAG_OPERATOR); }
    void EmbedData(std::uint8_t, std::uint32_t length) override {
        Check(pvKind == pcl6::TAG_EMBED && length > 0);
    }
    void Line(int tag, const std::string& text) override {
        Check(pvKind == pcl6::TAG_LINE && !text.empty() && text[0] == static_cast<char>(tag));
    }
    void Fault(const pcl6::CFaultReport& fault) override {
        Check(pvKind == pcl6::TAG_DATA || pvKind == pcl6::TAG_EMBED);
        Check(fault.depth <= static_cast<unsigned>(pcl6::MAX_ARRAY_NESTING));
        ++faults;
    }

    int faults = 0;

private:
    std::uint64_t pvTags = 0;
    std::uint64_t pvOffset = 0;
    pcl6::TTagKind pvKind = pcl6::TAG_NONE;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::stringbuf source(bytes);
    // Small buffers, so that tags cross their ends, and large ones, in which
    // the reader reads the common tags straight from the buffer.
    const std::size_t buffer = size % 3 == 0   ? 1 + size % 13
                               : size % 3 == 1 ? 33 + size % 61
                                               : pcl6::CByteCursor::DEFAULT_BUFFER;
    pcl6::CByteCursor cursor(source, size, buffer);
    CProgress progress;
    progress.total = static_cast<std::uint32_t>(size);

    const bool analysed = pcl6::DisassembleStream(cursor, progress.total, Progress, &progress);
    const int code = pcl6::gLastError;
    const std::int64_t offset = pcl6::gLastErrorOffset;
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
    std::pair<std::uint32_t, std::uint32_t> counts(0, 0);
    const bool counted = pcl6::CountPages(counts);

    // The same bytes with an observer: the same outcome.
    std::stringbuf again(bytes);
    pcl6::CByteCursor watchedCursor(again, size, 1 + size % 7);
    CChecker checker;
    Check(pcl6::DisassembleStream(watchedCursor, progress.total, nullptr, nullptr, &checker) ==
          analysed);
    Check(pcl6::gLastError == code && pcl6::gLastErrorOffset == offset);
    Check(checker.faults <= 1);
    std::pair<std::uint32_t, std::uint32_t> watchedCounts(0, 0);
    Check(pcl6::CountPages(watchedCounts) == counted && watchedCounts == counts);
    pcl6::EndDisassemble();
    return 0;
}
