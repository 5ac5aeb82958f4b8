// threads.h - how many threads a module call uses.
//
// The front end sets OMP_NUM_THREADS around a call (its 'threads' option), so
// every call reads it again. A positive integer (the first of a
// comma-separated list, as OpenMP allows) is used, capped at kMaxThreads;
// unset, empty or anything else gives the default: the processors the call
// may run on, at most kDefaultThreads (the pursuit's loops are bound by memory
// bandwidth, which a few cores already fill).
#ifndef STROKECORE_THREADS_H
#define STROKECORE_THREADS_H

namespace strokecore {

const int kDefaultThreads = 4;
const int kMaxThreads = 256;

// The thread count for a call starting now.
int threadsForCall();
// The same rule for a given value of OMP_NUM_THREADS (null: unset), and a
// given number of available processors.
int threadsFor(const char *ompNumThreads, int processors);

}  // namespace strokecore

#endif  // STROKECORE_THREADS_H
