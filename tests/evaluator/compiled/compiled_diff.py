#!/usr/bin/env python3
"""compiled_diff.py XEB [--count N] [--seed S] [--keep DIR] [--show] [--only F,G] [--ways W,V] [--other XEB2]

Generates random programs and runs each with XEB as is and once under each
switch --ways names (default walker,infix): walker is XEB_NO_COMPILED=1,
which turns off the compiled function bodies and the paths tied to them (the
cached path steps); infix is XEB_NO_INLINE_INFIX=1, every operator a call
of its action or native;
reference is XEB_REFERENCE=1, every second path off, each expression, call and path
through the plain evaluator; methods is XEB_NO_SHARED_METHODS=1, every method
of an object made from a prototype copied at the making; words is
XEB_NO_SHARED_WORDS=1, every object's word list copied at the making. Every run must print what the run as it
is prints: the same output and errors (id, near, where, stack depth), the
same trace events, the same status. Under infix and reference a
stack overflow may happen elsewhere (an operation computed in place pushes
no frame, so the run as it is may recurse deeper, or meet the limit one
frame short of where an operator's frame would): there its place and the
depths the depth families reach are left out. Under walker a run as it is
that overflows deeper than the walker, or at the same depth at another
place, and differs in nothing else, is allowed (the evaluator may grow the depth, never shrink
it; a compiled body that keeps fewer cells on the data stack meets the limit
further on, in the same frame or a deeper one): such programs are counted
apart, and fail with --strict-depth. Program i of a run is made from seed
S + i, so any failure is reproduced by --seed S+i --count 1.

The programs mix the shapes the evaluator's second paths take and the
changes that must throw them off: integer functions calling each other
(recursion), the same bodies with a typed argument, a local, a refinement,
float literals and prefix operators; bodies, callees, operators and global
words changed between calls and during a recursion (a callee given another
arity, a constant turned into a function, an operator into a prefix function
and back, a word unset or its body bound elsewhere); loops left by break,
continue and return; objects and paths; an expression-tree evaluator (case,
switch, paths) and sort/compare calling a function that is replaced midway;
blocks edited while they run (changed, cut and grown ahead of the running
position, a loop's body, a function's body deep in its recursion); tracing
switched on inside a loop; errors deep in a recursion.

Further families run the same code several times with a change between the
runs, so that what a first run cached is wrong in the next: path reads and
writes over objects of several layouts, some with a change hook, fields
spelt in either case (the head word rebound by set and bind, an object
remade with more fields, the block under a path cut, grown or swapped);
method calls whose method, object or arity changes, with self and errors
raised inside a method (compared as whole error texts); a function's globals
set, unset and rebound, operators and natives redefined and shadowed by
locals and object fields; control natives whose blocks are edited while they
run, and return, break, throw, continue and exit out of nested control
natives; one block run by do, reduce, any, all and do/next from several
positions, edited between the runs; infix chains where one position meets
floats, percents, pairs, times and integers at their limits, and typed
arguments of the wrong type; loops that allocate enough for the collector to
run (in the stress build, to move every node) under cached paths and
methods; tracing over methods, paths and a sort comparator.

More families lean on the calls and loops themselves: path calls with
refinements (obj/meth/ref, f/ref1/ref2, in and out of spec order, get-word
refinements, unknown and repeated ones, a native's) over objects, methods
and functions replaced between the calls and inside the loop that calls
them; sort/compare with comparators that err, answer non-logic values,
change the block being sorted, are edited while they run, or leave by
return, exit, break, continue and throw, under each refinement of sort;
loop natives whose literal body inside a function is edited while it runs,
with its helper and operator redefined and every exit taken, also through
a called function, do, try, try/all and catch; loop natives and
conditionals at their edges (odd counts, series changed under foreach and
forall); recursion to the stack-overflow depth in many shapes (the depth
reached and the whole error text compared, then the same recursion short
of it); errors inside a method called through a path with a refinement in
a loop, with try/keep's call words; a running block changed by code the
evaluator runs on the way (an operator made from a function, a change hook,
a paren in a path, a condition, a trace callback); and each operator
checked in the program against its prefix call over every scalar type (a
disagreement prints INLINE-MISMATCH and fails the program even when both
runs print it, so an operator path no switch reaches is checked too).

Then set-paths where an object's hooks have a say (a field whose change
hook puts the old value back and raises protected, a series guarded by a
deep-change hook, a set-path whose value errs, writes past a block's tail)
with the object replaced, remade or given a field by extend between runs;
set-words of a method writing its object's fields, the object changed
under the call site, the method copied into another object or its body
bound to a third; refinements of natives and actions through paths (in and
out of spec order, unknown, named twice, an argument missing) and through a
word rebound to another native or a function; functions with up to two
dozen locals and several refinements recursing to the overflow depth (each
level's locals none until set, the caller's refinements not leaking into
the callee, the error text in full); and comparisons of text under each
case rule across string!, binary!, char!, file!, url!, tag!, email! and
issue!, with letters whose case maps beyond ASCII and astral characters,
each operator against its prefix call and as a condition; arguments fetched
for each class of parameter (plain, quoted, get, typed, any-type! taking
unset) from every kind of expression, too few at the end of the code, the
same call sites meeting the function with another spec; blocks, functions,
words, objects and comparators bound to a function's context made at one
level of its recursion and run at the innermost one, and after it returned;
left operands of every type before operators whose right operand logs,
errs or calls (a refused left operand errs before the right one runs).

Then natives called by prefix in function bodies (arithmetic, comparisons,
predicates under either, case, any, all and switch) rebound to another
native, a function, an operator, a value or nothing: deep in a recursion
while an outer call of the same native waits for its argument, between
calls, from a loop in a function, from a sort comparator, and by binding
the body to a context that shadows the native; errors raised by natives,
actions and paths inside function bodies (a division by zero, an overflow,
a wrong type, a missing field, a typed argument refused, an argument
missing), each site run clean first, the whole error compared; float
functions (a recursion, a loop of the Mandelbrot kind in infix and prefix
form, integer products leaving the integer range) that reach infinity and
NaN and are turned back into integers; a block and an object read by a
function (pick, paths, foreach, a method of the object) edited by a helper
at some step of its loop or depth of its recursion, and between runs; and
binary trees made by reduce in a recursion, some larger than one run of a
body may allocate, with reduce rebound inside the recursion and an error
raised inside the reduce at some depth.

Then what a compiled form that runs every body must do as the interpreter
does: function values met at one call site (passed as arguments and called
in a loop, a word given another function each round, of another arity or
none, functions made by func inside a function and called after their
maker returned, functions returned and called, do and apply of them);
methods over one, three and many objects of one prototype or two, calling
their object's methods by word and through self, one object's method
replaced between the runs; output, errors (mid-body and mid-expression,
after stores and output), exits out of nested loops, conditionals, try,
catch and called functions, change hooks that print and raise, appends,
pokes, set-paths and puts, each of which must happen once and in order;
every loop native in a function and at the top level (break in each round
and never, continue, break/return, the loop word global, several words, a
string, a body that edits its block or sets its loop word, loops three
deep); bodies that allocate enough to collect while holding values, with
recycle inside the loop; the depth a recursion reaches with output in its
body, through a method called by its own word, a loop body and an
operator made from a function, with an error a few levels short of it and
at fixed depths below and above every limit; a call that gives a function
used later in the same expression another arity, rebinds an operator or
unsets a local used later in it, or edits the running body ahead of its
position, and the same across a statement boundary; tracing switched on
and off by trace inside a loop and a recursion. And objects made from
prototypes (from each other, extended, copied, saved and loaded) whose
methods are called, read, changed, rebound and compared before and after,
the prototype's own method changed between makings.

The families that recurse to the stack's limit (depth, deeplocals,
depthrec) run with --strict-depth against the walker in a test of their
own, once the compiled form reaches the interpreter's depths (strict_depth
in the CMakeLists).

--only names fragment families (the frag_ functions without the prefix) to
make programs of those alone; the seeds then give other programs. --other
runs each program with a second build, both as they are, in place of the
runs under the switches: a change to the evaluator checked against main
before it lands.
"""
import argparse
import os
import random
import re
import subprocess
import sys

# --- integer expressions of a function's arguments -------------------------

ARITH = ["+", "-", "*"]
COMPARE = ["<", ">", "=", "<>", "<=", ">="]
PREFIX = {"+": "add", "-": "subtract", "*": "multiply", "<": "lesser?",
          ">": "greater?", "=": "equal?", "<>": "not-equal?",
          "<=": "lesser-or-equal?", ">=": "greater-or-equal?"}


class Ctx:
    """What a body being generated may use."""

    def __init__(self, rng, name, callees, consts, ops, floats, prefix):
        self.rng = rng
        self.name = name          # the function itself (called with n - c)
        self.callees = callees    # lower functions it may call
        self.consts = consts      # global words holding numbers
        self.ops = ops            # global words holding operators
        self.floats = floats      # literals as floats
        self.prefix = prefix      # operators written as prefix calls
        # Only what the compiled bodies take: integer operators, either, if,
        # unless and calls of such functions.
        self.strict = not ops and not floats and not prefix
        self.self_calls = 0
        self.other_calls = 0


def lit(c, lo=-3, hi=9):
    v = c.rng.randint(lo, hi)
    if c.floats and c.rng.random() < 0.5:
        return "%d.5" % v if v >= 0 else "-%d.5" % -v
    return str(v)


def infix(c, op, a, b):
    if c.prefix and op in PREFIX:
        return "(%s %s %s)" % (PREFIX[op], a, b)
    return "(%s %s %s)" % (a, op, b)


def expr(c, depth):
    r = c.rng.random()
    if depth <= 0 or r < 0.25:
        k = c.rng.random()
        if k < 0.4:
            return lit(c)
        if k < 0.8 or not c.consts:
            return c.rng.choice(["n", "a"])
        return c.rng.choice(c.consts)
    if r < 0.55:
        return infix(c, c.rng.choice(ARITH), expr(c, depth - 1), expr(c, depth - 1))
    if r < 0.62 and c.ops:
        return "(%s %s %s)" % (expr(c, depth - 1), c.rng.choice(c.ops), expr(c, depth - 1))
    if r < 0.75:
        test = infix(c, c.rng.choice(COMPARE), expr(c, 0), expr(c, 0))
        kind = c.rng.choice(["either", "either", "either", "if", "unless"])
        if kind == "either":
            return "(either %s [%s] [%s])" % (test, expr(c, depth - 1), expr(c, depth - 1))
        # if and unless give none when their test fails: a sum then errs.
        if c.strict:
            return "(%s %s [%s])" % (kind, test, expr(c, depth - 1))
        return "(any [%s %s %s])" % (kind, test, "[%s] %s" % (expr(c, depth - 1), lit(c)))
    if c.self_calls < 1 and r < 0.9:
        c.self_calls += 1
        return "(%s n - %d %s)" % (c.name, c.rng.randint(1, 2), expr(c, depth - 1))
    if c.callees and c.other_calls < 1:
        c.other_calls += 1
        return "(%s n %s)" % (c.rng.choice(c.callees), expr(c, depth - 1))
    return lit(c)


def function(rng, name, callees, consts, ops, variant):
    """The definition of NAME: func [n a] with a base case at n < 1."""
    c = Ctx(rng, name, callees, consts, ops, variant == "float", variant == "prefix")
    body = expr(c, 3)
    base = expr(Ctx(rng, name, [], consts, [], variant == "float", False), 1)
    ret = rng.random() < 0.15
    if ret:
        body = "return " + body
    spec = "n a"
    pre = ""
    if variant == "typed":
        spec = "n [integer!] a [integer! float!]"
    elif variant == "local":
        spec = "n a /local t"
        pre = "t: a "
        body = body.replace(" a)", " t)")
    elif variant == "refinement":
        spec = "n a /twice"
        body = "either twice [2 * %s] [%s]" % (body, body)
    test = infix(c, "<", "n", "1")
    return "%s: func [%s] [%seither %s [%s] [%s]]" % (name, spec, pre, test, base, body)


# --- fragments -------------------------------------------------------------

def frag_functions(rng, k):
    """A family of functions and calls of each, then changes between calls."""
    lines = []
    consts = ["k%d" % k]
    ops = ["m%d" % k]
    lines.append("%s: %d %s: make op! :%s" % (consts[0], rng.randint(-2, 5), ops[0],
                                             rng.choice(["add", "subtract", "multiply"])))
    variant = rng.choice(["plain", "plain", "plain", "plain", "typed", "local", "refinement", "float", "prefix"])
    names = []
    for j in range(rng.randint(1, 3)):
        name = "f%d_%d" % (k, j)
        used = ops if variant != "plain" and rng.random() < 0.5 else []
        lines.append(function(rng, name, names[:], consts, used, variant))
        names.append(name)
    calls = []
    for name in names:
        for _ in range(2):
            n = rng.randint(-1, 9)
            a = rng.choice([str(rng.randint(-5, 20)), "2.5", "2147483000", '"s"', "none"]
                           if rng.random() < 0.2 else [str(rng.randint(-5, 20))])
            ref = "/twice" if variant == "refinement" and rng.random() < 0.5 else ""
            calls.append("%s%s %d %s" % (name, ref, n, a))
    for i, call in enumerate(calls):
        lines.append('report "%s.%d" [%s]' % (names[0], i, call))
    # Changes between calls, each followed by the calls again.
    top = names[-1]
    changes = [
        "poke body-of :%s 4 %d" % (top, rng.randint(-1, 4)),
        "poke fifth body-of :%s 1 %d" % (top, rng.randint(-3, 9)),
        "append body-of :%s %d" % (top, rng.randint(0, 9)),
        "%s: %s" % (consts[0], rng.choice(["7", "-1", "1.5", "2147483647", '"x"'])),
        "%s: make op! :%s" % (ops[0], rng.choice(["add", "subtract", "multiply", "max"])),
        "%s: func [n a] [n * %d + a]" % (names[0], rng.randint(1, 5)),
        "%s: 5" % names[0],
        "bind body-of :%s context [k%d: 100 n: 3]" % (top, k),
        "change/only sixth body-of :%s [n + a]" % top,
        # A constant turned into a function of no arguments, an operator
        # into a prefix function and back, a callee given another arity.
        "%s: func [] [%d]" % (consts[0], rng.randint(-2, 5)),
        "%s: func [x y] [x - y]" % ops[0],
        "%s: make op! :add" % ops[0],
        "%s: func [n a b] [n + a - b]" % names[0],
    ]
    loop = rng.sample(changes, rng.randint(1, 3))
    call = calls[-1]
    # Each change in a try of its own: one that fails (a body already cut
    # short) leaves the others and the next calls to run.
    lines.append("report \"%s.loop\" [r: copy [] loop 3 [append/only r either error? set/any 'e try [%s] [reduce [e/id e/near e/where e/stack]] [:e] %s] r]"
                 % (top, call, " ".join("try [%s]" % c for c in loop)))
    return lines


def frag_rebound_during(rng, k):
    """Words rebound by a recursion at some depth: a callee, a constant, the
    function itself, an operator, a native called by its word."""
    d = rng.randint(0, 5)
    n = d + rng.randint(1, 6)
    which = rng.choice(["callee", "const", "self", "op", "arity", "to-func", "op-to-func", "unset", "bind",
                        "native", "op-get"])
    # A change by a get-word runs no code: only the store tells the form.
    lines = ["g%d: func [x] [x + 1] c%d: 2 p%d: make op! :add m%d: :max q%d: make op! :multiply" % (k, k, k, k, k)]
    change = {
        "callee": "g%d: func [x] [x * %d]" % (k, rng.randint(2, 9)),
        "const": "c%d: %s" % (k, rng.choice(["10", "2.5", '"z"'])),
        "self": "h%d: func [n] [n * 100]" % k,
        "op": "p%d: make op! :multiply" % k,
        # The callee takes one argument more (or none), the constant becomes a
        # call, the operator a prefix function until one level deeper.
        "arity": "g%d: func %s" % (k, rng.choice(["[x y] [x * y]", "[] [7]"])),
        "to-func": "c%d: func [] [%d]" % (k, rng.randint(0, 9)),
        "op-to-func": "p%d: func [a b] [a - b]" % k,
        "unset": "unset 'g%d" % k,
        "bind": "bind body-of :h%d context [c%d: 50 g%d: :negate]" % (k, k, k),
        "native": "m%d: :min" % k,
        "op-get": "p%d: :q%d" % (k, k),
    }[which]
    back = "if n = %d [p%d: make op! :add] " % (d - 1, k) if which == "op-to-func" else ""
    # The operator changed by a get-word is met again in the same call, in
    # the condition right after the change.
    test = "n p%d 0 < 1" % k if which == "op-get" else "n < 1"
    lines.append("h%d: func [n] [if n = %d [%s] %seither %s [c%d] [(m%d g%d n -100) p%d h%d n - 1]]"
                 % (k, d, change, back, test, k, k, k, k, k))
    # The words put back between the runs: the later runs find the form
    # decoded with the first values, which the change then leaves stale.
    init = "g%d: func [x] [x + 1] c%d: 2 p%d: make op! :add m%d: :max" % (k, k, k, k)
    lines.append('report "h%d" [reduce [h%d %d h%d %d (%s 0) h%d %d (%s 0) h%d %d]]'
                 % (k, k, n, k, n, init, k, n, init, k, n))
    return lines


def frag_loops(rng, k):
    """Loops left by break, continue, break/return and return."""
    lo, hi = rng.randint(1, 5), rng.randint(6, 14)
    a, b, c = rng.randint(1, hi), rng.randint(1, hi + 3), rng.randint(1, hi + 3)
    kind = rng.choice(["repeat", "while", "until", "foreach", "loop", "forall"])
    step = "s: s + (i * x) - %d" % rng.randint(0, 3)
    tests = "if i = %d [continue] if i = %d [break] if i = %d [return s * 100] %s" % (a, b, c, step)
    if rng.random() < 0.3:
        tests = "if i = %d [break/return s - 1] " % b + tests
    if kind == "repeat":
        loop = "repeat i %d [%s]" % (hi, tests)
    elif kind == "while":
        loop = "i: 0 while [i < %d] [i: i + 1 %s]" % (hi, tests)
    elif kind == "until":
        loop = "i: 0 until [i: i + 1 %s i >= %d]" % (tests, hi)
    elif kind == "foreach":
        loop = "foreach i [%s] [%s]" % (" ".join(str(rng.randint(lo, hi)) for _ in range(hi)), tests)
    elif kind == "loop":
        loop = "i: 0 loop %d [i: i + 1 %s]" % (hi, tests)
    else:
        loop = "b: copy [%s] forall b [i: b/1 %s]" % (" ".join(str(rng.randint(lo, hi)) for _ in range(hi)), tests)
    lines = ["lp%d: func [x /local s i b] [s: 0 %s s]" % (k, loop)]
    for x in (1, rng.randint(-3, 7), 2.5):
        lines.append('report "lp%d.%s" [lp%d %s]' % (k, x, k, x))
    # The same loop at the top level, where a return leaves the report.
    lines.append('report "lp%d.top" [s: 0 x: 3 %s s]' % (k, loop))
    return lines


def frag_objects(rng, k):
    """Methods that update fields, paths into blocks and objects, set-paths."""
    d = rng.randint(1, 9)
    n = rng.randint(1, 12)
    lines = [
        "o%d: make object! [v: %d w: [1 [2 3] 4] f: %s step: func [d] [v: v + d w/2/1: w/2/1 + d f: f * 0.5 + d v]]"
        % (k, rng.randint(-5, 5), rng.choice(["0.0", "1.5", "-2.25"])),
        "q%d: make o%d [v: %d]" % (k, k, rng.randint(10, 20)),
        'report "o%d" [loop %d [o%d/step %d q%d/step o%d/v] reduce [o%d/v q%d/v o%d/w q%d/w/2 o%d/f]]'
        % (k, n, k, d, k, k, k, k, k, k, k),
        'report "o%d.path" [o%d/w/%d: o%d/v + 1 reduce [o%d/w/%d pick o%d/w/2 %d]]'
        % (k, k, rng.randint(1, 4), k, k, rng.randint(1, 4), k, rng.randint(0, 3)),
    ]
    if rng.random() < 0.5:
        # A method rebound between calls, and a field turned into a function.
        lines.append('report "o%d.rebind" [r: copy [] loop 2 [append r o%d/step 1 o%d/step: func [d] [v: v - d]] r]'
                     % (k, k, k))
    if rng.random() < 0.5:
        # Every field set at once, the method given no argument.
        lines.append('report "q%d.set" [r: copy [] loop 2 [append r try [q%d/step 2] set q%d reduce [7 [1 [2 3] 4] 0.5 func [] [%d]]] r]'
                     % (k, k, k, rng.randint(0, 9)))
    return lines


def frag_floats(rng, k):
    """A float loop mixing integers and floats, with a division that may fail."""
    a, b = rng.choice(["0.5", "1.25", "-0.75", "3"]), rng.choice(["1.5", "2", "0.1"])
    lines = ['report "fl%d" [x: 0.0 y: 1 repeat i %d [x: x * %s + (i * %s) y: y + x / (i - %d)] reduce [x y]]'
             % (k, rng.randint(5, 40), a, b, rng.randint(1, 60)),
             'report "fl%d.ops" [reduce [%s %s %s]]' % (k, rng.choice(["1.5 + 2", "2 * 1.5", "7 - 0.5"]),
                                                     rng.choice(["1e308 * 10", "0.1 + 0.2", "5 / 2"]),
                                                     rng.choice(["2147483647 + 1.0", "-0.0 * 3", "1.0 // 0.3"]))]
    return lines


def frag_trace(rng, k):
    """Tracing switched on inside a loop, with a mask or every event, over a
    recursion, a method that updates a field (called with and without a
    refinement), path reads and writes, a comparator called back from sort,
    loops left by break, continue and throw, case and switch."""
    mask = rng.choice(["[fetch push]", "[call return]", "[expr set]", "[open call return prolog epilog]",
                       "[error]", "[enter exit fetch]", ""])
    n, on = rng.randint(2, 5), rng.randint(1, 3)
    step = rng.choice(["v: t%d i" % k, "v: to%d/step i" % k, "v: to%d/b/:i" % k,
                       "to%d/b/(i): i * 2.5 v: to%d/b" % (k, k),
                       "v: sort/compare copy to%d/b func [a b] [a > b]" % k,
                       # A path call with a refinement; loops left by break,
                       # continue and throw; case and switch.
                       "v: to%d/step/twice i" % k, "v: tl%d i" % k,
                       "v: catch [loop 3 [if i = 2 [throw i * 7] v: i]]",
                       "v: case [i = 1 [1] i = 2 [2.5] true [switch i [3 [30] 4 [40]]]]"])
    lines = [
        "t%d: func [x] [either x < 1 [0] [x + t%d x - 1]]" % (k, k),
        ("to%d: make object! [n: 0 b: [3 1 2 5 4] step: func [d [integer!] /twice] "
         "[n: n + either twice [d * 2] [d] self/n]]") % k,
        "tl%d: func [x /local s] [s: 0 foreach j [1 2 3 4] [if j = x [break] if j = 2 [continue] s: s + j] s]" % k,
        "log%d: copy []" % k,
        # The log is kept when the traced code ends in an error.
        ('report "tr%d" [set/any \'e try [do/trace [trace off repeat i %d [if i = %d [trace on] %s %s]] '
         "func [event code offset value ref frame] [%s append log%d event append log%d offset "
         "append log%d type? :value append log%d type? :ref]] append log%d either error? :e [e/id] ['ok] log%d]")
        % (k, n, on, step, rng.choice(["", "if i = %d [v: 1 / 0]" % n, "loop 2 [v: v + 1.5]"]),
           mask, k, k, k, k, k, k),
    ]
    return lines


ERRORS = ["1 / 0", "undefined-dyn-w + 1", '"a" + 1', "first []", "make error! \"boom\"",
          "to integer! \"q\"", "2147483647 + 1 / 0"]


def frag_deep_error(rng, k):
    """An error deep in a recursion: its id, near, where and depth."""
    depth = rng.choice([0, 1, 5, 50, 300, 1200])
    err = rng.choice(ERRORS)
    typed = rng.choice(["n", "n [integer!]", "n /local z"])
    return ["d%d: func [%s] [either n = 0 [%s] [1 + d%d n - 1]]" % (k, typed, err, k),
            'report "d%d" [d%d %d]' % (k, k, depth)]


def frag_edited(rng, k):
    """Blocks and bodies edited while they run."""
    v = rng.randint(2, 9)
    return rng.choice([
        ['report "e%d" [n: 0 body: [n: n + 1 poke body 4 %d] loop 3 body n]' % (k, v)],
        ['report "e%d" [n: 0 b: [n: n + 1] loop 3 [do b poke b 4 %d] n]' % (k, v)],
        ["e%d: func [x] [poke body-of :e%d 8 %d x + 1]" % (k, k, v),
         'report "e%d" [reduce [e%d 1 e%d 1]]' % (k, k, k)],
        ["e%d: func [x] [x + 1] " % k,
         'report "e%d" [r: copy [] loop 3 [append r e%d 1 append body-of :e%d [* %d]] r]' % (k, k, k, v)],
        ["e%d: func [x] [clear body-of :e%d x + 1]" % (k, k),
         'report "e%d" [reduce [e%d 1 unset? e%d 1]]' % (k, k, k)],
        ["e%d: func [n] [either n < 1 [0] [poke body-of :e%d 4 %d n + e%d n - 1]]" % (k, k, v, k),
         'report "e%d" [reduce [e%d 6 e%d 6]]' % (k, k, k)],
        ['report "e%d" [b: [poke b 5 99 10] r: copy [] loop 2 [append r either true b [0]] r]' % k],
        # Ahead of the running position: changed, removed, appended to.
        ['report "e%d" [x: 0 r: copy [] repeat i 3 [b: [change find/last b 10 i * %d x: x + 10] append r do b] r]'
         % (k, v)],
        ['report "e%d" [x: 1 r: copy [] loop 3 [b: [if p: find/last b 50 + 50 [remove/part p %d] x: x + 1 100 x: x * 3 x] append r do b] r]'
         % (k, rng.randint(1, 4))],
        ['report "e%d" [x: 1 b: [x: x + 1 if x < %d [append b [x: x * 2]] x] reduce [do b do b b]]' % (k, v)],
        # A loop's body grown and cut while the loop runs it.
        ['report "e%d" [n: 0 body: [n: n + 1 if n < 4 [insert %s body [n: n + %d]]] loop 3 body reduce [n body]]'
         % (k, rng.choice(["", "tail"]), v)],
        ['report "e%d" [n: 0 body: [n: n + 1 if n = 2 [clear at body %d] n: n * 2] i: 0 while [(i: i + 1) < 5] body n]'
         % (k, rng.randint(1, 9))],
        # A function's body edited at some depth of its own recursion.
        ["e%d: func [n] [if n = 3 [insert body-of :e%d [n: n - 1]] either n < 1 [0] [n + e%d n - 1]]" % (k, k, k),
         'report "e%d" [reduce [e%d 5 e%d 5]]' % (k, k, k)],
        ["e%d: func [n] [if n = 2 [remove/part body-of :e%d %d] either n < 1 [0] [n + e%d n - 1]]"
         % (k, k, rng.randint(1, 6), k),
         'report "e%d" [reduce [e%d 4 e%d 4]]' % (k, k, k)],
    ])


def frag_tree(rng, k):
    """An expression-tree evaluator: recursion, case, switch and paths over
    nested blocks, and sort/compare calling back into a function."""
    def tree(d):
        if d <= 0 or rng.random() < 0.3:
            return rng.choice([str(rng.randint(-5, 9)), "%d.5" % rng.randint(0, 5), "x"])
        op = rng.choice(["add", "mul", "sub", "neg", "max"] * 4 + ["bad"])
        if op == "neg":
            return "[neg %s]" % tree(d - 1)
        return "[%s %s %s]" % (op, tree(d - 1), tree(d - 1))
    t = tree(rng.randint(1, 5))
    lines = [
        ("ev%d: func [t [block! number! word!] /local a] [case [number? t [t] word? t [x] true [\n"
         "  a: ev%d t/2\n"
         "  switch/default t/1 [add [a + ev%d t/3] mul [a * ev%d t/3] sub [a - ev%d t/3] neg [negate a]\n"
         "    max [either a > b: ev%d t/3 [a] [b]]] [make error! \"bad op\"]]]]") % (k, k, k, k, k, k),
        'report "ev%d" [x: %d ev%d %s]' % (k, rng.randint(-3, 3), k, t),
        ('report "ev%d.loop" [r: copy [] foreach x [1 2.5 -1] [append r either error? e: try [ev%d %s] [e/id] [e]] r]'
         % (k, k, t)),
    ]
    recs = " ".join("[%d %s]" % (i, rng.choice(["1", "2.5", "-3", "0", "7"])) for i in range(rng.randint(2, 8)))
    lines.append('report "srt%d" [by: func [a b] [a/2 < b/2] sort/compare [%s] :by]' % (k, recs))
    if rng.random() < 0.5:
        lines.append('report "srt%d.re" [n: 0 by: func [a b] [n: n + 1 if n = 3 [by: func [a b] [a/1 > b/1]] a/2 <= b/2] '
                     'sort/compare [%s] :by]' % (k, recs))
    return lines


