// Command-line options: records with defaults, parsed with getopt_long.
#ifndef QUORPEL_SYS_CCOMMANDLINE_H
#define QUORPEL_SYS_CCOMMANDLINE_H

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace sys {

class COption {
public:
    // argument: 0 none, 1 required, 2 optional (the getopt_long meanings).
    COption(const std::string& name, const int& letter, const int& argument,
            const std::string& defaultValue, const std::string& help);

    const std::string& GetName() const { return pvName; }
    int GetLetter() const { return pvLetter; }
    int GetArgument() const { return pvArgument; }
    const std::string& GetDefault() const { return pvDefault; }
    bool IsSet() const { return pvIsSet; }
    // The value given on the command line, or null when none (or an empty one) was.
    const std::string* GetValue() const;
    // This option's piece of the short-option string: "x", "x:", "x::" or "".
    const char* GetShortOption();
    void Assign(const char* argument);

private:
    std::string pvName;
    int pvLetter;
    int pvArgument;
    std::string pvDefault;
    std::string pvHelp;
    bool pvIsSet;
    std::string pvValue;
    char pvShortOption[4];
};

class CCommandLine {
public:
    // Parses argv with the given options (pointers to COption, ended by a null
    // pointer) and the help option. False on help or a rejected command line.
    bool Parse(const int& argc, char** argv, ...);
    COption* Find(const int& letter);
    COption* Find(const std::string& name);
    void PrintHelp() const;
    // The setting of the option with letter: its value when given, else the
    // default of own (the caller's copy of the option).
    std::string Lookup(const int& letter, const COption& own);

private:
    std::vector<COption> pvOptions;
};

typedef boost::shared_ptr<CCommandLine> CCommandLinePtr;

} // namespace sys

static const sys::COption gHelpOption("help", 'h', 0, "", "give this help.");

#endif
