/*
 * Builds a plan as tables of dimensions, variables, attributes and sources, with two ordered step
 * lists, definitions and writes, that refer to the table entries by index. The adding methods go
 * through step(), which first turns text waiting on out() into steps of its own, so messages keep
 * their place among the calls. begin_writes() moves messages and endings over to the write list.
 * finish() moves the plan out, so it comes last.
 */
#include "plan/plan_builder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace kry {

namespace {

// An attribute whose values, of `type`, go to `member`.
template <class Values>
PlanAtt att_of(std::string_view name, ValueType type, Values PlanAtt::*member, Values values) {
    // Only the member that matches `type` is filled; the other value lists stay empty.
    PlanAtt a;
    a.name = std::string(name);
    a.type = type;
    a.*member = std::move(values);
    return a;
}

}  // namespace

PlanAtt text_att(std::string_view name, std::string_view text) {
    return att_of(name, ValueType::text, &PlanAtt::text, std::string(text));
}
PlanAtt int_att(std::string_view name, std::vector<int> values) {
    return att_of(name, ValueType::int32, &PlanAtt::ints, std::move(values));
}
PlanAtt float_att(std::string_view name, std::vector<float> values) {
    return att_of(name, ValueType::float32, &PlanAtt::floats, std::move(values));
}
PlanAtt double_att(std::string_view name, std::vector<double> values) {
    return att_of(name, ValueType::float64, &PlanAtt::doubles, std::move(values));
}

int Plan::find_var(std::string_view name) const {
    auto it = std::find_if(vars.begin(), vars.end(), [&](const PlanVar& v) { return v.name == name; });
    return it == vars.end() ? -1 : static_cast<int>(it - vars.begin());
}

std::string Plan::unused_var_name(std::string_view name) const {
    if (find_var(name) < 0) return std::string(name);
    // The longest name netCDF takes (NC_MAX_NAME) keeps room for the suffix.
    constexpr std::size_t longest = 256;
    // With "t" and "t01" taken, "t" becomes "t02". The name is cut, never the suffix: a name of
    // 256 characters keeps 254 before "01", and 253 once k reaches 100 and the suffix has three
    // digits.
    for (int k = 1;; ++k) {
        const std::string suffix = fmt::format("{:02}", k);
        std::string candidate = std::string(name.substr(0, longest - suffix.size())) + suffix;
        if (find_var(candidate) < 0) return candidate;
    }
}

PlanBuilder::PlanBuilder() = default;

// Between two steps the plain lines come out before the hints, whatever order they were said in.
void PlanBuilder::take_said() {
    for (auto [stream, hint] : {std::pair{&said_, false}, std::pair{&hints_, true}}) {
        std::string text = stream->str();
        if (text.empty()) continue;
        // The stream is emptied because its text would otherwise be said again at the next step.
        stream->str({});
        if (writes_)
            plan_.writes.emplace_back(Said{std::move(text), hint});
        else
            plan_.defines.emplace_back(Said{std::move(text), hint});
    }
}

// The list is chosen by type at compile time. A step that only one variant holds goes to that list
// whatever the phase: DefineDim to the definitions, PutValues to the writes. EndRun is in both, so
// `writes_` decides.
template <class Step>
void PlanBuilder::step(Step s) {
    take_said();
    if constexpr (std::is_constructible_v<DefineStep, Step>) {
        if constexpr (std::is_constructible_v<WriteStep, Step>) {
            if (writes_) {
                plan_.writes.emplace_back(std::move(s));
                return;
            }
        }
        plan_.defines.emplace_back(std::move(s));
    } else {
        plan_.writes.emplace_back(std::move(s));
    }
}

int PlanBuilder::dim(std::string name, std::size_t length, bool unlimited, std::string label) {
    // The table entry goes in before its step, so the index in the step is valid from the start.
    plan_.dims.push_back({std::move(name), unlimited ? 0 : length, unlimited, std::move(label)});
    const int d = static_cast<int>(plan_.dims.size()) - 1;
    step(DefineDim{d});
    return d;
}

int PlanBuilder::var(PlanVar v) {
    plan_.vars.push_back(std::move(v));
    const int k = static_cast<int>(plan_.vars.size()) - 1;
    step(DefineVar{k});
    return k;
}

// The table keeps one entry per name, at its first position and with its last values, while each
// call adds a step. Putting "units" twice leaves one attribute and two PutAtt steps.
void PlanBuilder::att(int var, PlanAtt a) {
    std::vector<PlanAtt>& atts = var < 0 ? plan_.globals : plan_.vars[static_cast<std::size_t>(var)].atts;
    auto same = std::find_if(atts.begin(), atts.end(), [&](const PlanAtt& o) { return o.name == a.name; });
    if (same == atts.end())
        atts.push_back(a);
    else
        *same = a;
    step(PutAtt{var, std::move(a)});
}

void PlanBuilder::note(Note n) { step(SayNote{std::move(n)}); }

void PlanBuilder::statistics() { step(RunStatistics{}); }

void PlanBuilder::record_atts(PutRecordAtts a) { step(std::move(a)); }

void PlanBuilder::storage(int var, PlanStorage s, std::string name) {
    plan_.vars[static_cast<std::size_t>(var)].storage = std::move(s);
    step(DefineStorage{var, std::move(name)});
}

void PlanBuilder::begin_writes() {
    // Lines said so far belong to the definitions, so they are taken before the flag changes.
    take_said();
    writes_ = true;
}

void PlanBuilder::put(PutValues v) { step(std::move(v)); }

void PlanBuilder::fields(Source s, const std::vector<int>& filled) {
    plan_.sources.push_back(std::move(s));
    const int k = static_cast<int>(plan_.sources.size()) - 1;
    // Several variables may share one source; each gets the same index.
    for (int v : filled) plan_.vars[static_cast<std::size_t>(v)].source = k;
    step(WriteFields{k});
}

void PlanBuilder::compute(ComputeValues c) { step(std::move(c)); }

void PlanBuilder::end(std::exception_ptr e) {
    // Lines said before the exception are taken first, so they still come out ahead of the ending.
    step(EndRun{std::move(e)});
    ended_ = true;
}

Plan PlanBuilder::finish(std::string closing) {
    take_said();
    plan_.closing = Said{std::move(closing), false};
    return std::move(plan_);
}

void say_lines(Out& out, const Said& s) {
    std::string_view text = s.text;
    while (!text.empty()) {
        // The newline ends a line and is not passed on: "a\n\nb\n" gives "a", an empty line and
        // "b". A last piece without a newline is said too, and empty text says nothing.
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (s.hint)
            out.hint(line);
        else
            out.line(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
}

}  // namespace kry
