// The reader's observer: what it is told of a blank, in order, and that a run
// with an observer ends exactly as one without: verdict, code, place, progress.
#include "PclFixtures.h"
#include "TestSupport.h"

#include "pcl6/CAttribute.h"
#include "pcl6/CByteCursor.h"
#include "pcl6/CReadObserver.h"
#include "pcl6/Disassemble.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using pclfixtures::Blank;
using pclfixtures::Calls;
using pclfixtures::Hex;
using pclfixtures::Record;

namespace {

// Writes each report as one short line.
class CTranscript : public pcl6::CReadObserver {
public:
    // Reports are kept in the order the reader made them, so a test can compare a whole run at
    // once or look only at the last report.
    std::vector<std::string> lines;

    void Tag(std::uint64_t offset, pcl6::TTagKind kind, std::uint8_t byte) override {
        Add("tag %llu %d %02X", static_cast<unsigned long long>(offset), static_cast<int>(kind),
            byte);
    }
    void Value(const pcl6::CValueReport& value) override {
        Add("value %02X single %d number %g count %u", value.type, value.single ? 1 : 0,
            value.number, value.count);
    }
    void Attribute(std::uint32_t id, bool valued) override {
        Add("attribute %02X valued %d", id, valued ? 1 : 0);
    }
    void Operator(std::uint8_t byte, bool accepted) override {
        Add("operator %02X accepted %d", byte, accepted ? 1 : 0);
    }
    // depth is the index of the last type, not a count, so the loop includes it: depth 0 still
    // prints one type, and five nested types have depth 4. The byte is printed in decimal, so F8
    // shows as 248.
    void Fault(const pcl6::CFaultReport& fault) override {
        std::string types;
        for (unsigned i = 0; i <= fault.depth; ++i) {
            char type[8];
            std::snprintf(type, sizeof(type), " %02X", fault.types[i]);
            types += type;
        }
        Add("fault %d types%s size %llu left %llu elements %u byte %d",
            static_cast<int>(fault.fault), types.c_str(),
            static_cast<unsigned long long>(fault.size),
            static_cast<unsigned long long>(fault.left), fault.elements, fault.byte);
    }
    void EmbedData(std::uint8_t byte, std::uint32_t length) override {
        Add("embed %02X %u", byte, length);
    }
    // Only the length of the text is kept, so the expected lines need not repeat the text itself.
    void Line(int tag, const std::string& text) override { Add("line %d %zu", tag, text.size()); }

private:
    // The arguments reach snprintf as they are, so each caller must cast to the type its
    // conversion expects and pass strings as c_str(). A report too long for the buffer is cut, not
    // written past its end.
    template <typename... Args>
    void Add(const char* format, Args... args) {
        char line[160];
        std::snprintf(line, sizeof(line), format, args...);
        lines.push_back(line);
    }
};

struct CRun {
    bool result = false;
    int code = 0;
    std::int64_t offset = -1;
    int byte = -1;
    Calls calls;
    std::pair<long, long> counted;
};

// Runs the reader over contents in memory and gathers all that the run leaves behind. The error
// code, place and byte are globals shared by all runs, so they are copied here before another run
// can change them. The cursor points into contents, which must outlive the call.
CRun Analyse(const std::string& contents, pcl6::CReadObserver* observer) {
    CRun run;
    pcl6::CByteCursor cursor(reinterpret_cast<const unsigned char*>(contents.data()),
                             contents.size());
    run.result = pcl6::DisassembleStream(cursor, static_cast<std::uint32_t>(contents.size()),
                                         Record, &run.calls, observer);
    run.code = pcl6::gLastError;
    run.offset = pcl6::gLastErrorOffset;
    run.byte = pcl6::gLastErrorByte;
    run.counted = pclfixtures::CountedPages();
    return run;
}

} // namespace

