/*
 * Feeds argument lists to parse_command_line and checks either the options left in the RunContext
 * or the exact output, ending and status of a refused command. Both go through the parse helpers,
 * which run the parser inside run_with and then hand the context to the test's own check. The
 * cases cover prefix-matched options, options with values, key=value assignments and the single
 * file name. Together they fix two ways of failing: a stop with one message line for bad option
 * values, and an abort for unknown options, bad assignments and a wrong number of file names.
 */
#include "driver/cmdline.hpp"

#include <gtest/gtest.h>

#include "core/termination.hpp"
#include "driver/help.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

using test::lines_of;
using test::run_with;

// Parses `args` and hands the context to `check`; returns how parsing ended.
template <class Check>
test::RunResult parse(const std::vector<std::string>& args, Check&& check) {
    // `check` runs only if parse_command_line returns, so expectations on the context belong to
    // commands that parse; for a refused one, look at the returned result.
    return run_with([&](RunContext& ctx) {
        parse_command_line(ctx, args);
        check(ctx);
    });
}

test::RunResult parse(const std::vector<std::string>& args) {
    return parse(args, [](RunContext&) {});
}

// Items are padded or cut to `lword` characters. Repeated blanks count as one delimiter, but two
// commas keep an empty item between them: "A,,B" at width 3 gives three items. Blanks around an
// item are dropped, and a delimiter at the end adds no item.
TEST(Str2list, SplitsByDelimiter) {
    struct Case {
        std::string text;
        std::size_t lword;
        char delim;
        std::vector<std::string> want;
    } cases[] = {
        {"ST GT PCP", 4, ' ', {"ST  ", "GT  ", "PCP "}},
        {"  ST    GT  ", 4, ' ', {"ST  ", "GT  "}},
        {"LONGNAME", 4, ' ', {"LONG"}},
        {"A,,B", 3, ',', {"A  ", "   ", "B  "}},
        {"A, B ,", 3, ',', {"A  ", "B  "}},
        {"", 4, ' ', {}},
        {"   ", 4, ',', {}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_list(c.text, c.lword, c.delim, 5000), c.want) << c.text;
    // The last argument bounds the number of items: four words with a limit of 2 give two.
    EXPECT_EQ(split_list("a b c d", 1, ' ', 2).size(), 2u);
}

// An option may carry trailing characters, so the order of the table decides. "-golonx" also
// begins with "-go", yet must set only the longitude offset, while "-gox" sets both; the longer
// name has to be tried first.
TEST(CommandLine, OptionsMatchByPrefixInTableOrder) {
    parse({"-golonx", "f"}, [](RunContext& c) {
        EXPECT_TRUE(c.opt.grid.offset_lon);
        EXPECT_FALSE(c.opt.grid.offset_lat);
    });
    parse({"-gox", "f"}, [](RunContext& c) {
        EXPECT_TRUE(c.opt.grid.offset_lon);
        EXPECT_TRUE(c.opt.grid.offset_lat);
    });
    parse({"-debug", "-d", "f"}, [](RunContext& c) { EXPECT_EQ(c.opt.run.verbose, 2); });
    parse({"-gx", "f"}, [](RunContext& c) {
        EXPECT_TRUE(c.opt.grid.offset_lon && c.opt.grid.offset_lat && c.opt.grid.uniform_lat);
        EXPECT_FALSE(c.opt.grid.overlap_lon);
    });
    // Were this taken as "-o" with an attached value, the output base would become "cn_data"; the
    // empty base shows that it was not.
    parse({"-ocn_data", "f"}, [](RunContext& c) {
        EXPECT_TRUE(c.opt.grid.assume_ocn_hgrid && c.opt.levels.use_raw_ibuf4 && c.params.ocn_data);
        EXPECT_FALSE(c.opt.grid.assume_atm_hgrid);
        EXPECT_EQ(c.opt.files.outfbase, "");
    });
    parse({"-nocdfile", "-notxt", "f"}, [](RunContext& c) {
        EXPECT_FALSE(c.opt.output.add_char_rec);
        EXPECT_FALSE(c.params.copy_txt_info);
    });
    // Some names must match whole: "-notxt" and "-nmme2c" are accepted in this test, but not with
    // characters after them.
    for (const char* bad : {"-notxtfile", "-nmme2cx", "-k", "-x"}) {
        auto r = parse({bad, "f"});
        auto l = lines_of(r.out);
        ASSERT_FALSE(l.empty());
        EXPECT_EQ(l[0], std::string(" kry2nc_driver: Unknown command line option ") + bad);
        // One message line, the short help, then the two closing lines that an abort prints.
        EXPECT_EQ(l.size(), 1u + help_lines_short + 2);
        EXPECT_EQ(r.status, status_abort);
    }
    parse({"-nmme2c", "f"}, [](RunContext& c) { EXPECT_TRUE(c.opt.meta.forecast.has(ForecastPreset::nmme2c)); });
    // Presets given together both stay: the project texts and the members
    // each go by their own precedence.
    parse({"-SHFPlo", "-chfp2a", "f"}, [](RunContext& c) {
        // chfp2a comes first although it was given second, so precedence among presets does not
        // follow the command line.
        EXPECT_TRUE(c.opt.meta.forecast.stratospheric());
        EXPECT_TRUE(c.opt.meta.forecast.has(ForecastPreset::shfplo));
        EXPECT_EQ(c.opt.meta.forecast.first(), ForecastPreset::chfp2a);
    });
}

TEST(CommandLine, ValueOptionsAttachedAndDetached) {
    // The ".nc" ending is added once: "foo.nc" stays as it is and "result" gains it. Another
    // ending is kept, so "run/ab.dat" becomes "run/ab.dat.nc".
    parse({"-ofoo.nc", "f"}, [](RunContext& c) { EXPECT_EQ(derive_outfile(c.opt.files), "foo.nc"); });
    parse({"-o", "result", "f"}, [](RunContext& c) { EXPECT_EQ(derive_outfile(c.opt.files), "result.nc"); });
    parse({"-o", ".nc", "f"}, [](RunContext& c) { EXPECT_EQ(c.opt.files.outfbase, "."); });
    parse({"run/ab.dat"}, [](RunContext& c) { EXPECT_EQ(derive_outfile(c.opt.files), "run/ab.dat.nc"); });
    parse({"-m", "meta.txt", "f"}, [](RunContext& c) {
        EXPECT_EQ(c.opt.files.usr_meta_file, "meta.txt");
        EXPECT_TRUE(c.opt.files.have_usr_meta);
    });
    // Variable names are set to the right in four characters, unlike the items of split_list,
    // which are padded on the right.
    parse({"-v", "ST GT PCP", "f"}, [](RunContext& c) {
        EXPECT_EQ(c.opt.selection.vlist, (std::vector<std::string>{"  ST", "  GT", " PCP"}));
    });
    parse({"-vST GT", "f"}, [](RunContext& c) {
        EXPECT_EQ(c.opt.selection.vlist, (std::vector<std::string>{"  ST", "  GT"}));
    });
    // A second -v replaces the list of the first instead of adding to it, and quotes around the
    // value are removed.
    parse({"-v", "'ST'", "-v", "\"GT\"", "f"},
          [](RunContext& c) { EXPECT_EQ(c.opt.selection.vlist, (std::vector<std::string>{"  GT"})); });
    // The -s list keeps its empty item and, unlike the -v list, gets no padding.
    parse({"-s", "A,,B", "f"}, [](RunContext& c) {
        EXPECT_EQ(c.opt.selection.slist, (std::vector<std::string>{"A", "", "B"}));
    });
    parse({"-tname=\"my time\"", "-tunits=  days since 2000-1-1 ", "f"}, [](RunContext& c) {
        EXPECT_EQ(c.opt.time.time_long_name, "my time");
        EXPECT_EQ(c.opt.time.time_units, "days since 2000-1-1");
    });
}

// A following argument that begins with "-" is not taken as the value, so "-m -d f" lacks one. A
// blank or quoted empty value does count as given, and fails later because the list made from it
// is empty.
TEST(CommandLine, MissingValuesStopWithStatusOne) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"f", "-o"}, " kry2nc_driver: Command line option -o requires an argument"},
        {{"-m", "-d", "f"}, " kry2nc_driver: Command line option -m requires an argument"},
        {{"-v"}, " kry2nc_driver: Command line option -v requires an argument"},
        {{"-s", "-x"}, " kry2nc_driver: Command line option -s requires an argument"},
        {{"-v", "   ", "f"}, " kry2nc_driver: no variable names found in vlist"},
        {{"-s", "''", "f"}, " kry2nc_driver: no variable names found in slist"},
        {{"-time_labels=YYYYMMM", "f"}, " kry2nc_driver: Unknown time label layout YYYYMMM"},
    };
    for (const auto& c : cases) {
        auto r = parse(c.args);
        // The message is the whole output: a stop prints neither the help nor the closing lines of
        // an abort.
        EXPECT_EQ(r.out, c.message + "\n");
        EXPECT_EQ(r.ending, Ending::stop);
        EXPECT_EQ(r.status, status_error_stop);
    }
}

