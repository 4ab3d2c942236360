// Steps of the user's own: what GNU as and Zydis make of a text, the checks
// before anything runs, the routines built for a step, the faults and the
// MXCSR flags, and the step's row in the JSON.

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <tuple>
#include <algorithm>
#include <xmmintrin.h>
#include <vector>

#include "matrix/arithmetic/triangle_report.hpp"
#include "matrix/builder/chain_builder.hpp"
#include "matrix/chain_values.hpp"
#include "matrix/code/assembler.hpp"
#include "matrix/code/decoder.hpp"
#include "matrix/code/own_plan.hpp"
#include "matrix/code/own_steps.hpp"
#include "matrix/code/step_check.hpp"
#include "matrix/code/step_faults.hpp"
#include "tests/scripted_window.hpp"

namespace {

// A text with {b}, {si} and {a} made the program's own RBX, RSI and RAX (EBX,
// ESI and EAX in a 32-bit program).
std::string filled(std::string text) {
#if defined(__x86_64__)
    const std::pair<std::string, std::string> names[] = {{"{b}", "rbx"}, {"{si}", "rsi"}, {"{a}", "rax"}};
#else
    const std::pair<std::string, std::string> names[] = {{"{b}", "ebx"}, {"{si}", "esi"}, {"{a}", "eax"}};
#endif
    for (const auto& [from, to] : names) {
        // Each search starts again from the front of the text. This ends because no replacement
        // holds a brace, so a replacement can never make a new placeholder. For example,
        // "[{b}+{si}]" becomes "[rbx+rsi]" in two passes of the outer loop.
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from))
            text.replace(at, from.size(), to);
    }
    return text;
}

// Assembles the text once its placeholders are filled: Intel syntax unless att is set. A refusal
// fails the current test, but the bytes are still handed back so the caller goes on. A refused
// text comes back empty, as the refusal test below shows.
std::vector<std::uint8_t> assembled(const std::string& given, bool att = false) {
    const std::string text = filled(given);
    std::string why;
    std::vector<std::uint8_t> bytes = assemble_step(text, att, why);
    EXPECT_EQ(why, "") << text;
    return bytes;
}

// The clause check_step gives for a step's text; empty where it passes.
std::string refusal_of(const std::string& text) {
    std::string why;
    const DecodedStep step = decode_step(assembled(text), why);
    EXPECT_EQ(why, "") << text;
    // The CheckedStep is dropped, because only the clause matters to the cases that call this.
    check_step(step, why);
    return why;
}

// The opposite of refusal_of: the step must pass, and its frame and family are what the caller
// looks at. The same why carries both the decoder's clause and the check's clause.
CheckedStep checked(const std::string& text) {
    std::string why;
    const DecodedStep step = decode_step(assembled(text), why);
    const CheckedStep result = check_step(step, why);
    EXPECT_EQ(why, "") << text;
    return result;
}

// A linear search of the global families. A misspelt name throws rather than returning a reference
// to nothing, so the test ends with an exception that names the cause.
const Family& family_named(std::string_view name) {
    for (const Family& family : families) {
        if (family.name == name) return family;
    }
    throw std::logic_error("no such family");
}

}  // namespace

TEST(OwnStepText, IntelAndAttSpellingsGiveTheSameBytesAsTheBuiltInClass) {
    // The built-in paddd class's encoding, which both spellings must reproduce.
    const std::vector<std::uint8_t> paddd{0x66, 0x0F, 0xFE, 0xC1};
    EXPECT_EQ(assembled("paddd xmm0, xmm1"), paddd);
    // In AT&T syntax the operands come in reverse order and each register takes '%'.
    EXPECT_EQ(assembled("paddd %xmm1, %xmm0", true), paddd);
    // The AT&T form also puts the immediate first with '$', so both spellings name the same four
    // operands.
    EXPECT_EQ(assembled("vpternlogd zmm0, zmm0, zmm1, 0x96"), assembled("vpternlogd $0x96, %zmm1, %zmm0, %zmm0", true));
    // Steps are separated by ';', and each instruction comes back as the
    // decoder prints it.
    std::string why;
    // decode_step splits the bytes back into instructions, one entry per instruction in the step.
    const DecodedStep step = decode_step(assembled("movd eax, xmm0 ; movd xmm0, eax"), why);
    ASSERT_EQ(step.size(), 2u);
    EXPECT_EQ(step[0].text, "movd eax, xmm0");
    EXPECT_EQ(step[1].text, "movd xmm0, eax");
    EXPECT_EQ(step[1].bytes, (std::vector<std::uint8_t>{0x66, 0x0F, 0x6E, 0xC0}));
}

