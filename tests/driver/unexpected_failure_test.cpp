// Failures that are not run endings (memory running out, a library throwing
// what nobody expected) end the run with one line naming them and the abort
// status, and still leave no unfinished output under the output name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/run_end.hpp"
#include "driver/run_sequence.hpp"
#include "krynd_builder.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

namespace fs = std::filesystem;

TEST(UnexpectedFailure, OneLineNamingItAndTheAbortStatus) {
    struct Case {
        std::exception_ptr failure;
        const char* line;
    } cases[] = {
        {std::make_exception_ptr(std::bad_alloc()), " kry2nc: ***ERROR out of memory (std::bad_alloc); the run was aborted"},
        {std::make_exception_ptr(std::length_error("vector::reserve")),
         " kry2nc: ***ERROR unexpected failure: std::length_error: vector::reserve; the run was aborted"},
        {std::make_exception_ptr(std::runtime_error("library said no")),
         " kry2nc: ***ERROR unexpected failure: std::runtime_error: library said no; the run was aborted"},
        {std::make_exception_ptr(42),
         " kry2nc: ***ERROR unexpected failure: an exception of unknown type; the run was aborted"},
    };
    for (const Case& c : cases) {
        std::ostringstream os;
        Out out(os);
        EXPECT_EQ(report_unexpected_failure(out, c.failure), status_abort);
        EXPECT_EQ(os.str(), std::string(c.line) + "\n");
    }
}

// Standard output that fails, once, at the first line holding `trigger`:
// std::bad_alloc from inside a stage, at a point of our choosing.
class FailingOnce : public std::stringbuf {
public:
    explicit FailingOnce(std::string trigger) : trigger_(std::move(trigger)) {}

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (!fired_ && std::string_view(s, static_cast<std::size_t>(n)).find(trigger_) != std::string_view::npos) {
            fired_ = true;
            throw std::bad_alloc();
        }
        return std::stringbuf::xsputn(s, n);
    }

private:
    std::string trigger_;
    bool fired_ = false;
};

// The statistics pass runs while the netCDF file is open in define mode; a
// failure there unwinds through the writer and the output guard to main.
TEST(UnexpectedFailure, UnfinishedOutputIsMovedAsideOnTheWayOut) {
    test::TempDir dir;
    test::ChangeDir cd(dir.path());
    test::KryndBuilder("in.kry").grid(1, "  ST", 1).grid(2, "  ST", 1).close();
    std::ofstream("out.nc") << "an older result";

    FailingOnce buf("min,avg,max:");
    std::ostream os(&buf);
    os.exceptions(std::ios::badbit);  // the stream lets the failure through
    Out out(os);
    int status = status_ok;
    try {
        RunContext ctx(out);
        run_conversion(ctx, {"-raw_levs", "-o", "out.nc", "in.kry"});
    } catch (const RunEnd& e) {
        ADD_FAILURE() << "ended as a run ending, status " << e.status;
    } catch (...) {
        os.clear();
        status = report_unexpected_failure(out, std::current_exception());
    }
    EXPECT_EQ(status, status_abort);
    EXPECT_NE(buf.str().find(" kry2nc: ***ERROR out of memory (std::bad_alloc); the run was aborted\n"),
              std::string::npos)
        << buf.str();
    EXPECT_EQ(buf.str().find("Created netcdf file"), std::string::npos) << buf.str();
    EXPECT_FALSE(fs::exists("out.nc"));
    std::ifstream kept("out.nc.incomplete", std::ios::binary);
    std::string magic(3, '\0');
    kept.read(magic.data(), 3);
    EXPECT_EQ(magic, "CDF");
}

}  // namespace
}  // namespace kry
