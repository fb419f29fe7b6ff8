/*
 * Moves length-framed records between memory and POSIX files. The reader keeps a logical position
 * beside a buffered window of the file; a read call clears the fault state, takes the leading
 * marker, copies or jumps over the payload and checks the trailing marker. The writer gathers
 * small records in a buffer and sends a large one together with the buffered bytes, which keeps
 * records in call order. Its first failure sticks until the next open, and later records are
 * refused.
 */
#include "recio/record_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "core/file_replace.hpp"
#include "recio/byte_order.hpp"

namespace kry {

// Inputs beyond 4 GiB are read by offset.
static_assert(sizeof(off_t) >= 8, "64-bit file offsets are needed (_FILE_OFFSET_BITS=64)");

namespace {

// After a jump the next read fetches only this much: enough for a trailer,
// the next label record and the header of its data record. Sequential
// reading goes back to full buffers at the refill after that.
constexpr std::size_t jump_read_size = 256;

// Payloads at least this large bypass the read buffer.
constexpr std::size_t direct_read_threshold = std::size_t{64} << 10;

}  // namespace

// RecordFault::none leaves the switch and gets the general text at the end.
std::string damage_text(const InputDamage& d) {
    const std::string record = d.in_data ? "its data record" : "its label record";
    switch (d.fault) {
        case RecordFault::none:
            break;
        case RecordFault::missing:
            return d.in_data ? "the file ends after its label record, without the data record" : "there is no record";
        case RecordFault::truncated:
            return "the file ends inside " + record;
        case RecordFault::short_record:
            return record + (d.in_data ? " is shorter than its label says" : " is shorter than a label");
        case RecordFault::marker_mismatch:
            return "the two length markers of " + record + " disagree";
        case RecordFault::read_error:
            return record + " cannot be read (" + std::strerror(d.error) + ")";
    }
    return "it cannot be read";
}

// ---------------------------------------------------------------- reader

RecordReader::~RecordReader() { close(); }

RecordReader::RecordReader(RecordReader&& o) noexcept { *this = std::move(o); }

// Descriptor, buffer and position move together, since the buffered bytes belong to that file at
// buf_off_. The source's buf_len_ must become 0: its buf_ is now null, and ensure() would
// otherwise take the old window for readable bytes.
RecordReader& RecordReader::operator=(RecordReader&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = std::move(o.fd_);
        path_ = std::move(o.path_);
        error_ = o.error_;
        size_ = o.size_;
        buf_ = std::move(o.buf_);
        buf_off_ = o.buf_off_;
        buf_len_ = std::exchange(o.buf_len_, 0);
        pos_ = o.pos_;
        sequential_ = o.sequential_;
        bytes_read_ = o.bytes_read_;
        read_calls_ = o.read_calls_;
        fault_ = o.fault_;
        fault_errno_ = o.fault_errno_;
        damage_ = o.damage_;
    }
    return *this;
}

// Fault and damage belong to one file and are reset here, while bytes_read_ and read_calls_ run on
// from one file to the next.
bool RecordReader::open(const std::string& path) {
    close();
    path_ = path;
    error_ = 0;
    damage_.reset();
    begin_read();
    // Without O_NONBLOCK, opening a pipe that has no writer would block.
    fd_ = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd_.valid()) {
        error_ = errno;
        return false;
    }
    struct stat st{};
    if (::fstat(fd_.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = S_ISDIR(st.st_mode) ? EISDIR : not_regular;
        close();
        return false;
    }
    ::fcntl(fd_.get(), F_SETFL, ::fcntl(fd_.get(), F_GETFL) & ~O_NONBLOCK);
    size_ = static_cast<uint64_t>(st.st_size);
    buf_off_ = 0;
    buf_len_ = 0;
    pos_ = 0;
    sequential_ = false;  // the first read may be a label search
    return true;
}

std::string RecordReader::error_text() const {
    return error_ == not_regular ? "not a regular file" : std::strerror(error_);
}

void RecordReader::close() {
    fd_.reset();  // a failed close loses nothing that was read
    buf_len_ = 0;
    buf_.reset();
}

