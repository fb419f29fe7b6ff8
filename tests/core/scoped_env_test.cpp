// An environment variable set or removed for a scope is put back as it was,
// whether it had a value or was absent, also when scopes nest.
#include "core/scoped_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kry {
namespace {

constexpr const char* name = "KRY2NC_SCOPED_ENV_TEST";

std::optional<std::string> value() {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

TEST(ScopedEnv, PutsBackTheValueOrTheAbsence) {
    ::unsetenv(name);
    {
        ScopedEnv set(name, "outer");
        EXPECT_EQ(value(), "outer");
        {
            ScopedEnv removed(name, std::nullopt);
            EXPECT_EQ(value(), std::nullopt);
            {
                ScopedEnv inner(name, "");
                EXPECT_EQ(value(), "");
            }
            EXPECT_EQ(value(), std::nullopt);
        }
        EXPECT_EQ(value(), "outer");
    }
    EXPECT_EQ(value(), std::nullopt);
}

}  // namespace
}  // namespace kry
