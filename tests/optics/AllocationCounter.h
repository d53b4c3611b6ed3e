#pragma once
// Counts of the program's heap blocks, kept by the replaced global operators new and delete
// of AllocationCounter.cpp, which a memory test program links as its own.

// Blocks allocated since the program started.
long AllocationCount();
// Blocks allocated and not yet freed.
long LiveAllocations();
