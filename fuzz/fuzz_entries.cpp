#include "fuzz_entries.hpp"

#include <netcdf.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/cmdline.hpp"
#include "scan/listings.hpp"
#include "model/run_context.hpp"
#include "core/run_end.hpp"
#include "core/scoped_env.hpp"
#include "driver/run_sequence.hpp"
#include "meta/usr_meta.hpp"
#include "ocean/ocean_grid.hpp"
#include "recio/record_io.hpp"
#include "scan/scan_input.hpp"
#include "scan/scanned_field.hpp"
#include "scan/space_estimate.hpp"
#include "scan/time_coords.hpp"

namespace kry::fuzz {

namespace {

void write_file(const char* path, Bytes data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!f) throw std::runtime_error(std::string("fuzz harness cannot write ") + path);
}

// Output that is formatted, so that the message code runs, and dropped.
struct Discard {
    std::ostream os{nullptr};
    Out out{os};
};

RecordReader open_written(const char* path) {
    RecordReader in;
    if (!in.open(path)) throw std::runtime_error(std::string("fuzz harness cannot reopen ") + path);
    return in;
}

// Runs one stage; a run ending is the stage's answer to bad input.
template <class Fn>
void guarded(Fn&& fn) {
    try {
        fn();
    } catch (const RunEnd&) {
    }
}

// A read routine that reports success must have moved past what it read;
// otherwise a caller looping over the file would never finish.
void require_progress(const RecordReader& in, uint64_t before, const char* routine) {
    if (in.tell() <= before) throw std::logic_error(std::string(routine) + " made no progress");
}

// Where a walk over every field stops: at the end of the file, or at the
// field where the reader noted damage. A stop anywhere else would let a
// damaged input pass for a whole one.
void require_end_or_damage(const RecordReader& in, uint64_t size, uint64_t last_field) {
    if (const auto& d = in.damage()) {
        if (d->offset != last_field || d->offset >= size || d->fault == RecordFault::none)
            throw std::logic_error("damage noted at the wrong place or without a cause");
        return;
    }
    if (in.tell() != size) throw std::logic_error("read_field stopped before the end of the file and noted no damage");
}

void walk_fields(Out& out, RecordReader& in, uint64_t size) {
    in.rewind();
    std::vector<double> g;
    FieldBuffer buf;
    for (;;) {
        uint64_t before = in.tell();
        if (!read_field(out, in, g, SearchKey{}, buf)) return require_end_or_damage(in, size, before);
        require_progress(in, before, "read_field");
    }
}

void walk_level_sets(Out& out, RecordReader& in) {
    in.rewind();
    std::vector<double> g;
    std::vector<int32_t> lev;
    FieldBuffer buf;
    for (;;) {
        uint64_t before = in.tell();
        if (!read_level_set(out, in, g, lev, buf)) return;
        require_progress(in, before, "read_level_set");
    }
}

void walk_buffered(Out& out, RecordReader& in, int64_t imax, BufferedReadMode mode) {
    in.rewind();
    FieldBuffer buf;
    for (;;) {
        uint64_t before = in.tell();
        BufferedRead r = read_buffered(out, in, buf, imax, mode);
        if (r.status == BufferedReadStatus::end_of_file || r.status == BufferedReadStatus::read_error) return;
        if (mode == BufferedReadMode::label_only) {
            r = read_buffered(out, in, buf, imax, BufferedReadMode::data_only);
            if (r.status == BufferedReadStatus::end_of_file || r.status == BufferedReadStatus::read_error) return;
        }
        require_progress(in, before, "read_buffered");
    }
}

// Searches keyed on the first field's kind: "next field of this kind", and
// the same from the top of the file after the reader has reached the end.
void keyed_searches(Out& out, RecordReader& in) {
    in.rewind();
    std::vector<double> g;
    FieldBuffer buf;
    if (!find_field(out, in, SearchKey{}, buf)) return;
    SearchKey next{buf.label[L_KIND], -1, 0, -1};
    while (read_field(out, in, g, next, buf)) {
    }
    SearchKey exact{buf.label[L_KIND], buf.label[L_STEP], buf.label[L_NAME], buf.label[L_LEVEL]};
    static_cast<void>(read_field(out, in, g, exact, buf, max_packed, /*rewind_first=*/true));
}

// The directory a conversion runs in, below the current one: entered on
// construction, left and removed with all the run wrote on destruction.
class ConversionDirectory {
public:
    ConversionDirectory() : home_(std::filesystem::current_path()), path_(home_ / "conversion") {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directory(path_);
        std::filesystem::current_path(path_);
    }
    ~ConversionDirectory() {
        std::error_code ec;
        std::filesystem::current_path(home_, ec);
        std::filesystem::remove_all(path_, ec);
    }
    ConversionDirectory(const ConversionDirectory&) = delete;
    ConversionDirectory& operator=(const ConversionDirectory&) = delete;

private:
    std::filesystem::path home_, path_;
};

// The options the two leading bytes choose.
std::vector<std::string> conversion_options(uint8_t layout, uint8_t levels) {
    std::vector<std::string> args;
    const std::string zip = "-zip=" + std::to_string(1 + (levels & 3));
    const std::string keepbits = "-keepbits=" + std::to_string(1 + (levels >> 2) % 23);
    switch (layout & 7) {
        case 1: args = {"-lfs"}; break;
        case 2: args = {"-nc4"}; break;
        case 3: args = {zip}; break;
        case 4: args = {keepbits}; break;
        case 5: args = {keepbits, zip}; break;
        case 6: args = {"-nc4", "-lfs"}; break;
        default: break;  // classic
    }
    if (layout & 8) args.push_back("-CF");
    static constexpr const char* time_labels[] = {nullptr, "-time_labels=YYYYMM", "-time_labels=YYYYMMDD",
                                                  "-time_labels=YYYYMMDDHH"};
    if (const char* t = time_labels[(layout >> 4) & 3]) args.push_back(t);
    if (layout & 64) args.push_back("-pl");
    if (layout & 128) {
        static constexpr const char* presets[] = {"-chfp2a", "-chfp2b", "-chfp2c", "-chfp2d", "-IceHFP",
                                                  "-SHFPhi", "-SHFPlo", "-nmme2c", "-nmme2d"};
        args.push_back(presets[(levels >> 4) % std::size(presets)]);
    }
    if (levels & 16) args.push_back("-raw_levs");
    if (levels & 32) args.push_back("plid=50");
    if (levels & 64) args.push_back("-nounlimdim");
    if (levels & 128) args.push_back("-all_time");
    return args;
}

// Reads every value of every variable of a netCDF file; a file or variable
// the library cannot read is a finding.
void read_back(const char* path) {
    int id = -1;
    auto fail = [&](const std::string& what, int status) {
        if (id >= 0) nc_close(id);
        throw std::logic_error(std::string("the output ") + path + " does not read back: " + what + ": " +
                               nc_strerror(status));
    };
    if (int st = nc_open(path, NC_NOWRITE, &id); st != NC_NOERR) {
        id = -1;
        fail("open", st);
    }
    int nvars = 0;
    if (int st = nc_inq_nvars(id, &nvars); st != NC_NOERR) fail("the variable count", st);
    std::vector<double> numbers;
    std::vector<char> text;
    for (int v = 0; v < nvars; ++v) {
        char name[NC_MAX_NAME + 1] = {};
        nc_type type = NC_NAT;
        int ndims = 0;
        int dims[NC_MAX_VAR_DIMS];
        if (int st = nc_inq_var(id, v, name, &type, &ndims, dims, nullptr); st != NC_NOERR) fail("a variable", st);
        std::size_t n = 1;
        for (int d = 0; d < ndims; ++d) {
            std::size_t len = 0;
            if (int st = nc_inq_dimlen(id, dims[d], &len); st != NC_NOERR) fail(name, st);
            n *= len;
        }
        if (n == 0) continue;
        int st = NC_NOERR;
        if (type == NC_CHAR) {
            text.resize(n);
            st = nc_get_var_text(id, v, text.data());
        } else {
            numbers.resize(n);
            st = nc_get_var_double(id, v, numbers.data());
        }
        if (st != NC_NOERR) fail(name, st);
    }
    if (int st = nc_close(id); st != NC_NOERR) {
        id = -1;
        fail("close", st);
    }
}

}  // namespace

