/*
 * Saves the variable's present value before overwriting it, so that the destructor can restore it;
 * nullopt means unset both ways, distinct from an empty value.
 */
#include "core/scoped_env.hpp"

#include <cstdlib>

namespace kry {
namespace {

void put(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

}  // namespace

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    put(name_, value);
}

ScopedEnv::~ScopedEnv() { put(name_, old_); }

}  // namespace kry
