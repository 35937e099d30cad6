"""What the table generators share: reading a property's code points out of a Unicode
data file, folding code points into ranges, and writing C++ array rows four to a line."""
import re


def property_points(path, name):
    """The code points listed for property `name` in a file such as
    DerivedCoreProperties.txt."""
    points = set()
    pattern = re.compile(r"^([0-9A-F]+)(?:\.\.([0-9A-F]+))?\s*;\s*" + name + r"\b")
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = pattern.match(line)
            if m:
                lo = int(m.group(1), 16)
                hi = int(m.group(2), 16) if m.group(2) else lo
                points.update(range(lo, hi + 1))
    return points


def ranges(points):
    out = []
    for cp in sorted(points):
        if out and out[-1][1] == cp - 1:
            out[-1][1] = cp
        else:
            out.append([cp, cp])
    return out


def emit_pairs(declaration, pairs):
    """`declaration` = { {0xA, 0xB}, ... }; with four pairs to a line."""
    lines = [f"{declaration} = {{"]
    row = []
    for a, b in pairs:
        row.append(f"{{0x{a:X}, 0x{b:X}}}")
        if len(row) == 4:
            lines.append("    " + ", ".join(row) + ",")
            row = []
    if row:
        lines.append("    " + ", ".join(row) + ",")
    lines.append("};")
    return "\n".join(lines)


def emit_ranges(name, rs):
    return emit_pairs(f"constexpr CodePointRange {name}[]", rs)
