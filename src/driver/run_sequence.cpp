#include "driver/run_sequence.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

#include "driver/cmdline.hpp"
#include "driver/run_end.hpp"
#include "driver/termination.hpp"
#include "driver/text.hpp"

namespace kry {

int derive_wind_flags(RunOptions& opt) {
    if (opt.vlist.empty()) return 0;
    auto has = [&](std::string_view n) {
        return std::any_of(opt.vlist.begin(), opt.vlist.end(),
                           [&](const std::string& v) { return trim(v) == n; });
    };
    opt.keep_vort = has("VORT") || has("P");
    opt.keep_div = has("DIV") || has("C");
    opt.add_uv = has("U") || has("V");
    int appended = 0;
    if (opt.add_uv) {
        for (const char* n : {"P", "VORT"}) {
            if (!has(n)) {
                opt.vlist.push_back(rjust(n, 4));
                ++appended;
                opt.add_vort = true;
            }
        }
        for (const char* n : {"C", "DIV"}) {
            if (!has(n)) {
                opt.vlist.push_back(rjust(n, 4));
                ++appended;
                opt.add_div = true;
            }
        }
    }
    return appended;
}

namespace {

void report_selection(Out& out, const RunOptions& opt) {
    if (!opt.slist.empty()) {
        out.say("The following superlabled sets will be converted:");
        for (const auto& l : opt.slist) out.say(trim(l));
    }
    if (!opt.vlist.empty()) {
        out.say("The following subset of variables will be converted:");
        std::string line;
        for (std::size_t i = 0; i < opt.vlist.size(); ++i) {
            line += ' ';
            line += pad(opt.vlist[i], 4);
            if ((i + 1) % 20 == 0 || i + 1 == opt.vlist.size()) {
                out.line(line);
                line.clear();
            }
        }
    }
}

}  // namespace

void check_request_limits(Out& out, const RunOptions& opt) {
    long long sum = static_cast<long long>(opt.vlist.size()) + static_cast<long long>(opt.slist.size());
    if (sum > opt.nvar_max) {
        out.say("kry2nc_driver ***ERROR Number of user requested ",
                "variables exceeds nvar_max=", opt.nvar_max);
        out.say("   User has requested ", sum, " variables");
        stop_run();
    }
    if (sum > nvar_usr_max) {
        out.say("kry2nc_driver ***ERROR Number of user requested ",
                "variables exceeds nvar_usr_max=", nvar_usr_max);
        out.say("   User has requested ", sum, " variables");
        stop_run();
    }
}

void run_kry2nc(RunContext& ctx, const std::vector<std::string>& args) {
    Out& out = ctx.out;
    RunOptions& opt = ctx.opt;

    // 1. Command line.
    parse_command_line(ctx, args);

    // 4. Open the input.
    out.say("======================================================");
    out.say("kry2nc_driver: processing ", opt.kryfile);
    std::FILE* in = std::fopen(opt.kryfile.c_str(), "rb");
    if (!in) {
        out.say("kry2nc_driver ***ERROR opening ", opt.kryfile);
        stop_run();
    }
    std::fclose(in);

    // 5.-7. Selection report, wind flags, request limits.
    report_selection(out, opt);
    derive_wind_flags(opt);
    check_request_limits(out, opt);

    // 14. Normal end.
}

}  // namespace kry
