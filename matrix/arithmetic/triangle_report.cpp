/*
 * Renders each family's results as text and as JSON: its heading and left-out classes, the user's
 * own steps, each class's latency, the triangle of round-trip cells, the crossings that cost and
 * the bimodal ones, and the MXCSR flags of chains holding the user's steps. FamilySection sizes
 * its columns once from the measured classes' names, types and operations. It then joins its parts
 * in a fixed order, omitting the round-trip parts when a lone own step has none. family_json walks
 * the same matrix into entries. A family that was not measured gets only its heading, or only its
 * status and reason in JSON. The file also gathers window rulers across families and prints the
 * listing of every chain's short and long routine.
 */
#include "matrix/arithmetic/triangle_report.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "console/console_output.hpp"
#include "matrix/report_json.hpp"
#include "matrix/report_text.hpp"

namespace {

std::string hex_of(const Encoding& encoding) {
    // Each byte becomes two uppercase digits, high nibble first, with bytes separated by single
    // spaces, so bytes 0x0F and 0x58 read "0F 58".
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < encoding.size; ++i) {
        if (i != 0) text += ' ';
        text += digits[encoding.bytes[i] >> 4];
        text += digits[encoding.bytes[i] & 0xF];
    }
    return text;
}

// A step's instructions as the decoder read them back, and their bytes.
std::vector<const InstructionForm*> forms_of(const InstructionClass& row) {
    // The step's first instruction leads, followed by those in `then` in their order.
    std::vector<const InstructionForm*> forms{&row.form};
    for (const InstructionForm& form : row.then) forms.push_back(&form);
    return forms;
}

std::string flag_names(std::uint32_t mxcsr) {
    std::string names;
    // Joins the flag names with " and ", giving "denormal and underflow" when both are set and an
    // empty string when neither is.
    for (std::string_view name : mxcsr_marks(mxcsr)) names += (names.empty() ? "" : " and ") + std::string(name);
    return names;
}

// A family's section: its latencies, its triangle, the crossings that cost
// and the bimodal ones.
class FamilySection {
public:
    explicit FamilySection(const FamilyResult& result) : result_(result), matrix_(result.matrix) {
        for (std::size_t c : matrix_.classes) {
            const InstructionClass& row = matrix_.table->classes[c];
            // Widths start from their defaults and only grow: a 12-character name widens the name
            // column to 14, leaving two blanks after the longest.
            name_width_ = std::max(name_width_, static_cast<int>(row.name.size()) + 2);
            type_width_ = std::max(type_width_, static_cast<int>(row.type.size()) + 2);
            operation_width_ = std::max(operation_width_, static_cast<int>(row.operation.size()) + 1);
        }
    }

    std::string text() const {
        // A step alone meets nothing: it has no round trips to show.
        const bool round_trips = !has_own() || matrix_.classes.size() > 1;
        return own_steps() + latencies() + (round_trips ? triangle() + crossings() : "") + flags();
    }

private:
    std::string name_of(std::size_t c) const { return text_of(matrix_.table->classes[c].name); }
    bool own(std::size_t c) const { return c >= matrix_.own_from; }
    // own_from equals SIZE_MAX, or the table's size, when there are no own steps, so this is false
    // and own() holds for no class.
    bool has_own() const { return matrix_.own_from < matrix_.table->classes.size(); }

    // The user's steps: as given, as read back, and their bytes.
    std::string own_steps() const {
        if (!has_own()) return "";
        const std::string next_line(line_break);
        std::string text = "your own steps, each a row of the triangle below (every register they read starts from " +
                           std::string(result_.zero_values ? "zero" : "the family's chain values") + "):" + next_line;
        for (std::size_t c : matrix_.classes) {
            if (!own(c)) continue;
            const InstructionClass& row = matrix_.table->classes[c];
            std::string read_back, bytes;
            for (const InstructionForm* form : forms_of(row)) {
                // Both the read-back text and the bytes of every instruction in the step are
                // joined on one line, the first two characters of each mnemonic line dropped.
                read_back += (read_back.empty() ? "" : "; ") + text_of(form->mnemonic_line.substr(2));
                bytes += (bytes.empty() ? "" : " ") + hex_of(form->encoding);
            }
            text += "  " + name_of(c) + ": '" + text_of(row.given) + "', read back as " + read_back + " (" + bytes +
                    ")" + next_line;
        }
        return text + next_line;
    }