void records_entry(Bytes data) {
    const char* file = "OCN_GRID";
    write_file(file, data);
    Discard discard;
    Out& out = discard.out;
    {
        RecordReader in = open_written(file);
        guarded([&] { walk_fields(out, in, data.size()); });
        guarded([&] { walk_level_sets(out, in); });
        // A capacity far below most records exercises the truncation path.
        for (int64_t imax : {max_packed + 8, int64_t{24}}) {
            for (BufferedReadMode mode : {BufferedReadMode::field, BufferedReadMode::label_skip,
                                     BufferedReadMode::label_only}) {
                guarded([&] { walk_buffered(out, in, imax, mode); });
            }
        }
        guarded([&] { keyed_searches(out, in); });
    }
    OceanGrid grid;
    guarded([&] { setup_ocean_grid(out, grid, 4); });
    std::filesystem::remove(file);
}

// The same scan with the fields left in the input checks a subset of what
// the scan that copies them checks (it reads no values): where that one
// went through, this one does too, makes the same variables, writes no
// file, and every field reads as the scratch file holds it.
void scan_in_place(const RunOptions& opt, const char* name, const std::optional<ScanResult>& copied) {
    std::vector<std::filesystem::path> before;
    for (const auto& e : std::filesystem::directory_iterator(".")) before.push_back(e.path());
    Discard discard;
    RunContext ctx(discard.out);
    ctx.opt = opt;
    guarded([&] { setup_ocean_grid(ctx.out, ctx.ocean, 0); });
    RecordReader in = open_written(name);
    std::optional<ScanResult> kept;
    guarded([&] { kept = scan_input(ctx, in, FieldsKept::in_input); });
    // Left in the input with the statistics gathered: the copying scan's
    // statistics, to the bit, under the scratch files' names.
    std::optional<ScanResult> gathered;
    {
        RunContext g(discard.out);
        // Records copied as they are are summed by workers, several at once.
        g.pool.start(4);
        g.opt = opt;
        guarded([&] { setup_ocean_grid(g.out, g.ocean, 0); });
        RecordReader again = open_written(name);
        guarded([&] { gathered = scan_input(g, again, FieldsKept::in_input_with_statistics); });
    }
    if (copied) {
        if (!gathered) throw std::logic_error("the scan gathering in place ended where the copying scan went through");
        if (gathered->vars.size() != copied->vars.size()) throw std::logic_error("the scans made other variables");
        for (std::size_t i = 0; i < copied->vars.size(); ++i) {
            const auto want = copied->stats.find(copied->vars[i].file_name);
            const auto got = gathered->stats.find(gathered->vars[i].scratch_name);
            const bool both = want != copied->stats.end() && got != gathered->stats.end();
            if ((want != copied->stats.end()) != (got != gathered->stats.end()) ||
                (both && (std::bit_cast<uint64_t>(want->second.vmin) != std::bit_cast<uint64_t>(got->second.vmin) ||
                          std::bit_cast<uint64_t>(want->second.vmax) != std::bit_cast<uint64_t>(got->second.vmax) ||
                          std::bit_cast<uint64_t>(want->second.vavg) != std::bit_cast<uint64_t>(got->second.vavg))))
                throw std::logic_error("the statistics gathered in place differ for " + copied->vars[i].vid);
        }
    }
    std::vector<std::filesystem::path> after;
    for (const auto& e : std::filesystem::directory_iterator(".")) after.push_back(e.path());
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    if (after != before) throw std::logic_error("the scan in place wrote a file");
    if (!copied) return;
    if (!kept) throw std::logic_error("the scan in place ended where the copying scan went through");
    if (kept->vars.size() != copied->vars.size()) throw std::logic_error("the scans made other variables");
    FieldBuffer got, want;
    std::vector<double> work;
    PackNotices notices;
    for (std::size_t i = 0; i < kept->vars.size(); ++i) {
        const Variable& v = kept->vars[i];
        if (v.labels != copied->vars[i].labels || !v.input_copies ||
            v.input_copies->offsets.size() != v.labels.size())
            throw std::logic_error("the scans kept other fields of " + v.vid);
        RecordReader scratch(copied->vars[i].file_name);
        for (std::size_t k = 0; k < v.labels.size(); ++k) {
            bool read = false;
            guarded([&] {
                read = find_field(ctx.out, scratch, {}, want) &&
                       read_field_as_scanned(ctx.out, notices, in, v.input_copies->offsets[k], v.labels[k], got, work);
            });
            if (read && (got.label != want.label || got.data != want.data))
                throw std::logic_error("a field of " + v.vid + " read in place differs from its scratch record");
        }
    }
}

