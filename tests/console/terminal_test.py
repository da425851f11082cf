#!/usr/bin/env python3
"""Drives the console on a real terminal through tmux: keys in with
send-keys, the screen read back with capture-pane. Every wait polls the
screen until the expected text shows, with a generous limit, so a loaded
machine only makes it slower.

Usage: terminal_test.py XEB
"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tmux import LIMIT, Pane  # noqa: E402

XEB = None
failures = []


def case(fn):
    def run():
        home = tempfile.mkdtemp(prefix="xeb-home-")
        try:
            fn(home)
        except AssertionError as e:
            failures.append(f"{fn.__name__}: {e}")
        finally:
            shutil.rmtree(home, ignore_errors=True)
    run.__name__ = fn.__name__
    return run


def console(home, extra=""):
    return Pane(f"{XEB} {extra}; echo exit=$?; sleep 600", home)


def expect(cond, msg):
    if not cond:
        raise AssertionError(msg)


@case
def editing_keys(home):
    p = console(home)
    try:
        p.wait_for(">> ")
        p.text('print "abc"')
        # Left x3 and Z: print "aZbc"; End, Left, Backspace: print "aZb";
        # Home, Right x2, Delete and i: the i taken out and put back.
        p.keys("Left", "Left", "Left", "Z", "End", "Left", "BSpace", "Home", "Right", "Right", "Delete", "i",
               "Enter")
        p.wait(lambda s: "\naZb\n" in s, "the edited line evaluated")
        # Ctrl-A, Ctrl-F, Ctrl-K, Ctrl-B, Ctrl-E.
        p.text('print "12345"')
        p.keys("C-a", *["C-f"] * 9, "C-k", "C-b", "C-e", '"', "Enter")
        p.wait(lambda s: "\n12\n" in s + "\n", "the Ctrl-K edit")
    finally:
        p.kill()


@case
def history_survives_restart(home):
    p = console(home)
    try:
        p.wait_for(">> ")
        for line in ["1 + 1", "2 + 2", "3 + 3"]:
            p.text(line)
            p.keys("Enter")
        p.wait_for("== 6")
        p.keys("Up", "Up", "Down", "Enter")
        p.wait_count("== 6", 2)
        p.text("quit")
        p.keys("Enter")
        p.wait_for("exit=0")
    finally:
        p.kill()
    cfg = os.path.join(home, ".xeb", "Xeb-Console", "console-cfg.xeb")
    expect(os.path.exists(cfg), "no configuration file written")
    text = open(cfg, encoding="utf-8").read()
    expect('Purpose: "Xeb Console Configuration File"' in text, text)
    p = console(home)
    try:
        p.wait_for(">> ")
        p.keys("Up", "Up", "Up")
        p.wait(lambda s: s.rstrip().endswith(">> 2 + 2"), "the history of the last run")
        p.keys("Down", "Down", "Down")
        p.wait(lambda s: s.rstrip().endswith(">>"), "Down past the newest empties the line")
        p.keys("Up", "Enter")
        p.wait_for("exit=0")
    finally:
        p.kill()


@case
def completion(home):
    p = console(home)
    try:
        p.wait_for(">> ")
        p.text("appe")
        p.keys("Tab")
        p.wait(lambda s: s.rstrip().endswith(">> append"), "appe completed to append")
        p.text(' "x" "y"')
        p.keys("Enter")
        p.wait_for('== "xy"')
        p.text("a")
        p.keys("Tab")
        s = p.wait(lambda s: "absolute" in s and "append" in s, "the candidates for a")
        # The candidates stay on screen; the next prompt holds the common prefix.
        p.text("ppen")
        p.keys("Tab", "Enter")
        p.wait(lambda s: ">> append\n" in s + "\n" and "*** Script Error: append" in s, "the completed line run")
    finally:
        p.kill()


@case
def multi_line_block_and_escape(home):
    p = console(home)
    try:
        p.wait_for(">> ")
        for line in ["b: [", "1 + 1", "]"]:
            p.text(line)
            p.keys("Enter")
        p.wait_for("== [")
        expect("[    1 + 1" in p.screen(), p.screen())
        p.text("length? b")
        p.keys("Enter")
        p.wait_for("== 3")
        p.text("[")
        p.keys("Enter")
        p.wait_for("[    ")
        p.text("oops")
        p.keys("Escape")
        p.wait_for("(escape)")
        p.text("7")
        p.keys("Enter")
        p.wait_for("== 7")
    finally:
        p.kill()


@case
def long_line_wraps(home):
    p = console(home)
    try:
        p.wait_for(">> ")
        body = "".join(chr(ord("a") + i % 26) for i in range(290))
        p.text(f'print "{body}"')
        p.wait(lambda s: body[-10:] + '"' in s, "the whole line drawn")
        rows = p.rows()
        # ">> " and 298 characters: 301 cells over four rows of 80.
        first = next(i for i, r in enumerate(rows) if r.startswith(">> print"))
        expect(len(rows[first]) == 80 and len(rows[first + 1]) == 80 and len(rows[first + 2]) == 80,
               "rows not filled: " + repr(rows[first:first + 4]))
        expect(p.cursor() == (301 - 240, first + 3), f"cursor at {p.cursor()}")
        # Insert near the start: everything after moves on, across the rows.
        p.keys("Home")
        for _ in range(8):
            p.keys("Right")
        p.text("X")
        p.wait(lambda s: p.cursor() == (12, first), "cursor after the insert")
        p.keys("End", "BSpace", "BSpace")
        p.text('Q"')
        p.keys("Enter")
        want = body[0] + "X" + body[1:-1] + "Q"
        p.wait(lambda s: s.replace("\n", "").count(want) >= 2, "the edited long line printed")
    finally:
        p.kill()


@case
def resize_redraws(home):
    p = console(home)
    try:
        p.wait_for(">> ")
        digits = "0123456789" * 10
        p.text(f'print "{digits}"')
        p.wait_for(digits[-10:] + '"')
        p.tmux("resize-window", "-x", "50")
        # Drawn again at the new width: 3 + 108 cells over three rows of 50.
        p.wait(lambda s: p.cursor()[0] == 111 - 100, "the line drawn at 50 columns")
        _, row = p.cursor()
        p.keys("Home", "Right", "Right", "X")
        p.wait(lambda s: ">> prXint" in s and p.cursor() == (6, row - 2), "an edit after the resize")
        p.keys("Home", "Delete", "Delete", "Delete", "p", "r", "Enter")
        p.wait_for(digits[-10:] + "\n>>")
        # Results are cut to the new width: 47 less the prompt and one, then "...".
        p.text('append/dup copy "" "a" 70')
        p.keys("Enter")
        p.wait_for("== {" + "a" * 42 + "...")
        # A resize while a line is typed is the size that line sees.
        p.text("system/console/size")
        p.tmux("resize-window", "-x", "60")
        p.wait(lambda s: p.tmux("display-message", "-p", "#{window_width}").strip() == "60", "the new width")
        time.sleep(0.3)
        p.keys("Enter")
        p.wait_for("== 60x24")
    finally:
        p.kill()


@case
def wide_characters(home):
    p = console(home)
    try:
        p.wait_for(">> ")
        p.text('print "中文字"')
        p.wait_for('"中文字"')
        _, row = p.cursor()
        # ">> print " is 9 cells, the quote 1, three wide characters 6, the quote 1.
        p.wait(lambda s: p.cursor() == (17, row), "cursor after the wide text")
        p.keys("Left", "Left")
        p.wait(lambda s: p.cursor() == (14, row), "cursor left over a wide character")
        p.text("x")
        p.wait(lambda s: '"中文x字"' in s and p.cursor() == (15, row), "insert between wide characters")
        p.keys("Enter")
        p.wait_for("\n中文x字")
        # A prompt after wide text on the same row starts where that text ends.
        p.text('prin "中文"')
        p.keys("Enter")
        p.wait_for("\n中文>> ")
        p.text("ab")
        p.keys("Left")
        _, row = p.cursor()
        p.wait(lambda s: "中文>> ab" in s and p.cursor() == (8, row), "the prompt after wide output")
    finally:
        p.kill()


@case
def coloured_prompt(home):
    # The colour sequences of a prompt take no cells: the cursor stands
    # right after the visible ">> " and the typed text.
    p = console(home)
    try:
        p.wait_for(">> ")
        p.text('system/console/prompt: "^[[32m>> ^[[0m"')
        p.keys("Enter")
        p.wait_count(">> ", 2)
        p.text("ab")
        p.wait(lambda s: s.rstrip().endswith(">> ab"), "typed text after the coloured prompt")
        _, row = p.cursor()
        p.wait(lambda s: p.cursor() == (5, row), "cursor after the coloured prompt")
        p.keys("Home")
        p.wait(lambda s: p.cursor() == (3, row), "Home after the coloured prompt")
    finally:
        p.kill()


@case
def ctrl_c_and_ctrl_d_quit(home):
    p = console(home)
    try:
        p.wait_for(">> ")
        p.text("1 + 2")
        p.keys("C-c")
        p.wait_for("exit=0")
    finally:
        p.kill()
    p = console(home)
    try:
        p.wait_for(">> ")
        p.text("x")
        p.keys("C-d")  # not empty: nothing
        p.keys("BSpace", "C-d")
        p.wait_for("exit=0")
    finally:
        p.kill()


@case
def masked_input(home):
    p = console(home)
    try:
        p.wait_for(">> ")
        p.text('s: ask/hide "pw? "')
        p.keys("Enter")
        p.wait_for("pw? ")
        p.text("secret")
        p.wait_for("pw? ******")
        p.keys("Enter")
        p.wait_for('== "secret"')
        p.keys("Up")
        p.wait(lambda s: s.rstrip().endswith('>> s: ask/hide "pw? "'), "the hidden line is not in the history")
    finally:
        p.kill()


def modes_kept(home, name, script_text, action, status):
    """Runs the console between two `stty -g`, does action, and checks the
    terminal settings read the same afterwards."""
    script = os.path.join(home, "s.xeb")
    with open(script, "w") as f:
        f.write(script_text or "")
    before, after = os.path.join(home, "before"), os.path.join(home, "after")
    arg = script if script_text else ""
    cmd = (f"stty -g > {before}; {XEB} {arg}; echo exit=$?; stty -g > {after}; echo done; sleep 600")
    p = Pane(cmd, home)
    try:
        action(p)
        p.wait_for("done")
        expect(f"exit={status}" in p.screen(), f"{name}: not exit={status}: {p.screen()}")
        a, b = open(before).read(), open(after).read()
        expect(a == b, f"{name}: stty before {a!r} after {b!r}")
    finally:
        p.kill()


def processes():
    """(pid, comm, ppid) of every process, from /proc."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = open(f"/proc/{entry}/stat").read()
        except OSError:
            continue
        # pid (comm) state ppid ...: comm may hold spaces, so split after it.
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        yield int(entry), comm, int(stat[stat.rindex(")") + 2:].split()[1])