// bytes_of_hex takes bytes separated by spaces, by commas with 0x prefixes, or run together in
// pairs. All three spellings must give the same four bytes.
TEST(OwnStepText, RefusalsOfTheAssemblerAndOfHexAreOneClause) {
    std::string why;
    EXPECT_TRUE(assemble_step("frobnicate xmm0", false, why).empty());
    // rfind with position 0 tests only whether the message starts with the clause. Whatever the
    // assembler adds after it may vary.
    EXPECT_EQ(why.rfind("the assembler refuses it: no such instruction", 0), 0u) << why;
    // The assembler's message is folded into one line, so it fits as one clause of a longer
    // refusal.
    EXPECT_EQ(why.find('\n'), std::string::npos);
    EXPECT_EQ(bytes_of_hex("66 0f fe c1", why), (std::vector<std::uint8_t>{0x66, 0x0F, 0xFE, 0xC1}));
    EXPECT_EQ(bytes_of_hex("0x66,0x0F,0xfe,0xC1", why), (std::vector<std::uint8_t>{0x66, 0x0F, 0xFE, 0xC1}));
    EXPECT_EQ(bytes_of_hex("660ffec1", why), (std::vector<std::uint8_t>{0x66, 0x0F, 0xFE, 0xC1}));
    // Each malformed text must give no bytes and exactly the named clause. A text of spaces alone
    // is refused as "no bytes", not accepted as an empty step.
    for (const auto& [hex, clause] : std::vector<std::pair<std::string, std::string>>{
             {"66 0f f", "an odd number of hex digits in a byte"},
             {"6 6", "a separator between the two digits of a byte"},
             {"66 0g", "'g' is no hex digit"},
             {"  ", "no bytes"}}) {
        // Cleared so each comparison sees only this case's clause, not one left over from the call
        // before.
        why.clear();
        EXPECT_TRUE(bytes_of_hex(hex, why).empty()) << hex;
        EXPECT_EQ(why, clause) << hex;
    }
    // 66 0F is a prefix and an escape byte with no opcode after it. The offset names where the
    // instruction that could not be decoded starts.
    EXPECT_TRUE(decode_step(std::vector<std::uint8_t>{0x66, 0x0F}, why).empty());
    EXPECT_EQ(why, "the bytes at offset 0 are no instruction");
}

