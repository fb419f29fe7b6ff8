#include "plan/field_source.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/held_output.hpp"
#include "plan/field_steps.hpp"
#include "recio/byte_order.hpp"
#include "recio/record_label.hpp"
#include "core/run_end.hpp"
#include "recio/open_or_end.hpp"
#include "recio/packing.hpp"
#include "recio/record_io.hpp"

namespace kry {

// Reads a variable's fields ahead of their use on the run's workers, and
// unpacks gridded, zonal and time-series fields into floats there, which
// takes that work off the thread of the netCDF calls. Fields of the input
// are read at their offsets, each as the bytes a field has when this
// program writes it (a label record of 64 bytes and a data record of the
// length its label gives), large ones side by side; whether they are what
// they should be is the caller's to check. Fields of a scratch file are
// read one after the other by one worker (large ones unpacked by others);
// what reading one prints and how it ends is held with it. Without workers,
// each field is read when it is taken.
class FieldReadAhead {
public:
    static constexpr std::size_t head_bytes = 4 + label_bytes + 4 + 4;  // up to the data record's payload

    struct Slot {
        std::array<unsigned char, head_bytes> head{};  // from the input: the framing before the data
        std::array<unsigned char, 4> tail{};
        bool read = false;   // from the input: all of it could be read
        bool found = false;  // from a scratch file: a field was read (else the file ended)
        FieldBuffer field;   // the data record (from a scratch file, the label too)
        std::vector<float> values;  // the field's first `unpacked` values, unpacked
        std::size_t unpacked = 0;   // 0: not unpacked
        HeldOutput messages;        // from a scratch file or a step: what reading the field printed
        std::vector<double> work;   // a step's work space
        bool ready = false;
        // Fields made through a step: the field (the first of the group) a
        // task was posted for, and whether a task or the taker began it.
        std::size_t posted = ~std::size_t{0};
        bool claimed = false;
    };

    // The input's fields `fields` from `first` on, with the labels the scan
    // kept.
    FieldReadAhead(WorkPool& pool, const RecordReader& in, const std::vector<FieldAt>& fields, std::size_t first,
                   std::size_t slot_bytes)
        : pool_(pool), input_(&in), fields_(&fields), next_(first), taken_(first),
          slots_(slot_count(pool, slot_bytes)), in_turn_(slot_bytes < large_field_bytes) {
        std::lock_guard lock(mu_);
        schedule();
    }
    // The fields of `store`, all in the input, made through `steps`.
    FieldReadAhead(WorkPool& pool, const RecordReader& in, const FieldStore& store, InputSteps steps)
        : pool_(pool), input_(&in), fields_(&store.input), store_(&store), steps_(steps),
          group_(group_of(*steps.step)),
          slots_(grouped_slot_count(pool, store.field_bytes, group_, group_work_bytes(*steps.step, store.field_bytes))),
          // A step that transforms or interpolates is worth a worker for each field.
          in_turn_(store.field_bytes < large_field_bytes && steps.step->kind == FieldStep::Kind::as_scanned &&
                   steps.step->derived == FieldStep::Derived::none) {
        // Every set the tasks under way interpolate stays until they are done with it.
        sets_.kept = slots_.size() / group_ + 2;
        sets_.pool = &pool_;
        std::lock_guard lock(mu_);
        schedule();
    }
    // The fields of `scratch` from where it stands.
    FieldReadAhead(WorkPool& pool, RecordReader& scratch, std::size_t slot_bytes)
        : pool_(pool), scratch_(&scratch), slots_(slot_count(pool, slot_bytes)), in_turn_(true) {
        std::lock_guard lock(mu_);
        schedule();
    }

    // Waits for the reads under way, which use the readers and the slots.
    ~FieldReadAhead() {
        std::unique_lock lock(mu_);
        stopping_ = true;
        changed_.wait(lock, [&] { return in_flight_ == 0; });
    }

