#pragma once
// Makes a plan step by step, in the order in which the writer will make its
// calls. What the layout code says while it builds the part of the plan
// that the writer renders once the file exists goes to `out()`: those lines
// become steps of their own, said when the writer comes to them, and an
// ending of the run there (an exception thrown) becomes the last step.
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/output.hpp"
#include "plan/plan.hpp"

namespace kry {

class PlanBuilder {
public:
    PlanBuilder();
    PlanBuilder(const PlanBuilder&) = delete;
    PlanBuilder& operator=(const PlanBuilder&) = delete;

    // Where the layout code says what the writer is to say.
    Out& out() { return out_; }

    // Definitions, each a step.
    int dim(std::string name, std::size_t length, bool unlimited, std::string label);
    int var(PlanVar v);
    // An attribute of variable `var` (-1: of the file). One the variable
    // has already is replaced where it stands, as the library does.
    void att(int var, PlanAtt a);
    void note(Note n);
    void statistics();
    void record_atts(PutRecordAtts a);
    void storage(int var, PlanStorage s, std::string name);
    // Writes, each a step.
    void put(PutValues v);
    void fields(Source s, const std::vector<int>& filled);
    void compute(ComputeValues c);
    // A write step follows: from here on the steps are writes.
    void begin_writes();

    // Runs `part`; an exception it throws ends the plan with that ending.
    // Returns false when the plan has ended (then or before).
    template <class Part>
    bool run(Part&& part) {
        if (ended_) return false;
        try {
            part();
        } catch (...) {
            end(std::current_exception());
        }
        return !ended_;
    }
    bool ended() const { return ended_; }

    // The closing line, said once the file is closed, and the plan.
    Plan finish(std::string closing);

    const Plan& plan() const { return plan_; }
    Plan& plan() { return plan_; }

private:
    void take_said();
    void end(std::exception_ptr e);
    template <class Step>
    void step(Step s);

    Plan plan_;
    std::ostringstream said_, hints_;
    Out out_{said_, &hints_};
    bool writes_ = false;
    bool ended_ = false;
};

}  // namespace kry
