/*
 * Builds the timed chain routines as machine code at run time. build_chains sizes one executable
 * region for a batch of routines, and ChainEmitter writes each routine into it as set-up, timed
 * frame, loop body, loop control and tear-down. The region is then sealed and the entries returned
 * in the routines' order. A routine whose set-up overruns the fixed loop offset records its moved
 * loop in a map that chain_loop_offset_of reads. Any emission error or failure to seal ends the
 * program.
 */
#include "matrix/builder/chain_builder.hpp"

#include <cstdio>
#include <cstdlib>
#include <list>
#include <map>

#include <xbyak/xbyak.h>

#include "clock/upper_state.hpp"
#include "matrix/builder/code_region.hpp"
#include "matrix/chain_values.hpp"
#include "matrix/movement/movement_forms.hpp"

// A user's step reaches this area through EBX/RBX, and its 64-byte alignment is what the header
// promises. set_up zeroes all of it before each run when the step asks for the area.
alignas(64) std::uint8_t step_area[step_area_bytes];

namespace {

// The routines whose loops moved, and where to.
std::map<TimedRun, std::size_t>& moved_loops() {
    // The map is keyed by entry address, and only routines whose loop offset differs from
    // chain_loop_offset appear in it.
    static std::map<TimedRun, std::size_t> loops;
    return loops;
}

// The bytes of a body, instruction after instruction.
std::vector<std::uint8_t> body_bytes_of(std::span<const Instruction> body) {
    // The same concatenation serves build_chains' size estimate and body's emission, so the
    // estimate counts exactly the body bytes that are emitted.
    std::vector<std::uint8_t> bytes;
    for (const Instruction& instruction : body) {
        for (std::uint8_t byte : instruction.encoding()) bytes.push_back(byte);
    }
    return bytes;
}

// The most that a routine adds to its body: the alignment before it, the
// set-up and frame before the loop, the loop control and tear-down after.
constexpr std::size_t routine_overhead = 64 + chain_loop_offset + 128;
// What a user's step's frame may add: saves, the area's zeroing, two dozen
// copies of registers, mask registers, cleared registers and restores.
constexpr std::size_t step_frame_overhead = 512;

// One routine after another into the region, each in its named parts.
class ChainEmitter : public Xbyak::CodeGenerator {
public:
    // Xbyak writes into the region's memory instead of allocating its own, and it raises an error
    // if the routines outgrow region.size(); build_chains catches that error.
    explicit ChainEmitter(CodeRegion& region) : CodeGenerator(region.size(), region.begin()) {}

    TimedRun emit(const ChainRoutine& routine) {
        // The padding comes before the entry, so each entry, and with the usual offset of 128 each
        // loop, starts on a 64-byte boundary. The padding is counted in routine_overhead's 64.
        align(64);
        const std::uint8_t* entry = getCurr();
        set_up(routine.set_up);
        const std::size_t offset = frame_head(entry, routine.iterations, routine.loop_may_move);
        if (offset != chain_loop_offset) moved_loops()[reinterpret_cast<TimedRun>(const_cast<std::uint8_t*>(entry))] = offset;
        Xbyak::Label loop;
        // The label is bound before the body, so jne returns to the body's first byte, at entry
        // plus offset, which is the address chain_loop reports.
        L(loop);
        body(routine.body);
        loop_control(loop);
        frame_tail();
        tear_down(routine.tear_down);
        return reinterpret_cast<TimedRun>(const_cast<std::uint8_t*>(entry));
    }

private:
#if defined(__x86_64__)
    const Xbyak::Reg64& slot_register() { return rbx; }
    const Xbyak::Reg64& scratch_register() { return rax; }
    const Xbyak::Reg64& stack_pointer() { return rsp; }
    const Xbyak::Reg64& string_register() { return rdi; }
    Xbyak::Reg64 general(int reg) { return Xbyak::Reg64(reg); }
    // The program's data, RIP-relative.
    Xbyak::RegRip at(const void* address) { return rip + address; }
#else
    const Xbyak::Reg32& slot_register() { return ebx; }
    const Xbyak::Reg32& scratch_register() { return eax; }
    const Xbyak::Reg32& stack_pointer() { return esp; }
    const Xbyak::Reg32& string_register() { return edi; }
    Xbyak::Reg32 general(int reg) { return Xbyak::Reg32(reg); }
    // The program's data, absolute.
    Xbyak::RegExp at(const void* address) { return Xbyak::RegExp(reinterpret_cast<std::size_t>(address)); }
#endif

