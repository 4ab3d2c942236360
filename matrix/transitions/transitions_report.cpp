/*
 * Renders a TransitionTable two ways: as fixed-width console text, and as a JSON object that also
 * carries each window's raw run counts. Two helpers sit alongside it: one collects the ruler
 * conversion of every usable window, and one builds the byte listing of every transition routine
 * that exists. Both renderings walk the kinds in order and then the states from index 1. A row or
 * cell that was not measured is reported with its reason instead of figures. Figure titles,
 * decimal places and the run that judges modes all come from transition_figures, so the text, JSON
 * and listings follow that one table.
 */
#include "matrix/transitions/transitions_report.hpp"

#include <string_view>

#include "console/console_output.hpp"
#include "matrix/report_json.hpp"
#include "matrix/report_text.hpp"

// Emits the explanatory preamble, then for each kind a heading line, then two header rows, a
// best/typical row and one line per state, each possibly followed by note lines for disturbed
// controls and two-mode figures.
std::string transitions_report(const TransitionTable& table) {
    const std::string next_line(line_break);
    // Reads as "<short> and <long>", the two chain lengths whose head-write runs give the first
    // two figures.
    const std::string lengths = decimal_text(transition_short) + " and " + decimal_text(transition_long);
    std::string text = next_line +
                       "transitions between upper-half states: extra core cycles of a dependent chain after a state "
                       "write," + next_line + "beyond the same chain without it. With the write at the head of every "
                       "iteration, at " + lengths + next_line +
                       "instructions, the extra per iteration is the cost per change of state plus the length times "
                       "the cost" + next_line + "per instruction after a change; with the write once before the "
                       "loop, at " + decimal_text(transition_long) + " instructions, the cost per" + next_line +
                       "instruction in the steady state. " + decimal_text(table.settings.windows.windows) +
                       " windows of " + decimal_text(table.settings.windows.turns) +
                       " turns for each state; * where every window puts a" + next_line +
                       "figure 0.1 or more from zero on one side; ~ where a figure's runs fall in two modes, judged "
                       "on" + next_line + "the runs of the chain of " + decimal_text(transition_long) +
                       " with the write at the head for the first two figures, of the chain" + next_line +
                       "after the write once for the third:" + next_line;
    // State titles are padded to this width after a four-space indent, so every header line starts
    // with 4 + 36 spaces to sit over the first figure column.
    constexpr int state_width = 36;
    // A figure's column: its best, its marks, its typical; then a gap.
    constexpr int figure_width = 7, marks_width = 2, gap = 2;
    // With the values above, a column is 2*7 + 2 + 2 = 18 characters. Each head name gets two
    // leading spaces plus 16 padded characters, so it spans exactly one column.
    constexpr int column_width = 2 * figure_width + marks_width + gap;
    const std::string heads[2][transition_figure_count] = {{"per change", "per instruction", "per instruction,"},
                                                          {"of state", "after a change", "steady state"}};
    // Builds one of the two header rows from three names. Trailing spaces are cut so the line ends
    // at its last visible character.
    auto head_line = [&](const std::string* names) {
        std::string line = std::string(4 + state_width, ' ');
        for (std::size_t figure = 0; figure < transition_figure_count; ++figure) {
            line += "  " + padded(names[figure], column_width - 2);
        }
        return line.substr(0, line.find_last_not_of(' ') + 1) + next_line;
    };
    // "best" is padded to the figure width and "typical" to the marks plus the figure width, so
    // each label spans the same characters as the numbers and marks beneath it.
    std::string best_typical = std::string(4 + state_width, ' ');
    for (std::size_t figure = 0; figure < transition_figure_count; ++figure) {
        best_typical += padded("best", -figure_width) + padded("typical", -(marks_width + figure_width)) +
                        std::string(gap, ' ');
    }
    best_typical = best_typical.substr(0, best_typical.find_last_not_of(' ') + 1) + next_line;
    for (std::size_t kind = 0; kind < transition_kind_count; ++kind) {
        const TransitionRow& row = table.rows[kind];
        const TransitionKind& kind_row = transition_kinds[kind];
        // substr(2) drops the leading "# " that every mnemonic_line carries, leaving just the
        // instruction text.
        const std::string mnemonic = text_of(kind_row.form.mnemonic_line.substr(2));
        // An unmeasured kind gets one line with its reason and no header rows or state lines.
        if (!row.measured()) {
            text += "  " + text_of(kind_row.title) + ", " + mnemonic + ": unsupported, " + row.why + next_line;
            continue;
        }
        text += "  " + text_of(kind_row.title) + ", " + mnemonic + ", " + format_fixed(row.reference.median, 2) +
                " cycles per instruction with no state write:" + next_line;
        text += head_line(heads[0]) + head_line(heads[1]) + best_typical;
        // State 0 never gets a line here, though its routines still appear in transition_listings.
        for (std::size_t state = 1; state < transition_state_count; ++state) {
            const TransitionCell& cell = row.cells[state];
            std::string line = "    " + padded(text_of(transition_states[state].title), state_width);
            if (!cell.measured()) {
                // The reason takes the place of all three figure columns; nothing further is
                // printed for this cell.
                line += "n/a, " + cell.why;
            } else {
                for (std::size_t figure = 0; figure < transition_figure_count; ++figure) {
                    // A space before each column, however wide a figure grows.
                    const TransitionFigure& measured = cell.figures[figure];
                    const int places = transition_figures[figure].decimals;
                    // Two characters of marks, padded to marks_width. "*" means the figure cleared
                    // zero in every window, "~" means two modes. So a figure with both reads "*~",
                    // one with only two modes reads " ~", and one with neither reads as blanks.
                    const std::string marks = std::string(cell.costs(figure) ? "*" : " ") +
                                              (measured.bimodal() ? "~" : "");
                    // One space plus six padded characters makes figure_width (7), matching the
                    // "best" and "typical" labels above.
                    line += " " + padded(signed_cycles(measured.best.median, places), -(figure_width - 1)) +
                            padded(marks, marks_width) + " " +
                            padded(signed_cycles(measured.typical.median, places), -(figure_width - 1)) +
                            std::string(gap, ' ');
                }
            }
            // Trimming trailing spaces keeps an "n/a" line and the last column from ending in
            // padding.
            text += line.substr(0, line.find_last_not_of(' ') + 1) + next_line;
            if (!cell.measured()) continue;
            // The note lists, comma-separated, each figure that cell.disturbs reports, with its
            // best median at that figure's decimal places.
            if (cell.disturbed()) {
                std::string figures;
                for (std::size_t figure = 0; figure < transition_figure_count; ++figure) {
                    if (!cell.disturbs(figure)) continue;
                    figures += std::string(figures.empty() ? "" : ", ") + text_of(transition_figures[figure].title) +
                               " " + signed_cycles(cell.figures[figure].best.median, transition_figures[figure].decimals);
                }
                text += "      disturbed control, not a cost: every window reads " + figures + next_line;
            }
            // Every bimodal figure gets its own note line. modes_text is given the typical median
            // and the figure's decimals so the modes print with the same precision as the table.
            for (std::size_t figure = 0; figure < transition_figure_count; ++figure) {
                const TransitionFigure& measured = cell.figures[figure];
                if (!measured.bimodal()) continue;
                text += "      " + text_of(transition_figures[figure].title) + ", two modes: " +
                        modes_text(measured.modes, measured.typical.median, transition_figures[figure].decimals) +
                        next_line;
            }
        }
    }
    return text;
}


