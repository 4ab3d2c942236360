#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "clock/calibration.hpp"
#include "clock/windows.hpp"
#include "run/measurement.hpp"

// What the triangles' chains and the movement tables' chains share: a chain
// is a short and a long routine, timed window by window beside the ruler,
// and a figure counts where every window puts it beyond the report's
// resolution.

// The short and the long routine of a chain.
struct ChainRoutines {
    TimedRun shorter;
    TimedRun longer;
};

// One chain in one window: its short and long routine's runs, and the
// ruler's fastest and middle runs in the same window, which convert them.
struct ChainWindow {
    RunSummary shorter;
    RunSummary longer;
    RulerTimes ruler;
    RulerTimes ruler_middle;
    // Every run of the long routine, for the cell's modes.
    std::vector<std::uint64_t> longer_runs;

    // Both rulers can convert (rulers_convert).
    bool usable() const;
};

// Core cycles per extra instruction of a chain in one window: the long
// routine's `extra` instructions of a run over the short one's, the frame
// cancelled. The best figure comes from the fastest runs, by the ruler's
// fastest runs; the typical one from the middle runs, by the ruler's middle
// runs, which ran at the clock that most of the window ran at.
double best_per_extra(const ChainWindow& window, double extra);
double typical_per_extra(const ChainWindow& window, double extra);

// A figure of one window: its best and its typical.
struct WindowFigure {
    double best;
    double typical;
    // The fastest runs' figure lay more than the bimodal margin above the
    // middle runs', and the best is the middle runs' (in_one_mode).
    bool mixed = false;
    // The fastest runs' figure itself, which places the runs of the cell's
    // modes (modes.hpp).
    double fastest = best;
};

// A figure from two routines (a chain's two lengths) or from two chains (a
// cell and its reference, a round trip and the chains alone) is read in one
// mode of runs. The middle runs of every routine lie in its typical mode;
// the fastest may lie in a faster mode that another routine of the figure
// never reaches, and then the difference counts the mode's distance as if
// it were part of the figure, which can put the best above the typical,
// where no minimum lies. So the best is the fastest runs' figure where it
// lies at or below the middle runs', and else the middle runs' figure, which
// both routines' typical mode gives. Where the two lay more than the
// bimodal margin apart, as two modes lie (modes.hpp), `mixed` says so, and
// such a figure counts as no cost (the cells' measurable()), since either of
// the two may be the one that crossed modes; closer, they are one mode, and
// the middle runs' figure is its best.
WindowFigure in_one_mode(double fastest, double middle);
// A figure made of others, each term a factor and a one-mode figure: best,
// typical and fastest made alike, then read in one mode; mixed where any
// term was, or where the fastest runs' made figure lies more than the margin
// above the typical.
struct FigureTerm {
    double factor;
    WindowFigure figure;
};
WindowFigure combined(std::initializer_list<FigureTerm> terms);

// A chain's figure per extra unit in one window, in one mode.
WindowFigure per_extra(const ChainWindow& window, double extra);

// A figure over the usable windows.
struct WindowsFigure {
    Spread best{};
    Spread typical{};
    // The windows whose best is their middle runs' figure (WindowFigure's
    // mixed).
    std::size_t mixed_windows = 0;
    // The fastest runs' figures, which place the runs of the modes.
    Spread fastest{};
};
WindowsFigure over_windows(const std::vector<WindowFigure>& windows);

// The report shows cycles to a tenth; a cell must lie at least that far
// from zero to count as measured.
inline constexpr double cycle_resolution = 0.1;

// Every value of the spread lies beyond the report's resolution on the same
// side of zero, however far apart the values lie.
bool beyond_resolution(const Spread& spread);
