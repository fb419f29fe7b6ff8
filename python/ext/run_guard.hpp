#pragma once
// Runs converter code for Python: what it says goes into a buffer instead
// of standard output and standard error, and its endings (RunEnd, or any
// other exception) become Python exceptions carrying the lines it said:
// kry2nc.KryndError with the exit status the converter would have ended
// with, MemoryError when memory ran out.
#include <pybind11/pybind11.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/output.hpp"

namespace kry::python {

// What one piece of converter code said: its lines and its hints.
class Said {
public:
    Out& out() { return out_; }
    // Every line said so far, hints after the lines; the buffer is emptied.
    std::vector<std::string> take();

private:
    std::ostringstream lines_, hints_;
    Out out_{lines_, &hints_};
};

// Raises kry2nc.KryndError(lines, status) (an error already set in Python).
[[noreturn]] void raise_run_end(std::vector<std::string> lines, int status);

// The exit status of an ending; a failure other than a RunEnd says its line
// as the converter does. Sets `out_of_memory` for std::bad_alloc.
int ending_status(Out& out, std::exception_ptr e, bool& out_of_memory) noexcept;

// Calls fn() with the GIL released; an exception it throws is raised in
// Python as said above, with the lines `said` holds.
template <class Fn>
auto guarded(Said& said, Fn&& fn) -> decltype(fn()) {
    int status = 0;
    bool out_of_memory = false;
    {
        pybind11::gil_scoped_release free;
        try {
            return fn();
        } catch (...) {
            status = ending_status(said.out(), std::current_exception(), out_of_memory);
        }
    }
    if (out_of_memory) {
        PyErr_NoMemory();
        throw pybind11::error_already_set();
    }
    raise_run_end(said.take(), status);
}

}  // namespace kry::python