    // A step's own figure marked by its chain's flags: "  (denormal)".
    std::string flag_mark(ChainPair pair) const {
        // The first chain matching the pair with any flag set decides the mark.
        for (const auto& [chain, mxcsr] : result_.mxcsr) {
            if (chain.first == pair.first && chain.second == pair.second && !mxcsr_marks(mxcsr).empty())
                return "  (" + flag_names(mxcsr) + ")";
        }
        return "";
    }

    // The chains whose one run set the MXCSR's denormal or underflow flag.
    std::string flags() const {
        // Flags are only reported when the user supplied steps.
        if (!has_own()) return "";
        const std::string next_line(line_break);
        std::string text;
        for (const auto& [pair, mxcsr] : result_.mxcsr) {
            if (mxcsr_marks(mxcsr).empty()) continue;
            text += "  " + name_of(pair.first) +
                    (pair.first == pair.second ? " alone" : " <-> " + name_of(pair.second)) + ": " +
                    flag_names(mxcsr) + next_line;
        }
        if (text.empty()) return next_line + "no chain of your steps set the MXCSR's denormal or underflow flag" + next_line;
        return next_line +
               "chains whose run set the MXCSR's denormal or underflow flag, whose figures may hold microcode "
               "assists:" + next_line + text;
    }

    std::string latencies() const {
        const std::string next_line(line_break);
        std::string text = "latency in core cycles, each class alone (best: median over the windows of their fastest "
                           "runs;" + next_line + "typical: of their middle runs):" + next_line;
        // The header is indented by the three label columns so that "best" and "typical" sit over
        // their figures.
        text += std::string(2 + name_width_ + type_width_ + operation_width_, ' ') + "best  typical" + next_line;
        for (std::size_t c : matrix_.classes) {
            const InstructionClass& row = matrix_.table->classes[c];
            text += "  " + padded(name_of(c), name_width_) + padded(text_of(row.type), type_width_) +
                    padded(text_of(row.operation), operation_width_) +
                    padded(format_fixed(matrix_.latencies[c].best.median, 2), -6) +
                    padded(format_fixed(matrix_.latencies[c].typical.median, 2), -9) + flag_mark({c, c}) + next_line;
        }
        return text;
    }

    std::string triangle() const {
        const std::string next_line(line_break);
        std::string text = next_line +
                           "extra core cycles of one round trip, row -> column -> row, beyond both latencies (best);" +
                           next_line +
                           "* marks a cell that every window puts 0.1 or more from zero on one side, ~ a bimodal one:" +
                           next_line;
        const std::vector<std::size_t>& classes = matrix_.classes;
        // The last class heads no column: row i only holds cells for columns j < i.
        text += std::string(2 + name_width_, ' ');
        for (std::size_t i = 0; i + 1 < classes.size(); ++i) text += padded(name_of(classes[i]), -name_width_);
        text += next_line;
        // Rows start from the second class, because the first has no cells left of the diagonal.
        for (std::size_t i = 1; i < classes.size(); ++i) {
            // With steps of the user's own, only their rows: the built-in
            // classes' triangle is a run of its own.
            if (has_own() && !own(classes[i])) continue;
            std::string line = "  " + padded(name_of(classes[i]), name_width_);
            for (std::size_t j = 0; j < i; ++j) {
                const Cell& cell = matrix_.cell(classes[i], classes[j]);
                // Always two characters, so the columns stay aligned whether a cell is marked or
                // not.
                const std::string marks = std::string(cell.measurable() ? "*" : " ") + (cell.bimodal() ? "~" : " ");
                line += padded(signed_cycles(cell.best.median) + marks, -name_width_);
            }
            // An unmarked last cell leaves the blanks of its marks behind.
            text += line.substr(0, line.find_last_not_of(' ') + 1) + next_line;
        }
        return text;
    }