    void move_in(ChainRegisters registers, int index, const void* address) {
        switch (registers) {
            // These are aligned moves, so each row of matrix_chain_values must sit on a boundary
            // of the register's width: 16 bytes for XMM, 32 for YMM, 64 for ZMM.
            case ChainRegisters::sse_xmm: movaps(Xbyak::Xmm(index), ptr[at(address)]); break;
            case ChainRegisters::vex_xmm: vmovaps(Xbyak::Xmm(index), ptr[at(address)]); break;
            case ChainRegisters::ymm: vmovaps(Xbyak::Ymm(index), ptr[at(address)]); break;
            case ChainRegisters::zmm: vmovaps(Xbyak::Zmm(index), ptr[at(address)]); break;
        }
    }
    void move_out(ChainRegisters registers, void* address) {
        switch (registers) {
            case ChainRegisters::sse_xmm: movaps(ptr[at(address)], xmm0); break;
            case ChainRegisters::vex_xmm: vmovaps(ptr[at(address)], xmm0); break;
            case ChainRegisters::ymm: vmovaps(ptr[at(address)], ymm0); break;
            case ChainRegisters::zmm: vmovaps(ptr[at(address)], zmm0); break;
        }
    }
    void form(const InstructionForm& form) {
        for (std::uint8_t byte : form.encoding) db(byte);
    }

    void set_up(const ChainSetUp& part) {
        const StepFrame* step = part.step;
        if (step != nullptr) {
            // The saved registers are pushed before the slot register, so tear_down pops them
            // after it and in reverse order.
            for (int reg : step->saved) push(general(reg));
        }
        if (part.slot) {
            // A step with an area gets step_area in place of movement_slot. The slot register is
            // pushed before it is overwritten.
            const void* slot = step != nullptr && step->area ? static_cast<const void*>(step_area) : movement_slot;
            push(slot_register());
#if defined(__x86_64__)
            lea(slot_register(), ptr[at(slot)]);
#else
            mov(slot_register(), reinterpret_cast<std::size_t>(slot));
#endif
        }
        if (step != nullptr && step->area) {
            // rep stosd from EBX: the area zeroed, EDI kept.
            push(string_register());
            mov(string_register(), slot_register());
            xor_(eax, eax);
            // ECX counts doublewords, 4096 / 4 = 1024 stores of a zero EAX starting at the area.
            // frame_head later reloads ECX with the iteration count, so this use of ECX does not
            // reach the loop.
            mov(ecx, static_cast<std::uint32_t>(step_area_bytes / 4));
            rep();
            stosd();
            pop(string_register());
        }
        if (part.clear == UpperClear::where_avx) {
            Xbyak::Label no_avx;
            // avx_usable is read when the routine runs: the jump skips vzeroupper when the byte is
            // zero, so the same code runs where AVX is absent.
            cmp(byte[at(&avx_usable)], 0);
            je(no_avx, T_SHORT);
            vzeroupper();
            L(no_avx);
        } else if (part.clear == UpperClear::always) {
            vzeroupper();
        }
        for (std::size_t reg = 0; reg < part.rows.size(); ++reg) {
            // Register n starts from row rows[n], so at most eight registers are loaded, the
            // number RegisterRows holds.
            move_in(part.registers, static_cast<int>(reg), &matrix_chain_values[part.rows[reg]]);
        }
        if (step != nullptr) {
            // The copies follow the loads, so register 9, for example, gets whatever register 1
            // holds after them (9 mod 8 = 1).
            for (int reg : step->copied) copy_register(part.registers, reg, reg % 8);
            // kxnorw of a mask register with itself sets its low sixteen bits, whatever the
            // register held before.
            for (int reg : step->masks) kxnorw(Xbyak::Opmask(reg), Xbyak::Opmask(reg), Xbyak::Opmask(reg));
            // In 64-bit mode, writing the 32-bit register also zeroes its upper half.
            for (int reg : step->cleared) xor_(Xbyak::Reg32(reg), Xbyak::Reg32(reg));
        }
        // The before form runs once, ahead of the first time stamp, so its cost stays outside the
        // timed frame.
        if (part.before != nullptr) form(*part.before);
    }

    void copy_register(ChainRegisters registers, int to, int from) {
        switch (registers) {
            case ChainRegisters::sse_xmm: movaps(Xbyak::Xmm(to), Xbyak::Xmm(from)); break;
            case ChainRegisters::vex_xmm: vmovaps(Xbyak::Xmm(to), Xbyak::Xmm(from)); break;
            case ChainRegisters::ymm: vmovaps(Xbyak::Ymm(to), Xbyak::Ymm(from)); break;
            case ChainRegisters::zmm: vmovaps(Xbyak::Zmm(to), Xbyak::Zmm(from)); break;
        }
    }

    void store_time_stamp(std::uint64_t& field) {
        auto* low = reinterpret_cast<std::uint8_t*>(&field);
        // rdtsc leaves the count in EDX:EAX. On this little-endian machine EAX goes to the field's
        // low four bytes and EDX to its high four.
        mov(dword[at(low)], eax);
        mov(dword[at(low + 4)], edx);
    }

