#include "driver/cmdline.hpp"

#include <array>
#include <functional>

#include "core/run_end.hpp"
#include "core/termination.hpp"
#include "driver/help.hpp"
#include "core/text.hpp"

namespace kry {

std::vector<std::string> str2list(std::string_view strng, std::size_t lword, char delim,
                                  std::size_t nlmax) {
    std::vector<std::string> list;
    if (is_blank(strng)) return list;
    std::string work(trim_right(strng));
    if (work.back() != delim) work += delim;
    while (list.size() < nlmax && !is_blank(work)) {
        work = std::string(trim_left(work));
        auto p = work.find(delim);
        if (p == 0) {
            list.push_back(std::string(lword, ' '));
        } else if (p == std::string::npos) {
            break;
        } else {
            list.push_back(pad(std::string_view(work).substr(0, p), lword));
        }
        work = work.substr(p + 1);
    }
    return list;
}

std::string derive_outfile(const RunOptions& opt) {
    std::string base = is_blank(opt.outfbase) ? opt.kryfile : opt.outfbase;
    return std::string(trim(base)) + ".nc";
}

namespace {

constexpr std::size_t clarg_width = 256;

struct Parser {
    RunContext& ctx;
    const std::vector<std::string>& args;
    std::size_t i = 0;

    Out& out() { return ctx.out; }
    RunOptions& opt() { return ctx.opt; }

    // A name that would be cut to fit the 256-character field is refused:
    // a cut name could open or overwrite another file.
    void check_file_name_length(std::string_view name) {
        if (trim(name).size() > clarg_width) {
            out().say("kry2nc_driver: ***ERROR file name longer than 256 characters: ",
                      trim(name).substr(0, clarg_width), "...");
            stop_run();
        }
    }

    // Value of "-o", "-m", "-v", "-s": attached, or the next argument.
    std::string option_value(std::string_view clarg, std::string_view full, char letter,
                             bool is_file_name) {
        std::string v(trim(clarg.substr(2)));
        if (!v.empty()) {
            if (is_file_name) check_file_name_length(std::string_view(full).substr(2));
            return v;
        }
        if (i + 1 >= args.size() || (!args[i + 1].empty() && args[i + 1][0] == '-')) {
            out().say("kry2nc_driver: ", std::string("Command line option -") + letter +
                                             " requires an argument");
            stop_run();
        }
        ++i;
        if (is_file_name) check_file_name_length(args[i]);
        return std::string(trim(std::string_view(args[i]).substr(
            0, std::min(args[i].size(), clarg_width))));
    }

    static std::string unquote_list(std::string v) {
        if (!v.empty() && (v.front() == '"' || v.front() == '\'')) v.front() = ' ';
        if (!v.empty() && (v.back() == '"' || v.back() == '\'')) v.back() = ' ';
        return v;
    }

    void forecast_preset(bool ForecastFlags::*flag1, bool ForecastFlags::*flag2 = nullptr) {
        ForecastFlags& f = opt().forecast;
        f.*flag1 = true;
        if (flag2) f.*flag2 = true;
        f.chfp_forecast = true;
        opt().ensemble = 10;
        opt().add_ensemble = true;
        opt().use_pressure_levs = true;
        ctx.modpar.time_udunits = false;
        opt().uniform_lat = true;
        opt().offset_lon = false;
        opt().offset_lat = false;
        opt().overlap_lon = false;
        opt().invert_ycoord = true;
    }

    // "-ocn_data" and "-OCN": ocean grids and raw level codes.
    void ocean_data() {
        ctx.modpar.ocn_data = true;
        ctx.modpar.ocn_data_src.from_cmdl = true;
        opt().assume_ocn_hgrid = true;
        opt().use_raw_ibuf4 = true;
        opt().assume_atm_hgrid = false;
    }

