#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "matrix/features.hpp"

// A step of the user's own, instruction by instruction, as the decoder read
// it back: what the checks before anything runs need, and nothing of the
// decoder's own types, so that the checks can be tried on scripted steps.

// A register that an instruction reads or writes, at the size it uses it.
struct StepRegister {
    enum Kind : std::uint8_t { general, vector, mask, flags, other };
    Kind kind = other;
    // The register's number: 0 for EAX/RAX and XMM0/YMM0/ZMM0 alike.
    int number = 0;
    // Bytes it uses: 16, 32 or 64 for a vector register.
    int width = 0;
    // As the decoder spells it: "ymm0", "eax", "mxcsr".
    std::string name;

    bool same_register(const StepRegister& other) const { return kind == other.kind && number == other.number; }
};

// A memory operand: its base and index registers, its displacement and size.
struct StepMemory {
    // Empty where there is none; "rip" for an address relative to the code.
    std::string base;
    std::string index;
    std::int64_t displacement = 0;
    std::uint32_t size = 0;
    bool read = false;
    bool written = false;
    // The base is RBX (EBX in a 32-bit program) and there is no index.
    bool through_area() const {
#if defined(__x86_64__)
        return base == "rbx" && index.empty();
#else
        return base == "ebx" && index.empty();
#endif
    }
};

struct StepInstruction {
    std::vector<std::uint8_t> bytes;
    // Intel syntax, as the decoder prints it.
    std::string text;
    std::string mnemonic;
    // Registers, hidden operands included, in the order the decoder gives
    // them; the registers of memory addresses are among the reads.
    std::vector<StepRegister> reads;
    std::vector<StepRegister> writes;
    std::vector<StepMemory> memory;
    // Why no step may hold it, as a noun ("a branch"); empty where it may.
    std::string forbidden;
    // The instruction sets it needs, and one it needs that no CPUID bit of
    // this program's tells ("AVX-512 FP16"); empty where none.
    Features needs = 0;
    std::string unknown_set;
    // Every register operand is one and the same register: a zeroing idiom
    // (pxor xmm0, xmm0) where the mnemonic is one.
    bool same_operands = false;
};

using DecodedStep = std::vector<StepInstruction>;
