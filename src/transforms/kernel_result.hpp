#pragma once
// The value a numeric kernel made, or the reason it could not make it.
//
// The kernels know nothing of output or of how a run ends: a kernel that
// cannot do its work returns a typed error, and the stage that called it
// decides what to print and how to end (transforms/kernel_endings.hpp). A
// kernel that only fills spans the caller gave returns std::optional<Error>,
// empty on success. The compiler has no std::expected, hence this small one.
#include <utility>
#include <variant>

namespace kry {

template <class T, class E>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The value; throws std::bad_variant_access when there is none.
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    // The reason; throws std::bad_variant_access when there is a value.
    const E& error() const { return std::get<1>(v_); }

private:
    std::variant<T, E> v_;
};

}  // namespace kry
