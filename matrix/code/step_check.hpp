#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "matrix/builder/chain_builder.hpp"
#include "matrix/code/step.hpp"
#include "matrix/features.hpp"

// The checks a step of the user's own passes before anything runs, and what
// its routine must give it beyond a built-in class's.

// The most instructions one step may hold.
inline constexpr std::size_t step_instructions_most = 16;
// A step that passed: the family it belongs to, by the width of its chain
// register (XMM0: sse, YMM0: avx2, ZMM0: avx512), what it needs, and its
// frame.
struct CheckedStep {
    std::string_view family;
    int width = 16;
    Features needs = 0;
    StepFrame frame;
};

// Every check that needs no processor: the step's length, each instruction
// it may not hold, its memory operands, the registers the frame keeps, and
// the chain register, which it must write and read back through its
// instructions in order. Sets `why` (one clause, without the step's name)
// where it fails.
CheckedStep check_step(const DecodedStep& step, std::string& why);

// The processor's and the system's part: why an instruction of the step
// cannot run here ("`vpternlogd zmm0, zmm0, zmm1, 0x96` needs AVX-512
// Foundation: the processor has no AVX-512 Foundation"); empty where every
// one can.
std::string why_step_cannot_run(const DecodedStep& step, Features family_needs, const CpuidAnswers& answers);

// Two frames as one, for a chain of two steps.
StepFrame joined(const StepFrame& a, const StepFrame& b);