// Moves only the logical position, so an offset past the end of the file shows at the next read.
// The end of the window counts as inside, because a refill there continues the sequence: with
// bytes 0 to 255 buffered, seek(256) leaves sequential_ as it is and seek(300) clears it.
void RecordReader::seek(uint64_t offset) {
    bool inside = offset >= buf_off_ && offset <= buf_off_ + buf_len_;
    if (!inside) sequential_ = false;
    pos_ = offset;
}

// Returns the bytes read, possibly fewer than n, 0 at the end of the file, or -1. The error number
// goes to fault_errno_, through which fail() reports read_error in place of the fault its caller
// names.
long RecordReader::pread_some(unsigned char* dst, std::size_t n, uint64_t off) {
    if (!fd_.valid()) return -1;
    for (;;) {
        ++read_calls_;
        ssize_t r = ::pread(fd_.get(), dst, n, static_cast<off_t>(off));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) fault_errno_ = errno;
        if (r > 0) bytes_read_ += static_cast<uint64_t>(r);
        return static_cast<long>(r);
    }
}

bool RecordReader::read_at(uint64_t offset, std::span<const std::span<unsigned char>> parts) const {
    if (!fd_.valid()) return false;
    for (std::span<unsigned char> part : parts) {
        while (!part.empty()) {
            const ssize_t r = ::pread(fd_.get(), part.data(), part.size(), static_cast<off_t>(offset));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            offset += static_cast<uint64_t>(r);
            part = part.subspan(static_cast<std::size_t>(r));
        }
    }
    return true;
}

// Slides the window so that it begins at pos_ and fills it from the file. With bytes 0 to 255
// buffered, pos_ 254 and n 4, the last 2 bytes move to the front, buf_off_ becomes 254 and reading
// goes on at 256. n must not exceed buffer_size; the callers ask for 4 bytes or for less than
// direct_read_threshold. False covers both the end of the file and a failed read, told apart by
// fault_errno_.
bool RecordReader::ensure(std::size_t n, std::size_t& got) {
    if (pos_ >= buf_off_ && pos_ + n <= buf_off_ + buf_len_) {
        got = n;
        return true;
    }
    if (!buf_) buf_ = std::make_unique_for_overwrite<unsigned char[]>(buffer_size);
    // Keep what is left of the buffer beyond pos_ and read on behind it.
    std::size_t keep = 0;
    if (pos_ >= buf_off_ && pos_ < buf_off_ + buf_len_) {
        keep = static_cast<std::size_t>(buf_off_ + buf_len_ - pos_);
        std::memmove(buf_.get(), buf_.get() + (pos_ - buf_off_), keep);
    }
    buf_off_ = pos_;
    buf_len_ = keep;
    std::size_t want = sequential_ ? buffer_size : std::max(n, jump_read_size);
    want = std::min(std::max(want, n), buffer_size);
    sequential_ = true;
    while (buf_len_ < want) {
        long r = pread_some(buf_.get() + buf_len_, want - buf_len_, buf_off_ + buf_len_);
        if (r <= 0) break;
        buf_len_ += static_cast<std::size_t>(r);
        if (buf_len_ >= n) break;  // enough for now; do not wait on a slow source
    }
    got = std::min(n, buf_len_);
    return buf_len_ >= n;
}

ReadStatus RecordReader::read_header(uint32_t& n) {
    std::size_t got = 0;
    // Only an end with no byte of the marker left is a clean one: 1 to 3 bytes mean a file cut
    // inside the record.
    if (!ensure(4, got)) return got == 0 && fault_errno_ == 0 ? ReadStatus::eof : fail(RecordFault::truncated);
    n = load_be32(buf_.get() + (pos_ - buf_off_));
    pos_ += 4;
    return ReadStatus::ok;
}

ReadStatus RecordReader::read_trailer(uint32_t n) {
    std::size_t got = 0;
    if (!ensure(4, got)) return fail(RecordFault::truncated);
    uint32_t t = load_be32(buf_.get() + (pos_ - buf_off_));
    pos_ += 4;
    return t == n ? ReadStatus::ok : fail(RecordFault::marker_mismatch);
}

