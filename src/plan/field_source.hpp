#pragma once
// Where the values of a variable's fields lie and how they are read: a
// field is a record of the variable's scratch file, or a field of the input
// at a known offset when the scan copied it unchanged (the input is then
// read again instead of the scratch file: the scan has just brought it into
// the page cache, while reading the scratch file back would copy as many
// bytes again).
//
// The writer reads a store's fields in order (FieldStream); any reader may
// also read a field by its position (FieldIndex), with positioned reads
// that share no file position, so that one map of one step can be read
// without those before it and several threads can read at once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/output.hpp"
#include "core/work_pool.hpp"
#include "model/variable.hpp"
#include "recio/record_file.hpp"

namespace kry {

// One field of the input: where it begins and the label it carries.
struct FieldAt {
    uint64_t offset = 0;
    Label label{};
};

// The fields of one variable, in order: the records of its scratch file,
// the run's own copy; and, when the scan copied every one of them unchanged
// from the input, where each of them lies there (empty otherwise).
struct FieldStore {
    std::string scratch;
    std::vector<FieldAt> input;
    // The most memory one field takes being read: its data record and its
    // values as floats (what the reading ahead holds of each).
    std::size_t field_bytes = 0;
};

// Whether the store's fields lie in the input, one for each of its labels,
// and none in a scratch file.
bool fields_in_input(const FieldStore& store);

// The store of a variable: its scratch file, and the input copies the scan
// noted when they still describe that file.
FieldStore field_store(const Variable& var);

class FieldReadAhead;
class SynthesisPlans;

// Fields that the scan left in the input (FieldsKept::in_input) and the
// step they take as they are read (plan/field_steps.hpp): every field is
// made on the run's workers as its scratch file would hold it.
struct InputSteps {
    const FieldStep* step = nullptr;
    SynthesisPlans* plans = nullptr;  // shared by the readers of the run
};

// The fields of a store in order. Input copies are each checked against the
// label the scan kept for it; from the first that differs (the input changed
// under the run) the scratch file takes over.
//
// The run's workers read the fields ahead while the writer converts and
// writes the ones before, and unpack them: fields from the input side by
// side, those of a scratch file one after the other as the file holds them.
// What a read ahead prints, and how it ends, is shown when the writer comes
// to that field.
class FieldStream {
public:
    // `input`: the input file the scan read, still open; null to read the
    // scratch file in every case. An unreadable scratch file ends the run.
    // With `steps`, a store whose fields lie in the input alone is read
    // through them; a field the input no longer holds where the scan found
    // it ends the run (there is no scratch file to take over).
    FieldStream(Out& out, WorkPool& pool, const FieldStore& store, RecordReader* input, InputSteps steps = {});
    ~FieldStream();
    FieldStream(const FieldStream&) = delete;
    FieldStream& operator=(const FieldStream&) = delete;

    // The next field into `buf`; false after the last.
    [[nodiscard]] bool next(FieldBuffer& buf);

    // The values of the field next() gave, when they were unpacked ahead
    // (as unpack_plain_field_float gives them); empty otherwise. Valid
    // until the next call of next().
    std::span<const float> unpacked() const;

private:
    void open_scratch();
    // The field at input[given_] into `buf`, when it still is the one the
    // scan saw.
    bool read_input_field(FieldBuffer& buf);
    // The same, made through the store's step.
    void read_stepped_field(FieldBuffer& buf);

    Out& out_;
    WorkPool& pool_;
    const FieldStore& store_;
    RecordReader* input_ = nullptr;  // null once the scratch file is read
    bool stepped_ = false;           // the fields are made through a step
    RecordReader scratch_;
    std::unique_ptr<SynthesisPlans> own_plans_;  // when the caller shares none
    std::unique_ptr<FieldReadAhead> ahead_;  // after what it reads: goes first
    std::size_t given_ = 0;  // fields handed out so far
    std::vector<float> values_;
    std::size_t unpacked_ = 0;  // values of values_ that belong to the field given last
};

// The fields of a store by position. The scratch file is walked once, label
// by label, to find where each field lies; input copies are where the scan
// found them. Reading is const and thread-safe.
class FieldIndex {
public:
    // `input`: the input file, open, for input copies (null: the scratch
    // file is indexed whatever the store says). False from good() when the
    // scratch file cannot be opened or is not a sequence of whole fields.
    FieldIndex(const FieldStore& store, const RecordReader* input);

    bool good() const { return good_; }
    std::size_t size() const { return fields_.size(); }
    const Label& label(std::size_t k) const { return fields_[k].label; }

    // The label and data record of field k; false when it cannot be read
    // as the index found it.
    [[nodiscard]] bool read(std::size_t k, FieldBuffer& buf) const;

private:
    bool index_scratch();

    RecordReader own_;                     // the scratch file, when it is indexed
    const RecordReader* file_ = nullptr;   // the file the fields are read from
    std::vector<FieldAt> fields_;
    bool good_ = false;
};

}  // namespace kry