TEST(Observer, IsToldEveryTagInStreamOrder) {
    // A uint16 1 as Orientation, a ubyte array of two, a real32 2.5 as
    // PageCopies without an attribute before it taken, PushGS refused.
    const std::string first = std::string(pclfixtures::UEL) + "\n";
    const std::string blank = first + "@PJL ENTER LANGUAGE=PCLXL\n" +
                              Hex("C1 01 00 F8 28 C8 C0 02 07 08 F8 29 43 C5 00 00 20 40 F8 31 "
                                  "44 FB 03 01 02 03 F8 35 61");
    CTranscript transcript;
    pcl6::BeginDisassemble();
    const CRun run = Analyse(blank, &transcript);
    pcl6::EndDisassemble();
    EXPECT_FALSE(run.result);
    // 9 is the code left by an operator that refuses its attribute list, here 61 with the
    // attribute 35 before it.
    EXPECT_EQ(9, run.code);
    // s is the offset of the first byte after the two text lines, and at() counts from there. The
    // embedded block FB 03 01 02 03 starts at 21 and takes five bytes, so the next tag is expected
    // at 26.
    const std::size_t s = first.size() + std::string("@PJL ENTER LANGUAGE=PCLXL\n").size();
    const auto at = [s](std::size_t i, int kind, const char* byte) {
        return "tag " + std::to_string(s + i) + " " + std::to_string(kind) + " " + byte;
    };
    // Each tag is told first and what it turned out to be second. The count inside an array gets
    // no tag of its own: C8 at 5 gives one tag and one value of count 2, and the next tag is at
    // 10. Attribute 35 is valued 0 because the bytes before it are a block, not a value.
    const std::vector<std::string> expected = {
        "tag 0 5 1B",
        "line 27 " + std::to_string(first.size()),
        "tag " + std::to_string(first.size()) + " 5 40",
        "line 64 26",
        at(0, 1, "C1"),
        "value C1 single 1 number 1 count 0",
        at(3, 2, "F8"),
        "attribute 28 valued 1",
        at(5, 1, "C8"),
        "value C8 single 0 number 0 count 2",
        at(10, 2, "F8"),
        "attribute 29 valued 1",
        at(12, 3, "43"),
        "operator 43 accepted 1",
        at(13, 1, "C5"),
        "value C5 single 1 number 2.5 count 0",
        at(18, 2, "F8"),
        "attribute 31 valued 1",
        at(20, 3, "44"),
        "operator 44 accepted 1",
        at(21, 4, "FB"),
        "embed FB 3",
        at(26, 2, "F8"),
        "attribute 35 valued 0",
        at(28, 3, "61"),
        "operator 61 accepted 0",
    };
    EXPECT_EQ(expected, transcript.lines);
    EXPECT_EQ(static_cast<std::int64_t>(s + 28), run.offset);
}

// The two runs follow each other in one process, so equal results also need a run to leave nothing
// behind that changes the next one.
TEST(Observer, RunsEndAsWithoutOne) {
    // Damaged copies of a small blank: each run with an observer ends with the
    // verdict, code, place and progress calls of the run without one, and the
    // observer's last tag is the place of a failure in the stream.
    const std::string blank = Blank(Hex("C0 00 F8 28 C1 01 00 F8 26 43 C8 C1 03 00 01 02 03 F8 AB "
                                        "A8 FA 04 00 00 00 01 02 03 04 C1 02 00 F8 31 44 61 60"),
                                    "@PJL SET DUPLEX=ON\n");
    // A fixed seed gives the same damaged copies each time, so the n shown with a failure is
    // enough to find its input again.
    std::mt19937 random(7);
    pcl6::BeginDisassemble();
    for (int n = 0; n < 3000; ++n) {
        std::string damaged = blank;
        const std::size_t place = random() % damaged.size();
        switch (n % 4) {
        case 0:
            damaged[place] = static_cast<char>(random() % 256);
            break;
        case 1:
            damaged.insert(place, 1, static_cast<char>(0xC0 + random() % 0x40));
            break;
        case 2:
            // place may be 0, so an empty stream is among the inputs.
            damaged.resize(place);
            break;
        default:
            // Repeats one to eight bytes of the blank at another place; substr stops by itself at
            // the end of the string.
            damaged.insert(place, damaged.substr(random() % damaged.size(), 1 + random() % 8));
            break;
        }
        SCOPED_TRACE(n);
        const CRun plain = Analyse(damaged, nullptr);
        CTranscript transcript;
        const CRun watched = Analyse(damaged, &transcript);
        EXPECT_EQ(plain.result, watched.result);
        EXPECT_EQ(plain.code, watched.code);
        EXPECT_EQ(plain.offset, watched.offset);
        EXPECT_EQ(plain.byte, watched.byte);
        EXPECT_EQ(plain.calls, watched.calls);
        EXPECT_EQ(plain.counted, watched.counted);
        // A success has no failing tag to compare. Failures at offset 0 or below and those with
        // code 4 or 2 are left out of this check, though the comparisons above still cover them.
        if (!watched.result && watched.offset > 0 && watched.code != 4 && watched.code != 2) {
            // The last tag told is the failing one.
            std::string last;
            for (const std::string& line : transcript.lines) {
                if (line.compare(0, 4, "tag ") == 0) {
                    last = line;
                }
            }
            // The match must start at 0, and the space after the offset keeps 12 from matching
            // 120. If no tag was told, last is empty and the check fails.
            EXPECT_EQ(0u, last.find("tag " + std::to_string(watched.offset) + " ")) << last;
        }
    }
    pcl6::EndDisassemble();
}

