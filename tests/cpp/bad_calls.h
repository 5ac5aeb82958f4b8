// bad_calls.h - a table of calls a module must refuse: each ends with its id
// and a message that holds the given words, before anything is allocated or
// made.
#ifndef TESTS_BAD_CALLS_H
#define TESTS_BAD_CALLS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin.h"

struct BadCall {
    const char *what;
    std::vector<mxArray *> in;
    int nlhs;
    const char *id;
    const char *says;
};

inline void expectRefused(standin::Entry entry, const std::vector<BadCall> &cases) {
    for (const BadCall &c : cases) {
        standin::Result r = standin::call(entry, c.nlhs, c.in);
        ASSERT_TRUE(r.errored) << c.what;
        EXPECT_EQ(r.errorId, c.id) << c.what;
        EXPECT_NE(r.errorText.find(c.says), std::string::npos) << c.what << ": " << r.errorText;
        EXPECT_TRUE(r.allocs.empty()) << c.what;
        EXPECT_EQ(r.creates, 0) << c.what;
    }
}

#endif  // TESTS_BAD_CALLS_H
