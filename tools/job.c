// job [-n K] COMMAND...: runs COMMAND holding K (default 1) of the job slots
// that scripts/test.sh shares among everything it runs at once (the
// variants' compilations and links, their tests, the fuzzers), so that the
// whole run keeps to XEB_JOBS processes. Outside such a run (no
// XEB_JOBSERVER), it runs COMMAND as it is. CMake compiles it into each
// build folder when it configures it, before anything else is built.
//
// The slots are bytes in a named pipe, one per free slot: a job reads its
// slots before it starts and writes them back when it ends. A job that wants
// several takes them one at a time under a lock, so that two such jobs never
// each hold a part and wait for the other's.
//
// A program, not a shell script: it runs before every compilation, link and
// test of a run, near two thousand times, and a shell's start cost some
// fifty milliseconds of processor time each on a loaded machine.
//
// With XEB_JOB_LOG naming a file, each job appends one line to it when it
// ends: when it asked for its slots, when it got them and when it ended
// (seconds), the slots it held, its exit status, its folder and its
// command, so that a run's use of the pool can be laid out afterwards
// (scripts/joblog.py).
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int slots = -1;
static int got = 0;
static volatile sig_atomic_t stop_signal = 0;

static void give_back(void) {
  for (; got > 0; got--) {
    while (write(slots, "+", 1) < 0 && errno == EINTR) {
    }
  }
}

// An interrupt or an end request ends the job once COMMAND has ended, with
// the slots given back; COMMAND gets the signal from its own terminal or
// process group, as it would without this wrapper.
static void on_signal(int sig) { stop_signal = sig; }

static const int handled[] = {SIGINT, SIGTERM, SIGHUP};

static void set_handlers(void (*handler)(int)) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  for (size_t i = 0; i < sizeof handled / sizeof handled[0]; i++) sigaction(handled[i], &sa, NULL);
}

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return (double)ts.tv_sec + ts.tv_nsec / 1e9;
}

// One line in one write to a file opened for appending, so that lines of
// jobs ending at once do not mix.
static void log_job(char** command, double asked, double started, int held, int status) {
  const char* path = getenv("XEB_JOB_LOG");
  if (!path || !*path) return;
  char line[2048];
  char cwd[512];
  if (!getcwd(cwd, sizeof cwd)) strcpy(cwd, "?");
  int n = snprintf(line, sizeof line, "%.3f %.3f %.3f %d %d %s", asked, started, now(), held, status, cwd);
  for (char** a = command; *a && n < (int)sizeof line - 2; a++)
    n += snprintf(line + n, sizeof line - n - 1, " %s", *a);
  if (n > (int)sizeof line - 2) n = (int)sizeof line - 2;
  // Arguments may hold newlines (a test's script text): the line stays one.
  for (int i = 0; i < n; i++)
    if (line[i] == '\n') line[i] = ' ';
  line[n++] = '\n';
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t w = write(fd, line, (size_t)n);
  (void)w;
  close(fd);
}

static void run_as_is(char** argv) {
  execvp(argv[0], argv);
  fprintf(stderr, "job: %s: %s\n", argv[0], strerror(errno));
  _exit(127);
}

int main(int argc, char** argv) {
  int want = 1;
  int first = 1;
  if (argc > 2 && strcmp(argv[1], "-n") == 0) {
    want = atoi(argv[2]);
    first = 3;
  }
  if (first >= argc) {
    fprintf(stderr, "usage: job [-n K] COMMAND...\n");
    return 2;
  }
  char** command = argv + first;
  const char* server = getenv("XEB_JOBSERVER");
  struct stat st;
  if (!server || !*server || stat(server, &st) != 0 || !S_ISFIFO(st.st_mode)) run_as_is(command);
  // A test binary listing its tests for the build lasts a moment, and
  // waiting for a slot behind long tests would outlast the listing's time
  // limit.
  if (command[1] && strcmp(command[1], "--gtest_list_tests") == 0) run_as_is(command);

  double asked = now();
  slots = open(server, O_RDWR | O_CLOEXEC);
  if (slots < 0) {
    fprintf(stderr, "job: cannot open %s: %s\n", server, strerror(errno));
    return 1;
  }
  set_handlers(on_signal);

  int lock = -1;
  if (want > 1) {
    char path[4096];
    snprintf(path, sizeof path, "%s.lock", server);
    lock = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    while (lock >= 0 && flock(lock, LOCK_EX) != 0 && errno == EINTR && !stop_signal) {
    }
  }
  // A read that fails (the pool gone) ends the job rather than trying again
  // at full speed for ever.
  while (got < want) {
    char c;
    ssize_t n = read(slots, &c, 1);
    if (n == 1) {
      got++;
      continue;
    }
    if (n < 0 && errno == EINTR && !stop_signal) continue;
    if (!stop_signal) fprintf(stderr, "job: no job slot to be had from %s\n", server);
    give_back();
    return stop_signal ? 130 : 1;
  }
  if (lock >= 0) close(lock);
  if (stop_signal) {
    give_back();
    return 130;
  }

  double started = now();
  pid_t child = fork();
  if (child < 0) {
    fprintf(stderr, "job: fork: %s\n", strerror(errno));
    give_back();
    return 1;
  }
  if (child == 0) run_as_is(command);  // the handlers go back to the defaults at the exec
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int held = got;
  give_back();
  log_job(command, asked, started, held, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  if (stop_signal) return 130;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}
