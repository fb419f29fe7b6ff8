#pragma once
// Files of framed binary records. Each record is a 4-byte big-endian length
// N, N bytes of payload and N again. A file is a handle (RAII): it closes
// itself when it goes out of scope.
//
// Reading is buffered over a POSIX descriptor with large reads; records that
// are skipped are passed over by moving the file offset, so that a search
// over large fields transfers little more than their labels.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/unique_fd.hpp"

namespace kry {

enum class ReadStatus {
    ok,
    eof,    // the file ended exactly at a record boundary
    error,  // read error, a file that ends inside a record, a record shorter
            // than requested, or length markers that disagree
};

// What made a read fail, beyond a clean end of the file.
enum class RecordFault {
    none,
    missing,          // the file ends where the record should begin
    truncated,        // the file ends inside the record
    short_record,     // the record holds fewer bytes than were asked for
    marker_mismatch,  // its two length markers disagree
    read_error,       // the system could not read it
};

// Where a file stops being a sequence of whole fields (a label record and
// its data record), as the field readers find it: an interrupted copy, an
// unfinished write, a damaged record. Everything before `offset` was read.
struct InputDamage {
    uint64_t offset = 0;   // where the field that could not be read whole begins
    bool in_data = false;  // the fault is in its data record, not in its label record
    RecordFault fault = RecordFault::none;
    int error = 0;         // the system's error number, for read_error
};

// What went wrong, as a clause: "the file ends inside its data record".
std::string damage_text(const InputDamage& d);

class RecordReader {
public:
    RecordReader() = default;
    // Whether the file opened shows in is_open() and error_text().
    explicit RecordReader(const std::string& path) { static_cast<void>(open(path)); }
    ~RecordReader();
    RecordReader(RecordReader&& o) noexcept;
    RecordReader& operator=(RecordReader&& o) noexcept;
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;

    // Opens for reading (closing any file held before); false when the file
    // cannot be opened or is not a regular file (a directory, a pipe or a
    // device cannot be read by record offsets, and opening a pipe without a
    // writer would wait forever).
    [[nodiscard]] bool open(const std::string& path);
    // Why the last open failed, as a short text ("Permission denied").
    std::string error_text() const;
    void close();
    bool is_open() const { return fd_.valid(); }
    const std::string& path() const { return path_; }
    // The file's size when it was opened.
    uint64_t size() const { return size_; }

    // Back to the first record.
    void rewind() { seek(0); }
    // Offset of the next record, and a return to such an offset.
    uint64_t tell() const { return pos_; }
    void seek(uint64_t offset);

    // Reads the next record's first `nbytes` bytes into `dst` (resized to
    // nbytes); the rest of a longer record is skipped. A record shorter than
    // nbytes is an error. On eof and error `dst` is left empty.
    [[nodiscard]] ReadStatus read_record(std::vector<unsigned char>& dst, std::size_t nbytes);
    // As read_record into a fixed area of exactly dst.size() bytes.
    [[nodiscard]] ReadStatus read_record_into(std::span<unsigned char> dst);
    // Passes over the next record without transferring its payload.
    [[nodiscard]] ReadStatus skip_record();

    // Fills `parts` one after another with the bytes from `offset` on,
    // leaving the reader's position, buffer and counts alone, so that a
    // second thread may read ahead through it while the first does not use
    // the reader. False when the file ends first or a read fails.
    [[nodiscard]] bool read_at(uint64_t offset, std::span<const std::span<unsigned char>> parts) const;

    // Why the last read_record, read_record_into or skip_record returned
    // ReadStatus::error (none after ok or eof), and the system's error
    // number when the system failed.
    RecordFault fault() const { return fault_; }
    int fault_error() const { return fault_errno_; }

    // The first damage that a field reader found in this file since it was
    // opened. Reading routines answer "not found" at the damage as at a clean
    // end; this is how their callers can tell the two apart.
    const std::optional<InputDamage>& damage() const { return damage_; }
    void note_damage(const InputDamage& d) {
        if (!damage_) damage_ = d;
    }

