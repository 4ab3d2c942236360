/*
 * Decides which instruction sets this program may use, from CPUID and XCR0. cpuid_answers_of reads
 * leaf 1, then leaf 7 subleaf 0 and subleaf 1 only where the processor reports them, and reads
 * XCR0 only where OSXSAVE is set. A feature counts as usable when its CPUID bit is set and every
 * XCR0 bit in its state mask is set. why_unusable walks the table in order, so the feature it
 * names is the first missing one in that order.
 */
#include "matrix/features.hpp"

#include <cpuid.h>

#include <iterator>
#include <string_view>

namespace {

struct FeatureRow {
    isa::Feature feature;
    std::string_view name;
    // Where CPUID reports it: leaf 1 ECX or EDX, leaf 7 EBX or ECX, or leaf 7
    // subleaf 1 EAX, and the bit.
    enum { leaf1_ecx, leaf1_edx, leaf7_ebx, leaf7_ecx, leaf7_1_eax } where;
    unsigned bit;
    // The XCR0 bits whose state the system must save: SSE, then AVX's upper
    // halves, then AVX-512's mask registers, ZMM upper halves and zmm16-31.
    std::uint64_t state;
};

constexpr std::uint64_t sse_state = 0x02, ymm_state = 0x06, zmm_state = 0xE6;

// The most advanced first: a reason names the extension that code needs
// most plainly (AVX2 rather than the AVX it also needs, AVX-512 Foundation
// rather than VL).
// clang-format off
constexpr FeatureRow feature_rows[] = {
    {isa::avx512f,  "AVX-512 Foundation", FeatureRow::leaf7_ebx, 16, zmm_state},
    {isa::avx512dq, "AVX-512 DQ",         FeatureRow::leaf7_ebx, 17, zmm_state},
    {isa::avx512bw, "AVX-512 BW",         FeatureRow::leaf7_ebx, 30, zmm_state},
    {isa::avx512vl, "AVX-512 VL",         FeatureRow::leaf7_ebx, 31, zmm_state},
    {isa::avx512_vnni, "AVX-512 VNNI",    FeatureRow::leaf7_ecx, 11, zmm_state},
    {isa::avx512cd, "AVX-512 CD",         FeatureRow::leaf7_ebx, 28, zmm_state},
    {isa::avx512ifma, "AVX-512 IFMA",     FeatureRow::leaf7_ebx, 21, zmm_state},
    {isa::avx512vbmi, "AVX-512 VBMI",     FeatureRow::leaf7_ecx,  1, zmm_state},
    {isa::avx512vbmi2, "AVX-512 VBMI2",   FeatureRow::leaf7_ecx,  6, zmm_state},
    {isa::avx512bitalg, "AVX-512 BITALG", FeatureRow::leaf7_ecx, 12, zmm_state},
    {isa::avx512vpopcntdq, "AVX-512 VPOPCNTDQ", FeatureRow::leaf7_ecx, 14, zmm_state},
    {isa::vaes,     "VAES",               FeatureRow::leaf7_ecx,  9, ymm_state},
    {isa::vpclmulqdq, "VPCLMULQDQ",       FeatureRow::leaf7_ecx, 10, ymm_state},
    {isa::avx_vnni, "AVX-VNNI",           FeatureRow::leaf7_1_eax, 4, ymm_state},
    {isa::avx2,     "AVX2",               FeatureRow::leaf7_ebx,  5, ymm_state},
    {isa::fma,      "FMA",                FeatureRow::leaf1_ecx, 12, ymm_state},
    {isa::f16c,     "F16C",               FeatureRow::leaf1_ecx, 29, ymm_state},
    {isa::avx,      "AVX",                FeatureRow::leaf1_ecx, 28, ymm_state},
    {isa::gfni,     "GFNI",               FeatureRow::leaf7_ecx,  8, sse_state},
    {isa::aes,      "AES",                FeatureRow::leaf1_ecx, 25, sse_state},
    {isa::pclmulqdq, "PCLMULQDQ",         FeatureRow::leaf1_ecx,  1, sse_state},
    {isa::sse42,    "SSE4.2",             FeatureRow::leaf1_ecx, 20, 0},
    {isa::popcnt,   "POPCNT",             FeatureRow::leaf1_ecx, 23, 0},
    {isa::bmi2,     "BMI2",               FeatureRow::leaf7_ebx,  8, 0},
    {isa::bmi1,     "BMI1",               FeatureRow::leaf7_ebx,  3, 0},
    {isa::sse41,    "SSE4.1",             FeatureRow::leaf1_ecx, 19, 0},
    {isa::ssse3,    "SSSE3",              FeatureRow::leaf1_ecx,  9, 0},
    {isa::sse3,     "SSE3",               FeatureRow::leaf1_ecx,  0, 0},
    {isa::sse2,     "SSE2",               FeatureRow::leaf1_edx, 26, 0},
};
// clang-format on

bool has_instructions(const FeatureRow& row, const CpuidAnswers& answers) {
    // A row matching none of the first four leaf-and-register choices reads leaf 7 subleaf 1 EAX.
    const std::uint32_t word = row.where == FeatureRow::leaf1_ecx   ? answers.leaf1_ecx
                               : row.where == FeatureRow::leaf1_edx ? answers.leaf1_edx
                               : row.where == FeatureRow::leaf7_ebx ? answers.leaf7_ebx
                               : row.where == FeatureRow::leaf7_ecx ? answers.leaf7_ecx
                                                                    : answers.leaf7_1_eax;
    // Example: AVX2 is bit 5 of leaf 7 EBX, so a word of 0x20 gives 1.
    return (word >> row.bit) & 1;
}

bool state_kept(const FeatureRow& row, const CpuidAnswers& answers) {
    // Every bit of the mask must be set: ymm_state contains sse_state's bit, so an XCR0 equal to
    // sse_state alone fails AVX. A row with state 0 always passes.
    return (answers.xcr0 & row.state) == row.state;
}

}  // namespace

