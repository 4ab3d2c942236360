/*
 * Parses the command line, refuses options that cannot go together, and then does one of several
 * things: print the help text, print each family's class names, print the listings of the planned
 * chains, or measure. Measuring plans the arithmetic families from the CPUID answers (or, in the
 * decoder build, only the user's own steps) and the movement tables. It then counts every window
 * to be timed so a shared `done`/`total` pair can drive a progress line, calibrates the clock, and
 * times each measured family's matrix, the transitions and each movement table. Calibration comes
 * before any timing, and the report is written only after all results are gathered, as text or as
 * JSON.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "clock/calibration.hpp"
#include "console/command_line.hpp"
#include "console/console_output.hpp"
#include "console/json_document.hpp"
#include "console/own_console.hpp"
#include "matrix/arithmetic/penalties.hpp"
#include "matrix/families.hpp"
#include "matrix/movement/movement_plan.hpp"
#include "matrix/movement/movement_report.hpp"
#include "matrix/plan.hpp"
#include "matrix/report.hpp"
#include "matrix/report_text.hpp"
#include "matrix/transitions/transitions.hpp"
#if defined(SIMD_MIX_DECODER)
#include "matrix/code/assembler.hpp"
#include "matrix/code/decoder.hpp"
#include "matrix/code/own_plan.hpp"
#include "matrix/code/step_faults.hpp"
#endif

namespace {

#if defined(SIMD_MIX_DECODER)
// The decoder build names itself differently because it alone accepts `--code` and `--bytes`.
constexpr char this_program[] = "simd-mix-code";
#else
constexpr char this_program[] = "simd-mix-matrix";
#endif

// Follows "usage: PROGRAM"; its continued lines line up under the first option.
constexpr char usage[] =
    " [--json | --list | --names] [--arithmetic | --movement]\n"
    "                       [--isa FAMILY,...] [--classes NAME,NAME,...]\n"
    "                       [--code 'STEP' ... | --bytes 'HEX' ...] [--att] [--values zero]\n"
    "Measures, in core cycles, the latency of SIMD instruction classes, the extra cycles of a\n"
    "round trip between every two classes of a family, what the upper-half state of the\n"
    "vector registers costs legacy SSE, VEX and EVEX instructions, and what moving a value\n"
    "through memory costs by the type and the width of its stores and loads.\n"
    "  --json        print every figure and raw minimum as one JSON object\n"
    "  --list        print the code and bytes of every chain instead of measuring\n"
    "  --names       print each family's class names, a line a family, instead of measuring\n"
    "  --arithmetic  measure only the classes' triangles and the transitions\n"
    "  --movement    measure only the data-movement tables\n"
    "  --isa         measure only these families: sse, avx, avx2, avx512 (by default every\n"
    "                family the processor and the operating system support)\n"
    "  --classes     measure only the classes of these names, in every family that has them,\n"
    "                for example paddd, addps, vaddps, vfmadd231pd, the round trips movd:eax\n"
    "                (through EAX) and vpcmpgtd:k1 (through the mask k1), and the movement chains\n"
    "                whose store, load or arithmetic has one of them: a move (movups,\n"
    "                vmovdqa32), a subtraction (psubd, vsubps), a widths store or load\n"
    "                (whole, halves, quarters, edx, low, high, lane, low32, edx32) or the\n"
    "                widths tables' por, vpor, vpord (see --list); with --code, the built-in\n"
    "                classes each step meets (none: the steps alone and with each other)\n"
    "  --code        a step of your own, timed as one more row of its family's triangle:\n"
    "                one instruction or several separated by ';', in Intel syntax (GNU as,\n"
    "                .intel_syntax noprefix); it must compute xmm0, ymm0 or zmm0 from\n"
    "                itself, which makes its family sse, avx2 or avx512; repeatable\n"
    "  --bytes       a step as hex bytes instead (\"66 0f fe c1\"); repeatable\n"
    "  --att         --code in AT&T syntax\n"
    "  --values      zero: every register of your steps' chains starts from zero; else\n"
    "                vector registers 0 to 7 hold the family's chain values, 8 to 31 a\n"
    "                copy of register number mod 8, general registers a step reads\n"
    "                before it writes them zero, mask registers 0xFFFF; memory operands\n"
    "                go through EBX/RBX alone, which points at a 4 KiB area, 64-byte\n"
    "                aligned, zeroed before each run\n"
    "  -h, --help    print this text\n"
    "An option's value follows it or an equals sign: --isa sse or --isa=sse.\n"
    "Exit status: 0; 1 when the output cannot be written; 2 for a bad option or a\n"
    "step refused; 3 when core cycles cannot be trusted on this processor; 4 when a\n"
    "step of your own faulted.\n";


}  // namespace

// Returns the exit status given in `usage`: 0, or 3 when calibration is not trusted, 1 when the
// output could not be written (this outranks 3), and the refusal paths below for bad options and
// refused steps.
int main(int argc, char** argv) {
    program_name = this_program;
    bool json = false, listing = false, arithmetic = false, movement = false, help = false;
    std::string families, classes;
    CommandLine options{program_name, help};
    options.add_flag("--json", json);
    options.add_flag("--list", listing);
    bool names = false;
    options.add_flag("--names", names);
    options.add_flag("--arithmetic", arithmetic);
    options.add_flag("--movement", movement);
    options.add_value_option("--isa", families, "a list of names");
    options.add_value_option("--classes", classes, "a list of names");
    std::vector<std::string> codes, byte_steps;
    options.add_repeated_option("--code", codes, "a step");
    options.add_repeated_option("--bytes", byte_steps, "hex bytes");
    bool att = false;
    options.add_flag("--att", att);
    std::string values;
    options.add_value_option("--values", values, "zero");
    // `parse` reports failure as a non-empty reason; that reason goes to `refuse_option`, whose
    // result becomes the exit status.
    if (const std::string why = options.parse(argc, argv); !why.empty()) return refuse_option(why);
    if (help) {
        std::string text = std::string("usage: ") + program_name + usage;
        // The usage text's continuation lines begin with 23 spaces and a bracket, which lines them
        // up for a program name of 15 characters. Each one is re-indented to the name's length
        // plus 8 (7 for "usage: " and 1 for the space), so "simd-mix-code" gets 21 spaces and
        // "simd-mix-matrix" keeps 23.
        const std::string indent = "\n" + std::string(23, ' ') + "[";
        // The search resumes one past the replaced text, whose newline it has already passed, so
        // each continuation line is re-indented once even though the replacement ends with the
        // same bracket.
        for (std::size_t at = text.find(indent); at != std::string::npos; at = text.find(indent, at + 1))
            text.replace(at, indent.size(), "\n" + std::string(std::strlen(program_name) + 8, ' ') + "[");
        write_console_lines(text);
        return console_output_failed() ? 1 : 0;
    }
    const bool own_steps = !codes.empty() || !byte_steps.empty();
    // Testing presence through `count` means an empty value such as `--values=` is refused too,
    // not just a word other than zero.
    if (options.count("--values") != 0 && values != "zero") return refuse_option("--values takes zero alone");
    // `--att` and `--values` only shape the user's own steps, so they are refused when no step is
    // given.
    if ((att || options.count("--values") != 0) && !own_steps)
        return refuse_option(std::string(att ? "--att" : "--values") + " needs --code or --bytes");
    // Byte steps have no assembly syntax, so `--att` needs at least one `--code` step even when
    // `--bytes` steps are present.
    if (att && codes.empty()) return refuse_option("--att needs --code");
#if !defined(SIMD_MIX_DECODER)
    // Without the decoder build, own steps cannot be assembled or decoded, so they are refused
    // outright.
    if (own_steps) {
        return refuse_option(
            "--code and --bytes need simd-mix-code, which a build from the source makes where Debian's "
            "libzydis-dev is installed");
    }
#else
    // Own steps make their own triangle rows only, so they cannot go with the movement tables or
    // the names listing.
    if (own_steps && (movement || names)) return refuse_option(std::string(movement ? "--movement" : "--names") +
                                                               " and your own steps exclude each other");
#endif
    if (arithmetic && movement) return refuse_option("--arithmetic and --movement exclude each other");
    // The listing measures nothing, and so has no JSON to print.
    if (json && listing) return refuse_option("--json and --list exclude each other");
    // If both `--json` and `--list` are given with `--names`, the message names `--json`.
    if (names && (json || listing))
        return refuse_option(std::string(json ? "--json" : "--list") + " and --names exclude each other");
    // Prints nothing measured. The global `::families` must be qualified because the local string
    // `families` hides it.
    if (names) {
        std::string text;
        for (const Family& family : ::families) {
            text += text_of(family.name) + ":";
            for (std::size_t c : classes_of(family)) text += " " + text_of(family.table->classes[c].name);
            text += "\n";
        }
        write_console_lines(text);
        return console_output_failed() ? 1 : 0;
    }
    PlanRequest request;
    request.listing = listing;
    // With neither `--arithmetic` nor `--movement`, both parts are requested; each flag switches
    // off the other part.
    request.arithmetic = !movement;
    request.movement = !arithmetic;
    // `--isa` and `--classes` only narrow the request when they are given; otherwise the request
    // keeps its own defaults.
    if (options.count("--isa") != 0) request.families = names_in(families);
    if (options.count("--classes") != 0) request.classes = names_in(classes);
    // The CPUID answers are read once and shared by every planning call and by the transitions.
    const CpuidAnswers answers = cpuid_answers();
    std::vector<FamilyPlan> plans;
#if defined(SIMD_MIX_DECODER)
    // Your own steps are measured alone: their rows, not the built-in
    // triangles, the transitions or the movement tables.
    OwnRun own_run;
    // Own steps never measure movement, so `request.movement` is cleared before planning. A
    // refusal is printed to standard error and ends the run with status 2 directly.
    if (own_steps) {
        request.movement = false;
        std::string refusal;
        own_run = plan_own_steps({codes, byte_steps, att, values == "zero"}, request, answers, refusal);
        if (!refusal.empty()) {
            std::fprintf(stderr, "%s\n", refusal.c_str());
            return 2;
        }
        plans = own_run.plans;
    }
#endif
    // The built-in plans are used only when there are no own steps. Their refusal, for example an
    // unknown family or class name, goes through `refuse_option`.
    if (!own_steps) {
        std::string why;
        plans = plan_families(request, answers, why);
        if (!why.empty()) return refuse_option(why);
    }
    const std::vector<MovementPlan> movement_plans =
        request.movement ? plan_movement(request, answers) : std::vector<MovementPlan>{};
    // With own steps, the listing shows their triangle chains alone. Otherwise chain listings
    // appear only when arithmetic was requested, and the movement listings are empty when no
    // movement was planned.
    if (request.listing) {
        // Your own steps' chains alone, as they are measured alone.
        const std::string chains = own_steps ? triangle_listings(plans) : request.arithmetic ? chain_listings(plans) : "";
        write_console_ascii(chains + movement_listings(movement_plans));
        return console_output_failed() ? 1 : 0;
    }

    const MatrixSettings settings;
    const TransitionSettings transition_settings;
    const MovementSettings movement_settings;
    const bool transitions = request.arithmetic && !own_steps;
    // `total` counts every window the progress callback will see: the transition windows, each
    // measured family's windows times its chains, and each planned movement table's windows times
    // its selected cells. With `MovementSettings`' 12 windows, a table of 5 selected cells adds
    // 60.
    std::size_t total = transitions ? transition_window_count(transition_settings, answers) : 0, done = 0;
    for (const FamilyPlan& plan : plans) {
        if (plan.status == FamilyStatus::measured) total += settings.windows.windows * chains_of_plan(plan).size();
    }
    for (const MovementPlan& plan : movement_plans) {
        for (const MovementSelection& table : plan.tables)
            total += movement_settings.windows.windows * table.cells.size();
    }
    const bool show_progress = standard_error_is_terminal();
    // Called once per timed window. It redraws only every 16 windows and at the last one, so
    // terminal writes stay rare, and when done reaches total it clears the line with a carriage
    // return and an erase-line escape.
    auto progress = [&] {
        ++done;
        if (show_progress && (done % 16 == 0 || done == total)) {
            std::fprintf(stderr, "\r%s: %zu of %zu windows timed", program_name, done, total);
            if (done == total) std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
        }
    };

    // Calibration runs before any timing, and its `trusted` flag decides exit status 3 at the end.
    const Calibration calibration = calibrate();
    MatrixResults results;
    for (const FamilyPlan& plan : plans) {
        FamilyResult result{plan, {}};
#if defined(SIMD_MIX_DECODER)
        // For own steps, each result records what `probe_own_chains` returns for the plan's
        // chains, and whether the registers started from zero, for the report.
        if (own_steps) {
            result.mxcsr = probe_own_chains(plan);
            result.zero_values = values == "zero";
        }
#endif
        // Plans that are not measured still get a result with an empty matrix, so the report can
        // name them and say why.
        if (plan.status == FamilyStatus::measured) {
            result.matrix = measure_matrix(*plan.family->table, plan.classes, settings, progress, {}, clock_chains,
                                           chains_of_plan(plan));
            result.matrix.own_from = plan.own_from;
        }
        results.families.push_back(std::move(result));
    }
    results.arithmetic = request.arithmetic;
    results.transitions_measured = transitions;
    // The transitions use the same CPUID answers and the same progress callback as the matrices.
    if (transitions) results.transitions = measure_transitions(transition_settings, answers, progress);
    for (const MovementPlan& plan : movement_plans) {
        MovementFamilyResult result{plan, {}};
        for (const MovementSelection& table : plan.tables) {
            // A movement plan that is not measured contributes a result with no tables, only its
            // heading.
            if (plan.status == FamilyStatus::measured) {
                result.tables.push_back(measure_movement(table, movement_settings, progress));
            }
        }
        results.movement.push_back(std::move(result));
    }
    results.movement_asked = request.movement;
    // The text or JSON goes out in one write, after every measurement is done.
    write_console_ascii(json ? json_text(matrix_json(results, calibration)) : matrix_report(results, calibration));
    hold_own_console_until_key_press();
    // An output failure outranks an untrusted calibration.
    if (console_output_failed()) return 1;
    return calibration.trusted ? 0 : 3;
}