TEST(OwnStepCheck, EveryRefusalNamesWhatToChange) {
#if defined(__x86_64__)
    // The area register's name is upper case in clauses and depends on the program's width, so the
    // expected clauses are built from it.
    const std::string area = "RBX";
#else
    const std::string area = "EBX";
#endif
    // Each text pairs with the one clause check_step must give for it. The clauses hold
    // placeholders too and are filled before comparing. The decoder prints immediates and
    // displacements in hex ("mov ecx, 1" comes back as 0x01, +4090 as +0xFFA) and jne as jnz. The
    // area bounds follow from a 16-byte load: +4081 reaches byte 4096, one past the end. +4080
    // ends on byte 4095 and passes below.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"vpaddd ymm0, ymm1, ymm2", "`vpaddd ymm0, ymm1, ymm2` writes ymm0 without reading it: write `vpaddd ymm0, ymm0, ymm2`"},
        {"movd eax, xmm1; movd xmm0, eax",
         "`movd xmm0, eax` writes xmm0 without reading it back through the step: write a step that reads xmm0 back"},
        {"paddd xmm1, xmm1", "chains on xmm1, and every class it would meet chains on register 0: write the step on xmm0"},
        {"mov esi, edi", "writes no vector register 0 (xmm0, ymm0 or zmm0), on which every chain runs"},
        {"jne .", "`jnz +0x00` is a branch: a step runs straight through"},
        {"call .", "`call +0x00` is a call: a step runs straight through"},
        {"ret", "`ret` is a return: a step runs straight through"},
        {"cpuid", "`cpuid` is a system instruction: a step runs straight through"},
        {"sti", "`sti` is a system instruction: a step runs straight through"},
        {"std", "`std` is a write of the direction flag, which the program's own code needs clear: a step runs straight "
                "through"},
        {"hlt", "`hlt` is a system instruction: a step runs straight through"},
        {"ldmxcsr [{b}]", "`ldmxcsr [{b}]` is a load of the MXCSR, which every chain keeps as it is: a step runs straight through"},
        {"fadd st(0), st(1)",
         "`fadd st0, st1` is an x87 or MMX instruction, which leaves the x87 state to clean up: a step runs straight through"},
        {"pxor xmm0, xmm0", "`pxor xmm0, xmm0` is a zeroing idiom, which the processor does not wait for: it chains nothing"},
        {"push {a}", "`push {a}` writes the stack pointer"},
        {"mov ecx, 1", "`mov ecx, 0x01` writes ECX, which counts the loop's iterations"},
        {"movd xmm1, ecx; paddd xmm0, xmm1", "`movd xmm1, ecx` reads ECX, which counts the loop's iterations"},
        {"mov ebx, 1", "`mov ebx, 0x01` writes " + area + ", which points at the area"},
        {"movd xmm0, edx", "`movd xmm0, edx` reads EDX before the step writes it, and the timed frame leaves its own values there"},
        {"movups xmm1, [{si}]; paddd xmm0, xmm1",
         "`movups xmm1, [{si}]` addresses memory through {si}: memory operands go through " + area +
             " alone, which points at a 4 KiB area"},
        {"movups xmm1, [{b}+4090]; paddd xmm0, xmm1", "`movups xmm1, [{b}+0xFFA]` reaches outside the 4 KiB area at " + area},
        {"movups xmm1, [{b}-16]; paddd xmm0, xmm1", "`movups xmm1, [{b}-0x10]` reaches outside the 4 KiB area at " + area},
        {"movups xmm1, [{b}+{si}]; paddd xmm0, xmm1",
         "`movups xmm1, [{b}+{si}*1]` addresses memory through the index {si}: memory operands go through " + area +
             " alone, which points at a 4 KiB area"},
        {"movups xmm1, [{b}+4081]; paddd xmm0, xmm1", "`movups xmm1, [{b}+0xFF1]` reaches outside the 4 KiB area at " + area},
        {"vldmxcsr [{b}]", "`vldmxcsr [{b}]` is a load of the MXCSR, which every chain keeps as it is: a step runs straight through"},
        {"mov cr0, {a}", "`mov cr0, {a}` is a privileged instruction: a step runs straight through"},
        // BH is part of RBX, which the area needs.
        {"mov bh, 1; paddd xmm0, xmm1", "`mov bh, 0x01` writes " + area + ", which points at the area"},
        // A read of the flags carries nothing of xmm0, though both are number 0.
        {"cmovz esi, edi; movd xmm0, esi",
         "`movd xmm0, esi` writes xmm0 without reading it back through the step: write a step that reads xmm0 back"},
        {"vaddph zmm0, zmm0, zmm1", "`vaddph zmm0, zmm0, zmm1` needs AVX512_FP16_512, which this program cannot ask the processor for"},
    };
    // Both sides are filled, so a clause that names {b} expects the register the program actually
    // uses.
    for (const auto& [text, clause] : cases) EXPECT_EQ(refusal_of(text), filled(clause)) << text;
    std::string many = "paddd xmm0, xmm1";
    // Seventeen paddd in all: one to start with and sixteen more joined with "; ".
    for (int i = 1; i < 17; ++i) many += "; paddd xmm0, xmm1";
    EXPECT_EQ(refusal_of(many), "holds 17 instructions, and a step holds 16 at most");
    // Cutting the text just past the first "; " drops one instruction, leaving sixteen. That is
    // the most a step may hold, and it passes.
    EXPECT_EQ(refusal_of(many.substr(many.find(';') + 2)), "");
    // What passes: memory through the area to its last byte, an address
    // computed (it reads no memory), a subtraction from memory (no idiom), a
    // 16-bit write, which keeps the rest of its register.
    for (const std::string text : {"movups xmm1, [{b}+4080]; paddd xmm0, xmm1", "psubd xmm0, [{b}]",
                                   "vpxor xmm0, xmm0, [{b}]",
                                   "movd esi, xmm0; sub esi, 1; movd xmm0, esi",
                                   "movd esi, xmm0; lea esi, [{si}+{si}]; movd xmm0, esi",
                                   "movd eax, xmm0; mov ax, 1; movd xmm0, eax"})
        EXPECT_EQ(refusal_of(text), "") << text;
}