def children(pid):
    """The processes whose parent is pid."""
    return [p for p, _, ppid in processes() if ppid == pid]


def xeb_pid(p):
    """The console's process: the child of the pane's shell, found in /proc."""
    pane_pid = int(p.tmux("display-message", "-p", "#{pane_pid}").strip())
    end = time.time() + LIMIT
    while time.time() < end:
        for pid, comm, ppid in processes():
            if ppid == pane_pid and comm == "xeb":
                return pid
        time.sleep(0.05)
    raise AssertionError("no xeb process")


@case
def terminal_restored_on_every_way_out(home):
    def typed(*keys):
        def act(p):
            p.wait_for(">> ")
            for k in keys:
                p.keys(k)
        return act

    def signal(sig):
        def act(p):
            p.wait_for(">> ")
            os.kill(xeb_pid(p), sig)
        return act

    def answer(p):
        p.wait_for("? ")
        p.text("x")
        p.keys("Enter")

    import signal as sg
    modes_kept(home, "quit", None, lambda p: (p.wait_for(">> "), p.text("quit"), p.keys("Enter")), 0)
    modes_kept(home, "Ctrl-D", None, typed("C-d"), 0)
    modes_kept(home, "Ctrl-C", None, typed("C-c"), 0)
    modes_kept(home, "error in a script", 'Xeb []\nask "? "\n1 / 0\n', answer, 254)
    modes_kept(home, "SIGTERM", None, signal(sg.SIGTERM), 128 + sg.SIGTERM)
    modes_kept(home, "SIGHUP", None, signal(sg.SIGHUP), 128 + sg.SIGHUP)
    # A fault is a runtime error: its number is the status.
    modes_kept(home, "fatal signal", None, signal(sg.SIGSEGV), 1)
    modes_kept(home, "runtime error", None, signal(sg.SIGFPE), 33)


