#pragma once
// Calendar dates as values of a time unit ("days since 1950-1-1"), through
// the units library. Its database is found below the directory named by the
// environment variable QWELSRC.
#include <string>
#include <string_view>

#include "core/output.hpp"

namespace kry {

// The units package as used by one run: initialised on the first
// conversion, terminated when the session ends so that a later session
// reads the database afresh. The library keeps process-wide state, so only
// one session may be live at a time.
class UnitsSession {
public:
    UnitsSession() = default;
    ~UnitsSession();
    UnitsSession(const UnitsSession&) = delete;
    UnitsSession& operator=(const UnitsSession&) = delete;

    bool initialised() const { return initialised_; }

private:
    friend double time_from_date(Out&, UnitsSession&, int, int, int, int, int, int,
                                 std::string_view);
    void init(Out& out);
    bool initialised_ = false;
};

// The units database path for a QWELSRC value: the value cut to 256
// characters without trailing blanks, then the fixed relative layout.
std::string units_db_path(std::string_view qwelsrc);

// The date (year, mon 1-12, day, hour, min, sec) as a value of `time_units`
// (trailing blanks ignored), which must have a time origin. Failures end the
// run through terminate_run with the name "TIME_FROM_DATE".
double time_from_date(Out& out, UnitsSession& units, int year, int mon, int day, int hour, int min,
                      int sec, std::string_view time_units);

}  // namespace kry