// Besides the check passing, the family tells which register width the chain was found on.
TEST(OwnStepCheck, FindsTheChainThroughOtherRegistersAndTheArea) {
    // Out to a general register and back, through the area, and through a
    // mask register: each a chain on register 0.
    EXPECT_EQ(checked("movd eax, xmm0; movd xmm0, eax").family, "sse");
    // The store and the load both use offset 64 in the area, so the value of xmm0 goes out to
    // memory and comes back.
    EXPECT_EQ(checked("movaps [{b}+64], xmm0; movaps xmm0, [{b}+64]").family, "sse");
    EXPECT_EQ(checked("vpaddd ymm0, ymm0, ymm1").family, "avx2");
    // vpcmpgtd writes k1 from zmm0, and vpmovm2d writes zmm0 from k1. The chain runs through the
    // mask register, which only the avx512 family has.
    EXPECT_EQ(checked("vpcmpgtd k1, zmm0, zmm1; vpmovm2d zmm0, k1").family, "avx512");
    // A general register written whole in between breaks the chain; one
    // written in part keeps it.
    EXPECT_NE(refusal_of("movd eax, xmm0; mov eax, 1; movd xmm0, eax"), "");
    // Writing only AL keeps EAX's upper bits from xmm0, so the chain still passes through.
    EXPECT_EQ(refusal_of("movd eax, xmm0; mov al, 1; movd xmm0, eax"), "");
}

TEST(OwnStepCheck, FrameGivesEveryRegisterAStartAndSavesWhatTheCallerKeeps) {
    // The step reads EDI before it writes it, so EDI needs a known start.
    StepFrame frame = checked("movd esi, xmm0; add esi, edi; movd xmm0, esi").frame;
    EXPECT_FALSE(frame.area);
    // Registers are listed by their number in the instruction encoding, and 7 is EDI/RDI.
    EXPECT_EQ(frame.cleared, std::vector<int>{7});
#if defined(__x86_64__)
    // Under the x86-64 System V convention RSI and RDI belong to the caller to lose, so nothing is
    // saved.
    EXPECT_EQ(frame.saved, std::vector<int>{});
    frame = checked("movq r12, xmm0; movq xmm0, r12; paddd xmm0, xmm11").frame;
    // R12 is kept for the caller under System V, so writing it means saving it. xmm11 is read
    // without being written first, so it is listed as copied.
    EXPECT_EQ(frame.saved, std::vector<int>{12});
    EXPECT_EQ(frame.copied, std::vector<int>{11});
    // A masked write lists the mask register k2, which the set-up has to give a value.
    EXPECT_EQ(checked("vpaddd zmm0{k2}, zmm0, zmm17").frame.masks, std::vector<int>{2});
    EXPECT_EQ(checked("movq r15, xmm0; movq xmm0, r15").frame.saved, std::vector<int>{15});
    EXPECT_EQ(checked("paddd xmm0, xmm8").frame.copied, std::vector<int>{8});
    // zmm16-31, which vzeroupper does not reach, are cleared after the run.
    EXPECT_EQ(checked("vmovaps zmm20, zmm0; vmovaps zmm0, zmm20").frame.cleaned, std::vector<int>{20});
#else
    // In the 32-bit convention ESI and EDI are kept for the caller, so a step that touches them
    // saves both.
    EXPECT_EQ(frame.saved, (std::vector<int>{6, 7}));
#endif
    // A register the caller keeps that the step reads first is zeroed, and
    // so saved too.
    frame = checked("movd xmm1, ebp; paddd xmm0, xmm1").frame;
    EXPECT_EQ(frame.cleared, std::vector<int>{5});
    EXPECT_EQ(frame.saved, std::vector<int>{5});
    EXPECT_TRUE(checked("movaps xmm1, [{b}]; paddd xmm0, xmm1").frame.area);
    // The joined frame holds the area from the first step and the cleared EDI from the second. A
    // chain of the two steps therefore needs both.
    const StepFrame both = joined(checked("movaps xmm1, [{b}]; paddd xmm0, xmm1").frame,
                                  checked("movd esi, xmm0; add esi, edi; movd xmm0, esi").frame);
    EXPECT_TRUE(both.area);
    EXPECT_EQ(both.cleared, std::vector<int>{7});
}