TEST(CommandLine, CfOptionsAndTheCommandAsHistoryGivesIt) {
    auto r = parse({"-CF", "-time_labels=YYYYMM", "a b.kry"}, [](RunContext& ctx) {
        EXPECT_TRUE(ctx.opt.meta.cf_compliant);
        EXPECT_EQ(ctx.opt.time.time_labels, "YYYYMM");
        EXPECT_EQ(ctx.opt.meta.command_line, "kry2nc -CF -time_labels=YYYYMM 'a b.kry'");
    });
    EXPECT_EQ(r.ending, Ending::normal);
    // Only arguments that need it are quoted. The apostrophe closes the quotes, stands escaped,
    // and opens them again, so a shell reads back the same argument.
    EXPECT_EQ(command_text({"it's", "-o", "x.nc"}), "kry2nc 'it'\\''s' -o x.nc");
}

TEST(CommandLine, StorageOptionsTakeNothingFromThePrefixMatching) {
    parse({"-nc4", "f"}, [](RunContext& c) {
        EXPECT_TRUE(c.opt.output.storage.nc4);
        EXPECT_EQ(c.opt.output.storage.zip, 0);
        EXPECT_EQ(c.opt.output.storage.keepbits, 0);
    });
    // Leading zeros do not change the base: "007" is 7. Giving -zip does not set the nc4 flag
    // during parsing.
    parse({"-zip=9", "-keepbits=007", "-lfs", "f"}, [](RunContext& c) {
        EXPECT_FALSE(c.opt.output.storage.nc4);
        EXPECT_EQ(c.opt.output.storage.zip, 9);
        EXPECT_EQ(c.opt.output.storage.keepbits, 7);
        EXPECT_TRUE(c.opt.output.add_lfs);
    });
    parse({"-zip=1", "-zip=4", "f"}, [](RunContext& c) { EXPECT_EQ(c.opt.output.storage.zip, 4); });
    // Unlike the prefix-matched options, -nc4 refuses trailing characters.
    auto r = parse({"-nc4x", "f"});
    EXPECT_TRUE(r.out.starts_with(" kry2nc_driver: Unknown command line option -nc4x\n")) << r.out;
}

