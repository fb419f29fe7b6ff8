#include "ncout/variable_fields.hpp"

#include "recio/open_or_end.hpp"
#include "recio/record_io.hpp"

namespace kry {

VariableFields::VariableFields(Out& out, const Variable& var, RecordReader* input) : out_(out), var_(var) {
    const bool copies_hold = var.input_copies && var.input_copies->file == var.file_name &&
                             var.input_copies->offsets.size() == var.labels.size();
    if (input && input->is_open() && copies_hold)
        input_ = input;
    else
        open_scratch();
}

void VariableFields::open_scratch() {
    input_ = nullptr;
    open_or_end(out_, scratch_, var_.file_name, {""});
}

bool VariableFields::next(FieldBuffer& buf) {
    if (input_) {
        const std::vector<uint64_t>& offsets = var_.input_copies->offsets;
        if (given_ >= offsets.size()) return false;
        input_->seek(offsets[given_]);
        if (find_field(out_, *input_, SearchKey{}, buf) && buf.label == var_.labels[given_]) {
            ++given_;
            return true;
        }
        // Go on from the same place in the scratch file.
        open_scratch();
        for (std::size_t i = 0; i < given_; ++i)
            if (!find_field(out_, scratch_, SearchKey{}, buf)) return false;
    }
    if (!find_field(out_, scratch_, SearchKey{}, buf)) return false;
    ++given_;
    return true;
}

}  // namespace kry
