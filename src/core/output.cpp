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

void Out::append_text(std::string& s, std::string_view t, bool& after_number) {
    if (after_number && !t.empty() && t.front() != ' ') s += ' ';
    s.append(t);
    after_number = false;
}

void Out::append_number(std::string& s, std::string_view n, bool& after_number) {
    if (s.size() > 1 && s.back() != ' ') s += ' ';
    s.append(n);
    after_number = true;
}

}  // namespace kry
