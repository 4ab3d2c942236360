#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "matrix/code/step.hpp"

// Reads a step's bytes back with Zydis, instruction after instruction, in
// the program's own mode (64-bit code in the x86-64 program, 32-bit in the
// i386 one). Sets `why` and gives nothing where the bytes do not all decode.
DecodedStep decode_step(std::span<const std::uint8_t> bytes, std::string& why);
