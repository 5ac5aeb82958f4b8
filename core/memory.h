// memory.h - how much memory a call may still take, so that a module can
// refuse a call that cannot fit before it allocates anything, with a message
// that says what it needs and what there is.
//
// Host-free: the glue of each module adds up its own call's bytes and raises
// its own error (<module>:outOfMemory).
#ifndef STROKECORE_MEMORY_H
#define STROKECORE_MEMORY_H

#include <cmath>

namespace strokecore {

// What availableMemory returns where the system does not say: then nothing
// is refused up front.
const double kUnknownMemory = HUGE_VAL;

// Bytes this process can still obtain, read at every call: on Linux
// MemAvailable of /proc/meminfo, lowered to the room left under the memory
// limit of this process's cgroup and of every cgroup above it (memory.max
// less memory.current; memory.limit_in_bytes less memory.usage_in_bytes on
// cgroup v1), which is where a batch job's limit lies, and to the room left
// under a limit on the address space (ulimit -v); on Windows the available
// physical memory; elsewhere kUnknownMemory. Never throws.
double availableMemory() noexcept;

// For tests: availableMemory returns bytes from now on; a negative value
// gives the system's figure again.
void setAvailableMemoryForTesting(double bytes);

// A byte count for a message: "17.2 GB", "3.1 MB", "2.0 kB" or "512 bytes"
// (powers of 1024).
struct BytesText {
    char text[32];
};
BytesText bytesText(double bytes);

}  // namespace strokecore

#endif  // STROKECORE_MEMORY_H
