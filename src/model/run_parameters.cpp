/*
 * Turns text assignments such as "plid=50" from script lines into typed run parameters and checks
 * the two that hybrid levels depend on. The setter passes over the lines once, trying each
 * parameter name on each line through the line scanner, which hands back both a text and a number.
 * A per-parameter source flag decides whether a found value is stored, so values set before the
 * call survive. The hybrid check reads only the stored result, so it belongs after command line
 * and script lines have been applied.
 */
#include "model/run_parameters.hpp"

#include <cmath>
#include <limits>

#include "core/run_end.hpp"
#include "core/termination.hpp"
#include "core/text.hpp"
#include "recio/four_char_code.hpp"

namespace kry {

// Padding first guarantees that characters 2 to 5 exist even for a short or empty field; substr(1,
// 4) would throw on an empty one.
int32_t code_of_tail(std::string_view field5) {
    std::string f = pad(field5, 5);
    return char_code(std::string_view(f).substr(1, 4));
}

void require_hybrid_parameters(Out& out, const RunParameters& mp, std::string_view routine, int plid_code,
                               int coord_code) {
    // Written as a negated comparison so that NaN is refused along with zero, negatives and the
    // unset -1.
    if (!(mp.plid > 0.0)) {
        out.say(routine, ": plid requires a value.");
        out.say("Specify plid on the command line (e.g. plid=50)");
        terminate_run(out, routine, plid_code);
    }
    // The code is what the coefficients are computed from; unset it is -1,
    // given as blanks the code of four blanks.
    if (mp.icoord == -1 || mp.icoord == char_code("    ")) {
        out.say(routine, ": coord requires a value.");
        out.say("Specify coord on command line (e.g. coord=ET15)");
        terminate_run(out, routine, coord_code);
    }
}

// Prepares the value twice: `adj` without leading blanks for the numeric test, `raw` with them for
// text. In `plid=50; coord=" ET15" # x`, a search for plid yields 50, and one for coord yields "
// ET15" with its leading blank.
ScriptValue script_value(Out& out, std::string_view vname, std::string_view strng) {
    ScriptValue r;
    std::string key = std::string(trim(vname)) + "=";
    if (!strng.empty() && strng.front() == '#') return r;
    // Cutting at "#" before the search keeps assignments inside a trailing comment from being
    // found.
    std::string_view usable = strng.substr(0, strng.find('#'));
    usable = trim_left(usable);
    auto at = usable.find(key);
    if (at == std::string_view::npos) return r;
    std::string_view from = usable.substr(at);
    std::string raw(from.substr(from.find('=') + 1));
    std::string adj(trim_left(raw));

    // Adjusted value: up to the first ';', outer quotes blanked.
    adj = std::string(trim_left(std::string_view(adj).substr(0, adj.find(';'))));
    if (!adj.empty() && adj.front() == '"') adj.front() = ' ';
    if (!adj.empty() && adj.front() == '\'') adj.front() = ' ';
    // Looks past trailing blanks, since a closing quote in a fixed-width line need not be the last
    // character.
    if (auto last = adj.find_last_not_of(' '); last != std::string::npos) {
        if (adj[last] == '"') adj[last] = ' ';
        if (adj[last] == '\'') adj[last] = ' ';
    }
    // Raw value: up to the first ';', a leading quote removed, a trailing one blanked.
    raw = raw.substr(0, raw.find(';'));
    if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) raw.erase(0, 1);
    if (auto last = raw.find_last_not_of(' '); last != std::string::npos) {
        if (raw[last] == '"' || raw[last] == '\'') raw[last] = ' ';
    }

    r.found = true;
    r.cval = std::string(trim_left(adj));
    if (all_of_chars(trim_right(r.cval), numeric_chars)) {
        if (!read_real(r.cval, r.rval)) {
            out.say("def_modpar:shvval: Internal read error", " on --> ", trim_right(r.cval),
                    " <-- in script line");
            out.say(trim_right(strng));
            abort_run();
        }
        return r;
    }
    r.rval = 0.0;
    // Leading blanks matter here: " ET15" fills the 5-character field so that its tail, the part
    // that gets coded, is "ET15".
    r.cval = std::string(trim_right(raw));
    return r;
}

namespace {

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. Values outside the int range are
// clamped, because casting them would be undefined; NaN fails the first test and gives the
// smallest int.
int round_half_away(double v) {
    double x = std::round(v);
    if (!(x >= std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (!(x <= std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(x);
}

}  // namespace

void set_parameters_from_script(Out& out, RunParameters& mp, const std::vector<std::string>& lines) {
    if (lines.empty()) {
        out.say("DEF_MODPAR: nlines=0");
        terminate_run(out, "DEF_MODPAR", -1);
    }
    struct RealParam {
        const char* name;
        double* value;
        ParamSource* src;
    };
    struct IntParam {
        const char* name;
        int* value;
        ParamSource* src;
    };
    for (const std::string& line : lines) {
        auto real_param = [&](RealParam p) {
            // Testing the source before scanning makes the earliest value win and also means a
            // later malformed number for a parameter already set is never read, so it cannot abort
            // the run.
            if (p.src->set()) return;
            ScriptValue r = script_value(out, p.name, line);
            if (!r.found) return;
            *p.value = r.rval;
            p.src->from_file = true;
        };
        auto text_param = [&](const char* name, std::string& value, int32_t& code,
                              ParamSource& src) {
            if (src.set()) return;
            ScriptValue r = script_value(out, name, line);
            if (!r.found) return;
            value = pad(r.cval, 5);
            // The code is derived from the padded text in the same step, so the two stay in
            // agreement; the hybrid check looks at the code alone.
            code = code_of_tail(value);
            src.from_file = true;
        };
        auto int_param = [&](IntParam p) {
            if (p.src->set()) return;
            ScriptValue r = script_value(out, p.name, line);
            if (!r.found) return;
            *p.value = round_half_away(r.rval);
            p.src->from_file = true;
        };
        real_param({"delt", &mp.delt, &mp.delt_src});
        real_param({"plid", &mp.plid, &mp.plid_src});
        text_param("coord", mp.coord, mp.icoord, mp.coord_src);
        text_param("moist", mp.moist, mp.imoist, mp.moist_src);
        real_param({"sref", &mp.sref, &mp.sref_src});
        real_param({"spow", &mp.spow, &mp.spow_src});
        int_param({"lay", &mp.lay, &mp.lay_src});
        int_param({"issp", &mp.issp, &mp.issp_src});
        int_param({"isgg", &mp.isgg, &mp.isgg_src});
        int_param({"israd", &mp.israd, &mp.israd_src});
        int_param({"isbeg", &mp.isbeg, &mp.isbeg_src});
        int_param({"istr", &mp.istr, &mp.istr_src});
    }
    // Printed on the first call only; later calls can still fill parameters that are unset, but do
    // so silently.
    if (!mp.modpar_called) {
        out.say("    delt=", mp.delt);
        out.say("    plid=", mp.plid);
        out.say("   coord=", trim_right(mp.coord));
        mp.modpar_called = true;
    }
}

}  // namespace kry
