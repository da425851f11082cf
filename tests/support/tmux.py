"""The tmux driver of the terminal tests: one tmux server per pane, keys in
with send-keys, the screen read back with capture-pane. Every wait polls the
screen until the expected text shows, with a generous limit, so a loaded
machine only makes a test slower.

The commands go through one tmux client in control mode, attached to the
pane's session for its whole life: a tmux process per command (hundreds a
test, each a start of its own) cost more than the tests' own work.
"""
import os
import select
import subprocess
import time

LIMIT = 30.0  # seconds to wait for any one thing


def quote(arg):
    """arg as one word of a tmux command line: in double quotes, every byte
    but letters, digits and spaces as an octal escape (a semicolon ending an
    argument would end the command, even quoted)."""
    out = []
    for b in arg.encode():
        c = chr(b)
        out.append(c if c.isascii() and (c.isalnum() or c == " ") else "\\%03o" % b)
    return '"' + "".join(out) + '"'


class Pane:
    """One tmux server with one window running a shell command."""

    count = 0

    def __init__(self, command, home, width=80, height=24, scrollback=0):
        Pane.count += 1
        self.socket = f"xeb-tmux-{os.getpid()}-{Pane.count}"
        self.scrollback = scrollback  # lines above the window that screen() reads too
        base = ["tmux", "-L", self.socket, "-f", "/dev/null"]
        subprocess.run(base + ["new-session", "-d", "-x", str(width), "-y", str(height),
                               "-e", f"HOME={home}", "sh", "-c", command],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
        # Sizes stay the session's: the control client takes no part in them,
        # nor is sent the pane's output.
        self.client = subprocess.Popen(base + ["-C", "attach-session", "-f", "no-output,ignore-size"],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL)
        self.pending = b""
        self.tmux("set-option", "-g", "remain-on-exit", "on")

    def read_line(self, end):
        while b"\n" not in self.pending:
            left = end - time.time()
            if left <= 0 or not select.select([self.client.stdout], [], [], left)[0]:
                raise AssertionError(f"tmux did not answer within {LIMIT} s")
            chunk = os.read(self.client.stdout.fileno(), 65536)
            if not chunk:
                raise AssertionError("the tmux control client ended")
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode()

    def tmux(self, *args, check=True):
        """Runs one tmux command; answers its output, each line ending in a
        line feed, as the tmux program prints it."""
        self.client.stdin.write((" ".join(quote(a) for a in args) + "\n").encode())
        self.client.stdin.flush()
        end = time.time() + LIMIT
        # The command's answer is the next block marked as this client's
        # (flags 1); notifications and the attach's own block come between.
        while True:
            begin = self.read_line(end).split(" ")
            if begin[0] == "%begin" and len(begin) == 4 and begin[3] == "1":
                break
        lines = []
        while True:
            line = self.read_line(end)
            fields = line.split(" ")
            if fields[0] in ("%end", "%error") and fields[1:] == begin[1:]:
                break
            lines.append(line)
        out = "".join(line + "\n" for line in lines)
        if fields[0] == "%error" and check:
            raise AssertionError(f"tmux {' '.join(args)} failed: {out}")
        return out

    def keys(self, *keys):
        self.tmux("send-keys", *keys)

    def text(self, *keys):
        self.tmux("send-keys", "-l", *keys)

    def line(self, text):
        """Types text as it is, then Enter."""
        self.tmux("send-keys", "-l", "--", text)
        self.tmux("send-keys", "Enter")

    def screen(self):
        history = ["-S", f"-{self.scrollback}"] if self.scrollback else []
        return self.tmux("capture-pane", "-p", "-J", *history).rstrip("\n")

    def rows(self):
        return self.tmux("capture-pane", "-p").split("\n")

    def cursor(self):
        x, y = self.tmux("display-message", "-p", "#{cursor_x} #{cursor_y}").split()
        return int(x), int(y)

    def wait(self, pred, what):
        end = time.time() + LIMIT
        while time.time() < end:
            s = self.screen()
            if pred(s):
                return s
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {what}; screen:\n{self.screen()}")

    def wait_for(self, text):
        return self.wait(lambda s: text in s, repr(text))

    def wait_count(self, text, n):
        return self.wait(lambda s: s.count(text) >= n, f"{n} x {text!r}")

    def kill(self):
        # The server ends, and the control client with it.
        try:
            self.client.stdin.write(b"kill-server\n")
            self.client.stdin.close()
        except OSError:  # the client ended before: the server may be left
            subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", "kill-server"],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            self.client.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            self.client.kill()
            self.client.wait()