bool RecordReader::copy_out(unsigned char* dst, std::size_t n) {
    if (n == 0) return true;  // an empty record: dst may be null
    // First whatever of it the buffer already holds.
    if (pos_ >= buf_off_ && pos_ < buf_off_ + buf_len_) {
        std::size_t have = std::min<std::size_t>(n, buf_off_ + buf_len_ - pos_);
        std::memcpy(dst, buf_.get() + (pos_ - buf_off_), have);
        dst += have;
        n -= have;
        pos_ += have;
    }
    if (n == 0) return true;
    // The test is on what the buffer did not hold: of a 100000-byte payload with 252 bytes
    // buffered, 99748 remain and go straight to dst, which spares a copy.
    if (n >= direct_read_threshold) {
        while (n > 0) {
            long r = pread_some(dst, n, pos_);
            if (r <= 0) return false;
            dst += r;
            n -= static_cast<std::size_t>(r);
            pos_ += static_cast<uint64_t>(r);
        }
        sequential_ = true;
        return true;
    }
    std::size_t got = 0;
    if (!ensure(n, got)) return false;
    std::memcpy(dst, buf_.get() + (pos_ - buf_off_), n);
    pos_ += n;
    return true;
}

// `start` anchors both jumps, as a record takes 8 + n bytes: one at offset 100 with n = 10 has its
// trailing marker at 114 and its successor at 118.
ReadStatus RecordReader::read_record_into(std::span<unsigned char> dst) {
    begin_read();
    uint32_t n = 0;
    uint64_t start = pos_;
    ReadStatus st = read_header(n);
    if (st != ReadStatus::ok) return st;
    if (n < dst.size()) {
        seek(start + 8 + n);  // pass over the short record
        return fail(RecordFault::short_record);
    }
    if (!copy_out(dst.data(), dst.size())) return fail(RecordFault::truncated);
    seek(start + 4 + n);
    return read_trailer(n);
}

// Memory is sized by nbytes and not by the length found in the file, so a damaged marker does not
// lead to a huge allocation.
ReadStatus RecordReader::read_record(std::vector<unsigned char>& dst, std::size_t nbytes) {
    begin_read();
    uint32_t n = 0;
    uint64_t start = pos_;
    ReadStatus st = read_header(n);
    if (st != ReadStatus::ok) {
        dst.clear();
        return st;
    }
    if (n < nbytes) {
        dst.clear();
        seek(start + 8 + n);
        return fail(RecordFault::short_record);
    }
    // Every byte is overwritten: a buffer reused for records of one size is
    // not cleared first (clearing a 4 MB data record cost as much as
    // unpacking it).
    dst.resize(nbytes);
    if (!copy_out(dst.data(), nbytes)) {
        dst.clear();
        return fail(RecordFault::truncated);
    }
    seek(start + 4 + n);
    st = read_trailer(n);
    if (st != ReadStatus::ok) dst.clear();
    return st;
}

ReadStatus RecordReader::skip_record() {
    begin_read();
    uint32_t n = 0;
    uint64_t start = pos_;
    ReadStatus st = read_header(n);
    if (st != ReadStatus::ok) return st;
    // This may land beyond the end of the file without an error; reading the marker there then
    // fails, which is how a cut payload is noticed without reading it.
    seek(start + 4 + n);
    return read_trailer(n);
}

// ---------------------------------------------------------------- writer

RecordWriter::~RecordWriter() { static_cast<void>(close()); }

RecordWriter::RecordWriter(RecordWriter&& o) noexcept { *this = std::move(o); }

// Sends this writer's own buffered bytes before taking the other's file. The source's buf_len_ is
// cleared so that its pending bytes are written once, by the new owner.
RecordWriter& RecordWriter::operator=(RecordWriter&& o) noexcept {
    if (this != &o) {
        static_cast<void>(close());  // a failure here has no caller to tell, as in the destructor
        fd_ = std::move(o.fd_);
        path_ = std::move(o.path_);
        buf_ = std::move(o.buf_);
        buf_len_ = std::exchange(o.buf_len_, 0);
        failed_ = o.failed_;
        error_ = o.error_;
        bytes_written_ = o.bytes_written_;
    }
    return *this;
}

// Forgets the failure of the file before, but bytes_written_ runs on. After a failed open, close()
// returns false as well.
bool RecordWriter::open(const std::string& path, Mode mode) {
    static_cast<void>(close());  // callers close a file, and look at how, before they reopen it
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::append ? O_APPEND : O_TRUNC);
    path_ = path;
    buf_len_ = 0;
    failed_ = false;
    error_ = 0;
    // Has to precede ::open, which creates a file under the same path; the result is handed to
    // restore_permissions once that file exists.
    const ReplacedFile old = mode == Mode::truncate ? remove_for_replacement(path) : ReplacedFile{};
    fd_ = UniqueFd(::open(path.c_str(), flags, 0666));
    if (!fd_.valid()) return fail(errno);
    restore_permissions(path, old);
    return true;
}

