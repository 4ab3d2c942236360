/*
 * Decodes a step's bytes with Zydis one instruction at a time and describes each instruction: its
 * bytes and Intel text, the registers it reads and writes, the memory it touches, the CPUID
 * features its instruction set needs, and any reason it may not be in a step. decode_step drives
 * the loop and hands each decoded instruction with its full operand list to step_instruction_of.
 * That function uses register_of to reduce registers to a kind, number and width, forbidden_of for
 * refusals, and isa_rows for features. The machine mode is fixed when the program is built,
 * matching the assembler's mode flag. One undecodable run of bytes fails the whole step.
 */
#include "matrix/code/decoder.hpp"

#include <Zydis/Zydis.h>

#include <cstdio>
#include <string_view>

namespace {

#if defined(__x86_64__)
// The decoder's mode and stack width both follow the mode this program is compiled for.
constexpr ZydisMachineMode machine_mode = ZYDIS_MACHINE_MODE_LONG_64;
constexpr ZydisStackWidth stack_width = ZYDIS_STACK_WIDTH_64;
#else
constexpr ZydisMachineMode machine_mode = ZYDIS_MACHINE_MODE_LEGACY_32;
constexpr ZydisStackWidth stack_width = ZYDIS_STACK_WIDTH_32;
#endif

// Gives an empty name where Zydis has no string for the value.
std::string name_of(ZydisRegister reg) {
    const char* name = ZydisRegisterGetString(reg);
    return name == nullptr ? "" : name;
}

// The width is in bytes. A flags register sets only its kind, so number and width keep
// StepRegister's defaults.
StepRegister register_of(ZydisRegister reg) {
    StepRegister out;
    out.name = name_of(reg);
    const ZydisRegisterClass kind = ZydisRegisterGetClass(reg);
    switch (kind) {
        case ZYDIS_REGCLASS_GPR8:
        case ZYDIS_REGCLASS_GPR16:
        case ZYDIS_REGCLASS_GPR32:
        case ZYDIS_REGCLASS_GPR64:
            out.kind = StepRegister::general;
            // AH and AL are one register, EAX: the largest that encloses it.
            out.number = ZydisRegisterGetId(ZydisRegisterGetLargestEnclosing(machine_mode, reg));
            // The width is the operand's own register, not the enclosing one, converted from bits
            // to bytes: AL gives 1 and EAX gives 4.
            out.width = ZydisRegisterGetWidth(machine_mode, reg) / 8;
            break;
        case ZYDIS_REGCLASS_XMM:
        case ZYDIS_REGCLASS_YMM:
        case ZYDIS_REGCLASS_ZMM:
            out.kind = StepRegister::vector;
            // The index within its class, so xmm3, ymm3 and zmm3 share a number and differ only in
            // width.
            out.number = ZydisRegisterGetId(reg);
            out.width = kind == ZYDIS_REGCLASS_XMM ? 16 : kind == ZYDIS_REGCLASS_YMM ? 32 : 64;
            break;
        case ZYDIS_REGCLASS_MASK:
            out.kind = StepRegister::mask;
            out.number = ZydisRegisterGetId(reg);
            // Mask registers count as 8 bytes wide.
            out.width = 8;
            break;
        case ZYDIS_REGCLASS_FLAGS:
            // Number and width stay at their defaults, so every flags register compares as one and
            // the same.
            out.kind = StepRegister::flags;
            break;
        default:
            out.kind = StepRegister::other;
            // The Zydis enum value itself serves as the number, so two different registers of
            // other classes never share one.
            out.number = static_cast<int>(reg);
            break;
    }
    return out;
}

// Why no step may hold the instruction, from what the decoder knows of it.
std::string forbidden_of(const ZydisDecodedInstruction& instruction) {
    // Checks run in order: category, then the privileged attribute, then named mnemonics, then the
    // ISA extension. The first match gives the reason, and an empty string means the instruction
    // is allowed.
    switch (instruction.meta.category) {
        case ZYDIS_CATEGORY_COND_BR:
        case ZYDIS_CATEGORY_UNCOND_BR: return "a branch";
        case ZYDIS_CATEGORY_CALL: return "a call";
        case ZYDIS_CATEGORY_RET: return "a return";
        case ZYDIS_CATEGORY_SYSTEM:
        case ZYDIS_CATEGORY_SYSCALL:
        case ZYDIS_CATEGORY_SYSRET:
        case ZYDIS_CATEGORY_INTERRUPT:
        case ZYDIS_CATEGORY_IO:
        case ZYDIS_CATEGORY_IOSTRINGOP:
        case ZYDIS_CATEGORY_SEGOP:
        case ZYDIS_CATEGORY_XSAVE:
        case ZYDIS_CATEGORY_XSAVEOPT:
        case ZYDIS_CATEGORY_SERIALIZE: return "a system instruction";
        case ZYDIS_CATEGORY_X87_ALU:
        case ZYDIS_CATEGORY_FCMOV:
        case ZYDIS_CATEGORY_MMX: return "an x87 or MMX instruction, which leaves the x87 state to clean up";
        case ZYDIS_CATEGORY_GATHER:
        case ZYDIS_CATEGORY_SCATTER: return "a gather or scatter, whose addresses are vector lanes";
        default: break;
    }
    // Catches privileged instructions that no category above covers.
    if (instruction.attributes & ZYDIS_ATTRIB_IS_PRIVILEGED) return "a privileged instruction";
    // Mnemonics whose category does not settle them: MXCSR loads, timestamp reads, CPUID,
    // interrupt-flag writes, STD, and EMMS and FEMMS.
    switch (instruction.mnemonic) {
        case ZYDIS_MNEMONIC_LDMXCSR:
        case ZYDIS_MNEMONIC_VLDMXCSR: return "a load of the MXCSR, which every chain keeps as it is";
        case ZYDIS_MNEMONIC_RDTSC:
        case ZYDIS_MNEMONIC_RDTSCP:
        case ZYDIS_MNEMONIC_CPUID:
        case ZYDIS_MNEMONIC_CLI:
        case ZYDIS_MNEMONIC_STI: return "a system instruction";
        case ZYDIS_MNEMONIC_STD: return "a write of the direction flag, which the program's own code needs clear";
        case ZYDIS_MNEMONIC_EMMS:
        case ZYDIS_MNEMONIC_FEMMS: return "an x87 or MMX instruction, which leaves the x87 state to clean up";
        default: break;
    }
    // Catches any remaining x87 or MMX instruction, such as a load or store outside the ALU
    // categories.
    if (instruction.meta.isa_ext == ZYDIS_ISA_EXT_X87 || instruction.meta.isa_ext == ZYDIS_ISA_EXT_MMX)
        return "an x87 or MMX instruction, which leaves the x87 state to clean up";
    return "";
}

// An ISA set and the Features bits a step of it needs; 0 marks a base set that needs no bit.
struct IsaRow {
    ZydisISASet set;
    Features needs;
};

// The instruction sets a step may need, and the CPUID bits that tell them.
// A set that is not here is one this program cannot check for.
// clang-format off
constexpr IsaRow isa_rows[] = {
    {ZYDIS_ISA_SET_I86, 0},          {ZYDIS_ISA_SET_I186, 0},          {ZYDIS_ISA_SET_I286REAL, 0},
    {ZYDIS_ISA_SET_I386, 0},         {ZYDIS_ISA_SET_I486, 0},          {ZYDIS_ISA_SET_I486REAL, 0},
    {ZYDIS_ISA_SET_PPRO, 0},         {ZYDIS_ISA_SET_CMOV, 0},          {ZYDIS_ISA_SET_LONGMODE, 0},
    {ZYDIS_ISA_SET_LAHF, 0},         {ZYDIS_ISA_SET_PENTIUMREAL, 0},         {ZYDIS_ISA_SET_FAT_NOP, 0},       {ZYDIS_ISA_SET_PAUSE, 0},
    {ZYDIS_ISA_SET_SSE, isa::sse2},  {ZYDIS_ISA_SET_SSE2, isa::sse2},  {ZYDIS_ISA_SET_SSEMXCSR, isa::sse2},
    {ZYDIS_ISA_SET_SSE3, isa::sse3}, {ZYDIS_ISA_SET_SSSE3, isa::ssse3}, {ZYDIS_ISA_SET_SSE4, isa::sse41},
    {ZYDIS_ISA_SET_SSE42, isa::sse42}, {ZYDIS_ISA_SET_POPCNT, isa::popcnt},
    {ZYDIS_ISA_SET_AES, isa::aes},   {ZYDIS_ISA_SET_PCLMULQDQ, isa::pclmulqdq},
    {ZYDIS_ISA_SET_GFNI, isa::gfni}, {ZYDIS_ISA_SET_BMI1, isa::bmi1},   {ZYDIS_ISA_SET_BMI2, isa::bmi2},
    {ZYDIS_ISA_SET_AVX, isa::avx},   {ZYDIS_ISA_SET_AVX2, isa::avx2},  {ZYDIS_ISA_SET_FMA, isa::fma},
    {ZYDIS_ISA_SET_F16C, isa::f16c | isa::avx},
    {ZYDIS_ISA_SET_AVXAES, isa::aes | isa::avx},
    {ZYDIS_ISA_SET_AVX_GFNI, isa::gfni | isa::avx},
    {ZYDIS_ISA_SET_VAES, isa::vaes | isa::avx},
    {ZYDIS_ISA_SET_VPCLMULQDQ, isa::vpclmulqdq | isa::avx},
    {ZYDIS_ISA_SET_AVX_VNNI, isa::avx_vnni | isa::avx},
    {ZYDIS_ISA_SET_AVX512F_512, isa::avx512f},
    {ZYDIS_ISA_SET_AVX512F_128, isa::avx512f | isa::avx512vl},
    {ZYDIS_ISA_SET_AVX512F_128N, isa::avx512f},
    {ZYDIS_ISA_SET_AVX512F_256, isa::avx512f | isa::avx512vl},
    {ZYDIS_ISA_SET_AVX512F_SCALAR, isa::avx512f},
    {ZYDIS_ISA_SET_AVX512F_KOP, isa::avx512f},
    {ZYDIS_ISA_SET_AVX512BW_512, isa::avx512f | isa::avx512bw},
    {ZYDIS_ISA_SET_AVX512BW_128, isa::avx512f | isa::avx512bw | isa::avx512vl},
    {ZYDIS_ISA_SET_AVX512BW_128N, isa::avx512f | isa::avx512bw},
    {ZYDIS_ISA_SET_AVX512BW_256, isa::avx512f | isa::avx512bw | isa::avx512vl},
    {ZYDIS_ISA_SET_AVX512BW_KOP, isa::avx512f | isa::avx512bw},
    {ZYDIS_ISA_SET_AVX512DQ_512, isa::avx512f | isa::avx512dq},
    {ZYDIS_ISA_SET_AVX512DQ_128, isa::avx512f | isa::avx512dq | isa::avx512vl},
    {ZYDIS_ISA_SET_AVX512DQ_128N, isa::avx512f | isa::avx512dq},
    {ZYDIS_ISA_SET_AVX512DQ_256, isa::avx512f | isa::avx512dq | isa::avx512vl},
    {ZYDIS_ISA_SET_AVX512DQ_SCALAR, isa::avx512f | isa::avx512dq},
    {ZYDIS_ISA_SET_AVX512DQ_KOP, isa::avx512f | isa::avx512dq},
    {ZYDIS_ISA_SET_AVX512CD_512, isa::avx512f | isa::avx512cd},
    {ZYDIS_ISA_SET_AVX512CD_128, isa::avx512f | isa::avx512cd | isa::avx512vl},
    {ZYDIS_ISA_SET_AVX512CD_256, isa::avx512f | isa::avx512cd | isa::avx512vl},
    {ZYDIS_ISA_SET_AVX512_VNNI_512, isa::avx512f | isa::avx512_vnni},
    {ZYDIS_ISA_SET_AVX512_VNNI_128, isa::avx512f | isa::avx512_vnni | isa::avx512vl},
    {ZYDIS_ISA_SET_AVX512_VNNI_256, isa::avx512f | isa::avx512_vnni | isa::avx512vl},
    {ZYDIS_ISA_SET_AVX512_IFMA_512, isa::avx512f | isa::avx512ifma},
    {ZYDIS_ISA_SET_AVX512_IFMA_128, isa::avx512f | isa::avx512ifma | isa::avx512vl},
    {ZYDIS_ISA_SET_AVX512_IFMA_256, isa::avx512f | isa::avx512ifma | isa::avx512vl},
    {ZYDIS_ISA_SET_AVX512_VBMI_512, isa::avx512f | isa::avx512vbmi},
    {ZYDIS_ISA_SET_AVX512_VBMI_128, isa::avx512f | isa::avx512vbmi | isa::avx512vl},
    {ZYDIS_ISA_SET_AVX512_VBMI_256, isa::avx512f | isa::avx512vbmi | isa::avx512vl},
    {ZYDIS_ISA_SET_AVX512_VBMI2_512, isa::avx512f | isa::avx512vbmi2},
    {ZYDIS_ISA_SET_AVX512_VBMI2_128, isa::avx512f | isa::avx512vbmi2 | isa::avx512vl},
    {ZYDIS_ISA_SET_AVX512_VBMI2_256, isa::avx512f | isa::avx512vbmi2 | isa::avx512vl},
    {ZYDIS_ISA_SET_AVX512_BITALG_512, isa::avx512f | isa::avx512bitalg},
    {ZYDIS_ISA_SET_AVX512_BITALG_128, isa::avx512f | isa::avx512bitalg | isa::avx512vl},
    {ZYDIS_ISA_SET_AVX512_BITALG_256, isa::avx512f | isa::avx512bitalg | isa::avx512vl},
    {ZYDIS_ISA_SET_AVX512_VPOPCNTDQ_512, isa::avx512f | isa::avx512vpopcntdq},
    {ZYDIS_ISA_SET_AVX512_VPOPCNTDQ_128, isa::avx512f | isa::avx512vpopcntdq | isa::avx512vl},
    {ZYDIS_ISA_SET_AVX512_VPOPCNTDQ_256, isa::avx512f | isa::avx512vpopcntdq | isa::avx512vl},
    {ZYDIS_ISA_SET_AVX512_GFNI_512, isa::avx512f | isa::gfni},
    {ZYDIS_ISA_SET_AVX512_GFNI_128, isa::avx512f | isa::gfni | isa::avx512vl},
    {ZYDIS_ISA_SET_AVX512_GFNI_256, isa::avx512f | isa::gfni | isa::avx512vl},
    {ZYDIS_ISA_SET_AVX512_VAES_512, isa::avx512f | isa::vaes},
    {ZYDIS_ISA_SET_AVX512_VAES_128, isa::avx512f | isa::vaes | isa::avx512vl},
    {ZYDIS_ISA_SET_AVX512_VAES_256, isa::avx512f | isa::vaes | isa::avx512vl},
    {ZYDIS_ISA_SET_AVX512_VPCLMULQDQ_512, isa::avx512f | isa::vpclmulqdq},
    {ZYDIS_ISA_SET_AVX512_VPCLMULQDQ_128, isa::avx512f | isa::vpclmulqdq | isa::avx512vl},
    {ZYDIS_ISA_SET_AVX512_VPCLMULQDQ_256, isa::avx512f | isa::vpclmulqdq | isa::avx512vl},
};
// clang-format on

// Zydis's name of a set, as the refusal gives it: AVX512_FP16_512.
std::string set_name(ZydisISASet set) {
    // Zydis gives null for a value outside its table of sets.
    const char* name = ZydisISASetGetString(set);
    return name == nullptr ? "an unknown instruction set" : name;
}

// `bytes` must hold at least instruction.length bytes; they are copied into the step.
StepInstruction step_instruction_of(const ZydisDecodedInstruction& instruction,
                                    const ZydisDecodedOperand* operands, const std::uint8_t* bytes) {
    StepInstruction out;
    out.bytes.assign(bytes, bytes + instruction.length);
    // Only visible operands are printed. With no runtime address, relative targets print as
    // offsets rather than absolute addresses.
    ZydisFormatter formatter;
    ZydisFormatterInit(&formatter, ZYDIS_FORMATTER_STYLE_INTEL);
    char text[256];
    ZydisFormatterFormatInstruction(&formatter, &instruction, operands, instruction.operand_count_visible, text,
                                    sizeof text, ZYDIS_RUNTIME_ADDRESS_NONE, nullptr);
    out.text = text;
    out.mnemonic = ZydisMnemonicGetString(instruction.mnemonic);
    out.forbidden = forbidden_of(instruction);
    // A linear scan over isa_rows. Where the set is not listed, `needs` keeps its default and
    // unknown_set names the set for the refusal.
    bool found = false;
    for (const IsaRow& row : isa_rows) {
        if (row.set == instruction.meta.isa_set) out.needs = row.needs, found = true;
    }
    if (!found) out.unknown_set = set_name(instruction.meta.isa_set);
    // Every explicit operand one and the same register, two of them at
    // least: vpxor xmm0, xmm0, [rbx] reads memory, and is no idiom.
    int visible_registers = 0;
    bool same = true;
    ZydisRegister first = ZYDIS_REGISTER_NONE;
    // Covers hidden operands too, so implicit registers such as the flags enter the read and write
    // lists. Only explicit operands count for the idiom test.
    for (std::uint8_t i = 0; i < instruction.operand_count; ++i) {
        const ZydisDecodedOperand& operand = operands[i];
        // Conditional reads and writes count as reads and writes, so a conditional move's
        // destination is both read and written.
        const bool read = operand.actions & (ZYDIS_OPERAND_ACTION_READ | ZYDIS_OPERAND_ACTION_CONDREAD);
        const bool written = operand.actions & (ZYDIS_OPERAND_ACTION_WRITE | ZYDIS_OPERAND_ACTION_CONDWRITE);
        if (operand.type == ZYDIS_OPERAND_TYPE_REGISTER) {
            // Skips register slots that hold no register.
            if (operand.reg.value == ZYDIS_REGISTER_NONE) continue;
            const StepRegister reg = register_of(operand.reg.value);
            if (read) out.reads.push_back(reg);
            if (written) out.writes.push_back(reg);
            if (operand.visibility == ZYDIS_OPERAND_VISIBILITY_EXPLICIT) {
                ++visible_registers;
                if (first == ZYDIS_REGISTER_NONE) first = operand.reg.value;
                same = same && operand.reg.value == first;
            }
        } else if (operand.type == ZYDIS_OPERAND_TYPE_MEMORY) {
            // An explicit memory operand rules out the same-register idiom.
            if (operand.visibility == ZYDIS_OPERAND_VISIBILITY_EXPLICIT) same = false;
            const ZydisDecodedOperandMem& mem = operand.mem;
            // Base and index are read to form the address, even for lea, whose address-only
            // operand then adds no memory entry.
            if (mem.base != ZYDIS_REGISTER_NONE) out.reads.push_back(register_of(mem.base));
            if (mem.index != ZYDIS_REGISTER_NONE) out.reads.push_back(register_of(mem.index));
            // An address computed (lea) touches no memory.
            if (mem.type == ZYDIS_MEMOP_TYPE_AGEN) continue;
            // An earlier reason, from the category or the mnemonic, is kept.
            if (mem.type == ZYDIS_MEMOP_TYPE_VSIB && out.forbidden.empty())
                out.forbidden = "a gather or scatter, whose addresses are vector lanes";
            StepMemory memory;
            memory.base = mem.base == ZYDIS_REGISTER_NONE ? "" : name_of(mem.base);
            memory.index = mem.index == ZYDIS_REGISTER_NONE ? "" : name_of(mem.index);
            // The displacement keeps its sign, and the size is converted from bits to bytes.
            memory.displacement = mem.disp.value;
            memory.size = operand.size / 8;
            memory.read = read;
            memory.written = written;
            out.memory.push_back(memory);
        }
    }
    // "xor eax, eax" and "vpxor xmm0, xmm0, xmm0" are true. "xor eax, ebx" is false, and so is
    // "inc eax", which has one explicit operand.
    out.same_operands = same && visible_registers >= 2;
    return out;
}

}  // namespace

// One decoder serves the whole step. Each call gets only the bytes left, so an instruction cut off
// at the end fails rather than reading past the span. Any failure discards what was decoded so
// far. Empty input gives an empty step with `why` untouched.
DecodedStep decode_step(std::span<const std::uint8_t> bytes, std::string& why) {
    ZydisDecoder decoder;
    ZydisDecoderInit(&decoder, machine_mode, stack_width);
    DecodedStep step;
    for (std::size_t offset = 0; offset < bytes.size();) {
        ZydisDecodedInstruction instruction;
        ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
        if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, bytes.data() + offset, bytes.size() - offset,
                                                 &instruction, operands))) {
            char at[64];
            // Names the offset, in bytes from the step's start, where decoding failed.
            std::snprintf(at, sizeof at, "the bytes at offset %zu are no instruction", offset);
            why = at;
            return {};
        }
        step.push_back(step_instruction_of(instruction, operands, bytes.data() + offset));
        offset += instruction.length;
    }
    return step;
}