# --- paths, methods, globals, control natives, scalars, garbage -------------
#
# Each of these runs the same code (a block or a function body) several times
# with a change between the runs, so that whatever a first run cached about a
# path step, a method, a global word or an operator is wrong in the next.

def scenario(label, codes, changes, rounds):
    """A report of ROUNDS runs of every code block, the changes applied in
    turn between the runs (each in a try of its own)."""
    steps = " ".join("tally r [%s]" % c for c in codes)
    cases = " ".join("%d [%s]" % (i + 1, c) for i, c in enumerate(changes))
    return ('report "%s" [r: copy [] repeat rnd %d [%s try [switch rnd [%s]]] r]'
            % (label, rounds, steps, cases))


def frag_paths(rng, k):
    """Path reads and writes over objects of several layouts, nested objects
    and blocks; the head word, the object's layout and the block under a
    path changed between runs of the same path code."""
    a, b, c, n, bl = "pa%d" % k, "pb%d" % k, "pc%d" % k, "pn%d" % k, "pl%d" % k
    lines = [
        # The same field at another slot in each layout; pc extends pa by make.
        "%s: make object! [x: %d y: [1 2 3] f: 0.5]" % (a, rng.randint(-5, 5)),
        "%s: make object! [y: [4 5] z: 0 f: 1 x: %d]" % (b, rng.randint(-5, 5)),
        "%s: make %s [w: 2 x: %d]" % (c, a, rng.randint(10, 20)),
        "%s: make object! [in: make object! [v: [10 20 30] o: %s] s: \"abc\"]" % (n, a),
        "%s: [7 [8 9] 10 11]" % bl,
        "ob%d: %s i%d: 2" % (k, a, k),
        # A layout whose writes run a change hook (counted in hk), and one
        # made from it that inherits the hook.
        "hk%d: 0 ph%d: make object! [f: 2.5 x: %d y: [6] on-change*: func [w o v] [hk%d: hk%d + 1]]"
        % (k, k, rng.randint(-5, 5), k, k),
        "pi%d: make ph%d [x: 3 z: 1]" % (k, k),
    ]
    ob, i = "ob%d" % k, "i%d" % k
    reads = [
        "%s/x" % ob, "%s/f * 2" % ob, "%s/X + 1" % ob, "%s/y/:%s" % (ob, i), "%s/y/(%s - 1)" % (ob, i),
        "%s/in/v/2" % n, "%s/in/o/x" % n, "%s/3" % bl, "%s/2/1" % bl, "%s/:%s" % (bl, i),
        "%s/(%s + 1)" % (bl, i), "%s/s/2" % n, "%s/w" % ob, "%s/y" % ob,
    ]
    writes = [
        "%s/x: %s/x + 1" % (ob, ob), "%s/f: %s/f * 1.5" % (ob, ob), "%s/X: %s/x - 2" % (ob, ob), "%s/y/1: %s/x" % (ob, ob),
        "%s/in/v/2: %s/in/v/2 + 5" % (n, n), "%s/in/o/x: 100" % n, "%s/3: %s/3 * 2" % (bl, bl),
        "%s/:%s: 0" % (bl, i), "%s/2/2: %s/x" % (bl, ob),
    ]
    codes = rng.sample(reads, rng.randint(3, 6)) + rng.sample(writes, rng.randint(1, 3))
    rng.shuffle(codes)
    changes = [
        "%s: %s" % (ob, b), "%s: %s" % (ob, c), "set '%s %s" % (ob, a), "%s: %s" % (ob, bl),
        "%s: %d" % (i, rng.randint(0, 5)), "%s: 1.5" % i,
        "%s: make %s [x: 50 y: [9]]" % (ob, ob), "%s: ph%d" % (ob, k), "%s: pi%d" % (ob, k),
        "%s: make ph%d [X: 9]" % (ob, k),
        # The block under a path cut, grown, swapped for another.
        "clear at %s %d" % (bl, rng.randint(1, 3)), "insert %s [0 0]" % bl, "remove %s" % bl,
        "%s: [[1 2] 3]" % bl, "%s/in: make object! [v: 5]" % n, "%s/in: %s" % (n, b),
        "%s/in/o: %s" % (n, c), "%s/y: 7" % a, "%s/x: func [] [%d]" % (ob, rng.randint(0, 9)),
        "%s/x: func [q] [q * 2]" % ob,
        # The codes' words bound to another context: the head word rebound.
        "foreach c codes%d [bind c context [%s: %s %s: 3]]" % (k, ob, c, i),
        "foreach c codes%d [bind c context [%s: [1 2 3 4 5]]]" % (k, bl),
    ]
    ch = rng.sample(changes, rng.randint(2, 5))
    lines.append("codes%d: [%s]" % (k, " ".join("[%s]" % x for x in codes)))
    lines.append('report "pt%d" [r: copy [] repeat rnd %d [foreach c codes%d [tally r c] try [switch rnd [%s]]] r]'
                 % (k, len(ch) + 1, k, " ".join("%d [%s]" % (j + 1, x) for j, x in enumerate(ch))))
    # The same path code in a function, over objects of every layout in turn
    # (a site that meets many layouts), then with a write.
    lines.append("pf%d: func [o [object!] /local t] [t: o/x o/x: t + 1 reduce [t o/f o/y]]" % k)
    lines.append('report "pf%d" [r: copy [] foreach o reduce [%s %s ph%d %s %s pi%d %s %s/in/o %s] [tally r [pf%d o]] reduce [r hk%d]]'
                 % (k, a, b, k, a, c, k, b, n, a, k, k))
    # A comparator reading a field of objects of every layout, called back
    # by sort; one that swaps the field it reads halfway.
    key = rng.choice(["x", "f"])
    objs = " ".join(rng.choice([a, b, c, "make %s [%s: %d]" % (rng.choice([a, b, c]), key, rng.randint(-9, 9))])
                    for _ in range(rng.randint(3, 8)))
    cmp = rng.choice(["func [p q] [p/%s < q/%s]" % (key, key),
                      "func [p q] [n%d: n%d + 1 if n%d = 4 [p/%s: -100] p/%s > q/%s]" % (k, k, k, key, key, key)])
    lines.append('report "ps%d" [n%d: 0 r: copy [] foreach o sort/compare reduce [%s] %s [tally r [o/%s]] r]'
                 % (k, k, objs, cmp, key))
    return lines


def frag_methods(rng, k):
    """Method calls where the method, the object or the method's arity
    changes between calls; self; an error raised inside a method (its whole
    text compared)."""
    o, p = "ac%d" % k, "ad%d" % k
    z = rng.randint(1, 6)
    lines = [
        ("%s: make object! [bal: %d n: 0 dep: func [a] [bal: bal + a n: n + 1 bal] get: func [] [bal] "
         "both: func [a] [dep a dep a * 2] me: func [] [self/n] bad: func [a [number!]] [bal: bal + (100 / (a - %d))] "
         "typed: func [a [integer!] /more b [integer! float!]] [either more [a + b] [a * 2]]]")
        % (o, rng.randint(0, 100), z),
        "%s: make %s [bal: %d]" % (p, o, rng.randint(-50, 50)),
        "cur%d: %s" % (k, o),
    ]
    cur = "cur%d" % k
    calls = ["%s/dep %d" % (cur, rng.randint(1, 9)), "%s/get" % cur, "%s/both %d" % (cur, rng.randint(1, 5)),
             "%s/me" % cur, "%s/bad rnd" % cur, "%s/typed rnd" % cur, "%s/typed/more rnd 1.5" % cur,
             "%s/typed 2.5" % cur, "%s/typed/more rnd \"x\"" % cur, "%s/n" % cur, "%s/bal" % cur]
    codes = rng.sample(calls, rng.randint(3, 6))
    changes = [
        "%s: %s" % (cur, p), "%s: make %s [bal: 1000]" % (cur, o),
        "%s/dep: func [a b] [bal: bal - a - b]" % cur,
        "%s/dep: func [] [0]" % cur, "%s/get: %d" % (cur, rng.randint(0, 9)),
        "%s/both: :%s/get" % (cur, cur), "%s/bad: func [a] [make error! \"in method\"]" % cur,
        "%s/typed: func [a] [a]" % cur, "set in %s 'dep func [a] [a * 10]" % cur,
        "%s: make object! [dep: func [a] [a] get: 1 both: 2 me: 3 bad: 4 typed: 5 n: 6 bal: 7]" % cur,
    ]
    ch = rng.sample(changes, rng.randint(1, 4))
    lines.append(scenario("me%d" % k, codes, ch, len(ch) + 2))
    # A method raising an error deep in the object's own calls: the text must
    # be the same (where, near and the stack line).
    lines.append("deep%d: func [o n] [either n < 1 [o/bad %d] [1 + deep%d o n - 1]]" % (k, z, k))
    lines.append('report/full "med%d" [deep%d %s %d]' % (k, k, o, rng.choice([0, 1, 3, 40])))
    return lines


def frag_protos(rng, k):
    """Objects made from a prototype (from each other, extended, copied,
    saved and loaded) whose methods are called, read (body-of, words-of,
    mold, a word's context), changed (appended to, cut, a nested block
    edited, the field replaced), rebound (to another object, to the global
    context) and compared (same?, equal?, found in a hash!) before and
    after, by path, through a copy taken before, from a loop in a function
    and as a sort comparator; the prototype's own method changed between
    makings. Each object's method is its own: a change to one shows in it
    alone."""
    p, c = "pp%d" % k, "pc%d" % k
    o = ["po%d%s" % (k, x) for x in "abcdef"]
    hook = rng.choice(["", " on-change*: func [w old new] [if w = 'a [n: n + 1]]"])
    lines = [
        "g%d: 'global %s: make object! [a: %d n: 0 b: [1 [2]] f: func [x] [a + x] g: func [] [b/2] "
        "h: func [y /t] [either t [self/a] [reduce [a y g%d]]] lt: func [x y] [(a * x) < (a * y)] "
        "me: func [] [self]%s]" % (k, p, rng.randint(-3, 3), k, hook),
        "%s: make %s [a: %d]" % (o[0], p, rng.randint(1, 9)),
        "%s: make %s []" % (o[1], p),
        # Extended at its making (its methods bound to its words of before),
        # then made from (the copies bound to every word it has).
        "%s: make %s [g%d: 'field k: func [] [g%d]]" % (o[2], o[0], k, k),
        "%s: make %s []" % (o[3], o[2]),
        "%s: copy/deep %s" % (o[4], o[0]),
        "%s: :%s/f" % (c, o[rng.randint(0, 3)]),
        "%s: make hash! reduce [:%s/f 'found]" % (o[5], o[1]),
    ]
    a, b = rng.sample(o[:5], 2)
    codes = [
        "%s/f %d" % (rng.choice(o[:5]), rng.randint(1, 9)), "%s %d" % (c, rng.randint(1, 9)),
        "%s/h %d" % (rng.choice(o[:5]), rng.randint(0, 5)), "%s/h/t 0" % rng.choice(o[:5]),
        "%s/g" % rng.choice(o[:5]), "%s/k" % rng.choice(o[2:4]),
        "reduce [same? :%s/f :%s/f equal? :%s :%s/f same? %s %s/me]" % (a, b, c, a, a, a),
        "reduce [mold :%s/h mold body-of :%s/f mold words-of :%s/h]" % (a, b, a),
        "reduce [same? %s context? first body-of :%s/f same? :%s/h context? first words-of :%s/h]" % (a, a, a, a),
        "select %s :%s/f" % (o[5], o[1]),
        "sort/compare [3 1 2 -1] :%s/lt" % rng.choice(o[:5]),
        "do [%s: make %s [a: %d] %s/f 1]" % (o[1], p, rng.randint(-5, 5), o[1]),
        "do [x%d: load/as save/as none %s 'xebbin 'xebbin x%d/a: 100 reduce [x%d/f 1 x%d/h 2]]"
        % (k, rng.choice(o[:5]), k, k, k),
        "pl%d 3" % k, "pm%d 3" % k,
        # The words an object shares with its prototype until one of them
        # grows, read through each: bound to the object read, marked
        # changed for it alone.
        "reduce [mold words-of %s mold reflect %s 'changed same? %s context? first words-of %s get in %s 'a]"
        % (a, a, a, a, a),
        "do [%s/a: %s/a + 1 set %s [%d] reduce [mold reflect %s 'changed mold reflect %s 'changed mold reflect %s 'changed]]"
        % (a, a, b, rng.randint(0, 9), a, b, p),
        "reduce [reduce bind [a n] %s mold body-of %s mold reflect copy %s 'changed]" % (a, b, a),
    ]
    codes = rng.sample(codes, rng.randint(4, 8))
    changes = [
        "append body-of :%s/f [* 2]" % rng.choice(o[:5]), "append body-of :%s [+ 100]" % c,
        "append body-of :%s/f [- 1]" % p, "insert body-of :%s/h [y: y * 10]" % rng.choice(o[:5] + [p]),
        "append second body-of :%s/g [+ 5]" % rng.choice(o[:5] + [p]),
        "append last %s/b 3" % rng.choice(o[:5] + [p]),
        "clear body-of :%s/g" % rng.choice(o[:5]),
        "bind body-of :%s/f %s" % (a, b), "bind body-of :%s/h %s" % (rng.choice(o[:5] + [p]), p),
        "bind body-of :%s/h system/words" % rng.choice(o[:5] + [p]),
        "%s/f: :%s/f" % (a, b), "%s/f: func [x] [x * 1000]" % rng.choice(o[:5]),
        "%s/a: %s/a + 10" % (a, a), "set %s [%d]" % (b, rng.randint(0, 9)),
        # The blocks in a spec made into objects round after round, edited.
        "append pms%d/8 [+ a]" % k, "change pms%d/9 [n]" % k,
        "%s: make %s [a: 50]" % (rng.choice(o[:4]), rng.choice(o[:5] + [p])),
        "%s: copy %s" % (rng.choice(o[:4]), rng.choice(o[:5])),
        # Word lists grown after objects were made from them: a prototype
        # remade with a word more, an object made from another with one, or
        # with another object's words.
        "%s: make %s [z%d: %d]" % (p, p, k, rng.randint(0, 9)),
        "%s: make %s [z%d: %d a: a + 1]" % (rng.choice(o[:4]), rng.choice(o[:5] + [p]), k, rng.randint(0, 9)),
        "%s: make %s make object! [a: %d z%d: 2]" % (rng.choice(o[:4]), rng.choice(o[:5] + [p]), rng.randint(0, 9), k),
        "%s: construct/with [z%d: 3 a: 4] %s" % (rng.choice(o[:4]), k, rng.choice(o[:5] + [p])),
    ]
    ch = rng.sample(changes, rng.randint(2, 6))
    # The methods called from a function's loop, the object remade midway.
    lines.append("pl%d: func [n /local r q] [r: copy [] q: %s repeat j n [append r q/f j append r q/h j "
                 "if j = %d [q: make q [a: a + 1]]] r]" % (k, rng.choice(o[:5]), rng.randint(1, 2)))
    # One spec with blocks in it (a branch, a method's body) made into
    # objects each round: the fields in those blocks are each object's.
    lines.append("pm%d: func [n /local r q] [r: copy [] repeat j n [q: make %s pms%d: [a: j b: either j > 1 "
                 "[a * 2] [a] f: does [a + j]] append r reduce [q/b q/f]] r] pm%d 1" % (k, rng.choice(o[:5] + [p]), k, k))
    lines.append(scenario("pr%d" % k, codes, ch, len(ch) + 2))
    lines.append('report "pr%d.end" [r: copy [] foreach c [[%s/f 1] [%s/f 1] [%s/f 1] [%s 1] [%s/k] [%s/n]] [tally r c] r]'
                 % (k, p, o[0], o[3], c, o[2], p))
    return lines


def frag_globals(rng, k):
    """A function's body reading and writing globals that are set, unset and
    rebound between calls; operators redefined; natives shadowed by locals
    and by an object's fields."""
    gv, gw = "gv%d" % k, "gw%d" % k
    lines = [
        "%s: 0 %s: %d" % (gv, gw, rng.randint(1, 5)),
        "gf%d: func [x] [%s: %s + x %s * x + %s]" % (k, gv, gv, gw, gv),
        "gs%d: func [b /local first length?] [length?: func [s] [99] first: 5 reduce [first length? b]]" % k,
        "gt%d: func [b /local last] [last: [9] reduce [last b/1 add 1 2]]" % k,
        "go%d: make object! [append: func [a b] [b] add: 7 r: none m: func [x] [r: append [1] x reduce [r add]]]" % k,
    ]
    codes = ["gf%d %d" % (k, rng.randint(1, 5)), "gf%d 0.5" % k, "gs%d [1 2 3]" % k, "gt%d [4 5]" % k,
             "go%d/m 4" % k, "append [1] 2", "first [3 4]", "%s + 1" % gw, "add 1 %s" % gw]
    codes = rng.sample(codes, rng.randint(3, 6))
    changes = [
        "set '%s 10" % gw, "unset '%s" % gw, "%s: func [] [3]" % gw, "%s: \"s\"" % gw,
        "bind body-of :gf%d context [%s: 2.5]" % (k, gw), "bind body-of :gf%d context [%s: 100]" % (k, gv),
        "unset '%s" % gv, "%s: 1.5" % gv,
        # An operator or a native redefined, and put back a change later.
        "set '* make op! :add", "set '* :times-saved", "set '+ make op! :subtract", "set '+ :plus-saved",
        "set 'append func [a b] [a]", "set 'append :append-saved",
        "set 'first :last", "set 'first :first-saved",
    ]
    ch = rng.sample(changes, rng.randint(2, 5))
    # Whatever the changes did, the operators and natives are put back.
    ch.append("set '* :times-saved set '+ :plus-saved set 'append :append-saved set 'first :first-saved")
    lines.append(scenario("gl%d" % k, codes, ch, len(ch) + 1))
    return lines


def frag_control(rng, k):
    """Control natives whose blocks are edited while they run, and return,
    break, throw and exit out of nested control natives in function bodies."""
    v = rng.randint(2, 9)
    lines = [rng.choice([
        'report "cw%d" [i: 0 c: [i < 5] r: copy [] while c [i: i + 1 append r i if i = 2 [poke c 3 %d]] r]' % (k, v),
        'report "cf%d" [s: 0 b: [s: s + x if x = 3 [append b [s: s * 2]]] foreach x [1 2 3 4 5] b reduce [s b]]' % k,
        'report "cl%d" [s: 0 b: [s: s + 1 if s = 2 [poke b 4 %d]] loop 4 b s]' % (k, v),
        'report "cc%d" [cb: [x < 2 [1] x < 5 [2] true [3]] r: copy [] foreach x [1 3 6 1 3] [append r case cb poke cb 3 %d change/only at cb 6 [x * 10]] r]' % (k, v),
        'report "cs%d" [sw: [1 [10] 2 [20]] r: copy [] foreach x [1 2 3 1 3] [append r switch/default x sw [0] append sw reduce [x + 1 reduce [x * 100]]] r]' % k,
        'report "ce%d" [ea: [x * 2] eb: [x - 1] r: copy [] foreach x [1 2 3 4] [append r either odd? x ea eb poke ea 3 x poke eb 1 %d] r]' % (k, v),
        'report "cx%d" [s: 0 b: [s: s + 1 if s < 3 [insert tail b [s: s + 100]] s] r: copy [] loop 3 [append r do b] reduce [r length? b]]' % k,
    ])]
    a, bb, c = rng.randint(1, 6), rng.randint(1, 6), rng.randint(1, 6)
    form = rng.choice(["foreach", "repeat", "while", "loop"])
    inner = ("case [x = %d [return x * 10] x = %d [break] x = %d [exit]] "
             "switch x [%d [throw x * 1000] %d [continue]] either x > 5 [s: s + x] [s: s - 1]"
             % (a, bb, c, rng.randint(1, 6), rng.randint(1, 6)))
    if form == "foreach":
        body = "foreach x [%s] [%s]" % (" ".join(str(rng.randint(1, 8)) for _ in range(6)), inner)
    elif form == "repeat":
        body = "repeat x 7 [%s]" % inner
    elif form == "while":
        body = "x: 0 while [x < 7] [x: x + 1 %s]" % inner
    else:
        body = "x: 0 loop 7 [x: x + 1 %s]" % inner
    lines.append("cn%d: func [y /local s x] [s: y %s s]" % (k, body))
    lines.append("cm%d: func [n] [either n < 1 [catch [cn%d n]] [1 + cm%d n - 1]]" % (k, k, k))
    lines.append('report "cn%d" [r: copy [] foreach y [0 3 -2] [tally r [cm%d y]] r]' % (k, k))
    # The same body edited between calls: an exit case's value changed in the
    # case block inside the loop's body.
    at = 5 if form in ("foreach", "repeat") else 7
    lines.append('report "cn%d.ed" [r: copy [] loop 3 [tally r [cm%d 2] try [poke second pick body-of :cn%d %d 3 %d]] r]'
                 % (k, k, k, at, rng.randint(1, 8)))
    return lines


def frag_shared(rng, k):
    """One block run by do, reduce, any, all and do/next, from its head and
    from later positions, as a loop's body and a paren's, edited between the
    runs: whatever is kept for the block must hold at every position it is
    entered from."""
    sb = "sb%d" % k
    body = rng.choice(["[a + 1 b: a * 2 b - 1]", "[a * 2 (a + 1) b: a - 3 b * b]",
                       "[b: a + 0.5 if a > 2 [b: 0] b * 3 a]", "[a + b: 2 b a - b]"])
    runs = ["do %s" % sb, "reduce %s" % sb, "do skip %s %d" % (sb, rng.randint(1, 4)),
            "any %s" % sb, "all %s" % sb, "reduce at %s %d" % (sb, rng.randint(2, 4)),
            "do/next at %s %d 'p%d" % (sb, rng.randint(1, 4), k), "do/next %s 'p%d" % (sb, k),
            "loop 2 %s" % sb, "(do %s)" % sb, "do head %s" % sb]
    runs = rng.sample(runs, rng.randint(3, 6))
    edits = ["poke %s 2 '-" % sb, "poke %s 2 '*" % sb, "poke %s 1 %d" % (sb, rng.randint(0, 5)),
             "insert %s [a: a + 1]" % sb, "remove %s" % sb, "append %s [a * 100]" % sb,
             "clear at %s %d" % (sb, rng.randint(2, 5)), "%s: next %s" % (sb, sb),
             "bind %s context [a: 7 b: 1]" % sb, "a: a + 0.5", "a: 1x2", "reverse %s" % sb]
    ed = rng.sample(edits, rng.randint(1, 4))
    return ["%s: %s a: %d b: 0" % (sb, body, rng.randint(0, 3)),
            scenario("sh%d" % k, runs, ed, len(ed) + 2)]


SCALARS = ["1", "-7", "2.5", "0.0", "10%", "-50%", "1x2", "0:01", "2147483647", "-2147483648",
           '"s"', "none", "1e308", "3x0", "0"]
OPERATORS = ["+", "-", "*", "/", "//", "<", "=", "<>", ">=", "and", "or"]


def frag_scalars(rng, k):
    """Infix chains over floats, percents, pairs, times and integers at
    their limits, at the same code positions in a loop: each position meets
    several types; overflow and type errors in the middle of a chain; typed
    arguments given the wrong type. Errors are compared in full."""
    vals = rng.sample(SCALARS, rng.randint(4, 7))
    ops = rng.sample(OPERATORS, rng.randint(2, 4))
    chain = "a %s b %s a" % (ops[0], ops[1 % len(ops)])
    lines = [
        'report "sc%d" [r: copy [] foreach a [%s] [foreach b [%s] [tally r [%s] tally r [a %s b]]] r]'
        % (k, " ".join(vals), " ".join(vals), chain, ops[-1]),
        ("sf%d: func [x [integer! float!] y [number!] /scale f [percent! float!]] "
         "[either scale [x * y * f] [x - y / 2]]") % k,
        'report "sf%d" [r: copy [] foreach a [%s] [tally r [sf%d a 3] tally r [sf%d/scale 2 a 50%%] tally r [sf%d/scale a 1.5 a]] r]'
        % (k, " ".join(vals), k, k, k),
        # A long chain that crosses the integer limit midway.
        'report/full "sv%d" [x: %s x * %d + %d * 1000]' % (k, rng.choice(["2147483000", "-2147483000", "46341", "1.0e10"]),
                                                     rng.randint(1, 4), rng.randint(0, 900)),
    ]
    return lines