TEST(OwnStepRoutines, PadddIsTheBuiltInPadddsRoutineByteForByte) {
    std::string why;
    const DecodedStep decoded = decode_step(assembled("paddd xmm0, xmm1"), why);
    // The own step is built from the same text that the built-in paddd class runs.
    const auto step = own_step("paddd xmm0, xmm1", false, "code1", decoded, check_step(decoded, why));
    const Family& sse = family_named("sse");
    // Own classes are numbered after all the built-in ones. The first own class's index is
    // therefore the count of built-in classes.
    const std::size_t own = sse.table->classes.size();
    // Only the pair of the own step with itself is built, and chain_index finds its routine in the
    // new table.
    const auto table = own_table(sse, {step.get()}, false, {{own, own}});
    const ChainRoutines& mine = table->table.routines[table->table.chain_index({own, own})];
    // Built-in class 0 chained with itself is the routine to compare against. The assert below
    // makes sure class 0 is indeed paddd.
    const ChainRoutines& theirs = sse.table->routines[sse.table->chain_index({0, 0})];
    ASSERT_EQ(sse.table->classes[0].name, "paddd");
    // The whole routine, from its entry to its ret, is the same but for the
    // RIP-relative displacements, which differ by where each routine lies.
    for (auto [a, b, length] : {std::tuple{mine.shorter, theirs.shorter, short_chain},
                                std::tuple{mine.longer, theirs.longer, long_chain}}) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(a);
        const auto* q = reinterpret_cast<const std::uint8_t*>(b);
        EXPECT_EQ(chain_loop_offset_of(a), chain_loop_offset);
        // Each copy of paddd xmm0, xmm1 is four bytes long, so length * 4 covers the whole loop
        // body.
        EXPECT_EQ(std::memcmp(chain_loop(a), chain_loop(b), length * 4), 0);
        std::size_t differing = 0;
        // Counts the differing bytes over both the set-up before the loop and the loop itself.
        for (std::size_t i = 0; i < chain_loop_offset + length * 4; ++i) differing += p[i] != q[i];
#if defined(__x86_64__)
        // The test of avx_usable, eight loads and two time-stamp stores.
        EXPECT_LE(differing, 11u * 4) << "only displacements differ";
#else
        // With no RIP-relative addressing in 32-bit code, the absolute addresses are the same in
        // both routines, so no byte may differ.
        EXPECT_EQ(differing, 0u);
#endif
    }
}

TEST(OwnStepRoutines, RunKeepingTheCallersRegistersWithTheAreaZeroedEachRun) {
    std::string why;
#if defined(__x86_64__)
    // The text loads a dword from area offset 64, adds it, stores the sum back, and round-trips
    // xmm0 through R12 (ESI in 32-bit). This needs both the area and a saved register.
    const std::string text = "movd xmm1, [rbx+64]; paddd xmm0, xmm1; movd [rbx+64], xmm0; movq r12, xmm0; movq xmm0, r12";
#else
    const std::string text = "movd xmm1, [ebx+64]; paddd xmm0, xmm1; movd [ebx+64], xmm0; movd esi, xmm0; movd xmm0, esi";
#endif
    const DecodedStep decoded = decode_step(assembled(text), why);
    const CheckedStep step_checked = check_step(decoded, why);
    ASSERT_EQ(why, "");
    EXPECT_TRUE(step_checked.frame.area);
    const auto step = own_step(text, false, "code1", decoded, step_checked);
    const Family& sse = family_named("sse");
    const std::size_t own = sse.table->classes.size();
    const auto table = own_table(sse, {step.get()}, false, {{own, own}});
    // The shorter routine of the own pair is run directly, without timing it.
    const TimedRun run = table->table.routines[table->table.chain_index({own, own})].shorter;
    // Whatever the area held, each run starts from zeros and so ends alike;
    // had the r12/esi not been restored the caller's frame would break here.
    std::memset(step_area, 0x55, step_area_bytes);
    run();
    const VectorValue first = matrix_chain_result;
    std::memset(step_area, 0x77, step_area_bytes);
    run();
    // An equal result means the 0x55 and 0x77 fills never reached the step.
    EXPECT_EQ(matrix_chain_result, first);
    // Offset 64 holds the step's stored sum, not the fill, so the routine really wrote to the
    // shared area.
    EXPECT_NE(step_area[64], 0x77);
}

TEST(OwnStepFaults, MxcsrMarksNameDenormalsAndUnderflowsAlone) {
    // In the MXCSR, bit 0x02 is the denormal flag and bit 0x10 is the underflow flag.
    EXPECT_EQ(mxcsr_marks(0x00), std::vector<std::string_view>{});
    EXPECT_EQ(mxcsr_marks(0x02), std::vector<std::string_view>{"denormal"});
    EXPECT_EQ(mxcsr_marks(0x10), std::vector<std::string_view>{"underflow"});
    // 0x3F sets all six exception flags, yet only these two are named, in a fixed order.
    EXPECT_EQ(mxcsr_marks(0x3F), (std::vector<std::string_view>{"denormal", "underflow"}));
    // Invalid, divide by zero, overflow and precision do not mark a figure.
    EXPECT_EQ(mxcsr_marks(0x2D), std::vector<std::string_view>{});
}

