#include "driver/run_sequence.hpp"

#include <fmt/format.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <typeinfo>

#include "driver/cmdline.hpp"
#include "driver/early_refusals.hpp"
#include "driver/file_clash.hpp"
#include "core/run_end.hpp"
#include "driver/scratch_lock.hpp"
#include "core/termination.hpp"
#include "core/text.hpp"
#include "core/usable_cores.hpp"
#include "meta/usr_meta.hpp"
#include "model/verbosity.hpp"
#include "ncout/nc4_storage.hpp"
#include "driver/netcdf_output.hpp"
#include "ocean/ocean_grid.hpp"
#include "recio/record_file.hpp"
#include "scan/scan_input.hpp"
#include "scan/time_coords.hpp"
#include "scan/listings.hpp"
#include "stats/record_stats.hpp"
#include "scan/space_estimate.hpp"
#include "transforms/convert_spec.hpp"
#include "transforms/pressure_file.hpp"

namespace kry {

int derive_wind_flags(RunOptions& opt) {
    if (opt.selection.vlist.empty()) return 0;
    auto has = [&](std::string_view n) {
        return std::any_of(opt.selection.vlist.begin(), opt.selection.vlist.end(),
                           [&](const std::string& v) { return trim(v) == n; });
    };
    opt.transforms.keep_vort = has("VORT") || has("P");
    opt.transforms.keep_div = has("DIV") || has("C");
    opt.transforms.add_uv = has("U") || has("V");
    int appended = 0;
    if (opt.transforms.add_uv) {
        for (const char* n : {"P", "VORT"}) {
            if (!has(n)) {
                opt.selection.vlist.push_back(rjust(n, 4));
                ++appended;
            }
        }
        for (const char* n : {"C", "DIV"}) {
            if (!has(n)) {
                opt.selection.vlist.push_back(rjust(n, 4));
                ++appended;
            }
        }
    }
    return appended;
}

namespace {

void report_selection(Out& out, const SelectionOptions& selection) {
    if (!selection.slist.empty()) {
        out.say("The following superlabled sets will be converted:");
        for (const auto& l : selection.slist) out.say(trim(l));
    }
    if (!selection.vlist.empty()) {
        out.say("The following subset of variables will be converted:");
        print_rows(out, selection.vlist, 20, [](const std::string& n) { return " " + pad(n, 4); });
    }
}

}  // namespace

void check_request_limits(Out& out, const SelectionOptions& selection) {
    long long sum = static_cast<long long>(selection.vlist.size()) + static_cast<long long>(selection.slist.size());
    if (sum > selection.nvar_max) {
        out.say("kry2nc_driver ***ERROR Number of user requested ",
                "variables exceeds nvar_max=", selection.nvar_max);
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

namespace {

// Step 11: requested names and labels that the file does not hold.
void report_missing_selection(Out& out, const RunOptions& opt, const std::vector<Variable>& vars) {
    for (const std::string& name : opt.selection.vlist) {
        bool found = std::any_of(vars.begin(), vars.end(),
                                 [&](const Variable& v) { return trim(v.name) == trim(name); });
        if (!found)
            out.say("Requested variable ", trim_right(pad(name, 4)), " is missing from file ",
                    opt.files.kryfile);
    }
    for (const std::string& label : opt.selection.slist) {
        bool found = std::any_of(vars.begin(), vars.end(), [&](const Variable& v) {
            return trim(v.superlab) == trim(label);
        });
        if (!found) {
            out.say("Requested super label ", "\"", trim(label), "\"", " is missing from file ",
                    opt.files.kryfile);
            out.say(" note: Leading and trailing blanks are ignored ",
                    "but all other characters must match exactly.");
        }
    }
}

void interpolate_to_pressure_levels(RunContext& ctx, std::vector<Variable>& vars, ScratchStats& written) {
    Out& out = ctx.out;
    const RunParameters& mp = ctx.params;
    const std::string& file = ctx.opt.files.kryfile;
    if (!mp.plid_src.set()) {
        out.say("kry2nc_driver: *** WARNING ***");
        out.say(" plid was not specified on the command line", " and was not found in ", file);
        out.say(" Pressure level interpolation requires plid.");
        out.say(" Specify plid on command line (e.g. plid=50)");
        terminate_run(out, "kry2nc_driver", -1);
    }
    if (!mp.coord_src.set()) {
        out.say("kry2nc_driver: *** WARNING ***");
        out.say(" coord was not specified on the command line", " and was not found in ", file);
        out.say(" Pressure level interpolation may be incorrect.");
        out.say(" ...a default value of ", trim(mp.coord), " will be used");
    }
    if (at_least(ctx.opt.run.verbose, Verbosity::stages)) out.say("call convert_eta2pl(...");
    // The statistics of the new files are gathered as they are written, so
    // that the writer need not read them back for its report.
    WrittenFileStats gathered;
    convert_pressure_levels(ctx, vars, std::vector<int>(std::begin(levp_default), std::end(levp_default)),
                            &gathered.written);
    gathered.keep(written);
}

// What the run writes: without scratch files (-noscratch), its output alone.
SpaceEstimate run_space(const RunOptions& opt, RecordReader& in) {
    SpaceEstimate e = estimate_space(opt, in, npl_default);
    if (opt.run.noscratch) e.scratch.clear();
    return e;
}

// "-space_needed": the two lines of the estimate, and nothing else is done.
[[noreturn]] void report_space_needed(Out& out, RunOptions& opt) {
    RecordReader in;
    if (!in.open(opt.files.kryfile)) {
        out.say("kry2nc_driver ***ERROR opening ", opt.files.kryfile);
        out.say("kry2nc: ", opt.files.kryfile, ": ", in.error_text());
        stop_run();
    }
    static_cast<void>(derive_wind_flags(opt));
    const SpaceEstimate e = run_space(opt, in);
    out.line(fmt::format("scratch_bytes {}", e.scratch_bytes()));
    out.line(fmt::format("output_bytes {}", e.output_bytes));
    stop_run(status_ok);
}

// The readable name of an exception's type ("std::length_error").
std::string type_name(const std::type_info& t) {
    int status = 0;
    // __cxa_demangle returns memory from malloc, so the owner must release it with std::free, not
    // delete. On failure the raw type name is used instead.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(t.name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(t.name());
}

}  // namespace

// One line: the input, where it is damaged and how, and the last field the
// conversion holds.
void report_damage(Out& out, const std::string& kryfile, const ScanResult& scan) {
    // The caller must have checked scan.damage, which is dereferenced here without a test.
    const InputDamage& d = *scan.damage;
    out.say("kry2nc: ***ERROR input ", kryfile, " is damaged: the field at byte ", static_cast<int64_t>(d.offset),
            " cannot be read whole, ", damage_text(d), "; ",
            scan.last_complete ? "converted up to the last complete field, " +
                                     label_line(*scan.last_complete, LabelLayout::spaced)
                               : std::string("no field before it is complete"));
}

int report_unexpected_failure(Out& out, std::exception_ptr failure) noexcept {
    try {
        try {
            // Rethrowing lets the handlers sort the failure by type. bad_alloc must come before
            // std::exception, its base, or its own message would not be reached. The outer try
            // catches a throw from say itself, which would otherwise end the process because the
            // function is noexcept.
            std::rethrow_exception(failure);
        } catch (const std::bad_alloc& e) {
            out.say("kry2nc: ***ERROR out of memory (", type_name(typeid(e)), "); the run was aborted");
        } catch (const std::exception& e) {
            out.say("kry2nc: ***ERROR unexpected failure: ", type_name(typeid(e)), ": ", e.what(),
                    "; the run was aborted");
        } catch (...) {
            out.say("kry2nc: ***ERROR unexpected failure: an exception of unknown type; the run was aborted");
        }
    } catch (...) {
        // Not even the line could be built: say it without allocating.
        try {
            out.line(" kry2nc: ***ERROR out of memory; the run was aborted");
        } catch (...) {
        }
    }
    // Reached on every path, so the caller gets the status even if nothing could be printed.
    return status_abort;
}

RecordReader open_run_input(RunContext& ctx) {
    Out& out = ctx.out;
    RunOptions& opt = ctx.opt;

    // 2. Ocean grid, on every run.
    setup_ocean_grid(out, ctx.ocean, opt.run.verbose);

    // 3. User metadata.
    if (opt.files.have_usr_meta) {
        read_user_metadata(out, opt.files.usr_meta_file, ctx.usr);
        if (at_least(opt.run.verbose, Verbosity::records)) list_user_metadata(out, ctx.usr);
    }

    // 4. Open the input.
    out.say("======================================================");
    out.say("kry2nc_driver: processing ", opt.files.kryfile);
    RecordReader in;
    if (!in.open(opt.files.kryfile)) {
        out.say("kry2nc_driver ***ERROR opening ", opt.files.kryfile);
        out.say("kry2nc: ", opt.files.kryfile, ": ", in.error_text());
        stop_run();
    }
    return in;
}

int check_selection(RunContext& ctx) {
    report_selection(ctx.out, ctx.opt.selection);
    const int appended = derive_wind_flags(ctx.opt);
    check_request_limits(ctx.out, ctx.opt.selection);
    return appended;
}

ScanResult scan_run_input(RunContext& ctx, RecordReader& in, FieldsKept kept, int appended) {
    Out& out = ctx.out;
    RunOptions& opt = ctx.opt;

    // 8. File scan.
    if (at_least(opt.run.verbose, Verbosity::stages)) out.say("call get_vinfo(...");
    ScanResult scan = scan_input(ctx, in, kept);
    if (scan.vars.empty() && scan.ncrecs < 1) {
        if (scan.damage) report_damage(out, opt.files.kryfile, scan);
        out.say(opt.files.kryfile, " contains no convertable records");
        stop_run();
    }
    if (const std::string hint = date_labels_hint(ctx, scan.vars); !hint.empty()) out.hint(hint);

    // 9. Spectral fields onto Gaussian grids, winds from vorticity and divergence.
    if (at_least(opt.run.verbose, Verbosity::stages)) out.say("call convert_spec(...");
    VariableListing list_converted;
    if (at_least(opt.run.verbose, Verbosity::trace))
        list_converted = [&](const Variable& v) { list_variable(out, ctx.coords, v, opt.run.verbose - 1); };
    {
        // As for the pressure levels: the new files' statistics are gathered
        // as they are written.
        WrittenFileStats gathered;
        convert_spec(ctx, scan.vars, list_converted, &gathered.written);
        gathered.keep(scan.stats);
    }

    // 10. The names added for the winds are not requests of the user.
    opt.selection.vlist.resize(opt.selection.vlist.size() - static_cast<std::size_t>(appended));

    // 11. Selection check.
    report_missing_selection(out, opt, scan.vars);

    // 12. Pressure levels.
    if (opt.levels.interp_pl) interpolate_to_pressure_levels(ctx, scan.vars, scan.stats);
    return scan;
}

void run_conversion(RunContext& ctx, const std::vector<std::string>& args) {
    Out& out = ctx.out;
    RunOptions& opt = ctx.opt;

    // 1. Command line.
    parse_command_line(ctx, args);
    require_storage_support(out, opt.output.storage, opt.output.add_lfs);  // before anything is read or written
    if (opt.run.space_needed) report_space_needed(out, opt);
    ctx.monitor.show_progress(opt.run.show_progress);

    RecordReader in = open_run_input(ctx);
    // Nothing is written before this: the files the run writes are not the
    // ones it reads.
    refuse_overwriting_inputs(out, opt.files, ctx.params);
    refuse_unwritable_destinations(out, opt.files, ctx.params);

    // 5.-7. Selection report, wind flags, request limits.
    const int appended = check_selection(ctx);
    // Without scratch files the working directory takes nothing: the
    // labels need not be walked for the estimate.
    if (!opt.run.noscratch) refuse_small_working_directory(out, run_space(opt, in));

    // The scratch directory is ours until the run ends; a run without
    // scratch files leaves the directory alone, lock file included.
    std::optional<ScratchLock> scratch_lock;
    if (!opt.run.noscratch) scratch_lock.emplace(out, ctx.monitor);
    // The stages from here on share the run's threads.
    if (opt.run.threads < 1) opt.run.threads = usable_cores();
    ctx.pool.start(opt.run.threads);
    ScanResult scan =
        scan_run_input(ctx, in, opt.run.noscratch ? FieldsKept::in_input_with_statistics : FieldsKept::scratch_files,
                       appended);

    // 13. The netCDF file.
    opt.files.outfile = derive_outfile(opt.files);
    if (at_least(opt.run.verbose, Verbosity::stages))
        out.say("call nc_write(... nvar=", static_cast<long long>(scan.vars.size()), "  ncrecs=",
                scan.ncrecs);
    write_netcdf(ctx, scan.vars, scan.char_recs, scan.ncrecs, &in, scan.stats);
    in.close();

    // 14. Normal end, unless the scan stopped at a damaged record: the output
    // holds what preceded it, and the status says that it is partial.
    if (scan.damage) {
        report_damage(out, opt.files.kryfile, scan);
        end_input_damaged();
    }
}

}  // namespace kry
