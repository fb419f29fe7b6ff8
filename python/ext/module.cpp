// The extension module _kry2nc: the converter's own code, for the xarray
// backend of the package kry2nc (python/kry2nc). It holds no logic of its
// own beyond turning C++ values and endings into Python ones.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/planned_dataset.hpp"
#include "driver/dataset_run.hpp"
#include "recio/label_frame.hpp"
#include "run_guard.hpp"

namespace py = pybind11;

namespace kry::python {

namespace {

// Values go out under NumPy type strings with a fixed little-endian order. Text is "S1", one byte
// per element, so the characters of a text lie along a dimension of its variable. The return after
// the switch gives any value outside the four cases the float32 type.
const char* dtype_of(ValueType t) {
    switch (t) {
        case ValueType::text: return "S1";
        case ValueType::int32: return "<i4";
        case ValueType::float32: return "<f4";
        case ValueType::float64: return "<f8";
    }
    return "<f4";
}

template <class T>
py::array array_of(const std::vector<T>& values, const std::vector<std::size_t>& shape) {
    // Allocates by `shape` and then copies all of `values` without comparing the two, so the
    // product of the lengths must equal values.size(): shape {2, 3} needs six values. An empty
    // shape makes an array without dimensions that holds one value.
    py::array_t<T> a(std::vector<py::ssize_t>(shape.begin(), shape.end()));
    std::copy(values.begin(), values.end(), a.mutable_data());
    return a;
}

// An attribute as netCDF4-python gives it: a text, a number of its type
// alone, or an array of them.
template <class T>
py::object numbers(const std::vector<T>& v, const char* dtype) {
    // No owner is passed along with the pointer, so pybind11 copies the numbers, and the result
    // stays valid after the plan that holds `v` is gone.
    py::array a = py::array(py::dtype(dtype), {static_cast<py::ssize_t>(v.size())}, v.data());
    // Indexing with an integer gives a NumPy scalar of the same type instead of an array of length
    // one. An empty vector passes this test and comes back as an array of length zero.
    if (v.size() == 1) return a[py::int_(0)];
    return a;
}

py::object attribute_value(const PlanAtt& a) {
    switch (a.type) {
        case ValueType::text: return py::str(a.text);
        case ValueType::int32: return numbers(a.ints, "<i4");
        case ValueType::float32: return numbers(a.floats, "<f4");
        case ValueType::float64: return numbers(a.doubles, "<f8");
    }
    return py::none();
}

// A list of pairs rather than a dict, so a repeated name would not overwrite the earlier one.
py::list attributes(const std::vector<PlanAtt>& atts) {
    py::list l;
    for (const PlanAtt& a : atts) l.append(py::make_tuple(a.name, attribute_value(a)));
    return l;
}

// v.type picks which vector of `held` is copied. None stands for a variable without values in
// memory, which the caller has to fetch with read().
py::object held_values(const DatasetVariable& v) {
    if (!v.held) return py::none();
    switch (v.type) {
        case ValueType::float64: return array_of(v.held->doubles, v.shape);
        case ValueType::float32: return array_of(v.held->floats, v.shape);
        case ValueType::int32: return array_of(v.held->ints, v.shape);
        case ValueType::text: {
            py::array a(py::dtype("S1"), std::vector<py::ssize_t>(v.shape.begin(), v.shape.end()));
            // An "S1" element is one byte, so the characters can be copied straight into the
            // array's buffer; the text must have as many characters as the shape has elements.
            std::copy(v.held->text.begin(), v.held->text.end(), static_cast<char*>(a.mutable_data()));
            return a;
        }
    }
    return py::none();
}

}  // namespace

// One input opened as the dataset a "-CF" conversion would write: the run
// that planned it and the plan rendered without a file, kept for the reads.
class OpenedFile {
public:
    // The lambda runs with the GIL released, so it may use only C++ values; `path` and `options`
    // were converted before the call. If planning fails, guarded() raises from here and no object
    // comes into being; the lines said so far travel in the KryndError.
    OpenedFile(const std::string& path, const std::vector<std::string>& options, bool statistics)
        : ctx_(std::make_unique<RunContext>(said_.out())) {
        guarded(said_, [&] {
            run_ = plan_dataset(*ctx_, options, path);
            dataset_ = std::make_unique<PlannedDataset>(said_.out(), std::move(run_->plan), run_->input, statistics);
            // Copied out of the run so that the count can still be asked for after close().
            bytes_read_ = run_->input.bytes_read();
        });
        messages_ = said_.take();
    }

    const std::vector<std::string>& messages() const { return messages_; }
    std::optional<std::string> damage() const {
        if (!run_ || run_->damage.empty()) return std::nullopt;
        return run_->damage;
    }
    py::list dimensions() const {
        py::list l;
        // dims() and lengths() run in parallel: entry k of one belongs to entry k of the other.
        const PlannedDataset& d = opened();
        for (std::size_t k = 0; k < d.dims().size(); ++k)
            l.append(py::make_tuple(d.dims()[k].name, d.lengths()[k], d.dims()[k].unlimited));
        return l;
    }
    py::list variables() const {
        const PlannedDataset& d = opened();
        py::list l;
        for (std::size_t i = 0; i < d.variables().size(); ++i) {
            const DatasetVariable& v = d.variables()[i];
            py::list dims;
            // v.dims holds positions in d.dims(), not names; with dimensions time, lat, lon the
            // entry {0, 2} becomes ("time", "lon").
            for (int k : v.dims) dims.append(d.dims()[static_cast<std::size_t>(k)].name);
            py::dict e;
            e["name"] = v.name;
            // This position is what read() takes as its `index`.
            e["index"] = i;
            e["dtype"] = dtype_of(v.type);
            e["dims"] = py::tuple(dims);
            e["shape"] = py::tuple(py::cast(v.shape));
            e["chunks"] = py::tuple(py::cast(v.field_extent));
            e["attrs"] = attributes(v.atts);
            e["values"] = held_values(v);
            l.append(e);
        }
        return l;
    }
    py::list attrs() const { return attributes(opened().globals()); }
    // Bytes of the input read while opening.
    uint64_t bytes_read() const { return bytes_read_; }

