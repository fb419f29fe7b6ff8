/*
 * Describes model output variables from fixed tables that give a name its long name, units, level
 * kind and CF standard name. A variable is first reduced to a lookup key, its super label or else
 * its name, and the key is compared with the table names character by character. The classic path
 * copies long name and units into the variables themselves, while the CF path returns a separate
 * description and tries further lookups when the key finds nothing. Both paths start from the same
 * classic rows, so an edit to one of those rows can change both outputs. The tables are constant,
 * and the lookups keep no state between calls.
 */
#include "meta/builtin_meta.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "core/text.hpp"

namespace kry {

namespace {

// One table line, filled by position, so the order of the members must match the order of the
// columns below. Every column needs a string, with "" for nothing to say: the lookups read `name`
// and `levels` as C strings, and a null pointer there would be undefined behaviour. For the same
// reason nvmeta_builtin must equal the number of rows written out, since a std::array larger than
// its initialisers fills the remaining rows with null pointers.
struct Row {
    // The lookup name, compared exactly, including case. Keys arrive trimmed, so a name padded
    // with blanks in the table would never match. If a name is entered twice in one table, the
    // later row wins in both lookup functions.
    const char* name;
    // Replaces the variable's own long name when the classic lookup matches. The CF description
    // takes it over only in the narrower case tested at the end of cf_description.
    const char* long_name;
    // Passed on as text, exactly as spelled here: nothing in these functions converts between
    // forms such as "kg/m2/s" and "kg m-2 s-1" or rescales data to fit. A changed unit therefore
    // changes what is claimed about the numbers, not the numbers. An empty string is also a valid
    // entry, as for the cloud fraction "CLD".
    const char* units;
    // The tables use "1", the symbolic sizes "ILEV" and "IGND", or a blank. Only "1" has a meaning
    // to the code here, where cf_description takes it as a single-level field; the others are
    // handed on as text.
    const char* levels;
    // Symbolic text such as "ISGG" or "invariant". It is copied into the VMeta table and never
    // evaluated here, and cf_description does not look at it.
    const char* save_interval;
    // A free remark, copied into the VMeta table only; neither attach_builtin_metadata nor
    // cf_description passes it on to a variable.
    const char* comment;
    // The CF standard name, given only where the field's meaning is certain;
    // written only by the CF output.
    const char* cf_standard_name;
};

// Physics and surface fields first, then the dynamics fields. Names ending in
// "xx" describe families of numbered tracer fields (01 to 99); they are
// compared literally like every other name.
constexpr std::array<Row, nvmeta_builtin> builtin_rows = {{
        {"ALSI", "Instantaneous near-IR albedo", "", "1", "ISGG", "", ""},
        {"ALSV", "Instantaneous visible albedo", "", "1", "ISGG", "", ""},
        {"AN", "Snow albedo", "", "1", "ISGG", "", ""},
        {"BEG", "Net energy flux through bottom of atmosphere", "W/m2", "1", "ISRAD", "", ""},
        {"BWG", "Net water flux through bottom of atmosphere", "kg/m2/s", "1", "ISRAD", "", ""},
        {"CBGO", "Energy adjustment beneath sea-ice", "W/m2", "1", "ISBEG", "Energy removed at sea-ice/ocean interface to ensure no heat flow into ice-covered ocean when sea-ice mass is specified", ""},
        {"CIC", "Cloud ice", "kg/kg", "ILEV", "ISGG", "", "mass_fraction_of_cloud_ice_in_air"},
        {"CICT", "Vertically integrated cloud ice", "kg/m2", "1", "ISGG", "", "atmosphere_mass_content_of_cloud_ice"},
        {"CLBL", "Level of deep convective cloud base", "", "1", "ISGG", "", ""},
        {"CLD", "Cloud fraction", "", "ILEV", "ISGG", "", "cloud_area_fraction_in_atmosphere_layer"},
        {"CLDL", "Low-level cloud fraction", "", "1", "ISGG", "", ""},
        {"CLDT", "Total cloud fraction", "", "1", "ISGG", "", "cloud_area_fraction"},
        {"CLTL", "Level of deep convective cloud top", "", "1", "ISGG", "", ""},
        {"CLW", "Cloud liquid water", "kg/kg", "ILEV", "ISGG", "", "mass_fraction_of_cloud_liquid_water_in_air"},
        {"CLWT", "Vertically integrated cloud liquid water", "kg/m2", "1", "ISGG", "", "atmosphere_mass_content_of_cloud_liquid_water"},
        {"CSBL", "Level of shallow convective cloud base", "", "1", "ISGG", "", ""},
        {"CSTL", "Level of shallow convective cloud top", "", "1", "ISGG", "", ""},
        {"CSZL", "Clear-sky upward longwave flux at surface", "W/m2", "1", "ISRAD", "", "surface_upwelling_longwave_flux_in_air_assuming_clear_sky"},
        {"DR", "Drainage from bottom of soil column", "kg/m2/s", "1", "ISRAD", "", "subsurface_runoff_flux"},
        {"DZG", "Depth of soil layer", "m", "IGND", "invariant", "", ""},
        {"FDL", "Downward longwave flux at surface", "W/m2", "1", "ISRAD", "", "surface_downwelling_longwave_flux_in_air"},
        {"FDLL", "Downward longwave flux at lake surface", "W/m2", "1", "ISRAD", "", ""},
        {"FLA", "Net longwave flux absorbed by atmosphere", "W/m2", "1", "ISRAD", "", ""},
        {"FLG", "Net longwave flux at ground", "W/m2", "1", "ISRAD", "", ""},
        {"FLGC", "Net longwave flux at canopy-covered ground", "W/m2", "1", "ISRAD", "", ""},
        {"FLGG", "Net longwave flux at bare ground", "W/m2", "1", "ISRAD", "", ""},
        {"FLGN", "Net longwave flux at snow surface", "W/m2", "1", "ISRAD", "", ""},
        {"FLGV", "Net longwave flux absorbed by vegetation canopy", "W/m2", "1", "ISRAD", "", ""},
        {"FLTC", "Clear-sky net longwave flux at top of atmosphere", "W/m2", "1", "ISRAD", "", ""},
        {"FN", "Fractional snow cover", "", "1", "ISGG", "", "surface_snow_area_fraction"},
        {"FSA", "Net solar flux absorbed by atmosphere", "W/m2", "1", "ISRAD", "", ""},
        {"FSD", "Downward solar flux at surface", "W/m2", "1", "ISRAD", "", "surface_downwelling_shortwave_flux_in_air"},
        {"FSDL", "Downward solar flux at lake surface", "W/m2", "1", "ISRAD", "", ""},
        {"FSG", "Net solar flux at ground", "W/m2", "1", "ISRAD", "", "surface_net_downward_shortwave_flux"},
        {"FSGC", "Net solar flux at canopy-covered ground", "W/m2", "1", "ISRAD", "", ""},
        {"FSGG", "Net solar flux at bare ground", "W/m2", "1", "ISRAD", "", ""},
        {"FSGL", "Net solar flux at lake surface", "W/m2", "1", "ISRAD", "", ""},
        {"FSGN", "Net solar flux at snow surface", "W/m2", "1", "ISRAD", "", ""},
        {"FSGV", "Net solar flux absorbed by vegetation canopy", "W/m2", "1", "ISRAD", "", ""},
        {"FSIL", "Net solar flux at lake ice surface", "W/m2", "1", "ISRAD", "", ""},
        {"FSO", "Incoming solar flux at top of atmosphere", "W/m2", "1", "ISRAD", "", "toa_incoming_shortwave_flux"},
        {"FSS", "Clear-sky downward solar flux at surface", "W/m2", "1", "ISRAD", "", "surface_downwelling_shortwave_flux_in_air_assuming_clear_sky"},
        {"FSTC", "Clear-sky net solar flux at top of atmosphere", "W/m2", "1", "ISRAD", "", "toa_net_downward_shortwave_flux_assuming_clear_sky"},
        {"FSV", "Visible downward solar flux at surface", "W/m2", "1", "ISRAD", "", ""},
        {"FSVL", "Visible downward solar flux at lake surface", "W/m2", "1", "ISRAD", "", ""},
        {"FVG", "Fraction of bare ground covered by vegetation canopy", "", "1", "ISGG", "", ""},
        {"FVN", "Fraction of snow covered by vegetation canopy", "", "1", "ISGG", "", ""},
        {"GC", "Ground cover (-1=land, 0=open water, +1=sea ice)", "", "1", "ISGG", "", ""},
        {"GT", "Ground temperature", "K", "1", "ISGG", "", "surface_temperature"},
        {"GTA", "Time-averaged ground temperature", "K", "1", "ISRAD", "", "surface_temperature"},
        {"GTL", "Lake surface temperature", "K", "1", "ISGG", "", ""},
        {"GTM", "Ground temperature over sea ice", "K", "1", "ISGG", "", ""},
        {"HFCG", "Heat carried by water flow into soil layer", "W/m2", "IGND", "ISRAD", "", ""},
        {"HFCN", "Heat carried by water flow into snow pack", "W/m2", "1", "ISRAD", "", ""},
        {"HFCV", "Heat carried by water flow onto vegetation canopy", "W/m2", "1", "ISRAD", "", ""},
        {"HFL", "Latent heat flux at surface", "W/m2", "1", "ISRAD", "", "surface_upward_latent_heat_flux"},
        {"HFLG", "Latent heat flux from bare ground", "W/m2", "1", "ISRAD", "", ""},
        {"HFLN", "Latent heat flux from snow surface", "W/m2", "1", "ISRAD", "", ""},
        {"HFLV", "Latent heat flux from vegetation canopy", "W/m2", "1", "ISRAD", "", ""},
        {"HFS", "Sensible heat flux at surface", "W/m2", "1", "ISRAD", "", "surface_upward_sensible_heat_flux"},
        {"HFSG", "Sensible heat flux from bare ground", "W/m2", "1", "ISRAD", "", ""},
        {"HFSN", "Sensible heat flux from snow surface", "W/m2", "1", "ISRAD", "", ""},
        {"HFSV", "Sensible heat flux from vegetation canopy", "W/m2", "1", "ISRAD", "", ""},
        {"HMFG", "Energy of phase change of water in soil layer", "W/m2", "IGND", "ISRAD", "", ""},
        {"HMFN", "Energy of phase change of water in snow pack", "W/m2", "1", "ISRAD", "", ""},
        {"HMFV", "Energy of phase change of water on vegetation canopy", "W/m2", "1", "ISRAD", "", ""},
        {"MV", "Mass of vegetation canopy", "kg/m2", "1", "ISGG", "", ""},
        {"MASK", "Land mask (land=-1 ocean=0 lake=2)", "", "1", "", "", ""},
        {"OBEG", "Net energy flux into ocean", "W/m2", "1", "ISBEG", "", ""},
        {"OBWG", "Net fresh water flux into ocean", "kg/m2/s", "1", "ISBEG", "", ""},
        {"OUFS", "Zonal wind stress on ocean surface", "N/m2", "1", "ISBEG", "", "surface_downward_eastward_stress"},
        {"OVFS", "Meridional wind stress on ocean surface", "N/m2", "1", "ISBEG", "", "surface_downward_northward_stress"},
        {"PBLH", "Planetary boundary layer height", "m", "1", "ISGG", "", "atmosphere_boundary_layer_thickness"},
        {"PBLT", "Level index of planetary boundary layer top", "", "1", "ISGG", "", ""},
        {"PCP", "Total precipitation rate", "kg m-2 s-1", "1", "ISRAD", "", "precipitation_flux"},
        {"PCPC", "Convective precipitation rate", "kg m-2 s-1", "1", "ISRAD", "", "convective_precipitation_flux"},
        {"PCPN", "Snowfall rate", "kg m-2 s-1", "1", "ISRAD", "", "snowfall_flux"},
        {"PCxx", "Physics tracer tendency due to deep convection", "1/sec", "ILEV", "ISRAD", "xx=1,99", ""},
        {"PIG", "Precipitation reaching bare ground", "kg/m2/s", "1", "ISRAD", "", ""},
        {"PIN", "Precipitation reaching snow pack", "kg/m2/s", "1", "ISRAD", "", ""},
        {"PIVF", "Frozen precipitation intercepted by vegetation canopy", "kg/m2/s", "1", "ISRAD", "", ""},
        {"PIVL", "Liquid precipitation intercepted by vegetation canopy", "kg/m2/s", "1", "ISRAD", "", ""},
        {"PMxx", "Physics tracer tendency due to shallow convection", "1/sec", "ILEV", "ISRAD", "xx=1,99", ""},
        {"PORG", "Porosity of soil layer", "m3/m3", "IGND", "invariant", "", "soil_porosity"},
        {"PPxx", "Physics tracer tendency due to precipitation scavenging", "1/sec", "ILEV", "ISRAD", "xx=1,99", ""},
        {"PSA", "Surface pressure", "mb", "1", "ISRAD", "", "surface_air_pressure"},
        {"PTxx", "Total physics tracer tendency", "1/sec", "ILEV", "ISRAD", "xx=1,99", ""},
        {"PVxx", "Physics tracer tendency due to vertical diffusion", "1/sec", "ILEV", "ISRAD", "xx=1,99", ""},
        {"PWAT", "Precipitable water", "kg/m2", "1", "ISGG", "", "atmosphere_mass_content_of_water_vapor"},
        {"QFG", "Evaporation from bare ground", "kg/m2/s", "1", "ISRAD", "", ""},
        {"QFN", "Sublimation from snow surface", "kg/m2/s", "1", "ISRAD", "", ""},
        {"QFS", "Surface moisture flux", "kg/m2/s", "1", "ISRAD", "", "water_evapotranspiration_flux"},
        {"QFVF", "Sublimation of frozen water on vegetation canopy", "kg/m2/s", "1", "ISRAD", "", ""},
        {"QFVG", "Transpiration extraction from soil layer", "kg/m2/s", "IGND", "ISRAD", "", ""},
        {"QFVL", "Evaporation of liquid water on vegetation canopy", "kg/m2/s", "1", "ISRAD", "", ""},
        {"QTP", "Total physics moisture  tendency", "kg/m2/s", "ILEV", "ISRAD", "", ""},
        {"QTPC", "Moisture tendency due to deep convection", "kg/kg/s", "ILEV", "ISRAD", "", ""},
        {"QTPF", "Moisture tendency due to negative moisture filling", "kg/kg/s", "ILEV", "ISRAD", "", ""},
        {"QTPH", "Moisture tendency due to horizontal diffusion", "kg/kg/s", "ILEV", "ISRAD", "", ""},
        {"QTPM", "Moisture tendency due to shallow convection", "kg/kg/s", "ILEV", "ISRAD", "", ""},
        {"QTPP", "Moisture tendency due to large-scale precipitation", "kg/kg/s", "ILEV", "ISRAD", "", ""},
        {"QTPV", "Moisture tendency due to vertical diffusion", "kg/kg/s", "ILEV", "ISRAD", "", ""},
        {"RES", "Surface energy budget residual", "W/m2", "1", "ISBEG", "", ""},
        {"RH", "Relative humidity", "", "ILEV", "ISGG", "", "relative_humidity"},
        {"RHON", "Snow density", "kg/m3", "1", "ISGG", "", "surface_snow_density"},
        {"ROF", "Total runoff", "kg/m2/s", "1", "ISRAD", "", "runoff_flux"},
        {"ROFN", "Runoff from snow pack", "kg/m2/s", "1", "ISRAD", "", ""},
        {"ROFO", "Overland runoff", "kg/m2/s", "1", "ISRAD", "", "surface_runoff_flux"},
        {"ROFV", "Water dripping from vegetation canopy", "kg/m2/s", "1", "ISRAD", "", ""},
        {"ROVG", "Water reaching bare ground from vegetation canopy", "kg/m2/s", "1", "ISRAD", "", ""},
        {"SCNL", "Fractional snow cover on lake ice", "", "1", "ISGG", "", ""},
        {"SCNM", "Fractional snow cover on sea ice", "", "1", "ISGG", "", ""},
        {"SIC", "Sea-ice mass", "kg/m2", "1", "ISGG", "", "sea_ice_amount"},
        {"SICL", "Lake ice mass", "kg/m2", "1", "ISGG", "", ""},
        {"SICM", "Time-averaged sea-ice mass", "kg/m2", "1", "ISRAD", "", "sea_ice_amount"},
        {"SICN", "Sea-ice concentration", "", "1", "ISGG", "", "sea_ice_area_fraction"},
        {"SKYG", "Sky view factor of bare ground under vegetation canopy", "", "1", "ISGG", "", ""},
        {"SKYN", "Sky view factor of snow under vegetation canopy", "", "1", "ISGG", "", ""},
        {"SMLT", "Snow melt rate", "kg/m2/s", "1", "ISRAD", "", "surface_snow_melt_flux"},
        {"SNO", "Snow mass", "kg/m2", "1", "ISGG", "", "surface_snow_amount"},
        {"SQ", "Screen specific humidity", "kg/kg", "1", "ISRAD", "", "specific_humidity"},
        {"ST", "Screen temperature", "K", "1", "ISRAD", "", "air_temperature"},
        {"STMN", "Daily minimum screen level (2m) temperaure", "K", "1", "ISDAY", "", "air_temperature"},
        {"STMX", "Daily maximum screen level (2m) temperature", "K", "1", "ISDAY", "", "air_temperature"},
        {"SU", "Anemometer-level (10m) zonal wind", "m/s", "1", "ISRAD", "", "eastward_wind"},
        {"SV", "Anemometer-level (10m) meridional wind", "m/s", "1", "ISRAD", "", "northward_wind"},
        {"SWMX", "Anemometer-level (10m) wind speed (NOT wind maximum)", "m/s", "1", "ISRAD", "", "wind_speed"},
        {"TACN", "Cloud optical depth", "", "ILEV", "ISGG", "", ""},
        {"TBAS", "Temperature of bedrock below soil column", "K", "1", "ISGG", "", ""},
        {"TCV", "Convective cloud fraction", "", "1", "ISGG", "", "convective_cloud_area_fraction"},
        {"TG", "Temperature of soil layer", "K", "IGND", "ISGG", "", "soil_temperature"},
        {"THIC", "Volumetric frozen water content of soil layer", "m3/m3", "IGND", "ISGG", "", ""},
        {"THLQ", "Volumetric liquid water content of soil layer", "m3/m3", "IGND", "ISGG", "", ""},
        {"TN", "Snow pack temperature", "K", "1", "ISGG", "", "temperature_in_surface_snow"},
        {"TT", "Tropopause temperature", "K", "1", "ISGG", "", "tropopause_air_temperature"},
        {"TTP", "Total physics temperature tendency", "K/s", "ILEV", "ISRAD", "", ""},
        {"TTPC", "Temperature tendency due to deep convection", "K/s", "ILEV", "ISRAD", "", ""},
        {"TTPK", "Temperature tendency due to kinetic energy dissipation", "K/s", "ILEV", "ISRAD", "", ""},
        {"TTPL", "Temperature tendency due to longwave radiation", "K/s", "ILEV", "ISRAD", "", "tendency_of_air_temperature_due_to_longwave_heating"},
        {"TTPM", "Temperature tendency due to shallow convection", "K/s", "ILEV", "ISRAD", "", ""},
        {"TTPP", "Temperature tendency due to large-scale precipitation", "K/s", "ILEV", "ISRAD", "", ""},
        {"TTPS", "Temperature tendency due to solar radiation", "K/s", "ILEV", "ISRAD", "", "tendency_of_air_temperature_due_to_shortwave_heating"},
        {"TTPV", "Temperature tendency due to vertical diffusion", "K/s", "ILEV", "ISRAD", "", ""},
        {"TV", "Vegetation canopy temperature", "K", "1", "ISGG", "", "canopy_temperature"},
        {"UFS", "Surface zonal wind stress", "N/m2", "1", "ISRAD", "", "surface_downward_eastward_stress"},
        {"UTP", "Total physics zonal wind tendency", "m/s2", "ILEV", "ISRAD", "", ""},
        {"UTPC", "Zonal wind tendency due to convective momentum transport", "m/s2", "ILEV", "ISRAD", "", ""},
        {"UTPG", "Zonal wind tendency due to orographic gravity wave drag", "m/s2", "ILEV", "ISRAD", "", ""},
        {"UTPN", "Zonal wind tendency due to non-orographic gravity wave drag", "m/s2", "ILEV", "ISRAD", "", ""},
        {"UTPS", "Zonal wind tendency due to shallow convection", "m/s2", "ILEV", "ISRAD", "", ""},
        {"UTPV", "Zonal wind tendency due to vertical diffusion", "m/s2", "ILEV", "ISRAD", "", ""},
        {"VFS", "Surface meridional wind stress", "N/m2", "1", "ISRAD", "", "surface_downward_northward_stress"},
        {"VTP", "Total physics meridional wind tendency", "m/s2", "ILEV", "ISRAD", "", ""},
        {"VTPC", "Meridional wind tendency due to convective momentum transport", "m/s2", "ILEV", "ISRAD", "", ""},
        {"VTPG", "Meridional wind tendency due to orographic gravity wave drag", "m/s2", "ILEV", "ISRAD", "", ""},
        {"VTPN", "Meridional wind tendency due to non-orographic gravity wave drag", "m/s2", "ILEV", "ISRAD", "", ""},
        {"VTPS", "Meridional wind tendency due to shallow convection", "m/s2", "ILEV", "ISRAD", "", ""},
        {"VTPV", "Meridional wind tendency due to vertical diffusion", "m/s2", "ILEV", "ISRAD", "", ""},
        {"WGF", "Frozen water in soil layer", "kg/m2", "IGND", "ISGG", "", "frozen_water_content_of_soil_layer"},
        {"WGL", "Liquid water in soil layer", "kg/m2", "IGND", "ISGG", "", "liquid_water_content_of_soil_layer"},
        {"WTRG", "Water transferred from ground to snow pack", "kg/m2/s", "1", "ISRAD", "Ponded surface water transferred to the snow pack when it freezes under snow cover", ""},
        {"WTRN", "Water transferred from snow pack to soil", "kg/m2/s", "1", "ISRAD", "Residual snow transferred to the soil when the snow pack becomes too thin to be kept as a separate layer", ""},
        {"WTRV", "Water transferred from vegetation canopy to soil or snow", "kg/m2/s", "1", "ISRAD", "Intercepted water transferred from vegetation canopy to soil or snow because of canopy disappearance (harvesting, senescence or burying)", ""},
        {"WVF", "Frozen water stored on vegetation canopy", "kg/m2", "1", "ISGG", "", ""},
        {"WVL", "Liquid water stored on vegetation canopy", "kg/m2", "1", "ISGG", "", ""},
        {"X1xx", "Physics tracer field #1", "", "ILEV", "ISRAD", "specified by user  (xx=1,99)", ""},
        {"X2xx", "Physics tracer field #2", "", "ILEV", "ISRAD", "specified by user  (xx=1,99)", ""},
        {"X3xx", "Physics tracer field #3", "", "ILEV", "ISRAD", "specified by user  (xx=1,99)", ""},
        {"X4xx", "Physics tracer field #4", "", "ILEV", "ISRAD", "specified by user  (xx=1,99)", ""},
        {"X5xx", "Physics tracer field #5", "", "ILEV", "ISRAD", "specified by user  (xx=1,99)", ""},
        {"X6xx", "Physics tracer field #6", "", "ILEV", "ISRAD", "specified by user  (xx=1,99)", ""},
        {"X7xx", "Physics tracer field #7", "", "ILEV", "ISRAD", "specified by user  (xx=1,99)", ""},
        {"X8xx", "Physics tracer field #8", "", "ILEV", "ISRAD", "specified by user  (xx=1,99)", ""},
        {"X9xx", "Physics tracer field #9", "", "ILEV", "ISRAD", "specified by user  (xx=1,99)", ""},
        {"XFxx", "Diagnosed tracer surface flux due to vertical diffusion", "kg/m2/s", "1", "ISRAD", "xx=1,99", ""},
        {"XLxx", "Vertically integrated tracer burden", "kg/m2", "1", "ISRAD", "xx=1,99", ""},
        {"XSxx", "Diagnosed tracer surface emission flux", "kg/m2/s", "1", "ISRAD", "xx=1,99", ""},
        {"ZN", "Snow depth", "metres", "1", "ISRAD", "", "surface_snow_thickness"},
        {"PHI", "Geopotential", "m2/s2", "1", "", "", "geopotential"},
        {"U", "Zonal velocity", "m s-1", "", "", "", "eastward_wind"},
        {"V", "Meridional velocity", "m s-1", "", "", "", "northward_wind"},
        {"W", "Omega", "m s-1", "", "", "", ""},
        {"T", "Temperature", "K", "", "", "", "air_temperature"},
        {"Q", "Specific Humidity", "kg kg-1", "", "", "", "specific_humidity"},
        {"GZ", "Geopotential Height", "m", "", "", "", "geopotential_height"},
        {"VORT", "Vorticity", "s-1", "", "", "", "atmosphere_upward_relative_vorticity"},
        {"PS", "Surface pressure", "hPa", "", "", "", "surface_air_pressure"},
}};

// Fields the model writes that the classic table does not describe. The
// classic table is fixed, so these serve the CF output alone.
constexpr std::array<Row, 8> cf_extra_rows = {{
        {"PMSL", "Mean sea level pressure", "hPa", "1", "", "", "air_pressure_at_mean_sea_level"},
        {"LNSP", "Logarithm of surface pressure", "ln(re 1 hPa)", "1", "", "", ""},
        {"SHUM", "Specific humidity", "kg kg-1", "ILEV", "", "", "specific_humidity"},
        {"DIV", "Divergence", "s-1", "", "", "", "divergence_of_wind"},
        {"ZTEM", "Zonal mean temperature", "K", "ILEV", "", "", "air_temperature"},
        {"ZMST", "Zonal mean screen temperature", "K", "1", "", "", "air_temperature"},
        {"GMST", "Global mean screen temperature", "K", "1", "", "", "air_temperature"},
        // The surface pressure in Pa that the CF output derives for hybrid levels.
        {"PSPA", "Surface pressure", "Pa", "1", "", "", "surface_air_pressure"},
}};

// What the CF output adds to the "levels" column: the fields whose one
// level the column leaves blank although they lie at the surface, and those
// it calls single-level although the model writes them on levels too
// (geopotential on pressure levels), which keep the level of their records.
constexpr std::array<std::string_view, 1> cf_surface_fields = {"PS"};
// Both lists hold names from the `name` column, not names of variables, because cf_description
// tests the row it found. The array size is part of the type, so it has to grow together with the
// list.
constexpr std::array<std::string_view, 1> cf_fields_on_levels_too = {"PHI"};

// Taking a span lets one function serve lists of different lengths. The comparison is exact, and
// an empty list gives false.
bool listed(std::span<const std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Header labels of ocean-model files: they say nothing about the field, so
// such variables are looked up by name.
constexpr std::array<std::string_view, 5> ocean_header_labels = {
    "OCEAN MODEL PHYSICAL PARAMETERS", "MODEL OUTPUT", "DATA DESCRIPTION",
    "OCEAN MODEL NUMERICAL PARAMETERS", "OCEAN MODEL TIME"};

}  // namespace

// Gives the classic rows in the form of VMeta entries, in the order of builtin_rows. The table is
// a function-local static: the first call builds it, the language guarantees that this happens
// once even if several threads arrive together, and later calls return the same object. The
// reference therefore stays valid after the call, and callers need not copy the table. The CF-only
// rows are not part of it.
const std::vector<VMeta>& init_meta_data() {
    static const std::vector<VMeta> table = [] {
        std::vector<VMeta> t;
        t.reserve(builtin_rows.size());
        // Entries are built by position, so a change in the order of VMeta's members has to be
        // followed here. The last two are left empty, and the CF standard name is not carried
        // over: cf_description reads it straight from the rows. Anyone who walks this table sees
        // only the classic columns.
        for (const Row& r : builtin_rows)
            t.push_back(VMeta{r.name, r.long_name, r.units, r.levels, r.save_interval, r.comment, {}, {}});
        return t;
    }();
    return table;
}

// Chooses the text a variable is looked up by. A super label says more than the short name, so it
// wins unless it is blank or one of the ocean-model headers. With the name "ST", a blank label
// gives "ST", the label "MODEL OUTPUT" also gives "ST", and the label "MY RUN" gives "MY RUN". The
// result is a string of its own, so it stays usable when the variable is changed afterwards.
std::string vmeta_key(const Variable& var) {
    std::string_view superlab = trim(var.superlab);
    // After trimming, a label made only of blanks counts as no label. If the name is blank too,
    // the key is empty and matches no row, since no table row has an empty name.
    if (superlab.empty()) return std::string(trim(var.name));
    // The whole trimmed label must equal a header; a label that merely contains or starts with one
    // is kept as the key.
    for (std::string_view header : ocean_header_labels)
        if (superlab == header) return std::string(trim(var.name));
    return std::string(superlab);
}

// Sets long_name and units of every variable in place, overwriting what they held. A variable
// whose key is in the classic table gets that row's text; any other keeps its key as the long name
// and has no units. Numbered tracer fields fall in the second group: "PC01" is not equal to the
// table's "PCxx", so its long name becomes "PC01". Running it again gives the same result, because
// the key depends on name and superlab, which are not touched here.
void attach_builtin_metadata(std::vector<Variable>& vars) {
    const std::vector<VMeta>& table = init_meta_data();
    for (Variable& var : vars) {
        std::string key = vmeta_key(var);
        // This is the fallback, set before the search so that a match can replace it. The key is
        // cut to 128 characters and trimmed again, because the cut may fall just after a blank
        // inside the label: if the 128th character is a blank, at most 127 remain. A shorter key
        // passes whole, since substr stops at the end. Only this copy is cut; the search below
        // uses the full key.
        var.long_name = std::string(trim_right(std::string_view(key).substr(0, 128)));
        // Without this, a variable that matches no row would keep units from before the call and
        // show them beside a long name they do not belong to.
        var.units.clear();
        // The scan does not stop at a match, so the last equal name decides, the same rule as in
        // cf_description. Units may still be empty after a match, as for "CLD", so empty units do
        // not tell that the lookup failed.
        for (const VMeta& entry : table) {
            if (entry.name == key) {
                var.long_name = entry.long_name;
                var.units = entry.units;
            }
        }
    }
}

// Finds the CF description of a variable without changing it. Three lookups run from the most to
// the least specific: the key in the classic rows, the plain name in the classic rows, then the
// plain name in the CF-only rows. For the name "ST" under the label "MY RUN", the first finds
// nothing and the second finds the screen temperature. Under the label "GT", the first already
// succeeds and the name is not consulted. Standard name and units can be empty even for a row that
// was found.
CfDescription cf_description(const Variable& var) {
    const std::string key = vmeta_key(var);
    const std::string_view name = trim(var.name);
    // Generic in `rows` because the two tables are arrays of different sizes and so of different
    // types. The returned pointer refers to a row of a constant table that lives as long as the
    // program, so it may be kept; null means no row has that name.
    auto find = [](auto& rows, std::string_view k) -> const Row* {
        const Row* found = nullptr;
        // The comparison goes through string_view and so compares characters, not addresses. The
        // scan runs to the end, and a repeated name yields its last row.
        for (const Row& r : rows)
            if (k == r.name) found = &r;
        return found;
    };
    // A variable under a super label of its own is still the field its name
    // says: its units and meaning come from the name when the label is no
    // table name.
    const Row* r = find(builtin_rows, key);
    // Has to be recorded before the fallbacks reuse `r`, since afterwards a non-null pointer no
    // longer tells which lookup found the row.
    bool by_key = r != nullptr;
    if (!r) r = find(builtin_rows, name);
    // The CF-only rows come last, so a name in both tables would be described by its classic row.
    // They are searched by name alone: a super label that spells such a name, for example "PMSL",
    // does not find the row.
    if (!r) r = find(cf_extra_rows, name);
    // No table knows the variable, so the caller gets a default description; `found` is set only
    // beyond this point.
    if (!r) return {};
    CfDescription d;
    d.found = true;
    d.standard_name = r->cf_standard_name;
    d.units = r->units;
    // The level lists are checked with the row's name because the row may have been found through
    // the super label, in which case the variable's own name can be something else.
    const std::string_view row_name = r->name;
    // Traced through: "ST" has "1" and is in neither list, so true; "CLD" has "ILEV", so false;
    // "PHI" has "1" but is excepted, so false; "PS" has a blank but is a surface field, so true;
    // "U" has a blank and is not listed, so false. Wrapping `levels` in a string_view matters,
    // since comparing it directly with "1" would compare pointers.
    d.single_level = (std::string_view(r->levels) == "1" && !listed(cf_fields_on_levels_too, row_name)) ||
                     listed(cf_surface_fields, row_name);
    // With a blank label the key is the name itself, so the second lookup repeats the first and a
    // row not found by key can only come from the CF-only table. attach_builtin_metadata does not
    // know those rows and would leave the bare name as the long name, so the better text is
    // supplied here: "PMSL" gives "Mean sea level pressure". A variable with a label of its own
    // gets no long name from the row, as the label already describes it.
    if (!by_key && trim(var.superlab).empty()) d.long_name = r->long_name;
    return d;
}

}  // namespace kry