@case
def unwritable_configuration(home):
    # A file where the configuration folder should go: no user, root
    # included, can write the configuration there.
    open(os.path.join(home, ".xeb"), "w").close()
    for keys in (["C-c"], ["C-d"], ["q", "u", "i", "t", "Enter"]):
        p = console(home)
        try:
            p.wait_for(">> ")
            p.keys(*keys)
            p.wait_for("exit=0")
            expect("*** Access Error" in p.screen(), p.screen())
        finally:
            p.kill()


def guarded(home, args=""):
    """The console between two `stty -g`, under a shell that a Ctrl-C does
    not end (a trap, as job control keeps an interactive shell out of the
    way), so the key's SIGINT is the console's alone to act on."""
    before, after = os.path.join(home, "before"), os.path.join(home, "after")
    cmd = (f"trap 'true' INT; stty -g > {before}; {XEB} {args}; echo exit=$?; stty -g > {after}; echo done; "
           "sleep 600")
    return Pane(cmd, home), before, after


def same_modes(before, after):
    a, b = open(before).read(), open(after).read()
    expect(a == b, f"stty before {a!r} after {b!r}")


@case
def ctrl_c_halts_evaluation(home):
    p, before, after = guarded(home)
    try:
        p.wait_for(">> ")
        p.text("important: 12345")
        p.keys("Enter")
        p.wait_for("== 12345")
        for n, line in enumerate(['print "looping" loop 2000000000 [1 + 1]', 'f: does [forever [1]] print "in f" f']):
            p.text(line)
            p.keys("Enter")
            p.wait_count("looping" if n == 0 else "in f", 2)  # the line and its output
            time.sleep(0.2)
            p.keys("C-c")
            p.wait_count("(halted)", n + 1)
        p.text("important")
        p.keys("Enter")
        p.wait_count("== 12345", 2)
        p.text("quit")
        p.keys("Enter")
        p.wait_for("done")
        expect("exit=0" in p.screen(), p.screen())
        same_modes(before, after)
    finally:
        p.kill()
    # The lines of the interrupted session are in the history of the next.
    p = console(home)
    try:
        p.wait_for(">> ")
        p.keys("Up", "Up", "Up")  # quit, important, then the halted line
        p.wait(lambda s: s.rstrip().endswith('>> f: does [forever [1]] print "in f" f'), "the halted line recalled")
    finally:
        p.kill()


