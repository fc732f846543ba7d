// Entry of the PCL XL analyser: reads one blank file in one pass, checking
// every tag, and counts its pages and sheets from what it saw on the way.
#ifndef QUORPEL_PCL6_DISASSEMBLE_H
#define QUORPEL_PCL6_DISASSEMBLE_H

#include "pcl6/CBaseTag.h"
#include "pcl6/ErrorCodes.h"

#include <cstdint>
#include <utility>

namespace pcl6 {

class CByteCursor;
class CReadObserver;

// Called while a file is read: total is the file size, position the offset of
// the next tag, or -1 (with total 0) once after a failure.
typedef void (*ProgressFunction)(std::uint32_t total, std::int32_t position, void* userData);

// Last error code of the analyser (TErrorCode), 0 when none; see
// GetErrorMessage.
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
// Pages and sheets of the file last read, from the BeginPage and EndPage
// operators and the PJL lines read before it ended (also when it failed).
bool CountPages(std::pair<std::uint32_t, std::uint32_t>& result);
// Forgets what the last file gave.
void EndDisassemble();
const char* GetErrorMessage(const int& code);

// Analyses the bytes under cursor as Disassemble analyses a file's contents
// (total is what the progress function is told as the size).
bool DisassembleStream(CByteCursor& cursor, std::uint32_t total, ProgressFunction progress,
                       void* userData, CReadObserver* observer = nullptr);

} // namespace pcl6

#endif
