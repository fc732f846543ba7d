// Feeds the controller link's frame scanner a sequence of reads made from
// arbitrary bytes: request frames split by pauses, garbage, read errors and
// the end of the line, as a serial line delivers them, and checks each frame
// it finds against the bytes it was given.
//
// The input is the line's bytes; 0xFE starts an escape: 0xFE 0xFE is the byte
// 0xFE, 0xFE n is an event by n % 4: 0 the line falls silent (no byte within
// the byte wait), 1 a short pause (the next byte comes within the wait), 2 a
// read error (EIO), 3 the end of the line.
#include "classes/CPrintControl.h"
#include "sys/CLog.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

enum EventKind { BYTE, SILENCE, PAUSE, FAILURE, END };

struct CEvent {
    EventKind kind;
    unsigned char byte;
};

std::vector<CEvent> Events(const std::uint8_t* data, std::size_t size) {
    std::vector<CEvent> events;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != 0xFE || i + 1 == size) {
            events.push_back({BYTE, data[i]});
        } else if (data[++i] == 0xFE) {
            events.push_back({BYTE, 0xFE});
        } else {
            const EventKind kinds[] = {SILENCE, PAUSE, FAILURE, END};
            events.push_back({kinds[data[i] % 4], 0});
        }
    }
    return events;
}

// The line: reads take the events in order; a pause or silence makes a read
// find nothing until a wait has passed it.
class CScriptedLine : public classes::IFrameSource {
public:
    explicit CScriptedLine(const std::vector<CEvent>& events) : pvEvents(events) {}

    ssize_t ReadByte(unsigned char& byte) override {
        ++reads;
        if (AtEnd() || pvEvents[next].kind == SILENCE || pvEvents[next].kind == PAUSE) {
            errno = EAGAIN;
            return -1;
        }
        const CEvent& event = pvEvents[next++];
        if (event.kind == FAILURE) {
            errno = EIO;
            return -1;
        }
        if (event.kind == END) {
            return 0;
        }
        byte = event.byte;
        taken.push_back(next - 1);
        return 1;
    }
    bool WaitForByte() override {
        if (AtEnd()) {
            return false;
        }
        const EventKind kind = pvEvents[next].kind;
        if (kind == SILENCE || kind == PAUSE) {
            ++next;
        }
        return kind != SILENCE;
    }
    // The main loop's wait for the line to become readable again.
    void WaitForReadiness() {
        if (!AtEnd() && (pvEvents[next].kind == SILENCE || pvEvents[next].kind == PAUSE)) {
            ++next;
        }
    }
    bool AtEnd() const { return next >= pvEvents.size(); }

    std::size_t next = 0;
    std::size_t reads = 0;
    std::vector<std::size_t> taken; // events read as bytes, in order

private:
    const std::vector<CEvent>& pvEvents;
};

struct CFrame {
    unsigned char command;
    unsigned char argument;
    bool operator==(const CFrame& other) const {
        return command == other.command && argument == other.argument;
    }
};

// The frames of an unbroken byte stream: skip to a start byte, take three
// bytes, keep them when the checksum is right, go on after them.
std::vector<CFrame> FramesOfStream(const std::vector<unsigned char>& bytes) {
    std::vector<CFrame> frames;
    std::size_t i = 0;
    for (;;) {
        while (i < bytes.size() && bytes[i] != 0xFF) {
            ++i;
        }
        if (i + 4 > bytes.size()) {
            return frames;
        }
        if (static_cast<unsigned char>(0xFF + bytes[i + 1] + bytes[i + 2]) == bytes[i + 3]) {
            frames.push_back({bytes[i + 1], bytes[i + 2]});
        }
        i += 4;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        // Every line is formatted, none is kept beyond the memory sink's few.
        sys::CLog::GetInstance()->SetLevel(LOG_DEBUG);
        return true;
    }();
    (void)quiet;

    const std::vector<CEvent> events = Events(data, size);
    CScriptedLine line(events);
    std::vector<CFrame> frames;
    bool broken = false; // a pause, silence, error or end came
    std::vector<unsigned char> bytes;
    for (const CEvent& event : events) {
        if (event.kind == BYTE) {
            bytes.push_back(event.byte);
        } else {
            broken = true;
        }
    }

    while (!line.AtEnd()) {
        const std::size_t before = line.next;
        const std::size_t takenBefore = line.taken.size();
        const std::size_t readsBefore = line.reads;
        unsigned char command = 0;
        unsigned char argument = 0;
        const classes::RecvResult result = classes::ScanFrame(line, command, argument);
        const std::size_t taken = line.taken.size() - takenBefore;
        // No read beyond what was taken, two waits' worth and a failure.
        Check(line.reads - readsBefore <= taken + 4);
        if (result == classes::RECV_NOTHING) {
            // Nothing but stray bytes before the line fell silent.
            for (std::size_t i = takenBefore; i < line.taken.size(); ++i) {
                Check(events[line.taken[i]].byte != 0xFF);
            }
            line.WaitForReadiness();
        } else if (result == classes::RECV_FRAME) {
            // The frame's four bytes, with nothing but short pauses among them,
            // the start byte the first one since the last call.
            Check(taken >= 4);
            const std::size_t* const frame = &line.taken[line.taken.size() - 4];
            for (std::size_t i = takenBefore; i + 4 < line.taken.size(); ++i) {
                Check(events[line.taken[i]].byte != 0xFF);
            }
            Check(events[frame[0]].byte == 0xFF && events[frame[1]].byte == command &&
                  events[frame[2]].byte == argument &&
                  events[frame[3]].byte == static_cast<unsigned char>(0xFF + command + argument));
            for (std::size_t e = frame[0] + 1; e < frame[3]; ++e) {
                Check(events[e].kind == BYTE || events[e].kind == PAUSE);
            }
            frames.push_back({command, argument});
        }
        Check(line.next > before || result == classes::RECV_NOTHING);
    }
    // Without a break in the line the frames are those of the byte stream.
    if (!broken) {
        Check(frames == FramesOfStream(bytes));
    }
    return 0;
}
