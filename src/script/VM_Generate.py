#!/usr/bin/env python3
"""Writes the VM's generated sources from its one definition.

    VM_Generate.py VM_Instructions.def OUTDIR

OUTDIR/script/ receives:
  VM_Opcodes.gen.h      the format's names, operand sizes and known opcodes,
                        the quickened copy's opcodes and their names
  VM_QuickRecords.gen.h one record type per fused form (its decoded operands)
  VM_Patterns.gen.inc   the quickener's matchers and record writers
  VM_Loops.gen.inc      both forms of the run loop and the chained forms

The definition's syntax is described at its top. A file is rewritten only
when its text changes, so an unchanged output does not rebuild its users.
"""
import os
import re
import sys


class DefError(Exception):
    pass


# ---- reading the definition ----------------------------------------------------

class Def:
    def __init__(self):
        self.types = []        # (code, suffix, operand bytes)
        self.ops = []          # (opcode, mnemonic, label)
        self.handlers = []     # (label, where, body); where: both, sealed, checked
        self.templates = {}    # name -> body
        self.typed = []        # (label, [(opcode, t1, t2)], body, subst)
        self.families = {}     # name -> Family
        self.fused = []        # Form
        self.singles = []      # Single


class Family:
    def __init__(self, name, kind, members):
        self.name = name
        self.kind = kind          # arith, arithk, cmp, mas
        self.members = members    # [(member, opcode constant)]


class Form:
    def __init__(self, name, families, chain, expr, sink, trailing, pattern, body, line):
        self.name = name
        self.families = families  # [Family]
        self.chain = chain
        self.expr = expr          # parsed expression or None
        self.sink = sink          # (kind, local) or None
        self.trailing = trailing  # ["b?"]
        self.pattern = pattern    # element list (explicit forms, and derived ones once derived)
        self.body = body          # explicit body or None
        self.line = line
        self.opcode = None


class Single:
    def __init__(self, name, element, word, body):
        self.name = name
        self.element = element
        self.word = word
        self.body = body
        self.opcode = None


TYPE_CODES = {"d": 0, "f": 1, "i": 2, "l": 3, "b": 4, "v": 5, "s": 6, "e": 15}
TYPE_CONST = {"d": "VMT_DOUBLE", "f": "VMT_FLOAT", "i": "VMT_INT", "l": "VMT_LONG", "b": "VMT_BOOL",
              "v": "VMT_VAR", "s": "VMT_STRING", "e": "VMT_NONE"}
FAMILY_KINDS = ("arith", "arithk", "cmp", "mas")
# The opcodes the format leaves unused, which the quickened copy's words take.
QUICK_FIRST, QUICK_LAST = 0x17, 0x3F


def read_def(path):
    d = Def()
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0

    def block(start):
        body = []
        j = start
        while j < len(lines):
            if lines[j].strip() == "}}":
                return "\n".join(body), j + 1
            body.append(lines[j])
            j += 1
        raise DefError(f"{path}:{start}: a block that does not end")

    while i < len(lines):
        line = lines[i]
        number = i + 1
        i += 1
        text = line.strip()
        if not text or text.startswith("#"):
            continue
        body = None
        if text.endswith("{{"):
            text = text[:-2].strip()
            body, i = block(i)
        try:
            parse_statement(d, text, body, number)
        except DefError as e:
            raise DefError(f"{path}:{number}: {e}")
    return d


def parse_statement(d, text, body, number):
    word = text.split()[0]
    rest = text[len(word):].strip()
    if word == "type":
        parts = rest.split()
        if len(parts) != 3:
            raise DefError("type CODE SUFFIX OPERAND_BYTES")
        d.types.append((int(parts[0], 16), parts[1], int(parts[2])))
    elif word == "op":
        parts = rest.split()
        if len(parts) != 3:
            raise DefError("op OPCODE MNEMONIC LABEL")
        d.ops.append((int(parts[0], 16), parts[1], parts[2]))
    elif word == "handler":
        parts = rest.split()
        where = parts[1] if len(parts) > 1 else "both"
        if body is None or where not in ("both", "sealed", "checked"):
            raise DefError("handler LABEL [sealed|checked] {{")
        d.handlers.append((parts[0], where, body))
    elif word == "template":
        if body is None:
            raise DefError("template NAME {{")
        d.templates[rest] = body
    elif word == "typed":
        parse_typed(d, rest, body)
    elif word == "family":
        m = re.match(r"(\w+)\s+(\w+)\s*=\s*(.*)$", rest)
        if not m or m.group(2) not in FAMILY_KINDS:
            raise DefError("family NAME KIND = MEMBER=OPCODE ...")
        members = [tuple(x.split("=")) for x in m.group(3).split()]
        d.families[m.group(1)] = Family(m.group(1), m.group(2), members)
    elif word == "fused":
        d.fused.append(parse_fused(d, rest, body, number))
    elif word == "single":
        m = re.match(r"(\w+)\s*:\s*(.*?)\s*=>\s*(.*)$", rest)
        if not m or body is None:
            raise DefError("single NAME : ELEMENT => WORD {{")
        d.singles.append(Single(m.group(1), parse_element(m.group(2)), m.group(3), body))
    else:
        raise DefError(f"unknown statement {word}")


def parse_typed(d, rest, body):
    """typed MN... : TYPES... = TEMPLATE, or typed MN.T1.T2... LABEL {{ body }}."""
    by_name = {mn: op for op, mn, _ in d.ops}
    plain = {op: label for op, _, label in d.ops}
    if "=" in rest:
        m = re.match(r"(.*?):(.*?)=\s*(\w+)$", rest)
        if not m:
            raise DefError("typed MNEMONIC... : TYPES... = TEMPLATE")
        template = d.templates.get(m.group(3))
        if template is None:
            raise DefError(f"no template {m.group(3)}")
        for mn in m.group(1).split():
            for types in m.group(2).split():
                t1, t2 = types.split(".")
                op = by_name[mn]
                label = f"{mn.upper()}_{t1.upper()}_{t2.upper()}"
                subst = {"$OPCODE": f"OP_{mn.upper()}", "$PAIR": f"Pair({TYPE_CONST[t2]}, {TYPE_CONST[t1]})",
                         "$PLAIN": plain[op]}
                d.typed.append((label, [(op, t1, t2)], template, subst))
        return
    parts = rest.split()
    if body is None or len(parts) < 2:
        raise DefError("typed MNEMONIC.T1.T2... LABEL {{")
    forms = []
    for spec in parts[:-1]:
        mn, t1, t2 = spec.split(".")
        forms.append((by_name[mn], t1, t2))
    d.typed.append((parts[-1], forms, body, {}))


# ---- expressions and patterns -------------------------------------------------

def tokenize(text):
    return re.findall(r"\+-|\$2|\$|\(|\)|[A-Z][A-Za-z0-9]*", text)


def parse_expr(text):
    tokens = tokenize(text)
    pos = [0]

    def peek():
        return tokens[pos[0]] if pos[0] < len(tokens) else None

    def take():
        t = peek()
        pos[0] += 1
        return t

    def primary():
        t = take()
        if t == "(":
            e = binary()
            if take() != ")":
                raise DefError(f"a ( without its ) in {text}")
            return e
        if t is None or not re.match(r"^(L\d|A\d|K|T|T2|E2|E1)$", t):
            raise DefError(f"not a leaf: {t} in {text}")
        return ("leaf", t)

    def binary():
        left = primary()
        while peek() in ("$", "$2", "+-"):
            op = take()
            left = ("op", op, left, primary())
        return left

    e = binary()
    if peek() is not None:
        raise DefError(f"left over in {text}: {tokens[pos[0]:]}")
    return e


