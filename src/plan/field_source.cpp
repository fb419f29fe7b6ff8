#include "plan/field_source.hpp"

#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "recio/byte_order.hpp"
#include "recio/open_or_end.hpp"
#include "recio/packing.hpp"
#include "recio/record_io.hpp"

namespace kry {

// Reads the fields at the given offsets ahead of their use, in order, on a
// second thread, each as the bytes a field has when this program writes it:
// a label record of 64 bytes and a data record of the length its label
// gives. Gridded, zonal and time-series fields are unpacked there into
// floats as well, which takes that work off the thread of the netCDF calls.
// Whether the bytes are what they should be is the caller's to check; this
// thread only reads and unpacks, so nothing it does can end the run or
// print.
class FieldReadAhead {
public:
    static constexpr std::size_t head_bytes = 4 + label_bytes + 4 + 4;  // up to the data record's payload

    struct Slot {
        std::array<unsigned char, head_bytes> head{};
        std::vector<unsigned char> data;
        std::array<unsigned char, 4> tail{};
        std::size_t data_bytes = 0;
        std::vector<float> values;  // the field's first `unpacked` values, unpacked
        std::size_t unpacked = 0;   // 0: not unpacked
        bool read = false;          // all of it could be read
        bool ready = false;
    };

    FieldReadAhead(const RecordReader& in, const std::vector<FieldAt>& fields)
        : in_(in), fields_(fields), thread_([this] { run(); }) {}

