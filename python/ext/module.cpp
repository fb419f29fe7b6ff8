// The extension module _kry2nc: the converter's own code, for the xarray
// backend of the package kry2nc (python/kry2nc). It holds no logic of its
// own beyond turning C++ values and endings into Python ones.
#include <pybind11/pybind11.h>

#include <span>
#include <string_view>

#include "recio/label_frame.hpp"

namespace py = pybind11;

PYBIND11_MODULE(_kry2nc, m) {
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
}
