// The thread count of a call: OMP_NUM_THREADS when it is a positive integer,
// the default otherwise.
#include <gtest/gtest.h>

#include "core/threads.h"

namespace {

TEST(CoreThreads, CountFromTheEnvironmentOrTheDefault) {
    struct Row {
        const char *env;
        int processors, want;
    } rows[] = {
        {nullptr, 15, 4}, {nullptr, 2, 2},  {nullptr, 0, 1},   {"", 15, 4},
        {"3", 15, 3},     {"8", 2, 8},      {" 2 ", 15, 2},    {"6,2", 15, 6},
        {"0", 15, 4},     {"-1", 15, 4},    {"2x", 15, 4},     {"x", 15, 4},
        {"1.5", 15, 4},   {"1", 15, 1},     {"99999999999999999999", 15, 256},
    };
    for (const Row &r : rows)
        EXPECT_EQ(strokecore::threadsFor(r.env, r.processors), r.want)
            << (r.env ? r.env : "(unset)") << " with " << r.processors << " processors";
}

}  // namespace
