#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "matrix/arithmetic/chains.hpp"
#include "matrix/code/step_check.hpp"
#include "matrix/families.hpp"

// Steps of the user's own as rows of their family's table: the table's
// classes, then the steps, with the routines of every chain that holds a
// step built on the same road as the table's own.

struct OwnStep {
    // As the user gave it: the text of --code, or the hex of --bytes.
    std::string given;
    bool from_bytes = false;
    // Its row's name in the report: code1, code2, ...
    std::string name;
    DecodedStep decoded;
    CheckedStep checked;
    // The row and the forms it points into.
    std::vector<std::string> lines;
    std::vector<InstructionForm> forms;
    InstructionClass row;
};

// Makes the row of a step that passed its checks.
std::unique_ptr<OwnStep> own_step(std::string given, bool from_bytes, std::string name, DecodedStep decoded,
                                  CheckedStep checked);

// The forms' summary line: what the listing says of each instruction.
inline constexpr std::string_view own_step_summary = "# your own step";

struct OwnTable {
    Family family;
    std::vector<InstructionClass> classes;
    std::vector<ChainRoutines> routines;
    ClassTable table;
    // Where the steps start among `classes`.
    std::size_t own_from = 0;
};

// The family's table with `steps` after its classes. The chains of a
// built-in class alone are the table's own routines; every chain that holds
// a step is built here, from zeros in every register where `zero_values`.
// `chains` names the chains to build.
std::unique_ptr<OwnTable> own_table(const Family& family, const std::vector<const OwnStep*>& steps, bool zero_values,
                                    const std::vector<ChainPair>& chains);
