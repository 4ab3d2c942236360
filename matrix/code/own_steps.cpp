/*
 * Turns a user's step that passed its checks into a table row, and splices such rows after a
 * family's built-in classes. own_step gives each decoded instruction a form holding its bytes and
 * a "# "-prefixed line, then builds the row from the first form plus a span over the rest.
 * own_table copies the built-in classes, appends each step's row, and points a copy of the family
 * at the new table. Chains of built-in classes alone reuse the built-in routines. Every other
 * chain gets a short and a long routine, and all of them are built in one build_chains call.
 */
#include "matrix/code/own_steps.hpp"

#include <algorithm>

#include "matrix/builder/chain_builder.hpp"

std::unique_ptr<OwnStep> own_step(std::string given, bool from_bytes, std::string name, DecodedStep decoded,
                                  CheckedStep checked) {
    auto step = std::make_unique<OwnStep>();
    step->given = std::move(given);
    step->from_bytes = from_bytes;
    step->name = std::move(name);
    step->decoded = std::move(decoded);
    step->checked = std::move(checked);
    // Reserved first: the forms point into the lines.
    step->lines.reserve(step->decoded.size());
    // Each line is the decoder's Intel text behind "# ", so "vaddps xmm0, xmm0, xmm1" becomes "#
    // vaddps xmm0, xmm0, xmm1".
    for (const StepInstruction& instruction : step->decoded) step->lines.push_back("# " + instruction.text);
    for (std::size_t i = 0; i < step->decoded.size(); ++i) {
        InstructionForm form{};
        const std::vector<std::uint8_t>& bytes = step->decoded[i].bytes;
        std::copy(bytes.begin(), bytes.end(), form.encoding.bytes);
        form.encoding.size = bytes.size();
        form.summary = own_step_summary;
        form.mnemonic_line = step->lines[i];
        step->forms.push_back(form);
    }
    InstructionClass& row = step->row;
    row.name = step->name;
    // front() needs at least one form, and check_step refuses an empty step, so a step that passed
    // has one.
    row.form = step->forms.front();
    // The span views `forms` in place, so nothing may be pushed to `forms` after this. The OwnStep
    // lives behind a unique_ptr, so moving the pointer keeps the span valid.
    row.then = std::span<const InstructionForm>(step->forms).subspan(1);
    row.type = "your own step";
    row.operation = "step";
    row.needs = step->checked.needs;
    row.given = step->given;
    return step;
}

std::unique_ptr<OwnTable> own_table(const Family& family, const std::vector<const OwnStep*>& steps, bool zero_values,
                                    const std::vector<ChainPair>& chains) {
    auto own = std::make_unique<OwnTable>();
    const ClassTable& built_in = *family.table;
    own->classes.assign(built_in.classes.begin(), built_in.classes.end());
    own->own_from = own->classes.size();
    for (const OwnStep* step : steps) {
        own->classes.push_back(step->row);
        // With --values zero every chain with the step runs on zeros.
        if (zero_values) own->classes.back().zero_only = true;
    }
    own->routines.resize(chain_count(own->classes.size()));
    own->table = {own->classes, own->routines, built_in.width};
    own->family = family;
    own->family.table = &own->table;

    const ClassTable& table = own->table;
    // Each chain's frame, joined from its steps', lives until the build.
    std::vector<StepFrame> frames;
    // Each routine keeps &frames.back(), so the vector must never reallocate, and at most one
    // frame is pushed per chain.
    frames.reserve(chains.size());
    std::vector<ChainRoutine> plans;
    std::vector<std::size_t> built;
    for (const ChainPair& pair : chains) {
        if (pair.second < own->own_from) {
            // A built-in class alone: the table's own routines.
            own->routines[table.chain_index(pair)] = built_in.routines[built_in.chain_index(pair)];
            continue;
        }
        StepFrame frame;
        for (std::size_t c : {pair.first, pair.second}) {
            // Step classes sit at own_from onward in the order of `steps`. For example, with 40
            // built-in classes the pair (3, 41) joins only steps[1]'s frame onto an empty one.
            if (c >= own->own_from) frame = joined(frame, steps[c - own->own_from]->checked.frame);
        }
        frames.push_back(frame);
        for (std::uint32_t length : {short_chain, long_chain}) {
            ChainRoutine routine = triangle_chain_routine(table, pair, length);
            if (zero_values) routine.set_up.rows = {1, 1, 1, 1, 1, 1, 1, 1};
            routine.set_up.slot = frames.back().area;
            routine.set_up.step = &frames.back();
            routine.tear_down.slot = frames.back().area;
            routine.tear_down.step = &frames.back();
            routine.loop_may_move = true;
            plans.push_back(std::move(routine));
        }
        built.push_back(table.chain_index(pair));
    }
    const std::vector<TimedRun> entries = build_chains(plans);
    // build_chains gives two entries per built chain, in push order, short then long: chain i
    // takes entries 2i and 2i+1, so i = 1 takes entries 2 and 3.
    for (std::size_t i = 0; i < built.size(); ++i) own->routines[built[i]] = {entries[2 * i], entries[2 * i + 1]};
    return own;
}
