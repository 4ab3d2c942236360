#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A step's text made bytes by GNU as, in the program's own mode: its
// instructions are separated by ';', in Intel syntax without register
// prefixes (as compilers and disassemblers print it) or, with `att`, in
// AT&T syntax. Sets `why` (one clause) and gives nothing where the
// assembler is missing or refuses the text.
std::vector<std::uint8_t> assemble_step(std::string_view text, bool att, std::string& why);

// A step given as bytes: hex digits in pairs, which spaces, commas and 0x
// prefixes may separate ("66 0f fe c1", "660ffec1", "0x66,0x0f,0xfe,0xc1").
// Sets `why` where the text is not that.
std::vector<std::uint8_t> bytes_of_hex(std::string_view text, std::string& why);