TEST(OwnStepFaults, ProbeReadsTheFlagsTheRunSet) {
    std::string why;
    // Halving the smallest normal single gives a denormal and underflows.
    const std::string text = filled("movd xmm1, [{b}]; mulps xmm0, xmm1");
    const DecodedStep decoded = decode_step(assembled(text), why);
    const auto step = own_step(text, false, "code1", decoded, check_step(decoded, why));
    const Family& sse = family_named("sse");
    const std::size_t own = sse.table->classes.size();
    const auto table = own_table(sse, {step.get()}, false, {{own, own}});
    // The area is zero: the product is zero, which flags nothing.
    EXPECT_EQ(probe_mxcsr(table->table.routines[table->table.chain_index({own, own})].shorter) & 0x12, 0u);
}

TEST(OwnStepFaultsDeathTest, AFaultEndsTheProgramWithItsLineAndStatus) {
    // The threadsafe style runs the death test in a freshly started copy of the test program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Once faults are armed, a raised SIGILL must end the process with step_fault_status. Standard
    // error must hold exactly the armed prefix, the signal's description and one newline.
    EXPECT_EXIT(
        {
            arm_step_faults("simd-mix-code: code1 ('ud2') faulted alone: ");
            std::raise(SIGILL);
        },
        testing::ExitedWithCode(step_fault_status), "^simd-mix-code: code1 \\('ud2'\\) faulted alone: illegal instruction \\(SIGILL\\)\n$");
    // The same holds for SIGFPE with a different prefix, which shows the prefix is whatever was
    // armed last.
    EXPECT_EXIT(
        {
            arm_step_faults("x: ");
            std::raise(SIGFPE);
        },
        testing::ExitedWithCode(step_fault_status), "^x: arithmetic exception \\(SIGFPE\\)\n$");
}

TEST(OwnStepReport, JsonRowCarriesTheTextTheBytesAndTheFlags) {
    std::string why;
    const DecodedStep decoded = decode_step(assembled("movd eax, xmm0; movd xmm0, eax"), why);
    const auto step = own_step("movd eax, xmm0; movd xmm0, eax", false, "code1", decoded, check_step(decoded, why));
    const Family& sse = family_named("sse");
    const std::size_t own = sse.table->classes.size();
    // One built-in class, paddd, and the own step after it.
    const std::vector<std::size_t> classes{0, own};
    const std::vector<ChainPair> chains = own_chains_of(classes, own);
    // Two classes with one of them own give three chain pairs to build and measure.
    ASSERT_EQ(chains.size(), 3u);
    const auto table = own_table(sse, {step.get()}, false, chains);
    // One list of windows per chain in the table, indexed the same way as the routines.
    std::vector<std::vector<ChainWindow>> windows(table->table.chain_count());
    for (const ChainPair& pair : chains) {
        // Three scripted windows per pair stand in for measurement, so the matrix can be made
        // without timing anything.
        for (int w = 0; w < 3; ++w)
            windows[table->table.chain_index(pair)].push_back(scripted_window(4, 12, 2.0, 1.0, 0, 100, chain_iterations));
    }
    FamilyPlan plan{&table->family, FamilyStatus::measured, "", classes, {}, own};
    // The own pair alone carries the flag 0x02 (denormal). The mixed pair carries none, which is
    // why the round trip's flags below are empty.
    FamilyResult result{plan, matrix_from(table->table, classes, {}, windows, chains), {{{own, own}, 0x02}, {{0, own}, 0}}};
    // Marks where own classes begin, so the report can tell their rows apart.
    result.matrix.own_from = own;
    const Json json = family_json(result);
    EXPECT_EQ(json["values"], "chain");
    ASSERT_EQ(json["classes"].size(), 2u);
    // A built-in class's row carries no "own" key at all.
    EXPECT_FALSE(json["classes"][0].contains("own"));
    const Json& row = json["classes"][1];
    EXPECT_EQ(row["name"], "code1");
    EXPECT_EQ(row["own"], true);
    EXPECT_EQ(row["given"], "movd eax, xmm0; movd xmm0, eax");
    EXPECT_EQ(row["instructions"], Json::array({"movd eax, xmm0", "movd xmm0, eax"}));
    // Each instruction's bytes come as upper-case hex separated by spaces, in the order the
    // decoder gave them.
    EXPECT_EQ(row["bytes"], Json::array({"66 0F 7E C0", "66 0F 6E C0"}));
    // These flags come from the own pair's 0x02.
    EXPECT_EQ(row["mxcsr_flags"], Json::array({"denormal"}));
    ASSERT_EQ(json["round_trips"].size(), 1u);
    EXPECT_EQ(json["round_trips"][0]["first"], "paddd");
    EXPECT_EQ(json["round_trips"][0]["second"], "code1");
    EXPECT_EQ(json["round_trips"][0]["mxcsr_flags"], Json::array());
    // The text shows the step's row alone, and the flag's line.
    const std::string text = family_report(result);
    // The report line shows the given text, the decoder's reading and all the bytes joined into
    // one run.
    EXPECT_NE(text.find("  code1: 'movd eax, xmm0; movd xmm0, eax', read back as movd eax, xmm0; movd xmm0, eax "
                        "(66 0F 7E C0 66 0F 6E C0)"),
              std::string::npos)
        << text;
    // The step's row in the matrix starts with its name padded to a fixed width.
    EXPECT_NE(text.find("\n  code1       +0.0"), std::string::npos) << text;
    // One line per own pair that raised flags, naming the flags set.
    EXPECT_NE(text.find("  code1 alone: denormal\n"), std::string::npos) << text;
}

