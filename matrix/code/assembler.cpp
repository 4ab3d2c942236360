/*
 * Turns a step's text into raw machine code, or reads it directly from hex. For text, it writes an
 * assembly file in a scratch directory, runs GNU as on it, then runs objcopy to pull out the .text
 * section as flat bytes. Both tools are started through posix_spawnp with standard error going to
 * one file, so a refusal can be reported by the tool's first "Error: " line. The scratch directory
 * lives for one call of assemble_step and is removed with everything in it when the call returns.
 * Every failure sets `why` and gives an empty vector.
 */
#include "matrix/code/assembler.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

// The process's environment, handed to each spawned tool so that it sees the same PATH and
// variables as this program.
extern char** environ;

namespace {

#if defined(__x86_64__)
// The assembler's mode flag matches the mode this program is built in, which is also the mode the
// decoder reads the bytes back in.
constexpr const char* mode_flag = "--64";
#else
constexpr const char* mode_flag = "--32";
#endif

// Runs a program found on the PATH with its standard error into a file;
// gives its exit status, or -1 where it could not be started (errno says
// why).
int run_program(const std::vector<std::string>& arguments, const std::filesystem::path& errors) {
    // These actions run in the child before the tool starts. Descriptor 2 is opened onto `errors`,
    // truncated so that only this run's messages are in it, and descriptor 1 goes to /dev/null.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // The pointers borrow from `arguments`, which outlives the spawn. The call's signature asks
    // for char*, hence the const_cast, and the list ends in the null pointer exec requires.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child;
    // posix_spawnp searches PATH for argv[0] and returns an error number instead of setting errno.
    // It is copied into errno so callers can test for ENOENT.
    const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        errno = failed;
        return -1;
    }
    int status = 0;
    // Retries when a signal interrupts the wait, so the child is reaped and its status read.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gives 128, which is nonzero, so callers treat it as a refusal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Reads the whole file in binary mode, with no newline translation; a file that cannot be opened
// gives an empty string.
std::string contents_of(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The assembler's first complaint, without its file and line.
std::string first_error(const std::string& errors) {
    // "step.s:1: Error: no such instruction" gives "no such instruction"; the 7 skips "Error: ".
    // With no such line, the result is the output's first line, or all of it where it has no
    // newline.
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("Error: ");
        if (at != std::string::npos) return line.substr(at + 7);
    }
    const std::size_t end = errors.find('\n');
    return errors.substr(0, end);
}

// A directory of its own for the assembler's files, removed with it.
class ScratchDirectory {
public:
    // Uses TMPDIR where it is set and non-empty, else /tmp. mkdtemp fills in the XXXXXX in place
    // and creates the directory; on failure path_ stays empty, which assemble_step checks.
    ScratchDirectory() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/simd-mix-step-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    // The error_code overload keeps the destructor from throwing when removal fails.
    ~ScratchDirectory() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    // Copies are deleted so that exactly one object removes the directory.
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace

std::vector<std::uint8_t> assemble_step(std::string_view text, bool att, std::string& why) {
    ScratchDirectory scratch;
    if (scratch.path().empty()) {
        why = "no directory for the assembler's files could be made";
        return {};
    }
    // Each ';' becomes a newline, so "pxor xmm0, xmm1;paddd xmm0, xmm2" gives two lines. The final
    // newline ends the last instruction's line.
    std::string source = att ? "" : ".intel_syntax noprefix\n";
    for (char c : text) source += c == ';' ? '\n' : c;
    source += '\n';
    const std::filesystem::path input = scratch.path() / "step.s", object = scratch.path() / "step.o",
                                bytes = scratch.path() / "step.bin", errors = scratch.path() / "errors";
    // The temporary stream is flushed and closed at the end of this statement, before as reads the
    // file.
    std::ofstream(input) << source;
    const int assembled = run_program({"as", mode_flag, "-o", object.string(), input.string()}, errors);
    // -1 means the tool never started; ENOENT from the spawn means it is not on the PATH.
    if (assembled < 0) {
        why = errno == ENOENT ? "GNU as is not installed (Debian's binutils has it)"
                              : "GNU as could not be started";
        return {};
    }
    if (assembled != 0) {
        why = "the assembler refuses it: " + first_error(contents_of(errors));
        return {};
    }
    // Copies only the .text section's raw bytes, with no file headers. The same errors file is
    // reused and truncated for this run.
    const int copied =
        run_program({"objcopy", "-O", "binary", "-j", ".text", object.string(), bytes.string()}, errors);
    // A missing objcopy is named as missing; any other failure, a failed start included, reports
    // objcopy's first complaint.
    if (copied != 0) {
        why = copied < 0 && errno == ENOENT ? "objcopy is not installed (Debian's binutils has it)"
                                            : "objcopy could not read the assembler's object: " +
                                                  first_error(contents_of(errors));
        return {};
    }
    const std::string code = contents_of(bytes);
    return {code.begin(), code.end()};
}

// `high` holds the first digit of a pair, or -1 between pairs. For "0x66,0f", the 0x is skipped, 6
// and 6 make 0x66, the comma passes, and 0 and f make 0x0f.
std::vector<std::uint8_t> bytes_of_hex(std::string_view text, std::string& why) {
    std::vector<std::uint8_t> bytes;
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    int high = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Separators are allowed only between whole pairs, so "6 6" is refused.
        if (c == ' ' || c == ',' || c == '\t') {
            if (high >= 0) {
                why = "a separator between the two digits of a byte";
                return {};
            }
            continue;
        }
        // A 0x or 0X prefix is skipped only where a pair would begin.
        if (high < 0 && c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            ++i;
            continue;
        }
        const int value = digit(c);
        if (value < 0) {
            why = std::string("'") + c + "' is no hex digit";
            return {};
        }
        if (high < 0) {
            high = value;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + value));
            high = -1;
        }
    }
    // A digit left over means the count was odd, as in "66 0".
    if (high >= 0) {
        why = "an odd number of hex digits in a byte";
        return {};
    }
    // Empty input, or input of separators only, gives an empty vector with this reason.
    if (bytes.empty()) why = "no bytes";
    return bytes;
}
