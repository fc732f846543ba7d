/*
 * Looks up catalogue entries and puts their rules into words. RuleWords walks a row's alternatives
 * and has RequiredIds reduce each to the slots that must carry a value, which in turn asks
 * FindSlot about each identifier. No state is kept; a slot pointer points into the caller's row.
 */
#include "pcl6/COperatorCatalogue.h"

#include <cstdio>

namespace pcl6 {

const char* OperatorName(int byte) {
    const COperatorRow* entry = FindOperatorRow(byte);
    if (entry != nullptr) {
        return entry->name;
    }
    for (const CNamedByte& named : NOT_ACCEPTED) {
        if (named.byte == byte) {
            return named.name;
        }
    }
    return nullptr;
}

const CSlotRow* FindSlot(const COperatorRow& entry, std::uint32_t id) {
    for (std::size_t i = 0; i < entry.slotCount; ++i) {
        if (entry.slots[i].id == id) {
            return &entry.slots[i];
        }
    }
    return nullptr;
}

std::size_t RequiredIds(const COperatorRow& entry, std::size_t alternative,
                        std::uint8_t (&ids)[MAX_SLOTS]) {
    std::size_t count = 0;
    // EVERY_SLOT rows leave their alternatives list empty, so the slots themselves are walked and
    // the alternative index is ignored.
    if (entry.rule == EVERY_SLOT) {
        for (std::size_t i = 0; i < entry.slotCount; ++i) {
            if (entry.slots[i].required == REQUIRED) {
                ids[count++] = entry.slots[i].id;
            }
        }
        return count;
    }
    for (const std::uint8_t id : entry.alternatives[alternative].ids) {
        if (id == 0) {
            break;
        }
        // In SetLineDash's first alternative DASH_OFFSET is optional and LINE_DASH_STYLE required,
        // so only the latter is kept.
        const CSlotRow* slot = FindSlot(entry, id);
        if (slot != nullptr && slot->required == REQUIRED) {
            ids[count++] = id;
        }
    }
    return count;
}

std::string RuleWords(const COperatorRow& entry) {
    if (entry.rule == NO_ATTRIBUTES) {
        return "-";
    }
    std::string words;
    for (std::size_t a = 0; a < AlternativeCount(entry); ++a) {
        std::uint8_t ids[MAX_SLOTS];
        const std::size_t count = RequiredIds(entry, a, ids);
        if (count == 0) {
            // An alternative of optional slots holds for any list.
            return std::string();
        }
        if (a > 0) {
            words += '|';
        }
        for (std::size_t i = 0; i < count; ++i) {
            // Room for two digits and the terminator is enough, as an identifier is at most 0xFF.
            char hex[4];
            std::snprintf(hex, sizeof(hex), "%02X", ids[i]);
            words += (i > 0 ? "+" : "") + std::string(hex);
        }
    }
    return words;
}

} // namespace pcl6
