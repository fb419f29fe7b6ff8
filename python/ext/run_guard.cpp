/*
 * Turns the buffered output and the caught ending of converter code into a Python exception.
 * ending_status() runs first and may add a line to the buffer. Then take() empties the buffer, and
 * raise_run_end(), which needs the GIL, passes on lines and status.
 */
#include "run_guard.hpp"

#include <pybind11/stl.h>

#include <new>

#include "core/run_end.hpp"
#include "driver/run_sequence.hpp"

namespace kry::python {

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

std::vector<std::string> Said::take() {
    std::vector<std::string> lines = lines_of(lines_.str());
    for (std::string& h : lines_of(hints_.str())) lines.push_back(std::move(h));
    lines_.str({});
    hints_.str({});
    return lines;
}

void raise_run_end(std::vector<std::string> lines, int status) {
    namespace py = pybind11;
    const py::object error = py::module_::import("kry2nc._errors").attr("KryndError")(py::cast(lines), status);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

// Called without the GIL, so it must not touch Python objects. For bad_alloc it adds no line, as
// MemoryError carries none.
int ending_status(Out& out, std::exception_ptr e, bool& out_of_memory) noexcept {
    try {
        std::rethrow_exception(e);
    } catch (const RunEnd& end) {
        return end.status;
    } catch (const std::bad_alloc&) {
        out_of_memory = true;
        return status_abort;
    } catch (...) {
        return report_unexpected_failure(out, std::current_exception());
    }
}

}  // namespace kry::python