namespace {

// The JSON's names of the routines of TransitionRun.
constexpr std::string_view transition_run_names[transition_run_count] = {"reference_short", "reference_long",
                                                                         "head_short", "head_long", "steady"};

// Each routine's fastest and middle runs window by window, named as in
// TransitionRun, and the ruler's.
Json json_transition_windows(const std::vector<TransitionWindow>& windows) {
    // Produces one array per routine and statistic, holding one value per window in window order.
    // For example, "head_long_medians" gathers runs[3].median from every window.
    Json json = Json::object();
    for (std::size_t run = 0; run < transition_run_count; ++run) {
        for (const auto& [suffix, figure] :
             {std::pair{"_minimums", &RunSummary::minimum}, std::pair{"_medians", &RunSummary::median}}) {
            Json counts = Json::array();
            // The member pointer picks minimum or median from the same RunSummary, so both arrays
            // come from one loop.
            for (const TransitionWindow& window : windows) counts.push_back(window.runs[run].*figure);
            json[text_of(transition_run_names[run]) + suffix] = std::move(counts);
        }
    }
    // Fastest and middle ruler times are gathered separately, in window order, and each list is
    // converted by ruler_pairs.
    std::vector<RulerTimes> fastest, middle;
    for (const TransitionWindow& window : windows) {
        fastest.push_back(window.ruler);
        middle.push_back(window.ruler_middle);
    }
    json["ruler_minimums"] = ruler_pairs(fastest);
    json["ruler_medians"] = ruler_pairs(middle);
    return json;
}

}  // namespace

