/*
 * Builds the instruction sequences of data-movement chains and turns their timed windows into
 * per-cell figures. `measure_movement` makes a set number of passes; in each pass it times every
 * selected cell's short and long routine together with the two ruler routines, appends one
 * `ChainWindow` per cell, and reports progress. `movement_from` then derives, from the usable
 * windows, each cell's cycles per step, its extra over its reference cell paired window by window,
 * and the modes of its long runs. The chains store to and load from the shared `movement_slot`.
 */
#include "matrix/movement/movement.hpp"

#include <array>

extern "C" {
// C linkage keeps this name unmangled, so routines assembled outside C++ can address the slot by
// name.
alignas(64) std::uint8_t movement_slot[64];
}

// The table's width picks the tables: 16 gives the SSE ones, 32 the VEX 256-bit ones, and any
// other width the EVEX 512-bit ones.
MovementTables movement_tables_of(const Family& family) {
    switch (family.table->width) {
        case 16: return {&sse_types, &sse_widths};
        case 32: return {&vex256_types, &vex256_widths};
        default: return {&evex512_types, &evex512_widths};
    }
}

// The order matters for the dependency chain: the store's forms come first, then the load's, then
// the arithmetic's, each side's forms in their own order.
std::vector<Instruction> movement_step(const MovementTable& table, const MovementCell& cell) {
    std::vector<Instruction> step;
    for (const MovementSide* side :
         {&table.stores[cell.store], &table.loads[cell.load], &table.arithmetic[cell.arithmetic]}) {
        for (std::size_t i = 0; i < side->size(); ++i) step.push_back({side->forms[i]});
    }
    return step;
}

// The step is repeated `steps` times back to back; for example, a 3-instruction step with `steps`
// 4 gives a body of 12 instructions.
std::vector<Instruction> movement_body(const MovementTable& table, std::size_t cell, std::uint32_t steps) {
    const std::vector<Instruction> step = movement_step(table, table.cells[cell]);
    std::vector<Instruction> body;
    for (std::uint32_t i = 0; i < steps; ++i) body.insert(body.end(), step.begin(), step.end());
    return body;
}

namespace {

// The long routine's extra steps of a run over the short one's.
constexpr double extra_steps = static_cast<double>(long_steps - short_steps) * loop_iterations;

}  // namespace

// All three divide the long routine's excess over the short one by the same `extra_steps`, so the
// loop frame, which both routines share, drops out.
double step_best(const ChainWindow& window) { return best_per_extra(window, extra_steps); }

double step_typical(const ChainWindow& window) { return typical_per_extra(window, extra_steps); }

WindowFigure step_cycles(const ChainWindow& window) { return per_extra(window, extra_steps); }

MovementResult movement_from(MovementSelection selection, MovementSettings settings,
                             std::vector<std::vector<ChainWindow>> windows) {
    const MovementTable& table = *selection.table;
    // Padding to the table's cell count keeps indexing by cell index valid even when fewer window
    // lists are passed in.
    windows.resize(table.cells.size());
    MovementResult result{std::move(selection), settings, std::move(windows), {}};
    result.figures.resize(table.cells.size());
    // A cell's step in each usable window, by that window's own ruler.
    auto steps = [&](std::size_t cell) {
        std::vector<WindowFigure> values;
        for (const ChainWindow& window : result.windows[cell]) {
            if (window.usable()) values.push_back(step_cycles(window));
        }
        return over_windows(values);
    };
    // The extra over the reference, the windows of the two chains paired by
    // their order where both can be converted.
    auto extras = [&](std::size_t cell) {
        const std::vector<ChainWindow>& own = result.windows[cell];
        const std::vector<ChainWindow>& reference = result.windows[table.cells[cell].reference];
        std::vector<WindowFigure> values;
        // Windows are paired by position up to the shorter list, and a pair is skipped when either
        // window is unusable.
        for (std::size_t w = 0; w < own.size() && w < reference.size(); ++w) {
            if (!own[w].usable() || !reference[w].usable()) continue;
            const WindowFigure mine = step_cycles(own[w]), theirs = step_cycles(reference[w]);
            // A weight of +1 on this cell and -1 on the reference gives own minus reference; for a
            // reference cell this compares the cell with itself.
            values.push_back(combined({{1, mine}, {-1, theirs}}));
        }
        return over_windows(values);
    };
    // The cell's runs, window by window where its extra can be converted,
    // each spread over the long routine's steps.
    auto modes = [&](std::size_t cell, double best) {
        const std::vector<ChainWindow>& own = result.windows[cell];
        const std::vector<ChainWindow>& reference = result.windows[table.cells[cell].reference];
        std::vector<ModeWindow> runs;
        for (std::size_t w = 0; w < own.size() && w < reference.size(); ++w) {
            if (!own[w].usable() || !reference[w].usable()) continue;
            // Only this cell's long-routine runs feed the modes; the reference window only decides
            // whether the pair is kept.
            runs.push_back({ticks_per_cycle(own[w].ruler), own[w].longer.minimum, own[w].longer.median,
                            own[w].longer_runs});
        }
        // The last factor spreads one run's cycles over all its steps: `long_steps` per iteration
        // times `loop_iterations`.
        return modes_of_windows(runs, best, 1 / (static_cast<double>(long_steps) * loop_iterations));
    };
    for (std::size_t cell : result.selection.cells) {
        MovementFigures& figures = result.figures[cell];
        const WindowsFigure step = steps(cell), extra = extras(cell);
        figures = {step.best, step.typical, extra.best, extra.typical};
        figures.mixed_windows = step.mixed_windows;
        figures.extra_mixed_windows = extra.mixed_windows;
        // Placed by the fastest runs' figures, as the runs themselves lie.
        figures.modes = modes(cell, table.cells[cell].reference == cell ? step.fastest.median : extra.fastest.median);
    }
    return result;
}

MovementResult measure_movement(MovementSelection selection, const MovementSettings& settings,
                                const std::function<void()>& progress, std::span<const ChainRoutines> routines,
                                std::span<const ClockChain, clock_chain_count> ruler) {
    // An empty span falls back to the table's own routines, which are indexed by cell index like
    // the windows.
    if (routines.empty()) routines = selection.table->routines;
    const std::array<TimedRun, 2> rule = ruler_routines(ruler);
    std::vector<std::vector<ChainWindow>> windows(selection.table->cells.size());
    // Every pass visits every cell once, as the matrix's passes do.
    for (std::uint32_t pass = 0; pass < settings.windows.windows; ++pass) {
        for (std::size_t cell : selection.cells) {
            // The order fixes the indices below: runs 0 and 1 are the cell's short and long
            // routines, and 2 and 3 are the ruler pair.
            const TimedRun turn[] = {routines[cell].shorter, routines[cell].longer, rule[0], rule[1]};
            WindowRuns runs = time_turns(turn, settings.windows.turns);
            const RunSummary ruler_short = summary_of(runs[2]), ruler_long = summary_of(runs[3]);
            // Each window keeps the ruler's minima and medians as pairs, and takes ownership of
            // the long routine's raw runs for the modes.
            windows[cell].push_back({summary_of(runs[0]),
                                     summary_of(runs[1]),
                                     {ruler_short.minimum, ruler_long.minimum},
                                     {ruler_short.median, ruler_long.median},
                                     std::move(runs[1])});
            // One call per cell per pass, which matches the windows-times-cells count added to
            // `total` in `main`.
            progress();
        }
    }
    return movement_from(std::move(selection), settings, std::move(windows));
}