def frag_garbage(rng, k):
    """Loops that allocate enough for the collector to run (and in the stress
    build to move every node) while the paths, methods and calls in them are
    cached."""
    n = rng.randint(200, 700)
    return [
        "gp%d: make object! [x: 0 l: none add1: func [v] [x: x + v l: copy [1 2 3] x]]" % k,
        ('report "gc%d" [acc: 0 junk: copy [] repeat i %d [o: make gp%d [x: i] o/add1 2 append/only junk o/l '
         'acc: acc + o/x + (length? o/l) s: mold junk/:i if i // %d = 0 [junk: copy []] '
         'if i = %d [gp%d/add1: func [v] [x: x - v l: copy [] x]]] reduce [acc length? junk s]]')
        % (k, n, k, rng.randint(7, 50), n // 2, k),
        ('report "gs%d" [b: copy "" repeat i %d [append b form i if i // 10 = 0 [b: copy skip b 5]] reduce [length? b copy/part b 8]]'
         % (k, n)),
    ]



# --- path calls, comparators, loop bodies, depth and error positions --------

def frag_pathcalls(rng, k):
    """Path calls with refinements: obj/meth/ref and f/ref1/ref2, refinements
    in and out of their spec order, get-word refinements, one the spec does
    not have, one named twice, a native's refinements in either order, path
    calls as arguments of path calls; between the runs the object, the
    method and the function are replaced (another arity, the refinements
    reordered, dropped or typed, the method a plain value)."""
    o, p, f = "pco%d" % k, "pcp%d" % k, "pcf%d" % k
    lines = [
        "rx: true ry: none",
        "%s: make object! [v: %d m: func [a /rx x /ry y [integer!] /rz] [v: v + a reduce [a rx :x ry :y rz v]]]"
        % (o, rng.randint(-5, 5)),
        "%s: make object! [v: 0 m: func [a /ry y /rx x] [v: v - a reduce ['p a rx :x ry :y v]]]" % p,
        "%s: func [a /rx x /ry y [integer!] /rz] [reduce [a rx :x ry :y rz]]" % f,
        "cu%d: %s" % (k, o),
    ]
    c = "cu%d" % k
    r = lambda: rng.randint(-3, 9)
    codes = [
        "%s/m %d" % (c, r()), "%s/m/rx %d %d" % (c, r(), r()), "%s/m/ry/rx %d %d %d" % (c, r(), r(), r()),
        "%s/m/rx/ry %d %d %d" % (c, r(), r(), r()), "%s/m/rz/rx %d %d" % (c, r(), r()),
        "%s/m/rq %d" % (c, r()), "%s/m/rx/rx %d %d %d" % (c, r(), r(), r()), "%s/m/2 %d" % (c, r()),
        "%s/m/:rx/:ry %d %d %d" % (c, r(), r(), r()), '%s/m/ry %d "s"' % (c, r()), "%s/m/rx" % c,
        "%s/v" % c, "%s/m/rx %s/m 1 %s/m/ry 2 3" % (c, c, c),
        "%s/ry/rx %d %d %d" % (f, r(), r(), r()), "%s/rz %d" % (f, r()), "%s/:ry/rx %d %d %d" % (f, r(), r(), r()),
        "%s/rx/rq 1 2" % f, "%s %d" % (f, r()), "%s/ry %d 2.5" % (f, r()),
        "append/dup/part copy [1] [7 8 9] 2 3", "append/part/dup copy [1] [7 8 9] 2 3",
        "copy/deep/part [[1] [2] [3]] 2", "find/last/skip [1 2 1 2 1] 1 2",
        "pcw%d %s %d" % (k, c, rng.randint(1, 4)),
    ]
    codes = rng.sample(codes, rng.randint(4, 8))
    changes = [
        "%s: %s" % (c, p), "%s: make %s [v: 100]" % (c, o), "%s: make %s [m: :%s]" % (c, o, f),
        "%s/m: func [a b /rx x] [reduce [a b rx :x]]" % c,
        "%s/m: func [/rx x] [reduce [rx :x]]" % c,
        "%s: make %s [m: func [a /ry y [integer!] /rx x] [v: v * 2 reduce ['swapped a rx :x ry :y]]]" % (c, c),
        "%s: make %s [m: func [a /rx x /ry y /rz] [v: v - a reduce [v rx ry rz]]]" % (c, c),
        "%s/m: func [a /rx] [reduce [a rx]]" % c,
        "%s/m: :%s" % (c, f), "%s/m: 7" % c, "%s/m: :append" % c,
        "%s: func [a /rx x /rz] [reduce ['dropped a rx :x rz]]" % f,
        "%s: func [a /ry y /rx x /rz] [reduce ['reordered a rx :x ry :y rz]]" % f,
        "%s: func [a [integer!] /rx x [block!] /ry y /rz] [reduce [a :x :y]]" % f,
        "%s: :append" % f, "rx: false ry: true", "rx: none ry: 0",
    ]
    ch = rng.sample(changes, rng.randint(2, 5))
    # A loop in a function calls the same path sites over and over.
    lines.append("pcw%d: func [o n /local s] [s: copy [] repeat i n [append/only s o/m/rx i i * 2 append/only s %s/ry i 2] s]"
                 % (k, f))
    lines.append(scenario("pc%d" % k, codes, ch, len(ch) + 2))
    # The method replaced, or given another arity, from inside the loop
    # that calls it.
    j, n = rng.randint(1, 4), rng.randint(3, 6)
    new = rng.choice(["func [a /rx x /ry y] [reduce ['new a :x]]", "func [a /rx] [reduce ['one a rx]]",
                      "func [a b c /rx x] [a + b + c]", "7", ":%s" % f])
    lines.append("pcl%d: func [o n /local r] [r: copy [] repeat i n [append/only r o/m/rx i i + 1 "
                 "if i = %d [o/m: %s]] r]" % (k, j, new))
    lines.append('report "pcl%d" [pcl%d make %s [] %d]' % (k, k, o, n))
    return lines


def frag_comparators(rng, k):
    """sort/compare of a block, a string or a vector, a few values or
    enough for the comparator's calls to run by its compiled form, with
    functions that err, answer values that are not logic, change the series
    they sort, take a refinement, are methods, sort again inside, or leave
    through return, exit, break, continue and throw; the refinements of sort
    in either order; a comparator edited while the sort runs it. The series,
    the number of calls and the result compare."""
    recs = rng.random() < 0.4
    # A string's or a vector's sort calls the comparator by its own way.
    kind = "block" if recs else rng.choice(["block", "block", "string", "vector"])
    n = rng.randint(4, 12) if rng.random() < 0.7 else rng.randint(20, 60)
    if recs:
        data = " ".join("[%d %s]" % (i, rng.choice(["1", "2.5", "-3", "0", "7", "7"])) for i in range(n))
        ka, kb = "a/2", "b/2"
        hit = "a/1 = %d" % rng.randint(0, n)
    elif kind == "string":
        data = "".join(rng.choice("abcdefgh") for _ in range(n))
        ka, kb = "a", "b"
        hit = 'a = #"%s"' % rng.choice("abcdefgh")
    else:
        data = " ".join(str(rng.randint(-5, 9)) for _ in range(n))
        ka, kb = "a", "b"
        hit = "a = %d" % rng.randint(-5, 9)
    cb, cn = "cb%d" % k, "cn%d" % k
    cmps = [
        "func [a b] [%s < %s]" % (ka, kb), "func [a b] [%s > %s]" % (ka, kb),
        "func [a b] [%s - %s]" % (ka, kb), "func [a b] [none]", "func [a b] [either %s < %s [1] [none]]" % (ka, kb),
        'func [a b] ["x"]', "func [a b] []", "func [a b] [%s * 0.5 - %s]" % (ka, kb),
        "func [a b] [if %s [1 / 0] %s < %s]" % (hit, ka, kb),
        "func [a b] [if %s [return %s < %s] %s > %s]" % (hit, kb, ka, ka, kb),
        "func [a b] [if %s [throw a] %s < %s]" % (hit, ka, kb),
        "func [a b] [if %s [throw/name a 'cq] %s < %s]" % (hit, ka, kb),
        "func [a b] [if %s [break] %s < %s]" % (hit, ka, kb),
        "func [a b] [if %s [break/return 100] %s < %s]" % (hit, ka, kb),
        "func [a b] [if %s [exit] %s < %s]" % (hit, ka, kb),
        "func [a b] [if %s [continue] %s < %s]" % (hit, ka, kb),
        "func [a b] [append/only %s a %s < %s]" % (cb, ka, kb),
        "func [a b] [if %s [clear %s] %s < %s]" % (hit, cb, ka, kb),
        "func [a b] [poke %s 1 b %s > %s]" % (cb, ka, kb),
        "func [a b] [remove %s %s < %s]" % (cb, ka, kb),
        "func [a b /rev] [either rev [%s > %s] [%s < %s]]" % (ka, kb, ka, kb),
        "func [a [integer!] b [integer!]] [%s < %s]" % (ka, kb),
        "func [a b /local t] [t: %s %s: %s + 1 t < %s]" % (ka, cn, cn, kb),
        "func [a b] [(length? sort/compare copy [3 1 2] func [x y] [x > y]) = 3 and (%s < %s)]" % (ka, kb),
        "func [a b] [cdeep%d a b %d]" % (k, rng.randint(1, 30)),
        ":cob%d/lt" % k,
        # The comparator's own body edited while the sort runs it: its
        # operator turned round at the first call that matches.
        "func [a b] [if %s [poke body-of :cf%d 7 '>] %s < %s]" % (hit, k, ka, kb),
        "func [a b] [if %s [cf%d: func [a b] [true]] %s < %s]" % (hit, k, ka, kb),
    ]
    refs = rng.choice([("compare", ""), ("compare", ""), ("compare/reverse", ""), ("part/compare", " 3"),
                       ("compare/part", "!3"), ("compare/skip", "!2"), ("skip/compare", " 2"),
                       ("compare/stable", ""), ("compare/all/skip", "!2")])
    ref, extra = refs
    if extra.startswith("!"):
        call = "sort/%s %s :c %s" % (ref, cb, extra[1:])
    elif extra:
        call = "sort/%s %s%s :c" % (ref, cb, extra)
    else:
        call = "sort/%s %s :c" % (ref, cb)
    if "skip" in ref and n % 2:
        data += (" [99 0]" if recs else "d" if kind == "string" else " 4")
    made = {"block": "copy [%s]", "string": 'copy "%s"', "vector": "make vector! [%s]"}[kind] % data
    chosen = rng.sample(cmps, rng.randint(3, 6))
    lines = [
        "cdeep%d: func [a b n] [either n < 1 [%s < %s] [cdeep%d a b n - 1]]" % (k, ka, kb, k),
        "cob%d: make object! [k: 0 lt: func [a b] [k: k + 1 %s < %s]]" % (k, ka, kb),
        ('report "so%d" [r: copy [] foreach c reduce [%s] [%s: %s %s: 0 cf%d: :c '
         "tally r [catch [loop 1 [%s]]] tally r [%s] tally r [%s]] append r cob%d/k r]")
        % (k, " ".join(chosen), cb, made, cn, k, call, cb, cn, k),
    ]
    return lines


def frag_loopbody(rng, k):
    """A loop native's literal body inside a function (loop, repeat, while,
    until, foreach, forall, or a branch of case or switch in a loop),
    edited while the loop runs it (its operator, a literal, cut, grown,
    bound elsewhere), its helper function and operator redefined midway,
    and every exit from it: break, break/return, continue, return, exit,
    throw, an error. The function is called again after each change."""
    name, hp, op, mk = "lb%d" % k, "lh%d" % k, "lo%d" % k, "#mk%d" % k
    bb = "bb%d" % k
    n = rng.randint(3, 7)
    edits = [
        "change find %s '%s '*" % (bb, op), "change next find %s '%s %d" % (bb, op, rng.randint(0, 9)),
        "append %s [s: s * 2]" % bb, "insert next %s [s: s - 1]" % bb, "clear find %s 'if" % bb,
        "remove/part find %s 's %d" % (bb, rng.randint(1, 3)), "bind %s context [s: 1000]" % bb,
        "%s: func [x] [x * 10]" % hp, "%s: func [x y] [x + y]" % hp, "%s: make op! :subtract" % op,
        "%s: func [a b] [a]" % op, "unset '%s" % hp, 's: "str"', "reverse %s" % bb,
    ]
    exits = ["break", "break/return s * 7", "continue", "return s + 1000", "exit", "throw s",
             "throw/name s 'lq", "1 / 0", 'make error! "in body"', "s: s + undefined-lb-w",
             # Through a function called in the body, do, try, try/all and
             # catch.
             "lbx%d" % k, "lcx%d" % k, "do [return s * 3]", "try [break]", "try/all [break]", "catch [continue]"]
    events = []
    for _ in range(rng.randint(1, 2)):
        events.append("if i = %d [%s]" % (rng.randint(1, n), rng.choice(edits + exits)))
    step = "s: s + (%s i) %s %d" % (hp, op, rng.randint(1, 4))
    data = " ".join(str(rng.randint(1, n)) for _ in range(n))
    kind = rng.choice(["loop", "repeat", "while", "until", "foreach", "forall", "case", "switch"])

    if kind in ("while", "until"):
        # Their rounds end by the body's own count of them: an edit that can
        # take it out (a removal after it, the body reversed) makes a
        # program that runs for ever in every way; a growth takes its place.
        events = [re.sub(r"remove/part find %s 's \d+|reverse %s" % (bb, bb), "append %s [s: s * 2]" % bb, e)
                  for e in events]

    def body(pre="", post=""):
        return "[%s %s%s %s%s]" % (mk, pre, step, " ".join(events), post)
    if kind == "loop":
        loop = "i: 0 loop %d %s" % (n, body("i: i + 1 "))
    elif kind == "repeat":
        loop = "repeat i %d %s" % (n, body())
    elif kind == "while":
        loop = "i: 0 while [i < %d] %s" % (n, body("i: i + 1 "))
    elif kind == "until":
        loop = "i: 0 until %s" % body("i: i + 1 ", " i >= %d" % n)
    elif kind == "foreach":
        loop = "foreach i [%s] %s" % (data, body())
    elif kind == "forall":
        loop = "fb: copy [%s] forall fb %s" % (data, body("i: fb/1 "))
    elif kind == "case":
        loop = "repeat i %d [case [i = 0 [0] i < 0 [1] true %s]]" % (n, body())
    else:
        loop = "repeat i %d [switch/default i // 3 [0 [s: s - 1]] %s]" % (n, body())
    return [
        "%s: func [x] [x + 1] %s: make op! :add" % (hp, op),
        "lbx%d: func [] [break] lcx%d: func [] [continue]" % (k, k),
        "%s: func [/local s i fb] [s: 0 %s s]" % (name, loop),
        # The body block as the function holds it, found by its marker.
        "%s: find-mark body-of :%s %s" % (bb, name, mk),
        'report "lb%d" [r: copy [] loop 3 [tally r [catch [%s]] append/only r copy %s] r]' % (k, name, bb),
    ]


DEPTH_SHAPES = {
    "plain": ["dv%(k)d: func [n] [dp%(k)d: n either n = lim%(k)d [0] [1 + dv%(k)d n + 1]]"],
    "typed": ["dv%(k)d: func [n [integer!]] [dp%(k)d: n either n = lim%(k)d [0] [1 + dv%(k)d n + 1]]"],
    "local": ["dv%(k)d: func [n /local z] [dp%(k)d: n z: n + 1 either n = lim%(k)d [0] [1 + dv%(k)d z]]"],
    "refinement": ["dv%(k)d: func [n /deep] [dp%(k)d: n either n = lim%(k)d [0] [1 + dv%(k)d/deep n + 1]]"],
    "float": ["dv%(k)d: func [n] [dp%(k)d: n either n = lim%(k)d [0.5] [0.5 + dv%(k)d n + 1.0]]"],
    "prefix": ["dv%(k)d: func [n] [dp%(k)d: n either equal? n lim%(k)d [0] [add 1 dv%(k)d add n 1]]"],
    "method": ["dvo%(k)d: make object! [m: func [n] [dp%(k)d: n either n = lim%(k)d [0] [1 + self/m n + 1]]]",
               "dv%(k)d: func [n] [dvo%(k)d/m n]"],
    "pathref": ["dvo%(k)d: make object! [m: func [n /r] [dp%(k)d: n either n = lim%(k)d [0] [1 + dvo%(k)d/m/r n + 1]]]",
                "dv%(k)d: func [n] [dvo%(k)d/m n]"],
    "mutual": ["dv%(k)d: func [n] [dp%(k)d: n either n = lim%(k)d [0] [1 + dw%(k)d n + 1]]",
               "dw%(k)d: func [n] [dv%(k)d n]"],
    "do": ["dv%(k)d: func [n] [dp%(k)d: n either n = lim%(k)d [0] [do [1 + dv%(k)d n + 1]]]"],
    "loop": ["dv%(k)d: func [n] [dp%(k)d: n either n = lim%(k)d [0] [loop 1 [1 + dv%(k)d n + 1]]]"],
    "while": ["dv%(k)d: func [n /local g r] [dp%(k)d: n g: n <> lim%(k)d r: 0 while [g] [g: false r: 1 + dv%(k)d n + 1] r]"],
    "case": ["dv%(k)d: func [n] [dp%(k)d: n case [n = lim%(k)d [0] true [1 + dv%(k)d n + 1]]]"],
    "switch": ["dv%(k)d: func [n] [dp%(k)d: n switch/default n - lim%(k)d [0 [0]] [1 + dv%(k)d n + 1]]"],
    "paren": ["dv%(k)d: func [n] [dp%(k)d: n either n = lim%(k)d [0] [(1 + (dv%(k)d n + 1))]]"],
    "reduce": ["dv%(k)d: func [n] [dp%(k)d: n either n = lim%(k)d [0] [1 + first reduce [dv%(k)d n + 1]]]"],
    "sort": ["dv%(k)d: func [n /local t] [dp%(k)d: n t: 0 either n = lim%(k)d [0] "
             "[sort/compare [2 1] func [a b] [t: 1 + dv%(k)d n + 1 a < b] t]]"],
}


def frag_depth(rng, k):
    """Recursion to the stack-overflow depth in many shapes (typed, local,
    refinement, float, prefix, a method through self or a path with a
    refinement, mutual, through do, loop, while, case, switch, a paren,
    reduce and a sort comparator): the depth reached and the whole error
    text must be the same both ways; then the same recursion a little
    short of that depth succeeds, one with an error at that depth reports
    it, and small runs after the overflow give their usual results."""
    shape = rng.choice(sorted(DEPTH_SHAPES))
    lines = ["lim%d: -1" % k] + [s % {"k": k} for s in DEPTH_SHAPES[shape]]
    start = "0.0" if shape == "float" else "0"
    lines += [
        'report/full "dv%d.%s" [dp%d: 0 dv%d %s]' % (k, shape, k, k, start),
        'print ["dv%d depth" dp%d]' % (k, k),
        # Short of the overflow by a few levels: it must finish both ways.
        'report "dv%d.short" [lim%d: dp%d - %d dv%d %s]' % (k, k, k, rng.randint(2, 8), k, start),
        # Small runs after the overflow: whatever it switched off, the
        # results stay.
        'report "dv%d.after" [r: copy [] loop 3 [lim%d: dp%d + 5 append r dv%d dp%d] r]' % (k, k, k, k, k),
    ]
    return lines


WHERE_ERRORS = ["10 / (b - b)", "b + undefined-wh-w", "pick none b", '"s" + b', "b / 0.0 + 1",
                "do make error! \"in method\"", "first []", "b // 0"]


def frag_where(rng, k):
    """Errors raised inside compiled calls: in a method called through a path
    with a refinement, in an either inside a loop inside a function, deep in
    an infix chain; the same site first runs clean so that its forms are
    built, then errs. The whole error (id, near, where, the stack line and
    try/keep's call words) is compared."""
    err = rng.choice(WHERE_ERRORS)
    at = rng.randint(2, 5)
    shape = rng.choice(["method", "either", "chain", "native"])
    lines = ["wo%d: make object! [t: 0 m: func [a /rx b] [t: t + 1 either all [rx a = %d] [a + (%s)] [a]]]"
             % (k, at, err)]
    if shape == "method":
        call = "wo%d/m/rx i i" % k
    elif shape == "either":
        call = "either i > 0 [wo%d/m/rx i i] [0]" % k
    elif shape == "chain":
        call = "i * 2 + (wo%d/m/rx i i) - i" % k
    else:
        call = "add i wo%d/m/rx i i" % k
    lines.append("wf%d: func [n /local s] [s: 0 repeat i n [s: s + %s] s]" % (k, call))
    lines.append('report/full "wf%d" [r: copy [] foreach n [1 %d %d] [append r wf%d n] r]' % (k, at - 1, at + 1, k))
    lines.append('report "wk%d" [e: try/keep [wf%d %d] either error? e [e/stack] [e]]' % (k, k, at))
    lines.append('report "wt%d" [wo%d/t]' % (k, k))
    return lines


HIDDEN_CHANGES = [
    "k%(k)d: k%(k)d + 10", "change find ht%(k)d 'k%(k)d 7", "hf%(k)d: func [x] [x * 100]",
    "hf%(k)d: func [x y] [x - y]", "hf%(k)d: 5", "ha%(k)d: make op! :multiply", "ha%(k)d: func [a b] [a]",
    "clear skip tail ht%(k)d -3", "append ht%(k)d [s: s + 1000]", "insert ht%(k)d [s: s + 7]",
    "remove ht%(k)d", "bind ht%(k)d context [k%(k)d: 50]", "reverse ht%(k)d",
    "poke ht%(k)d 4 'k%(k)d", "unset 'hf%(k)d", "s: 0.5",
]


def frag_hidden(rng, k):
    """The running block changed by code the evaluator runs on the way
    rather than by a call in the block: an operator made from a function,
    an object's change hook run by a set-path, a paren in a path step, the
    condition of either, an element of any, a trace callback. The change
    (a word ahead rebound, a literal or operator ahead replaced, the block
    cut, grown or shifted under the running position, a callee redefined)
    happens once, at the Nth time the channel runs: in a block run by do in a
    loop, then, counted afresh, in a loop's body inside a function."""
    change = rng.choice(HIDDEN_CHANGES) % {"k": k}
    hook = "if (hn%d: hn%d + 1) = %d [%s]" % (k, k, rng.randint(1, 5), change)
    channel = rng.choice(["op", "onchange", "pathparen", "either", "any", "trace"])
    lines = [
        "hn%d: 0 k%d: %d hf%d: func [x] [x + 1] ha%d: make op! :add" % (k, k, rng.randint(1, 9), k, k),
        "hx%d: make op! func [a b] [%s a + b]" % (k, hook),
        "ho%d: make object! [x: 0 on-change*: func [w old new] [%s]]" % (k, hook),
        "hp%d: [10 20 30]" % k,
    ]
    via = {
        "op": "s: s hx%d 1" % k,
        "onchange": "ho%d/x: s" % k,
        "pathparen": "s: s + hp%d/(%s 2)" % (k, hook),
        "either": "either (%s true) [s: s + 1] [s: 0]" % hook,
        "any": "any [(%s none) s: s + 1]" % hook,
        "trace": "s: s + 1",
    }[channel]
    lines.append("hb%d: [s: s + k%d ha%d 2 %s s: s * k%d s: s + hf%d 3 s: s - 1]" % (k, k, k, via, k, k))
    run = "r: copy [] s: 0 loop %d [tally r [do hb%d] append r s]" % (rng.randint(3, 5), k)
    if channel == "trace":
        run = ("r: copy [] s: 0 do/trace [loop %d [tally r [do hb%d] append r s]] func [event code offset value ref frame] "
               "[%s if event = 'expr [%s]]") % (rng.randint(3, 5), k, rng.choice(["[expr]", "[expr fetch]", ""]), hook)
    # A function body runs the block too, so that the change lands in
    # a body as well as a block run by do.
    lines.append('report "hd%d.%s" [ht%d: hb%d %s reduce [r copy hb%d]]' % (k, channel, k, k, run, k))
    lines.append("hq%d: func [/local s] [s: 1 loop 3 [s: s + k%d ha%d 2 %s s: s * k%d s: s + hf%d 1 s: s - 1] s]"
                 % (k, k, k, via, k, k))
    # The same change, counted afresh, now lands in the loop's body in hq.
    lines.append('report "hq%d" [hn%d: 0 ht%d: third find body-of :hq%d \'loop r: copy [] loop 2 [tally r [hq%d]] '
                 'append/only r copy ht%d r]' % (k, k, k, k, k, k))
    return lines


LOOP_EDGES = [
    "q: copy [] loop %(c)s [append q 1 if (length? q) > 4 [break]] q",
    "q: copy [] repeat i %(c)s [append q i if i > 4 [break]] q",
    "loop %(cs)s [1]", "repeat i %(cs)s [i * 2]",
    "b: [1 2 3] q: copy [] foreach x b [append q x if x = 2 [append b 9] if (length? q) > 8 [break]] reduce [q b]",
    "b: [1 2 3 4] q: copy [] foreach x b [append q x if x = 2 [remove b]] reduce [q b]",
    "b: [1 2 3 4] q: copy [] foreach x b [append q x if x = 2 [clear b]] reduce [q b]",
    "b: [1 2 3 4] q: copy [] foreach x b [append q x if x = 2 [insert b 0] if (length? q) > 8 [break]] reduce [q b]",
    "q: copy [] foreach [a b] [1 2 3 4 5] [append/only q reduce [a b]] q",
    "q: copy [] foreach x \"abc\" [append q x] q",
    "q: copy [] foreach [k v] make map! [a 1 b 2] [append q k] q",
    "b: [1 2 3] q: copy [] forall b [append q b/1 if b/1 = 2 [b: next b]] q",
    "b: [1 2 3 4] forall b [if b/1 = 2 [remove b]] b",
    "b: [1 2 3] forall b [b/1]",
    "i: 0 q: copy [] while [i < 5] [i: i + 1 if i = 2 [continue] append q i] q",
    "c: [i < 3] i: 0 while c [i: i + 1 if i = 1 [c: [i < 5]]] i",
    "i: 0 until [i: i + 1 i >= 3]", "i: 0 until [i: i + 1 if i = 3 [break/return 'b] false]",
    "i: 0 until [i: i + 1 if i = 2 [continue] i >= 3] i",
    "while [false] [1]", "loop 3 [continue]", "loop 2 [break]", "foreach x [] [x]",
    "repeat i 3 [if i = 2 [break/return i * 10] i]", "foreach x [1 2 3] [x * 2]",
    "repeat i 3 [i: 10]", "q: copy [] repeat i 3 [append q i i: i + 5] q",
    "q: copy [] foreach x [1 2 3] [x: x * 10 append q x] q",
    "s: 0 loop 3 [loop 2 [s: s + 1 if s = 3 [break]] s: s + 10] s",
    "s: 0 loop 3 [s: s + 1 try [break]] s", "s: 0 loop 2 [s: s + 1 try/all [break]] s",
    "s: 0 loop 3 [s: s + 1 catch [continue]] s", "s: 0 loop 3 [s: s + 1 lxb%(k)d] s",
    "s: 0 loop 3 [s: s + 1 lxc%(k)d s: s + 100] s", "lxr%(k)d", "lxd%(k)d 2",
    "case/all [true [1] true [2]]", "case [false [1]]", "case [true []]", "switch 3 [1 [a]]",
    "switch/default 3 [1 [a]] [99]", "switch 2.0 [2 [int] 2.0 [float]]", "either 0 [1] [2]",
    "if none [1]", "unless false [2]", "if true []", "either [] [1] [2]",
]


def frag_loopedge(rng, k):
    """Loop natives and conditionals at their edges: counts of zero, below
    zero, floats, none, the largest integer (left by break), a series that
    grows, shrinks or is cleared under foreach and forall, a forall word
    moved by the body, a while condition swapped, the loop word set in the
    body, results of loops that never run, break and continue through try,
    try/all, catch and a function called in the body, return through do,
    case, switch and either on odd values. Each runs twice at the top level
    and twice in a function body."""
    c = rng.choice(["0", "-1", "2.5", "1.9", "-0.5", "2147483647", "none", '"x"', "3"])
    # Loops that no break leaves take a small count in place of the largest.
    cs = "3" if c == "2147483647" else c
    forms = [f % {"c": c, "cs": cs, "k": k} for f in rng.sample(LOOP_EDGES, rng.randint(4, 8))]
    tallies = " ".join("tally r [%s]" % f for f in forms)
    return [
        "lxb%d: func [] [break] lxc%d: func [] [continue]" % (k, k),
        "lxr%d: func [/local s] [s: 0 loop 3 [s: s + 1 do [if s = 2 [return s * 7]]] s]" % k,
        "lxd%d: func [n] [foreach x [1 2 3] [if x = n [return x]] 0]" % k,
        'report "le%d" [out: copy [] loop 2 [r: copy [] %s append/only out r] out]' % (k, tallies),
        "lf%d: func [/local r i b s c x out] [out: copy [] loop 2 [r: copy [] %s append/only out r] out]" % (k, tallies),
        'report "lf%d" [lf%d]' % (k, k),
    ]


INLINE_VALUES = ["0", "1", "-7", "2147483647", "-2147483648", "2.5", "-0.0", "0.0", "1e308", "-1e308",
                 "5e-324", "0.1", "10%", "-50%", "1x2", "3x0", "0:01", "-1:30:00.5", "$1.25", "-$3",
                 '#"a"', "1.2.3", "true", "false", "none", '"s"', "46341", "-1", "3", "1.5e10"]
INLINE_OPS = [("+", "add"), ("-", "subtract"), ("*", "multiply"), ("/", "divide"), ("//", "remainder"),
              ("**", "power"), ("=", "equal?"), ("==", "strict-equal?"), ("<>", "not-equal?"),
              ("<", "lesser?"), (">", "greater?"), ("<=", "lesser-or-equal?"), (">=", "greater-or-equal?"),
              ("and", "and~"), ("or", "or~"), ("xor", "xor~"), ("=?", "same?")]


def frag_inline(rng, k):
    """Each operator against the action or native it stands for: a OP b and
    a OP1 b OP2 c computed infix and by the prefix calls, over values of
    every scalar type (integers at their limits, floats at theirs, percents,
    pairs, times, money, chars, tuples, logic, none), at the top level and
    in a function's body. Any operator path of its own must give what the
    call gives: the same value, or an error of the same id and arguments.
    A disagreement prints an INLINE-MISMATCH line, which fails the program
    whatever the other run prints."""
    vals = rng.sample(INLINE_VALUES, rng.randint(5, 9))
    for _ in range(rng.randint(0, 3)):
        vals.append(rng.choice([str(rng.randint(-2 ** 31, 2 ** 31 - 1)), str(rng.randint(-100, 100)),
                                "%.6g" % rng.uniform(-1e6, 1e6), "%.3e" % rng.uniform(-1, 1)]))
    ops = rng.sample(INLINE_OPS, rng.randint(3, 7))
    pairs = " ".join("cmp '%s [a %s b] [%s a b]" % (o, o, p) for o, p in ops)
    (o1, p1), (o2, p2) = rng.choice(ops), rng.choice(INLINE_OPS)
    chain = "cmp 'chain [a %s b %s c] [%s (%s a b) c]" % (o1, o2, p2, p1)
    body = "%s %s" % (pairs, chain)
    return [
        "iv%d: [%s]" % (k, " ".join(vals)),
        # The top level's words, then a function's arguments.
        "in%d: 0 foreach a iv%d [foreach b iv%d [c: b %s in%d: in%d + 1]]" % (k, k, k, body, k, k),
        "if0%d: func [a b c] [%s]" % (k, body),
        "foreach a iv%d [foreach b iv%d [if0%d a b a]]" % (k, k, k),
        'print ["inline%d" in%d]' % (k, k),
    ]

# --- set-paths under hooks, field writes from methods, refinements on
# natives and actions, many locals in deep recursion, text comparison -------

def frag_sethooks(rng, k):
    """Set-paths into objects and blocks where a hook has a say: a field
    whose change hook puts the old value back and raises protected, a
    series an object guards through its deep-change hook, a hook that logs;
    a set-path whose value errs (the field keeps its value), writes past a
    block's tail, a string's element; between the runs the object is
    replaced (by one without hooks, by one made from it, by one with
    fields added, by a map that extend grows), the hooks change, the block is cut, grown and
    moved. The values the fields hold after each run compare too."""
    h, p, b, s, n = "sh%d" % k, "sp%d" % k, "sb%d" % k, "ss%d" % k, "sn%d" % k
    lines = [
        "shl%d: copy []" % k,
        ("%s: make object! [x: %d y: [1 2 3] w: 0 t: \"abc\" "
         "on-change*: func [wd old new] [append shl%d wd if wd = 'x [set-quiet wd :old cause-error 'script 'protected []]] "
         "on-deep-change*: func [owner wd target action new index part] [if wd = 'y [cause-error 'script 'protected []]]]")
        % (h, rng.randint(-5, 5), k),
        "%s: make object! [x: %d y: [4 5 6] w: 1 t: \"xyz\"]" % (p, rng.randint(-5, 5)),
        # A hook that lets every write through and counts it.
        "%s: make object! [w: 2 t: \"pq\" x: 0 y: [7 8] on-change*: func [wd old new] [append shl%d 'ok]]" % (n, k),
        "%s: [1 2 3] %s: %s i%d: 2" % (b, s, rng.choice([h, p, n]), k),
        "sm%d: make map! [w 1 x 2 y [1 2 3] t \"m\"]" % k,
    ]
    i = "i%d" % k
    codes = [
        "%s/x: %s/x + 1" % (s, s), "%s/w: %s/w + 1" % (s, s), "%s/y/1: %d" % (s, rng.randint(0, 9)),
        "%s/y/4: 1" % s, "%s/y/:%s: %s/y/:%s * 10" % (s, i, s, i), "%s/t/2: #\"Q\"" % s,
        "%s/x: 1 / 0" % s, "%s/w: undefined-sh-w" % s, "%s/w: ()" % s, "%s/x: %s/w: 5" % (s, s),
        "%s/z: 1" % s, "%s/z: %s/z * 2" % (s, s), "%s/2: %s/2 + 1" % (b, b), "%s/4: 0" % b,
        "%s/(%s + 1): 7" % (b, i), "%s/:%s: 'q" % (b, i), "%s/0: 1" % b, "%s/-1: 2" % b,
        "append %s/y 9" % s, "%s/y: copy [0]" % s,
        "reduce [%s/x %s/w %s/y %s/t]" % (s, s, s, s), "copy %s" % b,
    ]
    codes = rng.sample(codes, rng.randint(4, 8))
    changes = [
        "%s: %s" % (s, h), "%s: %s" % (s, p), "%s: %s" % (s, n), "%s: make %s [w: 10]" % (s, s),
        "%s: make %s []" % (s, h), "%s: make %s [z: %d]" % (s, s, rng.randint(0, 9)),
        "%s: make %s [a1: 1 a2: 2 a3: 3 z: 4]" % (s, s), "%s: sm%d" % (s, k), "extend sm%d [z 5 x 1.5]" % k,
        "%s: make object! [z: 0 x: 1 w: 2 y: [0 0] t: \"mn\"]" % s,
        "%s: make %s [on-change*: func [wd old new] [append shl%d 'new]]" % (s, s, k),
        "clear %s" % b, "append %s [4 5]" % b, "%s: next %s" % (b, b), "%s: tail %s" % (b, b),
        "insert %s 0" % b, "%s: %d" % (i, rng.randint(-1, 5)), "%s: 2.5" % i,
        "%s: [[1] 2]" % b, "%s/y: next %s/y" % (p, p),
    ]
    ch = rng.sample(changes, rng.randint(2, 5))
    lines.append(scenario("sh%d" % k, codes, ch, len(ch) + 2) + ' print ["sh%d log" mold shl%d]' % (k, k))
    # The same writes from a function over objects of each kind in turn, and
    # in a loop whose object changes midway.
    lines.append("shf%d: func [o v /local r] [r: copy [] tally r [o/w: v] tally r [o/x: o/x + v] tally r [o/y/2: v] "
                 "tally r [o/z: v] append r mold reduce [o/x o/w o/y] r]" % k)
    lines.append('report "shf%d" [r: copy [] foreach o reduce [%s %s %s make %s [w: 3] sm%d %s] [append/only r shf%d o 2] r]'
                 % (k, h, p, n, h, k, p, k))
    lines.append('report "shl%d" [r: copy [] o: %s repeat j %d [tally r [o/w: o/w + j o/x: j] if j = %d [o: %s] '
                 'if j = %d [o: make o [z: 0]]] reduce [r o/w]]'
                 % (k, rng.choice([h, p, n]), rng.randint(3, 6), rng.randint(1, 3), rng.choice([h, p, n]),
                    rng.randint(1, 4)))
    return lines


def frag_methodwrite(rng, k):
    """A method's set-words write its object's fields: the object changed
    under the call site (another of the same layout, one made from it,
    another layout), the method copied into another object (its words stay
    bound to the first), its body bound to a third object, the object
    replaced by the method itself while it runs, a hook on the field, the
    same method called from a loop inside a function."""
    a, b, c = "ma%d" % k, "mb%d" % k, "mc%d" % k
    body = rng.choice([
        "[v: v + d w: v * 2 v]",
        "[w: w + 1 if d > 3 [v: 0 return w] v: v + d]",
        "[loop 2 [v: v + d] w: reduce [v d] v]",
        "[v: either v > 10 [v - d] [v + d] w: v]",
        "[cnt: cnt + 1 v: v * 0.5 + d]",
    ])
    lines = [
        "%s: make object! [v: %d w: 0 cnt: 0 m: func [d] %s]" % (a, rng.randint(-3, 3), body),
        "%s: make object! [w: 5 cnt: 0 v: 50 m: none]" % b,
        # Its hook counts elsewhere: a write of its own field would recurse to
        # the overflow, whose depth the field-write paths may legitimately
        # raise by a frame.
        "mhn%d: 0 %s: make object! [cnt: 0 v: 0 w: 0 on-change*: func [wd old new] [mhn%d: mhn%d + 1]]" % (k, c, k, k),
        "mcur%d: %s" % (k, a),
    ]
    cur = "mcur%d" % k
    d = lambda: rng.randint(1, 5)
    codes = ["%s/m %d" % (cur, d()), "%s/m %d" % (cur, d()), "reduce [%s/v %s/w %s/v %s/v]" % (cur, cur, a, b),
             "%s/m 4" % b, "do get in %s 'm %d" % (cur, d()), "mf%d: :%s/m mf%d %d" % (k, cur, k, d())]
    codes = rng.sample(codes, rng.randint(3, 5))
    changes = [
        "%s: make %s [v: 100]" % (cur, a), "%s: %s" % (cur, b), "%s/m: :%s/m" % (b, a),
        "%s: make %s [m: :%s/m]" % (cur, b, a), "bind body-of :%s/m %s" % (a, c),
        "bind body-of :%s/m %s" % (cur, b), "%s/m: func [d] [v: d]" % cur,
        "%s/m: func [d] [self/v: d * 3]" % cur,
        "%s: make %s [on-change*: func [wd old new] [if wd = 'v [w: -1]]]" % (cur, a),
        # The object replaced by a method of its own while the method runs.
        "%s/m: func [d] [%s: %s v: v + d]" % (cur, cur, b),
        "set in %s 'v 1.5" % cur, "set in %s 'v \"s\"" % cur,
    ]
    ch = rng.sample(changes, rng.randint(2, 5))
    lines.append(scenario("mw%d" % k, codes, ch, len(ch) + 2))
    lines.append('print ["mw%d" mold reduce [%s/v %s/w %s/v %s/w %s/v mhn%d]]' % (k, a, a, b, b, c, k))
    # In a function's loop: the method taken from the object each time,
    # the object replaced midway by one made from it.
    lines.append("mwl%d: func [o n /local r] [r: copy [] repeat j n [append r o/m j if j = %d [o: make o [v: 1000]]] "
                 "append r o/v r]" % (k, rng.randint(1, 3)))
    lines.append('report "mwl%d" [reduce [mwl%d make %s [] %d %s/v]]' % (k, k, a, rng.randint(2, 5), a))
    return lines


REFINED_CALLS = [
    "append/only copy [1] [2 3]", "append/dup copy [1] 0 3", "append/part copy [1] [7 8 9] 2",
    "append/part/only copy [1] [7 8 9] 2", "append/only/part copy [1] [7 8 9] 2",
    "append/dup/only copy [1] [a] 2", "append/only/dup copy [1] [a] 2", "append/part copy \"ab\" \"cde\" 2",
    "append/dup copy \"ab\" #\"z\" 3", "append/only copy [] none",
    "copy/part [1 2 3 4] 2", "copy/part \"abcd\" -2", "copy/part tail \"abcd\" -2", "copy/deep/part [[1] [2] [3]] 2",
    "copy/part/deep [[1] [2] [3]] 2", "copy/part [1 2 3] 10", "copy/part [1 2 3] 1.9",
    "insert/only copy [1] [2]", "insert/dup copy \"ab\" #\"-\" 2", "head insert/part copy [1] [5 6 7] 2",
    "find/case \"aAbB\" \"B\"", "find/last/case \"aAbBa\" \"a\"", "find/case/last \"aAbBa\" \"A\"",
    "find/skip [1 2 3 2] 2 2", "find/part [1 2 3] 3 2", "find/tail \"abc\" \"b\"", "find/match \"abc\" \"ab\"",
    "select/case [a 1 A 2] 'A", "select/skip [1 2 3 4] 3 2", "sort/reverse [3 1 2]", "sort/skip [3 a 1 b] 2",
    "round/to 7.3 2", "round/down -2.5", "round/even 2.5", "round/half-down 2.5", "round/to/down 7.7 0.5",
    "mold/only [1 [2]]", "mold/flat [a\n b]", "form/part \"abcdef\" 3", "trim/head \"  a  \"", "trim/tail/head \" a \"",
    "reverse/part [1 2 3 4] 2", "remove/part copy [1 2 3] 2", "take/last copy [1 2 3]", "take/part copy [1 2 3] 2",
    "compose/only [(1 + 1) ([a b])]", "compose/deep [[(1 + 1)]]", "reduce/only [a b c] [b]",
    "change/part copy \"abc\" \"X\" 2", "change/only copy [1 2] [9]", "change/dup copy [1 2 3] 0 2",
    "replace/all copy \"a.b.c\" \".\" \"-\"", "replace/case copy \"aA\" \"A\" \"x\"",
    "to-integer/bogus 1", "append/bogus [1] 2", "copy/part \"abc\"", "append/dup [1] 2", "find/skip [1 2]",
    "copy/part/part \"abc\" 1 2", "append/only/only [1] [2]", "find/:rq [1] 1",
]


def frag_refcalls(rng, k):
    """Refinements on natives and actions, through paths: in and out of the
    spec's order, one the spec does not have, one named twice, a
    refinement's argument missing at the end of the code; the same calls
    through a word that holds the native, rebound between the runs to
    another native, a function with the same refinements, an action without
    them; and in a function's loop, so the call sites are met again and
    again."""
    w = "rn%d" % k
    calls = rng.sample(REFINED_CALLS, rng.randint(4, 8))
    lines = ["%s: :append rq: true" % w]
    codes = calls + [
        "%s/only copy [1] [2]" % w, "%s/dup/only copy [1] [2] 2" % w, "%s/part copy [1] [2 3 4] 2" % w,
        "%s/part/dup copy [1] [2 3 4] 2 2" % w, "%s/bogus [1] 2" % w, "%s/only [1]" % w,
    ][:rng.randint(1, 6)]
    changes = [
        "%s: :insert" % w, "%s: :copy" % w, "%s: :change" % w, "%s: :find" % w, "%s: :head" % w,
        "%s: func [s v /only /dup n /part p] [reduce ['f only :n :p]]" % w,
        "%s: func [s v /part p /dup n /only] [reduce ['g only :n :p]]" % w,
        "%s: func [s v] [s]" % w, "%s: :append" % w, "%s: 5" % w, "rq: false",
    ]
    ch = rng.sample(changes, rng.randint(2, 5))
    lines.append(scenario("rc%d" % k, codes, ch, len(ch) + 2))
    # The same sites in a loop inside a function, the word rebound from
    # inside the loop.
    j, n = rng.randint(1, 3), rng.randint(3, 5)
    loop_calls = " ".join("tally r [%s]" % c for c in rng.sample(calls, min(3, len(calls))))
    lines.append("rcl%d: func [/local r] [r: copy [] repeat i %d [%s tally r [%s/only copy [0] reduce [i]] "
                 "if i = %d [%s]] r]" % (k, n, loop_calls, w, j, rng.choice(changes)))
    lines.append('report "rcl%d" [reduce [rcl%d rcl%d]]' % (k, k, k))
    lines.append("%s: :append rq: true" % w)
    return lines


def frag_deeplocals(rng, k):
    """Functions with many locals and refinements called in deep recursion:
    every local starts as none in each call however the caller's frame
    left its own, a refinement the caller used is off in a callee that
    does not name it, refinements named in another order than the spec's;
    the depth the stack overflows at, the error text (where, near, the
    stack line) of an error raised at some depth, and try/keep's call words
    are compared in full."""
    nl, nr = rng.randint(1, 24), rng.randint(0, 5)
    locs = ["l%d" % i for i in range(nl)]
    refs = ["r%d" % i for i in range(nr)]
    spec = "n [integer!] a" if rng.random() < 0.5 else "n a"
    for r in refs:
        spec += " /%s" % r + (" x%s" % r if rng.random() < 0.6 else "")
    spec += " /local " + " ".join(locs)
    has_arg = {r: ("x%s" % r) in spec.split() for r in refs}
    f = "dl%d" % k
    # The call one level deeper: some refinements, in shuffled order.
    used = rng.sample(refs, rng.randint(0, len(refs)))
    path = f + "".join("/" + r for r in used)
    args = " ".join(["n + 1", "a"] + ["n" for r in used if has_arg[r]])
    # What each call sees of its locals and refinements before it sets any.
    seen = "reduce [%s %s]" % (" ".join(rng.sample(locs, min(3, nl))),
                               " ".join(rng.sample(refs + ["x%s" % r for r in refs if has_arg[r]], min(3, nr))))
    sets = " ".join("%s: n + %d" % (l, i) for i, l in enumerate(rng.sample(locs, rng.randint(1, nl))))
    # The outermost call names refinements of its own, so that what one
    # level set is seen (or not) by the next.
    top_used = rng.sample(refs, rng.randint(0, len(refs)))
    top = f + "".join("/" + r for r in top_used)
    top_args = " ".join("%d" % rng.randint(-2, 9) for r in top_used if has_arg[r])
    err = rng.choice(ERRORS + ["l0 + none", "a/zz", "do make error! \"deep\""])
    lines = [
        "dlim%d: -1 dat%d: -2 dfirst%d: none dep%d: 0" % (k, k, k, k),
        ("%s: func [%s] [dep%d: n if n = 1 [dfirst%d: %s] if n = dat%d [%s] %s "
         "either n = dlim%d [%s] [1 + %s %s]]")
        % (f, spec, k, k, seen, k, err, sets, k, rng.choice(["reduce [%s]" % seen, "0", "l0"]), path, args),
        'report/full "dl%d.over" [%s 0 %s %s]' % (k, top, rng.choice(["1", "2.5", "[q]"]), top_args),
        'print ["dl%d depth" dep%d mold dfirst%d]' % (k, k, k),
        'report "dl%d.short" [dlim%d: dep%d - %d %s 0 1 %s]' % (k, k, k, rng.randint(2, 6), top, top_args),
        'report/full "dl%d.err" [dlim%d: -1 dat%d: %d %s 0 1 %s]'
        % (k, k, k, rng.choice([1, 5, 40, 300]), top, top_args),
        'report "dl%d.keep" [dat%d: %d e: try/keep [%s 0 1] either error? e [reduce [e/id e/where e/stack]] [e]]'
        % (k, k, rng.randint(1, 12), f),
        'report "dl%d.after" [dat%d: -2 dlim%d: 3 reduce [%s 0 1 %s dfirst%d %s 0 1 dfirst%d]]'
        % (k, k, k, top, top_args, k, f, k),
    ]
    return lines


TEXT_VALUES = ['"abc"', '"ABC"', '"abd"', '"ab"', '""', '"Ab"', '"abc "', '"é"', '"É"', '"e"', '"straße"',
               '"STRASSE"', '"σς"', '"ΣΣ"', '"日本"', '"😀"', '"a😀"', '"a^(0)b"', '"a^(0)"', '"İi"', '"ǅ"',
               "next \"xabc\"", "skip \"xxABC\" 2", "tail \"abc\"", "%abc", "%ABC", "%ab", "http://a.b",
               "http://A.B", "<abc>", "<ABC>", "<ab>", "#{616263}", "#{414243}", "#{}", "#{6162}",
               "next #{00616263}", '#"a"', '#"A"', '#"b"', '#"é"', '#"É"', '#"^(0)"', '#"😀"', "a@b.c",
               "A@B.C", "#abc", "'abc", "1", "none",
               # Where folding to upper or to lower case orders differently,
               # letters whose other case needs a wider unit, mixed widths, a
               # series whose head lies past its tail.
               '"_"', '"["', '"a_"', '"A["', '"ÿ"', '"Ÿ"', '"µ"', '"Μ"', '"ß"', '"ẞ"', '"aé😀"', '"AÉ😀"',
               '"AÉ😁"', "(p: skip copy \"abc\" 2 clear head p p)", "(p: next copy #{6162} clear head p p)"]
TEXT_OPS = [("<", "lesser?"), (">", "greater?"), ("<=", "lesser-or-equal?"), (">=", "greater-or-equal?"),
            ("=", "equal?"), ("==", "strict-equal?"), ("<>", "not-equal?"), ("=?", "same?")]


def frag_textcmp(rng, k):
    """Comparisons of text values under each case rule: every operator
    against its prefix call and the results themselves, over strings,
    binaries, chars, files, urls, tags, emails and issues (ASCII, letters
    whose case maps beyond ASCII, astral characters, NULs, prefixes of each
    other, series not at their head), at the same code positions, in a
    function's body and as conditions of either, while, case and any."""
    vals = rng.sample(TEXT_VALUES, rng.randint(5, 9))
    ops = rng.sample(TEXT_OPS, rng.randint(3, 6))
    pairs = " ".join("cmp '%s [a %s b] [%s a b]" % (o, o, p) for o, p in ops)
    tallies = " ".join("tally r [a %s b]" % o for o, _ in ops)
    o1 = rng.choice(ops)[0]
    return [
        "tv%d: reduce [%s]" % (k, " ".join(vals)),
        'report "tc%d" [r: copy [] foreach a tv%d [foreach b tv%d [c: b %s %s]] r]' % (k, k, k, pairs, tallies),
        "tf%d: func [a b /local r] [r: copy [] %s %s tally r [either a %s b [1] [0]] "
        "tally r [case [a = b ['eq] a < b ['lt] true ['ge]]] tally r [any [a == b a =? b]] "
        "tally r [i: 0 while [all [i < 2 a <> b]] [i: i + 1] i] r]" % (k, pairs, tallies, o1),
        'report "tf%d" [r: copy [] foreach a tv%d [foreach b tv%d [append/only r tf%d a b]] r]' % (k, k, k, k),
        # The same order read by sort and by find/case over the values of one
        # type (an ordering across types errs).
        'report "ts%d" [reduce [sort copy ["b" "B" "a" "é" "É" "ab" "" "z"] sort/case copy ["b" "B" "a" "é" "É"] '
        'find/case ["a" "A" "é" "É"] %s find ["a" "A" "é" "É"] %s]]' % (k, rng.choice(['"A"', '"É"', '"é"']),
                                                                    rng.choice(['"A"', '"É"', '"é"'])),
    ]


ARG_SPECS = ["[a b]", "['a b]", "[:a b]", "[a 'b]", "[a :b]", "[a [integer!] b [any-type!]]",
             "[a [any-type!] 'b [any-type!]]", "[a [number! string!] b [block! word!]]", "[a]", "[a b c]",
             "[]", "[a /r b]", "[a b /local c]", "[:a :b]", "['a 'b /local c d e]"]
ARG_VALUES = ["1", "1 + 2", "(3)", "(1 + 1) * 2", "ab%(k)d", "'q", ":append", "()", '"s"', "[x]", "ao%(k)d/v",
              "ao%(k)d/m 4", "ag%(k)d 7", "ab%(k)d + 1", "negate 5", "none"]


def frag_argfetch(rng, k):
    """Arguments fetched for each class of parameter (plain, quoted, get,
    typed, any-type! taking an unset value) from literals, infix chains,
    parens, words, paths, path calls and nested calls; too few at the end of
    the code; between the runs the same call sites meet the function with
    another spec (a plain parameter become quoted and back, another arity,
    types that now refuse, does, has, function) and from a loop in a
    function where the function is redefined midway. Errors compare in
    full (no-arg and expect-arg name the parameter)."""
    f = "af%d" % k
    body = "[reduce [type? get/any 'a if value? 'a [:a] type? get/any 'b if value? 'b [:b]]]"
    vals = [v % {"k": k} for v in ARG_VALUES]
    lines = [
        "ab%d: %d ag%d: func [x] [x * 10]" % (k, rng.randint(-3, 9), k),
        "ao%d: make object! [v: %d m: func [d] [v + d]]" % (k, rng.randint(0, 9)),
        "a: b: 'outer",
        "%s: func %s %s" % (f, rng.choice(ARG_SPECS), body),
    ]
    codes = []
    for _ in range(rng.randint(3, 7)):
        n = rng.randint(0, 3)
        ref = "/r" if rng.random() < 0.15 else ""
        codes.append(" ".join([f + ref] + [rng.choice(vals) for _ in range(n)]))
    codes.append(rng.choice([f, "%s %s" % (f, rng.choice(vals))]))
    changes = ["%s: func %s %s" % (f, sp, body) for sp in rng.sample(ARG_SPECS, 3)] + [
        "%s: does %s" % (f, body), "%s: has [a] %s" % (f, body),
        "%s: function [a] [b: a reduce [a b]]" % f, "%s: :ag%d" % (f, k), "%s: :append" % f,
        "ab%d: func [] [%d]" % (k, rng.randint(0, 9)), "ao%d/m: func ['d] [d]" % k,
    ]
    ch = rng.sample(changes, rng.randint(2, 4))
    lines.append(scenario("af%d" % k, codes, ch, len(ch) + 2))
    # A loop in a function meets the same call sites again and again; the
    # function gets another spec at some step.
    j = rng.randint(1, 3)
    loop_codes = " ".join("tally r [%s]" % c for c in rng.sample(codes, min(3, len(codes))))
    lines.append("afl%d: func [/local r] [r: copy [] repeat i 4 [%s tally r [%s i ab%d] if i = %d [%s]] r]"
                 % (k, loop_codes, f, k, j, rng.choice(changes)))
    lines.append('report "afl%d" [afl%d]' % (k, k))
    lines.append("a: b: 'outer")
    return lines


FRAME_CARRIES = [
    # made at some level, used at the innermost one, then after the return
    ("[t + n]", "do carry", "do c"),
    ("[t + n]", "reduce carry", "reduce c"),
    ("[u/1 * 2]", "either true carry [0]", "either true c [0]"),
    ("[t]", "loop 1 carry", "loop 1 c"),
    ("[t]", "catch carry", "catch c"),
    ("func [] [t + n]", "carry", "c"),
    ("func [x] [x + t]", "carry 1", "c 1"),
    ("'t", "get carry", "get c"),
    ("'t", "set carry 99 get carry", "set c 1"),
    ("bind [u] 'n", "do carry", "do c"),
    ("make object! [m: func [] [t + 1]]", "carry/m", "c/m"),
    ("make object! [v: n m: func [] [v + t]]", "carry/m", "c/m"),
    ("func [a b] [t: t + 1 a < b]", "sort/compare copy [3 1 2] :carry", "sort/compare [2 1] :c"),
    ("does [n: n + 1000 t]", "carry", "c"),
]


def frag_frames(rng, k):
    """Words bound to a function's context used while another call of the
    same function runs, and after every call has returned: a block, a
    function, a word, a bound block, an object's method or a comparator
    made at one level of a recursion and run at the innermost level (they
    see the frame that runs now), written to there (the outer levels keep
    their own), and kept past the return (not-in-context)."""
    made_expr, use, late = rng.choice(FRAME_CARRIES)
    d = rng.randint(1, 6)
    made = rng.randint(0, d)
    f = "fm%d" % k
    mul = rng.randint(2, 9)
    typed = rng.choice(["n", "n [integer!]", "n"])
    lines = [
        "fl%d: copy []" % k,
        ("%s: func [%s carry /local t u] [t: n * %d u: reduce [n] if n = %d [carry: %s] "
         "either n = 0 [reduce [%s t u :carry]] [r: %s n - 1 :carry append fl%d t r]]")
        % (f, typed, mul, made, made_expr, use, f, k),
        'report "fm%d" [r: %s %d none reduce [r fl%d]]' % (k, f, d, k),
        'report "fm%d.late" [r: %s %d none c: last r %s]' % (k, f, d, late),
        # The same from inside a loop in another function, twice.
        ('report "fm%d.loop" [clear fl%d r: copy [] loop 2 [tally r [%s %d none]] reduce [r fl%d]]'
         % (k, k, f, rng.randint(0, d), k)),
    ]
    return lines


def frag_stores(rng, k):
    """Set-paths of a word and one element and set-words of a method's own
    fields, which store in place while nothing can fail or watch the store:
    blocks owned by an object's deep-change hook, positions out of range or
    from a moved head, values that err or run code, a block edited by its
    own set-path ahead of where it runs, objects with a change hook."""
    b, o, h, m = "sb%d" % k, "so%d" % k, "sh%d" % k, "sm%d" % k
    n = "sn%d" % k
    lines = [
        "%s: [1 2.5 3 4] sp%d: next %s %s: 0" % (b, k, b, n),
        "%s: make object! [blk: [5 6 7] on-deep-change*: func [ow w t a v i p] [%s: %s + 1]] sq%d: %s/blk"
        % (h, n, n, k, h),
        "%s: make object! [v: %d f: 0.5 w: [1 2] bump: func [d] [v: v + d f: f * 2.0 + d w/1: v v]]"
        % (o, rng.randint(-5, 5)),
        "%s: make object! [v: 0 f: 1.5 w: [3] bump: func [d] [v: v + d f: f + v v] on-change*: func [w o v] [%s: %s + 10]]"
        % (m, n, n),
        "ob%d: %s" % (k, o),
    ]
    ob = "ob%d" % k
    codes = [
        "%s/2: %s/2 * 2" % (b, b), "%s/%d: 1 + %s/1" % (b, rng.randint(-2, 6), b),
        "sp%d/%d: sp%d/1 - 1" % (k, rng.randint(-1, 4), k), "sq%d/2: sq%d/2 + 1" % (k, k),
        "%s/blk/3: %s/blk/3 * 3" % (h, h), "%s/3: 1 / 0" % b, "%s/3: (%s/1 + 1)" % (b, b),
        "%s/1: %s/v + %s/f" % (b, ob, ob), "%s/v: %s/v + 1" % (ob, ob), "%s/f: %s/f * 0.5" % (ob, ob),
        "%s/f: 'x" % ob, "%s/v: %s/v / 0" % (ob, ob), "%s/bump %d" % (ob, rng.randint(1, 3)),
        "%s/q: 1" % ob, "x%d: %s/2: %s/1: 5" % (k, b, b),
        "sc%d: copy [sc%d/3: 7 1] do sc%d" % (k, k, k), "%s/w/1" % ob, "%s" % n,
    ]
    pick = rng.sample(codes, rng.randint(5, 9))
    changes = [
        "%s: %s" % (ob, m), "%s: make %s [v: 50]" % (ob, o), "%s: %s" % (ob, b), "clear %s" % b,
        "append %s [8 9]" % b, "%s: tail %s" % (b, b), "sq%d: copy sq%d" % (k, k), "%s: 2" % ob,
        "%s/w: [9 9]" % o, "remove %s" % b,
    ]
    ch = rng.sample(changes, rng.randint(2, 4))
    lines.append("codes%d: [%s]" % (k, " ".join("[%s]" % x for x in pick)))
    lines.append('report "st%d" [r: copy [] repeat rnd %d [foreach c codes%d [tally r c] try [switch rnd [%s]]] '
                 'reduce [r %s head %s %s]]'
                 % (k, len(ch) + 1, k, " ".join("%d [%s]" % (j + 1, x) for j, x in enumerate(ch)), n, b, h))
    # The same stores in a function's loop, its head word a local.
    lines.append("sf%d: func [x [block! object!] /local t] [loop 3 [either block? x [x/1: x/1 + 1 t: x/1] "
                 "[x/v: x/v + 1 x/bump 1 t: x/v]] t]" % k)
    lines.append('report "sf%d" [r: copy [] foreach x reduce [%s %s copy [1 2] %s [a]] [tally r [sf%d x]] reduce [r %s]]'
                 % (k, o, m, h, k, n))
    return lines


OPERAND_LEFTS = ['"s"', "%f", "<t>", "#{00}", "[b]", "none", "'w", "1x2", "0:01", "$1", '#"a"', "1", "2.5",
                 "10%", "true", "2147483647", "-0.0", '"é"']
OPERAND_OPS = ["+", "-", "*", "/", "//", "**", "<", ">", "<=", ">=", "=", "==", "<>", "=?", "and", "or", "xor"]


def frag_operands(rng, k):
    """Which runs first: an operator's check of its left operand or its
    right operand. A left operand of each type meets each operator whose
    right operand has a side effect (a paren that logs, a call given too few
    arguments, a path call): a left operand the operator refuses errs before
    the right operand runs, and one it takes sees the right operand run
    once. The log and the error (id, arguments, where) compare."""
    lefts = rng.sample(OPERAND_LEFTS, rng.randint(4, 8))
    ops = rng.sample(OPERAND_OPS, rng.randint(4, 8))
    rights = rng.sample(["(append ol%d 'r 1)" % k, "(append ol%d 'r 2.5)" % k, "of%d 1" % k, "of%d" % k,
                         "oo%d/m 3" % k, "(append ol%d 'r \"t\")" % k], rng.randint(2, 3))
    code = " ".join("tally r [a %s %s] append/only r copy ol%d clear ol%d" % (op, right, k, k)
                    for op in ops for right in rights)
    return [
        "ol%d: copy [] of%d: func [x y] [append ol%d 'f x] oo%d: make object! [m: func [x] [append ol%d 'm x]]"
        % (k, k, k, k, k),
        'report "op%d" [r: copy [] foreach a reduce [%s] [%s] r]' % (k, " ".join(lefts), code),
        "opf%d: func [a /local r] [r: copy [] %s r]" % (k, code),
        'report "opf%d" [r: copy [] foreach a reduce [%s] [append/only r opf%d a] r]' % (k, " ".join(lefts), k),
    ]


# --- natives rebound, natives that err, float functions, data edited under
# a reader -------------------------------------------------------------------

NAT_BIN = ["add", "subtract", "multiply", "max", "min"]
NAT_UN = ["negate", "absolute"]
NAT_PRED2 = ["lesser?", "greater?", "equal?", "lesser-or-equal?"]
NAT_PRED1 = ["even?", "odd?", "zero?", "positive?", "integer?", "float?"]
# A native and what it is rebound to: another native of its arity or of
# another, a function, an operator, a plain value, nothing.
NATIVE_SWAPS = [
    ("lesser?", ":greater?"), ("lesser?", "func [a b] [a <= b]"), ("lesser?", "make op! :greater?"),
    ("lesser?", "unset"), ("greater?", ":lesser?"), ("greater?", "5"), ("equal?", ":not-equal?"),
    ("lesser-or-equal?", ":lesser?"), ("add", ":multiply"), ("add", ":subtract"),
    ("add", "func [a b] [a - b * 2]"), ("add", ":negate"), ("add", "unset"), ("subtract", ":add"),
    ("multiply", ":max"), ("multiply", "func [a [integer!] b] [a]"), ("max", ":min"), ("max", ":negate"),
    ("max", "2.5"), ("min", ":max"), ("negate", ":absolute"), ("negate", ":add"),
    ("absolute", ":negate"), ("absolute", "func [x] [x * 10]"), ("even?", ":odd?"),
    ("zero?", ":positive?"), ("odd?", "func [x] [true]"), ("positive?", ":zero?"), ("not", ":zero?"),
    ("integer?", ":float?"), ("integer?", ":block?"), ("select", "func [s v] [none]"), ("select", ":find"),
    ("any", ":all"), ("all", ":any"), ("switch", "func [v b /default d] [v]"), ("switch", ":select"),
    ("case", "func [b] [0]"), ("case", ":reduce"),
]


def nat_expr(rng, depth, budget, name, n="n", a="a"):
    """An expression of N and A written with prefix natives only (what a
    body calling natives looks like), with at most BUDGET[0] calls of NAME
    one level down, some of them as a native's argument."""
    r = rng.random()
    if depth <= 0 or r < 0.2:
        return rng.choice([n, a, n, str(rng.randint(-3, 9)), "%d.5" % rng.randint(0, 4),
                           "(any [select [1 10 2 20 3 30] %s 0])" % n])
    sub = lambda: nat_expr(rng, depth - 1, budget, name, n, a)

    def pred():
        k = rng.random()
        if k < 0.5:
            return "%s %s %s" % (rng.choice(NAT_PRED2), sub(), sub())
        if k < 0.8:
            return "%s %s" % (rng.choice(NAT_PRED1), rng.choice([n, a]))
        return "not %s %s %s" % (rng.choice(NAT_PRED2), rng.choice([n, a]), sub())
    if budget[0] > 0 and r < 0.35:
        budget[0] -= 1
        call = "%s %s - 1 %s" % (name, n, sub())
        return rng.choice(["(%s)" % call, "(%s %s %s)" % (rng.choice(NAT_BIN), call, sub()),
                           "(%s %s %s)" % (rng.choice(NAT_BIN), sub(), call)])
    if r < 0.55:
        return "(%s %s %s)" % (rng.choice(NAT_BIN), sub(), sub())
    if r < 0.65:
        return "(%s %s)" % (rng.choice(NAT_UN), sub())
    if r < 0.78:
        return "(either %s [%s] [%s])" % (pred(), sub(), sub())
    if r < 0.85:
        return "(case [%s [%s] %s [%s] true [%s]])" % (pred(), sub(), pred(), sub(), sub())
    if r < 0.92:
        return "(any [all [%s %s] %s])" % (pred(), sub(), sub())
    return "(switch/default remainder %s 3 [0 [%s] 1 [%s]] [%s])" % (n, sub(), sub(), sub())


def frag_natives(rng, k):
    """Natives called by prefix in function bodies (arithmetic, comparisons,
    predicates, under either, case, any, all and switch) rebound to another
    native, a function, an operator, a value or nothing: at some depth of a
    recursion (while an outer level's call of the same native waits for its
    argument), between calls, inside a loop in a function, in a sort
    comparator, and by binding the body to a context that shadows the
    native. The native is put back before the result is printed."""
    name, f = rng.choice(NATIVE_SWAPS)
    nf, sv, rs = "nf%d" % k, "nsv%d" % k, "nres%d" % k
    change = "unset '%s" % name if f == "unset" else "set '%s %s" % (name, f)
    spec, pre = rng.choice([("n a", ""), ("n [integer!] a [number!]", ""), ("n a /local t", "t: a "),
                            ("n a /r", "if r [a: negate a] ")])
    body = nat_expr(rng, 3, [rng.randint(1, 2)], nf)
    base = nat_expr(rng, 1, [0], nf)
    d = rng.randint(0, 5)
    lines = [
        "%s: :%s nd%d: -1" % (sv, name, k),
        # Puts the native back before tally looks at the result.
        "%s: func [v [any-type!]] [set '%s :%s get/any 'v]" % (rs, name, sv),
        "%s: func [%s] [%sif n = nd%d [%s] either n < 1 [%s] [%s]]" % (nf, spec, pre, k, change, base, body),
    ]
    n, a = rng.randint(d, d + 5), rng.choice(["2", "-3", "1.5", "7"])
    calls = "tally r [%s %d %s] tally r [%s %d %s]" % (nf, n, a, nf, rng.randint(0, 8), rng.choice(["0", "4", "2.5"]))
    # During the recursion, then again after the native is back.
    lines.append('report "nt%d.during" [r: copy [] nd%d: %d tally r [%s try [%s %d %s]] nd%d: -1 %s r]'
                 % (k, k, d, rs, nf, n, a, k, calls))
    # Between calls: the same sites meet the native, then what replaced it.
    lines.append('report "nt%d.between" [r: copy [] loop 3 [tally r [%s try [%s %d %s]] try [%s]] %s none %s r]'
                 % (k, rs, nf, n, a, change, rs, calls))
    # A loop in a function calling the native, which the loop rebinds at
    # some step.
    j = rng.randint(1, 4)
    step = nat_expr(rng, 2, [0], nf, "i", "x")
    lines.append("nl%d: func [x /local s] [s: 0 repeat i 5 [s: add s %s if i = %d [%s]] s]" % (k, step, j, change))
    lines.append('report "nl%d" [r: copy [] tally r [%s try [nl%d 3]] tally r [%s try [nl%d 1.5]] r]' % (k, rs, k, rs, k))
    # A comparator calling the native, rebinding it midway through the sort;
    # one that calls the native once it is rebound.
    data = " ".join(str(rng.randint(-5, 9)) for _ in range(rng.randint(3, 9)))
    if name in NAT_PRED2:
        order = "%s x y" % name
    elif name in NAT_BIN:
        order = "lesser? %s x 1 y" % name
    elif name in NAT_UN:
        order = "lesser? %s x %s y" % (name, name)
    else:
        order = "either %s x [true] [x < y]" % name
    lines.append(('report "ns%d" [r: copy [] c: 0 tally r [%s try [sort/compare [%s] func [x y] '
                  '[c: c + 1 if c = %d [%s] %s]]] tally r [sort/compare [%s] func [x y] [%s]] '
                  'tally r [%s try [%s sort/compare [%s] func [x y] [%s]]] r]')
                 % (k, rs, data, rng.randint(1, 6), change, order, data, order, rs, change, data, order))
    # The body bound to a context that shadows the native: no restore needed.
    if f != "unset":
        lines.append('report "nb%d" [r: copy [] tally r [%s %d %s] bind body-of :%s context [%s: %s] %s r]'
                     % (k, nf, n, a, nf, name, f, calls))
    return lines


NATIVE_ERRS = [
    "divide a n - n", "a / (n - n)", "remainder a 0", "a // 0", "to integer! a * 1e300",
    "to integer! 1.0 / 0.0", "negate -2147483647 - 1 + (n - n)", "absolute -2147483647 - 1",
    "add a none", "max a \"s\"", "lesser? a [1]", "negate \"s\"", "pick none n", "ne%(k)d-o/zz",
    "ne%(k)d-o/in/zz", "ne%(k)d-o/in/v/x", "a + undefined-ne-w", "square-root \"x\"", "power a \"2\"",
    "make error! \"native\"", "ne%(k)d-o/m n", "ne%(k)d-t 1.5", "ne%(k)d-t", "a and 1.5", "even? \"s\"",
    "first a", "ne%(k)d-o/in/v/(n + 10) + 1", "1 + ne%(k)d-b/:a",
]


def frag_nativeerrs(rng, k):
    """Errors raised by natives, actions and paths inside function bodies
    (division by zero, an overflow, a wrong type, a path to a missing
    field, a typed argument refused, an argument missing) at some depth of
    a recursion, in either, case, switch, any/all, an infix chain or a
    native's argument; the same site first run clean so that whatever is
    kept for it exists, then erring, then clean again. The whole error and
    try/keep's call words compare."""
    err = rng.choice(NATIVE_ERRS) % {"k": k}
    e = "either n = nat%d [%s] [n]" % (k, err)
    wrap = rng.choice([
        "(%s)" % e, "case [n = nat%d [%s] true [n]]" % (k, err),
        "switch/default n - nat%d [0 [%s]] [n]" % (k, err), "any [all [n = nat%d %s] n]" % (k, err),
        "n * 2 + (%s) - 1" % e, "add n %s" % e, "either not n = nat%d [n] [%s]" % (k, err),
    ])
    spec, pre = rng.choice([("n a", ""), ("n [integer!] a [number! none!]", ""), ("n a /local t", "t: n "),
                            ("n a /r", ""), ("n [integer!] a /local u w", "u: a ")])
    f = "ne%d" % k
    at = rng.choice([1, 2, 5, 40, 300])
    top = at + rng.randint(0, 3)
    lines = [
        "nat%d: -5 ne%d-b: [1 2 3] ne%d-t: func [x [integer!]] [x]" % (k, k, k),
        "ne%d-o: make object! [in: make object! [v: [1 2]] m: func [x] [x / (x - x)]]" % k,
        "%s: func [%s] [%seither n < 1 [0] [(%s) + %s n - 1 a]]" % (f, spec, pre, wrap, f),
        'report "ne%d.clean" [%s %d 2]' % (k, f, top),
        'report/full "ne%d.err" [nat%d: %d %s %d %s]' % (k, k, at, f, top, rng.choice(["2", "1.5", "0", "none"])),
        'report "ne%d.keep" [e: try/keep [%s %d 2] either error? e [reduce [e/id e/where e/stack]] [e]]' % (k, f, top),
        'report "ne%d.loop" [r: copy [] foreach x [1 2.5 -1] [tally r [%s %d x]] nat%d: -5 tally r [%s %d 3] r]'
        % (k, f, top, k, f, top),
    ]
    return lines


FLOAT_KS = ["0.5", "1.5", "-2.0", "1e10", "1e300", "-1e308", "3", "0.1", "1.#INF", "2147483647", "46341",
            "-0.0", "1e-320"]


def frag_floatfun(rng, k):
    """Float arithmetic in function bodies: a recursion and loops that mix
    integers and floats, grow to infinity and to NaN (compared, ordered,
    rounded, turned back into integers, which errs), an integer product
    that leaves the integer range, a set of the Mandelbrot kind, infix and
    prefix forms; errors in the middle compare in full."""
    k1, k2 = rng.choice(FLOAT_KS), rng.choice(FLOAT_KS)
    typed = rng.choice(["x n", "x [number!] n [integer!]", "x [float! integer!] n /local t"])
    lines = [
        "fr%d: func [%s] [either n < 1 [x] [fr%d x * %s + %s n - 1]]" % (k, typed, k, k1, k2),
        'report "fr%d" [r: copy [] foreach x [1 2.5 -1 0] [tally r [fr%d x %d] tally r [to integer! fr%d x 3]] r]'
        % (k, k, rng.randint(1, 40), k),
        # Integers that leave their range mid-loop, then are turned back.
        "fi%d: func [n [integer!] /local s] [s: %d repeat i n [s: s * i + %s] s]"
        % (k, rng.randint(1, 3), rng.choice(["1", "i", "-7", "0.5"])),
        'report "fi%d" [r: copy [] foreach n [5 12 13 20 40] [tally r [fi%d n] tally r [to integer! fi%d n]] r]' % (k, k, k),
    ]
    lim = rng.randint(5, 40)
    if rng.random() < 0.5:
        step = ("t: zr * zr - (zi * zi) + cr zi: 2.0 * zr * zi + ci zr: t i: i + 1",
                "all [i < %d (zr * zr + (zi * zi)) < 4.0]" % lim)
    else:
        step = ("t: add subtract multiply zr zr multiply zi zi cr zi: add multiply 2.0 multiply zr zi ci zr: t i: add i 1",
                "all [lesser? i %d lesser? add multiply zr zr multiply zi zi 4.0]" % lim)
    lines.append("mb%d: func [cr ci /local zr zi t i] [zr: 0.0 zi: 0.0 i: 0 while [%s] [%s] reduce [i zr]]"
                 % (k, step[1], step[0]))
    pts = " ".join(rng.choice(["-2.0 0.0", "0.25 0.5", "-0.75 0.1", "1e200 0.0", "0.0 1e-300", "1 1",
                               "-1.#INF 0.0", "0.3 -0.5", "-2 1"]) for _ in range(rng.randint(2, 5)))
    lines.append('report "mb%d" [r: copy [] foreach [cr ci] [%s] [tally r [mb%d cr ci]] r]' % (k, pts, k))
    # Each operator and a few natives over two floats from the edges.
    vals = rng.sample(["1e308", "-1e308", "1.#INF", "-1.#INF", "0.0", "-0.0", "2.5", "3", "0.1", "2147483647",
                       "-2147483648", "5e-324", "1.#NaN"], rng.randint(3, 5))
    ops = rng.sample(["x + y", "x - y", "x * y", "x / y", "x // y", "x ** 2", "x < y", "x = y", "x == y",
                      "max x y", "min x y", "to integer! x", "round x", "even? x", "x and y", "negate x",
                      "absolute x", "add x y", "multiply x y", "lesser? x y", "(x * 0.5) + (y * 2)",
                      "either x < y [x] [y - 1]", "square-root x", "x * y > 1e308"], rng.randint(4, 8))
    lines.append("fo%d: func [x y /local r] [r: copy [] %s r]" % (k, " ".join("tally r [%s]" % o for o in ops)))
    lines.append('report "fo%d" [r: copy [] foreach x [%s] [foreach y [%s] [append/only r fo%d x y]] r]'
                 % (k, " ".join(vals), " ".join(vals), k))
    return lines


READER_EDITS = [
    "clear rb%(k)d", "remove rb%(k)d", "insert rb%(k)d 100", "append rb%(k)d [7 8]", "poke rb%(k)d 2 2.5",
    "change rb%(k)d \"s\"", "rb%(k)d: [9 9]", "reverse rb%(k)d", "rb%(k)d: next rb%(k)d", "sort/reverse rb%(k)d",
    "ro%(k)d/x: 1.5", "ro%(k)d/x: \"s\"", "ro%(k)d: make ro%(k)d [x: 100]", "ro%(k)d/y: 0",
    "ro%(k)d/m: func [d] [0]", "ro%(k)d/m: 5", "ro%(k)d: make object! [y: 1]", "set ro%(k)d [0 0.5]",
    "ro%(k)d/m: func [d e] [d + e]", "ro%(k)d: make ro%(k)d [m: func [d] [x: x - d y]]",
]


def frag_readers(rng, k):
    """A block and an object read by a function (pick, a path, foreach, a
    method of the object) edited while the function runs, by a helper it
    calls at some step of a loop or some depth of a recursion, and edited
    between runs of the same readers: cut, grown, reordered, swapped,
    fields of another type, a method replaced or given another arity."""
    edit = " ".join(rng.sample(READER_EDITS, rng.randint(1, 2))) % {"k": k}
    rb, ro = "rb%d" % k, "ro%d" % k
    lines = [
        ("rinit%d: does [%s: copy [1 2 3 4 5 6 7 8] %s: make object! [x: 2 y: 1.5 m: func [d] [x: x + d x * y]] "
         "rj%d: %d]") % (k, rb, ro, k, rng.randint(1, 4)),
        "red%d: func [] [%s]" % (k, edit),
        "rr%d: func [n /local s] [s: 0 repeat i n [s: s + (any [pick %s i 0]) + %s/x if i = rj%d [red%d]] s]"
        % (k, rb, ro, k, k),
        "rd%d: func [n] [either n < 1 [0] [if n = rj%d [red%d] (rd%d n - 1) + (any [pick %s n 0]) + %s/x]]"
        % (k, k, k, k, rb, ro),
        "rw%d: func [/local s] [s: 0 foreach v %s [s: s + v + %s/m 1 if all [rj%d > 0 s > (rj%d * 5)] [red%d rj%d: 1000]] s]"
        % (k, rb, ro, k, k, k, k),
        "rp%d: func [n] [either n < 1 [%s/y] [if n = rj%d [red%d] %s/m n + rp%d n - 1]]" % (k, ro, k, k, ro, k),
        "rinit%d" % k,
    ]
    calls = rng.sample(["rr%d 6" % k, "rd%d 6" % k, "rw%d" % k, "rp%d 5" % k], rng.randint(2, 4))
    # During: each reader on fresh data, the edit made from inside it.
    lines.append('report "rd%d" [r: copy [] foreach c [%s] [rinit%d tally r c append/only r copy %s] r]'
                 % (k, " ".join("[%s]" % c for c in calls), k, rb))
    # Between: the readers run again and again, the edits made between.
    ch = [e % {"k": k} for e in rng.sample(READER_EDITS, rng.randint(2, 4))]
    lines.append("rinit%d rj%d: -1" % (k, k))
    lines.append(scenario("rbt%d" % k, calls + ["%s/m 2" % ro, "%s/x" % ro], ch, len(ch) + 1))
    return lines


ALLOC_ERRS = ["1 / 0", "x + none", "t%(k)d-none/1", "to integer! 1e300", "make error! \"in reduce\"",
              "first x", "undefined-al-w"]
REDUCE_SWAPS = [":copy", "func [b] [b]", ":compose", "func [b] [reduce/only b [none]]", "5", ":reverse"]


def frag_alloc(rng, k):
    """Blocks made by reduce in function bodies: a binary tree built by a
    recursion, large enough at times to make the collector run (and to
    outgrow what one run of a body may allocate before it is left to the
    walker), its leaves floats, integers and none, walked by paths; reduce
    rebound inside the recursion and between runs (put back before the
    result is printed); an error raised inside the reduce at some depth,
    whose near, where and stack line compare. Under the stress build
    (XEB_GC_STRESS_N set) the trees stay small."""
    big = [13, 17, 18] if not os.environ.get("XEB_GC_STRESS_N") else []
    d = rng.choice([0, 1, 3, 6, 9] + big)
    err = rng.choice(ALLOC_ERRS) % {"k": k}
    a = "ta%d" % k
    lines = [
        "asv%d: :reduce ad%d: -1 ae%d: -1 t%d-none: none" % (k, k, k, k),
        "ar%d: func [v [any-type!]] [set 'reduce :asv%d get/any 'v]" % (k, k),
        ("%s: func [d [integer!] x /local l] [if d = ad%d [set 'reduce %s] either d = 0 [reduce [x none 0.5]] "
         "[l: %s d - 1 x + 1 reduce [l %s d - 1 x * 2 either d = ae%d [%s] [d * 1.5]]]]")
        % (a, k, rng.choice(REDUCE_SWAPS), a, a, k, err),
        "tc%d: func [t] [either none? t/2 [t/3] [(tc%d t/1) + (tc%d t/2) + t/3]]" % (k, k, k),
        "tp%d: func [t n] [either n < 1 [t/3] [tp%d t/%d n - 1]]" % (k, k, rng.choice([1, 2])),
        # The tree is never printed: its sum, a path down it, the types at
        # its top.
        "tv%d: func [d x /local t] [t: %s d x reduce [tc%d t tp%d t d type? t/1 t/3]]" % (k, a, k, k),
    ]
    x = rng.choice(["1", "2.5", "-1", '"s"', "none"])
    lines.append('report "al%d" [r: copy [] tally r [tv%d %d %s] tally r [tv%d %d 1] r]' % (k, k, d, x, k, min(d, 4)))
    lines.append('report/full "al%d.err" [ae%d: %d tv%d %d 1]' % (k, k, rng.randint(0, d), k, d))
    lines.append('report "al%d.during" [ae%d: -1 ad%d: %d r: copy [] tally r [ar%d try [tv%d %d 1]] ad%d: -1 '
                 'tally r [tv%d %d 1] r]' % (k, k, k, rng.randint(0, min(d, 5)), k, k, min(d, 6), k, k, min(d, 6)))
    return lines


def frag_loopforms(rng, k):
    """Loop bodies the evaluator runs whole from a compiled form: operators,
    min and max, conditionals and calls of small functions over the running
    function's words, global words and an object's fields, with loops
    nested in them (loop, repeat, while). Rounds that must be given up
    after the body has set words (a division by zero, a word turned into a
    string or a function, an unset word read, a helper redefined or given
    another arity, a field watched by a change hook) and a word the body
    sets that a called function takes for a constant: every word the round
    set before must read as the interpreter leaves it."""
    fn, hp, g, ob = "lf%d" % k, "lfh%d" % k, "lfg%d" % k, "lfo%d" % k
    n = rng.randint(2, 6)
    inner = rng.choice(["loop %d [%s]", "repeat j %d [%s]", "lfw: 0 while [lfw < %d] [lfw: lfw + 1 %s]"])
    steps = [
        "s: s + max i %d" % rng.randint(0, 4),
        "t: t * 1.5 + either odd? i [%s i] [i]" % hp,
        "%s: %s + min s %d" % (g, g, rng.randint(0, 9)),
        "%s/n: %s/n + 1" % (ob, ob) if rng.random() < 0.2 else "s: s - 1",
        "u: u + %s" % g,
        "%s/bump %d" % (ob, rng.randint(1, 3)),
    ]
    rng.shuffle(steps)
    body = " ".join(steps[:rng.randint(2, 5)])
    if rng.random() < 0.6:
        body += " " + inner % (rng.randint(1, 3), "s: s + max i 1 %s: %s + 1" % (g, g))
    # Within a round (compiled too): a division by zero, a word turned into
    # a string or none that a later step adds to. Between the calls: a
    # helper redefined or given another arity, a global turned into a
    # function or unset, a field watched by a change hook.
    inside = rng.choice(["%s: 0 / 0" % g, '%s: "str"' % g, "%s: 2.5" % g, "s: none", "u: 1 / 0", "t: t",
                         "%s: %s * 1000000" % (g, g)])
    between = rng.choice(["%s: func [x y] [x]" % hp, "%s: func [x] [x * 100]" % hp, "%s: :add" % g,
                          "unset '%s" % g, "%s: 0.5" % g,
                          "%s: make object! [n: 0 on-change: func [w] [print w]]" % ob,
                          "%s: make object! [n: 5 bump: func [x] [n: n * x]]" % ob,
                          "%s: make object! [n: 0 bump: func [x y] [n: x]]" % ob,
                          "%s: func [x] [x + %s]" % (hp, g), "%s: make op! :subtract" % hp])
    at = rng.randint(1, n)
    kind = rng.choice(["loop", "repeat", "while"])
    if kind == "loop":
        head = "i: 0 loop %d [i: i + 1 " % n
    elif kind == "repeat":
        head = "repeat i %d [" % n
    else:
        head = "i: 0 while [i < %d] [i: i + 1 " % n
    return [
        "%s: func [x] [x + 1] %s: 0 %s: make object! [n: 0 bump: func [x] [n: n + x]]" % (hp, g, ob),
        "%s: func [/local s t u i j lfw] [s: 0 t: 1.0 u: 0 %s%s if i = %d [%s] s: s + 0] reduce [s t u %s %s/n]]"
        % (fn, head, body, at, inside if rng.random() < 0.5 else "t: t", g, ob),
        'report "lf%d" [r: copy [] repeat c 3 [append/only r %s if c = %d [%s]] r]'
        % (k, fn, rng.randint(1, 2), between),
        'report "lf%d-after" [reduce [%s %s/n]]' % (k, g, ob),
    ]


def frag_conditions(rng, k):
    """Conditions made of any and all over comparisons and other values
    (none, a block, a number, a set, a global word turned into a string,
    none or unset between calls) that while, if, either, unless and case
    test; words set from an operator, a word or a literal, their value used
    or not; and stores whose round is then given up (an operand turned into
    a string, a division by zero): every word must read as the interpreter
    leaves it."""
    fn, g = "cd%d" % k, "cdg%d" % k

    def part():
        if rng.random() < 0.6:
            return "%s %s %s" % (rng.choice(["i", "s", "t", g]), rng.choice(["<", "<=", ">", ">=", "=", "<>"]),
                                 rng.choice(["i", "s", "t", str(rng.randint(0, 6)), "2.5"]))
        return rng.choice(["i", "none", "true", "false", "odd? i", "[]", g, "t", "(s: s + 1)", "(i > 2)", "(t: i)"])

    def cond(depth=1):
        kind = rng.choice(["all", "any", "all", "any", "one"])
        if kind == "one":
            return part()
        parts = [cond(depth - 1) if depth > 0 and rng.random() < 0.25 else part() for _ in range(rng.randint(1, 3))]
        return "%s [%s]" % (kind, " ".join(parts))

    def step():
        return rng.choice([
            "t: s + i", "s: t", "u: v: i * 2", "t: 1.5", "s: s + (i * 2)", "t: %s + 1" % g, "u: t - s",
            "v: either %s [s + 1] [t]" % cond(), "if %s [s: s + 10]" % cond(),
            "unless %s [t: t + 1]" % cond(), "u: case [%s [1] %s [2] true [3]]" % (cond(), cond()),
            "s: s + either %s [1] [2]" % cond(), "t: %s" % rng.choice(["i", "s", "none", "u"]),
            "u: u + 1 / (i - %d)" % rng.randint(1, 4)])

    n = rng.randint(2, 6)
    body = " ".join(step() for _ in range(rng.randint(2, 5)))
    loop = rng.choice(["while [all [i < %d %s]] [i: i + 1 %s]" % (n, cond(), body),
                       "while [i < %d] [i: i + 1 %s]" % (n, body),
                       "repeat r %d [i: r %s]" % (n, body),
                       "loop %d [i: i + 1 %s]" % (n, body)])
    between = rng.choice(['%s: "str"' % g, "%s: 2.5" % g, "%s: none" % g, "unset '%s" % g, "%s: 0" % g,
                          "%s: [1]" % g])
    return [
        "%s: 1" % g,
        "%s: func [/local i s t u v] [i: 0 s: 0 t: 0 u: 0 v: 0 %s reduce [i s t u v]]" % (fn, loop),
        'report "cd%d" [r: copy [] repeat c 3 [tally r [%s] if c = %d [%s]] r]' % (k, fn, rng.randint(1, 2), between),
        "%s: 1 i: 0 s: 0 t: 0 u: 0 v: 0" % g,
        'report "cd%d-top" [%s reduce [i s t u v]]' % (k, loop),
    ]



# --- function values, receivers, effects in place, loops, collections, ------
# the depth of a recursion, rebinding mid-statement, tracing in a loop -------
#
# Each runs its bodies several times (so that whatever form a body gets once
# it has warmed up is what runs later), most with a change between the runs.

def frag_funvals(rng, k):
    """Function values called from function and loop bodies: one passed as
    an argument and called in a loop, a word given another function each
    round (the same arity, another, a value that is no function), functions
    made by func inside a function (from the same block each time, or
    composed anew) called there and after their maker returned, do and
    apply of a function value, and one call site meeting natives, actions,
    functions of every arity, closures and methods in turn."""
    d, t, p, z, c, mk, mq, o = ("fvd%d" % k, "fvt%d" % k, "fvp%d" % k, "fvz%d" % k, "fvc%d" % k, "fvk%d" % k,
                                "fvq%d" % k, "fvo%d" % k)
    lines = [
        "%s: func [x] [x * %d] %s: func [x [number!]] [x + 0.5] %s: func [x y] [x - y] %s: does [%d]"
        % (d, rng.randint(2, 5), t, p, z, rng.randint(0, 9)),
        # Made by its maker's call and called there; returned, its words
        # belong to a call that has ended.
        "%s: func [n /local g] [g: func [x] [x * n + %d] reduce [g 1 g n :g]]" % (c, rng.randint(0, 3)),
        "%s: func [n] [func [x] compose [x + (n)]] %s: func [n] [func [x] [x * 2 + 1]]" % (mk, mq),
        "%s: make object! [v: %d m: func [x] [v: v + x]]" % (o, rng.randint(0, 5)),
        "fvm%d: func [f s /local out] [out: copy [] foreach x s [append out f x] out]" % k,
        "fvs%d: func [fs n /local r g] [r: copy [] g: first fs repeat i n [append r g i g: pick fs i + 1] r]" % k,
        "fvr%d: func [s /local out g h] [out: copy [] foreach n s [g: %s n h: %s n append out g n append out h n] out]"
        % (k, mk, mq),
        "fvx%d: func [fs /local r] [r: copy [] foreach f fs [append/only r reduce [f 3 4]] r]" % k,
        "fva%d: func [f] [reduce [apply :f [3 4] do [f 2 1] apply '%s [5] do :f]]" % (k, d),
    ]
    safe = [":%s" % d, ":%s" % t, ":negate", ":%s" % p, ":%s" % z, "5", "none", "%s 10" % mk, "%s 3" % mq,
            ":%s/m" % o, ":add", ":max", ":absolute"]
    bad = [":+", "third %s 2" % c, ":append", ":%s" % t]

    def fns(lo, hi):
        fs = rng.sample(safe, rng.randint(lo, hi))
        if rng.random() < 0.4:
            fs.append(rng.choice(bad))
        return " ".join(fs)
    data = " ".join(rng.choice(["1", "2", "-3", "2.5", "0"]) for _ in range(rng.randint(2, 5)))
    lines += [
        'report "fvm%d" [r: copy [] loop 2 [foreach f reduce [%s] [tally r [fvm%d :f [%s]]]] r]' % (k, fns(3, 7), k, data),
        'report "fvs%d" [r: copy [] fs: reduce [%s] loop 3 [append/only r fvs%d fs %d] r]'
        % (k, fns(2, 6), k, rng.randint(2, 6)),
        'report "fvc%d" [r: copy [] repeat j 3 [tally r [%s j] g: third %s j tally r [g 1]] r]' % (k, c, c),
        'report "fvr%d" [r: copy [] loop 3 [append/only r fvr%d [%s]] reduce [r %s/v]]' % (k, k, data, o),
        'report "fvx%d" [fs: reduce [%s] reduce [fvx%d fs fvx%d fs fvx%d reverse fs]]' % (k, fns(4, 9), k, k, k),
        'report "fva%d" [r: copy [] foreach f reduce [%s] [tally r [fva%d :f]] r]' % (k, fns(2, 4), k),
    ]
    return lines


def frag_receivers(rng, k):
    """Methods called through paths over one, three and many objects made
    from one prototype, or from two whose methods share names but not
    arities; methods calling their object's other methods by plain word
    and through self; between the runs a method or a helper replaced in
    one object (another arity, a plain value), an object swapped for one of
    the other prototype."""
    pa, pb, os_ = "rva%d" % k, "rvb%d" % k, "rvs%d" % k
    count = rng.choice([1, 3, 3, 12, 40])
    mix = rng.choice([1000, 1000, 2, 3])
    lines = [
        ("%s: make object! [v: %d m: func [a] [v: v + a h a] h: func [a] [v * 2 + a] "
         "s: func [a] [self/v: self/v + 1 self/h a] n: does [m 1 s 2 v]]") % (pa, rng.randint(0, 5)),
        "%s: make object! [v: 0.5 m: func [a b] [v: a * b] h: func [] [v] s: func [a] [self/m a a] n: does [h]]" % pb,
        "%s: copy [] repeat i %d [append %s make either i // %d = 0 [%s] [%s] [v: i]]" % (os_, count, os_, mix, pb, pa),
        ("rvc%d: func [os a /local r] [r: copy [] foreach o os [append r o/m a %d append r o/s a append r o/n] r]"
         % (k, rng.randint(1, 3))),
    ]
    j = rng.randint(1, count)
    changes = [
        "%s/%d/m: func [a] [a * 100]" % (os_, j), "%s/%d/h: func [a] [negate a]" % (os_, j),
        "%s/%d/h: func [a b] [a + b]" % (os_, j), "%s/%d/m: 7" % (os_, j), "%s/m: func [a] [v: a]" % pa,
        "poke %s %d make %s [v: 9]" % (os_, j, pb), "poke %s %d make %s [v: 9]" % (os_, j, pa),
        "%s/%d/s: func [a] bind [v: v * 10 self/h a] %s/%d" % (os_, j, os_, j), "append %s make %s []" % (os_, pa),
    ]
    ch = rng.sample(changes, rng.randint(1, 3))
    lines.append(scenario("rv%d" % k, ["rvc%d %s %d" % (k, os_, rng.randint(1, 4))], ch, len(ch) + 2))
    lines.append('report "rv%d.v" [r: copy [] foreach o %s [append r o/v] r]' % (k, os_))
    return lines


INPLACE_ERRS = ["1 / 0", "ipg%(k)d + none", 'do make error! "mid"', "first []", "ipb%(k)d/100",
                "to integer! \"q\"", "ipu%(k)d"]


def frag_inplace(rng, k):
    """Effects in function and loop bodies that must happen once and in
    order: output by print and prin between stores (of a local, a global,
    a block's element, through a helper that prints and stores too), and an
    error raised mid-body and mid-expression after some of them: the output
    before it, the stores before it and none after, the whole error text."""
    at = rng.randint(1, 5)
    err = rng.choice(INPLACE_ERRS) % {"k": k}
    cut = "(either i = ipat%d [%s] [0])" % (k, err)
    h = "iph%d" % k
    stmt = rng.choice([
        "t: s + (prin \"<\" 0) + %s + (prin \">\" 1)" % cut,
        "t: (%s i) + %s * (%s i * 2)" % (h, cut, h),
        "ipg%d: ipg%d + %s" % (k, k, cut),
        "ipb%d/:i: %s" % (k, cut),
        "print [\"p\" i %s]" % cut,
        # Caught inside the body, which goes on: by try, by catch of a throw.
        "t: try [s + %s] if error? t [prin [\"caught\" t/id mold t/near \"\"]]" % cut,
        "t: catch/name [ipg%d: ipg%d + 1 if i = ipat%d [throw/name s * 10 'ip] s] 'ip prin [\"t\" t \"\"]" % (k, k, k),
    ])
    steps = ['prin [i ""]', "s: s + i", "ipg%d: s * 2" % k, 'print ["s" s]', "%s i" % h,
             "ipb%d/:i: s" % k, "append ipb%d i" % k]
    rng.shuffle(steps)
    cut_at = rng.randint(0, len(steps))
    body = " ".join(steps[:cut_at] + [stmt] + steps[cut_at:])
    lines = [
        "ipat%d: %d ipg%d: 0 ipb%d: copy [0 0 0 0 0 0]" % (k, at, k, k),
        "%s: func [x] [prin [\"h\" x \"\"] ipg%d: ipg%d + x x]" % (h, k, k),
        "ipf%d: func [n /local s t] [s: 0 repeat i n [%s] s]" % (k, body),
    ]
    ns = [at - 1, max(0, at - 1), at + 1, at - 1]
    lines.append('report/full "ip%d" [r: copy [] foreach n [%s] [tally r [ipf%d n] append r ipg%d append/only r copy ipb%d] r]'
                 % (k, " ".join(map(str, ns)), k, k, k))
    lines.append('report/full "ip%d.err" [ipf%d %d]' % (k, k, at + 1))
    lines.append('print ["ip%d" ipg%d mold ipb%d]' % (k, k, k))
    # The same body as a loop at the top level, twice.
    lines.append('report/full "ip%d.top" [loop 2 [s: 0 repeat i %d [%s]] s]' % (k, at + rng.randint(-1, 1), body))
    return lines


EXIT_EVENTS = ["throw i * 100", "throw/name i 'q", "throw/name i 'p", "throw/name i 'nobody", "break",
               "break/return i", "continue", "return log", "exit", "exb%(k)d", "exc%(k)d", "try [break]",
               "try/all [break]", "do [return log]", "exr%(k)d 5", "append log exr%(k)d 5", "loop 2 [break]",
               "do [continue]", "either i > 0 [break] [0]", "case [i > 0 [throw/name 'cased 'q]]"]


def frag_exits(rng, k):
    """break, continue, return, exit, throw and named throws out of nested
    loops, conditionals, try and catch in a function body, and out of
    functions the body calls, with a log appended before and after each
    possible exit: what ran, once, and what each catch took."""
    n = rng.randint(2, 5)
    evs = rng.sample(EXIT_EVENTS, 2)
    at = rng.sample(range(1, n + 2), 2)
    inner = " ".join("if i = %d [%s]" % (a, e % {"k": k}) for a, e in zip(at, evs))
    loop = "repeat i n [append log i %s append log i * 10]" % inner
    loop = rng.choice([
        loop, "foreach w [1 2] [%s append log 'w]" % loop, "loop 1 [either true [%s] [0]]" % loop,
        "j: 0 while [j < 2] [j: j + 1 %s]" % loop, "case [true [%s]]" % loop,
    ])
    lines = [
        "exb%d: func [] [break] exc%d: func [] [continue] exr%d: func [x] [return x * 2]" % (k, k, k),
        ("exf%d: func [n /local log v j] [log: copy [] v: catch/name [v: catch/name [%s 'done] 'p "
         "append log reduce ['inner v] 'outer] 'q append log reduce ['got v] log]") % (k, loop),
        'report "ex%d" [r: copy [] foreach n [%d 0 %d %d] [tally r [catch [exf%d n]]] r]' % (k, n, n, n + 1, k),
        # From a loop at the top level, where return and exit have no function.
        'report "ex%d.top" [r: copy [] loop 2 [tally r [catch [log: copy [] n: %d %s log]]] r]' % (k, n, loop),
    ]
    return lines


def frag_hooks(rng, k):
    """Change hooks fired by stores in loops and in methods: a set-path in
    a function's loop, a method's set-words and its append into a watched
    block, a top-level loop; the hook prints (old and new values, in order,
    once each) and at some value raises, leaving the fields as the stores
    before it made them."""
    bad = rng.randint(3, 30)
    raise_ = rng.choice(['do make error! "hook"', "cause-error 'script 'protected []", "1 / 0"])
    lines = [
        ("xh%d: make object! [a: 0 b: 1.5 c: [] m: func [x] [a: a + x b: b * 2 append c x a] "
         "on-change*: func [w o n] [print [\"chg\" w mold :o mold :n] if all [w = 'a n = %d] [%s]] "
         "on-deep-change*: func [ow w t a n i p] [print [\"deep\" w a mold :n]]]") % (k, bad, raise_),
        "xhf%d: func [o n /local s] [s: 0 repeat i n [o/a: o/a + i print [\"set\" i] s: s + o/m i] s]" % k,
        'report/full "xh%d" [r: copy [] foreach n [1 2 %d 2] [tally r [xhf%d xh%d n]] reduce [r xh%d/a xh%d/b xh%d/c]]'
        % (k, rng.randint(2, 6), k, k, k, k, k),
        'report/full "xh%d.top" [xh%d/a: 0 loop %d [xh%d/a: xh%d/a + %d xh%d/m 1] reduce [xh%d/a xh%d/c]]'
        % (k, k, rng.randint(2, 5), k, k, rng.randint(1, 4), k, k, k),
    ]
    return lines


POKE_OPS = ["append b i", "poke b 1 i * 10", "b/:j: i + 0.5", "change at b j 'c", "insert b i", "take b",
            "take/last b", "reverse/part b 2", "remove b", "remove back tail b", "put m i i * 2", "m/(i): i",
            "m/k: i", "b/1: b/2", "insert/only at b 2 reduce [i]", "change/only b [x]", "clear skip b 4",
            "put m 'k none", "remove/key m i - 1", "append/only b m/k", "insert/dup b 0 2", "change skip b 1 i"]
POKE_ERRS = ["poke b j + 9 i", "b/(j + 9): 0", "b/:j: none + 1", "put m i"]


def frag_pokes(rng, k):
    """Appends, pokes (poke, set-paths with get-words and parens, change,
    insert, take, reverse/part, remove, clear) into blocks and strings,
    puts and path writes into maps, in a function's loop and a top-level
    loop, called again on fresh data; one that fails at some round (out of
    range, a string given a block, an argument missing) leaves what the
    earlier rounds and steps did."""
    n = rng.randint(2, 6)
    ops = rng.sample(POKE_OPS, rng.randint(2, 5))
    if rng.random() < 0.5:
        ops.insert(rng.randint(0, len(ops)), "if i = %d [%s]" % (rng.randint(1, n), rng.choice(POKE_ERRS)))
    ops = " ".join(ops)
    data = rng.choice(["[1 2 3]", "[1 2 3]", "[1 2 3]", '"abc"', "[]", "[a [b] c d e]"])
    lines = [
        "pkf%d: func [b m n /local j] [repeat i n [j: 1 + (i // 3) %s] reduce [b m]]" % (k, ops),
        ('report "pk%d" [r: copy [] foreach n [%d 1 %d %d] [b: copy %s m: make map! [a 1] set/any \'e try [pkf%d b m n] '
         'append/only r either error? :e [reduce [e/id mold e/near b m]] [e]] r]') % (k, n, n, n + 2, data, k),
        'report "pk%d.top" [b: copy %s m: make map! [] repeat i %d [j: 1 + (i // 3) %s] reduce [b m]]' % (k, data, n, ops),
    ]
    return lines


LOOP_KINDS = [
    "i: 0 until [i: i + 1 s: s + i i >= %(n)d] s",
    "i: 0 until [i: i + 1 if i = %(a)d [continue] s: s + i i >= %(n)d] s",
    "i: 0 forever [i: i + 1 if i > %(n)d [break] s: s + i] s",
    "i: 0 forever [i: i + 1 if i = %(a)d [continue] if i > %(n)d [break/return s * 2] s: s + i]",
    "i: 0 while [i < %(n)d] [i: i + 1 if i = %(a)d [break] s: s + i] s",
    "i: 0 while [i < %(n)d] [i: i + 1 if i = %(a)d [continue] s: s + i] reduce [i s]",
    "repeat i %(n)d [if i = %(a)d [break/return s] s: s + i]",
    "repeat i %(n)d [s: s + i if i = %(a)d [break]] s",
    "repeat lkg%(k)d %(n)d [s: s + lkb%(k)d/:lkg%(k)d] reduce [s lkg%(k)d]",
    "lkg%(k)d: 0 loop %(n)d [lkg%(k)d: lkg%(k)d + 1 s: s + pick lkb%(k)d lkg%(k)d] reduce [s lkg%(k)d]",
    "foreach lkg%(k)d lkb%(k)d [s: s + lkg%(k)d] reduce [s lkg%(k)d]",
    "foreach [x y] lkb%(k)d [s: s + x - any [y 0]] s",
    "foreach [x y z] lkb%(k)d [if z = %(a)d [continue] s: s + x * any [z 1]] s",
    "q: copy [] foreach c \"%(str)s\" [append q to integer! c if c = #\"%(ch)s\" [break]] q",
    "q: copy \"\" foreach [c d] \"%(str)s\" [insert q d] q",
    "b: copy lkb%(k)d forall b [b/1: b/1 * 2 if b/1 = %(a)d [break]] reduce [index? b head b]",
    "b: copy lkb%(k)d forall b [s: s + b/1] reduce [s index? b]",
    "b: copy lkb%(k)d remove-each x b [odd? x] b",
    "b: copy lkb%(k)d remove-each [x y] b [if x = %(a)d [continue] x > any [y 0]] b",
    "b: copy lkb%(k)d remove-each x b [if x = %(a)d [break] x > 3] b",
    "repeat i 3 [repeat j 3 [repeat m 3 [if m = 2 [continue] if j = %(a)d [break] s: s + (i * j * m)]]] s",
    "i: 0 while [i < 3] [i: i + 1 foreach x [1 2 3] [j: 0 until [j: j + 1 s: s + (x * j) j >= i]]] s",
    "repeat i %(n)d [s: s + i i: i + 2] s",
    "foreach x lkb%(k)d [x: x * 10 s: s + x] s",
    "b: [s: s + 1 if s = 3 [append b [s: s * 2]]] loop 4 b s",
    "b: [s: s + 1] repeat i %(n)d [do b poke b 4 i] reduce [s b]",
    "i: 0 loop %(n)d [i: i + 1 if odd? i [continue] s: s + i] s",
    "until [s: s + 1 if s > %(a)d [break/return 'b] false]",
    "i: 0 while [all [i < 9 s < %(n)d * 4]] [i: i + 1 s: s + i] s",
]


def frag_loopkinds(rng, k):
    """Every loop native as a function's body and at the top level:
    until, forever left by break, while, repeat, loop, foreach with several
    words and over a string, forall, remove-each; break never taken and
    taken in each round, continue, break/return; the loop word local or
    global; loops nested three deep; a body that changes its own block or
    its loop word. Each runs twice in a function and twice at the top level,
    then the block they read is changed and they run again."""
    n = rng.randint(1, 7)
    vals = {"n": n, "a": rng.randint(1, n + 1), "k": k, "str": rng.choice(["hello", "ab", "", "xyzw"]),
            "ch": rng.choice(["l", "b", "q"])}
    forms = [f % vals for f in rng.sample(LOOP_KINDS, rng.randint(3, 6))]
    # Straight in the body, not in a block run by another function.
    tallies = " ".join("s: 0 append r mold (%s)" % f for f in forms)
    data = " ".join(str(rng.randint(1, 6)) for _ in range(rng.randint(0, 7)))
    return [
        "lkb%d: [%s] lkg%d: 0" % (k, data, k),
        "lkf%d: func [/local r s i j m x y z b c d q] [r: copy [] %s r]" % (k, tallies),
        'report "lk%d" [r: copy [] loop 2 [append/only r lkf%d] append lkb%d %d append/only r lkf%d reduce [r lkg%d]]'
        % (k, k, k, rng.randint(1, 6), k, k),
        'report "lk%d.top" [out: copy [] loop 2 [r: copy [] %s append/only out r] reduce [out lkg%d]]' % (k, tallies, k),
    ]


def frag_collect(rng, k):
    """Function and loop bodies that allocate enough for the collector to
    run (in the stress build, moving every node) while they hold values in
    locals and in the middle of expressions: a block of blocks and a string
    built in a loop, copies joined, recycle called from inside the loop and
    from a function it calls; what they built is read back whole."""
    stress = bool(os.environ.get("XEB_GC_STRESS_N"))
    n = rng.randint(15, 40) if stress else rng.randint(60, 200)
    every = rng.randint(7, 40)
    # A whole collection is dear: a few per run of the loop.
    q = rng.randint(n // 4, n // 2)
    rec = rng.choice(["if i // %d = 0 [recycle]" % q, "if i // %d = 0 [cgr%d i]" % (q, k), "if i = 2 [recycle]", ""])
    return [
        "cgr%d: func [x] [recycle x]" % k,
        ("cg%d: func [n /local bb s t u] [bb: copy [] s: copy \"\" repeat i n [t: reduce [i form i copy \"x\"] "
         "append s rejoin [\"-\" i] %s append/only bb append t length? s u: mold t "
         "if i // %d = 0 [bb: copy/deep bb s: copy skip s 3]] reduce [length? bb mold last bb length? s copy/part s 12 u]]")
        % (k, rec, every),
        'report "cg%d" [r: copy [] loop 3 [append/only r cg%d %d] r]' % (k, k, n),
        ('report "cg%d.top" [s: copy [] repeat i %d [x: copy/deep [[1] "a"] append x/1 i %s append/only s x '
         'if i // %d = 0 [s: copy/deep s]] reduce [length? s mold last s]]') % (k, n, rec, every),
    ]


def frag_slotloops(rng, k):
    """Loops in a function the interpreter runs (called once), whose code
    reads and sets that function's words in place: a loop block run by do
    from two depths, a block of the caller run by another function's loop,
    recursion from inside the loop, a local turned into a function or a
    string mid-loop, words set by set, nested loops over the same words,
    and an error raised in a round: every value as the interpreter leaves
    it."""
    fn, rn, cl = "sl%d" % k, "slr%d" % k, "slc%d" % k
    n = rng.randint(20, 60)
    at = rng.randint(2, n - 1)
    turn = rng.choice(["f: func [x] [x * 3]", 'f: "s"', "f: none", "s: s + none", "s: 1 / 0", "t: t"])
    inner = rng.choice(["repeat j 3 [s: s + j]", "foreach j [1 2 3] [t: t + j]", "loop 2 [u: u + 1]", ""])
    deep = rng.choice(["", "if all [d > 0 i = %d] [s: s + %s d - 1]" % (at // 2 + 1, fn)])
    lines = [
        "%s: func [b n] [loop n b]" % rn,
        ("%s: func [d /local i s t u f b r] [s: 0 t: 0.5 u: 0 f: func [x] [x + 1] r: copy [] i: 0 "
         "while [i < %d] [i: i + 1 s: s + f i %s %s if i = %d [%s]] "
         "b: [while [u < %d] [u: u + 1 t: t + u]] do b append r u u: 0 append r 1 + (do b u) "
         "repeat i 5 [set 'u u + i] %s [t: t * 2] 3 "
         "reduce [s t u i r]]") % (fn, n, inner, deep, at, turn, rng.randint(3, 9), rn),
        'report "sl%d" [%s 0]' % (k, fn),
        'report "sl%d.deep" [%s 2]' % (k, fn),
        ('%s: func [/local x] [x: 0 %s [x: x + 2] %d x]' % (cl, rn, rng.randint(5, 40))),
        'report "sl%d.caller" [reduce [%s %s]]' % (k, cl, cl),
    ]
    return lines


DEPTH_ERRS = ["1 / 0", "n + none", 'do make error! "deep"', "first []", '"a" + n', 'to integer! "q"', "undefined-dr-w"]
DEPTHREC_SHAPES = {
    # Counting up to lim: dp is the depth each level reached; %(e)s raises
    # an error at depth dat.
    "plain": ["dr%(k)d: func [n] [dp%(k)d: n %(e)s either n = lim%(k)d [0] [1 + dr%(k)d n + 1]]"],
    "print": ["dr%(k)d: func [n] [dp%(k)d: n prin \"\" if n = 2 [print \"at 2\"] %(e)s "
              "either n = lim%(k)d [0] [1 + dr%(k)d n + 1]]"],
    "method": ["dro%(k)d: make object! [m: func [n] [dp%(k)d: n %(e)s either n = lim%(k)d [0] [1 + m n + 1]]]",
               "dr%(k)d: func [n] [dro%(k)d/m n]"],
    "loop": ["dr%(k)d: func [n /local s] [dp%(k)d: n %(e)s either n = lim%(k)d [0] "
             "[s: 0 repeat i 1 [s: 1 + dr%(k)d n + 1] s]]"],
    "while": ["dr%(k)d: func [n /local s] [dp%(k)d: n %(e)s s: 0 "
              "while [s = 0] [s: either n = lim%(k)d [1] [1 + dr%(k)d n + 1]] s]"],
    "op": ["drop%(k)d: make op! func [n b] [dp%(k)d: n %(e)s either n = lim%(k)d [0] [1 + (n + 1 drop%(k)d b)]]",
           "dr%(k)d: func [n] [n drop%(k)d 0]"],
}


def frag_depthrec(rng, k):
    """The depth a recursion reaches before the stack overflows, plain,
    with output in its body, through a method called by its own word, a
    loop's body and an operator made from a function: after a warm-up, the
    depth and the whole error text; an error raised a few levels short of
    that depth and at fixed depths below and above every limit (above it the
    overflow comes first); the counting-down recursion given a count well
    below and well above the limit. With --strict-depth the depths must be
    the same both ways."""
    shape = rng.choice(sorted(DEPTHREC_SHAPES))
    e = "if n = dat%d [%s]" % (k, rng.choice(DEPTH_ERRS))
    lines = ["lim%d: -1 dat%d: -5" % (k, k)] + [s % {"k": k, "e": e} for s in DEPTHREC_SHAPES[shape]]
    above = 3000
    lines += [
        'report "dr%d.warm" [r: copy [] loop 3 [lim%d: 5 append r dr%d 0] r]' % (k, k, k),
        'report/full "dr%d.%s" [lim%d: -1 dp%d: 0 dr%d 0]' % (k, shape, k, k, k),
        'print ["dr%d depth" dp%d]' % (k, k),
        # Where the depths may differ (under the looser ways), the results
        # of these are left out of the comparison.
        'report "dr%d.short" [dat%d: dp%d - %d dr%d 0]' % (k, k, k, rng.randint(1, 6), k),
        'report "dr%d.above" [dat%d: %d dr%d 0]' % (k, k, above, k),
        'report/full "dr%d.below" [dat%d: %d dr%d 0]' % (k, k, rng.choice([1, 40, 700]), k),
        "dat%d: -5" % k,
        "rd%d: func [n] [either n = 0 [0] [1 + rd%d n - 1]]" % (k, k),
        'report "rd%d" [reduce [rd%d 10 rd%d %d]]' % (k, k, k, rng.choice([500, 900])),
        'report "rd%d.above" [rd%d %d]' % (k, k, above),
    ]
    return lines


MIDSTMT = {
    # The callee's arity changed by a call earlier in the same expression,
    # and by the statement before.
    "arity": "append/only r mh%(k)d mf%(k)d i mg%(k)d i 3",
    "arity-split": "x: mf%(k)d i append/only r mh%(k)d x mg%(k)d i 3",
    # An operator rebound (to another, to a function) by a call before it
    # in the same expression, between two uses, and by the statement before.
    "op": "append r (mp%(k)d i) mo%(k)d 3",
    "op-mid": "append r 1 mo%(k)d (mp%(k)d i) mo%(k)d 3",
    "op-split": "x: mp%(k)d i append r x mo%(k)d 3",
    # A local of the running function unset or given another type by a call
    # before its use in the same expression, and by the statement before.
    "unset": "a: i b: 2 append r reduce [a mz%(k)d 'b b + 1]",
    "unset-split": "a: i b: 2 mz%(k)d 'b append r b + 1",
    # A body edited ahead of where it runs: another function's, and this
    # loop's own.
    "edit": "append r mb%(k)d",
    "edit-own": "#mq%(k)d append r (mw%(k)d i) + 10 append r 1",
}


def frag_midstmt(rng, k):
    """Rebinding and editing while a body runs, mid-statement: a call that
    gives a function used later in the same expression another arity, that
    rebinds an operator used later in it (to another operator, to a
    function), that unsets or retypes a local read later in it, that edits
    the running body ahead of its position; the same split over two
    statements; in a function's loop (called several times, errors ending
    some calls) and in a loop at the top level."""
    keys = rng.sample(sorted(MIDSTMT), rng.randint(1, 3))
    if "edit-own" in keys:
        keys.remove("edit-own")
        keys.insert(0, "edit-own")
    stmts = " ".join(MIDSTMT[key] % {"k": k} for key in keys)
    n = rng.randint(2, 5)
    lines = [
        "mh%d: func [a b] [reduce [a b]] mg%d: func [p] [p + 100] mn%d: %d" % (k, k, k, rng.randint(0, 2)),
        "mf%d: func [x] [mn%d: mn%d + 1 mg%d: either odd? mn%d [func [p q] [p * q]] [func [p] [p + 100]] x]"
        % (k, k, k, k, k),
        "mo%d: make op! :add" % k,
        # The operator becomes a function, the local is unset or given a
        # string, each at one call only, after some calls have warmed up.
        ("mp%d: func [x] [mn%d: mn%d + 1 mo%d: case [mn%d = %d [func [a b] [a - b]] odd? mn%d [make op! :multiply] "
         "true [make op! :add]] x]") % (k, k, k, k, k, rng.randint(3, 12), k),
        ("mz%d: func [w] [mn%d: mn%d + 1 case [mn%d = %d [unset w] mn%d = %d [set w \"s\"] true [set w mn%d]] 0]"
         % (k, k, k, k, rng.randint(3, 12), k, rng.randint(3, 12), k)),
        "mb%d: func [/local s] [s: (mx%d 1) + 5 s * 2]" % (k, k),
        "mx%d: func [x /local b] [b: body-of :mb%d poke b 4 (pick b 4) + 1 poke b 6 either (pick b 6) = '* ['+] ['*] x]"
        % (k, k),
        # Finds the loop body it runs in by its marker: the literal after the
        # call's operator, and the value the next statement appends.
        "mw%d: func [x /local b] [b: find-mark mqb%d #mq%d poke b 6 x * 100 poke b 9 x x]" % (k, k, k),
        "mq%d: func [/local r x a b] [r: copy [] repeat i %d [%s] r]" % (k, n, stmts),
        "mqb%d: body-of :mq%d" % (k, k),
        'report "mq%d" [r: copy [] loop 4 [tally r [mq%d]] r]' % (k, k),
        'report/full "mq%d.err" [mq%d]' % (k, k),
        "mqb%d: [r: copy [] repeat i %d [%s] r]" % (k, n, stmts),
        'report "mq%d.top" [out: copy [] loop 3 [append/only out try [do mqb%d]] out]' % (k, k),
    ]
    return lines


def frag_dispatch(rng, k):
    """case and switch of literal blocks in function bodies: conditions that
    call, err, come to no truth, read a global turned into a function, cut or
    change the case block under its walk; bodies that recurse, return, break,
    continue, err, collect or nest the other; switch keys of several types
    (words and texts in either case, numbers of both kinds, chars, words
    naming datatypes, a paren, keys with no block after them) and values
    that match none or are unset; the blocks edited and case and switch
    rebound between runs and deep in a recursion."""
    fn, sw, hk, g = "dd%d" % k, "ds%d" % k, "dh%d" % k, "dg%d" % k
    a, b = rng.randint(0, 4), rng.randint(1, 6)

    def cond():
        return rng.choice([
            "n < %d" % a, "n = %d" % b, "odd? n", "%s n" % hk, "(%s n) = %d" % (hk, a), g, "n > %s" % a,
            "all [n > 1 %s n]" % hk, "none", "n + none" if rng.random() < 0.2 else "n <= 0",
            "()" if rng.random() < 0.15 else "even? n", "t = n"])

    def body():
        return rng.choice([
            "[n * 2]", "[return n + 100]", "[%s n - 1 t + 1]" % fn, "[t: t + n %s n - 2 t]" % fn,
            "[%s n]" % sw, "[1 / (n - %d)]" % b, "[]", "[recycle n * 3]", "['word]",
            "[case [n > %d [n] true [%s n - 1 t]]]" % (a, fn)])

    pairs = " ".join("%s %s" % (cond(), body()) for _ in range(rng.randint(1, 4)))
    tail = rng.choice(["true [0]", "", "true [%s n - 1 t]" % fn])
    keys = []
    for _ in range(rng.randint(1, 5)):
        ks = " ".join(rng.sample(["a", "B", '"x"', '"X"', "1", "2", "3.0", '#"a"', "integer!", "(1)", "none", "b"],
                                 rng.randint(1, 3)))
        keys.append("%s %s" % (ks, rng.choice(["[n]", "[n * 10]", "['key]",
                                                "[%s n - 1 0]" % fn, "[return 7]", "[n / 0]", "[]"])))
    if rng.random() < 0.3:
        keys.append(rng.choice(['"y"', "9", "c"]))  # a key with no block after it
    sw_value = rng.choice(["pick [a b x X 1 2 3 #\"A\" none integer!] n // 10 + 1", "n", "to word! pick [a B c] n // 3 + 1",
                           "either odd? n [n * 1.0] [form n]"])
    hook = rng.choice([
        "n > 2",
        "if n = %d [poke last body-of :%s %d quote (n > 100)] n > 2" % (b, fn, rng.choice([1, 2, 3])),
        "if n = %d [clear skip last body-of :%s %d] odd? n" % (b, fn, rng.randint(1, 3)),
        "if n = %d [append last body-of :%s [true [-1]]] false" % (a, fn),
        "if n = %d [%s: func [] [true]] n < 0" % (b, g),
        "if n = %d [set 'case func [x] ['rebound]] n > 3" % a,
    ])
    lines = [
        "%s: %s" % (g, rng.choice(["false", "true", "none", "1"])),
        "%s: func [n] [%s]" % (hk, hook),
        "%s: func [n t] [if n < -3 [return 'bottom] case [%s %s]]" % (fn, pairs, tail),
        "%s: func [n] [if n < -3 [return 'bottom] switch %s [%s]]" % (sw, sw_value, " ".join(keys)),
        "dcase%d: :case dswitch%d: :switch" % (k, k),
        'report "%s" [r: copy [] foreach n [0 1 2 3 4 5 6 -1] [tally r [%s n 0] tally r [%s n]] case: :dcase%d r]'
        % (fn, fn, sw, k),
        'report "%s.again" [r: copy [] foreach n [3 5 2 6] [tally r [%s n 1] tally r [%s n]] case: :dcase%d r]'
        % (fn, fn, sw, k),
    ]
    lines.append("dl%d: func [/local r] [r: copy [] repeat i 7 [case [i = %d [continue] i = %d [break] true [switch i [%d [append r 'x] %d [return r]] append r i]]] r]"
                 % (k, rng.randint(1, 7), rng.randint(1, 8), rng.randint(1, 7), rng.randint(1, 9)))
    lines.append('report "dl%d" [r: copy [] loop 4 [tally r [dl%d]] r]' % (k, k))
    change = rng.choice([
        "poke last body-of :%s 2 [%s n - 1 t]" % (fn, fn),
        "insert last body-of :%s [1 [n + 1000] a ['aa]]" % sw,
        "insert last body-of :%s [n = 4 ['four]]" % fn,
        "%s: func [] [false]" % g,
        "case: func [x] ['rebound] switch: func [v c] ['rebound]",
        "remove last body-of :%s" % fn,
    ])
    lines.append('report "%s.changed" [r: copy [] loop 2 [foreach n [1 4 5] [tally r [%s n 0] tally r [%s n]] try [%s]] '
                 'case: :dcase%d switch: :dswitch%d r]' % (fn, fn, sw, change, k, k))
    return lines


def frag_traceloop(rng, k):
    """Tracing switched on and off by trace inside a loop in a function and
    at some depth of a recursion, both warmed up untraced first, then run
    under do/trace (nested in a loop, too) with a mask or every event, and
    once more untraced after: the events and the results."""
    n = rng.randint(2, 5)
    on, off = rng.randint(1, n), rng.randint(1, n + 1)
    mask = rng.choice(["[expr]", "[call return]", "[set]", "[fetch push]", "[prolog epilog]", "[enter exit]",
                       "[error call]", ""])
    err = rng.choice(["", "", "if i = %d [s: s + (1 / 0)]" % rng.randint(1, n)])
    lines = [
        # The recursive call before its operator: an operator computed in
        # place whose right operand switches tracing on sends no call or
        # return event where the plain evaluator sends both, a fault of the
        # operators' path that would hide what this family looks for.
        "tq%d: func [n] [either n < 1 [0] [if n = %d [trace on] if n = %d [trace off] (tq%d n - 1) + n]]" % (k, on, off, k),
        "tl%d: func [n /local s] [s: 0 repeat i n [if i = %d [trace on] s: s + i %s if i = %d [trace off]] s]"
        % (k, on, err, off),
        "tcb%d: func [event code offset value ref frame] [%s append tlog%d event append tlog%d offset append tlog%d type? :value]"
        % (k, mask, k, k, k),
        'report "tz%d.warm" [r: copy [] loop 3 [tally r [tl%d %d] tally r [tq%d %d]] r]' % (k, k, n, k, n),
        ('report "tz%d" [tlog%d: copy [] r: copy [] do/trace [trace off loop 2 [append r try [tl%d %d] append r tq%d %d]] '
         ':tcb%d reduce [r tlog%d]]') % (k, k, k, n, k, n, k, k),
        ('report "tz%d.nested" [tlog%d: copy [] r: copy [] repeat j 2 [do/trace [trace off append r try [tl%d j + 1]] :tcb%d] '
         'reduce [r tlog%d]]') % (k, k, k, k, k),
        'report "tz%d.after" [reduce [tl%d %d tq%d %d]]' % (k, k, n, k, n),
    ]
    return lines


FORALL_SERIES = ['copy [%(d)s]', 'copy "%(t)s"', 'to binary! "%(t)s"', 'to paren! [%(d)s]', 'make hash! [%(d)s]',
                 'make vector! [integer! 32 [%(d)s]]', 'skip copy [%(d)s] 2', 'tail copy [%(d)s]', 'copy []',
                 'make image! [2x1 #{010203040506}]', '5', 'none']
FORALL_EVENTS = [
    "break", "break/return index? fw", "continue", "return index? fw", "fw: next fw", "fw: skip fw 2",
    "fw: back fw", "fw: head fw", "fw: tail fw", "fw: copy fw", 'fw: "other"', "fw: 7", "unset 'fw",
    "insert fw first head fw", "remove fw", "clear fw", "append head fw last head fw", "remove back tail fw",
    "1 / 0", "fw: next fw continue", "throw index? fw", "fah%(k)d: func [] [break]",
]


def frag_forall(rng, k):
    """forall over each kind of series (and values it refuses) in a
    function's body, with the word local, global or an object's field with a
    change hook, and at the top level where its later rounds run as a loop
    form: the body moves the word, sets it to another series or no series,
    unsets it, edits the series, leaves by break, break/return, continue,
    return, throw and an error, or calls a function that breaks. Each runs
    several times, then the body is edited and it runs again; the report
    shows the value, the word after and the rounds seen."""
    d = " ".join(str(rng.randint(1, 9)) for _ in range(rng.randint(1, 6)))
    t = rng.choice(["abc", "x", "hello", "zz"])
    ser = rng.choice(FORALL_SERIES) % {"d": d, "t": t}
    at = rng.randint(1, 4)
    ev = rng.sample(FORALL_EVENTS, rng.randint(1, 2))
    # By the round (the indexes seen so far), so that each fires once a run
    # whatever it does to the word.
    events = " ".join("if %d = length? fr%d [%s]" % (at + i, k, e % {"k": k}) for i, e in enumerate(ev))
    body = "[fah%d append fr%d index? fw %s fr%d]" % (k, k, events, k)
    where = rng.choice(["local", "global", "field"])
    if where == "local":
        fn = "faf%d: func [x /local fw] [fw: x fr%d: copy [] reduce [forall fw %s fw]]" % (k, k, body)
    elif where == "global":
        fn = "faf%d: func [x] [fw: x fr%d: copy [] reduce [forall fw %s fw]]" % (k, k, body)
    else:
        fn = ("fao%d: make object! [fw: none log: copy [] on-change*: func [w o n] [append log w] "
              "m: func [x] [fw: x fr%d: copy [] reduce [forall fw %s fw]]] faf%d: func [x] [fao%d/m x]"
              % (k, k, body, k, k))
    return [
        "fah%d: func [] [] fr%d: none" % (k, k),
        fn,
        'report "fa%d" [r: copy [] loop 4 [tally r [catch [faf%d %s]] append/only r copy fr%d] r]' % (k, k, ser, k),
        # The body edited: a round's step taken out, then put back.
        "fab%d: find-mark body-of :faf%d 'fah%d" % (k, k, k) if where != "field" else "fab%d: none" % k,
        'report "fa%d.edit" [r: copy [] if fab%d [insert next fab%d [fah%d]] loop 2 [tally r [catch [faf%d %s]]] r]'
        % (k, k, k, k, k, ser),
        'report "fa%d.top" [r: copy [] loop 2 [fr%d: copy [] fw: %s tally r [catch [forall fw %s]] append/only r copy fr%d '
        'tally r [fw]] r]' % (k, k, ser, body, k),
    ]


def frag_madereal(rng, k):
    """Objects made from a prototype whose methods become their own as they
    run (a closure made from the body, a literal block handed out) and are
    called many times after: locals read and set through paths, closures
    reading the method's locals, the same method of another object called
    inside (made real or not) ending by an error caught here; one object's
    body changed, rebound or replaced between rounds. Closures made by each
    function maker kept and called later, their spec compared with the
    method's body and changed, saved and loaded, the object copied after."""
    p, n = "rp%d" % k, "rn%d" % k
    o = ["ro%d%s" % (k, x) for x in "abcd"]
    lines = [
        "%s: make object! [v: 0 nx: none]" % n,
        "%s: make object! [k: %d peer: none hits: 0 "
        "run: func [m /local b i z acc f] [b: copy [] repeat i m [append b i * k] z: make %s [] i: %d "
        "z/v: b/:i acc: 0 f: func [x] [acc: acc + x + z/v] foreach x b [f x] z/nx: acc hits: hits + 1 reduce [z/v z/nx]] "
        "lit: func [] [[k hits]] "
        "deep: func [m /local a g e] [a: m * 10 g: func [] [a + k] if m > 0 [e: try [peer/deep m - 1]] "
        "if m = %d [1 / 0] reduce [m a g either error? e [e/id] [e]]] "
        "w: none sp: none mk: func [/local loc] [loc: k * 2 w: %s sp: spec-of :w loc]]"
        % (p, rng.randint(1, 4), n, rng.randint(1, 3), rng.randint(0, 2),
           rng.choice(["func [d] [d + loc + k]", "func [d] [d * loc]", "has [d] [d: loc + k hits: hits + 1]",
                       "function [d] [e: d + loc e + k]", "does [hits: hits + loc]"])),
    ]
    for i, x in enumerate(o):
        lines.append("%s: make %s [k: %d]" % (x, p, rng.randint(1, 9)))
    for i, x in enumerate(o):
        lines.append("%s/peer: %s" % (x, o[(i + 1) % len(o)]))
    codes = [
        "collect [foreach q reduce [%s] [keep/only q/run %d]]" % (" ".join(o), rng.randint(2, 4)),
        "collect [loop 3 [keep/only %s/run 3]]" % rng.choice(o),
        "collect [foreach q reduce [%s] [keep/only q/deep %d]]" % (" ".join(o), rng.randint(1, 3)),
        "reduce [mold %s/lit get first %s/lit same? %s/lit %s/lit]" % (rng.choice(o), rng.choice(o), o[0], o[1]),
        "reduce [%s/hits %s/hits]" % (o[0], o[2]),
        "reduce [%s/mk mold :%s/w same? %s/sp pick body-of :%s/mk 7 mold :%s/mk]" % (o[0], o[0], o[0], o[0], o[0]),
        "collect [foreach q reduce [%s] [keep q/mk keep try [q/w 2]]]" % " ".join(o),
        "do [x: load/as save/as none :%s/w 'xebbin 'xebbin mold :x]" % rng.choice(o),
        "collect [foreach q reduce [%s] [q/mk append q/sp /y keep mold get in q 'mk]]" % " ".join(o),
    ]
    codes = rng.sample(codes, rng.randint(3, 5))
    changes = [
        "insert body-of :%s/run bind [k: 100] %s" % (o[1], o[1]),
        "append body-of :%s/run [0]" % rng.choice(o),
        "bind body-of :%s/run %s" % (o[2], o[3]),
        "bind body-of :%s/deep %s" % (rng.choice(o), rng.choice(o)),
        "%s/run: func [m] [m * 1000]" % rng.choice(o),
        "%s/peer: %s" % (rng.choice(o), rng.choice(o)),
        "%s: make %s [k: 7]" % (rng.choice(o), rng.choice(o + [p])),
        "append %s/lit 'x" % rng.choice(o),
        "body-of :%s/deep" % rng.choice(o),
        "append %s/sp /q" % rng.choice(o),
        "%s: copy/deep %s" % (rng.choice(o), rng.choice(o)),
        "%s: make %s []" % (rng.choice(o), rng.choice(o)),
    ]
    ch = rng.sample(changes, rng.randint(2, 5))
    lines.append(scenario("rr%d" % k, codes, ch, len(ch) + 3))
    return lines


LAZY_READS = ["pick s i", "length? s", "none? pick s i", "add i 1", "lesser? i 2", "block? s"]
LAZY_ARGS = ["[4 5 6]", "\"abc\"", "make object! [a: 1]", "none", "#{0102}", "[]"]


def frag_lazynatives(rng, k):
    """Natives the compiled code computes in place (pick, poke, length?,
    append, a type test, an operator's prefix name) inside a set-word, a
    conditional, a loop and an operator, so that no frame is pushed around
    them, then made to take their call: a series they do not take in place
    (an error, caught with the calls kept at stack-trace level 2), their
    word set to a function that prints, and a poke into the body's own
    code."""
    rd = rng.choice(LAZY_READS)
    f = "lz%d" % k
    shape = rng.choice([
        "t: %s t" % rd,
        "either %s [1] [0]" % rd,
        "t: 0 loop 2 [t: t + either none? %s [1] [2]] t" % rd,
        "1 + any [%s 0]" % rd,
        "if i > 0 [append/only s2 %s] length? s2" % rd,
        "poke s2 1 %s first s2" % rd,
    ])
    word = rd.split()[0] if rd.split()[0] != "none?" else "pick"
    lines = [
        "%s: func [s i /local t s2] [s2: copy [0] %s]" % (f, shape),
        'report "lz%d.warm" [r: copy [] loop 3 [append/only r %s [1 2 3] 2] r]' % (k, f),
        ('report "lz%d.err" [r: copy [] foreach a reduce [%s] [system/state/stack-trace: 2 '
         'e: try/keep [%s a %d] system/state/stack-trace: 1 append/only r either error? e '
         '[reduce [e/id e/where find e/stack (quote %s)]] [e]] r]')
        % (k, " ".join(rng.sample(LAZY_ARGS, 3)), f, rng.choice([1, 2, 9, -1]), f),
        ('report "lz%d.rebound" [was: get (quote %s) set (quote %s) func [a b] [print ["own" mold a] 7] '
         'r: try [%s [1 2] 1] set (quote %s) :was r]') % (k, word, word, f, word),
        'report "lz%d.after" [%s [1 2 3] 3]' % (k, f),
        # A body that pokes into its own code, inside an operator's operand.
        ('lzs%d: func [/local r b] [r: copy [] b: [append r (poke b 5 i * %d 0) + 10] repeat i 3 b r]' % (k, rng.randint(2, 9))),
        'report "lz%d.self" [reduce [lzs%d lzs%d]]' % (k, k, k),
    ]
    return lines


LAZY_BAD = ["none", "none", "poke b n + 20 0", "o/f: :lwi%(k)d", "cnt%(k)d: none", "b: 5", "o/g: none",
            "lwi%(k)d: func [x] [\"s\"]", "o/f: 1.5"]


def frag_lazywrites(rng, k):
    """A recursion whose code sets and pokes as it computes, called enough
    times to run compiled: a global counter and an object's field set by
    word and through a path, a block poked, a type test and a pick, a
    typed argument made by a call; at one depth it meets what its code
    cannot go on with there (a poke past the tail, a function stored in the
    field, the counter made none, the block's word an integer, a typed
    argument refused, a float), with a change hook watching the object in
    some programs; the values, the block, the counter and the field after
    each call, or the error, are compared."""
    d = rng.randint(3, 9)
    hook = rng.random() < 0.3
    bad = LAZY_BAD[rng.randrange(len(LAZY_BAD))] % {"k": k}
    obj = "make object! [f: 0 g: 1%s]" % (" on-change*: func [w o2 n2] [append hl%d w]" % k if hook else "")
    lines = [
        "hl%d: copy [] cnt%d: 0 ob%d: %s lwi%d: func [x] [x]" % (k, k, k, obj, k),
        ("lw%d: func [n [integer!] b o /local t] [either n = 0 [either none? o/g [0] [o/f]] ["
         "cnt%d: cnt%d + 1 o/f: o/f + n poke b 1 + (n // length? b) n * 2 "
         "t: either integer? pick b 1 [pick b 1] [0] if n = at%d [%s] t + lw%d (lwi%d n - 1) b o]]")
        % (k, k, k, k, bad, k, k),
        ('report "lw%d" [at%d: -1 r: copy [] loop 4 [b: copy [0 0 0] append r lw%d %d b ob%d append/only r b] '
         'at%d: %d b: copy [0 0 0] set/any \'e try [lw%d %d b ob%d] append r either error? :e [reduce [e/id e/where]] [e] '
         'reduce [r b cnt%d ob%d/f length? hl%d]]')
        % (k, k, k, d, k, k, rng.randint(1, d), k, d, k, k, k, k),
    ]
    return lines


TOP_STEPS = ["%(a)s: %(a)s + 1", "%(b)s: %(b)s * 0.5 + %(a)s", "%(c)s: %(c)s + %(a)s - 1",
             "if %(a)s > %(lim)d [%(a)s: %(a)s - %(lim)d]", "%(d)s: :%(a)s",
             "%(c)s: either %(a)s > 3 [%(c)s * 2] [%(c)s - 1]", "if all [%(a)s > 1 %(c)s < 0] [%(c)s: 0]",
             "%(b)s: %(b)s + (%(a)s * 1.5)", "%(c)s: %(c)s // 1000",
             "%(c)s: %(c)s + %(blk)s/(%(a)s // 5 + 1)", "%(blk)s/2: %(a)s", "%(obj)s/v: %(c)s",
             "%(c)s: %(c)s + %(obj)s/v", "if %(a)s // 3 = 0 [%(fn)s %(a)s]", "if %(a)s = 2 [print [%(a)s %(c)s]]",
             "if %(c)s > 50 [%(b)s: %(fn)s 1]"]
TOP_EVENTS = ["%(a)s: %(a)s / 0", '%(a)s: "s"', "%(b)s: none", "%(a)s: 2.5", "break",
              "break/return %(c)s", "%(c)s: %(c)s * 1000000000", "%(a)s: #tag", "continue",
              "%(d)s: :print"]


def frag_toploops(rng, k):
    """A script's loops over global words, at the top level (a block run by
    try), enough rounds to run compiled (repeat, loop, while, foreach):
    sums, floats, conditions, a get-word, paths into a block and an object
    (whose change hook reads the globals), a function called in a branch
    that reads and sets them and fails once they grow, a print in a branch,
    loops nested with a global loop word, the loop word set by the body; at
    one round an event its code cannot go on with (a division by zero, a
    word turned into a string, none, a float, an issue or a function, an
    overflow, a break or continue). Every global the loop set must read
    after it, or after its error, as the interpreter leaves it; the same
    body is then run again by another loop word that it reads."""
    names = {"a": "tga%d" % k, "b": "tgb%d" % k, "c": "tgc%d" % k, "d": "tgd%d" % k, "lim": rng.randint(3, 9),
             "blk": "tgl%d" % k, "obj": "tgo%d" % k, "fn": "tgf%d" % k}
    steps = [st % names for st in rng.sample(TOP_STEPS, rng.randint(2, 6))]
    n = rng.randint(30, 90)
    at = rng.randint(1, n)
    event = rng.choice(TOP_EVENTS) % names
    body = " ".join(steps)
    if rng.random() < 0.5:
        body += rng.choice([" repeat tgj%d %d [%s: %s + tgj%d]" % (k, rng.randint(1, 4), names["c"], names["c"], k),
                            " foreach tgj%d [1 2 3] [%s: %s + tgj%d]" % (k, names["c"], names["c"], k)])
    if rng.random() < 0.6:
        body += " if %s = %d [%s]" % ("tgi%d" % k, at, event)
    kind = rng.choice(["repeat", "loop", "while", "foreach"])
    if kind == "repeat":
        loop = "repeat tgi%d %d [%s]" % (k, n, body)
    elif kind == "foreach":
        loop = "foreach tgi%d [%s] [%s]" % (k, " ".join(str(v) for v in range(1, n + 1)), body)
    elif kind == "loop":
        loop = "tgi%d: 0 loop %d [tgi%d: tgi%d + 1 %s]" % (k, n, k, k, body)
    else:
        loop = "tgi%d: 0 while [tgi%d < %d] [tgi%d: tgi%d + 1 %s]" % (k, k, n, k, k, body)
    after = "reduce [tga%d tgb%d tgc%d type? get/any 'tgd%d tgi%d tgl%d tgo%d/v tgh%d]" % (k, k, k, k, k, k, k, k)
    # The object's change hook reads two of the globals the loop sets.
    hook = "on-change*: func [w o n] [append tgh%d reduce [tga%d tgc%d]]" % (k, k, k) if rng.random() < 0.5 else ""
    return [
        "tga%d: 1 tgb%d: 0.0 tgc%d: 0 tgd%d: 0 tgi%d: 0 tgj%d: 0 tgl%d: [1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20] "
        "tgh%d: copy [] tgo%d: make object! [v: 0 %s]" % (k, k, k, k, k, k, k, k, k, hook),
        # Called in a branch: reads and sets the globals, and fails once they grow.
        "tgf%d: func [x] [tgc%d: tgc%d + x append tgh%d tga%d if tgc%d > %d [1 / 0] tgb%d + 0.5]"
        % (k, k, k, k, k, k, rng.choice([100, 10000, 100000000]), k),
        "tgbody%d: [%s]" % (k, body),
        'report "tg%d" [%s]' % (k, loop),
        'report "tg%d.after" [%s]' % (k, after),
        'report "tg%d.again" [%s]' % (k, loop),
        'report "tg%d.again.after" [%s]' % (k, after),
        'report "tg%d.words" [tga%d: 1 tgc%d: 0 repeat tgi%d %d tgbody%d repeat tgk%d %d tgbody%d %s]'
        % (k, k, k, k, n, k, k, n, k, after),
    ]



REDUCE_PARTS = ["n", "n + 1", "n * 2", "rdh%(k)d n", "either n > 2 [n] [none]", "(n - 1)", "b/1", "b/:n",
                "length? b", "reduce [n n]", "any [none n]", "n / (n - rdz%(k)d)", "copy b", "'w", "[q n]",
                "rdh%(k)d rdh%(k)d n", "if n = rdz%(k)d [throw n]", "if n = rdz%(k)d [break/return n]"]


def frag_reduces(rng, k):
    """reduce of a literal block in a function body, its values kept in
    registers: expressions of every kind (a call, a nested reduce, a path
    into a block, a conditional, a division by zero at some round, a throw
    or break out of the middle), with the body's own block edited between
    rounds, the helper it calls changed to one that reduces too, and
    reduce's word set to a function of the user's."""
    parts = [p % {"k": k} for p in rng.sample(REDUCE_PARTS, rng.randint(1, 6))]
    f = "rd%d" % k
    wrap = rng.choice(["reduce [%s]", "r: reduce [%s] r", "append/only copy [] reduce [%s]",
                       "catch [reduce [%s]]", "loop 1 [reduce [%s]]"]) % " ".join(parts)
    lines = [
        "rdz%d: %d rdh%d: func [x] [x + 100]" % (k, rng.randint(0, 5), k),
        "%s: func [n /local b r] [b: [7 8 9] %s]" % (f, wrap),
        'report "rd%d" [r: copy [] repeat i 5 [append/only r try [%s i]] r]' % (k, f),
        'report "rd%d.helper" [rdh%d: func [x] [reduce [x]] r: copy [] repeat i 3 [append/only r try [%s i]] r]' % (k, k, f),
        ('report "rd%d.edit" [r: copy [] repeat i 3 [append/only r try [%s i] '
         'if p: find body-of :%s (quote reduce) [insert second p 1000]] r]') % (k, f, f),
        ('report "rd%d.word" [was: :reduce reduce: func [b] [length? b] r: try [%s 2] reduce: :was r]' % (k, f)),
    ]
    return lines


TRACEMID_SITES = ["y: {c}", "to%(k)d/v: {c}", "tb%(k)d/1: {c}", "y: 1 + {c}", "y: {c} + 1", "either x > 0 [{c}] [0]",
                  "if x > 0 [y: {c}]", "y: reduce [{c} 2]", "y: any [none {c}]", "y: all [true {c}]",
                  "y: case [x > 100 [0] true [{c}]]", "y: switch 1 [1 [{c}]]", "repeat j 2 [y: {c}]",
                  "foreach j [1 2] [y: {c}]", "y: 0 while [y < 1] [y: y + {c}]", "y: to%(k)d/m {c}",
                  "y: pick [5 6] {c}", "append tb%(k)d {c}", "y: (({c}))", "loop 2 [if x > 0 [y: {c} break]]"]
TRACEMID_CALLS = ["tg%(k)d x", "to%(k)d/tm x", "tg%(k)d tg%(k)d x"]


def frag_tracemid(rng, k):
    """A trace switched on inside a call in the middle of a compiled body's
    statement: in an operand, a set-word's or set-path's value, a path's
    call or its argument, a conditional, a loop, reduce, any, all, case and
    switch, the events after the call sent as the interpreter sends them."""
    stmts = " ".join(rng.choice(TRACEMID_SITES).format(c=rng.choice(TRACEMID_CALLS)) for _ in range(rng.randint(1, 3)))
    on = rng.randint(4, 8)
    mask = rng.choice(["", "[set return]", "[call return]", "[expr exit]", "[fetch push]"])
    lines = [
        "tg%(k)d: func [x] [if x = %(on)d [trace on] x]",
        "to%(k)d: make object! [v: 0 m: func [a] [a * 2] tm: func [a] [tg%(k)d a]] tb%(k)d: copy [0 0]",
        "tf%(k)d: func [x /local y] [y: 0 " + stmts + " y]",
        ('report "tm%(k)d" [tl: copy [] do/trace [trace off repeat i %(n)d [tf%(k)d i]] '
         "func [event code offset value ref frame] [%(mask)s append tl event append tl offset append tl type? :value] tl]"),
    ]
    return [l % {"k": k, "on": on, "n": on + 1, "mask": mask} for l in lines]


def frag_closures(rng, k):
    """Functions func makes from one literal again and again (in a loop, at
    each call of their maker): called at once and after their maker
    returned, one of them edited through its body or rebound to an object,
    the literal body or spec changed between makings, closures whose bodies
    hand out their own blocks and words, raise errors, run loops and make
    closures in turn (one of those given another word); some collect
    meanwhile."""
    m = rng.randint(2, 5)
    body = rng.choice([
        "[x * %d + n]" % m,
        "[y: x + n reduce [y 'y [x] get first [x y]]]",
        "[if x > %d [return x - n] y: 0 loop x [y: y + n] y]" % m,
        "[either x = %d [do make error! \"cl\"] [x + n]]" % m,
        "[g: func [z] [z + x * n] reduce [g 1 g 2]]",
        "[y: copy [] foreach q [1 2] [append y q * x] y]",
        "[g: func [z] [z + x * n] :g]",
    ])
    rec = rng.choice(["", "if i // 3 = 0 [recycle]"])
    n = rng.randint(3, 9)
    gbody = body.replace(" n", " cln%d" % k)
    edit = rng.choice([
        "f: pick fs 2 insert body-of :f bind [x: x + 1] :f",
        "bind body-of pick fs 3 make object! [x: 100 n: 5]",
        "f: last fs append clear body-of :f [x]",
        "f: pick fs 2 if function? g: f 1 [append spec-of :g 'w]",
        "",
    ])
    lines = [
        "clb%d: %s cls%d: [x /local y g] cln%d: %d" % (k, gbody, k, k, m),
        "clc%d: func [fs a] [collect [foreach f fs [keep/only f a]]]" % k,
        "cl%d: func [n /local fs] [fs: copy [] repeat i n [%s append fs func [x /local y g] %s] fs]" % (k, rec, body),
        ("cle%d: func [n a /local fs f] [fs: copy [] repeat i n [%s append fs func [x /local y g] %s] %s "
         "reduce [clc%d fs a clc%d fs a + 1]]") % (k, rec, body, edit, k, k),
        "clv%d: func [n /local fs] [fs: copy [] repeat i n [append fs func cls%d clb%d] fs]" % (k, k, k),
    ]
    lines += [
        'report "cl%d.a" [fs: cl%d %d reduce [clc%d fs 1 clc%d fs %d]]' % (k, k, n, k, k, m),
        'report "cl%d.b" [r: copy [] repeat j 3 [tally r [cle%d %d j]] r]' % (k, k, n),
        ('report "cl%d.c" [r: copy [] loop 2 [fs: clv%d %d tally r [clc%d fs 2] %s tally r [clc%d clv%d 2 3]] r]'
         % (k, k, n, k, rng.choice(["append clb%d [+ 1]" % k, "change/only clb%d first clb%d" % (k, k),
                                    "append cls%d [/r]" % k, ""]), k, k)),
        'report "cl%d.d" [r: copy [] repeat j %d [tally r [cle%d 2 j]] r]' % (k, n, k),
    ]
    return lines


def frag_guessed(rng, k):
    """A method's loop over objects of three kinds, read through a local the
    loop sets: the method's form is decoded while that local holds none, so
    a path it took for a field read meets a method (of one or two
    arguments) or the other way round mid-run, and the rounds after go on in
    the form decoded since; nested loops, a break, a continue and errors
    among them."""
    a, b, c, p, os_ = "gqa%d" % k, "gqb%d" % k, "gqc%d" % k, "gqp%d" % k, "gqs%d" % k
    lines = [
        "%s: make object! [v: %d m: func [x] [x + v] f: 1]" % (a, rng.randint(-3, 5)),
        "%s: make object! [v: %d m: 5 f: func [] [v * 2]]" % (b, rng.randint(-3, 5)),
        "%s: make object! [v: %d m: func [x y] [x * y - v] f: func [x] [x + 1]]" % (c, rng.randint(-3, 5)),
    ]
    kinds = [a, b, c]
    seq = [rng.choice(kinds)] * rng.randint(1, 5) + [rng.choice(kinds) for _ in range(rng.randint(4, 40))]
    lines.append("%s: reduce [%s]" % (os_, " ".join("make %s []" % x for x in seq)))
    parts = [
        "append/only r o/m i", "append/only r o/f", "if o/v > 0 [append/only r o/m 2]",
        "append/only r either o/v > 1 [o/f] [o/v]", "if i = %d [break]" % rng.randint(3, 45),
        "if i // %d = 0 [continue]" % rng.randint(2, 5), "append/only r try [o/m i i]",
        "j: 0 while [j < 2] [j: j + 1 append/only r o/f]", "append r o/v",
    ]
    body = " ".join(rng.sample(parts, rng.randint(2, 5)))
    lines.append("%s: make object! [run: func [os /local o i j r] [r: copy [] i: 0 "
                 "while [i < length? os] [i: i + 1 o: pick os i %s] r]]" % (p, body))
    lines.append("gqo%d: make %s []" % (k, p))
    lines.append('report "gq%d" [collect [loop %d [keep/only try [gqo%d/run %s]]]]' % (k, rng.randint(3, 6), k, os_))
    lines.append('report "gq%d.2" [reverse %s collect [loop 2 [keep/only try [gqo%d/run %s]]]]' % (k, os_, k, os_))
    return lines


def frag_methodclosures(rng, k):
    """Methods of objects made from one prototype that make closures from
    one literal (passed to an iterator, kept and called later, called from
    another object's method, nested), over one, a few or many objects: each
    closure reads and sets its own object's fields and its method's words;
    between the runs a field, a method's body, a closure's spec or an
    object's method is changed, and the closures' bodies and specs are
    read."""
    p, os_ = "mcp%d" % k, "mcs%d" % k
    count = rng.choice([1, 3, 12, 40])
    lines = [
        "mce%d: func [b f] [foreach x b [f x]]" % k,
        ("%s: make object! [s: 0 k: %d kept: none "
         "run: func [b /local t hit] [t: 0 hit: false mce%d b func [it] [if it = k [hit: true] t: t + it * k s: s + it] reduce [t hit]] "
         "mk: func [a] [kept: func [x] [x + a + k] :kept] "
         "nest: func [b /local n] [n: 0 mce%d b func [i] [mce%d b func [j] [n: n + (i * j) + k]] n] "
         "via: func [g] [g 3]]") % (p, rng.randint(0, 4), k, k, k),
        "%s: collect [repeat i %d [keep make %s [k: i // 5]]]" % (os_, count, p),
    ]
    j = rng.randint(1, count)
    codes = [
        "collect [foreach o %s [keep/only o/run [1 2 3]]]" % os_,
        "collect [foreach o %s [keep o/nest [1 2]]]" % os_,
        "f: %s/%d/mk 10 reduce [try [f 1] try [%s/1/via :f]]" % (os_, j, os_),
        "collect [foreach o %s [keep o/s]]" % os_,
        "f: %s/%d/mk 2 reduce [mold body-of :f mold spec-of :f words-of :f]" % (os_, j),
        "%s/%d/via func [x] [x * 2]" % (os_, j),
    ]
    changes = [
        "%s/%d/k: 7" % (os_, j), "%s/k: 3" % p,
        "%s/%d/run: func [b] [reduce ['replaced length? b]]" % (os_, j),
        "change/only at body-of get in %s/%d 'run 2 [t: 100]" % (os_, j),
        "append %s make %s [k: 9]" % (os_, p), "%s/%d/s: 0" % (os_, j),
        "if function? get in %s/%d 'kept [append spec-of get in %s/%d 'kept [/extra]]" % (os_, j, os_, j),
    ]
    ch = rng.sample(changes, rng.randint(1, 3))
    lines.append(scenario("mc%d" % k, rng.sample(codes, rng.randint(2, 5)), ch, len(ch) + 2))
    return lines


# Values of the types the code computes no operation of (money, dates,
# times, pairs, tuples), the operators each takes, and steps for them.
OPERATE_VALUES = [("$1.25", "+-*", ["$0.5", "2", "1.5"]), ("1-Jan-2000", "+-", ["1", "-3"]),
                  ("1-Jan-2000/10:00", "+-", ["1:30", "1"]), ("0:01:30", "+-", ["0:00:45", "2"]),
                  ("1x2", "+-*", ["3x4", "2", "1.5"]), ("1.2.3", "+-", ["0.1.1", "2"]), ("10%", "+-*", ["5%", "2"])]


def frag_operate(rng, k):
    """Operations the compiled code does not compute itself called in
    place: an accumulator of money, dates, times, pairs or tuples stepped
    each round in a function's local (its step a local read in place, or a
    call's value, the operator's frame open then), and in a global word a
    script's loop reads and sets; a value the operator refuses met at a
    chosen round (the error's where, near and depth); the operator's word
    set to another operator between runs; comparisons of such values
    branching an if and a while, and one the comparison refuses."""
    start, ops, steps = rng.choice(OPERATE_VALUES)
    op = rng.choice(ops)
    step = rng.choice(steps if op != "*" else [x for x in steps if x[0].isdigit() and ":" not in x] or ["2"])
    other = {"+": "-", "-": "+", "*": "+"}[op]
    bad = rng.choice(['"s"', "none", "[1]", '#"c"', "1-Jan-2000", "$1", "1x1"])
    n = rng.randint(3, 9)
    at = rng.randint(1, n + 2)
    return [
        "opid%d: func [v] [v]" % k,
        "opf%d: func [n at bad /local a i s] [a: %s i: 0 loop n [i: i + 1 s: either i = at [bad] [%s] a: a %s s] a]"
        % (k, start, step, op),
        "opg%d: func [n at bad /local a i] [a: %s i: 0 loop n [i: i + 1 a: a %s opid%d either i = at [bad] [%s]] a]"
        % (k, start, op, k, step),
        'report "op%d" [r: copy [] loop 4 [tally r [opf%d %d 0 none] tally r [opg%d %d 0 none]] '
        'tally r [opf%d %d %d %s] tally r [opg%d %d %d %s] r]' % (k, k, n, k, n, k, n, at, bad, k, n, at, bad),
        # The accumulator an integer the loop keeps in a register until a
        # round puts the value in.
        'report "op%d.top" [opa%d: 0 opi%d: 0 loop %d [opi%d: opi%d + 1 if opi%d = %d [opa%d: %s] '
        'ops%d: either opi%d = %d [%s] [%s] opa%d: opa%d %s ops%d] reduce [opa%d opi%d]]'
        % (k, k, k, n, k, k, k, rng.randint(1, 3), k, start, k, k, at, bad, step, k, k, op, k, k, k),
        "report \"op%d.re\" [was: :%s set '%s :%s r: opf%d 2 0 none set '%s :was r]" % (k, op, op, other, k, op),
        "opc%d: func [n lim /local a j m] [a: %s j: 0 m: 0 loop n [if a %s lim [j: j + 1] a: a %s %s] while [all [m < n a %s lim]] [m: m + 1 a: a %s %s] reduce [j m]]"
        % (k, start, rng.choice(["<", ">", "<=", ">=", "=", "<>"]), op, step, rng.choice(["<", ">"]), other, step),
        'report "op%d.c" [r: copy [] loop 4 [tally r [opc%d %d %s]] tally r [opc%d %d %s] r]' % (k, k, n, start, k, n, bad),
    ]


FRAGMENTS = [frag_functions, frag_functions, frag_functions, frag_rebound_during, frag_loops,
             frag_objects, frag_floats, frag_trace, frag_deep_error, frag_edited, frag_edited, frag_tree,
             frag_paths, frag_paths, frag_methods, frag_methods, frag_globals, frag_control,
             frag_control, frag_scalars, frag_garbage, frag_shared, frag_pathcalls, frag_pathcalls,
             frag_comparators, frag_comparators, frag_loopbody, frag_loopbody, frag_depth, frag_where,
             frag_hidden, frag_hidden, frag_loopedge, frag_inline, frag_sethooks, frag_sethooks,
             frag_methodwrite, frag_methodwrite, frag_refcalls, frag_refcalls, frag_deeplocals, frag_textcmp,
             frag_textcmp, frag_argfetch, frag_argfetch, frag_frames, frag_frames,
             frag_stores, frag_operands, frag_natives, frag_natives, frag_nativeerrs, frag_nativeerrs,
             frag_floatfun, frag_readers, frag_readers, frag_alloc, frag_loopforms, frag_loopforms,
             frag_conditions, frag_conditions, frag_funvals, frag_receivers, frag_inplace, frag_exits,
             frag_hooks, frag_pokes, frag_loopkinds, frag_collect, frag_depthrec, frag_midstmt, frag_traceloop,
             frag_protos, frag_protos, frag_dispatch, frag_dispatch, frag_forall, frag_forall, frag_madereal,
             frag_madereal, frag_slotloops, frag_slotloops,
             frag_lazynatives, frag_lazynatives, frag_reduces, frag_reduces, frag_tracemid, frag_tracemid, frag_closures, frag_closures,
             frag_guessed, frag_guessed, frag_methodclosures, frag_methodclosures, frag_lazywrites,
             frag_lazywrites, frag_toploops, frag_toploops, frag_operate, frag_operate]

PRELUDE = """Xeb [Title: "generated"]
report: func [label code /full /local r] [
    set/any 'r try code
    either error? :r [
        print [label "error" r/id mold r/near mold r/where r/stack]
        if full [print [mold r form r]]
    ] [print [label "=" mold :r]]
]
; One run of CODE kept in R as text: its value as it is now (a later change
; to a block it returned does not show), or the whole error.
tally: func [r code /local e] [
    insert tail r either error? set/any 'e try code [
        rejoin [form e " @" e/stack]
    ] [
        case [unset? get/any 'e ["unset"] object? :e [mold words-of e] true [mold :e]]
    ]
]
plus-saved: :+ times-saved: :* append-saved: :append first-saved: :first
; Whether two results are the same value, or errors of one id and arguments
; (the first argument names the call, which differs between an operator and
; its prefix name); CMP runs X and Y and prints what differs.
same-result: func [u v] [
    either error? :u [
        all [error? :v u/id = v/id equal? mold/all u/arg2 mold/all v/arg2 equal? mold/all u/arg3 mold/all v/arg3]
    ] [
        all [not error? :v equal? mold/all :u mold/all :v]
    ]
]
cmp: func [o x y /local u v] [
    set/any 'u try x set/any 'v try y
    unless same-result :u :v [
        print ["INLINE-MISMATCH" o mold/all x mold/all reduce [:a :b :c]
               either error? :u [u/id] [mold/all :u] either error? :v [v/id] [mold/all :v]]
    ]
]
; The block of B, at any depth, that holds the marker M.
find-mark: func [b m /local r] [
    if find/only b m [return b]
    foreach x b [if block? :x [if r: find-mark x m [return r]]]
    none
]"""


def program(seed, fragments=FRAGMENTS):
    rng = random.Random(seed)
    lines = [PRELUDE]
    for k in range(rng.randint(4, 9)):
        lines += rng.choice(fragments)(rng, k)
    # Now and then the program ends in an uncaught error, printed by the console.
    # Its where, near and stack line are those at the error.
    r = rng.random()
    if r < 0.15:
        lines.append("d: func [n] [either n = 0 [%s] [1 + d n - 1]] d %d"
                     % (rng.choice(ERRORS), rng.randint(0, 40)))
    elif r < 0.25:
        # From a method calling itself through self.
        lines.append("mo: make object! [n: 0 m: func [k [integer!]] [either k = 0 [%s] [n: n + 1 1 + self/m k - 1]]] mo/m %d"
                     % (rng.choice(ERRORS + ["k / n - n"]), rng.randint(0, 20)))
    return "\n".join(lines) + "\n"


def faulted(err):
    """Whether stderr shows a fault: a sanitizer's report, or the process's
    own runtime error (a fatal signal, the native stack overflowed)."""
    return any(s in err for s in ("AddressSanitizer", "LeakSanitizer", "runtime error:", "*** Runtime Error"))


def mismatched(out):
    """Whether the program itself found an operator that disagrees with its
    prefix call (frag_inline)."""
    return "INLINE-MISMATCH" in out


# The switches each of which turns some second path off; --ways names those
# a program is run under, each run compared with the run as it is.
WAYS = {
    "walker": {"XEB_NO_COMPILED": "1"},
    "infix": {"XEB_NO_INLINE_INFIX": "1"},
    "reference": {"XEB_REFERENCE": "1"},
    "methods": {"XEB_NO_SHARED_METHODS": "1"},
    "words": {"XEB_NO_SHARED_WORDS": "1"},
}
# Every switch of a second path: a run as it is has none of them set.
SWITCHES = sorted({name for env in WAYS.values() for name in env} |
                  {"XEB_NO_FIELD_HINTS", "XEB_NO_AHEAD", "XEB_NO_FAST_TEXT", "XEB_NO_HASH_MEMO",
                   "XEB_NO_FAST_COMPARE", "XEB_NO_FAST_ALLOC"})
# The ways whose runs may overflow the stack at another place: an operation
# computed in place pushes no frame and keeps fewer cells on the data stack
# than its call, so the run as it is may recurse deeper, or stop one frame
# short of where the operator's frame would have met the limit.
OVERFLOW_MOVES = {"infix", "reference"}

REPORTED_OVERFLOW = re.compile(r"^(\S+ error stack-overflow).*")
TALLIED_OVERFLOW = re.compile(r"stack overflow\^/.*?@\d+")
OVERFLOW_PLACE = re.compile(r"^\s*(near|where|stack):|^\*\*\* (Where|Near|Stack)")
DEPTH_LINE = re.compile(r"^(d[vlr]\d+) depth (\d+)")
SHORT_LINE = re.compile(r"^(d[vlr]\d+\.short) (=|error) .*")
# An error asked for at a depth above the limit: the overflow comes first,
# unless the run gets deeper than the limit.
ABOVE_LINE = re.compile(r"^((?:dr|rd)\d+\.above) .*")


TRAILING_NUMBER = re.compile(r"(\d+)\s*$")
TALLIED_DEPTH = re.compile(r"stack overflow\^/.*?@(\d+)")


def caught_depths(text):
    """The depths of the overflows caught into blocks [stack-overflow near
    where depth] in TEXT: the last item of each such block."""
    depths = []
    at = text.find("[stack-overflow ")
    while at >= 0:
        level, i = 0, at
        while i < len(text):
            level += {"[": 1, "]": -1}.get(text[i], 0)
            if level == 0:
                break
            i += 1
        last = text[at + 1:i].split()[-1]
        if last.isdigit():
            depths.append(int(last))
        at = text.find("[stack-overflow ", i)
    return depths


def overflow_blind(out):
    """OUT without the places of its stack overflows (near, where, stack),
    without the depths the depth families reached and what follows from
    them; those depths by label; and the depth of each overflow in turn."""
    depths = {}
    reached = []
    lines = out.split("\n")
    after = 0
    for i, line in enumerate(lines):
        m = DEPTH_LINE.match(line)
        if m:
            depths[m.group(1)] = int(m.group(2))
            lines[i] = "%s depth%s" % (m.group(1), line[m.end():])
            continue
        line = SHORT_LINE.sub(r"\1 \2", line)
        line = ABOVE_LINE.sub(r"\1", line)
        reached += [int(d) for d in TALLIED_DEPTH.findall(line)]
        line = TALLIED_OVERFLOW.sub("stack overflow", line)
        if "stack-overflow" in line or "stack overflow" in line:
            m = TRAILING_NUMBER.search(line)
            if REPORTED_OVERFLOW.match(line) and m:
                reached.append(int(m.group(1)))
            line = REPORTED_OVERFLOW.sub(r"\1", line)
            # An overflow caught into a value ([stack-overflow near where
            # depth], try/keep's call words): the rest of the line is where.
            at = line.find("[stack-overflow ")
            if at >= 0:
                reached += caught_depths(line[at:])
                line = line[:at] + "[stack-overflow"
            after = 12
        elif after > 0:
            after -= 1
            if OVERFLOW_PLACE.match(line):
                line = ""
        lines[i] = line
    return "\n".join(lines), depths, reached


def compare(a, b):
    """How run B compares with run A, the run as it is: "same"; "deeper"
    when they differ only in where their stack overflows happened and A got
    at least as deep at each, deeper at one at least (the evaluator may grow
    the depth, never shrink it); "moved" when only the places differ, at the
    same depths; "shallower" when B got deeper somewhere; or "differs"."""
    if a == b:
        return "same"
    ao, ad, ar = overflow_blind(a[1])
    bo, bd, br = overflow_blind(b[1])
    ae, _, aer = overflow_blind(a[2])
    be, _, ber = overflow_blind(b[2])
    ar, br = ar + aer, br + ber
    if (a[0], ao, ae) != (b[0], bo, be) or set(ad) != set(bd) or len(ar) != len(br):
        return "differs"
    pairs = [(ad[k], bd[k]) for k in ad] + list(zip(ar, br))
    if any(x < y for x, y in pairs):
        return "shallower"
    return "moved" if all(x == y for x, y in pairs) else "deeper"


def failing(verdict, loose, strict_depth):
    """Whether a way's VERDICT fails the program. An overflow deeper as it
    is than in the other run, or at the same depths at other places, is
    allowed (a failure with --strict-depth where the way compares in
    full). Under a LOOSE way the overflow may
    happen anywhere: the frame of an operator called is one more frame on
    the stack than an operation computed in place, so whichever push meets
    the limit first, at one frame more or less, gives the error."""
    if verdict == "same":
        return False
    if loose:
        return verdict == "differs"
    if verdict in ("deeper", "moved"):
        return strict_depth
    return True


# The address sanitizer's note that it left the stack's marks alone at a
# throw from deeper than its limit (the interpreter clears them itself): a
# walker run that overflows deeper in C++ prints it, a compiled one not.
ASAN_DEEP_THROW = re.compile(r"==\d+==WARNING: ASan is ignoring requested __asan_handle_no_return:.*\n"
                             r"False positive error reports may follow\n"
                             r"For details see \S+\n")


def run(xeb, path, switches):
    """XEB run on PATH with the environment's switches replaced by SWITCHES."""
    env = dict(os.environ)
    for name in SWITCHES:
        env.pop(name, None)
    env.update(switches)
    try:
        p = subprocess.run([xeb, path], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           stdin=subprocess.DEVNULL, timeout=120)
        err = ASAN_DEEP_THROW.sub("", p.stderr.decode("utf-8", "replace"))
        return p.returncode, p.stdout.decode("utf-8", "replace"), err
    except subprocess.TimeoutExpired:
        return "timeout", "", ""


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[2])
    ap.add_argument("xeb")
    ap.add_argument("--count", type=int, default=25)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--keep", default=None, help="folder for the programs that differ")
    ap.add_argument("--show", action="store_true", help="print the first program and its output")
    ap.add_argument("--other", default=None,
                    help="a second program to compare with, both as they are (for a change before it lands)")
    ap.add_argument("--only", default=None,
                    help="comma-separated fragment names (e.g. pathcalls,depth): programs of these only")
    ap.add_argument("--strict-depth", action="store_true",
                    help="count a run as it is that overflows deeper than the walker's, or elsewhere, as a difference")
    ap.add_argument("--ways", default="walker,infix",
                    help="comma-separated runs compared with the run as it is: %s" % ", ".join(sorted(WAYS)))
    args = ap.parse_args()
    if args.other:
        others = [("of " + args.other, args.other, {}, False)]
    else:
        others = [("with " + " ".join("%s=%s" % kv for kv in WAYS[w].items()), args.xeb, WAYS[w],
                   w in OVERFLOW_MOVES) for w in args.ways.split(",")]
    fragments = FRAGMENTS
    if args.only:
        fragments = [globals()["frag_" + n] for n in args.only.split(",")]
    keep = args.keep or os.path.join(os.environ.get("TMPDIR", "/tmp"), "xeb-compiled-diff")
    os.makedirs(keep, exist_ok=True)
    path = os.path.join(keep, "program-%d.xeb" % os.getpid())
    failed = 0
    deeper = 0
    lines = 0
    for i in range(args.count):
        seed = args.seed + i
        text = program(seed, fragments)
        with open(path, "w") as f:
            f.write(text)
        a = run(args.xeb, path, {})
        bs = [(label, run(xeb, path, env), loose) for label, xeb, env, loose in others]
        lines += a[1].count("\n")
        if args.show and i == 0:
            print(text)
            print(a[1], a[2], "status", a[0])
        # A hang, a crash or a fault reported on stderr is a failure even when
        # the runs share it.
        verdicts = [compare(a, b) for _, b, _ in bs]
        bad = [failing(v, loose, args.strict_depth) for v, (_, _, loose) in zip(verdicts, bs)]
        grown = [label for v, (label, _, loose) in zip(verdicts, bs) if v in ("deeper", "moved") and not loose]
        if grown and not any(bad):
            deeper += 1
            print("seed %d: the run as it is overflows deeper or elsewhere than %s (allowed)" % (seed, ", ".join(grown)))
        if (any(bad) or a[0] == "timeout" or a[0] < 0 or faulted(a[2])
                or mismatched(a[1]) or any(faulted(b[2]) or mismatched(b[1]) for _, b, _ in bs)):
            failed += 1
            kept = os.path.join(keep, "seed-%d.xeb" % seed)
            with open(kept, "w") as f:
                f.write(text)
            print("seed %d differs (kept as %s)" % (seed, kept))
            for (label, b, _), v in zip(bs, verdicts):
                if v == "same":
                    continue
                for what, x, y in (("status", a[0], b[0]), ("stdout", a[1], b[1]), ("stderr", a[2], b[2])):
                    if x != y:
                        print("  %s as is:\n%s\n  %s %s:\n%s" % (what, x, what, label, y))
            if a[0] == "timeout" or (isinstance(a[0], int) and a[0] < 0) or faulted(a[2]) or mismatched(a[1]):
                print("  as is: status %s\n%s" % (a[0], a[2] or a[1][-2000:]))
            if failed >= 5:
                break
    os.unlink(path)
    print("%d programs from seed %d, %d lines of output each way, %d ways compared, %d differ, %d overflow deeper or elsewhere"
          % (args.count, args.seed, lines, len(others), failed, deeper))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
