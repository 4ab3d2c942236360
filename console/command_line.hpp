#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
}

// The programs' options, parsed by CLI11: `--opt value` and `--opt=value`
// alike, -h and --help. A bad option is answered in one line on standard
// error, "PROGRAM: WHY; try --help", and exit status 2. CLI11's header costs
// seconds in every file that reads it: only command_line.cpp does.
class CommandLine {
public:
    // A program's parser: -h and --help as a flag of its own, set in `help`,
    // so that each program prints its own usage, and every word that is no
    // option kept for parse to refuse by name.
    CommandLine(const char* program, bool& help);
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    void add_flag(const std::string& name, bool& value);

    // An option that takes a value, where a second one replaces the first, as
    // the programs always took them; `needs` says what it takes ("a list of
    // names"), for the line that refuses it without one.
    void add_value_option(const std::string& name, std::string& value, const std::string& needs);

    // An option that may be given again and again, each time with one value,
    // kept in order.
    void add_repeated_option(const std::string& name, std::vector<std::string>& values, const std::string& needs);

    // How often the option NAME was given, once parsed.
    std::size_t count(const std::string& name) const;

    // Parses the command line; empty where it is good, else why not: an
    // unknown option by name, an option without the value it needs.
    std::string parse(int argc, char** argv);

private:
    std::unique_ptr<CLI::App> app;
};

// Writes the one line that refuses a bad option and gives exit status 2.
int refuse_option(const std::string& why);
