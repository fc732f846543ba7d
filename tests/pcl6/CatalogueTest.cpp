// The operator catalogue against the analyser's operators, for every byte: the
// byte is an operator exactly when the catalogue has its row, the names and
// the rule words a tool prints are the published ones, and every attribute
// list an operator accepts is one that its rule words describe as accepted.
#include "pcl6/COperatorCatalogue.h"
#include "pcl6/COperators.h"
#include "pcl6/Disassemble.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

struct CExpected {
    int byte;
    const char* name;
    const char* words; // nullptr: not accepted
};

// The published names of the operator bytes the tools name, and what each
// accepted operator asks of its attributes, in the short words of RuleWords.
const CExpected EXPECTED[] = {
    {0x41, "BeginSession", "86+89"},
    {0x42, "EndSession", "-"},
    {0x43, "BeginPage", ""},
    {0x44, "EndPage", ""},
    {0x46, "VendorUnique", "93"},
    {0x47, "Comment", ""},
    {0x48, "OpenDataSource", "88+82"},
    {0x49, "CloseDataSource", "-"},
    {0x4F, "BeginFontHeader", "A8+A9"},
    {0x50, "ReadFontHeader", "A7"},
    {0x51, "EndFontHeader", "-"},
    {0x52, "BeginChar", "A8"},
    {0x53, "ReadChar", "A2+A3"},
    {0x54, "EndChar", "-"},
    {0x55, "RemoveFont", "A8"},
    {0x56, "SetCharAttributes", "54"},
    {0x58, "SetColorTreatment", nullptr},
    {0x5B, "BeginStream", "8B"},
    {0x5C, "ReadStream", "8C"},
    {0x5D, "EndStream", "-"},
    {0x5E, "ExecStream", "8B"},
    {0x5F, "RemoveStream", "8B"},
    {0x60, "PopGS", "-"},
    {0x61, "PushGS", "-"},
    {0x62, "SetClipReplace", "53"},
    {0x63, "SetBrushSource", "0B|09|04|08|0E+0F"},
    {0x64, "SetCharAngle", "A1"},
    {0x65, "SetCharScale", "A4"},
    {0x66, "SetCharShear", "A5"},
    {0x67, "SetClipIntersect", "53"},
    {0x68, "SetClipRectangle", "53+42"},
    {0x69, "SetClipToPage", "-"},
    {0x6A, "SetColorSpace", "03"},
    {0x6B, "SetCursor", "4C"},
    {0x6C, "SetCursorRel", "4C"},
    {0x6D, "SetHalftoneMethod", "21+22+32+33"},
    {0x6E, "SetFillMode", "46"},
    {0x6F, "SetFont", "AA+A6+A8"},
    {0x70, "SetLineDash", "4A|4E"},
    {0x71, "SetLineCap", "47"},
    {0x72, "SetLineJoin", "48"},
    {0x73, "SetMiterLimit", "49"},
    {0x74, "SetPageDefaultCTM", "-"},
    {0x75, "SetPageOrigin", "2A"},
    {0x76, "SetPageRotation", "29"},
    {0x77, "SetPageScale", "2B|86+89"},
    {0x78, "SetPaintTxMode", "2D"},
    {0x79, "SetPenSource", "0B|09|05|08|0E+0F"},
    {0x7A, "SetPenWidth", "4B"},
    {0x7B, "SetROP", "2C"},
    {0x7C, "SetSourceTxMode", "2D"},
    {0x7D, "SetCharBoldValue", "B1"},
    {0x7E, "SetNeutralAxis", nullptr},
    {0x7F, "SetClipMode", "54"},
    {0x80, "SetPathToClip", "-"},
    {0x81, "SetCharSubMode", "AC"},
    {0x84, "CloseSubPath", "-"},
    {0x85, "NewPath", "-"},
    {0x86, "PaintPath", "-"},
    {0x91, "ArcPath", "42+4F+45"},
    {0x92, "SetColorTrapping", nullptr},
    {0x93, "BezierPath", "4D+50|51+52+45"},
    {0x94, "SetAdaptiveHalftoning", nullptr},
    {0x95, "BezierRelPath", "4D+50|51+52+45"},
    {0x96, "Chord", "42+4F+45"},
    {0x97, "ChordPath", "42+4F+45"},
    {0x98, "Ellipse", "42"},
    {0x99, "EllipsePath", "42"},
    {0x9B, "LinePath", "45|4D+50"},
    {0x9D, "LineRelPath", "45|4D+50"},
    {0x9E, "Pie", "42+4F+45"},
    {0x9F, "PiePath", "42+4F+45"},
    {0xA0, "Rectangle", "42"},
    {0xA1, "RectanglePath", "42"},
    {0xA2, "RoundRectangle", "44+42"},
    {0xA3, "RoundRectanglePath", "44+42"},
    {0xA8, "Text", "AB"},
    {0xA9, "TextPath", "AB"},
    {0xB0, "BeginImage", "62+64+67+6C+6B"},
    {0xB1, "ReadImage", "65+6D+63"},
    {0xB2, "EndImage", "-"},
    {0xB3, "BeginRastPattern", "62+64+67+6C+6B+69+68"},
    {0xB4, "ReadRastPattern", nullptr},
    {0xB5, "EndRastPattern", "-"},
    {0xB6, "BeginScan", "-"},
    {0xB8, "EndScan", "-"},
    {0xB9, "ScanLineRel", ""},
};

