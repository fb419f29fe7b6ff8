#include "driver/dataset_run.hpp"

#include <sstream>

#include "core/run_end.hpp"
#include "driver/cmdline.hpp"
#include "driver/run_sequence.hpp"
#include "plan/layout.hpp"

namespace kry {

DatasetRun plan_dataset(RunContext& ctx, const std::vector<std::string>& options, const std::string& input) {
    // The input is named after the walk over the options: a name holding
    // "=" or beginning with "-" would read as an assignment or an option,
    // and one of more than 256 characters would be cut.
    std::vector<std::string> args = options;
    args.emplace_back("input");
    parse_command_line(ctx, args);
    ctx.opt.files.kryfile = input;
    // The history names the conversion this dataset is: its options and input.
    args.back() = input;
    ctx.opt.meta.command_line = command_text(args);
    ctx.monitor.show_progress(false);

    DatasetRun run;
    run.input = open_run_input(ctx);
    const int appended = check_selection(ctx);
    run.scan = scan_run_input(ctx, run.input, FieldsKept::in_input, appended);
    ctx.opt.files.outfile = derive_outfile(ctx.opt.files);
    run.plan = plan_output(ctx, run.scan.vars, run.scan.char_recs, run.scan.ncrecs, run.scan.stats, &run.input);
    if (run.scan.damage) {
        std::ostringstream line;
        Out said(line);
        report_damage(said, ctx.opt.files.kryfile, run.scan);
        run.damage = line.str();
    }
    return run;
}

}  // namespace kry