    void option(std::string_view a, std::string_view full) {
        RunOptions& o = opt();
        ModPar& mp = ctx.modpar;
        auto is = [&](std::string_view text) { return starts_with(a, text); };
        if (is("-h")) usage(out(), 0);
        if (is("-atm_data")) {
            mp.atm_data = true;
            mp.atm_data_src.from_cmdl = true;
        } else if (is("-ocn_data")) {
            ocean_data();
        } else if (is("-golon")) {
            o.offset_lon = true;
        } else if (is("-golat")) {
            o.offset_lat = true;
        } else if (is("-go")) {
            o.offset_lon = o.offset_lat = true;
        } else if (is("-gu")) {
            o.uniform_lat = true;
        } else if (is("-gr")) {
            o.overlap_lon = false;
        } else if (is("-gx")) {
            o.offset_lon = o.offset_lat = o.uniform_lat = true;
            o.overlap_lon = false;
        } else if (is("-pl")) {
            o.interp_pl = true;
        } else if (is("-d")) {
            ++o.verbose;
        } else if (is("-base_levs")) {
            o.use_base_levs = true;
        } else if (is("-raw_levs")) {
            o.use_raw_ibuf4 = true;
        } else if (is("-raw_time")) {
            mp.time_udunits = false;
        } else if (is("-no_abz")) {
            o.add_abz = false;
        } else if (is("-no_atm_hgrid")) {
            o.assume_atm_hgrid = false;
        } else if (a == "-notxt") {
            mp.copy_txt_info = false;
        } else if (is("-OCN")) {
            ocean_data();
        } else if (is("-all_time")) {
            o.always_add_time_coord = true;
        } else if (is("-pressure_levs")) {
            o.use_pressure_levs = true;
        } else if (is("-CF")) {
            o.cf_compliant = true;
        } else if (is("-nocd")) {
            o.add_char_rec = o.add_data_rec = false;
        } else if (is("-lfs")) {
            o.add_lfs = true;
        } else if (is("-nouv")) {
            o.add_uv = false;
        } else if (is("-nounlimdim")) {
            o.with_unlimdim = false;
        } else if (is("-reverse_lat")) {
            o.invert_ycoord = true;
        } else if (is("-no_data_licence")) {
            o.add_data_licence = false;
        } else if (is("-chfp2a")) {
            forecast_preset(&ForecastFlags::chfp2a_forecast);
        } else if (is("-chfp2b")) {
            forecast_preset(&ForecastFlags::chfp2b_forecast);
        } else if (is("-chfp2c")) {
            forecast_preset(&ForecastFlags::chfp2c_forecast);
        } else if (is("-chfp2d")) {
            forecast_preset(&ForecastFlags::chfp2d_forecast);
        } else if (is("-IceHFP")) {
            forecast_preset(&ForecastFlags::icehfp_forecast);
        } else if (is("-SHFPhi")) {
            forecast_preset(&ForecastFlags::shfp_forecast, &ForecastFlags::shfphi_forecast);
        } else if (is("-SHFPlo")) {
            forecast_preset(&ForecastFlags::shfp_forecast, &ForecastFlags::shfplo_forecast);
        } else if (a == "-nmme2c") {
            forecast_preset(&ForecastFlags::nmme2c_forecast);
        } else if (a == "-nmme2d") {
            forecast_preset(&ForecastFlags::nmme2d_forecast);
        } else if (is("-o")) {
            std::string v = option_value(a, full, 'o', true);
            if (v.size() >= 3 && v.compare(v.size() - 3, 3, ".nc") == 0)
                v.resize(std::max<std::size_t>(v.size() - 3, 1));
            o.outfbase = v;
        } else if (is("-m")) {
            o.usr_meta_file = option_value(a, full, 'm', true);
            o.have_usr_meta = true;
        } else if (is("-tname=")) {
            o.time_long_name = dequoted_text(a.substr(7));
        } else if (is("-tunits=")) {
            o.time_units = dequoted_text(a.substr(8));
        } else if (is("-v")) {
            std::string v = unquote_list(option_value(a, full, 'v', false));
            auto names = str2list(v, 4, ' ', nvar_usr_max);
            if (names.empty()) {
                out().say("kry2nc_driver: ", "no variable names found in vlist");
                stop_run();
            }
            for (auto& n : names) n = rjust(n, 4);
            o.vlist = std::move(names);
        } else if (is("-s")) {
            std::string v = unquote_list(option_value(a, full, 's', false));
            auto labels = str2list(v, 64, ',', nvar_usr_max);
            if (labels.empty()) {
                out().say("kry2nc_driver: ", "no variable names found in slist");
                stop_run();
            }
            for (auto& l : labels) l = std::string(trim_right(l));
            o.slist = std::move(labels);
        } else {
            out().say("kry2nc_driver: Unknown command line option ", a);
            usage(out(), -1);
        }
    }

