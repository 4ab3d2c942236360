#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "clock/calibration.hpp"
#include "console/json_document.hpp"
#include "matrix/arithmetic/triangle_report.hpp"
#include "matrix/movement/movement_report.hpp"
#include "matrix/plan.hpp"
#include "matrix/transitions/transitions_report.hpp"

// The processor's own name for itself, from CPUID, which may hold any bytes:
// a virtual machine's host sets it. SIMD_MIX_PROCESSOR_NAME in the
// environment, where not empty, stands in for it, for the tests.
std::string processor_name();
// What processor_name gives for `given`, the environment's stand-in (null
// where unset), and `brand`, the brand string up to its first NUL.
std::string processor_name_of(const char* given, std::string_view brand);

struct MatrixResults {
    std::vector<FamilyResult> families;
    TransitionTable transitions;
    // Whether the triangles and the transitions were measured (the families
    // are empty where they were not), and whether the movement tables were
    // asked for, and those measured.
    bool arithmetic = true;
    bool movement_asked = false;
    std::vector<MovementFamilyResult> movement;
    // Not with steps of the user's own, which are measured alone.
    bool transitions_measured = true;
};

// The windows' clock over the run against the calibration's before it: the
// median of every window's ruler, the fastest runs of the same add chains,
// moved by the percentage of the calibration's ticks per core cycle. A run
// whose clock moved by more than the tolerance, the rule that tools/bench.py
// applies to the calibrations before and after its runs, is a disturbed
// run: the core clock changed levels, or a neighbour slowed the ruler, while
// it ran. Each window's figures stand, converted by their own ruler; the
// line says the run was not the quiet one the figures assume at their best.
inline constexpr double clock_moved_tolerance_percent = 1.0;
struct ClockMoved {
    // Zero where there is no calibration or no window to compare.
    double percent = 0;
    bool disturbed() const { return percent > clock_moved_tolerance_percent || percent < -clock_moved_tolerance_percent; }
};
ClockMoved clock_moved(const MatrixResults& results, const Calibration& calibration);

// The readable report: the calibration; for each family, one line where it
// was not measured, else the latencies, the triangle of round trips with the
// measurable and the bimodal cells marked, the crossings that cost and the
// bimodal ones; the transitions table; and the movement tables.
std::string matrix_report(const MatrixResults& results, const Calibration& calibration);

// Every figure and every raw minimum as one JSON document.
Json matrix_json(const MatrixResults& results, const Calibration& calibration);

// The code and bytes of every chain the plans hold, both lengths, and of
// every transition routine the program has, in the benchmark's listing
// format.
std::string chain_listings(const std::vector<FamilyPlan>& plans);
