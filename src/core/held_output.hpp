#pragma once
// Messages of work done ahead of its turn, held until its turn comes. A
// stage that works on fields ahead of the one it writes (on other threads,
// or by reading ahead) gives that work a HeldOutput instead of the run's
// output; when the field's turn comes, release() prints what the work
// printed and rethrows how it ended, so that the run's messages and its
// ending are those of working through the fields one after the other.
#include <exception>
#include <memory>
#include <sstream>

#include "core/output.hpp"
#include "core/work_pool.hpp"

namespace kry {

class HeldOutput {
public:
    // Where the work writes its messages.
    Out& out();
    // Runs f(out()); an exception it throws is held as its ending.
    template <class F>
    void run(F&& f) {
        try {
            f(out());
        } catch (...) {
            failure_ = std::current_exception();
        }
    }

    // Nothing printed and no ending held.
    bool empty() const;
    bool failed() const { return static_cast<bool>(failure_); }
    // Prints the held messages to `to`, then rethrows the held ending;
    // afterwards nothing is held.
    void release(Out& to);

private:
    struct Sink {
        std::ostringstream text;
        Out out{text};
    };
    std::unique_ptr<Sink> sink_;  // made on first use: most work prints nothing
    std::exception_ptr failure_;
};

// work(i, out) for every i < n on the pool, then, in order of i: the
// messages of index i go to `out`, its ending is rethrown (nothing of a
// later index is shown or done), and then(i) runs on the caller.
// `before_messages` runs on the caller just before index i's messages or
// ending are shown, when it has any (to settle what earlier indices left
// pending). Without workers this is the plain loop: work(i, out), then(i).
template <class Work, class Then, class Before>
void for_each_in_order(WorkPool& pool, Out& out, std::size_t n, Work&& work, Then&& then, Before&& before_messages) {
    if (!pool.has_workers() || n < 2) {
        for (std::size_t i = 0; i < n; ++i) {
            work(i, out);
            then(i);
        }
        return;
    }
    std::unique_ptr<HeldOutput[]> held(new HeldOutput[n]);
    pool.for_each(n, [&](std::size_t i) { held[i].run([&](Out& o) { work(i, o); }); });
    for (std::size_t i = 0; i < n; ++i) {
        if (!held[i].empty()) {
            before_messages();
            held[i].release(out);
        }
        then(i);
    }
}

template <class Work, class Then>
void for_each_in_order(WorkPool& pool, Out& out, std::size_t n, Work&& work, Then&& then) {
    for_each_in_order(pool, out, n, std::forward<Work>(work), std::forward<Then>(then), [] {});
}

}  // namespace kry