// A value must be digits alone, so a sign, a fraction or a trailing letter is refused even where
// the leading digits are in range. The last case exceeds a 32-bit int and must be refused, not
// wrapped into the range.
TEST(CommandLine, BadStorageValuesStopWithStatusOne) {
    struct Case {
        std::string arg, message;
    } cases[] = {
        {"-zip=", "Invalid value for -zip:  (allowed 1 to 9)"},
        {"-zip=0", "Invalid value for -zip: 0 (allowed 1 to 9)"},
        {"-zip=10", "Invalid value for -zip: 10 (allowed 1 to 9)"},
        {"-zip=fast", "Invalid value for -zip: fast (allowed 1 to 9)"},
        {"-zip=+3", "Invalid value for -zip: +3 (allowed 1 to 9)"},
        {"-zip=3x", "Invalid value for -zip: 3x (allowed 1 to 9)"},
        {"-keepbits=", "Invalid value for -keepbits:  (allowed 1 to 23)"},
        {"-keepbits=24", "Invalid value for -keepbits: 24 (allowed 1 to 23)"},
        {"-keepbits=-1", "Invalid value for -keepbits: -1 (allowed 1 to 23)"},
        {"-keepbits=1.5", "Invalid value for -keepbits: 1.5 (allowed 1 to 23)"},
        {"-keepbits=99999999999", "Invalid value for -keepbits: 99999999999 (allowed 1 to 23)"},
    };
    for (const auto& c : cases) {
        auto r = parse({c.arg, "f"});
        EXPECT_EQ(r.out, " kry2nc_driver: " + c.message + "\n");
        EXPECT_EQ(r.ending, Ending::stop);
        EXPECT_EQ(r.status, status_error_stop);
    }
}

