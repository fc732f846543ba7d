// Allocations that fail on demand. The unit behind this header replaces the
// program's allocation functions (operator new and delete in all their
// forms); a test program that uses anything declared here gets them. While
// armed (gFailAt >= 0) every allocation is counted, and the one numbered
// gFailAt (from 0) throws std::bad_alloc, or, with gFailOnward, that one and
// every later one.
#ifndef QUORPEL_TESTS_FAILINGALLOCATOR_H
#define QUORPEL_TESTS_FAILINGALLOCATOR_H

namespace testsupport {

extern long gAllocations; // counted while armed
extern long gFailAt;      // the allocation that fails, -1 for none
extern bool gFailOnward;  // every later allocation fails as well

} // namespace testsupport

#endif