    // Bytes transferred from the file and read calls made so far.
    uint64_t bytes_read() const { return bytes_read_; }
    uint64_t read_calls() const { return read_calls_; }

    // Size of the read-ahead buffer.
    static constexpr std::size_t buffer_size = std::size_t{1} << 20;

private:
    // Makes n bytes at pos_ available in buf_; false when fewer remain
    // (`got` then holds how many did).
    bool ensure(std::size_t n, std::size_t& got);
    ReadStatus read_header(uint32_t& n);
    ReadStatus read_trailer(uint32_t n);
    // Copies n payload bytes at pos_ into dst, reading large parts directly.
    bool copy_out(unsigned char* dst, std::size_t n);
    long pread_some(unsigned char* dst, std::size_t n, uint64_t off);
    // Starts a read call: no fault yet.
    void begin_read() {
        fault_ = RecordFault::none;
        fault_errno_ = 0;
    }
    // Ends one with ReadStatus::error: `f`, or a read error when the system
    // failed on the way.
    ReadStatus fail(RecordFault f) {
        fault_ = fault_errno_ != 0 ? RecordFault::read_error : f;
        return ReadStatus::error;
    }

    UniqueFd fd_;
    std::string path_;
    int error_ = 0;  // errno of the failed open; not_regular for other files
    uint64_t size_ = 0;
    static constexpr int not_regular = -1;
    // Allocated on the first read and left uninitialised: clearing a
    // megabyte for every small scratch file opened costs more than reading it.
    std::unique_ptr<unsigned char[]> buf_;
    uint64_t buf_off_ = 0;    // file offset of buf_[0]
    std::size_t buf_len_ = 0; // valid bytes in buf_
    uint64_t pos_ = 0;        // logical file offset
    bool sequential_ = true;  // false right after a jump: read ahead little
    uint64_t bytes_read_ = 0;
    uint64_t read_calls_ = 0;
    RecordFault fault_ = RecordFault::none;
    int fault_errno_ = 0;  // errno of a failed system read during the current call
    std::optional<InputDamage> damage_;
};

class RecordWriter {
public:
    enum class Mode { truncate, append };

    RecordWriter() = default;
    // Whether the file opened shows in is_open() and error_text().
    explicit RecordWriter(const std::string& path, Mode mode = Mode::truncate) {
        static_cast<void>(open(path, mode));
    }
    ~RecordWriter();  // flushes and closes; errors at this point are lost
    RecordWriter(RecordWriter&& o) noexcept;
    RecordWriter& operator=(RecordWriter&& o) noexcept;
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Creates (replacing) or opens for appending; false when that fails.
    [[nodiscard]] bool open(const std::string& path, Mode mode = Mode::truncate);
    // Flushes and closes; false when a buffered write or the close failed.
    [[nodiscard]] bool close();
    // Why the open or a write failed, as the system says it ("File too
    // large", "No space left on device"). Kept after close.
    std::string error_text() const;
    bool is_open() const { return fd_.valid(); }
    const std::string& path() const { return path_; }

    // Appends one framed record. False when a write failed.
    [[nodiscard]] bool write_record(std::span<const unsigned char> payload);
    [[nodiscard]] bool flush();

    uint64_t bytes_written() const { return bytes_written_; }

    // Records below half this size collect in a buffer of this size
    // (allocated on the first such record); larger ones are written straight
    // from the caller's memory. Hundreds of scratch files may be open at
    // once, so the buffer stays moderate.
    static constexpr std::size_t buffer_size = std::size_t{64} << 10;

private:
    bool put(const unsigned char* p, std::size_t n);
    bool write_all(const unsigned char* p, std::size_t n);
    bool fail(int err);

    UniqueFd fd_;
    std::string path_;
    std::vector<unsigned char> buf_;
    std::size_t buf_len_ = 0;
    bool failed_ = false;
    int error_ = 0;  // errno of the first failure
    uint64_t bytes_written_ = 0;
};

}  // namespace kry
