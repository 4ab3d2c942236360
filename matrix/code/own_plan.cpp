/*
 * Turns the user's --code and --bytes steps into plans. Each text is made bytes, decoded, checked,
 * tested against this machine and the --isa choice, and the steps are then grouped by family. Each
 * family with steps gets a table that holds its own classes followed by the user's steps, and a
 * plan over those rows. plan_own_steps stops at the first refusal and gives an empty OwnRun with
 * one line in `refusal`. probe_own_chains then runs each chain holding a user step once, with a
 * fault line armed, before any timing.
 */
#include "matrix/code/own_plan.hpp"

#include <algorithm>

#include "console/console_output.hpp"
#include "matrix/report_text.hpp"
#include "matrix/code/assembler.hpp"
#include "matrix/code/decoder.hpp"
#include "matrix/code/step_faults.hpp"

namespace {


// Gives "<program>: --code '<text>': <reason>", or --bytes for hex input.
std::string refusal_line(bool from_bytes, const std::string& given, const std::string& why) {
    return std::string(program_name) + ": " + (from_bytes ? "--bytes" : "--code") + " '" + text_of(given) + "': " + why;
}

}  // namespace

OwnRun plan_own_steps(const OwnRequest& own, const PlanRequest& request, const CpuidAnswers& answers,
                      std::string& refusal) {
    OwnRun run;
    // Code texts come first, then hex, so the steps are numbered code1, code2 and so on in that
    // order.
    std::vector<std::pair<std::string, bool>> given;
    for (const std::string& code : own.codes) given.push_back({code, false});
    for (const std::string& hex : own.bytes) given.push_back({hex, true});
    for (const auto& [text, from_bytes] : given) {
        std::string why;
        const std::vector<std::uint8_t> bytes =
            from_bytes ? bytes_of_hex(text, why) : assemble_step(text, own.att, why);
        DecodedStep decoded;
        // A text that yields no bytes, for instance only separators, is refused here.
        if (why.empty() && bytes.empty()) why = "holds no instruction";
        // Each stage runs only while `why` is empty, so the first failure's reason is the one
        // reported.
        if (why.empty()) decoded = decode_step(bytes, why);
        CheckedStep checked;
        if (why.empty()) checked = check_step(decoded, why);
        const Family* family = nullptr;
        for (const Family& f : families) {
            if (why.empty() && f.name == checked.family) family = &f;
        }
        // A listing skips the machine check, so a step can be listed on a CPU that cannot run it.
        if (why.empty() && !request.listing) why = why_step_cannot_run(decoded, family->needs, answers);
        if (why.empty() && !request.families.empty() &&
            std::find(request.families.begin(), request.families.end(), family->name) == request.families.end())
            why = "it belongs to the family " + std::string(family->name) + ", which --isa leaves out";
        if (!why.empty()) {
            refusal = refusal_line(from_bytes, text, why);
            return {};
        }
        run.steps.push_back(own_step(text, from_bytes, "code" + std::to_string(run.steps.size() + 1),
                                     std::move(decoded), checked));
    }
    // A single "none" class leaves the table's plan with only the user's steps as rows.
    const bool no_partners = request.classes.size() == 1 && request.classes.front() == "none";
    for (const Family& family : families) {
        std::vector<const OwnStep*> steps;
        for (const auto& step : run.steps) {
            if (step->checked.family == family.name) steps.push_back(step.get());
        }
        if (steps.empty()) continue;
        FamilyPlan plan{&family, FamilyStatus::measured, "", {}, {}};
        if (!no_partners) {
            // A copy of the request narrowed to this family's arithmetic classes, without
            // movement. The found plan replaces the default only where it is measured, else the
            // partner list stays empty.
            PlanRequest partners = request;
            partners.families = {family.name};
            partners.arithmetic = true;
            partners.movement = false;
            std::string why;
            std::vector<FamilyPlan> found = plan_families(partners, answers, why);
            if (!why.empty()) {
                refusal = std::string(program_name) + ": " + why + " (your steps' families: the classes they meet)";
                return {};
            }
            if (!found.empty() && found.front().status == FamilyStatus::measured) plan = found.front();
        }
        std::vector<std::size_t> classes = plan.classes;
        // The user's steps get row numbers after the family's own classes: with 12 classes and two
        // steps, they are 12 and 13.
        const std::size_t own_from = family.table->classes.size();
        for (std::size_t i = 0; i < steps.size(); ++i) classes.push_back(own_from + i);
        run.tables.push_back(own_table(family, steps, own.zero_values, own_chains_of(classes, own_from)));
        // The plan points at the family copy inside the new table, which a unique_ptr in
        // run.tables keeps at one address as the vector grows.
        plan.family = &run.tables.back()->family;
        plan.classes = classes;
        plan.own_from = own_from;
        run.plans.push_back(std::move(plan));
    }
    return run;
}

// Only pairs whose second class is a user step are probed. Equal indices mean the step runs alone.
// Each pair's fault line is armed before its short routine runs, and the MXCSR flags after that
// run are kept. A general line is armed last, for the timing that follows.
std::vector<std::pair<ChainPair, std::uint32_t>> probe_own_chains(const FamilyPlan& plan) {
    std::vector<std::pair<ChainPair, std::uint32_t>> flags;
    const ClassTable& table = *plan.family->table;
    for (const ChainPair& pair : chains_of_plan(plan)) {
        if (pair.second < plan.own_from) continue;
        const InstructionClass& step = table.classes[pair.second];
        const InstructionClass& partner = table.classes[pair.first];
        std::string line = std::string(program_name) + ": " + text_of(step.name) + " ('" + text_of(step.given) +
                           "') faulted " + (pair.first == pair.second ? "alone" : "with " + text_of(partner.name)) +
                           ", before anything was timed: ";
        arm_step_faults(line);
        flags.push_back({pair, probe_mxcsr(table.routines[table.chain_index(pair)].shorter)});
    }
    arm_step_faults(std::string(program_name) + ": a chain of your steps faulted while it was timed: ");
    return flags;
}
