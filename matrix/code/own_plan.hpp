#pragma once

#include <memory>
#include <string>
#include <vector>

#include "matrix/arithmetic/triangle_report.hpp"
#include "matrix/code/own_steps.hpp"
#include "matrix/plan.hpp"

// What the user asked of their own steps.
struct OwnRequest {
    // --code texts, then --bytes hex, in the order given.
    std::vector<std::string> codes;
    std::vector<std::string> bytes;
    bool att = false;
    bool zero_values = false;
};

// The steps, their families' tables with them as rows, and a plan for each
// such family.
struct OwnRun {
    std::vector<std::unique_ptr<OwnStep>> steps;
    std::vector<std::unique_ptr<OwnTable>> tables;
    std::vector<FamilyPlan> plans;
};

// Assembles or reads each step, reads it back, checks it and makes its
// family's plan: the step's built-in partners are the family's classes that
// `request.classes` names (all where it names none; none for "none"). Sets
// `refusal` to the one line that says why a step or option is refused, and
// gives nothing.
OwnRun plan_own_steps(const OwnRequest& own, const PlanRequest& request, const CpuidAnswers& answers,
                      std::string& refusal);

// Runs each chain that holds a step once, before anything is timed: a
// fault ends the program there with a line that names the step and its
// partner. Gives the MXCSR's flags after each run. Then arms the line for a
// fault while the chains are timed.
std::vector<std::pair<ChainPair, std::uint32_t>> probe_own_chains(const FamilyPlan& plan);