TEST(CommandLine, ThreadCounts) {
    parse({"f"}, [](RunContext& c) { EXPECT_EQ(c.opt.run.threads, 0); });  // the driver counts the cores later
    parse({"-threads=8", "f"}, [](RunContext& c) { EXPECT_EQ(c.opt.run.threads, 8); });
    parse({"-threads=3", "-threads=0001", "f"}, [](RunContext& c) { EXPECT_EQ(c.opt.run.threads, 1); });
    parse({"-threads=1024", "f"}, [](RunContext& c) { EXPECT_EQ(c.opt.run.threads, 1024); });
    for (const char* arg : {"-threads", "-threads=", "-threads8", "-threads=0", "-threads=1025", "-threads=-2",
                            "-threads=two", "-threads= 4", "-threads=4.0", "-threads=99999999999"}) {
        auto r = parse({arg, "f"});
        // The message shows what follows the name and an optional "=": "-threads" has 8
        // characters, so "-threads8" shows "8", "-threads=two" shows "two", and "-threads" shows
        // nothing.
        const std::string text = std::string(arg).substr(std::string(arg).find('=') == std::string::npos ? 8 : 9);
        EXPECT_EQ(r.out, " kry2nc_driver: Invalid value for -threads: " + text + " (allowed 1 to 1024)\n") << arg;
        EXPECT_EQ(r.ending, Ending::stop);
        EXPECT_EQ(r.status, status_error_stop);
    }
}

TEST(CommandLine, SpectralGridChoices) {
    using Kind = SpectralGridChoice::Kind;
    parse({"f"}, [](RunContext& c) { EXPECT_EQ(c.opt.transforms.spec_grid.kind, Kind::truncation_rows); });
    parse({"-spec_grid=quadratic", "f"}, [](RunContext& c) { EXPECT_EQ(c.opt.transforms.spec_grid.kind, Kind::quadratic); });
    // The later choice wins and also replaces the kind; 48 rows pass because 2*48 = 96 splits into
    // the allowed factors, for example 2*6*8.
    parse({"-spec_grid=quadratic", "-spec_grid=0048", "f"}, [](RunContext& c) {
        EXPECT_EQ(c.opt.transforms.spec_grid.kind, Kind::rows);
        EXPECT_EQ(c.opt.transforms.spec_grid.rows, 48);
    });
    // "-s" still takes what does not begin with "-spec_grid".
    parse({"-spec", "f"}, [](RunContext& c) {
        EXPECT_EQ(c.opt.selection.slist, std::vector<std::string>{"pec"});
        EXPECT_EQ(c.opt.transforms.spec_grid.kind, Kind::truncation_rows);
    });

    // The last two cases fail on factors: 86 = 2*43 and 44 = 4*11 each leave a prime the transform
    // has no step for. 1234567890 would fit a 32-bit int, yet gets the general message, so size is
    // judged before factors. The word "quadratic" is matched with its case.
    struct Case {
        std::string arg, message;
    } cases[] = {
        {"-spec_grid", "Invalid value for -spec_grid:  (allowed: quadratic, or a number N >= 1 of rows)"},
        {"-spec_grid=", "Invalid value for -spec_grid:  (allowed: quadratic, or a number N >= 1 of rows)"},
        {"-spec_grid64", "Invalid value for -spec_grid: 64 (allowed: quadratic, or a number N >= 1 of rows)"},
        {"-spec_grid=0", "Invalid value for -spec_grid: 0 (allowed: quadratic, or a number N >= 1 of rows)"},
        {"-spec_grid=-64", "Invalid value for -spec_grid: -64 (allowed: quadratic, or a number N >= 1 of rows)"},
        {"-spec_grid=Quadratic", "Invalid value for -spec_grid: Quadratic (allowed: quadratic, or a number N >= 1 of rows)"},
        {"-spec_grid=1234567890", "Invalid value for -spec_grid: 1234567890 (allowed: quadratic, or a number N >= 1 of rows)"},
        {"-spec_grid=43", "Invalid value for -spec_grid: 43 (the transform cannot factor its 2*N = 86 longitudes "
                          "into 2, 3, 4, 5, 6 and 8)"},
        {"-spec_grid=22", "Invalid value for -spec_grid: 22 (the transform cannot factor its 2*N = 44 longitudes "
                          "into 2, 3, 4, 5, 6 and 8)"},
    };
    for (const auto& c : cases) {
        auto r = parse({c.arg, "f"});
        EXPECT_EQ(r.out, " kry2nc_driver: " + c.message + "\n");
        EXPECT_EQ(r.ending, Ending::stop);
        EXPECT_EQ(r.status, status_error_stop);
    }
}

