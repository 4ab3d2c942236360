/*
 * Builds the matrix run's readable report and its JSON document from the results and the
 * calibration taken before them. Both take the window settings and chains per window from the
 * first measured family. Both pool every window's ticks-per-cycle ruler from the transitions, the
 * triangles and the movement tables into one spread, and compare its median with the calibration's
 * to judge whether the run was disturbed. The family, transition and movement sections come from
 * their own report functions. chain_listings joins the plans' triangle listings with the
 * transition listings.
 */
#include "matrix/report.hpp"

#include "clock/report.hpp"
#include "console/console_output.hpp"
#include "matrix/report_json.hpp"
#include "matrix/report_text.hpp"

namespace {

// The windows every family was measured in: those of any measured family,
// which all share them, or the defaults.
WindowSettings matrix_windows(const MatrixResults& results) {
    // Families within another or unsupported are skipped, so only a measured family's settings are
    // reported.
    for (const FamilyResult& result : results.families) {
        if (result.plan.status == FamilyStatus::measured) return result.matrix.settings.windows;
    }
    // With no measured family, for example a run of the movement tables alone, the defaults are
    // reported.
    return MatrixSettings{}.windows;
}

// How many chains shared a window, as matrix_windows finds the windows.
std::uint32_t matrix_chains_per_window(const MatrixResults& results) {
    for (const FamilyResult& result : results.families) {
        if (result.plan.status == FamilyStatus::measured) return result.matrix.settings.chains_per_window;
    }
    return MatrixSettings{}.chains_per_window;
}

// Time-stamp ticks per core cycle over every window of every family, of the
// transitions and of the movement tables.
Spread window_rulers(const MatrixResults& results) {
    // The pooled order does not matter: only the spread of all the rulers is kept.
    std::vector<double> rulers = transition_window_rulers(results.transitions);
    for (const std::vector<double>& more :
         {triangle_window_rulers(results.families), movement_window_rulers(results.movement)}) {
        rulers.insert(rulers.end(), more.begin(), more.end());
    }
    return spread_of(rulers);
}

}  // namespace

ClockMoved clock_moved(const MatrixResults& results, const Calibration& calibration) {
    // Worked example: a calibration median of 2.00 and a window median of 2.03 ticks per cycle
    // give 1.5%, beyond the 1% tolerance, so the run is disturbed. A median of zero or less on
    // either side, as with no calibration or no windows, gives the zero ClockMoved, which never
    // counts as disturbed.
    const double before = calibration.ticks_per_cycle.median, over = window_rulers(results).median;
    if (before <= 0 || over <= 0) return {};
    return {100 * (over - before) / before};
}

std::string matrix_report(const MatrixResults& results, const Calibration& calibration) {
    const std::string next_line(line_break);
    const WindowSettings windows = matrix_windows(results);
    const Spread rulers = window_rulers(results);
    std::string text = std::string(program_name) + " on " + processor_name() + next_line;
    text += calibration_line(calibration) + next_line;
    text += "each window converted by the clock's add chains timed in it: " + format_fixed(rulers.median, 4) +
            " ticks per core cycle (spread " + format_fixed(rulers.percent(), 2) + "%)" + next_line;
    // The disturbed line appears only when the move passes the tolerance either way.
    if (const ClockMoved moved = clock_moved(results, calibration); moved.disturbed()) {
        text += "disturbed run: the windows' clock lies " + signed_cycles(moved.percent, 2) + "%" +
                " from the calibration's, beyond " + format_fixed(clock_moved_tolerance_percent, 0) +
                "%: the core clock changed levels or a neighbour slowed the ruler during the run" + next_line;
    }
    // Ties the literal "1,024" in the text to chain_iterations, so changing the constant stops the
    // build until the sentence is rewritten.
    static_assert(chain_iterations == 1024, "the line below writes the chains' iterations out");
    // The chain line describes the triangles' chains, so it is left out when no arithmetic was
    // measured.
    if (results.arithmetic) {
        text += "chains of " + decimal_text(short_chain) + " and " + decimal_text(long_chain) +
                " dependent instructions per iteration, 1,024 iterations a run; " + decimal_text(windows.windows) +
                " windows of " + decimal_text(windows.turns) + " turns for each chain, " +
                decimal_text(matrix_chains_per_window(results)) + " chains to a window" + next_line;
    }
    // A blank line comes before each family's block.
    for (const FamilyResult& result : results.families) text += next_line + family_report(result);
    if (results.arithmetic && results.transitions_measured) text += transitions_report(results.transitions);
    // The movement section is appended whatever was asked, whereas the JSON adds it only when
    // movement was asked for.
    return text + movement_report(results.movement);
}

Json matrix_json(const MatrixResults& results, const Calibration& calibration) {
    Json json = json_document();
    json["processor"] = processor_name();
    json["calibration"] = calibration_json(calibration);
    json["iterations"] = loop_iterations;
    json["short_chain"] = short_chain;
    json["long_chain"] = long_chain;
    json["chain_iterations"] = chain_iterations;
    const WindowSettings windows = matrix_windows(results);
    json["windows"] = windows.windows;
    json["turns"] = windows.turns;
    json["chains_per_window"] = matrix_chains_per_window(results);
    json["cycle_resolution"] = json_fixed(cycle_resolution, 2);
    json["bimodal_margin"] = json_fixed(bimodal_margin, 2);
    json["fast_share_least"] = json_fixed(fast_share_least, 2);
    add_json_spread(json, "window_ticks_per_cycle", window_rulers(results));
    const ClockMoved moved = clock_moved(results, calibration);
    // The percentage is written even when it is zero because there was nothing to compare.
    json["clock_moved_percent"] = json_fixed(moved.percent, 2);
    json["disturbed_run"] = moved.disturbed();
    json["families"] = Json::array();
    for (const FamilyResult& result : results.families) json["families"].push_back(family_json(result));
    // Transitions appear only under the same two conditions as in the text report.
    if (results.arithmetic && results.transitions_measured) json["transitions"] = transitions_json(results.transitions);
    if (results.movement_asked) json["movement"] = movement_json(results.movement);
    return json;
}

std::string chain_listings(const std::vector<FamilyPlan>& plans) {
    return triangle_listings(plans) + transition_listings();
}