    // The next field's slot, once read; hand it back with release().
    Slot& take() {
        Slot& s = slot(taken_);
        if (!pool_.has_workers()) {
            fill(taken_, s);
            return s;
        }
        std::unique_lock lock(mu_);
        while (store_ && !s.ready) {
            // Rather than wait, the taker makes a field (a group) whose task
            // has not begun: its own, else the last one posted, which the
            // workers, taking tasks in order, come to last.
            std::size_t lead = taken_;
            if (!(s.posted == taken_ && !s.claimed)) {
                lead = next_;
                for (std::size_t j = next_; j-- > taken_ + 1;) {
                    const Slot& t = slot(j);
                    if (t.posted == j && !t.claimed) {
                        lead = j;
                        break;
                    }
                }
                if (lead == next_) break;
            }
            slot(lead).claimed = true;
            const std::size_t end = std::min(lead + group_, fields_->size());
            lock.unlock();
            for (std::size_t i = lead; i < end; ++i) fill(i, slot(i));
            lock.lock();
            for (std::size_t i = lead; i < end; ++i) slot(i).ready = true;
            changed_.notify_all();
        }
        changed_.wait(lock, [&] { return s.ready; });
        return s;
    }
    void release() {
        std::lock_guard lock(mu_);
        Slot& s = slot(taken_);
        s.ready = false;
        s.claimed = false;
        s.posted = ~std::size_t{0};  // a task still queued for it finds it gone
        ++taken_;
        schedule();
    }

private:
    // Slots enough for every worker to have a few fields on the way, within
    // the memory they may hold; two at least, so that one is read while the
    // writer converts the other.
    static std::size_t slot_count(const WorkPool& pool, std::size_t slot_bytes) {
        if (!pool.has_workers()) return 1;
        constexpr std::size_t held_bytes = std::size_t{24} << 20;
        return std::clamp<std::size_t>(held_bytes / std::max<std::size_t>(slot_bytes, 1), 2,
                                       4 * static_cast<std::size_t>(pool.threads()));
    }
    Slot& slot(std::size_t i) { return slots_[i % slots_.size()]; }

    // Fields made together by one task: the levels of one pressure-level
    // set, which are interpolated together (one task for each field would
    // leave the others of the set waiting for the one that interpolates).
    static std::size_t group_of(const FieldStep& step) {
        return step.kind == FieldStep::Kind::pressure_levels && step.pressure && !step.pressure->levp.empty()
                   ? step.pressure->levp.size()
                   : 1;
    }
    // What a task making a group holds besides its slots: the values of a
    // set of model levels and of its pressure levels, as doubles.
    static std::size_t group_work_bytes(const FieldStep& step, std::size_t slot_bytes) {
        if (step.kind != FieldStep::Kind::pressure_levels || !step.pressure || step.pressure->sets.empty()) return 0;
        const std::size_t levels = std::max(step.pressure->sets.front().size(), step.pressure->levp.size()) + 1;
        return levels * (slot_bytes / 12) * sizeof(double);
    }
    // For groups: slots for a group on each worker, within 32 MB of slots
    // and work together (at least two groups), a whole number of groups.
    // Peak memory, not the cores, bounds how many sets are interpolated at
    // once for large grids.
    static std::size_t grouped_slot_count(const WorkPool& pool, std::size_t slot_bytes, std::size_t group,
                                          std::size_t work_bytes) {
        if (group == 1) return slot_count(pool, slot_bytes);
        if (!pool.has_workers()) return group;
        constexpr std::size_t held_bytes = std::size_t{32} << 20;
        const std::size_t groups = std::clamp<std::size_t>(
            held_bytes / std::max<std::size_t>(slot_bytes * group + work_bytes, 1), 2,
            static_cast<std::size_t>(pool.threads()));
        return groups * group;
    }

    // Fields larger than this are worth a worker of their own: reading them
    // side by side (from the input), unpacking them beside the next read
    // (from a scratch file). Smaller ones take less than waking a worker.
    static constexpr std::size_t large_field_bytes = std::size_t{1} << 19;

    bool more_to_read() const { return !input_ || next_ < fields_->size(); }

    // Under the lock: starts the reads that have a free slot. Large fields
    // of the input each get a task of their own; the others are read by one
    // task, one after the other, for as long as slots are free.
    void schedule() {
        if (!pool_.has_workers() || stopping_) return;
        if (in_turn_) {
            // The reading task stops when every slot is full, and starts
            // again once half of them are free: each start (a worker woken)
            // reads a run of fields, not one.
            if (reading_ || ended_ || !more_to_read() || next_ + slots_.size() / 2 > taken_ + slots_.size()) return;
            reading_ = true;
            ++in_flight_;
            pool_.post([this] { read_in_turn(); });
            return;
        }
        while (group_ > 1 && next_ + group_ <= taken_ + slots_.size() && more_to_read()) {
            const std::size_t first = next_, end = std::min(next_ + group_, fields_->size());
            next_ = end;
            post_steps(first, end);
        }
        while (store_ && group_ == 1 && next_ < taken_ + slots_.size() && more_to_read()) {
            const std::size_t i = next_++;
            post_steps(i, i + 1);
        }
        while (group_ == 1 && next_ < taken_ + slots_.size() && more_to_read()) {
            const std::size_t i = next_++;
            ++in_flight_;
            pool_.post([this, i] {
                Slot& s = slot(i);
                fill(i, s);
                std::lock_guard lock(mu_);
                s.ready = true;
                --in_flight_;
                changed_.notify_all();
            });
        }
    }