// Same walk as transitions_report, as JSON: chain lengths and window settings first, then figure
// and state descriptions, then one entry per kind.
Json transitions_json(const TransitionTable& table) {
    Json json = {{"short_chain", transition_short},
                 {"long_chain", transition_long},
                 {"steady_chain", transition_lengths[once_before]},
                 {"windows", table.settings.windows.windows},
                 {"turns", table.settings.windows.turns},
                 {"figures", Json::array()},
                 {"states", Json::array()},
                 {"kinds", Json::array()}};
    for (const TransitionFigureName& figure : transition_figures) {
        json["figures"].push_back({{"name", text_of(figure.name)},
                                   {"title", text_of(figure.title)},
                                   {"modes_from", text_of(transition_run_names[figure.judged])},
                                   {"modes_parts", figure.parts}});
    }
    // Starts at 1 to list the same states the text report shows.
    for (std::size_t state = 1; state < transition_state_count; ++state) {
        json["states"].push_back(
            {{"name", text_of(transition_states[state].name)}, {"title", text_of(transition_states[state].title)}});
    }
    for (std::size_t kind = 0; kind < transition_kind_count; ++kind) {
        const TransitionRow& row = table.rows[kind];
        Json entry = {{"name", text_of(transition_kinds[kind].name)},
                      {"title", text_of(transition_kinds[kind].title)},
                      {"instruction", text_of(transition_kinds[kind].form.mnemonic_line.substr(2))}};
        // An unsupported kind keeps its name, title and instruction, so consumers can still
        // identify it.
        if (!row.measured()) {
            entry["status"] = "unsupported";
            entry["why"] = row.why;
            json["kinds"].push_back(std::move(entry));
            continue;
        }
        entry["status"] = "measured";
        add_json_spread(entry, "latency", row.reference);
        entry["states"] = Json::array();
        for (std::size_t state = 1; state < transition_state_count; ++state) {
            const TransitionCell& cell = row.cells[state];
            Json measured = {{"state", text_of(transition_states[state].name)}};
            if (!cell.measured()) {
                measured["status"] = "unsupported";
                measured["why"] = cell.why;
                entry["states"].push_back(std::move(measured));
                continue;
            }
            measured["status"] = "measured";
            // The "disturbed_control" key is present only when the cell has a control; readers
            // must allow for it being absent.
            if (cell.control) measured["disturbed_control"] = cell.disturbed();
            for (std::size_t figure = 0; figure < transition_figure_count; ++figure) {
                Json figures = Json::object();
                add_json_spread(figures, "cycles", cell.figures[figure].best);
                add_json_spread(figures, "typical", cell.figures[figure].typical);
                figures["measurable"] = cell.costs(figure);
                add_json_modes(figures, cell.figures[figure].modes);
                figures["mixed_windows"] = cell.figures[figure].mixed_windows;
                // Each figure's object is stored under the figure's name, alongside "state" and
                // "status" in the same object.
                measured[text_of(transition_figures[figure].name)] = std::move(figures);
            }
            // Raw per-window data is included only for measured cells.
            measured["windows"] = json_transition_windows(cell.windows);
            entry["states"].push_back(std::move(measured));
        }
        json["kinds"].push_back(std::move(entry));
    }
    return json;
}


// Walks every row and every cell, state 0 included, and keeps the ruler's ticks per cycle for each
// window that passes usable(). The result can therefore be shorter than the total window count.
std::vector<double> transition_window_rulers(const TransitionTable& table) {
    std::vector<double> rulers;
    for (const TransitionRow& row : table.rows) {
        for (const TransitionCell& cell : row.cells) {
            for (const TransitionWindow& window : cell.windows) {
                if (window.usable()) rulers.push_back(ticks_per_cycle(window.ruler));
            }
        }
    }
    return rulers;
}

// Concatenates a titled listing for each kind, state and placement whose routine pointer is
// non-null; the others are skipped silently.
std::string transition_listings() {
    std::string text;
    for (std::size_t kind = 0; kind < transition_kind_count; ++kind) {
        for (std::size_t state = 0; state < transition_state_count; ++state) {
            const TransitionState& named = transition_states[state];
            // A null write means the state has no write instruction, so the title gives only the
            // loop length.
            const InstructionForm* write = state_write(kind, state);
            for (std::size_t placement = 0; placement < transition_placement_count; ++placement) {
                if (matrix_transition_routines[kind][state][placement] == nullptr) continue;
                // The placement index is cast so it can select a length from transition_lengths.
                const auto where = static_cast<TransitionPlacement>(placement);
                const std::string length = decimal_text(transition_lengths[where]) + " instructions per loop iteration";
                std::string title = "transition " + text_of(transition_kinds[kind].name) + ", " + text_of(named.name);
                if (write == nullptr) {
                    title += ": " + length;
                } else if (where != once_before) {
                    title += ": one state write and " + length;
                } else {
                    // The write before the first time stamp is no part of
                    // the loop's listing, so its bytes stand in the title.
                    static constexpr char digits[] = "0123456789ABCDEF";
                    // Each byte becomes two uppercase hex digits, high nibble then low, separated
                    // by single spaces. For example, the bytes 0x0F 0x28 0x00 give "0F 28 00".
                    const Encoding encoding = write->encoding;
                    std::string bytes;
                    for (std::size_t i = 0; i < encoding.size; ++i) {
                        bytes += std::string(i == 0 ? "" : " ") + digits[encoding.bytes[i] >> 4] +
                                 digits[encoding.bytes[i] & 0xF];
                    }
                    title += ", steady: " + length + ", after " + text_of(write->mnemonic_line.substr(2)) +
                             " (" + bytes + ") once before the first time stamp";
                }
                // The listing's bytes are read from the routine's own memory, not taken from the
                // body's forms.
                text += listing_of(title, transition_body(kind, state, where),
                                   matrix_transition_routines[kind][state][placement]);
            }
        }
    }
    return text;
}
