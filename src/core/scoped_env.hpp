#pragma once
// An environment variable set (or removed) for the lifetime of an object,
// then put back as it was.
#include <optional>
#include <string>

namespace kry {

class ScopedEnv {
public:
    // nullopt removes the variable.
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace kry
