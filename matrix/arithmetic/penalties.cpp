/*
 * Turns timed windows of instruction chains into per-class latencies and per-pair round-trip
 * penalties. measure_matrix times the short and long routines of a group of chains beside the two
 * ruler routines, pass after pass, and files one ChainWindow per chain per pass under its
 * chain_index. matrix_from then converts each usable window by its own ruler. It takes each
 * class's lone chain as that class's latency. For each pair, it subtracts both lone chains from
 * twice the alternating chain to get the round trip's extra cycles.
 */
#include "matrix/arithmetic/penalties.hpp"

#include <algorithm>
#include <cmath>

namespace {

// The long routine's extra instructions of a run over the short one's.
constexpr double extra_instructions = static_cast<double>(long_chain - short_chain) * chain_iterations;

}  // namespace

// All three divide by the same count of extra instructions, because every chain's long and short
// routines differ by the same fixed lengths and iteration count.
double best_cycles(const ChainWindow& window) { return best_per_extra(window, extra_instructions); }

double typical_cycles(const ChainWindow& window) { return typical_per_extra(window, extra_instructions); }

WindowFigure chain_cycles(const ChainWindow& window) { return per_extra(window, extra_instructions); }

// A single window whose best came from mixed modes makes the cell unmeasurable, however clear the
// other windows are.
bool Cell::measurable() const { return beyond_resolution(best) && mixed_windows == 0; }

const Cell& PenaltyMatrix::cell(std::size_t a, std::size_t b) const {
    // Ordering the pair smaller index first lets cell(a, b) and cell(b, a) reach the same Cell.
    return round_trips[table->chain_index({std::min(a, b), std::max(a, b)})];
}

std::vector<ChainPair> chains_of(const std::vector<std::size_t>& classes) {
    std::vector<ChainPair> chains;
    // For classes {4, 7, 9} this yields (4,4), (4,7), (4,9), (7,7), (7,9), (9,9): n(n+1)/2 chains,
    // each pair in list order. An empty list yields none.
    for (std::size_t i = 0; i < classes.size(); ++i) {
        for (std::size_t j = i; j < classes.size(); ++j) chains.push_back({classes[i], classes[j]});
    }
    return chains;
}

std::vector<ChainPair> own_chains_of(const std::vector<std::size_t>& classes, std::size_t own_from) {
    std::vector<ChainPair> chains;
    // The lone chains come first, so every class's latency chain is present whatever the own_from
    // value.
    for (std::size_t c : classes) chains.push_back({c, c});
    for (std::size_t i = 0; i < classes.size(); ++i) {
        // Pairs of two classes below own_from are skipped. For classes {0, 1, 5, 6} with own_from
        // 5, the pairs are (0,5), (1,5), (0,6), (1,6) and (5,6), but not (0,1).
        if (classes[i] < own_from) continue;
        for (std::size_t j = 0; j < i; ++j) {
            chains.push_back({std::min(classes[i], classes[j]), std::max(classes[i], classes[j])});
        }
    }
    return chains;
}