    // Under the lock: a task making fields [first, end) through the step,
    // unless the taker comes to them first and makes them itself.
    void post_steps(std::size_t first, std::size_t end) {
        Slot& lead = slot(first);
        lead.posted = first;
        lead.claimed = false;
        ++in_flight_;
        pool_.post([this, first, end] {
            Slot& s = slot(first);
            {
                std::lock_guard lock(mu_);
                const bool mine = s.posted == first && !s.claimed;
                if (mine) s.claimed = true;
                if (!mine) {
                    --in_flight_;
                    changed_.notify_all();
                    return;
                }
            }
            for (std::size_t i = first; i < end; ++i) fill(i, slot(i));
            std::lock_guard lock(mu_);
            for (std::size_t i = first; i < end; ++i) slot(i).ready = true;
            --in_flight_;
            changed_.notify_all();
        });
    }

    void read_in_turn() {
        const bool others = pool_.threads() > 2;
        std::unique_lock lock(mu_);
        while (!stopping_ && !ended_ && more_to_read() && next_ < taken_ + slots_.size()) {
            const std::size_t i = next_++;
            Slot& s = slot(i);
            lock.unlock();
            bool unpack_apart = false;
            if (input_) {
                fill(i, s);
            } else {
                read_scratch_field(s);
                unpack_apart = s.found && others && s.field.data.size() >= large_field_bytes;
                if (s.found && !unpack_apart) unpack(s.field.label, s);
            }
            lock.lock();
            if (!input_) ended_ = !s.found || s.messages.failed();
            if (unpack_apart) {
                ++in_flight_;
                pool_.post([this, &s] {
                    unpack(s.field.label, s);
                    std::lock_guard done(mu_);
                    s.ready = true;
                    --in_flight_;
                    changed_.notify_all();
                });
            } else {
                s.ready = true;
                changed_.notify_all();
            }
        }
        reading_ = false;
        --in_flight_;
        changed_.notify_all();
    }

    void read_scratch_field(Slot& s) {
        s.unpacked = 0;
        s.found = false;
        s.messages.run([&](Out& o) { s.found = find_field(o, *scratch_, SearchKey{}, s.field); });
    }

    // Reads field i into `s` and unpacks it.
    void fill(std::size_t i, Slot& s) {
        s.unpacked = 0;
        if (store_) {
            // The notices of the packer were given as the scan met the fields.
            s.read = false;
            s.messages.run([&](Out& o) {
                PackNotices given{true, true};
                s.read = read_field_in_input(o, given, *steps_.plans, *input_, *store_, *steps_.step, i, s.field,
                                             s.work, &sets_);
            });
            if (s.read) unpack(s.field.label, s);
            return;
        }
        if (input_) {
            const Label& label = (*fields_)[i].label;
            const auto rs = record_size(label);
            const std::size_t data_bytes = rs ? rs->data_bytes() : 0;
            s.read = false;
            if (rs) {
                if (s.field.data.size() != data_bytes) s.field.data.resize(data_bytes);
                const std::array<std::span<unsigned char>, 3> parts{std::span(s.head), std::span(s.field.data),
                                                                     std::span(s.tail)};
                s.read = input_->read_at((*fields_)[i].offset, parts);
            }
            if (s.read) unpack(label, s);
            return;
        }
        read_scratch_field(s);
        if (s.found) unpack(s.field.label, s);
    }

    static void unpack(const Label& label, Slot& s) {
        const auto rs = record_size(label);
        if (!rs) return;
        const auto nwds = static_cast<std::size_t>(rs->nwds);
        if (s.values.size() < nwds) s.values.resize(nwds);
        if (unpack_plain_field_float(label, s.field.data, std::span(s.values).first(nwds))) s.unpacked = nwds;
    }

