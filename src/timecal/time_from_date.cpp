#include "timecal/time_from_date.hpp"

#include <udunits.h>

#include <cstdlib>

#include "core/scoped_env.hpp"
#include "core/termination.hpp"
#include "core/text.hpp"

namespace kry {
namespace {

constexpr std::string_view routine = "TIME_FROM_DATE";
constexpr std::size_t qwelsrc_width = 256;
constexpr std::string_view db_below_root = "/kry2nc_dir/lib/udunits/etc/udunits.dat";
// The version-1 entry point of the library ignores the path it is given and
// reads the XML database named by this variable (or its built-in default).
constexpr const char* xml_path_variable = "UDUNITS2_XML_PATH";

// One unit object, freed however the conversion ends.
struct UnitObject {
    utUnit unit;
    UnitObject() { utIni(&unit); }
    ~UnitObject() { utFree(&unit); }
    UnitObject(const UnitObject&) = delete;
    UnitObject& operator=(const UnitObject&) = delete;
};

ut_status visit_other_basic(const ut_unit*, void*) { return UT_SUCCESS; }
ut_status visit_other_product(const ut_unit*, int, const ut_unit* const*, const int*, void*) {
    return UT_SUCCESS;
}
ut_status visit_other_galilean(const ut_unit*, double, const ut_unit*, double, void*) {
    return UT_SUCCESS;
}
ut_status visit_timestamp(const ut_unit*, const ut_unit*, double, void* found) {
    *static_cast<bool*>(found) = true;
    return UT_SUCCESS;
}
ut_status visit_other_logarithmic(const ut_unit*, double, const ut_unit*, void*) {
    return UT_SUCCESS;
}

// The version-1 origin test of the library also answers yes for scaled time
// units such as "days" and for offset units such as "celsius". A time origin
// is what the conversion needs, and only a timestamp unit ("<unit> since
// <date>") has one.
bool has_time_origin(const UnitObject& u) {
    if (!utHasOrigin(&u.unit) || u.unit.unit2 == nullptr) return false;
    static const ut_visitor visitor = {visit_other_basic, visit_other_product, visit_other_galilean,
                                       visit_timestamp, visit_other_logarithmic};
    bool found = false;
    ut_accept_visitor(u.unit.unit2, &visitor, &found);
    return found;
}

}  // namespace

UnitsSession::~UnitsSession() {
    if (initialised_) utTerm();
}

std::string units_db_path(std::string_view qwelsrc) {
    std::string path(trim_right(qwelsrc.substr(0, qwelsrc_width)));
    path += db_below_root;
    return path;
}

void UnitsSession::init(Out& out) {
    const char* env = std::getenv("QWELSRC");
    std::string_view root = env ? std::string_view(env).substr(0, qwelsrc_width) : "";
    if (is_blank(root)) {
        out.say("time_from_date: Unable to read environment variable QWELSRC");
        terminate_run(out, routine, -1);
    }
    std::string ud_dat = units_db_path(root);
    int status;
    {
        ScopedEnv db(xml_path_variable, ud_dat);
        status = utInit(ud_dat.c_str());
    }
    if (status != 0) {
        out.say("time_from_date: Cannot open udunits package");
        terminate_run(out, routine, -2);
    }
    initialised_ = true;
}

double time_from_date(Out& out, UnitsSession& units, int year, int mon, int day, int hour, int min,
                      int sec, std::string_view time_units) {
    if (!units.initialised_) units.init(out);
    std::string units_text(trim_right(time_units));
    UnitObject u;
    if (utScan(units_text.c_str(), &u.unit) != 0) {
        out.say("time_from_date: Unrecognized time units ", units_text);
        terminate_run(out, routine, -3);
    }
    if (!has_time_origin(u)) {
        out.say("time_from_date: No time origin in file");
        terminate_run(out, routine, -4);
    }
    double value = 0.0;
    if (utInvCalendar(year, mon, day, hour, min, static_cast<double>(sec), &u.unit, &value) != 0) {
        out.say("time_from_date: Error in uticaltime.");
        terminate_run(out, routine, -5);
    }
    return value;
}

}  // namespace kry
