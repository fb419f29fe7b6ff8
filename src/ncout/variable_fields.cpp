#include "ncout/variable_fields.hpp"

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

    FieldReadAhead(const RecordReader& in, const std::vector<uint64_t>& offsets, const std::vector<Label>& labels)
        : in_(in), offsets_(offsets), labels_(labels), thread_([this] { run(); }) {}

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
        for (std::size_t i = 0; i < offsets_.size(); ++i) {
            Slot& s = slots_[i % slots_.size()];
            {
                std::unique_lock lock(mu_);
                changed_.wait(lock, [&] { return stopping_ || !s.ready; });
                if (stopping_) return;
            }
            const auto rs = record_size(labels_[i]);
            s.data_bytes = rs ? rs->data_bytes() : 0;
            s.read = false;
            if (rs) {
                if (s.data.size() != s.data_bytes) s.data.resize(s.data_bytes);
                const std::array<std::span<unsigned char>, 3> parts{std::span(s.head), std::span(s.data),
                                                                     std::span(s.tail)};
                s.read = in_.read_at(offsets_[i], parts);
            }
            s.unpacked = 0;
            if (s.read) {
                const auto nwds = static_cast<std::size_t>(rs->nwds);
                if (s.values.size() < nwds) s.values.resize(nwds);
                if (unpack_plain_field_float(labels_[i], s.data, std::span(s.values).first(nwds))) s.unpacked = nwds;
            }
            {
                std::lock_guard lock(mu_);
                s.ready = true;
            }
            changed_.notify_all();
        }
    }

    const RecordReader& in_;
    const std::vector<uint64_t>& offsets_;
    const std::vector<Label>& labels_;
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

VariableFields::VariableFields(Out& out, const Variable& var, RecordReader* input) : out_(out), var_(var) {
    const bool copies_hold = var.input_copies && var.input_copies->file == var.file_name &&
                             var.input_copies->offsets.size() == var.labels.size();
    if (input && input->is_open() && copies_hold) {
        input_ = input;
        ahead_ = std::make_unique<FieldReadAhead>(*input, var.input_copies->offsets, var.labels);
    } else {
        open_scratch();
    }
}

VariableFields::~VariableFields() = default;

void VariableFields::open_scratch() {
    ahead_.reset();
    input_ = nullptr;
    open_or_end(out_, scratch_, var_.file_name, {""});
}

bool VariableFields::read_input_field(FieldBuffer& buf) {
    const Label& label = var_.labels[given_];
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
    input_->seek(var_.input_copies->offsets[given_]);
    return find_field(out_, *input_, SearchKey{}, buf) && buf.label == label;
}

std::span<const float> VariableFields::unpacked() const {
    return std::span<const float>(values_).first(unpacked_);
}

bool VariableFields::next(FieldBuffer& buf) {
    unpacked_ = 0;
    if (input_) {
        if (given_ >= var_.input_copies->offsets.size()) return false;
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

}  // namespace kry