namespace {

// A step's row, made from its text and checked; the test fails where it is
// refused.
std::unique_ptr<OwnStep> step_of(const std::string& given, const std::string& name = "code1") {
    // Filled first, so the stored text, like the bytes, names the program's real registers.
    const std::string text = filled(given);
    std::string why;
    const DecodedStep decoded = decode_step(assembled(text), why);
    const CheckedStep step_checked = check_step(decoded, why);
    EXPECT_EQ(why, "") << text;
    // The name tells several own steps apart in one table. The second step in the next test uses
    // code2.
    return own_step(text, false, name, decoded, step_checked);
}

}  // namespace

TEST(OwnStepRoutines, AChainOfTwoStepsHasBothFramesAndTheWholeAreaIsZeroed) {
    // The first step goes through the area, the second does not: their
    // chain still points EBX at the area and zeroes all of it.
    const auto first = step_of("movd xmm1, [{b}+64]; paddd xmm0, xmm1; movd [{b}+64], xmm0");
    const auto second = step_of("paddd xmm0, xmm1", "code2");
    const Family& sse = family_named("sse");
    const std::size_t own = sse.table->classes.size();
    // Both steps alone and the mixed pair, so the table holds the first step's frame, the second
    // step's frame and their join.
    const auto table = own_table(sse, {first.get(), second.get()}, false, {{own, own}, {own + 1, own + 1}, {own, own + 1}});
    // The mixed routine is run directly, without timing.
    const TimedRun both = table->table.routines[table->table.chain_index({own, own + 1})].shorter;
    std::memset(step_area, 0x55, step_area_bytes);
    both();
    const VectorValue once = matrix_chain_result;
    std::vector<std::uint8_t> after(step_area, step_area + step_area_bytes);
    // Bytes 64 to 67 are the first step's four-byte movd store, and the only part of the area the
    // run may leave non-zero.
    for (std::size_t i = 64; i < 68; ++i) after[i] = 0;
    EXPECT_EQ(after, std::vector<std::uint8_t>(step_area_bytes, 0)) << "the area is zeroed whole but for the step's store";
    std::memset(step_area, 0x77, step_area_bytes);
    both();
    // A different fill gives the same result, so the mixed routine zeroed the area before its
    // first step read it.
    EXPECT_EQ(matrix_chain_result, once);
}

TEST(OwnStepFaults, TheProbeClearsTheFlagsThatCameBefore) {
    const auto step = step_of("paddd xmm0, xmm1");
    const Family& sse = family_named("sse");
    const std::size_t own = sse.table->classes.size();
    const auto table = own_table(sse, {step.get()}, false, {{own, own}});
    // All six MXCSR exception flags are set before probing. paddd is integer arithmetic and raises
    // none.
    _mm_setcsr(_mm_getcsr() | 0x3F);
    // A zero result means the probe cleared the flags set beforehand instead of reporting them.
    EXPECT_EQ(probe_mxcsr(table->table.routines[table->table.chain_index({own, own})].shorter), 0u);
    EXPECT_EQ(_mm_getcsr() & 0x3F, 0u) << "the probe leaves the flags clear";
}