void scan_entry(Bytes data) {
    uint8_t flags = data.size() > 0 ? data[0] : 0;
    uint8_t limits = data.size() > 1 ? data[1] : 0;
    Bytes file = data.subspan(std::min<std::size_t>(data.size(), 2));
    const char* name = "input.kry";
    write_file(name, file);
    std::filesystem::remove("OCN_GRID");

    Discard discard;
    RunContext ctx(discard.out);
    // The scratch files are written, and the copied records summed, by
    // workers, as in a run of several threads.
    ctx.pool.start(3);
    RunOptions& opt = ctx.opt;
    opt.files.kryfile = name;
    static constexpr int verbose_levels[] = {0, 2, 4, 11};
    opt.run.verbose = verbose_levels[flags & 3];
    opt.grid.uniform_lat = flags & 4;
    opt.grid.offset_lon = opt.grid.offset_lat = flags & 8;
    opt.grid.overlap_lon = !(flags & 16);
    opt.levels.use_pressure_levs = flags & 32;
    if (flags & 64) {  // an ocean-model file
        opt.levels.use_raw_ibuf4 = opt.grid.assume_ocn_hgrid = true;
        opt.grid.assume_atm_hgrid = false;
    }
    opt.levels.use_base_levs = flags & 128;
    opt.time.always_add_time_coord = limits & 1;
    if (limits & 2) {  // small limits, to reach each limit's message
        opt.selection.nrec_max = 1 + ((limits >> 2) & 7);
        opt.selection.nvar_max = 1 + ((limits >> 4) & 3);
        opt.selection.nvidx_max = 1 + ((limits >> 5) & 3);
    }
    if (limits & 64) opt.selection.vlist = {"  ST", " PCP", "TEMP"};
    if (limits & 128) opt.selection.slist = {"A", "SURFACE FIELDS"};

    guarded([&] { setup_ocean_grid(ctx.out, ctx.ocean, 0); });
    RecordReader in = open_written(name);
    // The space estimate walks the same labels first, as a run does: it
    // never ends the run, leaves the input at its top, and no scratch file
    // the scan writes is larger than it said.
    RunOptions with_levels = opt;
    with_levels.levels.interp_pl = true;
    static_cast<void>(estimate_space(with_levels, in, 17));
    const SpaceEstimate estimate = estimate_space(opt, in, 17);
    if (in.tell() != 0) throw std::logic_error("estimate_space left the input away from its top");
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().filename().string().starts_with("KRY2NC_")) std::filesystem::remove(e.path());
    std::optional<ScanResult> copied;
    guarded([&] {
        copied = scan_input(ctx, in);
        (void)date_labels_hint(ctx, copied->vars);  // what the driver asks of the labels next
    });
    for (const ScratchFileSize& f : estimate.scratch) {
        std::error_code ec;
        const uintmax_t written = std::filesystem::file_size(f.name, ec);
        if (!ec && written > f.bytes) throw std::logic_error("scratch file " + f.name + " larger than estimated");
    }
    scan_in_place(opt, name, copied);
}