// One attribute of a list: identifier and whether a value came before it.
struct CGiven {
    std::uint32_t id;
    bool valued;
};

// The verdict that the rule words give: "-" only an empty list, "" any list,
// else some alternative whose identifiers all carry a value at their first
// occurrence in the list. Read from the words alone, as a tool reads them.
bool WordsAccept(const std::string& words, const std::vector<CGiven>& list) {
    if (words == "-") {
        return list.empty();
    }
    if (words.empty()) {
        return true;
    }
    const auto valued = [&list](std::uint32_t id) {
        for (const CGiven& given : list) {
            if (given.id == id) {
                return given.valued;
            }
        }
        return false;
    };
    const char* next = words.c_str();
    for (;;) {
        bool all = true;
        for (;;) {
            char* end = nullptr;
            all = valued(static_cast<std::uint32_t>(std::strtoul(next, &end, 16))) && all;
            next = end;
            if (*next != '+') {
                break;
            }
            ++next;
        }
        if (all) {
            return true;
        }
        if (*next != '|') {
            return false;
        }
        ++next;
    }
}

bool OperatorAccepts(int byte, const std::vector<CGiven>& list) {
    pcl6::CAttributeList attributes;
    for (const CGiven& given : list) {
        pcl6::CAttributePtr attribute(
            new pcl6::CAttributeTag<248>(pcl6::REQUIRED, static_cast<std::uint8_t>(given.id)));
        if (given.valued) {
            attribute->Value() = pcl6::CreateDataType(0xC1);
        }
        attributes.push_back(attribute);
    }
    const pcl6::CPclOperatorPtr op = pcl6::CreateOperator(static_cast<std::uint8_t>(byte));
    return op && op->CheckAttributes(attributes);
}

} // namespace

