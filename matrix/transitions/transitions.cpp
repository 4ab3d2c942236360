/*
 * Turns timed windows of the transition routines into the table's three figures per cell.
 * measure_transitions first records, from CPUID, why each row and cell cannot run. Then, in each
 * pass, it times every runnable kind after every non-reference state: the kind's two reference
 * routines, the state's three routines and the two ruler chains run in turns, and each cell keeps
 * one TransitionWindow per pass. transitions_from then converts each usable window by its own
 * ruler, solves it for per-change and per-instruction costs, and gathers them over the windows
 * with their modes. The reference entry is never timed as a cell; its routines run inside every
 * other cell's window as the baseline.
 */
#include "matrix/transitions/transitions.hpp"

// Builds the loop body. For the head placements the state write comes first, then the chain: 4 or
// 12 instructions. For once_before, and for the reference, whose write is null, the body is the
// chain alone.
std::vector<Instruction> transition_body(std::size_t kind, std::size_t state, TransitionPlacement placement) {
    std::vector<Instruction> body;
    if (const InstructionForm* write = state_write(kind, state); write != nullptr && placement != once_before) {
        body.push_back({write});
    }
    for (std::uint32_t i = 0; i < transition_lengths[placement]; ++i) body.push_back({&transition_kinds[kind].form});
    return body;
}

// The kind's features are checked first, so a kind the processor cannot run gives the same reason
// in every state. Only then come the 64-bit check and the state's own features.
std::string why_no_transition(std::size_t kind, std::size_t state, const CpuidAnswers& answers) {
    if (std::string why = why_unusable(transition_kinds[kind].needs, answers); !why.empty()) return why;
    if (transition_states[state].needs_64_bits && sizeof(void*) < 8) return "a 32-bit program has no zmm16-31";
    return why_unusable(transition_states[state].needs, answers);
}

namespace {

// Core cycles per iteration, the ticks of a whole run converted by a ruler.
double per_iteration(double ticks, RulerTimes ruler) { return ticks / loop_iterations / ticks_per_cycle(ruler); }

// extra converts, through tick_difference, the state routine's ticks against the plain routine's
// of the same length into core cycles per iteration. Worked example: 10 extra cycles at length 4
// and 18 at length 12 give (18 − 10) / 8 = 1 cycle per instruction and 10 − 4 × 1 = 6 per change.
// The steady figure is the long chain's extra divided by 12.
TransitionFigures figures_of(const TransitionWindow& window, std::uint64_t RunSummary::*figure, RulerTimes ruler) {
    auto extra = [&](TransitionRun plain, TransitionRun state) {
        return per_iteration(tick_difference(window.runs[plain].*figure, window.runs[state].*figure), ruler);
    };
    // extra(n) = per change + n * per instruction, at both lengths.
    const double at_short = extra(plain_short, head_short), at_long = extra(plain_long, head_long);
    const double instruction = (at_long - at_short) / (transition_long - transition_short);
    return {at_short - transition_short * instruction, instruction, extra(plain_long, steady_long) / transition_long};
}

}  // namespace

// A window whose fastest or middle ruler cannot convert ticks to cycles is dropped from every
// figure.
bool TransitionWindow::usable() const { return rulers_convert(ruler, ruler_middle); }

TransitionFigures transition_best(const TransitionWindow& window) {
    // Minimum runs go with the fastest ruler, and median runs with the middle ruler below, so each
    // pairing comes from the same kind of run.
    return figures_of(window, &RunSummary::minimum, window.ruler);
}

TransitionFigures transition_typical(const TransitionWindow& window) {
    return figures_of(window, &RunSummary::median, window.ruler_middle);
}

std::array<WindowFigure, transition_figure_count> transition_window_figures(const TransitionWindow& window) {
    const TransitionFigures fastest = transition_best(window), middle = transition_typical(window);
    std::array<WindowFigure, transition_figure_count> figures;
    for (std::size_t figure = 0; figure < transition_figure_count; ++figure) {
        // Each figure is read in one mode on its own, so one figure's mixed window does not mark
        // the others.
        figures[figure] = in_one_mode(fastest[figure], middle[figure]);
    }
    return figures;
}

// The short and long reference chains differ by 8 instructions. Their difference cancels the
// loop's frame and leaves cycles per instruction.
double reference_cycles(const TransitionWindow& window) {
    return per_iteration(tick_difference(window.runs[plain_short].minimum, window.runs[plain_long].minimum),
                         window.ruler) /
           (transition_long - transition_short);
}

bool TransitionCell::disturbed() const {
    for (std::size_t figure = 0; figure < transition_figure_count; ++figure) {
        if (disturbs(figure)) return true;
    }
    return false;
}

// A single window that reads its best from the middle runs keeps the figure from counting.
bool TransitionFigure::measurable() const { return beyond_resolution(best) && mixed_windows == 0; }

// Counts the same cells that measure_transitions times, those whose reason is empty, times the
// passes. This matches its one progress call per window.
std::size_t transition_window_count(const TransitionSettings& settings, const CpuidAnswers& answers) {
    std::size_t cells = 0;
    for (std::size_t kind = 0; kind < transition_kind_count; ++kind) {
        for (std::size_t state = 1; state < transition_state_count; ++state) {
            cells += why_no_transition(kind, state, answers).empty();
        }
    }
    return cells * settings.windows.windows;
}