def parse_fused(d, rest, body, number):
    m = re.match(r"(\w+)((?:\s+\w+)*)\s*:\s*(.*)$", rest)
    if not m:
        raise DefError("fused NAME [FAMILY...] [chain] : ...")
    name = m.group(1)
    words = m.group(2).split()
    chain = "chain" in words
    families = []
    for w in words:
        if w == "chain":
            continue
        if w not in d.families:
            raise DefError(f"no family {w}")
        families.append(d.families[w])
    spec = m.group(3)
    if body is not None:
        return Form(name, families, chain, None, None, [], parse_pattern(spec), body, number)
    m2 = re.match(r"(.*?)->\s*(\w+)\s*(L\d)?\s*(?:;\s*(.*))?$", spec)
    if not m2:
        raise DefError("EXPRESSION -> SINK [; TRAILING]")
    expr = parse_expr(m2.group(1))
    sink = (m2.group(2), m2.group(3))
    if sink[0] not in ("push", "top", "store", "branch") or (sink[0] == "store") != (sink[1] is not None):
        raise DefError(f"unknown sink {m2.group(2)}")
    trailing = [t.strip() for t in (m2.group(4) or "").split(";") if t.strip()]
    for t in trailing:
        if t != "b?":
            raise DefError(f"unknown trailing element {t}")
    return Form(name, families, chain, expr, sink, trailing, None, None, number)


def split_top(text, sep):
    """Splits at sep outside parentheses."""
    parts, depth, cur = [], 0, ""
    for ch in text:
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
        if ch == sep and depth == 0:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    parts.append(cur)
    return [p.strip() for p in parts if p.strip()]


def parse_pattern(text):
    return [parse_element(e) for e in split_top(text, ";")]


def parse_element(text):
    """An element: a dict with its kind and fields."""
    text = text.strip()
    e = {"text": text}
    m = re.match(r"^\?(\w+):(.*)$", text)
    if m:
        inner = parse_element(m.group(2))
        inner["optional"] = m.group(1)
        return inner
    m = re.match(r"^(.*)@(\w+)$", text)
    if m:
        inner = parse_element(m.group(1))
        inner["end"] = m.group(2)
        return inner
    m = re.match(r"^b\s*=>\s*\((.*)\)$", text)
    if m:
        return {"kind": "jumpinto", "sub": parse_pattern(m.group(1)), "text": text}
    if text == "b":
        return {"kind": "jump", "text": text}
    if text == "bf|bt":
        return {"kind": "branch", "text": text}
    m = re.match(r"^push\.v (L\d|A\d|B|V)$", text)
    if m:
        name = m.group(1)
        kind = {"L": "local", "A": "arg", "B": "builtin", "V": "selfvar"}[name[0]]
        return {"kind": kind, "op": "OP_PUSH", "name": name, "text": text}
    m = re.match(r"^pop\.v\.(v|\*) (L\d|V)$", text)
    if m:
        name = m.group(2)
        return {"kind": "local" if name[0] == "L" else "selfvar", "op": "OP_POP", "any": m.group(1) == "*",
                "name": name, "text": text}
    if text == "push K":
        return {"kind": "const", "text": text}
    if text == "push.e S":
        return {"kind": "step", "text": text}
    if text == "push.s":
        return {"kind": "word", "op": "OP_PUSH", "t1": "s", "t2": None, "text": text}
    if text == "push.v[]":
        return {"kind": "element", "op": "OP_PUSH", "text": text}
    if text == "pop.v.*[]":
        return {"kind": "element", "op": "OP_POP", "text": text}
    m = re.match(r"^index2 (L\d) (L\d)$", text)
    if m:
        return {"kind": "index2", "i": m.group(1), "j": m.group(2), "text": text}
    m = re.match(r"^index1 (L\d)$", text)
    if m:
        return {"kind": "index1", "i": m.group(1), "text": text}
    if text == "call S":
        return {"kind": "call", "text": text}
    if text == "call B":
        return {"kind": "builtincall", "text": text}
    m = re.match(r"^args (\d+)$", text)
    if m:
        return {"kind": "args", "max": int(m.group(1)), "text": text}
    if text == "popenv":
        return {"kind": "withstep", "text": text}
    m = re.match(r"^(\$2?)\.(\w)\.(\w)$", text)
    if m:
        return {"kind": "family", "which": 0 if m.group(1) == "$" else 1, "t1": m.group(2), "t2": m.group(3),
                "text": text}
    m = re.match(r"^add\|sub\.(\w)\.(\w)$", text)
    if m:
        return {"kind": "addsub", "t1": m.group(1), "t2": m.group(2), "text": text}
    m = re.match(r"^(\w+)\.(\w)\.(\w)$", text)
    if m:
        return {"kind": "word", "mnemonic": m.group(1), "t1": m.group(2), "t2": m.group(3), "text": text}
    raise DefError(f"not a pattern element: {text}")


def derive_pattern(form):
    """The bytecode a form's expression and sink compile to, in postfix order,
    and the leaves' order of evaluation."""
    elements = []
    used = set()

    def names(e):
        if e[0] == "leaf":
            if e[1][0] == "L":
                used.add(e[1])
        else:
            names(e[2])
            names(e[3])

    names(form.expr)
    if form.sink[1]:
        used.add(form.sink[1])

    def fresh():
        n = 0
        while f"L{n}" in used:
            n += 1
        used.add(f"L{n}")
        return f"L{n}"

    def emit(e):
        """Appends e's code; returns its entry type letter."""
        if e[0] == "leaf":
            leaf = e[1]
            if leaf[0] == "L":
                elements.append(parse_element(f"push.v {leaf}"))
                return "v"
            if leaf[0] == "A":
                elements.append(parse_element(f"push.v {leaf}"))
                return "v"
            if leaf == "K":
                elements.append(parse_element("push K"))
                return "K"
            if leaf in ("T", "T2"):
                return "v"
            if leaf == "E2":
                i, j = fresh(), fresh()
                e[1:] = [leaf, i, j]
                elements.append(parse_element(f"index2 {i} {j}"))
                elements.append(parse_element("push.v[]"))
                return "v"
            if leaf == "E1":
                i = fresh()
                e[1:] = [leaf, i]
                elements.append(parse_element(f"index1 {i}"))
                elements.append(parse_element("push.v[]"))
                return "v"
        _, op, left, right = e
        tl = emit(left)
        tr = emit(right)
        if tl == "K":
            raise DefError(f"{form.name}: a constant on the left")
        if op == "+-":
            elements.append(parse_element(f"add|sub.{tr}.{tl}"))
        else:
            elements.append(parse_element(f"{op}.{tr}.{tl}"))
        return "v"

    # Leaves are lists so that an element leaf can note its index locals.
    def listify(e):
        if e[0] == "leaf":
            return ["leaf", e[1]]
        return ["op", e[1], listify(e[2]), listify(e[3])]

    form.expr = listify(form.expr)
    emit(form.expr)
    kind, local = form.sink
    if kind == "store":
        elements.append(parse_element(f"pop.v.v {local}"))
    elif kind == "branch":
        elements.append(parse_element("bf|bt"))
    for t in form.trailing:
        if t == "b?":
            elements.append({"kind": "jump", "optional": "", "text": "b?"})
    form.pattern = elements


