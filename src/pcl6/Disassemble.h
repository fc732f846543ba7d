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
class CReadObserver;

// Called while a file is read: total is the file size, position the offset of
// the next tag, or -1 (with total 0) once after a failure.
typedef void (*ProgressFunction)(std::uint32_t total, std::int32_t position, void* userData);

// Last error code of the analyser, 0 when none; see GetErrorMessage.
extern int gLastError;

// Where the last run failed: the offset of the tag at which the failure was
// found and the byte that stands there (-1 when the stream ended there). Both
// are -1 while no failure has a place in the stream: after a success, a file
// that could not be opened, or a failed CountPages.
extern std::int64_t gLastErrorOffset;
extern int gLastErrorByte;

// The system's error number when the last run failed because the file's
// bytes could not be read (a medium taken away), 0 when every byte could be
// read, so that a failure says something about the file's contents.
extern int gLastReadError;

// Tags of the last analysed file in stream order: text lines, operators and
// embedded data. Only the tag code of an operator or an embedded-data block is
// looked at once it is in the list, so all entries of one code share one
// judged object, owned by the analyser for the batch; the text lines are
// objects of their own.
extern std::vector<COperatorPtr> gTags;

// The most memory that the tag list of one blank and the objects it alone
// holds (its text lines) may take, growth of the list included. A blank that
// needs more fails with code 13, as when memory runs out, and the next blank
// is analysed as usual. Real blanks stay far below: a tag takes 16 bytes, a
// dense blank of 100 MB about 160 MB.
const std::uint64_t MAX_TAG_MEMORY = 256ull << 20;
// The part of any budget set aside for the reader's own memory besides the tag
// list: the cursor's buffer and the objects it reuses through a batch.
const std::uint64_t READER_MEMORY = 1ull << 20;

// The budget in force, MAX_TAG_MEMORY unless set otherwise (for tests); 0
// restores MAX_TAG_MEMORY.
void SetTagMemoryBudget(std::uint64_t bytes);
std::uint64_t TagMemoryBudget();

bool BeginDisassemble();
// Analyses the regular file at fileName; a path that is no regular file (a
// FIFO, a device, a directory) is not opened for reading and fails with code 1
// without blocking. An observer, when given, is told every tag as it is read
// (CReadObserver.h); the analysis is the same with or without one.
bool Disassemble(const char* fileName, ProgressFunction progress, void* userData,
                 CReadObserver* observer = nullptr);
// Analyses the regular file open at descriptor from its first byte, as
// Disassemble does; the descriptor stays open.
bool DisassembleDescriptor(int descriptor, ProgressFunction progress, void* userData,
                           CReadObserver* observer = nullptr);
bool CountPages(std::pair<std::uint32_t, std::uint32_t>& result);
void EndDisassemble();
const char* GetErrorMessage(const int& code);

// Analyses the bytes under cursor as Disassemble analyses a file's contents
// (total is what the progress function is told as the size).
bool DisassembleStream(CByteCursor& cursor, std::uint32_t total, ProgressFunction progress,
                       void* userData, CReadObserver* observer = nullptr);

} // namespace pcl6

#endif