TransitionTable transitions_from(TransitionTable table) {
    for (TransitionRow& row : table.rows) {
        // A row the processor cannot run keeps its default reference spread and unset cell
        // figures.
        if (!row.measured()) continue;
        std::vector<double> reference;
        for (std::size_t state = 0; state < transition_state_count; ++state) {
            TransitionCell& cell = row.cells[state];
            // control is set before the measured check, so cells that were not measured carry the
            // flag too.
            cell.control = transition_states[state].kinds_own_move;
            if (!cell.measured()) continue;
            std::array<std::vector<WindowFigure>, transition_figure_count> each;
            std::array<std::vector<ModeWindow>, transition_figure_count> runs;
            for (const TransitionWindow& window : cell.windows) {
                if (!window.usable()) continue;
                const auto figures = transition_window_figures(window);
                for (std::size_t figure = 0; figure < transition_figure_count; ++figure) {
                    each[figure].push_back(figures[figure]);
                }
                // The reference gathers over every usable window of every state in the row, since
                // each window timed the reference chains again.
                reference.push_back(reference_cycles(window));
                for (std::size_t figure = 0; figure < transition_figure_count; ++figure) {
                    const TransitionRun judged = transition_figures[figure].judged;
                    runs[figure].push_back({ticks_per_cycle(window.ruler), window.runs[judged].minimum,
                                            window.runs[judged].median, window.every_run[judged]});
                }
            }
            for (std::size_t figure = 0; figure < transition_figure_count; ++figure) {
                const WindowsFigure over = over_windows(each[figure]);
                // A run's cycles spread over the parts of an iteration that
                // the figure counts.
                const double units_per_cycle =
                    1 / (static_cast<double>(transition_figures[figure].parts) * loop_iterations);
                cell.figures[figure] = {over.best, over.typical,
                                        modes_of_windows(runs[figure], over.fastest.median, units_per_cycle),
                                        over.mixed_windows};
            }
        }
        // A row with no usable window yields spread_of over an empty list.
        row.reference = spread_of(reference);
    }
    return table;
}

TransitionTable measure_transitions(
    const TransitionSettings& settings, const CpuidAnswers& answers, const std::function<void()>& progress,
    const TimedRun (&routines)[transition_kind_count][transition_state_count][transition_placement_count],
    std::span<const ClockChain, clock_chain_count> ruler) {
    TransitionTable table{settings, {}};
    for (std::size_t kind = 0; kind < transition_kind_count; ++kind) {
        // The row's reason comes from the reference state, which needs only the kind's own
        // features. The reference cell gets a fixed reason, so measured() is false for it and it
        // is never timed or summarized.
        table.rows[kind].why = why_no_transition(kind, 0, answers);
        table.rows[kind].cells[0].why = "the reference";
        for (std::size_t state = 1; state < transition_state_count; ++state) {
            table.rows[kind].cells[state].why = why_no_transition(kind, state, answers);
        }
    }
    const std::array<TimedRun, 2> rule = ruler_routines(ruler);
    // Every pass visits every cell once, as the matrix's passes do.
    for (std::uint32_t pass = 0; pass < settings.windows.windows; ++pass) {
        for (std::size_t kind = 0; kind < transition_kind_count; ++kind) {
            for (std::size_t state = 1; state < transition_state_count; ++state) {
                TransitionCell& cell = table.rows[kind].cells[state];
                if (!cell.measured()) continue;
                // In the order of TransitionRun, then the ruler.
                const auto& reference = routines[kind][0];
                const auto& own = routines[kind][state];
                // The order must match TransitionRun (plain_short, plain_long, head_short,
                // head_long, steady_long), with the two ruler chains at indices 5 and 6 after it.
                // Reordering would put runs under the wrong names.
                const TimedRun turn[] = {reference[at_head_short],
                                         reference[at_head_long],
                                         own[at_head_short],
                                         own[at_head_long],
                                         own[once_before],
                                         rule[0],
                                         rule[1]};
                const WindowRuns runs = time_turns(turn, settings.windows.turns);
                TransitionWindow window{};
                for (std::size_t run = 0; run < transition_run_count; ++run) window.runs[run] = summary_of(runs[run]);
                const RunSummary ruler_short = summary_of(runs[transition_run_count]);
                const RunSummary ruler_long = summary_of(runs[transition_run_count + 1]);
                // The fastest and the middle ruler are each taken from the same window's ruler
                // runs.
                window.ruler = {ruler_short.minimum, ruler_long.minimum};
                window.ruler_middle = {ruler_short.median, ruler_long.median};
                // The figures' modes judge every run of their routines.
                for (const TransitionFigureName& figure : transition_figures) {
                    // Only head_long and steady_long keep every run, since only they are judged
                    // for modes.
                    window.every_run[figure.judged] = runs[figure.judged];
                }
                cell.windows.push_back(std::move(window));
                // progress is called once per window, so the count from transition_window_count is
                // reached exactly.
                progress();
            }
        }
    }
    return transitions_from(std::move(table));
}
