#!/usr/bin/env python3
"""Checks every printf and fprintf format of the unit programs' sources
against the conversions port/'s printf knows (port/unit_libc.h,
port/formatted_output.c): %d %i %u %x %X %c %s %%, the flags 0 and -, a
width, and l before d i u x X. Port's printf writes any other conversion as it
stands, on the unit only, so a format it cannot print must fail here, on every
build, rather than show on a board.

A format must be a string literal (adjacent literals and the branches of ?:
count); one held in a variable cannot be checked and fails too.

Usage: check_unit_formats.py SOURCE...   prints each bad format; exit 1 if any
"""
import re
import sys

# One conversion as port_format reads it; "%%" alone, with nothing between.
CONVERSION = re.compile(r"%(?:%|[0-]*[0-9]*(?:l?[diuxX]|[cs]))")
# Where a conversion starts: a '%' and whatever port_format would read of it.
ANY_CONVERSION = re.compile(r"%[^a-zA-Z%]*[hlLjzt]*[a-zA-Z%]?")

TOKEN = re.compile(
    r"""(?P<comment>//[^\n]*|/\*.*?\*/)
      | (?P<string>"(?:\\.|[^"\\\n])*")
      | (?P<char>'(?:\\.|[^'\\\n])+')
      | (?P<ident>[A-Za-z_][A-Za-z_0-9]*)
      | (?P<space>\s+)
      | (?P<punct>::|.)""",
    re.VERBOSE | re.DOTALL,
)

# The argument that holds the format, by function.
FORMAT_ARGUMENT = {"printf": 0, "fprintf": 1}


def tokens(text):
    line = 1
    for match in TOKEN.finditer(text):
        kind = match.lastgroup
        if kind not in ("comment", "space"):
            yield kind, match.group(), line
        line += match.group().count("\n")


def decode(literal):
    body = literal[1:-1]
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), body)


def call_arguments(toks, start):
    """The arguments of the call whose '(' is toks[start], each a token list."""
    arguments, current, depth = [], [], 0
    for kind, value, line in toks[start:]:
        if value in "([{" and kind == "punct":
            depth += 1
            if depth == 1:
                continue
        elif value in ")]}" and kind == "punct":
            depth -= 1
            if depth == 0:
                arguments.append(current)
                return arguments
        elif value == "," and kind == "punct" and depth == 1:
            arguments.append(current)
            current = []
            continue
        current.append((kind, value, line))
    return arguments


def formats_of(argument):
    """The format texts an argument can be: runs of adjacent literals."""
    texts, run = [], None
    for kind, value, _ in argument:
        if kind == "string":
            run = (run or "") + decode(value)
        else:
            if run is not None:
                texts.append(run)
            run = None
    if run is not None:
        texts.append(run)
    return texts


def problems_in(path, text):
    if "printf" not in text:
        return []  # the generated glyph tables, for one, are long
    toks = list(tokens(text))
    found = []
    for i, (kind, value, line) in enumerate(toks):
        if kind != "ident" or value not in FORMAT_ARGUMENT:
            continue
        if i + 1 >= len(toks) or toks[i + 1][1] != "(":
            continue
        if i > 0 and toks[i - 1][1] in (".", "->"):
            continue  # a member of something else
        if i > 0 and toks[i - 1][0] == "ident" and toks[i - 1][1] != "return":
            continue  # a declaration: a type names it
        arguments = call_arguments(toks, i + 1)
        index = FORMAT_ARGUMENT[value]
        if len(arguments) <= index:
            continue  # a declaration or a mention, not a call
        texts = formats_of(arguments[index])
        if not texts:
            found.append(f"{path}:{line}: {value} format is not a literal, so it cannot be checked")
        for format_text in texts:
            for conversion in ANY_CONVERSION.findall(format_text):
                if not CONVERSION.fullmatch(conversion):
                    found.append(
                        f"{path}:{line}: {value} conversion {conversion!r} is not one port's printf prints"
                    )
    return found


def main(paths):
    if not paths:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    problems = []
    for path in paths:
        with open(path, encoding="utf-8", errors="surrogateescape") as source:
            problems += problems_in(path, source.read())
    for problem in problems:
        print(problem)
    print(f"{len(paths)} sources, {len(problems)} bad formats")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
