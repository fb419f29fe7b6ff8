/*
 * Turns the argument list into settings in the RunContext. Parser::run walks the arguments by one
 * shared index and sorts them by shape: a leading '-' makes an option, otherwise a '=' makes an
 * assignment, and the rest is the input file name. Options and assignments are looked up in two
 * constant tables, whose functions write straight into ctx.opt and ctx.params, so a later argument
 * overwrites what an earlier one set in the same field. A bad argument ends the run where it is
 * found, after the ones before it have been applied.
 */
#include "driver/cmdline.hpp"

#include <array>
#include <functional>

#include "core/run_end.hpp"
#include "core/termination.hpp"
#include "driver/help.hpp"
#include "driver/spec_grid_arg.hpp"
#include "driver/storage_args.hpp"
#include "core/text.hpp"
#include "timecal/step_label_date.hpp"

namespace kry {

// Works on a copy that ends with a delimiter, so that the last word is found by the same search as
// the others. An empty item gives a word of lword blanks: "a,,b" split at ',' gives "a", a blank
// word and "b", while "a," gives just "a". Words past nlmax are dropped without a message, and a
// blank input gives an empty list.
std::vector<std::string> split_list(std::string_view strng, std::size_t lword, char delim,
                                  std::size_t nlmax) {
    std::vector<std::string> list;
    if (is_blank(strng)) return list;
    std::string work(trim_right(strng));
    if (work.back() != delim) work += delim;
    while (list.size() < nlmax && !is_blank(work)) {
        // With a blank as delimiter this swallows runs of blanks, so "T  U" gives two words and no
        // blank one between them.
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

std::string derive_outfile(const FileOptions& files) {
    std::string base = is_blank(files.outfbase) ? files.kryfile : files.outfbase;
    return std::string(trim(base)) + ".nc";
}

namespace {

constexpr std::size_t clarg_width = 256;

// Holds references to the context and the arguments, so both must outlive it. option() and
// assignment() are defined after the tables, whose functions need the complete type.
struct Parser {
    RunContext& ctx;
    const std::vector<std::string>& args;
    // Index of the argument being handled. option_value() steps it once more when it takes the
    // next argument as a value, so that run() does not read the value again as a file name.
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
        // Two characters are skipped because the options served here are a dash and one letter:
        // "-oout" gives "out".
        std::string v(trim(clarg.substr(2)));
        if (!v.empty()) {
            if (is_file_name) check_file_name_length(std::string_view(full).substr(2));
            return v;
        }
        // A next argument that begins with '-' counts as a missing value, so "-o -d" ends the run,
        // while an empty one is taken as an empty value. The lines below rely on stop_run() not
        // coming back.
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

    // Handles quotes that reach the program as part of the value. A quote at either end becomes a
    // blank, which split_list trims; the two need not match, and quotes inside stay.
    static std::string unquote_list(std::string v) {
        if (!v.empty() && (v.front() == '"' || v.front() == '\'')) v.front() = ' ';
        if (!v.empty() && (v.back() == '"' || v.back() == '\'')) v.back() = ' ';
        return v;
    }

    // Sets plain fields that other arguments can set too, so their order counts: "-nmme2c
    // ensemble=20" leaves ensemble at 20, "ensemble=20 -nmme2c" leaves it at 10.
    void forecast_preset(ForecastPreset preset) {
        opt().meta.forecast.add(preset);
        opt().output.ensemble = 10;
        opt().output.add_ensemble = true;
        opt().levels.use_pressure_levs = true;
        ctx.params.time_udunits = false;
        opt().grid.uniform_lat = true;
        opt().grid.offset_lon = false;
        opt().grid.offset_lat = false;
        opt().grid.overlap_lon = false;
        opt().output.invert_ycoord = true;
    }

    // "-ocn_data" and "-OCN": ocean grids and raw level codes.
    void ocean_data() {
        ctx.params.ocn_data = true;
        ctx.params.ocn_data_src.from_cmdl = true;
        opt().grid.assume_ocn_hgrid = true;
        opt().levels.use_raw_ibuf4 = true;
        opt().grid.assume_atm_hgrid = false;
    }

    void option(std::string_view a, std::string_view full);

    // Takes at most 128 characters, counted before the quotes go. Double quotes inside the text
    // become blanks too; those at the ends are then trimmed away as blanks.
    static std::string dequoted_text(std::string_view rest) {
        std::string t(trim(rest.substr(0, 128)));
        for (char& c : t)
            if (c == '"') c = ' ';
        return std::string(trim(t));
    }

    void assignment(std::string_view a);

    // A kryfile set before the walk counts as the first name, so a name on the command line is
    // then refused as the second. The length is checked on full, since a has already been cut.
    void file_name(std::string_view a, std::string_view full) {
        if (opt().files.kryfile.empty() && !got_file) {
            check_file_name_length(full);
            opt().files.kryfile = std::string(a);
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
            // The dash is tested first, so "-zip=4" is an option although it holds a '='. A file
            // whose name begins with '-' can be given as "./-name"; one that holds '=' is read as
            // an assignment.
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

// The options in the order they are tried: the first rule whose text begins
// the argument (or, for a whole-argument rule, equals it) applies, so a
// longer option must come before any shorter one that begins it.
enum class Match { prefix, whole };

struct OptionRule {
    std::string_view text;
    Match match;
    void (*apply)(Parser& p, std::string_view arg, std::string_view full);
};

// Order matters where one text begins another: "-golon" stands before "-go", which would set the
// latitude offset too, and "-ocn_data" before "-o", which would take "cn_data" as the output name.
// What follows a prefix counts only if the function reads it, so "-dd" raises verbose by one and
// "-d -d" by two.
constexpr OptionRule option_rules[] = {
    {"-h", Match::prefix, [](Parser& p, auto, auto) { usage(p.out(), 0); }},
    {"-atm_data", Match::prefix,
     [](Parser& p, auto, auto) {
         p.ctx.params.atm_data = true;
         p.ctx.params.atm_data_src.from_cmdl = true;
     }},
    {"-ocn_data", Match::prefix, [](Parser& p, auto, auto) { p.ocean_data(); }},
    {"-golon", Match::prefix, [](Parser& p, auto, auto) { p.opt().grid.offset_lon = true; }},
    {"-golat", Match::prefix, [](Parser& p, auto, auto) { p.opt().grid.offset_lat = true; }},
    {"-go", Match::prefix, [](Parser& p, auto, auto) { p.opt().grid.offset_lon = p.opt().grid.offset_lat = true; }},
    {"-gu", Match::prefix, [](Parser& p, auto, auto) { p.opt().grid.uniform_lat = true; }},
    {"-gr", Match::prefix, [](Parser& p, auto, auto) { p.opt().grid.overlap_lon = false; }},
    {"-gx", Match::prefix,
     [](Parser& p, auto, auto) {
         RunOptions& o = p.opt();
         o.grid.offset_lon = o.grid.offset_lat = o.grid.uniform_lat = true;
         o.grid.overlap_lon = false;
     }},
    {"-pl", Match::prefix, [](Parser& p, auto, auto) { p.opt().levels.interp_pl = true; }},
    {"-d", Match::prefix, [](Parser& p, auto, auto) { ++p.opt().run.verbose; }},
    {"-base_levs", Match::prefix, [](Parser& p, auto, auto) { p.opt().levels.use_base_levs = true; }},
    {"-raw_levs", Match::prefix, [](Parser& p, auto, auto) { p.opt().levels.use_raw_ibuf4 = true; }},
    {"-raw_time", Match::prefix, [](Parser& p, auto, auto) { p.ctx.params.time_udunits = false; }},
    {"-no_abz", Match::prefix, [](Parser& p, auto, auto) { p.opt().levels.add_abz = false; }},
    {"-no_atm_hgrid", Match::prefix, [](Parser& p, auto, auto) { p.opt().grid.assume_atm_hgrid = false; }},
    {"-notxt", Match::whole, [](Parser& p, auto, auto) { p.ctx.params.copy_txt_info = false; }},
    {"-OCN", Match::prefix, [](Parser& p, auto, auto) { p.ocean_data(); }},
    {"-all_time", Match::prefix, [](Parser& p, auto, auto) { p.opt().time.always_add_time_coord = true; }},
    {"-pressure_levs", Match::prefix, [](Parser& p, auto, auto) { p.opt().levels.use_pressure_levs = true; }},
    {"-CF", Match::prefix, [](Parser& p, auto, auto) { p.opt().meta.cf_compliant = true; }},
    {"-time_labels=", Match::prefix,
     [](Parser& p, std::string_view a, auto) {
         // 13 is the length of "-time_labels=". The layout is tested before it is stored, so an
         // unknown one ends the run here.
         std::string layout(trim(a.substr(13)));
         if (step_label_period(layout) == StepLabelPeriod::unknown) {
             p.out().say("kry2nc_driver: Unknown time label layout ", layout);
             stop_run();
         }
         p.opt().time.time_labels = layout;
     }},
    {"-nocd", Match::prefix, [](Parser& p, auto, auto) { p.opt().output.add_char_rec = p.opt().output.add_data_rec = false; }},
    {"-lfs", Match::prefix, [](Parser& p, auto, auto) { p.opt().output.add_lfs = true; }},
    {"-nouv", Match::prefix, [](Parser& p, auto, auto) { p.opt().transforms.add_uv = false; }},
    {"-nounlimdim", Match::prefix, [](Parser& p, auto, auto) { p.opt().output.with_unlimdim = false; }},
    {"-reverse_lat", Match::prefix, [](Parser& p, auto, auto) { p.opt().output.invert_ycoord = true; }},
    {"-no_data_licence", Match::prefix, [](Parser& p, auto, auto) { p.opt().meta.add_data_licence = false; }},
    {"-chfp2a", Match::prefix, [](Parser& p, auto, auto) { p.forecast_preset(ForecastPreset::chfp2a); }},
    {"-chfp2b", Match::prefix, [](Parser& p, auto, auto) { p.forecast_preset(ForecastPreset::chfp2b); }},
    {"-chfp2c", Match::prefix, [](Parser& p, auto, auto) { p.forecast_preset(ForecastPreset::chfp2c); }},
    {"-chfp2d", Match::prefix, [](Parser& p, auto, auto) { p.forecast_preset(ForecastPreset::chfp2d); }},
    {"-IceHFP", Match::prefix, [](Parser& p, auto, auto) { p.forecast_preset(ForecastPreset::icehfp); }},
    {"-SHFPhi", Match::prefix, [](Parser& p, auto, auto) { p.forecast_preset(ForecastPreset::shfphi); }},
    {"-SHFPlo", Match::prefix, [](Parser& p, auto, auto) { p.forecast_preset(ForecastPreset::shfplo); }},
    {"-nmme2c", Match::whole, [](Parser& p, auto, auto) { p.forecast_preset(ForecastPreset::nmme2c); }},
    {"-nmme2d", Match::whole, [](Parser& p, auto, auto) { p.forecast_preset(ForecastPreset::nmme2d); }},
    {"-o", Match::prefix,
     [](Parser& p, std::string_view a, std::string_view full) {
         std::string v = p.option_value(a, full, 'o', true);
         // derive_outfile adds ".nc" again, so "out.nc" is kept as "out". At least one character
         // stays: ".nc" becomes ".", since an empty base would make derive_outfile use the input
         // name.
         if (v.size() >= 3 && v.compare(v.size() - 3, 3, ".nc") == 0) v.resize(std::max<std::size_t>(v.size() - 3, 1));
         p.opt().files.outfbase = v;
     }},
    {"-m", Match::prefix,
     [](Parser& p, std::string_view a, std::string_view full) {
         p.opt().files.usr_meta_file = p.option_value(a, full, 'm', true);
         p.opt().files.have_usr_meta = true;
     }},
    {"-tname=", Match::prefix,
     [](Parser& p, std::string_view a, auto) { p.opt().time.time_long_name = Parser::dequoted_text(a.substr(7)); }},
    {"-tunits=", Match::prefix,
     [](Parser& p, std::string_view a, auto) { p.opt().time.time_units = Parser::dequoted_text(a.substr(8)); }},
    {"-v", Match::prefix,
     [](Parser& p, std::string_view a, std::string_view full) {
         // The names are split at blanks, so several of them need quotes in the shell: -v "T U"
         // gives two names. Longer names are cut to four characters.
         auto names = split_list(Parser::unquote_list(p.option_value(a, full, 'v', false)), 4, ' ', nvar_usr_max);
         if (names.empty()) {
             p.out().say("kry2nc_driver: ", "no variable names found in vlist");
             stop_run();
         }
         // split_list has padded the names on the right, as in "T   "; vlist takes them after
         // rjust instead.
         for (auto& n : names) n = rjust(n, 4);
         p.opt().selection.vlist = std::move(names);
     }},
    // These two before "-s", which begins them; -space_needed only as the
    // whole argument, so that every other argument beginning with -s is
    // still a super label list.
    {"-space_needed", Match::whole, [](Parser& p, auto, auto) { p.opt().run.space_needed = true; }},
    {"-spec_grid", Match::prefix,
     [](Parser& p, std::string_view a, auto) { p.opt().transforms.spec_grid = spec_grid_option_value(p.out(), a); }},
    {"-s", Match::prefix,
     [](Parser& p, std::string_view a, std::string_view full) {
         // Split at commas, so a label may hold blanks: "cloud water, T" gives "cloud water" and
         // "T". An empty item between two commas stays as an empty label.
         auto labels = split_list(Parser::unquote_list(p.option_value(a, full, 's', false)), 64, ',', nvar_usr_max);
         if (labels.empty()) {
             p.out().say("kry2nc_driver: ", "no variable names found in slist");
             stop_run();
         }
         for (auto& l : labels) l = std::string(trim_right(l));
         p.opt().selection.slist = std::move(labels);
     }},
    // NetCDF-4 storage. No option above begins these names, so they take
    // nothing from the prefix matching of the others.
    {"-nc4", Match::whole, [](Parser& p, auto, auto) { p.opt().output.storage.nc4 = true; }},
    {"-zip=", Match::prefix,
     [](Parser& p, std::string_view a, auto) {
         p.opt().output.storage.zip = ranged_option_value(p.out(), "-zip", a.substr(5), 1, 9);
     }},
    {"-keepbits=", Match::prefix,
     [](Parser& p, std::string_view a, auto) {
         p.opt().output.storage.keepbits = ranged_option_value(p.out(), "-keepbits", a.substr(10), 1, 23);
     }},
    // The number follows "=", which must be there: "-threads8" is no 8.
    {"-threads", Match::prefix,
     [](Parser& p, std::string_view a, auto) {
         // For a bare "-threads" rest is empty and is refused by the test for "=", ahead of
         // rest.substr(1), which would throw on an empty view.
         const std::string_view rest = a.substr(8);
         if (!rest.starts_with('=')) refuse_option_value(p.out(), "-threads", rest, 1, max_threads);
         p.opt().run.threads = ranged_option_value(p.out(), "-threads", rest.substr(1), 1, max_threads);
     }},
    // The progress line on a terminal (standard error), off.
    {"-noprogress", Match::whole, [](Parser& p, auto, auto) { p.opt().run.show_progress = false; }},
    {"-noscratch", Match::whole, [](Parser& p, auto, auto) { p.opt().run.noscratch = true; }},
};

// A whole rule compares with the trimmed argument, so "-nc4x" matches no rule and ends as unknown,
// while "-lfsx" is taken as "-lfs".
void Parser::option(std::string_view a, std::string_view full) {
    for (const OptionRule& r : option_rules) {
        if (r.match == Match::whole ? a == r.text : starts_with(a, r.text)) {
            r.apply(*this, a, full);
            return;
        }
    }
    out().say("kry2nc_driver: Unknown command line option ", a);
    usage(out(), -1);
}

// One "vname=value" assignment being applied.
struct Assignment {
    Parser& p;
    std::string value;
    std::string shown;  // name=value, for messages

    // Looks at single characters, not at the form of the number. Permitted characters in an
    // impossible order pass here and end in read_error() when read_real or read_int rejects them.
    void numeric() const {
        if (!all_of_chars(value, numeric_chars)) {
            p.out().say("kry2nc: Invalid command line arg --> ", shown, " <--");
            abort_run();
        }
    }
    [[noreturn]] void read_error() const {
        p.out().say("kry2nc: Internal read error processing --> ", shown, " <--");
        abort_run();
    }
    void real(double& target) const {
        numeric();
        if (!read_real(value, target)) read_error();
    }
    void integer(int& target) const {
        numeric();
        if (!read_int(value, target)) read_error();
    }
    // A run parameter from the command line, which no file value overrides.
    void real_parameter(double& target, ParamSource& src) const {
        real(target);
        src.from_cmdl = true;
    }
    // A four-character code, right-justified after its first character.
    std::string code5() const { return rjust(value.substr(0, 5), 5); }
};

// Names are compared whole, unlike the prefix options, so the order of the table is free and
// "delta=1" does not fall to "delt".
struct AssignmentRule {
    std::string_view name;
    void (*apply)(const Assignment& a, RunOptions& o, RunParameters& mp);
};

constexpr AssignmentRule assignment_rules[] = {
    {"delt", [](const Assignment& a, RunOptions&, RunParameters& mp) { a.real_parameter(mp.delt, mp.delt_src); }},
    {"plid", [](const Assignment& a, RunOptions&, RunParameters& mp) { a.real_parameter(mp.plid, mp.plid_src); }},
    {"coord",
     [](const Assignment& a, RunOptions&, RunParameters& mp) {
         // icoord is worked out from the text just stored, so the two must be set together and in
         // this order. code5 takes at most five characters of the value.
         mp.coord = a.code5();
         mp.icoord = code_of_tail(mp.coord);
         mp.coord_src.from_cmdl = true;
     }},
    {"moist",
     [](const Assignment& a, RunOptions&, RunParameters& mp) {
         mp.moist = a.code5();
         mp.moist_src.from_cmdl = true;
     }},
    {"sref", [](const Assignment& a, RunOptions&, RunParameters& mp) { a.real_parameter(mp.sref, mp.sref_src); }},
    {"spow", [](const Assignment& a, RunOptions&, RunParameters& mp) { a.real_parameter(mp.spow, mp.spow_src); }},
    {"lay",
     [](const Assignment& a, RunOptions&, RunParameters& mp) {
         a.integer(mp.lay);
         mp.lay_src.from_cmdl = true;
     }},
    {"nvar_max", [](const Assignment& a, RunOptions& o, RunParameters&) { a.integer(o.selection.nvar_max); }},
    {"nvidx_max", [](const Assignment& a, RunOptions& o, RunParameters&) { a.integer(o.selection.nvidx_max); }},
    {"nrec_max", [](const Assignment& a, RunOptions& o, RunParameters&) { a.integer(o.selection.nrec_max); }},
    {"time_offset", [](const Assignment& a, RunOptions&, RunParameters& mp) { a.real(mp.time_offset); }},
    {"ensemble",
     [](const Assignment& a, RunOptions& o, RunParameters&) {
         // Stricter than integer(): digits alone are let through, so "ensemble=-3" ends with a
         // message of its own before read_int sees it.
         if (!all_of_chars(a.value, "0123456789")) {
             a.p.out().say("kry2nc: ensemble=", a.value, " must be assigned a positive integer");
             abort_run();
         }
         if (!read_int(a.value, o.output.ensemble)) a.read_error();
         o.output.add_ensemble = true;
     }},
    {"sc", [](const Assignment& a, RunOptions& o, RunParameters&) { a.real(o.meta.chfp_sc_val); }},
};

// Splits at the first '=', so "coord=a=b" has the value "a=b"; run() calls this only for arguments
// that hold one. Blanks around name and value are trimmed, so "delt = 900" works as one argument.
void Parser::assignment(std::string_view arg) {
    const auto eq = arg.find('=');
    const std::string name(trim(arg.substr(0, eq)));
    const std::string value(trim(arg.substr(eq + 1)));
    const Assignment a{*this, value, name + "=" + value};
    for (const AssignmentRule& r : assignment_rules) {
        if (r.name == name) {
            r.apply(a, opt(), ctx.params);
            return;
        }
    }
    out().say("kry2nc: Unrecognized command line arg --> ", a.shown, " <--");
    abort_run();
}

}  // namespace

// kryfile must be empty on entry, or the file name in args is refused as a second one. The command
// text is stored last, from the uncut arguments; plan_dataset replaces both kryfile and the text
// afterwards.
void parse_command_line(RunContext& ctx, const std::vector<std::string>& args) {
    Parser p{ctx, args};
    p.run();
    ctx.opt.meta.command_line = command_text(args);
}

std::string command_text(const std::vector<std::string>& args) {
    std::string text = "kry2nc";
    for (const std::string& a : args) {
        // These characters need no quotes; one that is missing here, such as a blank, '*', '$' or
        // '~', gets the whole argument quoted. An empty argument is quoted too, or it would vanish
        // from the text.
        const bool plain = !a.empty() && a.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                             "0123456789-_=.,/:+@%") == std::string::npos;
        if (plain) {
            text += " " + a;
            continue;
        }
        text += " '";
        // Nothing can be escaped between single quotes in a shell, so a quote in the argument
        // closes the quoted part, is written as \' and opens it again: it's becomes 'it'\''s'.
        for (char c : a) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
        text += "'";
    }
    return text;
}

}  // namespace kry
