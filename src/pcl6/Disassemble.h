// Entry of the PCL XL analyser: reads one blank file into a list of tags and
// counts its pages and sheets.
#ifndef QUORPEL_PCL6_DISASSEMBLE_H
#define QUORPEL_PCL6_DISASSEMBLE_H

#include <cstdint>
#include <utility>

namespace pcl6 {

// Called while a file is read: total is the file size, position the offset of
// the next tag, or -1 (with total 0) once after a failure.
typedef void (*ProgressFunction)(std::uint32_t total, std::int32_t position, void* userData);

// Last error code of the analyser, 0 when none; see GetErrorMessage.
extern int gLastError;

bool BeginDisassemble();
bool Disassemble(const char* fileName, ProgressFunction progress, void* userData);
bool CountPages(std::pair<std::uint32_t, std::uint32_t>& result);
void EndDisassemble();
const char* GetErrorMessage(const int& code);

} // namespace pcl6

#endif