def fixed_next(form):
    """Bytes from the fused word to the word after its sequence when every
    element of the pattern has one length, else 0 (the fused word's
    immediate says). A handler that adds a constant to its own place keeps
    the next word's address off the load of its word: a chain of fused
    words then runs at one add a step, not at a load's latency."""
    sizes = {"local": 8, "arg": 8, "selfvar": 8, "builtin": 8, "index2": 44, "index1": 16, "element": 8,
             "family": 4, "addsub": 4, "step": 4}
    at = 0
    for e in form.pattern:
        if "optional" in e or e["kind"] not in sizes:
            return 0
        at += sizes[e["kind"]]
    return at


def k_base(form):
    """For a derived form that goes on to its next word and whose pattern has
    one constant and otherwise one length: the length without the constant.
    The constant's push is 4, 8 or 12 bytes; its width is part of the word's
    type byte (kVMQuickWidthShift), each width's dispatch entry setting the
    length before the shared handler, so the next word's place again comes
    from the dispatch, not from a load of the word. None for other forms."""
    if form.body is not None or form.sink is None or form.sink[0] == "branch":
        return None
    consts = [e for e in form.pattern if e["kind"] == "const"]
    if len(consts) != 1 or "optional" in consts[0]:
        return None
    rest = [e for e in form.pattern if e["kind"] != "const"]
    probe = Form(form.name, [], False, None, None, [], rest, None, form.line)
    base = fixed_next(probe)
    if not base:
        return None
    return base


# A fused word's type byte: the handler's index in its low VARIANT_BITS, then
# for a form that hands its real on whether the word it hands to takes it
# (CHAIN_SHIFT, set by the quickener once the copy's words are known), and
# for a form with a constant the constant's width code (0, 1, 2 for a push
# of 4, 8, 12 bytes) from K_WIDTH_SHIFT.
VARIANT_BITS = 5
CHAIN_SHIFT = 5
K_WIDTH_SHIFT = 6
K_WIDTHS = (4, 8, 12)


def chain_bit(form):
    """Whether the form's handler reads the chain bit of its word: a derived
    form handing its real on (its next word is known when the copy is made)."""
    return form.body is None and form.sink is not None and form.sink[0] in ("push", "top")


def type_bytes(form, v):
    """Every type byte a word of the form's variant v may carry, as C++
    expressions, each with the width entry's label suffix ("" for none)."""
    chains = ("", " | 1u << kVMQuickChainShift") if chain_bit(form) else ("",)
    if k_base(form) is None:
        widths = [("", "")]
    else:
        widths = [(f" | {w}u << kVMQuickWidthShift", f"_K{width}") for w, width in enumerate(K_WIDTHS)]
    return [(f"{v}u{bits}{chained}", suffix) for bits, suffix in widths for chained in chains]


# ---- the record of a fused form ---------------------------------------------------

def form_names(form):
    """The form's optional flags and end marks in order of appearance: the
    binding keeps them by index (b.with[i], b.mark[i])."""
    withs, marks = [], []

    def walk(elements):
        for e in elements:
            if e.get("optional"):
                withs.append(e["optional"])
            if e.get("end"):
                marks.append(e["end"])
            if e["kind"] == "jumpinto":
                walk(e["sub"])

    walk(form.pattern)
    return withs, marks


def record_fields(form):
    """The record's fields: [(C type, name)], widest first."""
    fields = {}

    def add(ctype, name):
        fields[name] = ctype

    def walk(elements, top):
        for e in elements:
            k = e["kind"]
            if k == "local":
                add("uint8_t", "slot" + e["name"][1:])
            elif k == "arg":
                add("uint8_t", "arg" + e["name"][1:])
            elif k == "const":
                add("double", "k")
                if any(f.kind == "arithk" for f in form.families):
                    add("int32_t", "kInt")
            elif k == "step":
                add("double", "step")
            elif k == "addsub":
                if not any(x["kind"] == "step" for x in elements):
                    add("double", "sign")
            elif k == "branch":
                add("int32_t", "ifTrue")
                add("int32_t", "ifFalse")
            elif k == "jump":
                if e.get("optional") is not None:
                    add("uint32_t", "branches")
            elif k == "jumpinto":
                add("int32_t", "resume")
                walk(e["sub"], False)
            elif k in ("index2", "index1"):
                add("int16_t", "instance")
                add("uint8_t", "slot" + e["i"][1:])
                if k == "index2":
                    add("uint8_t", "slot" + e["j"][1:])
            elif k == "element":
                add("uint8_t", "array")
            elif k == "args":
                add("uint8_t", "argc")
            elif k == "builtincall":
                # The entry as the copy found it: its handler (a call runs it
                # while the table holds it at that index) and its leaf mark.
                add("int32_t", "function")
                add("uint64_t", "entry")
                add("uint8_t", "leaf")
            if e.get("optional"):
                add("uint8_t", "with" + e["optional"])
            if e.get("end"):
                add("int32_t", e["end"])

    walk(form.pattern, True)
    order = {"double": 0, "uint64_t": 0, "int32_t": 1, "uint32_t": 1, "int16_t": 2, "uint8_t": 3}
    return sorted(fields.items(), key=lambda f: (order[f[1]], f[0]))


def record_struct(form):
    fields = record_fields(form)
    lines = [f"struct VMQR_{form.name} {{"]
    for name, ctype in fields:
        lines.append(f"    {ctype} {name};")
    lines.append("};")
    return "\n".join(lines)


# ---- the quickener's matchers -------------------------------------------------------

def variants(form):
    """[(label suffix, [member index per family])] in handler order; a form
    with a list of arguments has one per count after those (its index the
    count - 1, last)."""
    out = [("", [])]
    for fam in form.families:
        out = [(s + "_" + m[0], idx + [i]) for s, idx in out for i, m in enumerate(fam.members)]
    most = list_max(form)
    if most:
        out = [(s + f"_{n + 1}", idx + [n]) for s, idx in out for n in range(most)]
    return out


def variant_count(form):
    n = 1
    for fam in form.families:
        n *= len(fam.members)
    return n * max(list_max(form), 1)


def variant_index(form, members):
    """The handler's index among the form's variants (its type byte)."""
    v = 0
    for fam, i in zip(form.families, members):
        v = v * len(fam.members) + i
    most = list_max(form)
    if most:
        v = v * most + members[-1]
    return v


def type_byte(t1, t2, kvar="b.kType"):
    def one(t):
        return kvar if t == "K" else TYPE_CONST[t]
    return f"TypeByte({one(t2)}, {one(t1)})"


