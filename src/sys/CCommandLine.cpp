/*
 * Turns argv into option records that callers query afterwards. Parse copies the caller's options,
 * adds the help option and an end record, builds the getopt_long tables from those copies and
 * stores each argument in the matching copy. The caller's own objects stay unchanged, so results
 * are read through Find or Lookup once Parse has returned true.
 */
#include "sys/CCommandLine.h"

#include <getopt.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>

namespace sys {

COption::COption(const std::string& name, const int& letter, const int& argument,
                 const std::string& defaultValue, const std::string& help)
    : pvName(name), pvLetter(letter), pvArgument(argument), pvDefault(defaultValue), pvHelp(help),
      pvIsSet(false), pvShortOption{0, 0, 0, 0} {}

// An option given without an argument, or with an empty one, counts as set but yields null, so
// Lookup falls back to the default.
const std::string* COption::GetValue() const {
    return (pvIsSet && !pvValue.empty()) ? &pvValue : nullptr;
}

const char* COption::GetShortOption() {
    pvShortOption[0] = pvShortOption[1] = pvShortOption[2] = pvShortOption[3] = '\0';
    // Only a letter gets a short form; with any other code the piece stays empty and the option is
    // reachable by its long name alone. For 'p' the piece is "p" with argument 0, "p:" with 1 and
    // "p::" with 2.
    if (pvLetter > 0 && pvLetter < 256 && std::isalpha(pvLetter)) {
        pvShortOption[0] = static_cast<char>(pvLetter);
        if (pvArgument == 1 || pvArgument == 2) {
            pvShortOption[1] = ':';
        }
        if (pvArgument == 2) {
            pvShortOption[2] = ':';
        }
    }
    return pvShortOption;
}

void COption::Assign(const char* argument) {
    if (argument != nullptr) {
        pvValue = argument;
    }
    pvIsSet = true;
}

bool CCommandLine::Parse(const int& argc, char** argv, ...) {
    va_list options;
    va_start(options, argv);
    for (const COption* option = va_arg(options, const COption*); option != nullptr;
         option = va_arg(options, const COption*)) {
        pvOptions.push_back(*option);
    }
    va_end(options);
    pvOptions.push_back(gHelpOption);
    // The nameless record becomes the all-zero entry that getopt_long needs at the end of the
    // long-option table.
    pvOptions.push_back(COption("", 0, 0, "", ""));

    std::vector<struct option> longOptions;
    std::string shortOptions;
    // All records must be in place before this loop: entry.name points into their strings, and a
    // later push_back could move them.
    for (COption& record : pvOptions) {
        struct option entry = {};
        entry.name = record.GetName().empty() ? nullptr : record.GetName().c_str();
        entry.has_arg =
            (record.GetArgument() == 1 || record.GetArgument() == 2) ? record.GetArgument() : 0;
        // With a null flag getopt_long returns val, so the long and the short form both arrive as
        // the letter and one Find serves both.
        entry.flag = nullptr;
        entry.val = record.GetLetter();
        longOptions.push_back(entry);
        shortOptions += record.GetShortOption();
    }

    // A fresh scan of argv; the first parse of a process starts this way anyway.
    optind = 0;
    int longIndex = 0;
    for (;;) {
        const int result =
            getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), &longIndex);
        if (result == -1) {
            return true;
        }
        if (result == '?' || result == 'h') {
            PrintHelp();
            return false;
        }
        if (COption* record = Find(result)) {
            record->Assign(optarg);
        }
    }
}

COption* CCommandLine::Find(const int& letter) {
    for (COption& record : pvOptions) {
        if (record.GetLetter() == letter) {
            return &record;
        }
    }
    return nullptr;
}

COption* CCommandLine::Find(const std::string& name) {
    for (COption& record : pvOptions) {
        if (record.GetName() == name) {
            return &record;
        }
    }
    return nullptr;
}

void CCommandLine::PrintHelp() const {
    std::fprintf(stderr, "Help. IS NOT IMPLEMENTATIONS\n");
    std::fflush(stderr);
}

std::string CCommandLine::Lookup(const int& letter, const COption& own) {
    const COption* record = Find(letter);
    if (record != nullptr && record->IsSet() && record->GetValue() != nullptr) {
        return *record->GetValue();
    }
    return own.GetDefault();
}

} // namespace sys