void usr_meta_entry(Bytes data) {
    const char* name = "usr_meta.txt";
    write_file(name, data);
    Discard discard;
    UserMetadata store;
    guarded([&] { read_user_metadata(discard.out, name, store); });
    guarded([&] { list_user_metadata(discard.out, store); });
}

void cmdline_entry(Bytes data) {
    std::vector<std::string> args;
    std::string arg;
    for (uint8_t c : data) {
        if (c == 0) {
            args.push_back(std::move(arg));
            arg.clear();
        } else {
            arg += static_cast<char>(c);
        }
    }
    if (!data.empty()) args.push_back(std::move(arg));

    Discard discard;
    RunContext ctx(discard.out);
    guarded([&] {
        parse_command_line(ctx, args);
        derive_outfile(ctx.opt.files);
        static_cast<void>(derive_wind_flags(ctx.opt));
        check_request_limits(ctx.out, ctx.opt.selection);
    });
}

void conversion_entry(Bytes data) {
    const uint8_t layout = data.size() > 0 ? data[0] : 0;
    const uint8_t levels = data.size() > 1 ? data[1] : 0;
    std::vector<std::string> args = conversion_options(layout, levels);
    for (const char* a : {"-o", "out.nc", "input.kry"}) args.emplace_back(a);

    const ScopedEnv units("QWELSRC", std::string(KRY2NC_SOURCE_DIR) + "/share");
    ConversionDirectory dir;
    write_file("input.kry", data.subspan(std::min<std::size_t>(data.size(), 2)));
    Discard discard;
    RunContext ctx(discard.out);
    bool written = true;
    try {
        run_conversion(ctx, args);
    } catch (const RunEnd& end) {
        // A damaged input is converted up to its damage: that file is whole.
        written = end.status == status_input_damaged;
    }
    if (written) read_back("out.nc");
}

}  // namespace kry::fuzz