PenaltyMatrix matrix_from(const ClassTable& table, std::vector<std::size_t> classes, MatrixSettings settings,
                          std::vector<std::vector<ChainWindow>> windows, std::vector<ChainPair> chains) {
    // Sized to the whole table so that chain_index can index it for any pair; chains with no
    // windows keep an empty list.
    windows.resize(table.chain_count());
    if (chains.empty()) chains = chains_of(classes);
    PenaltyMatrix matrix{&table, std::move(classes), settings, std::move(windows), {}, {}, {}, std::move(chains)};
    // Indexed by class number and by chain_index respectively, not by position in `classes`;
    // entries of unmeasured classes and chains stay default.
    matrix.latencies.resize(table.classes.size());
    matrix.round_trips.resize(table.chain_count());
    auto chain_index = [&](ChainPair pair) { return table.chain_index(pair); };
    std::vector<double> rulers;
    // One tick rate per usable window of every measured chain, so the spread shows how far the
    // clock moved across the whole matrix.
    for (const ChainPair& pair : matrix.chains) {
        for (const ChainWindow& window : matrix.windows[chain_index(pair)]) {
            if (window.usable()) rulers.push_back(ticks_per_cycle(window.ruler));
        }
    }
    matrix.ticks_per_cycle = spread_of(rulers);
    // A chain's figure in each usable window, by that window's own ruler.
    for (std::size_t c : matrix.classes) {
        std::vector<WindowFigure> values;
        for (const ChainWindow& window : matrix.windows[chain_index({c, c})]) {
            if (window.usable()) values.push_back(chain_cycles(window));
        }
        matrix.latencies[c] = over_windows(values);
    }
    for (const ChainPair& pair : matrix.chains) {
        if (pair.first == pair.second) continue;
        // Two instructions per round trip, one of each class; the windows of
        // the three chains are paired by their order, where all three can be
        // converted.
        const std::vector<ChainWindow>& both = matrix.windows[chain_index(pair)];
        const std::vector<ChainWindow>& first = matrix.windows[chain_index({pair.first, pair.first})];
        const std::vector<ChainWindow>& second = matrix.windows[chain_index({pair.second, pair.second})];
        std::vector<WindowFigure> trips;
        std::vector<ModeWindow> runs;
        // Windows are matched by position, and the loop stops at the shortest of the three lists.
        for (std::size_t w = 0; w < both.size() && w < first.size() && w < second.size(); ++w) {
            // A window unusable in any of the three chains drops that position from the pair
            // entirely.
            if (!both[w].usable() || !first[w].usable() || !second[w].usable()) continue;
            const WindowFigure a = chain_cycles(both[w]), b = chain_cycles(first[w]), c = chain_cycles(second[w]);
            // A round trip is two instructions of the alternating chain, less one of each lone
            // chain. For example, a=5, b=4, c=3 gives 10 - 4 - 3 = 3 extra cycles.
            trips.push_back(combined({{2, a}, {-1, b}, {-1, c}}));
            runs.push_back({ticks_per_cycle(both[w].ruler), both[w].longer.minimum, both[w].longer.median,
                            both[w].longer_runs});
        }
        const WindowsFigure figure = over_windows(trips);
        // A run's cycles spread over the long routine's instructions, two of
        // them to a round trip.
        matrix.round_trips[chain_index(pair)] = {
            figure.best, figure.typical,
            modes_of_windows(runs, figure.fastest.median, 2 / (static_cast<double>(long_chain) * chain_iterations)),
            figure.mixed_windows};
    }
    return matrix;
}

PenaltyMatrix measure_matrix(const ClassTable& table, std::vector<std::size_t> classes, const MatrixSettings& settings,
                             const std::function<void()>& progress, std::span<const ChainRoutines> routines,
                             std::span<const ClockChain, clock_chain_count> ruler, std::vector<ChainPair> chains) {
    if (routines.empty()) routines = table.routines;
    if (chains.empty()) chains = chains_of(classes);
    const std::array<TimedRun, 2> rule = ruler_routines(ruler);
    std::vector<std::vector<ChainWindow>> windows(table.chain_count());
    // A chains_per_window of zero is raised to one; otherwise `first += group` would never
    // advance.
    const std::size_t group = std::max<std::size_t>(settings.chains_per_window, 1);
    // Every pass visits every chain once, so that a neighbour's busy spell
    // spoils one window of many chains rather than many windows of one.
    for (std::uint32_t pass = 0; pass < settings.windows.windows; ++pass) {
        for (std::size_t first = 0; first < chains.size(); first += group) {
            // The last group may be short: 703 chains at 8 a window give 87 full groups and one of
            // 7.
            const std::size_t count = std::min(group, chains.size() - first);
            std::vector<TimedRun> turn;
            for (std::size_t i = 0; i < count; ++i) {
                const ChainRoutines& pair = routines[table.chain_index(chains[first + i])];
                turn.push_back(pair.shorter);
                turn.push_back(pair.longer);
            }
            // The turn holds short and long for each chain, then the ruler's short and long, so
            // runs[2i], runs[2i+1], runs[2*count] and runs[2*count+1] are read back in that
            // layout.
            turn.push_back(rule[0]);
            turn.push_back(rule[1]);
            WindowRuns runs = time_turns(turn, settings.windows.turns);
            const RunSummary ruler_short = summary_of(runs[2 * count]), ruler_long = summary_of(runs[2 * count + 1]);
            for (std::size_t i = 0; i < count; ++i) {
                // Every chain in the group shares the same ruler minimum and median. Only the long
                // routine's raw runs are kept, and matrix_from later reads modes from them.
                windows[table.chain_index(chains[first + i])].push_back(
                    {summary_of(runs[2 * i]), summary_of(runs[2 * i + 1]), {ruler_short.minimum, ruler_long.minimum},
                     {ruler_short.median, ruler_long.median}, std::move(runs[2 * i + 1])});
                progress();
            }
        }
    }
    return matrix_from(table, std::move(classes), settings, std::move(windows), std::move(chains));
}
