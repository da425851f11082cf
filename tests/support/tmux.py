"""The tmux driver of the terminal tests: one tmux server per pane, keys in
with send-keys, the screen read back with capture-pane. Every wait polls the
screen until the expected text shows, with a generous limit, so a loaded
machine only makes a test slower.
"""
import os
import subprocess
import time

LIMIT = 30.0  # seconds to wait for any one thing


class Pane:
    """One tmux server with one window running a shell command."""

    count = 0

    def __init__(self, command, home, width=80, height=24, scrollback=0):
        Pane.count += 1
        self.socket = f"xeb-tmux-{os.getpid()}-{Pane.count}"
        self.scrollback = scrollback  # lines above the window that screen() reads too
        self.tmux("new-session", "-d", "-x", str(width), "-y", str(height),
                  "-e", f"HOME={home}", "sh", "-c", command)
        self.tmux("set-option", "-g", "remain-on-exit", "on")

    def tmux(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=check,
                              text=True).stdout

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
        self.tmux("kill-server", check=False)
