/*
 * Keeps one CLI11 App behind CommandLine, so that only this file reads CLI11's header. Each add_
 * call binds an option to the caller's own variable. parse fills those variables and turns any
 * failure into a one-line reason, and refuse_option prints that reason and gives exit status 2.
 */
#include "console/command_line.hpp"

#include <cstdio>
#include <vector>

#include <CLI/CLI.hpp>

#include "console/console_output.hpp"

CommandLine::CommandLine(const char* program, bool& help) : app(std::make_unique<CLI::App>("", program)) {
    // Called with no arguments, this drops CLI11's own help flag, which would throw on -h. The
    // flag added next only sets `help`.
    app->set_help_flag();
    app->add_flag("-h,--help", help);
    app->allow_extras();
}

CommandLine::~CommandLine() = default;

void CommandLine::add_flag(const std::string& name, bool& value) { app->add_flag(name, value); }

void CommandLine::add_value_option(const std::string& name, std::string& value, const std::string& needs) {
    app->add_option(name, value, needs)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void CommandLine::add_repeated_option(const std::string& name, std::vector<std::string>& values,
                                      const std::string& needs) {
    // One value each time it is given, which may hold blanks: a step's text.
    app->add_option(name, values, needs)->allow_extra_args(false)->take_all();
}

std::size_t CommandLine::count(const std::string& name) const { return app->count(name); }

std::string CommandLine::parse(int argc, char** argv) {
    try {
        app->parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // An option without its value: CLI11 names the option first.
        const std::string what = error.what();
        for (const CLI::Option* option : app->get_options()) {
            const std::string name = option->get_name();
            // This is a prefix test. Only options added with a `needs` text have a description, so
            // flags fall through to CLI11's own message.
            if (what.rfind(name + ":", 0) == 0 && !option->get_description().empty()) {
                return name + " needs " + option->get_description();
            }
        }
        return what;
    }
    const std::vector<std::string> extra = app->remaining();
    // allow_extras kept unknown words instead of throwing, and only the first of them is named.
    if (!extra.empty()) return "unknown option '" + extra.front() + "'";
    return "";
}

int refuse_option(const std::string& why) {
    std::fprintf(stderr, "%s: %s; try --help\n", program_name, why.c_str());
    return 2;
}
