#pragma once
// The fields of one variable, in the order of its scratch file, for the
// writer. When the scan copied every one of them unchanged from the input,
// they are read from the input at the offsets it noted: the scan has just
// brought the input into the page cache, while reading the scratch file
// back would copy as many bytes again. Each field read so is checked
// against the label the scan kept for it; from the first that differs (the
// input changed under the run) the scratch file, the run's own copy, takes
// over.
//
// The run's workers read the fields ahead while the writer converts and
// writes the ones before, and unpack them: fields from the input side by
// side, those of a scratch file one after the other as the file holds them.
// What a read ahead prints, and how it ends, is shown when the writer comes
// to that field.
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "core/output.hpp"
#include "core/work_pool.hpp"
#include "model/variable.hpp"
#include "recio/record_file.hpp"

namespace kry {

class FieldReadAhead;

class VariableFields {
public:
    // `input`: the input file the scan read, still open; null to read the
    // scratch file in every case. An unreadable scratch file ends the run.
    VariableFields(Out& out, WorkPool& pool, const Variable& var, RecordReader* input);
    ~VariableFields();
    VariableFields(const VariableFields&) = delete;
    VariableFields& operator=(const VariableFields&) = delete;

    // The next field into `buf`; false after the last.
    [[nodiscard]] bool next(FieldBuffer& buf);

    // The values of the field next() gave, when they were unpacked ahead
    // (as unpack_plain_field_float gives them); empty otherwise. Valid
    // until the next call of next().
    std::span<const float> unpacked() const;

private:
    void open_scratch();
    // The field at offsets[given_] of the input into `buf`, when it still
    // is the one the scan saw.
    bool read_input_field(FieldBuffer& buf);

    Out& out_;
    WorkPool& pool_;
    const Variable& var_;
    RecordReader* input_ = nullptr;  // null once the scratch file is read
    RecordReader scratch_;
    std::unique_ptr<FieldReadAhead> ahead_;  // after what it reads: goes first
    std::size_t given_ = 0;  // fields handed out so far
    std::vector<float> values_;
    std::size_t unpacked_ = 0;  // values of values_ that belong to the field given last
};

}  // namespace kry
