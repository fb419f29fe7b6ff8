#include "driver/netcdf_output.hpp"

#include "core/text.hpp"
#include "ncout/nc4_storage.hpp"
#include "ncout/render_plan.hpp"
#include "plan/layout.hpp"

namespace kry {

void write_netcdf(RunContext& ctx, std::vector<Variable>& vars, std::vector<TextRecord>& char_recs, int ncrecs,
                  RecordReader* input, const ScratchStats& written) {
    // Without scratch files the plan reads what it needs of the fields from the input.
    const Plan plan = plan_output(ctx, vars, char_recs, ncrecs, written, ctx.opt.run.noscratch ? input : nullptr);
    ctx.deflated = render_plan(ctx.out, ctx.monitor, ctx.pool, plan, std::string(trim(ctx.opt.files.outfile)), output_format(ctx.opt.output.storage, ctx.opt.output.add_lfs), input);
}

}  // namespace kry
