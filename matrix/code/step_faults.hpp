#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/measurement.hpp"

// A step of the user's own that passed every check may still fault (an
// aligned move from an unaligned address, a division by zero): the program
// then ends with one line that names the step and the fault, and this exit
// status, after nothing but what it had printed whole.
inline constexpr int step_fault_status = 4;

// From now on a fault ends the program with `line` and the fault's name
// ("simd-mix-code: code1 (--code '...') faulted alone: " then "illegal
// instruction (SIGILL)"), and the status above.
void arm_step_faults(const std::string& line);

// The fault's name, as the line ends: "segmentation fault (SIGSEGV)".
std::string_view fault_name(int signal);

// Runs a routine once, with the MXCSR's exception flags cleared, and gives
// the flags it set.
std::uint32_t probe_mxcsr(TimedRun routine);

