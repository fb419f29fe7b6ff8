#pragma once
// What became of the chunks a deflate engine was given (deflate/deflate_ahead.hpp).
#include <cstddef>

namespace kry {

struct DeflateCounts {
    std::size_t chunks = 0;  // streams taken
    std::size_t ready = 0;   // of them, finished by the worker before they were asked for
    std::size_t waited = 0;  // asked for while the worker was deflating them
    std::size_t own = 0;     // filtered by the owner, the worker not having begun them
};

}  // namespace kry