    WorkPool& pool_;
    const RecordReader* input_ = nullptr;
    const std::vector<FieldAt>* fields_ = nullptr;
    const FieldStore* store_ = nullptr;  // made through steps_
    InputSteps steps_;
    PressureSetCache sets_;
    std::size_t group_ = 1;  // fields made by one task
    RecordReader* scratch_ = nullptr;
    std::size_t next_ = 0;   // the next field to read
    std::size_t taken_ = 0;  // the next field to hand out
    std::vector<Slot> slots_;
    const bool in_turn_;  // the fields are read one after the other by one task
    std::mutex mu_;
    std::condition_variable changed_;
    std::size_t in_flight_ = 0;  // tasks posted and not done
    bool reading_ = false;       // the task reading in turn is under way
    bool ended_ = false;         // the scratch file gave its last field
    bool stopping_ = false;
};

namespace {

// Whether the slot holds, framed as this program frames it, the field with
// label `label`.
bool holds_field(const FieldReadAhead::Slot& s, const Label& label) {
    if (!s.read) return false;
    std::array<unsigned char, label_bytes> expected;
    encode_label(label, expected.data());
    const auto data_len = static_cast<uint32_t>(s.field.data.size());
    return load_be32(s.head.data()) == label_bytes && load_be32(s.head.data() + 4 + label_bytes) == label_bytes &&
           load_be32(s.head.data() + 8 + label_bytes) == data_len && load_be32(s.tail.data()) == data_len &&
           std::memcmp(s.head.data() + 4, expected.data(), label_bytes) == 0;
}

}  // namespace

bool fields_in_input(const FieldStore& store) { return store.scratch.empty() && !store.input.empty(); }

FieldStore field_store(const Variable& var) {
    FieldStore store;
    store.scratch = var.file_name;
    const bool copies_hold = var.input_copies && var.input_copies->file == var.file_name &&
                             var.input_copies->offsets.size() == var.labels.size();
    if (copies_hold)
        for (std::size_t i = 0; i < var.labels.size(); ++i)
            store.input.push_back({var.input_copies->offsets[i], var.labels[i]});
    // A field's data record and its values as floats, at most.
    const auto nx = static_cast<std::size_t>(std::max(var.nxdim, 1));
    const auto ny = static_cast<std::size_t>(std::max(var.nydim, 1));
    store.field_bytes = nx * ny * (8 + 4) + 64;
    return store;
}

FieldStream::FieldStream(Out& out, WorkPool& pool, const FieldStore& store, RecordReader* input, InputSteps steps)
    : out_(out), pool_(pool), store_(store) {
    if (steps.step && input && input->is_open() && fields_in_input(store)) {
        input_ = input;
        stepped_ = true;
        if (!steps.plans) {
            own_plans_ = std::make_unique<SynthesisPlans>();
            steps.plans = own_plans_.get();
        }
        ahead_ = std::make_unique<FieldReadAhead>(pool_, *input, store, steps);
    } else if (input && input->is_open() && !store.input.empty()) {
        input_ = input;
        ahead_ = std::make_unique<FieldReadAhead>(pool_, *input, store.input, 0, store.field_bytes);
    } else {
        open_scratch();
        ahead_ = std::make_unique<FieldReadAhead>(pool_, scratch_, store.field_bytes);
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
        buf.data.swap(s.field.data);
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

namespace {

// The field a slot of the read-ahead holds into `buf`, with its unpacked values.
void take_field(FieldReadAhead::Slot& s, FieldBuffer& buf, std::vector<float>& values, std::size_t& unpacked) {
    buf.label = s.field.label;
    buf.data.swap(s.field.data);
    if (s.unpacked > 0) {
        values.swap(s.values);
        unpacked = s.unpacked;
    }
}

}  // namespace

void FieldStream::read_stepped_field(FieldBuffer& buf) {
    FieldReadAhead::Slot& s = ahead_->take();
    const bool read = s.read;
    if (read) take_field(s, buf, values_, unpacked_);
    HeldOutput said = std::move(s.messages);
    s.messages = HeldOutput();
    ahead_->release();
    said.release(out_);  // what making it printed, and its ending
    if (read) return;
    const FieldAt& f = store_.input[given_];
    out_.say("kry2nc: ***ERROR the input no longer holds the field ", describe_record(f.label), " at byte ",
             static_cast<int64_t>(f.offset), " where the scan found it");
    abort_run();
}

std::span<const float> FieldStream::unpacked() const {
    return std::span<const float>(values_).first(unpacked_);
}

bool FieldStream::next(FieldBuffer& buf) {
    unpacked_ = 0;
    if (stepped_) {
        if (given_ >= store_.input.size()) return false;
        read_stepped_field(buf);
        ++given_;
        return true;
    }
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
        ahead_ = std::make_unique<FieldReadAhead>(pool_, scratch_, store_.field_bytes);
    }
    FieldReadAhead::Slot& s = ahead_->take();
    const bool found = s.found;
    if (found) take_field(s, buf, values_, unpacked_);
    s.messages.release(out_);  // what reading it printed, and its ending
    ahead_->release();
    if (!found) return false;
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
    s.field.data.resize(rs->data_bytes());
    const std::array<std::span<unsigned char>, 3> parts{std::span(s.head), std::span(s.field.data),
                                                         std::span(s.tail)};
    s.read = file_->read_at(f.offset, parts);
    if (!holds_field(s, f.label)) return false;
    buf.label = f.label;
    buf.data.swap(s.field.data);
    return true;
}

}  // namespace kry