TEST(CommandLine, Assignments) {
    // "1.2d3" uses the Fortran exponent letter and means 1200.
    parse({"delt=1.2d3", "plid=50", "lay=3", "coord=ET15", "moist=Q", "ensemble=0",
           "time_offset=-3600", "sc=2.5", "nrec_max=10", "nvar_max=20", "nvidx_max=30", "f"},
          [](RunContext& c) {
              EXPECT_EQ(c.params.delt, 1200.0);
              EXPECT_TRUE(c.params.delt_src.from_cmdl);
              EXPECT_EQ(c.params.plid, 50.0);
              EXPECT_EQ(c.params.lay, 3);
              // The text is set to the right in five characters, while icoord is the code of the
              // four characters "ET15" without the leading blank.
              EXPECT_EQ(c.params.coord, " ET15");
              EXPECT_EQ(c.params.icoord, char_code("ET15"));
              EXPECT_EQ(c.params.moist, "    Q");
              // Zero is accepted as a value, so add_ensemble, not the number, tells whether one
              // was given.
              EXPECT_EQ(c.opt.output.ensemble, 0);
              EXPECT_TRUE(c.opt.output.add_ensemble);
              EXPECT_EQ(c.params.time_offset, -3600.0);
              EXPECT_EQ(c.opt.meta.chfp_sc_val, 2.5);
              EXPECT_EQ(c.opt.selection.nrec_max, 10);
              EXPECT_EQ(c.opt.selection.nvar_max, 20);
              EXPECT_EQ(c.opt.selection.nvidx_max, 30);
          });
    // Arguments take effect from left to right: -chfp2a sets ensemble to 10, so an assignment
    // after it wins and one before it is overwritten.
    parse({"-chfp2a", "ensemble=3", "f"}, [](RunContext& c) { EXPECT_EQ(c.opt.output.ensemble, 3); });
    parse({"ensemble=3", "-chfp2a", "f"}, [](RunContext& c) {
        EXPECT_EQ(c.opt.output.ensemble, 10);
        EXPECT_TRUE(c.opt.output.invert_ycoord && c.opt.grid.uniform_lat && c.opt.levels.use_pressure_levs);
        EXPECT_FALSE(c.params.time_udunits || c.opt.grid.overlap_lon);
    });

    // "20m" is refused for a character no number has, while "e" could belong to one and fails only
    // when read. An empty value, a fraction for an integer and an overflow fail in the reading
    // too. Keys are matched with their case, so "Delt" is unknown.
    struct Bad {
        std::string arg;
        std::string message;
    } bad[] = {
        {"delt=20m", " kry2nc: Invalid command line arg --> delt=20m <--"},
        {"delt=e", " kry2nc: Internal read error processing --> delt=e <--"},
        {"delt=", " kry2nc: Internal read error processing --> delt= <--"},
        {"lay=1.5", " kry2nc: Internal read error processing --> lay=1.5 <--"},
        {"ensemble=-1", " kry2nc: ensemble=-1 must be assigned a positive integer"},
        {"ensemble=99999999999", " kry2nc: Internal read error processing --> ensemble=99999999999 <--"},
        {"Delt=20", " kry2nc: Unrecognized command line arg --> Delt=20 <--"},
    };
    for (const auto& b : bad) {
        auto r = parse({b.arg, "f"});
        EXPECT_EQ(r.out, b.message + "\n");
        // Bad assignments abort, unlike bad option values, which stop, but here too the message is
        // the only output.
        EXPECT_EQ(r.ending, Ending::abort);
        EXPECT_EQ(r.status, status_abort);
    }
}