def gen_matcher(form):
    """C++ of a function matching the form at m (the candidate's first
    instruction), filling b."""
    out = [f"bool Match_{form.name}(const Matcher& m, QuickBind& b) {{", "    size_t k = 0;"]
    withs, marks = form_names(form)
    fam_names = {0: form.families[0] if form.families else None,
                 1: form.families[1] if len(form.families) > 1 else None}

    def local_cond(e, mvar, kvar):
        slot = int(e["name"][1:])
        if e["op"] == "OP_PUSH":
            get = f"{mvar}.Local({kvar}, OP_PUSH)"
        else:
            get = f"{mvar}.Local({kvar}, OP_POP, {'true' if e['any'] else 'false'})"
        return slot, get

    def emit(elements, mvar, kvar, indent, sub):
        pad = " " * indent
        for idx, e in enumerate(elements):
            k = e["kind"]
            opt = e.get("optional")
            # An optional element: matched into a flag, never failing.
            cond = None
            actions = []
            if k == "local":
                slot, get = local_cond(e, mvar, kvar)
                out.append(f"{pad}{{")
                out.append(f"{pad}    const int32_t id = {get};")
                out.append(f"{pad}    if (id < 0 || !b.BindLocal({slot}, id)) return false;")
                out.append(f"{pad}}}")
                out.append(f"{pad}++{kvar};")
                continue
            if k == "arg":
                out.append(f"{pad}if ((b.arg[{int(e['name'][1:])}] = {mvar}.Argument({kvar})) < 0) return false;")
                out.append(f"{pad}++{kvar};")
                continue
            if k == "builtin":
                out.append(f"{pad}if (!{mvar}.Builtin({kvar})) return false;")
                out.append(f"{pad}++{kvar};")
                continue
            if k == "selfvar":
                out.append(f"{pad}if (!{mvar}.SelfVariable({kvar}, {e['op']})) return false;")
                out.append(f"{pad}++{kvar};")
                continue
            if k == "const":
                out.append(f"{pad}if (!{mvar}.Constant({kvar}, b)) return false;")
                out.append(f"{pad}++{kvar};")
                continue
            if k == "step":
                out.append(f"{pad}if (!{mvar}.IsPush({kvar}, VMT_NONE)) return false;")
                out.append(f"{pad}b.step = VM_Immediate({mvar}.Word({kvar}));")
                out.append(f"{pad}++{kvar};")
                continue
            if k == "element":
                out.append(f"{pad}if (!IsStacked({mvar}, {kvar}, {e['op']})) return false;")
                out.append(f"{pad}b.arrayId = static_cast<int32_t>({mvar}.Operand({kvar}) & VM_VAR_ID_MASK);")
                out.append(f"{pad}++{kvar};")
                continue
            if k in ("index2", "index1"):
                fn = "IsIndex2" if k == "index2" else "IsIndex1"
                out.append(f"{pad}if (!{fn}({mvar}, {kvar})) return false;")
                out.append(f"{pad}b.instance = VM_Immediate({mvar}.Word({kvar}));")
                out.append(f"{pad}if (!b.BindLocal({int(e['i'][1:])}, {mvar}.Local({kvar} + 1, OP_PUSH))) return false;")
                if k == "index2":
                    out.append(f"{pad}if (!b.BindLocal({int(e['j'][1:])}, {mvar}.Local({kvar} + 5, OP_PUSH))) return false;")
                    out.append(f"{pad}{kvar} += 8;")
                else:
                    out.append(f"{pad}{kvar} += 3;")
                continue
            if k == "args":
                out.append(f"{pad}{{")
                out.append(f"{pad}    const size_t taken = {mvar}.Arguments({kvar}, {e['max']}, b);")
                out.append(f"{pad}    if (taken == 0) return false;")
                out.append(f"{pad}    {kvar} += taken;")
                out.append(f"{pad}}}")
                continue
            if k == "builtincall":
                out.append(f"{pad}if (!IsBuiltinCall({mvar}, {kvar}, b)) return false;")
                if e.get("end"):
                    out.append(f"{pad}b.mark[{marks.index(e['end'])}] = {mvar}.End({kvar}) - b.origin;")
                out.append(f"{pad}++{kvar};")
                continue
            if k == "withstep":
                out.append(f"{pad}if (!{mvar}.WithStep({kvar})) return false;")
                out.append(f"{pad}++{kvar};")
                continue
            if k == "call":
                out.append(f"{pad}if (!IsScriptCall({mvar}, {kvar})) return false;")
                out.append(f"{pad}b.argc = VM_Immediate({mvar}.Word({kvar}));")
                out.append(f"{pad}++{kvar};")
                continue
            if k == "family":
                fam = fam_names[e["which"]]
                if fam is None:
                    raise DefError(f"{form.name}: {e['text']} without its family")
                tb = type_byte(e["t1"], e["t2"])
                if fam.kind == "arithk":
                    get = f"{mvar}.ArithK({kvar}, b)"
                else:
                    ops = ", ".join(op for _, op in fam.members)
                    get = f"{mvar}.Member({kvar}, {tb}, {{{ops}}})"
                out.append(f"{pad}if ((b.variant[{e['which']}] = {get}) < 0) return false;")
                if e.get("end"):
                    out.append(f"{pad}b.mark[{marks.index(e['end'])}] = {mvar}.End({kvar}) - b.origin;")
                out.append(f"{pad}++{kvar};")
                continue
            if k == "addsub":
                tb = type_byte(e["t1"], e["t2"])
                out.append(f"{pad}if (!{mvar}.Is({kvar}, OP_ADD, {tb}) && !{mvar}.Is({kvar}, OP_SUB, {tb})) return false;")
                stepped = any(x["kind"] == "step" for x in elements)
                if stepped:
                    out.append(f"{pad}if (VM_Op({mvar}.Word({kvar})) == OP_SUB) b.step = -b.step;")
                else:
                    out.append(f"{pad}b.sign = VM_Op({mvar}.Word({kvar})) == OP_SUB ? -1.0 : 1.0;")
                out.append(f"{pad}++{kvar};")
                continue
            if k == "word":
                op = e.get("op") or f"OP_{e['mnemonic'].upper()}"
                if e["t2"] is None:
                    cond = f"{mvar}.IsPush({kvar}, {TYPE_CONST[e['t1']]})"
                else:
                    cond = f"{mvar}.Is({kvar}, {op}, {type_byte(e['t1'], e['t2'])})"
            elif k == "branch":
                cond = f"{mvar}.Branch({kvar}, b)"
            elif k == "jump":
                cond = f"{mvar}.Jump({kvar})"
            elif k == "jumpinto":
                out.append(f"{pad}if (!{mvar}.Jump({kvar})) return false;")
                out.append(f"{pad}{{")
                out.append(f"{pad}    size_t at;")
                out.append(f"{pad}    if (!{mvar}.At({mvar}.Target({kvar}), &at)) return false;")
                out.append(f"{pad}    b.resume = {mvar}.Target({kvar}) - b.origin;")
                out.append(f"{pad}    const Matcher t({mvar}.Data(), {mvar}.Code(), at);")
                out.append(f"{pad}    size_t j = 0;")
                emit(e["sub"], "t", "j", indent + 4, True)
                out.append(f"{pad}}}")
                out.append(f"{pad}++{kvar};")
                continue
            else:
                raise DefError(f"{form.name}: cannot match {e['text']}")
            if opt is not None:
                # Taken when present and no branch lands on it.
                flag = f"b.with[{withs.index(opt)}]" if opt else None
                out.append(f"{pad}if (!{mvar}.IsTarget({kvar}) && {cond}) {{")
                if k == "branch":
                    pass
                if k == "jump":
                    out.append(f"{pad}    b.next = {mvar}.Target({kvar}) - b.origin;")
                    out.append(f"{pad}    b.branches = 1;")
                    out.append(f"{pad}    b.jumped = true;")
                if flag:
                    out.append(f"{pad}    {flag} = 1;")
                out.append(f"{pad}    ++{kvar};")
                out.append(f"{pad}}}")
            else:
                out.append(f"{pad}if (!({cond})) return false;")
                if e.get("end"):
                    out.append(f"{pad}b.mark[{marks.index(e['end'])}] = {mvar}.End({kvar}) - b.origin;")
                out.append(f"{pad}++{kvar};")

    emit(form.pattern, "m", "k", 4, False)
    out.append("    b.count = k;")
    out.append("    if (!b.jumped) b.next = m.End(k - 1) - b.origin;")
    handler = "0"
    for i, fam in enumerate(form.families):
        handler = f"b.variant[{i}]" if i == 0 else f"({handler}) * {len(fam.members)} + b.variant[{i}]"
    if list_max(form):
        handler = f"({handler}) * {list_max(form)} + b.argc - 1"
    out.append(f"    b.handler = {handler};")
    # The length the handler adds to its place (a mismatch stays plain).
    fixed = fixed_next(form) if form.body is None and form.sink is not None else 0
    base = k_base(form)
    if fixed:
        out.append(f"    if (b.next != {fixed}) return false;")
    if base is not None:
        out.append(f"    if (b.next != {base} + b.kBytes) return false;")
        out.append(f"    b.handler |= (b.kBytes / 4 - 1) << kVMQuickWidthShift;")
    out.append("    return true;")
    out.append("}")
    return "\n".join(out)