    std::string crossings() const {
        const std::string next_line(line_break);
        std::vector<ChainPair> costly, bimodal;
        for (const ChainPair& pair : matrix_.chains) {
            if (pair.first == pair.second) continue;
            const Cell& cell = matrix_.cell(pair.first, pair.second);
            // A pair may land in both lists: costly needs a measurable positive best, while
            // bimodal needs only the modes.
            if (cell.measurable() && cell.best.median > 0) costly.push_back(pair);
            if (cell.bimodal()) bimodal.push_back(pair);
        }
        // Dearest first, as far as the report's tenths tell them apart; equals
        // keep the table's order.
        auto tenths = [&](const ChainPair& pair) {
            // Costs that round to the same tenth compare equal, so 1.24 and 1.16 both become 12,
            // and stable_sort keeps them in the order of the measured chains.
            return std::round(10 * matrix_.cell(pair.first, pair.second).best.median);
        };
        auto dearer = [&](const ChainPair& a, const ChainPair& b) { return tenths(a) > tenths(b); };
        std::stable_sort(costly.begin(), costly.end(), dearer);
        std::stable_sort(bimodal.begin(), bimodal.end(), dearer);
        auto modes_of = [&](const Cell& cell) { return modes_text(cell.modes, cell.typical.median); };
        std::string text = next_line + "crossings that cost:" + next_line;
        if (costly.empty()) text += "  none measurable" + next_line;
        for (const ChainPair& pair : costly) {
            const Cell& cell = matrix_.cell(pair.first, pair.second);
            text += "  " + name_of(pair.first) + " <-> " + name_of(pair.second) + ": " +
                    signed_cycles(cell.best.median) + " cycles per round trip" +
                    (cell.bimodal() ? " (best); two modes: " + modes_of(cell) : "") + next_line;
        }
        text += next_line + "bimodal crossings, whose runs fall in two modes more than " +
                format_fixed(bimodal_margin, 0) + " cycle apart, the faster holding at least " +
                format_fixed(100 * fast_share_least, 0) + "% of" + next_line + "them:" + next_line;
        if (bimodal.empty()) text += "  none" + next_line;
        for (const ChainPair& pair : bimodal) {
            const Cell& cell = matrix_.cell(pair.first, pair.second);
            text += "  " + name_of(pair.first) + " <-> " + name_of(pair.second) + ": best " +
                    signed_cycles(cell.best.median) + "; " + modes_of(cell) + next_line;
        }
        return text;
    }

    const FamilyResult& result_;
    const PenaltyMatrix& matrix_;
    int name_width_ = 9;
    int type_width_ = 23;
    int operation_width_ = 9;
};

// The family's heading: its name and title, and for a family not measured,
// why not.
std::string family_heading(const FamilyPlan& plan) {
    std::string line = text_of(plan.family->name) + ": " + text_of(plan.family->title);
    // Only unsupported and within families get a reason; a measured one has its bare name and
    // title.
    if (plan.status == FamilyStatus::unsupported) line += ": unsupported, " + plan.why;
    if (plan.status == FamilyStatus::within) line += ": " + plan.why;
    return line;
}

std::string left_out_line(const FamilyPlan& plan) {
    std::string line = "left out:";
    for (std::size_t i = 0; i < plan.left_out.size(); ++i) {
        // Entries are joined as "left out: a (why), b (why)", each name looked up in the family's
        // table.
        line += std::string(i == 0 ? " " : ", ") + text_of(plan.family->table->classes[plan.left_out[i].first].name) +
                " (" + plan.left_out[i].second + ")";
    }
    return line;
}

