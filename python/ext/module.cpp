// The extension module _kry2nc: the converter's own code, for the xarray
// backend of the package kry2nc (python/kry2nc). It holds no logic of its
// own beyond turning C++ values and endings into Python ones.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/dataset_run.hpp"
#include "recio/label_frame.hpp"
#include "run_guard.hpp"

namespace py = pybind11;

namespace kry::python {

// One input opened as the dataset a "-CF" conversion would write: the run
// that planned it, kept for the reads.
class OpenedFile {
public:
    OpenedFile(const std::string& path, const std::vector<std::string>& options)
        : ctx_(std::make_unique<RunContext>(said_.out())) {
        run_ = guarded(said_, [&] { return plan_dataset(*ctx_, options, path); });
        messages_ = said_.take();
    }

    const std::vector<std::string>& messages() const { return messages_; }
    std::optional<std::string> damage() const {
        if (!run_ || run_->damage.empty()) return std::nullopt;
        return run_->damage;
    }
    void close() { run_.reset(); }

private:
    Said said_;
    std::unique_ptr<RunContext> ctx_;
    std::optional<DatasetRun> run_;
    std::vector<std::string> messages_;
};

}  // namespace kry::python

PYBIND11_MODULE(_kry2nc, m) {
    using kry::python::OpenedFile;
    m.doc() = "The converter's scan, plan and field reads, for the xarray backend of kry2nc.";
    m.attr("label_frame_probe_bytes") = kry::label_frame_probe_bytes;
    m.def(
        "starts_with_label_record",
        [](py::bytes head) {
            const std::string_view b = head;
            return kry::starts_with_label_record(
                std::span(reinterpret_cast<const unsigned char*>(b.data()), b.size()));
        },
        py::arg("head"),
        "Whether the bytes (the first ones of a file) begin with a Krynd label record.");
    py::class_<OpenedFile>(m, "OpenedFile",
                           "A Krynd file opened as the dataset its \"-CF\" conversion would write.")
        .def(py::init<const std::string&, const std::vector<std::string>&>(), py::arg("path"), py::arg("options"))
        .def_property_readonly("messages", &OpenedFile::messages, "The lines the conversion said while planning.")
        .def_property_readonly("damage", &OpenedFile::damage,
                               "Where the input is damaged, as the conversion says it; None for a whole input.")
        .def("close", &OpenedFile::close);
}