def gen_writer(form):
    """C++ writing the form's record from the binding."""
    withs, marks = form_names(form)
    # A form whose words say nothing to decode has an empty record.
    out = [f"void Write_{form.name}([[maybe_unused]] const QuickBind& b, uint8_t* at) {{", f"    VMQR_{form.name} r;",
           "    memset(&r, 0, sizeof r);"]
    for name, ctype in record_fields(form):
        if name.startswith("slot"):
            out.append(f"    r.{name} = b.slot[{name[4:]}];")
        elif name == "argc":
            out.append("    r.argc = static_cast<uint8_t>(b.argc);")
        elif name.startswith("arg"):
            out.append(f"    r.{name} = static_cast<uint8_t>(b.arg[{name[3:]}]);")
        elif name == "array":
            out.append("    r.array = b.arraySlot;")
        elif name.startswith("with") and name[4:] in withs:
            out.append(f"    r.{name} = b.with[{withs.index(name[4:])}];")
        elif name in marks:
            out.append(f"    r.{name} = b.mark[{marks.index(name)}];")
        else:
            out.append(f"    r.{name} = static_cast<{ctype}>(b.{name});")
    out.append("    memcpy(at, &r, sizeof r);")
    if has_list(form):
        # The arguments below the record, the first nearest.
        out.append("    for (int32_t i = 0; i < b.listed; ++i)")
        out.append("        memcpy(at - sizeof(VMQuickArg) * size_t(i + 1), &b.list[i], sizeof(VMQuickArg));")
    out.append("}")
    return "\n".join(out)


def list_max(form):
    """The most arguments a form's list holds (0: it has none)."""
    return max([e["max"] for e in form.pattern or [] if e["kind"] == "args"], default=0)


def has_list(form):
    return list_max(form) > 0


# ---- handler bodies of derived forms ---------------------------------------------------

class Body:
    """The C++ of a derived form's handler for one variant, in the loop
    (chain False) or in RunChain (chain True)."""

    def __init__(self, form, members, chain):
        self.form = form
        self.members = members    # member index per family
        self.chain = chain
        self.lines = []
        self.temps = 0
        self.checked_locals = {}  # local name -> C++ node variable
        self.consumed = 0         # stack entries the expression takes

    def fallback(self):
        return "goto store;" if self.chain else "FALLBACK();"

    def ids(self):
        """The locals as quickened words reach them (LocalsView); RunChain's
        has no table of ids and leaves a local not found yet to the loop."""
        return "chainLocals" if self.chain else "QUICK_LOCALS"

    def member(self, which):
        fam = self.form.families[which]
        return fam, fam.members[self.members[which]]

    def leaf(self, e):
        leaf = e[1]
        if leaf[0] == "L":
            return f"{self.local(leaf)}->value.real"
        if leaf[0] == "A":
            v = f"a{leaf[1:]}"
            self.lines.append(f"const CValue* const {v} = QuickArgument(rec->arg{leaf[1:]});")
            self.lines.append(f"if (VM_UNLIKELY(!{v})) {self.fallback()}")
            return f"{v}->real"
        if leaf == "K":
            return "rec->k"
        if leaf == "T":
            if self.chain:
                return "top"
            return "RealV(sp)"
        if leaf == "T2":
            return f"RealV(sp + VM_VAR_BYTES)"
        if leaf in ("E2", "E1"):
            v = f"e{self.temps}"
            self.temps += 1
            if leaf == "E2":
                i, j = e[2], e[3]
                self.lines.append(f"Place p{v};")
                self.lines.append(
                    f"if (!QuickPlace2({self.ids()}, rec->slot{i[1:]}, rec->slot{j[1:]}, p{v})) {self.fallback()}")
                offset = self.element_offset()
            else:
                i = e[2]
                self.lines.append(f"Place p{v};")
                self.lines.append(f"if (!QuickPlace1({self.ids()}, rec->slot{i[1:]}, p{v})) {self.fallback()}")
                offset = self.element_offset()
            self.lines.append(
                f"const CVariableNode* const a{v} = ElementNode(ctx, {self.ids()}, rec->instance, rec->array, fused + {offset});")
            self.lines.append(f"const CValue* const {v} = a{v} ? ElementAt(a{v}->value, p{v}) : nullptr;")
            self.lines.append(f"if (!{v} || {v}->Kind() != VALUE_REAL) {self.fallback()}")
            return f"{v}->real"
        raise DefError(f"{self.form.name}: leaf {leaf}")

    def element_offset(self):
        """Bytes from the fused word to the element word: every element before
        it has a fixed length."""
        sizes = {"local": 8, "arg": 8, "index2": 44, "index1": 16}
        at = 0
        for e in self.form.pattern:
            if e["kind"] == "element":
                return at
            if e["kind"] not in sizes:
                raise DefError(f"{self.form.name}: an element after {e['text']}, whose length varies")
            at += sizes[e["kind"]]
        raise DefError(f"{self.form.name}: no element word")

    def local(self, name):
        if name not in self.checked_locals:
            v = f"l{name[1:]}"
            self.lines.append(f"CVariableNode* const {v} = QuickLocal({self.ids()}, rec->slot{name[1:]});")
            self.lines.append(f"if (VM_UNLIKELY(!IsReal({v}))) {self.fallback()}")
            self.checked_locals[name] = v
        return self.checked_locals[name]

    def compute(self, e):
        """Returns the C++ value of e (a real, or a truth for a comparison)."""
        if e[0] == "leaf":
            return self.leaf(e)
        _, op, left, right = e
        a = self.compute(left)
        b = self.compute(right)
        r = f"r{self.temps}"
        self.temps += 1
        if op == "+-":
            self.lines.append(f"const double {r} = {a} + rec->sign * {b};")
            return r
        fam, (member, opcode) = self.member(0 if op == "$" else 1)
        if fam.kind == "arith":
            self.lines.append(f"double {r};")
            self.lines.append(f"if (!RealArith<{opcode}>({a}, {b}, {r})) {self.fallback()}")
        elif fam.kind == "arithk":
            if b != "rec->k":
                raise DefError(f"{self.form.name}: an arithk operation whose right side is not K")
            self.lines.append(f"double {r};")
            self.lines.append(f"if (!QuickArithK<VMQK_{member.upper()}>({a}, rec->k, rec->kInt, {r})) {self.fallback()}")
        elif fam.kind == "mas":
            self.lines.append(f"const double {r} = RealOp<{opcode}>({a}, {b});")
        elif fam.kind == "cmp":
            self.lines.append(f"const bool {r} = VM_CompareReals({opcode}, {a}, {b});")
        return r

    def build(self):
        form = self.form
        leaves = []

        def collect(e):
            if e[0] == "leaf":
                leaves.append(e[1])
            else:
                collect(e[2])
                collect(e[3])

        collect(form.expr)
        tops = [x for x in leaves if x in ("T", "T2")]
        self.consumed = len(tops)
        if tops and not self.chain:
            need = "VM_VAR_BYTES" if len(tops) == 1 else "2 * VM_VAR_BYTES"
            cond = f"floor - sp < {need} || !IsRealV(sp)"
            if len(tops) == 2:
                cond += " || !IsRealV(sp + VM_VAR_BYTES)"
            self.lines.append(f"if (VM_UNLIKELY({cond})) {self.fallback()}")
        kind, target = form.sink
        result = self.compute(form.expr)
        store_node = None
        if kind == "store":
            store_node = self.local(target)
        return self.sink(kind, result, store_node)

    def sink(self, kind, result, store_node):
        L = self.lines
        fixed = fixed_next(self.form) if self.form.body is None else 0
        nxt = str(fixed) if fixed else "QUICK_NEXT"
        if not self.chain and k_base(self.form) is not None:
            nxt = "quickNext"
        pop = "" if self.consumed == 0 else (
            "sp += VM_VAR_BYTES;" if self.consumed == 1 else "sp += 2 * VM_VAR_BYTES;")
        if self.chain:
            if kind == "top":
                L.append(f"ip = fused + {nxt};")
                L.append(f"top = {result};")
                L.append("continue;")
            elif kind == "store":
                if "b?" in self.form.trailing:
                    raise DefError(f"{self.form.name}: a chained store with a jump")
                L.append(f"SetNodeReal({store_node}, {result});")
                L.append(f"return {{fused + {nxt}, kChainStored}};")
            else:
                raise DefError(f"{self.form.name}: chain needs a top or store sink")
            return L
        if kind == "push":
            L.append("CHECK_STACK();")
            L.append(f"ip = fused + {nxt};")
            L.append("sp -= VM_VAR_BYTES;")
            L.append(f"CHAIN_KNOWN({result});")
        elif kind == "top":
            if self.consumed != 1:
                raise DefError(f"{self.form.name}: top needs one T")
            L.append(f"ip = fused + {nxt};")
            L.append(f"CHAIN_KNOWN({result});")
        elif kind == "store":
            L.append(f"ip = fused + {nxt};")
            if pop:
                L.append(pop)
            L.append(f"SetNodeReal({store_node}, {result});")
            if "b?" in self.form.trailing:
                L.append("PUMP_BY(rec->branches);")
            L.append("NEXT();")
        elif kind == "branch":
            L.append(f"ip = fused + ({result} ? rec->ifTrue : rec->ifFalse);")
            if pop:
                L.append(pop)
            L.append("PUMP();")
            L.append("NEXT();")
        return L