// What made a value or a block unreadable, as the reader tells it: the data
// types from the tag's value to the one at fault, and the sizes.
TEST(Observer, IsToldWhatMadeATagUnreadable) {
    struct Case {
        const char* what;
        std::string stream; // after the first line
        std::string fault;
    };
    // Size is what the value or block needs and left is what the stream still holds: C9 C0 05 asks
    // for five elements in 10 bytes while only 41 42 F8 28 remain, so left is 4. An array that is
    // complete but has nothing after it is a fault too, told with its two elements. Faults of a
    // block show 00 as type and carry the block's tag as byte, 250 for FA and 251 for FB.
    const Case cases[] = {
        {"real32 cut", Hex("C5 00 00"), "fault 0 types C5 size 4 left 2 elements 0 byte -1"},
        {"count nested too deep", Hex("C8 C8 C8 C8 C8 C0 00 00 F8 28"),
         "fault 1 types C8 C8 C8 C8 C8 size 0 left 0 elements 0 byte -1"},
        {"count cut", Hex("C9 C1 01"), "fault 2 types C9 size 0 left 0 elements 0 byte -1"},
        {"count of no data type", Hex("C8 F8 28"),
         "fault 3 types C8 size 0 left 0 elements 0 byte 248"},
        {"count beyond the file", Hex("C9 C0 05 41 42 F8 28"),
         "fault 4 types C9 size 10 left 4 elements 5 byte -1"},
        {"array ends the file", Hex("C8 C0 02 41 42"),
         "fault 5 types C8 size 0 left 0 elements 2 byte -1"},
        {"pair as count cut", Hex("C8 D1 01 00 02"),
         "fault 0 types C8 D1 size 4 left 3 elements 0 byte -1"},
        {"block length cut", Hex("FA 01 00"), "fault 6 types 00 size 1 left 0 elements 0 byte 250"},
        {"block of length 0", Hex("FB 00 1B"),
         "fault 7 types 00 size 0 left 1 elements 0 byte 251"},
        {"block beyond the file", Hex("FB 05 41 42"),
         "fault 8 types 00 size 5 left 2 elements 0 byte 251"},
    };
    pcl6::BeginDisassemble();
    for (const Case& c : cases) {
        CTranscript transcript;
        const CRun run = Analyse(std::string(pclfixtures::UEL) + "\n" + c.stream, &transcript);
        EXPECT_FALSE(run.result) << c.what;
        // back() on an empty vector is undefined, so the test must stop here if nothing was told.
        ASSERT_FALSE(transcript.lines.empty()) << c.what;
        EXPECT_EQ(c.fault, transcript.lines.back()) << c.what;
    }
    pcl6::EndDisassemble();
}
