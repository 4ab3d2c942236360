/*
 * Turns a window's paired timings of a shorter and a longer chain into cycles per extra step,
 * using minimum-based and median-based figures. per_extra and combined pass their figures through
 * in_one_mode, and over_windows reduces a run's windows to spreads and a count of mixed ones.
 */
#include "matrix/chain_windows.hpp"

#include "matrix/modes.hpp"

bool ChainWindow::usable() const { return rulers_convert(ruler, ruler_middle); }

double best_per_extra(const ChainWindow& window, double extra) {
    // The two minima differ by the ticks of the extra steps; dividing by extra and by the ruler's
    // ticks per cycle gives cycles per step.
    return tick_difference(window.shorter.minimum, window.longer.minimum) / extra / ticks_per_cycle(window.ruler);
}

double typical_per_extra(const ChainWindow& window, double extra) {
    return tick_difference(window.shorter.median, window.longer.median) / extra / ticks_per_cycle(window.ruler_middle);
}

WindowFigure in_one_mode(double fastest, double middle) {
    // For example, fastest 0.9 and middle 1.0 give best 0.9, typical 1.0, not mixed. A fastest
    // above the middle is clamped to the middle and kept only as fastest.
    if (fastest <= middle) return {fastest, middle, false, fastest};
    return {middle, middle, fastest - middle > bimodal_margin, fastest};
}

WindowFigure combined(std::initializer_list<FigureTerm> terms) {
    double best = 0, typical = 0, fastest = 0;
    bool mixed = false;
    for (const FigureTerm& term : terms) {
        best += term.factor * term.figure.best;
        typical += term.factor * term.figure.typical;
        fastest += term.factor * term.figure.fastest;
        mixed = mixed || term.figure.mixed;
    }
    WindowFigure figure = in_one_mode(best, typical);
    // Two modes are judged in the made figure's own unit, from the fastest
    // runs as they gave it.
    figure.mixed = figure.mixed || mixed || fastest - typical > bimodal_margin;
    figure.fastest = fastest;
    return figure;
}

WindowFigure per_extra(const ChainWindow& window, double extra) {
    return in_one_mode(best_per_extra(window, extra), typical_per_extra(window, extra));
}

WindowsFigure over_windows(const std::vector<WindowFigure>& windows) {
    std::vector<double> best, typical, fastest;
    std::size_t mixed = 0;
    for (const WindowFigure& window : windows) {
        best.push_back(window.best);
        typical.push_back(window.typical);
        fastest.push_back(window.fastest);
        mixed += window.mixed;
    }
    return {spread_of(best), spread_of(typical), mixed, spread_of(fastest)};
}

bool beyond_resolution(const Spread& spread) {
    // This is true only when the whole spread lies at least cycle_resolution away from zero, on
    // one side.
    return spread.lowest >= cycle_resolution || spread.highest <= -cycle_resolution;
}
