"""End-to-end checks of the built simd-mix-code, one case per call: steps of
the user's own, refused in one line, faulting in one line, listed and
measured as rows of their family's triangle.

Usage: code_end_to_end.py --program PATH --platform NAME [--emulator CMD] CASE

The figures are measurements: only their form is checked, never their size.
"""

import json
import sys

from case_runner import cases_in, check, run_case
from matrix_end_to_end import Program

PROGRAM = "simd-mix-code"


def area(program):
    return "rbx" if program.bits == 64 else "ebx"


def refused(program, arguments, line):
    status, output, stderr = program.run(*arguments)
    check(status == 2, f"{arguments}: exit status {status}")
    check(output == "", f"{arguments}: standard output {output[:200]!r}")
    check(stderr == line + "\n", f"{arguments}: standard error {stderr!r}, not {line!r}")


def case_refusals(program):
    b = area(program)
    big = "RBX" if program.bits == 64 else "EBX"
    for arguments, line in [
        (["--code", "vpaddd ymm0, ymm1, ymm2"],
         "--code 'vpaddd ymm0, ymm1, ymm2': `vpaddd ymm0, ymm1, ymm2` writes ymm0 without reading it: "
         "write `vpaddd ymm0, ymm0, ymm2`"),
        (["--code", "jmp ."], "--code 'jmp .': `jmp +0x00` is a branch: a step runs straight through"),
        (["--code", "ret"], "--code 'ret': `ret` is a return: a step runs straight through"),
        (["--code", "hlt"], "--code 'hlt': `hlt` is a system instruction: a step runs straight through"),
        (["--code", "mov ecx, 1"], "--code 'mov ecx, 1': `mov ecx, 0x01` writes ECX, which counts the loop's iterations"),
        (["--code", f"movaps xmm1, [{b}+4096]; addps xmm0, xmm1"],
         f"--code 'movaps xmm1, [{b}+4096]; addps xmm0, xmm1': `movaps xmm1, [{b}+0x1000]` reaches outside the 4 KiB "
         f"area at {big}"),
        (["--code", "frobnicate xmm0"],
         "--code 'frobnicate xmm0': the assembler refuses it: no such instruction: `frobnicate xmm0'"),
        (["--bytes", "66 0f f"], "--bytes '66 0f f': an odd number of hex digits in a byte"),
        (["--bytes", "0f 0b"], "--bytes '0f 0b': writes no vector register 0 (xmm0, ymm0 or zmm0), on which every chain "
                               "runs"),
    ]:
        refused(program, arguments, f"{PROGRAM}: {line}")
    # A family that --isa leaves out, and a partner the family lacks.
    refused(program, ["--isa", "avx2", "--code", "paddd xmm0, xmm1"],
            f"{PROGRAM}: --code 'paddd xmm0, xmm1': it belongs to the family sse, which --isa leaves out")
    status, _, stderr = program.run("--code", "paddd xmm0, xmm1", "--classes", "vaddps")
    check(status == 2 and stderr.count("\n") == 1 and "'vaddps'" in stderr, f"exit status {status}, {stderr!r}")
    # Options of their own that need a step, and one that takes a value alone.
    for arguments, line in [(["--att"], "--att needs --code or --bytes"),
                            (["--values", "one", "--code", "paddd xmm0, xmm1"], "--values takes zero alone"),
                            (["--movement", "--code", "paddd xmm0, xmm1"],
                             "--movement and your own steps exclude each other")]:
        refused(program, arguments, f"{PROGRAM}: {line}; try --help")


def case_faults(program):
    b = area(program)
    # An aligned load from an address that is not: it passes every check and
    # faults all the same, before anything is timed or printed.
    text = f"movaps xmm1, [{b}+8]; addps xmm0, xmm1"
    status, output, stderr = program.run("--code", text, "--classes", "none")
    check(status == 4 and output == "", f"exit status {status}, {output[:100]!r}")
    check(stderr == f"{PROGRAM}: code1 ('{text}') faulted alone, before anything was timed: segmentation fault "
                    "(SIGSEGV)\n", f"standard error {stderr!r}")
    # A division by the zero that --values zero gives, with a partner.
    text = "movd esi, xmm0; mov eax, 1; mov edx, 0; div esi; movd xmm0, eax"
    status, output, stderr = program.run("--values", "zero", "--code", text, "--code", "paddd xmm0, xmm1",
                                         "--classes", "none")
    check(status == 4 and output == "", f"exit status {status}")
    check(stderr == f"{PROGRAM}: code1 ('{text}') faulted alone, before anything was timed: arithmetic exception "
                    "(SIGFPE)\n", f"standard error {stderr!r}")


