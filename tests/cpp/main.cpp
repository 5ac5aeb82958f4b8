// Test main: every test starts with no stand-in arrays left from the last one.
#include <gtest/gtest.h>

#include "standin.h"

namespace {
class ClearArrays : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo &) override { standin::clearArrays(); }
};
}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ClearArrays);
    return RUN_ALL_TESTS();
}