# A recursion that never ends in time, run from its decoded form.
RECURSION = "g: func [n] [either n = 0 [0] [(g n - 1) + (g n - 1)]] print \"busy\" g 40"


@case
def ctrl_c_halts_what_no_loop_runs(home):
    """Ctrl-C halts a command that no loop of the language runs: a recursion
    (from its decoded form, or by the interpreter), a sort by a slow
    function that calls nothing, a long parse, wait, call/wait (whose child
    goes too) and an HTTP read that gets no answer. Each prints "(halted)"; the session keeps
    its words, and quit writes the history."""
    import signal as sg
    import socket
    import threading
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    held = []  # accepted, never answered

    def accept():
        while True:
            try:
                held.append(server.accept()[0])
            except OSError:
                return
    threading.Thread(target=accept, daemon=True).start()
    cases = [
        # (the command, whether SIGINT goes to the console alone rather
        # than from the key to the terminal's whole foreground)
        (RECURSION, False),
        ("calls: 0 h: func [n] [calls: calls + 1 either n = 0 [0] [(h n - 1) + (h n - 1)]] "
         'print "busy" h 40', False),
        # Each comparison reads a million values, and calls nothing.
        ("big: append/dup make block! 1000000 0 1000000 cmp: func [a b] [select big a  a < b] "
         'blk: make block! 20000 repeat i 20000 [append blk 20001 - i] print "busy" sort/compare blk :cmp', False),
        ('print "busy" parse "" [while [(n: 1)]]', False),
        ('print "busy" wait 600', False),
        # The child does not see the signal: the console must end it.
        ('print "busy" call/wait "sleep 600"', True),
        (f'print "busy" read http://127.0.0.1:{server.getsockname()[1]}/', False),
    ]
    p = Pane(f"trap 'true' INT; {XEB}; echo exit=$?; sleep 600", home, height=40, scrollback=500)
    try:
        p.wait_for(">> ")
        p.line("kept: 12345")
        p.wait_for("== 12345")
        pid = xeb_pid(p)
        for n, (line, alone) in enumerate(cases):
            p.line(line)
            p.wait(lambda s: (s + "\n").count("\nbusy\n") > n, "the command running")
            time.sleep(0.2)
            if alone:
                os.kill(pid, sg.SIGINT)
            else:
                p.keys("C-c")
            p.wait_count("(halted)", n + 1)
            expect(children(pid) == [], f"{line}: children left {children(pid)}")
        p.line("kept")
        p.wait_count("== 12345", 2)
        p.line("quit")
        p.wait_for("exit=0")
    finally:
        p.kill()
        server.close()
        for c in held:
            c.close()
    text = open(os.path.join(home, ".xeb", "Xeb-Console", "console-cfg.xeb"), encoding="utf-8").read()
    for line, _ in cases:
        command = line.split('print "busy" ')[1]
        expect(command in text, f"{command!r} not in the history: {text!r}")