// The banner code tells the cases apart: -3 for no arguments at all, -4 for options without a file
// name, -2 for a second name. It stands on the line before the last, ahead of the closing message.
TEST(CommandLine, FileNames) {
    auto none = parse({});
    auto l = lines_of(none.out);
    EXPECT_EQ(l[0], " kry2nc_driver: There must be at least one filename on the command line");
    EXPECT_EQ(l.back(), " 0Closing data I/O units");
    EXPECT_EQ(l[l.size() - 2], termination_banner("KRY2NC", -3));
    EXPECT_NE(none.status, 0);

    auto nofile = parse({"-d"});
    EXPECT_EQ(lines_of(nofile.out)[lines_of(nofile.out).size() - 2], termination_banner("KRY2NC", -4));

    auto two = parse({"a", "b"});
    l = lines_of(two.out);
    EXPECT_EQ(l[0], " kry2nc_driver: Found a second file name on command line");
    EXPECT_EQ(l[1], "    b");
    EXPECT_EQ(l[2], "    Only one file name is allowed");
    EXPECT_EQ(l[l.size() - 2], termination_banner("KRY2NC", -2));

    // 300 characters pass the limit of 256 by each route a name can take: alone, as a detached or
    // attached -o value, and after -m.
    std::string longname(300, 'a');
    for (auto args : {std::vector<std::string>{longname}, {"-o", longname, "f"},
                      {"-o" + longname, "f"}, {"-m", longname, "f"}}) {
        auto r = parse(args);
        EXPECT_EQ(r.status, status_error_stop);
        EXPECT_NE(r.out.find("longer than 256 characters"), std::string::npos);
    }
}

// Odd bytes and shapes end as any other argument of their form would.
TEST(CommandLine, OddArgumentsEndAsTheirFormDictates) {
    std::string weird = "\xff";
    // The NUL is appended separately because a string built from a literal ends at the first NUL.
    weird.push_back('\0');
    // An empty argument counts as a file name, which makes "f" the second one. A lone "=" is an
    // assignment with an empty key, and a lone "-" an option without a name. The overlong coord
    // value and the list of commas alone pass silently.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* line;  // a line of the output; empty: silent
    } cases[] = {
        {{weird}, status_ok, ""},
        {{"-v", weird, "f"}, status_ok, ""},
        {{"-s", ",,,,", "f"}, status_ok, ""},
        {{"coord=" + std::string(500, 'x'), "f"}, status_ok, ""},
        {{"=", "f"}, status_abort, " kry2nc: Unrecognized command line arg --> = <--"},
        {{"-", "f"}, status_abort, " kry2nc_driver: Unknown command line option -"},
        {{"", "f"}, status_abort, " kry2nc_driver: Found a second file name on command line"},
    };
    for (const auto& c : cases) {
        auto r = parse(c.args);
        // Only the first argument labels a failure.
        const std::string shown = c.args.front() + " ...";
        EXPECT_EQ(r.status, c.status) << shown << "\n" << r.out;
        if (*c.line == '\0') {
            EXPECT_EQ(r.out, "") << shown;
        } else {
            auto l = lines_of(r.out);
            // An abort prints further lines, so the expected one may stand anywhere in the output.
            EXPECT_NE(std::find(l.begin(), l.end(), c.line), l.end()) << shown << "\n" << r.out;
        }
    }
}

}  // namespace
}  // namespace kry