def shared_body(form):
    """An explicit body that names neither the operation nor the count serves
    every variant (it reads the variant from the word's type byte)."""
    return form.body is not None and "$OPCODE" not in form.body and "$ARGC" not in form.body


def handler_label(form, suffix):
    return f"Q_{form.name}{suffix}"


def explicit_body(form, suffix, members):
    body = form.body
    if form.families:
        fam = form.families[0]
        body = body.replace("$OPCODE", fam.members[members[0]][1])
    if list_max(form):
        body = body.replace("$ARGC", str(members[-1] + 1))
    return body


# ---- writing the outputs -----------------------------------------------------------------

HEADER = "// Generated by src/script/VM_Generate.py from src/script/VM_Instructions.def: do not edit.\n"


def c_string(s):
    return '"' + s + '"'


def gen_opcodes(d):
    out = [HEADER, "#pragma once", "", "#include <cstdint>", ""]
    names = ["unknown"] * 256
    known = [False] * 256
    for op, mn, _ in d.ops:
        names[op] = mn
        known[op] = True
    for op in (0, 1, 2):
        known[op] = True  # no-operations of the format
    out.append("// The mnemonic of each opcode of the format (\"unknown\" for the others).")
    out.append("inline constexpr const char* kVMOpcodeNames[256] = {")
    for row in range(0, 256, 8):
        out.append("    " + " ".join(c_string(n) + "," for n in names[row:row + 8]))
    out.append("};")
    out.append("// Whether the format defines the opcode (a code holding another is refused).")
    out.append("inline constexpr bool kVMOpcodeKnown[256] = {")
    for row in range(0, 256, 16):
        out.append("    " + " ".join(("true," if k else "false,") for k in known[row:row + 16]))
    out.append("};")
    out.append("")
    out.append("// The words of the quickened copy, in the range the format leaves unused.")
    out.append(f"constexpr uint8_t kVMQuickFirst = 0x{QUICK_FIRST:02x};")
    last = QUICK_FIRST + len(d.fused) + len(d.singles) - 1
    out.append(f"constexpr uint8_t kVMQuickLast = 0x{last:02x};")
    chained = sum(1 for f in d.fused if f.chain)
    out.append("// The chained forms (those a fused word hands its value to) come first: this many.")
    out.append(f"constexpr uint8_t kVMQuickChained = {chained};")
    out.append("enum VMQuickOp : uint8_t {")
    for x in d.quick:
        out.append(f"    VMQ_{x.name} = 0x{x.opcode:02x},")
    out.append("};")
    out.append("// Each quickened word's name, by opcode - kVMQuickFirst.")
    out.append(f"inline constexpr const char* kVMQuickNames[{last - QUICK_FIRST + 1}] = {{")
    for x in d.quick:
        out.append(f"    {c_string(x.name)},")
    out.append("};")
    out.append("// Whether each hands its real result to the word after it (which a chained")
    out.append("// form then takes without a push), by opcode - kVMQuickFirst.")
    out.append(f"inline constexpr bool kVMQuickHandsOn[{last - QUICK_FIRST + 1}] = {{")
    for x in d.quick:
        hands = ("CHAIN(" in (x.body or "")) or (isinstance(x, Form) and x.sink is not None and x.sink[0] in ("push", "top"))
        out.append("    true," if hands else "    false,")
    out.append("};")
    out.append("// A fused word's type byte: its handler's index among the form's variants,")
    out.append("// then, for a form handing its real on, whether the next word takes it")
    out.append("// (kVMQuickChainShift), and for a form with a constant (4, 8 or 12 bytes)")
    out.append("// the constant's width code (0, 1, 2).")
    out.append(f"constexpr int kVMQuickWidthShift = {K_WIDTH_SHIFT};")
    out.append(f"constexpr int kVMQuickChainShift = {CHAIN_SHIFT};")
    out.append(f"constexpr uint32_t VM_QuickVariant(uint32_t word) {{ return (word >> 16) & {(1 << VARIANT_BITS) - 1}u; }}")
    out.append("// Whether a word takes the real on top as its left operand in arithmetic")
    out.append("// (the chained forms, which have the first opcodes).")
    out.append("constexpr bool VM_QuickTakesTop(uint32_t word) {")
    out.append("    return (word >> 24) - uint32_t{kVMQuickFirst} < uint32_t{kVMQuickChained};")
    out.append("}")
    for x in d.quick:
        if isinstance(x, Form) and variant_count(x) > 1 << VARIANT_BITS:
            raise DefError(f"{x.name}: more variants than the type byte's index holds")
    out.append("// Whether each reads the chain bit of its type byte (kVMQuickChainShift).")
    out.append(f"inline constexpr bool kVMQuickChainBit[{last - QUICK_FIRST + 1}] = {{")
    for x in d.quick:
        out.append("    true," if isinstance(x, Form) and chain_bit(x) else "    false,")
    out.append("};")
    out.append("// Whether each is a form with a constant whose width its type byte carries.")
    out.append(f"inline constexpr bool kVMQuickHasWidth[{last - QUICK_FIRST + 1}] = {{")
    for x in d.quick:
        out.append("    true," if isinstance(x, Form) and k_base(x) is not None else "    false,")
    out.append("};")
    out.append("// The number of handlers (variants) of each, by opcode - kVMQuickFirst.")
    out.append(f"inline constexpr uint8_t kVMQuickVariants[{last - QUICK_FIRST + 1}] = {{")
    for x in d.quick:
        out.append(f"    {variant_count(x) if isinstance(x, Form) else 1},")
    out.append("};")
    # The constant operations' variants (arithk families).
    members = []
    for fam in d.families.values():
        if fam.kind == "arithk":
            members = [m for m, _ in fam.members]
    out.append("// The variants of arithmetic with a constant, by their place in the family.")
    out.append("enum VMQuickArithK : int {")
    for i, m in enumerate(members):
        out.append(f"    VMQK_{m.upper()} = {i},")
    out.append("};")
    out.append("")
    out.append("// The types: suffix and operand bytes by the low nibble of a type.")
    suffix = [""] * 16
    operand = [0] * 16
    for code, suf, size in d.types:
        suffix[code] = suf
        operand[code] = size
    out.append("inline constexpr const char* kVMTypeSuffix[16] = {")
    out.append("    " + " ".join(c_string(s) + "," for s in suffix))
    out.append("};")
    out.append("inline constexpr uint8_t kVMOperandBytes[16] = {")
    out.append("    " + " ".join(f"{n}," for n in operand))
    out.append("};")
    return "\n".join(out) + "\n"