    // The values of variable `index` at the outer product of the lists.
    py::array read(std::size_t index, const std::vector<std::vector<int64_t>>& lists) const {
        const PlannedDataset& d = opened();
        // at() throws std::out_of_range for a bad index, which pybind11 turns into an IndexError.
        const DatasetVariable& v = d.variables().at(index);
        if (lists.size() != v.shape.size()) throw py::index_error("one list of positions per dimension");
        std::vector<py::ssize_t> shape;
        for (std::size_t k = 0; k < lists.size(); ++k) {
            // Positions are checked here, before any reading starts. Negative ones are refused and
            // do not count from the end as in NumPy; testing p < 0 first also keeps the cast to an
            // unsigned type from changing the value. For a variable of shape (3, 4), the lists {0,
            // 2} and {1, 2, 3} give a result of shape (2, 3).
            for (int64_t p : lists[k])
                if (p < 0 || static_cast<std::size_t>(p) >= v.shape[k]) throw py::index_error("position out of range");
            shape.push_back(static_cast<py::ssize_t>(lists[k].size()));
        }
        // A buffer per call, not said_: other Python threads can run while the GIL is released,
        // and their reads must not mix their lines. After a successful read the lines are dropped.
        Said said;
        if (v.type == ValueType::float64) {
            // The array is created and its buffer address taken while the GIL is held; the lambda
            // then writes through the span alone.
            py::array_t<double> a(shape);
            std::span<double> out(a.mutable_data(), static_cast<std::size_t>(a.size()));
            guarded(said, [&] { d.read(said.out(), index, lists, {}, out); });
            return a;
        }
        // Any type but float64 is read as float32. The unused one of the two spans is passed
        // empty.
        py::array_t<float> a(shape);
        std::span<float> out(a.mutable_data(), static_cast<std::size_t>(a.size()));
        guarded(said, [&] { d.read(said.out(), index, lists, out, {}); });
        return a;
    }
    void close() {
        // The dataset goes before the run whose plan and input it was built from. A second close()
        // does nothing.
        dataset_.reset();
        run_.reset();
    }

private:
    // Access to the planned dataset goes through this check, so that use after close() raises a
    // ValueError instead of following a null pointer.
    const PlannedDataset& opened() const {
        if (!dataset_) throw py::value_error("the Krynd file is closed");
        return *dataset_;
    }

    // The order of these members matters: ctx_ is built on the output of said_, and destruction
    // runs backwards, dataset_ before run_ before ctx_ before said_.
    Said said_;
    std::unique_ptr<RunContext> ctx_;
    std::optional<DatasetRun> run_;
    std::unique_ptr<PlannedDataset> dataset_;
    std::vector<std::string> messages_;
    uint64_t bytes_read_ = 0;
};

}  // namespace kry::python

PYBIND11_MODULE(_kry2nc, m) {
    using kry::python::OpenedFile;
    m.doc() = "The converter's scan, plan and field reads, for the xarray backend of kry2nc.";
    m.attr("label_frame_probe_bytes") = kry::label_frame_probe_bytes;
    m.def(
        "starts_with_label_record",
        [](py::bytes head) {
            // A view into the Python bytes object, without a copy; `head` keeps it alive for the
            // call.
            const std::string_view b = head;
            return kry::starts_with_label_record(
                std::span(reinterpret_cast<const unsigned char*>(b.data()), b.size()));
        },
        py::arg("head"),
        "Whether the bytes (the first ones of a file) begin with a Krynd label record.");
    py::class_<OpenedFile>(m, "OpenedFile",
                           "A Krynd file opened as the dataset its \"-CF\" conversion would write.")
        .def(py::init<const std::string&, const std::vector<std::string>&, bool>(), py::arg("path"),
             py::arg("options"), py::arg("statistics") = false)
        .def_property_readonly("messages", &OpenedFile::messages, "The lines the conversion said while planning.")
        .def_property_readonly("damage", &OpenedFile::damage,
                               "Where the input is damaged, as the conversion says it; None for a whole input.")
        .def_property_readonly("dimensions", &OpenedFile::dimensions, "(name, length, unlimited) in order.")
        .def_property_readonly("variables", &OpenedFile::variables, "The variables in definition order.")
        .def_property_readonly("attrs", &OpenedFile::attrs, "The global attributes, (name, value) in order.")
        .def_property_readonly("bytes_read", &OpenedFile::bytes_read, "Bytes of the input read while opening.")
        .def("read", &OpenedFile::read, py::arg("index"), py::arg("lists"),
             "The values of a variable at the outer product of position lists (GIL released).")
        .def("close", &OpenedFile::close);
}
