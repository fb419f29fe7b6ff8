#include "model/variable.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>


namespace kry {

// ---------------------------------------------------------------- init/copy

namespace {

// After a whole-record copy: an array the source lacks keeps the target's.
template <class T>
void keep_if_absent(std::optional<T>& copied, std::optional<T>& before) {
    if (!copied) copied = std::move(before);
}

// Copies the whole record, except that each listed optional array absent in
// `in` stays as `out` had it.
template <class R, class... Arrays>
void copy_keeping_absent(const R& in, R& out, Arrays R::*... arrays) {
    if (&in == &out) return;
    R c = in;
    (keep_if_absent(c.*arrays, out.*arrays), ...);
    out = std::move(c);
}

}  // namespace

void init_variable_t(Variable& var) { var = Variable{}; }

void copy_variable_t(const Variable& var_in, Variable& var_out) {
    if (&var_in == &var_out) return;
    Variable v = var_in;
    // The axis indices stand for references into the coordinate tables: an
    // axis absent in the source keeps the target's.
    for (auto [copied, before] : {std::pair{&v.x_id, &var_out.x_id}, std::pair{&v.y_id, &var_out.y_id},
                                  std::pair{&v.z_id, &var_out.z_id}, std::pair{&v.t_id, &var_out.t_id}})
        if (*copied == 0) *copied = *before;
    // Labels travel only when the source has records.
    if (var_in.nrec <= 0) v.ibuf = std::move(var_out.ibuf);
    var_out = std::move(v);
}

void init_coord_t(Coord& coord) { coord = Coord{}; }

void copy_coord_t(const Coord& coord_in, Coord& coord_out) {
    copy_keeping_absent(coord_in, coord_out, &Coord::val, &Coord::a, &Coord::b, &Coord::ibuf2, &Coord::ibuf4,
                        &Coord::vids);
}

void copy_char_t(const CharRec& char_in, CharRec& char_out) {
    if (&char_in == &char_out) return;
    CharRec c = char_in;
    if (char_in.lines > 0)
        c.text.resize(static_cast<std::size_t>(char_in.lines));
    else
        c.text = std::move(char_out.text);  // no lines to copy: the target keeps its own
    char_out = std::move(c);
}

void init_cdf_att_t(CdfAtt& attr) { attr = CdfAtt{}; }

void copy_cdf_att_t(const CdfAtt& attr_in, CdfAtt& attr_out) {
    copy_keeping_absent(attr_in, attr_out, &CdfAtt::byte_vals, &CdfAtt::short_vals, &CdfAtt::int_vals,
                        &CdfAtt::float_vals, &CdfAtt::double_vals);
}

}  // namespace kry