    ~FieldReadAhead() {
        {
            std::lock_guard lock(mu_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // The next field's slot, once read; hand it back with release().
    Slot& take() {
        Slot& s = slots_[taken_ % slots_.size()];
        std::unique_lock lock(mu_);
        changed_.wait(lock, [&] { return s.ready; });
        return s;
    }
    void release() {
        {
            std::lock_guard lock(mu_);
            slots_[taken_ % slots_.size()].ready = false;
            ++taken_;
        }
        changed_.notify_all();
    }

private:
    void run() {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            Slot& s = slots_[i % slots_.size()];
            {
                std::unique_lock lock(mu_);
                changed_.wait(lock, [&] { return stopping_ || !s.ready; });
                if (stopping_) return;
            }
            const Label& label = fields_[i].label;
            const auto rs = record_size(label);
            s.data_bytes = rs ? rs->data_bytes() : 0;
            s.read = false;
            if (rs) {
                if (s.data.size() != s.data_bytes) s.data.resize(s.data_bytes);
                const std::array<std::span<unsigned char>, 3> parts{std::span(s.head), std::span(s.data),
                                                                     std::span(s.tail)};
                s.read = in_.read_at(fields_[i].offset, parts);
            }
            s.unpacked = 0;
            if (s.read) {
                const auto nwds = static_cast<std::size_t>(rs->nwds);
                if (s.values.size() < nwds) s.values.resize(nwds);
                if (unpack_plain_field_float(label, s.data, std::span(s.values).first(nwds))) s.unpacked = nwds;
            }
            {
                std::lock_guard lock(mu_);
                s.ready = true;
            }
            changed_.notify_all();
        }
    }

    const RecordReader& in_;
    const std::vector<FieldAt>& fields_;
    // Two slots: one being converted by the writer, one being read.
    std::array<Slot, 2> slots_;
    std::size_t taken_ = 0;
    std::mutex mu_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::thread thread_;  // last: started when everything above exists
};

namespace {

// Whether the slot holds, framed as this program frames it, the field with
// label `label`.
bool holds_field(const FieldReadAhead::Slot& s, const Label& label) {
    if (!s.read) return false;
    std::array<unsigned char, label_bytes> expected;
    encode_label(label, expected.data());
    const auto data_len = static_cast<uint32_t>(s.data_bytes);
    return load_be32(s.head.data()) == label_bytes && load_be32(s.head.data() + 4 + label_bytes) == label_bytes &&
           load_be32(s.head.data() + 8 + label_bytes) == data_len && load_be32(s.tail.data()) == data_len &&
           std::memcmp(s.head.data() + 4, expected.data(), label_bytes) == 0;
}

}  // namespace

FieldStore field_store(const Variable& var) {
    FieldStore store{var.file_name, {}};
    const bool copies_hold = var.input_copies && var.input_copies->file == var.file_name &&
                             var.input_copies->offsets.size() == var.labels.size();
    if (copies_hold)
        for (std::size_t i = 0; i < var.labels.size(); ++i)
            store.input.push_back({var.input_copies->offsets[i], var.labels[i]});
    return store;
}

FieldStream::FieldStream(Out& out, const FieldStore& store, RecordReader* input) : out_(out), store_(store) {
    if (input && input->is_open() && !store.input.empty()) {
        input_ = input;
        ahead_ = std::make_unique<FieldReadAhead>(*input, store.input);
    } else {
        open_scratch();
    }
}

FieldStream::~FieldStream() = default;

void FieldStream::open_scratch() {
    ahead_.reset();
    input_ = nullptr;
    open_or_end(out_, scratch_, store_.scratch, {""});
}

bool FieldStream::read_input_field(FieldBuffer& buf) {
    const Label& label = store_.input[given_].label;
    FieldReadAhead::Slot& s = ahead_->take();
    const bool held = holds_field(s, label);
    if (held) {
        buf.label = label;
        buf.data.swap(s.data);
        if (s.unpacked > 0) {
            values_.swap(s.values);
            unpacked_ = s.unpacked;
        }
    }
    ahead_->release();
    if (held) return true;
    // Framed otherwise than this program frames it (a longer data record, a
    // label written with other padding): the reader's own way decides.
    input_->seek(store_.input[given_].offset);
    return find_field(out_, *input_, SearchKey{}, buf) && buf.label == label;
}

std::span<const float> FieldStream::unpacked() const {
    return std::span<const float>(values_).first(unpacked_);
}

bool FieldStream::next(FieldBuffer& buf) {
    unpacked_ = 0;
    if (input_) {
        if (given_ >= store_.input.size()) return false;
        if (read_input_field(buf)) {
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

FieldIndex::FieldIndex(const FieldStore& store, const RecordReader* input) {
    if (input && input->is_open() && !store.input.empty()) {
        file_ = input;
        fields_ = store.input;
        good_ = true;
        return;
    }
    good_ = own_.open(store.scratch) && index_scratch();
    file_ = &own_;
}

bool FieldIndex::index_scratch() {
    // A field as this program writes it: the label record (64 bytes between
    // its two length markers), then the data record of the length its
    // label gives.
    uint64_t at = 0;
    for (;;) {
        std::array<unsigned char, FieldReadAhead::head_bytes> head{};
        const std::array<std::span<unsigned char>, 1> parts{std::span(head)};
        if (!own_.read_at(at, parts)) {
            // The end of the file, when not even a length marker follows.
            std::array<unsigned char, 1> any{};
            const std::array<std::span<unsigned char>, 1> probe{std::span(any)};
            return !own_.read_at(at, probe);
        }
        FieldAt f{at, decode_label(head.data() + 4)};
        const auto rs = record_size(f.label);
        if (!rs || load_be32(head.data()) != label_bytes || load_be32(head.data() + 4 + label_bytes) != label_bytes ||
            load_be32(head.data() + 8 + label_bytes) != rs->data_bytes())
            return false;
        // The data record's closing marker ends the field.
        std::array<unsigned char, 4> tail{};
        const std::array<std::span<unsigned char>, 1> closing{std::span(tail)};
        if (!own_.read_at(at + head.size() + rs->data_bytes(), closing) || load_be32(tail.data()) != rs->data_bytes())
            return false;
        fields_.push_back(f);
        at += head.size() + rs->data_bytes() + tail.size();
    }
}

bool FieldIndex::read(std::size_t k, FieldBuffer& buf) const {
    if (!good_ || k >= fields_.size()) return false;
    const FieldAt& f = fields_[k];
    const auto rs = record_size(f.label);
    if (!rs) return false;
    FieldReadAhead::Slot s;
    s.data.resize(rs->data_bytes());
    s.data_bytes = rs->data_bytes();
    const std::array<std::span<unsigned char>, 3> parts{std::span(s.head), std::span(s.data), std::span(s.tail)};
    s.read = file_->read_at(f.offset, parts);
    if (!holds_field(s, f.label)) return false;
    buf.label = f.label;
    buf.data.swap(s.data);
    return true;
}

}  // namespace kry