@case
def end_requests_save_the_history(home):
    """SIGTERM and SIGHUP, at the prompt or during a command (a loop, a
    recursion): the console ends as quit ends it, the history saved, then by
    that signal, with the terminal's settings back."""
    import signal as sg
    cfg = os.path.join(home, ".xeb", "Xeb-Console", "console-cfg.xeb")
    loop = 'print "busy" loop 2000000000 [1 + 1]'
    # The command's own catch or try takes halts, and takes no end request;
    # nor does an `ask` that the end answers at once run on.
    caught = [(sg.SIGTERM, 'print "busy" forever [catch [wait 1]]'),
              (sg.SIGHUP, 'f: does [1] print "busy" forever [try/all [f]]'),
              (sg.SIGTERM, 'print "busy" forever [try/all [ask ""]]')]
    for n, (sig, busy) in enumerate([(sg.SIGTERM, None), (sg.SIGHUP, None), (sg.SIGTERM, loop),
                                     (sg.SIGTERM, RECURSION), (sg.SIGHUP, RECURSION)] + caught):
        p, before, after = guarded(home)
        try:
            p.wait_for(">> ")
            line = f"print {n * 10 + 7}"
            p.text(line)
            p.keys("Enter")
            p.wait_for(str(n * 10 + 7) + "\n")
            if busy:
                p.text(busy)
                p.keys("Enter")
                p.wait(lambda s: "\nbusy\n" in s + "\n", "the command running")
                time.sleep(0.2)
            os.kill(xeb_pid(p), sig)
            p.wait_for("done")
            expect(f"exit={128 + sig}" in p.screen(), p.screen())
            same_modes(before, after)
            text = open(cfg, encoding="utf-8").read() if os.path.exists(cfg) else ""
            expect(f'"{line}"' in text, f"signal {sig}: {line!r} not saved: {text!r}")
        finally:
            p.kill()


@case
def closed_terminal_ends_a_caught_loop(home):
    """The terminal closes (the tmux server goes) while a command loops under
    its own catch: the console ends at once, its history saved."""
    p = console(home)
    try:
        p.wait_for(">> ")
        p.line("print 4242")
        p.wait_for("4242\n")
        p.line('print "busy" forever [catch [wait 1]]')
        p.wait(lambda s: "\nbusy\n" in s + "\n", "the command running")
        pid = xeb_pid(p)
    finally:
        p.kill()
    closed = time.time()

    def running():
        try:
            return open(f"/proc/{pid}/stat").read().split(")")[1].split()[0] != "Z"
        except OSError:
            return False
    end = time.time() + LIMIT
    while running():
        if time.time() > end:
            os.kill(pid, 9)
            raise AssertionError("the console runs on without its terminal")
        time.sleep(0.05)
    expect(time.time() - closed < 5, f"the console ended {time.time() - closed:.1f} s after its terminal")
    cfg = os.path.join(home, ".xeb", "Xeb-Console", "console-cfg.xeb")
    text = open(cfg, encoding="utf-8").read() if os.path.exists(cfg) else ""
    expect('"print 4242"' in text, f"the history not saved: {text!r}")


