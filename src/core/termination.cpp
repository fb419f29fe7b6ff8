#include "core/termination.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

#include "core/run_end.hpp"
#include "core/text.hpp"

namespace kry {

std::string termination_banner(std::string_view name, int code) {
    std::string_view nm = trim_right(name);
    std::size_t lename = nm.empty() ? 1 : nm.size();
    std::string shown = pad(nm, lename);
    char fill = code >= 0 ? '-' : '*';
    std::string s = "0";
    s.append(8, fill);
    s += "  END  ";
    s += shown;
    s += ' ';
    if (lename < 81) s.append(81 - lename, fill);
    s += fmt::format("{:>8}", code);
    return s;
}

void terminate_run(Out& out, std::string_view name, int code) { terminate_run(out, name, code, std::string()); }

void terminate_run(Out& out, std::string_view name, int code, std::string hint) {
    out.line(termination_banner(name, code));
    out.say("0Closing data I/O units");
    out.flush();
    if (!hint.empty()) out.hint(hint);
    // A negative code reports a failure, so it must never end with status 0,
    // whatever its size: codes made from a count can fall below -100.
    throw RunEnd(Ending::terminated, code < 0 ? status_abort : status_ok);
}

}  // namespace kry