bool RecordWriter::fail(int err) {
    if (!failed_) error_ = err;
    failed_ = true;
    return false;
}

std::string RecordWriter::error_text() const { return std::strerror(error_); }

bool RecordWriter::close() {
    if (!fd_.valid()) return !failed_;
    bool ok = flush();
    // Runs even after a failed flush; an error that appears only at closing counts as a failed
    // write.
    if (const int err = fd_.close(); err != 0) ok = fail(err);
    buf_.clear();
    buf_.shrink_to_fit();
    return ok && !failed_;
}

// The system may take fewer bytes than offered, so the rest is offered again. A result of 0
// becomes EIO, since repeating the call might never end.
bool RecordWriter::write_all(const unsigned char* p, std::size_t n) {
    while (n > 0) {
        ssize_t r = ::write(fd_.get(), p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return fail(r < 0 ? errno : EIO);
        p += r;
        n -= static_cast<std::size_t>(r);
        bytes_written_ += static_cast<uint64_t>(r);
    }
    return true;
}

// The buffer counts as empty even when the write failed: part of it may be in the file already,
// and another attempt would repeat those bytes.
bool RecordWriter::flush() {
    if (!fd_.valid() || failed_) return !failed_;
    bool ok = write_all(buf_.data(), buf_len_);
    buf_len_ = 0;
    return ok;
}

// Whatever does not fit behind the buffered bytes forces them out first, which keeps the order.
// With 65530 bytes held, a 4-byte marker still fits, and a 100-byte payload after it causes the
// flush.
bool RecordWriter::put(const unsigned char* p, std::size_t n) {
    if (n == 0) return true;  // an empty payload: p may be null
    if (buf_.size() < buffer_size) buf_.resize(buffer_size);
    if (buf_len_ + n > buf_.size() && !flush()) return false;
    if (n >= buf_.size()) return write_all(p, n);
    std::memcpy(buf_.data() + buf_len_, p, n);
    buf_len_ += n;
    return true;
}

// For a small record, true may mean no more than that it was buffered; a full disk can show at a
// later record, at flush or at close.
bool RecordWriter::write_record(std::span<const unsigned char> payload) {
    if (!fd_.valid() || failed_) return false;
    // The length markers hold 32 bits.
    if (payload.size() > std::numeric_limits<uint32_t>::max()) return fail(EOVERFLOW);
    unsigned char head[4], tail[4];
    store_be32(head, static_cast<uint32_t>(payload.size()));
    std::memcpy(tail, head, 4);
    if (payload.size() < buffer_size / 2) {
        return put(head, 4) && put(payload.data(), payload.size()) && put(tail, 4);
    }
    // A large payload goes out in one gathered write together with what is
    // buffered, without being copied.
    iovec iov[4] = {{buf_.data(), buf_len_},
                    {head, 4},
                    {const_cast<unsigned char*>(payload.data()), payload.size()},
                    {tail, 4}};
    // iov already holds the old length; clearing it here keeps a later flush from sending these
    // bytes again.
    buf_len_ = 0;
    std::size_t first = 0;
    while (first < 4) {
        ssize_t r = ::writev(fd_.get(), iov + first, static_cast<int>(4 - first));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return fail(r < 0 ? errno : EIO);
        bytes_written_ += static_cast<uint64_t>(r);
        auto left = static_cast<std::size_t>(r);
        // Steps over entries that went out whole, empty ones included. With 100 bytes buffered and
        // a payload of 40000, a result of 1104 covers the buffer, the marker and 1000 payload
        // bytes, so the next call starts at entry 2 with 39000 bytes left.
        while (first < 4 && left >= iov[first].iov_len) {
            left -= iov[first].iov_len;
            ++first;
        }
        if (first < 4) {
            iov[first].iov_base = static_cast<unsigned char*>(iov[first].iov_base) + left;
            iov[first].iov_len -= left;
        }
    }
    return true;
}

}  // namespace kry
