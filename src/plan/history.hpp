#pragma once
// The "history" attribute text that records when the file was made.
#include <ctime>
#include <string>

namespace kry {

// "created: YYYY-MM-DD HH:MM:SS by kry2nc" for the given broken-down time.
std::string history_text(const std::tm& when);
// The same for the current local date and time.
std::string history_text();

}  // namespace kry
