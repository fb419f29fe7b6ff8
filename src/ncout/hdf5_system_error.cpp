#include "ncout/hdf5_system_error.hpp"

#include <charconv>
#include <cstring>
#include <string_view>

namespace kry {

namespace {

// HDF5's file drivers describe a failed system call with
// "..., errno = 28, error message = 'No space left on device', ...".
herr_t take_errno(unsigned, const H5E_error2_t* record, void* out) {
    if (!record->desc) return 0;
    const std::string_view desc(record->desc);
    constexpr std::string_view key = "errno = ";
    const auto at = desc.find(key);
    if (at == std::string_view::npos) return 0;
    const char* first = desc.data() + at + key.size();
    int number = 0;
    if (std::from_chars(first, desc.data() + desc.size(), number).ec == std::errc() && number > 0) {
        *static_cast<int*>(out) = number;
        return 1;  // the innermost record is the system call's own
    }
    return 0;
}

}  // namespace

Hdf5SystemError::Hdf5SystemError() {
    installed_ = H5Eget_auto2(H5E_DEFAULT, &old_handler_, &old_data_) >= 0 &&
                 H5Eset_auto2(H5E_DEFAULT, &Hdf5SystemError::on_failure, this) >= 0;
}

Hdf5SystemError::~Hdf5SystemError() {
    if (installed_) H5Eset_auto2(H5E_DEFAULT, old_handler_, old_data_);
}

herr_t Hdf5SystemError::on_failure(hid_t stack, void* self) {
    auto* me = static_cast<Hdf5SystemError*>(self);
    int number = 0;
    H5Ewalk2(stack, H5E_WALK_UPWARD, take_errno, &number);
    if (number > 0) me->errno_ = number;
    // Whatever printed the stack before (nothing, under netCDF) still does.
    if (me->old_handler_) me->old_handler_(stack, me->old_data_);
    return 0;
}

}  // namespace kry