def listing_body(output, title):
    """The mnemonic and byte lines of the listing under `title`."""
    lines = output.split("\n")
    start = lines.index(title)
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith(("sse chain ", "transition "))),
               len(lines))
    # The summary lines differ: the built-in class's names the instruction,
    # the step's says it is your own.
    body = [line for line in lines[start + 1:end] if not line.strip().startswith("# ") or "xmm" in line]
    while body and body[-1] == "":
        body.pop()
    return body


def case_list(program):
    status, mine, stderr = program.run("--list", "--code", "paddd xmm0, xmm1", "--classes", "none")
    check(status == 0 and stderr == "", f"exit status {status}, {stderr!r}")
    status, theirs, _ = program.run("--list", "--isa", "sse", "--classes", "paddd", "--arithmetic")
    for length in (4, 12):
        own = listing_body(mine, f"sse chain code1 alone: {length} instructions per loop iteration")
        built_in = listing_body(theirs, f"sse chain paddd alone: {length} instructions per loop iteration")
        check(own == built_in and sum("paddd xmm0, xmm1" in line for line in own) == length,
              f"{length}: {own[:12]!r} against {built_in[:12]!r}")
    # Only the steps' chains are listed: no transitions, no movement.
    check("transition " not in mine and "data movement" not in mine, "other chains listed")


def case_json(program):
    status, output, stderr = program.run("--json", "--code", "paddd xmm0, xmm1", "--code",
                                         "movd eax, xmm0; movd xmm0, eax", "--classes", "paddd,addps")
    check(status in (0, 3) and stderr == "", f"exit status {status}, {stderr!r}")
    data = json.loads(output)
    check("transitions" not in data and "movement" not in data, f"keys {list(data)}")
    [family] = data["families"]
    check(family["name"] == "sse" and family["values"] == "chain", f"{family['name']}, {family.get('values')}")
    names = [entry["name"] for entry in family["classes"]]
    check(names == ["paddd", "addps", "code1", "code2"], f"classes {names}")
    code2 = family["classes"][3]
    check(code2["own"] is True and code2["given"] == "movd eax, xmm0; movd xmm0, eax", f"{code2.get('given')!r}")
    check(code2["instructions"] == ["movd eax, xmm0", "movd xmm0, eax"], f"{code2['instructions']}")
    check(code2["bytes"] == ["66 0F 7E C0", "66 0F 6E C0"], f"{code2['bytes']}")
    check(code2["mxcsr_flags"] == [], f"{code2['mxcsr_flags']}")
    pairs = [(trip["first"], trip["second"]) for trip in family["round_trips"]]
    check(pairs == [("paddd", "code1"), ("addps", "code1"), ("paddd", "code2"), ("addps", "code2"),
                    ("code1", "code2")], f"round trips {pairs}")


def case_report(program):
    lines = program.measured("--code", "vpaddd ymm0, ymm0, ymm1", "--classes", "vpaddd,vaddps", "--values", "zero")
    check(lines[0].startswith(f"{PROGRAM} on "), f"first line {lines[0]!r}")
    check("avx2: AVX2 and FMA, 256 bits on YMM" in lines, "no avx2 heading")
    at = lines.index("your own steps, each a row of the triangle below (every register they read starts from zero):")
    check(lines[at + 1] == "  code1: 'vpaddd ymm0, ymm0, ymm1', read back as vpaddd ymm0, ymm0, ymm1 (C5 FD FE C1)",
          f"{lines[at + 1]!r}")
    # The triangle holds the step's row alone, against both partners.
    head = next(i for i, line in enumerate(lines) if line.startswith("* marks a cell"))
    check(lines[head + 1].split() == ["vpaddd", "vaddps"], f"{lines[head + 1]!r}")
    check(lines[head + 2].split()[0] == "code1" and lines[head + 3] == "", f"{lines[head + 2:head + 4]!r}")
    check(lines[-1] == "no chain of your steps set the MXCSR's denormal or underflow flag", f"{lines[-1]!r}")
    # A step that makes the chain's value a denormal single and back: the
    # MXCSR's flag marks its latency, and a line names its chain.
    lines = program.measured("--code", "psrld xmm0, 8; addps xmm0, xmm1; pslld xmm0, 8", "--classes", "none")
    latency = next(line for line in lines if line.startswith("  code1 "))
    check(latency.endswith("  (denormal)"), f"{latency!r}")
    check(lines[-2:] == ["chains whose run set the MXCSR's denormal or underflow flag, whose figures may hold "
                         "microcode assists:", "  code1 alone: denormal"], f"{lines[-2:]!r}")


if __name__ == "__main__":
    sys.exit(run_case(cases_in(globals()), Program, errors=(json.JSONDecodeError, KeyError, ValueError)))