TEST(Catalogue, EveryByteHasItsNameWordsAndOperator) {
    std::map<int, const CExpected*> expected;
    for (const CExpected& entry : EXPECTED) {
        expected[entry.byte] = &entry;
    }
    unsigned accepted = 0;
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const auto found = expected.find(byte);
        const CExpected* entry = found == expected.end() ? nullptr : found->second;
        const bool isAccepted = entry != nullptr && entry->words != nullptr;
        const pcl6::COperatorRow* row = pcl6::FindOperatorRow(byte);
        EXPECT_EQ(isAccepted, row != nullptr);
        EXPECT_EQ(isAccepted, pcl6::IsAcceptedOperator(byte));
        pcl6::gLastError = 0;
        const pcl6::CPclOperatorPtr op = pcl6::CreateOperator(static_cast<std::uint8_t>(byte));
        EXPECT_EQ(isAccepted, static_cast<bool>(op));
        EXPECT_EQ(0, pcl6::gLastError);
        if (op) {
            EXPECT_EQ(byte, op->GetTag());
        }
        const char* name = pcl6::OperatorName(byte);
        if (entry == nullptr) {
            EXPECT_EQ(nullptr, name);
            continue;
        }
        ASSERT_NE(nullptr, name);
        EXPECT_STREQ(entry->name, name);
        if (row != nullptr) {
            ++accepted;
            EXPECT_STREQ(entry->name, row->name);
            EXPECT_EQ(entry->words, pcl6::RuleWords(*row));
        }
    }
    EXPECT_EQ(82u, accepted);
}

TEST(Catalogue, EveryListTheOperatorJudgesIsJudgedAlikeByItsWords) {
    std::mt19937 random(20);
    for (const pcl6::COperatorRow& row : pcl6::OPERATORS) {
        SCOPED_TRACE(row.name);
        const std::string words = pcl6::RuleWords(row);
        // The slots' identifiers, and one that no slot of the row has.
        std::vector<std::uint32_t> ids;
        for (std::size_t i = 0; i < row.slotCount; ++i) {
            ids.push_back(row.slots[i].id);
        }
        ids.push_back(pcl6::FindSlot(row, 0x28) == nullptr ? 0x28 : 0x29);
        unsigned agreed = 0;
        // Every set of valued attributes, in slot order.
        const std::uint32_t sets = 1u << ids.size();
        for (std::uint32_t set = 0; set < sets; ++set) {
            std::vector<CGiven> list;
            for (std::size_t i = 0; i < ids.size(); ++i) {
                if ((set & (1u << i)) != 0) {
                    list.push_back({ids[i], true});
                }
            }
            const bool verdict = OperatorAccepts(row.byte, list);
            EXPECT_EQ(WordsAccept(words, list), verdict) << set;
            agreed += verdict ? 1 : 0;
        }
        EXPECT_GT(agreed, 0u) << "some list is accepted";
        // Lists in any order, with attributes that came without a value and
        // identifiers given twice (the first occurrence is the one bound).
        std::uniform_int_distribution<std::size_t> pick(0, ids.size() - 1);
        std::uniform_int_distribution<int> length(0, 2 * static_cast<int>(ids.size()));
        for (int n = 0; n < 400; ++n) {
            std::vector<CGiven> list;
            for (int i = length(random); i > 0; --i) {
                list.push_back({ids[pick(random)], random() % 3 != 0});
            }
            EXPECT_EQ(WordsAccept(words, list), OperatorAccepts(row.byte, list)) << n;
        }
    }
}

TEST(Catalogue, AttributeNamesCoverTheKnownIdentifiers) {
    for (std::uint32_t id = 0; id < 0x100; ++id) {
        SCOPED_TRACE(id);
        const bool known = pcl6::attr::IsKnown(static_cast<std::uint8_t>(id));
        // 0x78 is known to the analyser but has no published name.
        EXPECT_EQ(known && id != 0x78, pcl6::AttributeName(id) != nullptr);
    }
    EXPECT_STREQ("DuplexPageMode", pcl6::AttributeName(0x35));
    EXPECT_STREQ("VUDataLength", pcl6::AttributeName(0x92));
    EXPECT_EQ(nullptr, pcl6::AttributeName(0x1235));
    for (const pcl6::COperatorRow& row : pcl6::OPERATORS) {
        for (std::size_t i = 0; i < row.slotCount; ++i) {
            EXPECT_NE(nullptr, pcl6::AttributeName(row.slots[i].id)) << row.name;
        }
    }
}
