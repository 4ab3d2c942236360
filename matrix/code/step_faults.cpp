/*
 * Turns a hardware fault during a user's step into one line on stderr and a fixed exit status.
 * arm_step_faults copies the line into a static buffer, cut to 1024 bytes, and installs on_fault
 * for four signals on its first call only; later calls only replace the line. The handler uses
 * only write and _exit. probe_mxcsr clears the MXCSR exception flags, runs a routine, and returns
 * the flags the routine raised.
 */
#include "matrix/code/step_faults.hpp"

#include <signal.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <cstring>

namespace {

// Written before the run, read by the handler, which may call nothing but
// what is safe in a signal handler.
char fault_line[1024];
std::size_t fault_line_size = 0;

void write_all(const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(2, text, size);
        // An error or a zero-byte write ends output at once rather than retrying forever.
        if (written <= 0) return;
        text += written;
        size -= static_cast<std::size_t>(written);
    }
}

void on_fault(int signal) {
    write_all(fault_line, fault_line_size);
    const std::string_view name = fault_name(signal);
    write_all(name.data(), name.size());
    write_all("\n", 1);
    _exit(step_fault_status);
}

constexpr int faults[] = {SIGILL, SIGSEGV, SIGBUS, SIGFPE};

}  // namespace

std::string_view fault_name(int signal) {
    switch (signal) {
        case SIGILL: return "illegal instruction (SIGILL)";
        case SIGSEGV: return "segmentation fault (SIGSEGV)";
        case SIGBUS: return "bus error (SIGBUS)";
        case SIGFPE: return "arithmetic exception (SIGFPE)";
        default: return "a fault";
    }
}

void arm_step_faults(const std::string& line) {
    fault_line_size = std::min(line.size(), sizeof fault_line);
    std::memcpy(fault_line, line.data(), fault_line_size);
    // A function-local static makes the handlers install once, however often the line is re-armed.
    static const bool armed = [] {
        struct sigaction action {};
        action.sa_handler = on_fault;
        sigemptyset(&action.sa_mask);
        for (int signal : faults) sigaction(signal, &action, nullptr);
        return true;
    }();
    (void)armed;
}

std::uint32_t probe_mxcsr(TimedRun routine) {
    constexpr std::uint32_t flags = 0x3F;
    _mm_setcsr(_mm_getcsr() & ~flags);
    routine();
    const std::uint32_t set = _mm_getcsr() & flags;
    // The flags are cleared again so that later code does not see the probe's flags.
    _mm_setcsr(_mm_getcsr() & ~flags);
    return set;
}