    // From the first time stamp to the loop, which starts chain_loop_offset
    // bytes after the entry: the scratch block 80..111 bytes below the stack
    // pointer, 32-byte aligned, and the short jump over single-byte NOPs
    // that never run, written as bytes so that no assembler relaxes it.
    // Gives where the loop starts from the entry.
    std::size_t frame_head(const std::uint8_t* entry, std::uint32_t iterations, bool loop_may_move) {
        rdtsc();
        store_time_stamp(measurement_state.start);
        // For example, with the stack pointer at 0x1000: 0x1000 - 0x50 = 0xFB0, and clearing the
        // low five bits through AL gives 0xFA0, which is 96 bytes below.
        mov(scratch_register(), stack_pointer());
        sub(scratch_register(), 0x50);
        and_(al, 0xE0);
        mov(ecx, iterations);
        // The 2 counts the short jump's opcode and displacement bytes, so jump_end is where the
        // filler begins.
        const std::size_t jump_end = static_cast<std::size_t>(getCurr() - entry) + 2;
        std::size_t offset = chain_loop_offset;
        if (jump_end > offset) {
            if (!loop_may_move) throw Xbyak::Error(Xbyak::ERR_CODE_IS_TOO_BIG);
            // For example, a jump that ends at 150 bytes moves the loop to 192 and leaves 42 bytes
            // of filler.
            offset = (jump_end + 63) / 64 * 64;
        }
        const std::size_t filler = offset - jump_end;
        // The displacement equals the filler's length, so execution lands on the loop's first byte
        // and skips the NOPs.
        db(0xEB);
        db(static_cast<std::uint8_t>(filler));
        for (std::size_t i = 0; i < filler; ++i) db(0x90);
        return offset;
    }

    void body(const std::vector<Instruction>& instructions) {
        for (std::uint8_t byte : body_bytes_of(instructions)) db(byte);
    }

    // sub ecx, 1 and jne back: a short jump where it reaches, else a near one.
    void loop_control(const Xbyak::Label& loop) {
        sub(ecx, 1);
        jne(loop);
    }

    void frame_tail() {
        rdtsc();
        store_time_stamp(measurement_state.end);
    }

    void tear_down(const ChainTearDown& part) {
        // The result is stored after the end time stamp, so the store stays outside the timed
        // span.
        move_out(part.registers, &matrix_chain_result);
        if (part.clear) vzeroupper();
        if (part.after != nullptr) form(*part.after);
        if (part.step != nullptr) {
            // An EVEX vpxord on an XMM register zeroes the whole ZMM register, which reaches
            // registers 16 to 31 that vzeroupper leaves as they are.
            for (int reg : part.step->cleaned) vpxord(Xbyak::Xmm(reg), Xbyak::Xmm(reg), Xbyak::Xmm(reg));
        }
        // The slot register was pushed last in set_up, so it is popped first. The saved registers
        // follow, taken from the back of the list.
        if (part.slot) pop(slot_register());
        if (part.step != nullptr) {
            for (auto reg = part.step->saved.rbegin(); reg != part.step->saved.rend(); ++reg) pop(general(*reg));
        }
        ret();
    }
};

}  // namespace

std::size_t chain_loop_offset_of(TimedRun routine) {
    const auto found = moved_loops().find(routine);
    return found == moved_loops().end() ? chain_loop_offset : found->second;
}

std::vector<TimedRun> build_chains(std::span<const ChainRoutine> routines) {
    std::size_t size = 0;
    for (const ChainRoutine& routine : routines) {
        // Each routine is given 320 bytes of overhead (64 + 128 + 128) plus its body bytes, the
        // before form's length, and 512 more bytes with a step frame. For example, a 40-byte body
        // with neither extra reserves 360 bytes.
        size += routine_overhead + body_bytes_of(routine.body).size();
        if (routine.set_up.before != nullptr) size += routine.set_up.before->encoding.size;
        if (routine.set_up.step != nullptr) size += step_frame_overhead;
    }
    // The regions live as long as the program: the tables point into them.
    static std::list<CodeRegion> regions;
    // Each call adds a region to the static list. List nodes never move, so entries returned
    // earlier stay valid across later calls.
    CodeRegion* region = &regions.emplace_back(size, &measurement_state);
    std::vector<TimedRun> entries;
    entries.reserve(routines.size());
    try {
        ChainEmitter emitter(*region);
        for (const ChainRoutine& routine : routines) entries.push_back(emitter.emit(routine));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "simd-mix-matrix: cannot build a chain: %s\n", error.what());
        std::exit(1);
    }
    // Sealing happens only after every routine is written, and it makes the region
    // read-and-execute.
    if (!region->seal()) {
        std::fputs("simd-mix-matrix: cannot make the chains' memory executable\n", stderr);
        std::exit(1);
    }
    return entries;
}
