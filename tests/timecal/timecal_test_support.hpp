#pragma once
// Helpers shared by the date, calendar and forecast tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/run_end.hpp"
#include "core/scoped_env.hpp"
#include "core/termination.hpp"
#include "test_support.hpp"

namespace kry::test {

using EnvVar = ScopedEnv;

// The root below which the project's units database lies.
inline std::string units_root() { return std::string(KRY2NC_SOURCE_DIR) + "/share"; }

// The run printed exactly `message` (one free-format line) and then ended
// through terminate_run with `name` and `code`.
inline void expect_xit(const RunResult& r, const std::string& message, const std::string& name,
                       int code) {
    EXPECT_EQ(r.ending, Ending::terminated);
    EXPECT_EQ(r.status, code < 0 && code >= -100 ? status_abort : status_ok);
    std::vector<std::string> expected = {" " + message, termination_banner(name, code),
                                         " 0Closing data I/O units"};
    EXPECT_EQ(lines_of(r.out), expected);
}

}  // namespace kry::test
