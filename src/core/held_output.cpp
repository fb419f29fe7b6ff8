/*
 * Keeps the text and the ending of work done early, and replays the text first and the ending
 * last.
 */
#include "core/held_output.hpp"

#include <string>
#include <utility>

namespace kry {

Out& HeldOutput::out() {
    if (!sink_) sink_ = std::make_unique<Sink>();
    return sink_->out;
}

bool HeldOutput::empty() const { return !failure_ && (!sink_ || sink_->text.tellp() <= 0); }

void HeldOutput::release(Out& to) {
    if (sink_) {
        const std::string text = std::move(sink_->text).str();
        to.stream().write(text.data(), static_cast<std::streamsize>(text.size()));
        sink_.reset();
    }
    if (failure_) {
        std::exception_ptr e = std::move(failure_);
        // Cleared before the throw, since nothing after it would run.
        failure_ = nullptr;
        std::rethrow_exception(e);
    }
}

}  // namespace kry
