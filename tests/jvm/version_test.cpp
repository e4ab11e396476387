#include <gtest/gtest.h>

#include <string>

#include "jvm/jvm_bridge.h"

namespace {

TEST(CheckVersionBounds, PrefixComparisonOfBothBounds) {
    struct Case {
        const char* min;
        const char* version;
        const char* max;
        int want;
    } cases[] = {
        {"1.6.0_10", "1.6.0_9", "", 6},
        {"1.6.0_10", "1.6.0", "", 0},  // the version has no update field to compare
        {"1.6.0_10", "1.6.0_10", "", 0},
        {"1.6.0_10", "1.6.0_11", "", 0},
        {"1.7", "1.6.0_45", "", 6},
        {"1.7", "17.0.2", "", 0},
        {"", "1.6.0_45", "1.6", 0},  // only two fields compared
        {"", "1.7.0", "1.6", 12},
        {"", "11.0.2", "1.8", 12},
        {"", "1.8.0_201-b09", "1.8.0_200", 12},  // four fields: 1, 8, 0, 201
        {"", "1.8.0_201-b09", "1.8.0_201", 0},
        {"10.0.2", "10.0.1+10", "", 6},  // three fields
        {"", "10.0.1+10", "10.0.1_5", 0},
        {"", "17.0.21.1", "17", 0},
        {"", "17.0.21.1", "16", 12},
        {"9", "1.8.0_201", "", 6},
        {"1.8", "1.6", "1.7", 6},  // lower bound first, even when the bounds contradict each other
        {"1.8", "1.9", "1.7", 12},
        {"", "", "", 0},
        {"1.7", "", "1.8", 0},  // an unreadable or missing java.version passes both bounds
        {"1.7", "   ", "1.8", 0},
        {"1.7", "abc", "1.8", 0},
        {"x", "1.5", "y", 0},  // unreadable bounds disable their comparison
        {"  ", "99", "\t", 0},
        {"1.8", "1.8", "1.8", 0},  // both bounds inclusive
        {nullptr, "1.8", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("min [") + (c.min ? c.min : "null") + "] version [" + c.version + "] max [" +
                     (c.max ? c.max : "null") + "]");
        EXPECT_EQ(CheckVersionBounds(c.min, c.version, c.max), c.want);
    }
}

}  // namespace