def gen_records(d):
    out = [HEADER, "#pragma once", "", "#include <cstddef>", "#include <cstdint>", "",
           "// The operands of each fused form, decoded when the copy is made (VM_Quicken.cpp).",
           "// Byte offsets (ifTrue, ifFalse, resume, ...) count from the fused word; the",
           "// word after the sequence is the fused word's immediate (VM_QuickNext).", ""]
    most = max([list_max(f) for f in d.fused], default=0)
    if most:
        out += ["// The simple arguments of a fused built-in call (args N), each read where",
                "// it lies: by the local's slot, the argument's number, the variable's id,",
                "// or the constant itself. Listed below the form's record, the first",
                "// argument nearest.",
                "enum VMQuickArgKind : uint8_t {",
                "    VMQA_LOCAL,",
                "    VMQA_ARGUMENT,",
                "    VMQA_BUILTIN,         // of self, read from its field",
                "    VMQA_CONSTANT,",
                "    VMQA_SELF,            // a user variable of self",
                "    VMQA_SELF_OR_GLOBAL,  // of no instance: self's unless a declared global",
                "};",
                "struct VMQuickArg {",
                "    double k;",
                "    int32_t place;",
                "    uint8_t kind;",
                "    // The first argument's: 1 + a bit for each built-in (argument i,",
                "    // bit i) when every one of 1 to 4 is a local or a built-in, else 0.",
                "    uint8_t shape;",
                "};",
                f"constexpr int32_t kVMQuickArgsMax = {most};",
                "constexpr int32_t kVMQuickShapedMax = 4;  // the most a shape describes", ""]
    for form in d.fused:
        out.append(record_struct(form))
        out.append("")
    out.append("// Whether each word is a fused one (with a record and its next word in its")
    out.append("// immediate), by opcode - kVMQuickFirst; else a single word.")
    out.append(f"inline constexpr bool kVMQuickFused[{len(d.quick)}] = {{")
    for x in d.quick:
        out.append("    true," if isinstance(x, Form) else "    false,")
    out.append("};")
    return "\n".join(out) + "\n"


def gen_patterns(d):
    out = [HEADER]
    for form in d.fused:
        out.append(gen_matcher(form))
        out.append("")
        out.append(gen_writer(form))
        out.append("")
    # The single words.
    for s in d.singles:
        out.append(gen_single_matcher(s))
        out.append("")
    out.append("// The fused forms in the order they are tried.")
    out.append("const QuickForm kQuickForms[] = {")
    for form in d.fused:
        items = "int32_t{sizeof(VMQuickArg)}" if has_list(form) else "0"
        out.append(f"    {{VMQ_{form.name}, Match_{form.name}, Write_{form.name}, "
                   f"static_cast<int32_t>((sizeof(VMQR_{form.name}) + 7) / 8 * 8), {items}}},")
    out.append("};")
    out.append("const QuickSingle kQuickSingles[] = {")
    for s in d.singles:
        out.append(f"    {{VMQ_{s.name}, Match_{s.name}, Word_{s.name}}},")
    out.append("};")
    return "\n".join(out) + "\n"


def gen_single_matcher(s):
    form = Form(s.name, [], False, None, None, [], [s.element], None, 0)
    m = gen_matcher(form)
    word = s.word
    return (m + "\n" + f"uint32_t Word_{s.name}(const QuickBind& b, uint32_t w) {{\n"
            f"    (void)b;\n    (void)w;\n    return uint32_t{{VMQ_{s.name}}} << 24 | ({word});\n}}")


def indent(text, n):
    pad = " " * n
    return "\n".join((pad + line if line.strip() else "") for line in text.split("\n"))