// The MXCSR flags of a chain that holds a step, as names.
void add_json_flags(Json& entry, const FamilyResult& result, ChainPair pair) {
    // The key is always written as an array, empty when the chain set no flag or has no recorded
    // MXCSR.
    entry["mxcsr_flags"] = Json::array();
    for (const auto& [chain, mxcsr] : result.mxcsr) {
        if (chain.first != pair.first || chain.second != pair.second) continue;
        for (std::string_view name : mxcsr_marks(mxcsr)) entry["mxcsr_flags"].push_back(std::string(name));
    }
}

}  // namespace

std::vector<std::string_view> mxcsr_marks(std::uint32_t mxcsr) {
    std::vector<std::string_view> names;
    // Bit 0x02 of the MXCSR is its denormal flag and bit 0x10 its underflow flag; no other flag is
    // named.
    if (mxcsr & 0x02) names.push_back("denormal");
    if (mxcsr & 0x10) names.push_back("underflow");
    return names;
}

std::vector<ChainPair> chains_of_plan(const FamilyPlan& plan) {
    // A SIZE_MAX own_from means no own steps, so every pair is needed; otherwise only the pairs
    // that hold a step.
    return plan.own_from == SIZE_MAX ? chains_of(plan.classes) : own_chains_of(plan.classes, plan.own_from);
}

std::string family_report(const FamilyResult& result) {
    const std::string next_line(line_break);
    std::string text = family_heading(result.plan) + next_line;
    // A family that was not measured has no matrix to report, so it ends after its heading.
    if (result.plan.status != FamilyStatus::measured) return text;
    if (!result.plan.left_out.empty()) text += left_out_line(result.plan) + next_line;
    return text + FamilySection(result).text();
}

Json family_json(const FamilyResult& result) {
    const FamilyPlan& plan = result.plan;
    Json json = {{"name", text_of(plan.family->name)}, {"title", text_of(plan.family->title)}};
    if (plan.status != FamilyStatus::measured) {
        json["status"] = plan.status == FamilyStatus::within ? "within" : "unsupported";
        json["why"] = plan.why;
        return json;
    }
    const PenaltyMatrix& matrix = result.matrix;
    const ClassTable& table = *matrix.table;
    json["status"] = "measured";
    json["left_out"] = Json::array();
    for (const auto& [c, why] : plan.left_out) {
        json["left_out"].push_back({{"name", text_of(table.classes[c].name)}, {"why", why}});
    }
    add_json_spread(json, "window_ticks_per_cycle", matrix.ticks_per_cycle);
    json["classes"] = Json::array();
    for (std::size_t c : matrix.classes) {
        const InstructionClass& row = table.classes[c];
        Json entry = {{"name", text_of(row.name)}, {"type", text_of(row.type)}, {"operation", text_of(row.operation)}};
        // One instruction, or a round trip's instructions in their order.
        entry["instructions"] = {text_of(row.form.mnemonic_line.substr(2))};
        for (const InstructionForm& form : row.then) {
            entry["instructions"].push_back(text_of(form.mnemonic_line.substr(2)));
        }
        add_json_spread(entry, "latency", matrix.latencies[c].best);
        add_json_spread(entry, "typical", matrix.latencies[c].typical);
        entry["mixed_windows"] = matrix.latencies[c].mixed_windows;
        entry["windows"] = json_windows(matrix.windows[table.chain_index({c, c})]);
        // Only the user's own steps carry given text, bytes and flags.
        if (c >= matrix.own_from) {
            entry["own"] = true;
            entry["given"] = text_of(row.given);
            entry["bytes"] = Json::array();
            for (const InstructionForm* form : forms_of(row)) entry["bytes"].push_back(hex_of(form->encoding));
            add_json_flags(entry, result, {c, c});
        }
        json["classes"].push_back(std::move(entry));
    }
    json["round_trips"] = Json::array();
    // "values" says whether the registers of own steps started from zero or from the family's
    // chain values, and appears only when own steps exist.
    if (matrix.own_from < table.classes.size()) json["values"] = result.zero_values ? "zero" : "chain";
    for (const ChainPair& pair : matrix.chains) {
        if (pair.first == pair.second) continue;
        const Cell& cell = matrix.cell(pair.first, pair.second);
        Json entry = {{"first", text_of(table.classes[pair.first].name)},
                      {"second", text_of(table.classes[pair.second].name)}};
        add_json_spread(entry, "cycles", cell.best);
        add_json_spread(entry, "typical", cell.typical);
        entry["measurable"] = cell.measurable();
        add_json_modes(entry, cell.modes);
        entry["mixed_windows"] = cell.mixed_windows;
        entry["windows"] = json_windows(matrix.windows[table.chain_index(pair)]);
        // Own steps sit at the table's highest indices and pairs are ordered smaller first, so a
        // pair holding a step has it as `second`.
        if (pair.second >= matrix.own_from) add_json_flags(entry, result, pair);
        json["round_trips"].push_back(std::move(entry));
    }
    return json;
}