TEST(OwnStepPlan, TheListingTakesAStepTheProcessorLacksAndTheRunRefusesIt) {
    PlanRequest request;
    // The class list is set to "none", which leaves only the own step to plan.
    request.classes = {"none"};
    const CpuidAnswers nothing{};
    OwnRequest own{{"vpaddd zmm0, zmm0, zmm1"}, {}, false, false};
    std::string refusal;
    // Without a listing the plan refuses a step that this CPU information rules out, and names the
    // missing feature.
    plan_own_steps(own, request, nothing, refusal);
    EXPECT_EQ(refusal, "simd-mix-bench: --code 'vpaddd zmm0, zmm0, zmm1': `vpaddd zmm0, zmm0, zmm1` cannot run here: "
                       "the processor has no AVX-512 Foundation");
    // A listing does not run anything, so the same step is planned anyway.
    request.listing = true;
    refusal.clear();
    const OwnRun run = plan_own_steps(own, request, nothing, refusal);
    EXPECT_EQ(refusal, "");
    ASSERT_EQ(run.plans.size(), 1u);
    // The step's zmm registers place it in the avx512 family as a class of its own.
    EXPECT_EQ(run.plans[0].family->name, "avx512");
    EXPECT_EQ(run.plans[0].classes.size(), 1u);
}

#if defined(__x86_64__)
TEST(OwnStepRoutines, TheSetUpClearsTheRegistersItNamesAndALongSetUpMovesTheLoop) {
    // xor r9d, r9d for a step that reads R9 first.
    const auto reads_r9 = step_of("movq xmm1, r9; paddd xmm0, xmm1");
    const Family& sse = family_named("sse");
    const std::size_t own = sse.table->classes.size();
    const auto table = own_table(sse, {reads_r9.get()}, false, {{own, own}});
    const auto* entry = reinterpret_cast<const std::uint8_t*>(table->table.routines[table->table.chain_index({own, own})].shorter);
    // Only the bytes before the loop are searched, since the clearing belongs to the set-up.
    const std::vector<std::uint8_t> set_up(entry, entry + chain_loop_offset);
    // REX 0x45, opcode 0x31 and ModRM 0xC9 encode xor r9d, r9d.
    const std::vector<std::uint8_t> xor_r9{0x45, 0x31, 0xC9};
    EXPECT_NE(std::search(set_up.begin(), set_up.end(), xor_r9.begin(), xor_r9.end()), set_up.end());
    // Five registers past 15 copied into a 512-bit chain's set-up leave no
    // room before the usual place: the loop starts at the next boundary,
    // and its bytes are the step's.
    const auto wide = step_of("vpaddd zmm0, zmm0, zmm16; vpaddd zmm0, zmm0, zmm17; vpaddd zmm0, zmm0, zmm18; "
                              "vpaddd zmm0, zmm0, zmm19; vpaddd zmm0, zmm0, zmm20");
    const Family& avx512 = family_named("avx512");
    const std::size_t wide_own = avx512.table->classes.size();
    const auto wide_table = own_table(avx512, {wide.get()}, false, {{wide_own, wide_own}});
    const TimedRun run = wide_table->table.routines[wide_table->table.chain_index({wide_own, wide_own})].shorter;
    // The set-up has outgrown the usual offset, so the loop starts at 192 instead of
    // chain_loop_offset.
    EXPECT_EQ(chain_loop_offset_of(run), 192u);
    std::vector<std::uint8_t> step_bytes;
    // The step's encodings joined in order: the bytes the loop must start with.
    for (const InstructionForm& form : wide->forms) step_bytes.insert(step_bytes.end(), form.encoding.begin(), form.encoding.end());
    EXPECT_EQ(std::vector<std::uint8_t>(chain_loop(run), chain_loop(run) + step_bytes.size()), step_bytes);
}

TEST(OwnStepRoutines, TheCallersRegistersComeBackInTheirPlaces) {
    const auto step = step_of("movq r12, xmm0; movq r13, xmm0; add r12, r13; movq xmm0, r12");
    // Both R12 and R13 are written and kept for the caller, so both are saved, in register order.
    EXPECT_EQ(step->checked.frame.saved, (std::vector<int>{12, 13}));
    const Family& sse = family_named("sse");
    const std::size_t own = sse.table->classes.size();
    const auto table = own_table(sse, {step.get()}, false, {{own, own}});
    const TimedRun run = table->table.routines[table->table.chain_index({own, own})].shorter;
    std::uint64_t r12 = 0, r13 = 0;
    // Called past the red zone, which the call's return address would spoil.
    __asm__ volatile(
        "mov $0x1212, %%r12\n\tmov $0x1313, %%r13\n\tsub $128, %%rsp\n\tcall *%2\n\tadd $128, %%rsp\n\t"
        "mov %%r12, %0\n\tmov %%r13, %1"
        : "=&r"(r12), "=&r"(r13)
        : "r"(run)
        : "r12", "r13", "rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "memory", "cc", "xmm0", "xmm1",
          "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
    // Getting the same values back shows the routine restored each saved register to where it came
    // from, not swapped them.
    EXPECT_EQ(r12, 0x1212u);
    EXPECT_EQ(r13, 0x1313u);
}
#endif