def gen_loops(d):
    plain = {}
    for op, mn, label in d.ops:
        plain[op] = label
    handlers = {label: (where, body) for label, where, body in d.handlers}
    for op, label in plain.items():
        if label not in handlers:
            raise DefError(f"no handler {label}")
    by_opcode = []
    for op in range(256):
        if op in plain:
            by_opcode.append(plain[op])
        elif op & 0x40:
            by_opcode.append("SKIP")
        else:
            by_opcode.append("NOP")
    out = [HEADER]

    def function(name, sealed):
        shift = 16 if sealed else 24
        lines = [f"LoopExit {name}(VMContext* ctx) {{",
                 f"    constexpr bool kSealed = {'true' if sealed else 'false'};"]
        if sealed:
            lines.append("    static const void* kDispatch[65536];")
            lines.append("    static bool ready = false;")
            lines.append("    if (VM_UNLIKELY(!ready)) {")
            lines.append("        // By opcode and type byte; filled once from the handlers'")
            lines.append("        // addresses, constants of the program: no run state.")
            lines.append("        static const void* const kByOpcode[256] = {")
            for row in range(0, 256, 8):
                lines.append("            " + " ".join(f"&&L_{x}," for x in by_opcode[row:row + 8]))
            lines.append("        };")
            lines.append("        for (uint32_t i = 0; i < 65536; ++i) kDispatch[i] = kByOpcode[i >> 8];")
            # Single entries from one table and a loop: as statements, each
            # a store the sanitizer build checks, they cost the loop's file
            # seconds of compiling.
            entries = []
            for label, forms, body, subst in d.typed:
                for op, t1, t2 in forms:
                    if t2 == "*":
                        lines.append(f"        for (uint32_t t2 = 0; t2 < 16; ++t2) "
                                     f"kDispatch[0x{op:02x}00u | t2 << 4 | {TYPE_CODES[t1]}] = &&L_{label};")
                    else:
                        tb = TYPE_CODES[t2] << 4 | TYPE_CODES[t1]
                        entries.append((f"0x{op:02x}{tb:02x}u", f"L_{label}"))
            for form in d.fused:
                for suffix, members in variants(form):
                    v = variant_index(form, members)
                    label = handler_label(form, "" if shared_body(form) else suffix)
                    for byte, entry in type_bytes(form, v):
                        entries.append((f"uint32_t{{VMQ_{form.name}}} << 8 | {byte}", f"L_{label}{entry}"))
            lines.append("        static const struct {")
            lines.append("            uint32_t index;")
            lines.append("            const void* handler;")
            lines.append("        } kEntries[] = {")
            for index, label in entries:
                lines.append(f"            {{{index}, &&{label}}},")
            lines.append("        };")
            lines.append("        for (const auto& entry : kEntries) kDispatch[entry.index] = entry.handler;")
            for s in d.singles:
                lines.append(f"        for (uint32_t t = 0; t < 256; ++t) kDispatch[uint32_t{{VMQ_{s.name}}} << 8 | t] = &&L_Q_{s.name};")
            lines.append("        ready = true;")
            lines.append("    }")
        else:
            lines.append("    static const void* const kDispatch[256] = {")
            for row in range(0, 256, 8):
                lines.append("        " + " ".join(f"&&L_{x}," for x in by_opcode[row:row + 8]))
            lines.append("    };")
        lines.append(f"#define DISPATCH() goto* kDispatch[word >> {shift}]")
        lines.append("    LOOP_LOCALS();")
        lines.append("    RELOAD();")
        lines.append("    NEXT();")
        lines.append("")
        for label, where, body in d.handlers:
            if where == "both" or (where == "sealed") == sealed:
                lines.append(f"L_{label}: {{")
                lines.append(body)
                lines.append("}")
        if sealed:
            lines.append("L_PUMP:")
            lines.append("    PUMP_SLOW();")
            for label, forms, body, subst in d.typed:
                text = body
                for key, value in subst.items():
                    text = text.replace(key, value)
                lines.append(f"L_{label}: {{")
                lines.append(text)
                lines.append("}")
            for form in d.fused:
                for suffix, members in variants(form)[:1] if shared_body(form) else variants(form):
                    base = k_base(form)
                    if base is not None:
                        label = handler_label(form, suffix)
                        # The shortest constant's entry, the usual one, falls through.
                        for width in reversed(K_WIDTHS):
                            lines.append(f"L_{label}_K{width}:")
                            lines.append(f"    quickNext = {base + width};")
                            if width != K_WIDTHS[0]:
                                lines.append(f"    goto L_{label};")
                    lines.append(f"L_{handler_label(form, '' if shared_body(form) else suffix)}: {{")
                    lines.append("    const uint8_t* const fused = ip - 4;")
                    lines.append(f"    const auto* const rec = QUICK_RECORD(VMQR_{form.name});")
                    if form.body is not None:
                        lines.append(explicit_body(form, suffix, members))
                    else:
                        body = Body(form, members, False).build()
                        # A handler that does not leave would run on into the next label.
                        if not (body[-1] == "NEXT();" or body[-1].startswith("CHAIN_KNOWN(")):
                            raise DefError(f"{form.name}: a handler that does not go on to a next word")
                        lines.append(indent("\n".join(body), 4))
                    lines.append("}")
            for s in d.singles:
                lines.append(f"L_Q_{s.name}: {{")
                lines.append(s.body)
                lines.append("}")
        else:
            lines.append("L_PUMP:")
            lines.append("    PUMP_SLOW();")
        lines.append("#undef DISPATCH")
        lines.append("}")
        return "\n".join(lines)

    out.append(function("RunSealed", True))
    out.append("")
    out.append(function("RunChecked", False))
    out.append("")
    # The chained forms.
    consumers = [f for f in d.fused if f.chain]
    out.append("__attribute__((noinline)) ChainStep RunChain(double top, const uint8_t* ip, uint8_t* sp, VMLocals* locals,")
    out.append("                                              const uint8_t* code0) {")
    out.append("    const LocalsView chainLocals{locals, nullptr};")
    out.append("    for (;;) {")
    out.append("        const uint32_t word = Load32(ip);")
    # On opcode and whole type byte, every width and chain bit a case of its
    # own (stacked): one subtraction and one bound before the jump.
    out.append(f"        switch ((word >> 16) - ({QUICK_FIRST}u << 8)) {{")
    for form in consumers:
        if form.body is not None:
            raise DefError(f"{form.name}: a chained form is a derived one")
        for suffix, members in variants(form):
            v = 0
            for fam, i in zip(form.families, members):
                v = v * len(fam.members) + i
            labels = [f"case (uint32_t{{VMQ_{form.name}}} - {QUICK_FIRST}u) << 8 | {byte}:" for byte, _ in type_bytes(form, v)]
            for label in labels[:-1]:
                out.append(f"            {label}")
            out.append(f"            {labels[-1]} {{")
            out.append("                const uint8_t* const fused = ip;")
            out.append(f"                const auto* const rec = QuickRecord<VMQR_{form.name}>(code0, fused);")
            out.append(indent("\n".join(Body(form, members, True).build()), 16))
            out.append("            }")
    out.append("            default:")
    out.append("                break;")
    out.append("        }")
    out.append("        break;")
    out.append("    }")
    out.append("store:")
    out.append("    StoreRealV(sp, top);")
    out.append("    return {ip, kChainOnTop};")
    out.append("}")
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: VM_Generate.py VM_Instructions.def OUTDIR\n")
        return 2
    try:
        d = read_def(sys.argv[1])
        # The chained forms take the first opcodes, one after another, so
        # that whether a word is one is a range test and RunChain's switch
        # is a table. Their variants must fit the 8 a chained opcode has.
        op = QUICK_FIRST
        d.quick = [f for f in d.fused if f.chain] + [f for f in d.fused if not f.chain] + d.singles
        for f in d.fused:
            if f.chain and variant_count(f) > 8:
                raise DefError(f"{f.name}: a chained form with more than 8 variants")
        for x in d.quick:
            if op > QUICK_LAST:
                raise DefError("more quickened words than unused opcodes")
            x.opcode = op
            op += 1
        for form in d.fused:
            if form.expr is not None:
                derive_pattern(form)
        outputs = {
            "VM_Opcodes.gen.h": gen_opcodes(d),
            "VM_QuickRecords.gen.h": gen_records(d),
            "VM_Patterns.gen.inc": gen_patterns(d),
            "VM_Loops.gen.inc": gen_loops(d),
        }
    except DefError as e:
        sys.stderr.write(f"VM_Generate.py: {e}\n")
        return 1
    folder = os.path.join(sys.argv[2], "script")
    os.makedirs(folder, exist_ok=True)
    for name, text in outputs.items():
        path = os.path.join(folder, name)
        old = None
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                old = f.read()
        if old != text:
            tmp = path + ".tmp"
            with open(tmp, "w", encoding="utf-8") as f:
                f.write(text)
            os.replace(tmp, path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