CpuidAnswers cpuid_answers_of(CpuidRegisters (*cpuid)(std::uint32_t leaf, std::uint32_t subleaf),
                              std::uint64_t (*xgetbv)()) {
    CpuidAnswers answers{};
    // EAX of leaf 0 is the highest leaf.
    const std::uint32_t highest = cpuid(0, 0).eax;
    // With no leaf 1 every field stays zero, XCR0 included, so no feature is usable.
    if (highest < 1) return answers;
    const CpuidRegisters leaf1 = cpuid(1, 0);
    answers.leaf1_ecx = leaf1.ecx;
    answers.leaf1_edx = leaf1.edx;
    if (highest >= 7) {
        const CpuidRegisters leaf7 = cpuid(7, 0);
        answers.leaf7_ebx = leaf7.ebx;
        answers.leaf7_ecx = leaf7.ecx;
        // EAX of subleaf 0 is the highest subleaf of leaf 7.
        if (leaf7.eax >= 1) answers.leaf7_1_eax = cpuid(7, 1).eax;
    }
    // Without XSAVE the system still saves the SSE registers (FXSAVE).
    answers.xcr0 = answers.leaf1_ecx & bit_OSXSAVE ? xgetbv() : sse_state;
    return answers;
}

CpuidAnswers cpuid_answers() {
    auto cpuid = [](std::uint32_t leaf, std::uint32_t subleaf) {
        CpuidRegisters registers{};
        __cpuid_count(leaf, subleaf, registers.eax, registers.ebx, registers.ecx, registers.edx);
        return registers;
    };
    auto xgetbv = []() -> std::uint64_t {
        std::uint32_t low, high;
        // XGETBV with ECX = 0 reads XCR0 into EDX:EAX, which are joined here as high and low
        // halves.
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        return (static_cast<std::uint64_t>(high) << 32) | low;
    };
    return cpuid_answers_of(cpuid, xgetbv);
}

Features usable_features(const CpuidAnswers& answers) {
    Features features = 0;
    for (const FeatureRow& row : feature_rows) {
        // Each row's feature bit is ORed in only when both the instruction bit and the saved state
        // are present.
        if (has_instructions(row, answers) && state_kept(row, answers)) features |= row.feature;
    }
    return features;
}

std::string why_unusable(Features needed, const CpuidAnswers& answers) {
    for (const FeatureRow& row : feature_rows) {
        // Rows come most advanced first. For example, if needed holds AVX2 and AVX and neither is
        // present, the reason is "the processor has no AVX2".
        if (!(needed & row.feature)) continue;
        if (!has_instructions(row, answers)) return "the processor has no " + std::string(row.name);
        // The processor's bit is tested before the saved state, so the state message appears only
        // when the instructions are there.
        if (!state_kept(row, answers)) {
            return "the processor has " + std::string(row.name) +
                   ", but the operating system does not save its registers";
        }
    }
    return "";
}