@case
def ctrl_c_halts_traced_commands(home):
    """Ctrl-C in trace, profile and do/trace, most often met inside their
    callback, halts the command as any other; a catch of the command's own
    still takes the halt."""
    p, before, after = guarded(home)
    try:
        p.wait_for(">> ")
        for line, shown in [("trace [n: 0 forever [n: n + 1]]", "=> "),
                            ('print "busy" profile [n: 0 forever [n: n + 1]]', "busy"),
                            ('print "busy" do/trace [forever []] func [e] [true]', "busy"),
                            ('print "busy" print ["caught" catch [wait 600]]', "busy")]:
            p.line(line)
            p.wait(lambda s: shown in s.rstrip().split("\n")[-1], f"{line} running")
            time.sleep(0.3)
            p.keys("C-c")
            ending = "caught halt-request\n>>" if "caught" in line else "(halted)\n>>"
            p.wait(lambda s: s.rstrip().endswith(ending), f"{line}: {ending!r}")
        expect("Throw Error" not in p.screen(), p.screen())
        p.line("quit")
        p.wait_for("done")
        same_modes(before, after)
    finally:
        p.kill()


@case
def ctrl_c_ends_a_script(home):
    # In a loop, and in a recursion that no loop runs.
    for body in ["loop 2000000000 [1 + 1]", RECURSION.replace('print "busy" ', "")]:
        script = os.path.join(home, "long.xeb")
        with open(script, "w") as f:
            f.write(f'Xeb []\nprint "looping"\n{body}\nprint "not reached"\n')
        p, before, after = guarded(home, script)
        try:
            p.wait_for("looping")
            time.sleep(0.2)
            p.keys("C-c")
            p.wait_for("done")
            expect("exit=130" in p.screen() and "not reached" not in p.screen(), f"{body}: {p.screen()}")
            same_modes(before, after)
        finally:
            p.kill()


@case
def alt_keys_and_escape(home):
    p = console(home)
    try:
        p.wait_for(">> ")
        p.text('print "abc def"')
        p.keys("M-b", "X", "Enter")  # Alt-b: the terminal sends ESC b
        p.wait_for("\nabc Xdef")
        p.text('print "abc def"')
        p.keys("Home", "M-f", "M-f", "M-x", "Y", "Enter")
        p.wait_for("\nabcY def")
        expect("(escape)" not in p.screen(), p.screen())
        # A lone Esc still drops the line, which the history does not keep.
        p.text("oops")
        p.keys("Escape")
        p.wait_for("(escape)")
        p.keys("Up")
        p.wait(lambda s: s.rstrip().endswith('>> print "abcY def"'), "the line before the Esc recalled")
    finally:
        p.kill()


@case
def closers_and_open_points(home):
    p = console(home)
    try:
        p.wait_for(">> ")
        p.text("[1 (2]")
        p.keys("Enter")
        p.wait_for("*** Syntax Error: (line 1) missing ) at ]")
        p.text("1 + 1")
        p.keys("Enter")
        p.wait_for("== 2")
        p.text("x: (1, 2")
        p.keys("Enter")
        p.wait(lambda s: s.rstrip().endswith("("), "the continuation prompt of an open point")
        p.text(")")
        p.keys("Enter")
        p.wait_for("== (1, 2)")
    finally:
        p.kill()


def run_cases(tests):
    """Runs the cases named after the program on the command line (every one
    when none is named), prints the failures and answers the exit status."""
    global XEB
    XEB = os.path.abspath(sys.argv[1])
    if not shutil.which("tmux"):
        print("tmux is missing")
        return 1
    only = sys.argv[2:]
    for t in tests:
        if not only or t.__name__ in only:
            t()
    for f in failures:
        print(f)
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


def main():
    return run_cases([editing_keys, history_survives_restart, completion, multi_line_block_and_escape,
                      long_line_wraps, resize_redraws, wide_characters, coloured_prompt, ctrl_c_and_ctrl_d_quit,
                      masked_input, terminal_restored_on_every_way_out, unwritable_configuration,
                      ctrl_c_halts_evaluation, ctrl_c_halts_what_no_loop_runs, ctrl_c_ends_a_script, end_requests_save_the_history,
                      closed_terminal_ends_a_caught_loop, ctrl_c_halts_traced_commands, alt_keys_and_escape,
                      closers_and_open_points])


if __name__ == "__main__":
    sys.exit(main())
