// Entry of the PCL XL analyser: reads one blank file into a list of tags and
// counts its pages and sheets.
#ifndef QUORPEL_PCL6_DISASSEMBLE_H
#define QUORPEL_PCL6_DISASSEMBLE_H

#include "pcl6/CBaseTag.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace pcl6 {

class CByteCursor;

// Called while a file is read: total is the file size, position the offset of
// the next tag, or -1 (with total 0) once after a failure.
typedef void (*ProgressFunction)(std::uint32_t total, std::int32_t position, void* userData);

// Last error code of the analyser, 0 when none; see GetErrorMessage.
extern int gLastError;

// Tags of the last analysed file in stream order: text lines, operators and
// embedded data.
extern std::vector<COperatorPtr> gTags;

bool BeginDisassemble();
bool Disassemble(const char* fileName, ProgressFunction progress, void* userData);
bool CountPages(std::pair<std::uint32_t, std::uint32_t>& result);
void EndDisassemble();
const char* GetErrorMessage(const int& code);

// Analyses the bytes under cursor as Disassemble analyses a file's contents
// (total is what the progress function is told as the size).
bool DisassembleStream(CByteCursor& cursor, std::uint32_t total, ProgressFunction progress,
                       void* userData);

} // namespace pcl6

#endif