    static std::string dequoted_text(std::string_view rest) {
        std::string t(trim(rest.substr(0, 128)));
        for (char& c : t)
            if (c == '"') c = ' ';
        return std::string(trim(t));
    }

    void assignment(std::string_view a) {
        auto eq = a.find('=');
        std::string name(trim(a.substr(0, eq)));
        std::string value(trim(a.substr(eq + 1)));
        std::string shown = name + "=" + value;
        RunOptions& o = opt();
        ModPar& mp = ctx.modpar;

        auto numeric = [&]() {
            if (!all_of_chars(value, numeric_chars)) {
                out().say("kry2nc: Invalid command line arg --> ", shown, " <--");
                abort_run();
            }
        };
        auto read_error = [&]() {
            out().say("kry2nc: Internal read error processing --> ", shown, " <--");
            abort_run();
        };
        auto real_value = [&](double& target) {
            numeric();
            if (!read_real(value, target)) read_error();
        };
        auto int_value = [&](int& target) {
            numeric();
            if (!read_int(value, target)) read_error();
        };

        if (name == "delt") {
            real_value(mp.delt);
            mp.delt_src.from_cmdl = true;
        } else if (name == "plid") {
            real_value(mp.plid);
            mp.plid_src.from_cmdl = true;
        } else if (name == "coord") {
            mp.coord = rjust(value.substr(0, 5), 5);
            mp.icoord = code_of_tail(mp.coord);
            mp.coord_src.from_cmdl = true;
        } else if (name == "moist") {
            mp.moist = rjust(value.substr(0, 5), 5);
            mp.moist_src.from_cmdl = true;
        } else if (name == "sref") {
            real_value(mp.sref);
            mp.sref_src.from_cmdl = true;
        } else if (name == "spow") {
            real_value(mp.spow);
            mp.spow_src.from_cmdl = true;
        } else if (name == "lay") {
            int_value(mp.lay);
            mp.lay_src.from_cmdl = true;
        } else if (name == "nvar_max") {
            int_value(o.nvar_max);
        } else if (name == "nvidx_max") {
            int_value(o.nvidx_max);
        } else if (name == "nrec_max") {
            int_value(o.nrec_max);
        } else if (name == "time_offset") {
            real_value(mp.time_offset);
        } else if (name == "ensemble") {
            if (!all_of_chars(value, "0123456789")) {
                out().say("kry2nc: ensemble=", value, " must be assigned a positive integer");
                abort_run();
            }
            if (!read_int(value, o.ensemble)) read_error();
            o.add_ensemble = true;
        } else if (name == "sc") {
            real_value(o.chfp_sc_val);
        } else {
            out().say("kry2nc: Unrecognized command line arg --> ", shown, " <--");
            abort_run();
        }
    }

    void file_name(std::string_view a, std::string_view full) {
        if (opt().kryfile.empty() && !got_file) {
            check_file_name_length(full);
            opt().kryfile = std::string(a);
            got_file = true;
            return;
        }
        out().say("kry2nc_driver: ", "Found a second file name on command line");
        out().say("   ", a);
        out().say("   Only one file name is allowed");
        usage(out(), -2);
    }

    bool got_file = false;

    void run() {
        if (args.empty()) {
            out().say("kry2nc_driver: There must be at least one", " filename on the command line");
            usage(out(), -3);
        }
        for (i = 0; i < args.size(); ++i) {
            const std::string& full = args[i];
            std::string clarg(trim_right(std::string_view(full).substr(
                0, std::min(full.size(), clarg_width))));
            if (!clarg.empty() && clarg[0] == '-') {
                option(clarg, full);
            } else if (clarg.find('=') != std::string::npos) {
                assignment(clarg);
            } else {
                file_name(clarg, full);
            }
        }
        if (!got_file) {
            out().say("kry2nc_driver: There must be at least one", " filename on the command line");
            usage(out(), -4);
        }
    }
};

}  // namespace

void parse_command_line(RunContext& ctx, const std::vector<std::string>& args) {
    Parser p{ctx, args};
    p.run();
}

}  // namespace kry
