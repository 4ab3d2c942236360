/*
 * Decides whether a user's step may run, and works out the frame its routine must provide.
 * check_step refuses empty or overlong steps and asks refusal_of about each instruction. It then
 * follows reads and writes in order to collect registers to clear, copy, save or clean, and
 * whether the area is used. Last, it takes the widest write of vector register 0 as the chain
 * register and requires, through chains_on, that the step's result depends on that register's
 * earlier value. That width picks the family. why_step_cannot_run adds what the processor and
 * system allow, and joined merges two steps' frames for one chain.
 */
#include "matrix/code/step_check.hpp"

#include <algorithm>
#include <set>

namespace {

// General registers by number.
constexpr int eax = 0, ecx = 1, edx = 2, ebx = 3, esp = 4;

// The registers a caller keeps, besides EBX, which the frame saves.
#if defined(__x86_64__)
constexpr bool caller_keeps(int reg) { return reg == 5 || (reg >= 12 && reg <= 15); }
constexpr std::string_view area_register = "RBX";
#else
constexpr bool caller_keeps(int reg) { return reg == 5 || reg == 6 || reg == 7; }
constexpr std::string_view area_register = "EBX";
#endif

// Mnemonics whose form with one register for every operand gives a constant
// (zero or all ones), which the processor does not wait for.
bool zeroing_idiom(const StepInstruction& instruction) {
    static const std::set<std::string, std::less<>> idioms = {
        "xor",     "sub",     "sbb",      "pxor",     "xorps",    "xorpd",    "vpxor",   "vpxord",  "vpxorq",
        "vxorps",  "vxorpd",  "psubb",    "psubw",    "psubd",    "psubq",    "vpsubb",  "vpsubw",  "vpsubd",
        "vpsubq",  "pcmpeqb", "pcmpeqw",  "pcmpeqd",  "pcmpeqq",  "vpcmpeqb", "vpcmpeqw", "vpcmpeqd", "vpcmpeqq",
        "pcmpgtb", "pcmpgtw", "pcmpgtd",  "pcmpgtq",  "vpcmpgtb", "vpcmpgtw", "vpcmpgtd", "vpcmpgtq", "pandn",
        "vpandn",  "andnps",  "andnpd",   "vandnps",  "vandnpd",  "vpandnd",  "vpandnq", "kxorw",   "kxorb",
        "kxord",   "kxorq",   "kxnorw",   "kxnorb",   "kxnord",   "kxnorq"};
    // Both conditions must hold: "pxor xmm0, xmm0" is refused, while "vpaddd xmm0, xmm0, xmm0" is
    // not listed and "pxor xmm0, xmm1" has two different registers, so neither is refused here.
    return instruction.same_operands && idioms.count(instruction.mnemonic) != 0;
}

std::string quoted(const std::string& text) { return "`" + text + "`"; }

// The register's name as the frame's rules give it: EAX, not al or rax.
std::string frame_name(int reg) {
    static const char* names[] = {"EAX", "ECX", "EDX", "EBX", "ESP", "EBP", "ESI", "EDI"};
    // Numbers from 8 up are spelled by number: 12 gives "R12".
    return reg < 8 ? names[reg] : "R" + std::to_string(reg);
}

// Why the instruction may not stand in a step, one clause; empty where it may.
std::string refusal_of(const StepInstruction& instruction) {
    const std::string shown = quoted(instruction.text);
    // Only the first reason found is reported, in the order forbidden, unknown set, zeroing idiom,
    // register writes, ECX reads, memory.
    if (!instruction.forbidden.empty()) return shown + " is " + instruction.forbidden + ": a step runs straight through";
    if (!instruction.unknown_set.empty())
        return shown + " needs " + instruction.unknown_set + ", which this program cannot ask the processor for";
    if (zeroing_idiom(instruction))
        return shown + " is a zeroing idiom, which the processor does not wait for: it chains nothing";
    for (const StepRegister& reg : instruction.writes) {
        // Registers match by number, not width, so writing al, ax, eax or rax all count as writing
        // register 0.
        if (reg.kind != StepRegister::general) continue;
        if (reg.number == esp) return shown + " writes the stack pointer";
        if (reg.number == ecx) return shown + " writes ECX, which counts the loop's iterations";
        if (reg.number == ebx) return shown + " writes " + std::string(area_register) + ", which points at the area";
    }
    for (const StepRegister& reg : instruction.reads) {
        if (reg.kind == StepRegister::general && reg.number == ecx)
            return shown + " reads ECX, which counts the loop's iterations";
    }
    for (const StepMemory& memory : instruction.memory) {
        // A memory operand is allowed only with RBX (EBX) as its base and no index. An index is
        // named before the base in the message.
        if (!memory.through_area()) {
            const std::string through = !memory.index.empty() ? "the index " + memory.index
                                        : memory.base.empty()  ? std::string("an absolute address")
                                                               : memory.base;
            return shown + " addresses memory through " + through + ": memory operands go through " +
                   std::string(area_register) + " alone, which points at a 4 KiB area";
        }
        // The operand must lie wholly within the area: the displacement must be at least 0, and
        // displacement plus size must not pass step_area_bytes. A displacement of -8 is refused
        // whatever its size.
        if (memory.displacement < 0 ||
            memory.displacement + static_cast<std::int64_t>(memory.size) > static_cast<std::int64_t>(step_area_bytes))
            return shown + " reaches outside the 4 KiB area at " + std::string(area_register);
    }
    return "";
}

void add_once(std::vector<int>& list, int value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// Whether register `chain`'s value after the step depends on its value
// before, through the step's instructions in order and through the area.
bool chains_on(const DecodedStep& step, const StepRegister& chain) {
    // Follows taint forward from `chain`. An instruction whose inputs are tainted taints
    // everything it writes. The whole area is treated as one location, so a tainted store to any
    // address makes any later load tainted.
    std::vector<StepRegister> tainted{chain};
    bool memory_tainted = false;
    auto is_tainted = [&](const StepRegister& reg) {
        return std::any_of(tainted.begin(), tainted.end(), [&](const StepRegister& t) { return t.same_register(reg); });
    };
    for (const StepInstruction& instruction : step) {
        bool input = std::any_of(instruction.reads.begin(), instruction.reads.end(), is_tainted);
        for (const StepMemory& memory : instruction.memory) input = input || (memory.read && memory_tainted);
        // Memory is tainted only when the same instruction both writes memory and has tainted
        // input. A load in an earlier instruction cannot see a store in a later one.
        for (const StepMemory& memory : instruction.memory) memory_tainted = memory_tainted || (memory.written && input);
        for (const StepRegister& reg : instruction.writes) {
            // A write of 8 or 16 bits of a general register keeps the rest.
            const bool partial = reg.kind == StepRegister::general && reg.width < 4;
            if (input) {
                if (!is_tainted(reg)) tainted.push_back(reg);
            } else if (!partial) {
                // A full write from untainted inputs breaks the chain: with chain xmm0, "movaps
                // xmm0, xmm1" erases xmm0's taint and chains_on returns false. A partial write
                // from untainted inputs leaves existing taint in place.
                std::erase_if(tainted, [&](const StepRegister& t) { return t.same_register(reg); });
            }
        }
    }
    return is_tainted(chain);
}

// What to write instead of an instruction that writes `reg` without reading
// it: the same with its first source register of the same kind made `reg`.
std::string suggestion_for(const StepInstruction& instruction, const StepRegister& reg) {
    // Operands are split after the first space on ", ". The first source operand (index 1 or
    // later) that starts with the chain's three-letter prefix, is at most one character longer
    // than its name, and has no "[" or "{" is replaced. For example, "vmovaps xmm0, xmm1" gives
    // "vmovaps xmm0, xmm0".
    const std::string& text = instruction.text;
    const std::size_t space = text.find(' ');
    if (space == std::string::npos) return "";
    std::vector<std::string> operands;
    for (std::size_t start = space + 1; start <= text.size();) {
        std::size_t end = text.find(", ", start);
        if (end == std::string::npos) end = text.size();
        operands.push_back(text.substr(start, end - start));
        // When `end` is text.size(), `start` becomes size + 2 and the loop stops after the last
        // operand.
        start = end + 2;
    }
    const std::string prefix = reg.name.substr(0, 3);
    for (std::size_t i = 1; i < operands.size(); ++i) {
        if (operands[i].rfind(prefix, 0) == 0 && operands[i].size() <= reg.name.size() + 1 &&
            operands[i].find_first_of("[{") == std::string::npos) {
            operands[i] = reg.name;
            std::string out = text.substr(0, space + 1);
            for (std::size_t j = 0; j < operands.size(); ++j) out += (j == 0 ? "" : ", ") + operands[j];
            return out;
        }
    }
    return "";
}

}  // namespace

CheckedStep check_step(const DecodedStep& step, std::string& why) {
    // On any failure this returns a default CheckedStep and leaves `why` non-empty, so callers
    // must test `why`, not the result.
    why.clear();
    if (step.empty()) {
        why = "holds no instruction";
        return {};
    }
    if (step.size() > step_instructions_most) {
        why = "holds " + std::to_string(step.size()) + " instructions, and a step holds " +
              std::to_string(step_instructions_most) + " at most";
        return {};
    }
    CheckedStep checked;
    std::vector<int> written_general;
    std::vector<int> written_masks;
    for (const StepInstruction& instruction : step) {
        if (why = refusal_of(instruction); !why.empty()) return {};
        checked.needs |= instruction.needs;
        for (const StepRegister& reg : instruction.reads) {
            // True for a general register not yet written by an earlier instruction in the step,
            // which means it is read with the value it had on entry.
            const bool before_written =
                reg.kind == StepRegister::general &&
                std::find(written_general.begin(), written_general.end(), reg.number) == written_general.end();
            // EAX and EDX hold the timed frame's own values on entry, so reading either before
            // writing it is refused.
            if (before_written && (reg.number == eax || reg.number == edx)) {
                why = quoted(instruction.text) + " reads " + frame_name(reg.number) +
                      " before the step writes it, and the timed frame leaves its own values there";
                return {};
            }
            // Other general registers read on entry go in `cleared`, except EBX (the area pointer)
            // and ESP. ECX was already refused by refusal_of.
            if (before_written && reg.number != ebx && reg.number != esp) add_once(checked.frame.cleared, reg.number);
            // A vector register numbered 8 or above that is read goes in `copied` on any read,
            // whether or not it was written first.
            if (reg.kind == StepRegister::vector && reg.number >= 8) add_once(checked.frame.copied, reg.number);
            if (reg.kind == StepRegister::mask &&
                std::find(written_masks.begin(), written_masks.end(), reg.number) == written_masks.end())
                add_once(checked.frame.masks, reg.number);
            if (reg.kind == StepRegister::general && reg.number == ebx) checked.frame.area = true;
        }
        for (const StepRegister& reg : instruction.writes) {
            if (reg.kind == StepRegister::general) add_once(written_general, reg.number);
            if (reg.kind == StepRegister::mask) add_once(written_masks, reg.number);
            // A vector register numbered 16 or above that is written goes in `cleaned`, whether or
            // not it is read.
            if (reg.kind == StepRegister::vector && reg.number >= 16) add_once(checked.frame.cleaned, reg.number);
        }
        if (!instruction.memory.empty()) checked.frame.area = true;
    }
    // `saved` takes every caller-kept register that the step writes or has cleared, once each. It
    // is sorted so that joined frames list them in the same order.
    for (int reg : written_general) {
        if (caller_keeps(reg)) add_once(checked.frame.saved, reg);
    }
    for (int reg : checked.frame.cleared) {
        if (caller_keeps(reg)) add_once(checked.frame.saved, reg);
    }
    std::sort(checked.frame.saved.begin(), checked.frame.saved.end());

    // The chain register: vector register 0, the register every class of a
    // family computes from itself, at the widest width the step writes it.
    const StepRegister* chain = nullptr;
    const StepRegister* other = nullptr;
    const StepInstruction* writer = nullptr;
    // `chain` is the widest write of vector register 0. `writer` is the first instruction that
    // writes it at any width. `other` is the first other vector register written that chains on
    // itself, and it is used only to word the refusal.
    for (const StepInstruction& instruction : step) {
        for (const StepRegister& reg : instruction.writes) {
            if (reg.kind != StepRegister::vector) continue;
            if (reg.number == 0) {
                if (chain == nullptr || reg.width > chain->width) chain = &reg;
                if (writer == nullptr) writer = &instruction;
            } else if (other == nullptr && chains_on(step, reg)) {
                other = &reg;
            }
        }
    }
    if (chain == nullptr) {
        // For example, a step "vaddps ymm1, ymm1, ymm2" is told to write the step on "ymm0".
        why = other != nullptr ? "chains on " + other->name +
                                     ", and every class it would meet chains on register 0: write the step on " +
                                     other->name.substr(0, 3) + "0"
                               : "writes no vector register 0 (xmm0, ymm0 or zmm0), on which every chain runs";
        return {};
    }
    if (!chains_on(step, *chain)) {
        // A rewritten suggestion is offered only for a one-instruction step; a longer step is told
        // to read the register back.
        const std::string instead = step.size() == 1 ? suggestion_for(*writer, *chain) : "";
        why = quoted(writer->text) + " writes " + chain->name + " without reading it" +
              (step.size() == 1 ? "" : " back through the step") + ": write " +
              (instead.empty() ? "a step that reads " + chain->name + " back" : quoted(instead));
        return {};
    }
    checked.width = chain->width;
    // The chain register's width picks the family: 16 gives sse, 32 gives avx2, and any other
    // width (64) gives avx512.
    checked.family = chain->width == 16 ? "sse" : chain->width == 32 ? "avx2" : "avx512";
    return checked;
}

std::string why_step_cannot_run(const DecodedStep& step, Features family_needs, const CpuidAnswers& answers) {
    for (const StepInstruction& instruction : step) {
        // The family's own needs are added to each instruction's, so a missing family feature is
        // reported against the first instruction. Only the first instruction that cannot run is
        // named.
        if (const std::string why = why_unusable(instruction.needs | family_needs, answers); !why.empty()) {
            return quoted(instruction.text) + " cannot run here: " + why;
        }
    }
    return "";
}

StepFrame joined(const StepFrame& a, const StepFrame& b) {
    // Lists keep a's order, with b's new registers appended and no duplicates. Only `saved` is
    // re-sorted, and `area` is set if either frame uses it.
    StepFrame frame = a;
    frame.area = a.area || b.area;
    for (int reg : b.saved) add_once(frame.saved, reg);
    for (int reg : b.cleared) add_once(frame.cleared, reg);
    for (int reg : b.copied) add_once(frame.copied, reg);
    for (int reg : b.masks) add_once(frame.masks, reg);
    for (int reg : b.cleaned) add_once(frame.cleaned, reg);
    std::sort(frame.saved.begin(), frame.saved.end());
    return frame;
}
