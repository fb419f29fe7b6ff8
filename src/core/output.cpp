#include "core/output.hpp"

#include <fmt/format.h>

namespace kry {

std::string free_real(double v) {
    std::string s = fmt::format("{}", v);
    if (s.find_first_of(".eEni") == std::string::npos) s += ".0";
    return s;
}

void Out::line(std::string_view s) {
    os_->write(s.data(), static_cast<std::streamsize>(s.size()));
    os_->put('\n');
}

void Out::flush() { os_->flush(); }

void Out::hint(std::string_view s) {
    if (!hints_) return;
    hints_->write(s.data(), static_cast<std::streamsize>(s.size()));
    hints_->put('\n');
    hints_->flush();
}

void FreeLine::text(std::string_view t) {
    if (after_number_ && !t.empty() && t.front() != ' ') s_ += ' ';
    s_.append(t);
    after_number_ = false;
}

void FreeLine::number(std::string_view n) {
    if (s_.size() > 1 && s_.back() != ' ') s_ += ' ';
    s_.append(n);
    after_number_ = true;
}

}  // namespace kry