// Unlike a matrix's own ticks_per_cycle, this pools the usable windows of every measured family
// into one list.
std::vector<double> triangle_window_rulers(const std::vector<FamilyResult>& results) {
    std::vector<double> rulers;
    for (const FamilyResult& result : results) {
        if (result.plan.status != FamilyStatus::measured) continue;
        for (const ChainPair& pair : result.matrix.chains) {
            for (const ChainWindow& window : result.matrix.windows[result.matrix.table->chain_index(pair)]) {
                if (window.usable()) rulers.push_back(ticks_per_cycle(window.ruler));
            }
        }
    }
    return rulers;
}

std::string triangle_listings(const std::vector<FamilyPlan>& plans) {
    std::string text;
    for (const FamilyPlan& plan : plans) {
        const ClassTable& table = *plan.family->table;
        // The chains are recomputed from the plan, so families that were not measured still get
        // listings.
        for (const ChainPair& pair : chains_of_plan(plan)) {
            const std::string first = text_of(table.classes[pair.first].name);
            const std::string second = text_of(table.classes[pair.second].name);
            // A round trip is one step of its chain, and its instructions,
            // which the title counts, are shown one by one.
            std::string round_trips;
            std::vector<std::size_t> classes{pair.first};
            if (pair.second != pair.first) classes.push_back(pair.second);
            for (std::size_t c : classes) {
                const InstructionClass& row = table.classes[c];
                // Only classes that are round trips of several instructions add a note of their
                // count to the title.
                if (row.then.empty()) continue;
                round_trips += "; each " + text_of(row.name) +
                               (row.given.empty() ? " the round trip " + text_of(row.type) + " in "
                                                  : " your own step of ") +
                               decimal_text(static_cast<std::int64_t>(row.instructions())) + " instructions";
            }
            const ChainRoutines& routines = table.routines[table.chain_index(pair)];
            // Each chain gets two listings, its short and its long routine, each shown with the
            // body built at that length.
            for (std::uint32_t length : {short_chain, long_chain}) {
                const std::vector<Instruction> body = chain_body(table, pair, length);
                const std::string per_iteration =
                    round_trips.empty()
                        ? decimal_text(length) + " instructions per loop iteration"
                        : decimal_text(length) + " steps per loop iteration, " +
                              decimal_text(static_cast<std::int64_t>(body.size())) + " instructions" + round_trips;
                const std::string title = text_of(plan.family->name) + " chain " +
                                          (pair.first == pair.second ? first + " alone" : first + ", " + second) +
                                          ": " + per_iteration;
                text += listing_of(title, body, length == short_chain ? routines.shorter : routines.longer);
            }
        }
    }
    return text;
}
