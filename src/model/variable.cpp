#include "model/variable.hpp"

#include <utility>

namespace kry {

void clear_variable(Variable& var) { var = Variable{}; }

void copy_variable(const Variable& var_in, Variable& var_out) {
    if (&var_in == &var_out) return;
    Variable v = var_in;
    // The axis indices stand for references into the coordinate tables: an
    // axis absent in the source keeps the target's.
    for (auto [copied, before] : {std::pair{&v.x_id, &var_out.x_id}, std::pair{&v.y_id, &var_out.y_id},
                                  std::pair{&v.z_id, &var_out.z_id}, std::pair{&v.t_id, &var_out.t_id}})
        if (*copied == 0) *copied = *before;
    // Labels travel only when the source has records.
    if (var_in.nrec <= 0) v.labels = std::move(var_out.labels);
    var_out = std::move(v);
}

void clear_coord(Coord& coord) { coord = Coord{}; }

}  // namespace kry
