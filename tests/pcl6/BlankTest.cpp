// Real blanks made by Ghostscript from PostScript: several pages of text in
// several fonts, curves, dashed lines and images, on both PCL XL devices.
#include "PclFixtures.h"
#include "TestSupport.h"

#include "pcl6/Disassemble.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct Document {
    std::string device;
    int pages;
    bool duplex;
};

void PrintTo(const Document& d, std::ostream* out) {
    *out << d.device << ", " << d.pages << " pages" << (d.duplex ? ", duplex" : "");
}

class GhostscriptBlank : public ::testing::TestWithParam<Document> {
protected:
    void TearDown() override { pcl6::EndDisassemble(); }
    testsupport::TempDir dir;
};

void Progress(std::uint32_t total, std::int32_t position, void* userData) {
    auto* last = static_cast<std::pair<std::uint32_t, std::int32_t>*>(userData);
    EXPECT_GE(position, last->second); // tags come in stream order
    *last = std::make_pair(total, position);
}

TEST_P(GhostscriptBlank, AnalysedAndCounted) {
    const Document& d = GetParam();
    const std::string path = dir.File("blank_001.prn");
    ASSERT_TRUE(
        pclfixtures::MakePclBlank(path, pclfixtures::PostScriptPages(d.pages), d.device, d.duplex));
    std::pair<std::uint32_t, std::int32_t> last(0, 0);
    ASSERT_TRUE(pcl6::Disassemble(path.c_str(), Progress, &last))
        << "code " << pcl6::gLastError << " (" << pcl6::GetErrorMessage(pcl6::gLastError)
        << ") at offset " << last.second;
    const std::uint32_t size = static_cast<std::uint32_t>(testsupport::ReadFile(path).size());
    EXPECT_EQ(std::make_pair(size, static_cast<std::int32_t>(size)), last);

    std::pair<std::uint32_t, std::uint32_t> result;
    ASSERT_TRUE(pcl6::CountPages(result)) << pcl6::gLastError;
    const std::uint32_t pages = static_cast<std::uint32_t>(d.pages);
    EXPECT_EQ(pages, result.first);
    EXPECT_EQ(d.duplex ? (pages + 1) / 2 : pages, result.second);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, GhostscriptBlank,
    ::testing::Values(Document{"pxlmono", 1, false}, Document{"pxlmono", 3, false},
                      Document{"pxlmono", 5, true}, Document{"pxlcolor", 2, false},
                      Document{"pxlcolor", 3, true}, Document{"pxlcolor", 4, true}),
    [](const ::testing::TestParamInfo<Document>& info) {
        return info.param.device + "_" + std::to_string(info.param.pages) +
               (info.param.duplex ? "_duplex" : "");
    });

// The blanks that the shared test helper makes (without its image) analyse
// as well.
TEST(GhostscriptBlankHelper, TextAndCurvesWithoutImage) {
    testsupport::TempDir dir;
    testsupport::BlankSpec spec;
    spec.pages = 3;
    spec.image = false;
    spec.duplex = true;
    ASSERT_TRUE(testsupport::MakeBlank(dir.File("blank_002.prn"), spec));
    ASSERT_TRUE(pcl6::Disassemble(dir.File("blank_002.prn").c_str(), nullptr, nullptr))
        << pcl6::gLastError;
    std::pair<std::uint32_t, std::uint32_t> result;
    ASSERT_TRUE(pcl6::CountPages(result));
    EXPECT_EQ(std::make_pair(3u, 2u), result);
    pcl6::EndDisassemble();
}

// A damaged blank fails, and the next one is analysed as if nothing happened.
TEST(GhostscriptBlankHelper, TruncatedBlankFailsAndTheNextSucceeds) {
    testsupport::TempDir dir;
    const std::string path = dir.File("blank_003.prn");
    ASSERT_TRUE(pclfixtures::MakePclBlank(path, pclfixtures::PostScriptPages(2), "pxlcolor"));
    const std::string whole = testsupport::ReadFile(path);
    // Without its closing universal exit command (9 bytes), or cut anywhere
    // in the stream. Cutting inside that command would leave a line that
    // still begins with ESC, which closes the file as well.
    for (std::size_t cut : {whole.size() / 3, whole.size() / 2, whole.size() - 9}) {
        testsupport::WriteFile(dir.File("cut.prn"), whole.substr(0, cut));
        EXPECT_FALSE(pcl6::Disassemble(dir.File("cut.prn").c_str(), nullptr, nullptr)) << cut;
        EXPECT_NE(0, pcl6::gLastError);
    }
    ASSERT_TRUE(pcl6::Disassemble(path.c_str(), nullptr, nullptr));
    std::pair<std::uint32_t, std::uint32_t> result;
    ASSERT_TRUE(pcl6::CountPages(result));
    EXPECT_EQ(std::make_pair(2u, 2u), result);
    pcl6::EndDisassemble();
}

} // namespace
