// Child processes: a child that writes without end to a captured pipe is
// killed once its output passes the caller's limit; a wait that the
// caller's stop ends ends the child.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/process.h"

namespace xeb::platform::process {
namespace {

TEST(Process, EndlessOutputStopsAtTheLimit) {
  Request r;
  r.argv = {"yes"};
  r.out.route = Route::pipe;
  r.max_output = 1 << 20;
  Outcome o = run(r);
  EXPECT_EQ(o.failure, Failure::none);
  EXPECT_TRUE(o.too_long);
  EXPECT_FALSE(o.timed_out);
  EXPECT_LE(r.out.data.size(), r.max_output);
}

// The request being run by StopEndsTheChild's cases, for its stop to read.
const Request* stopping = nullptr;

// A wait that the caller's stop ends ends the child: SIGTERM, then SIGKILL
// for one that ignores it. A child that writes to a pipe is stopped once
// it has said it is ready (its trap set).
TEST(Process, StopEndsTheChild) {
  struct Case {
    std::vector<std::string> argv;
    bool piped;
    int status;
  } cases[] = {
      {{"sleep", "30"}, false, 128 + SIGTERM},
      {{"sh", "-c", "echo ready; exec sleep 30"}, true, 128 + SIGTERM},
      {{"sh", "-c", "trap '' TERM; echo ready; exec sleep 30"}, true, 128 + SIGKILL},
  };
  for (const Case& c : cases) {
    Request r;
    r.argv = c.argv;
    if (c.piped) r.out.route = Route::pipe;
    stopping = &r;
    r.stop = [] { return stopping->out.route != Route::pipe || stopping->out.data.find("ready") != std::string::npos; };
    Outcome o = run(r);
    EXPECT_EQ(o.failure, Failure::none) << c.argv.back();
    EXPECT_TRUE(o.stopped) << c.argv.back();
    EXPECT_FALSE(o.timed_out) << c.argv.back();
    EXPECT_EQ(o.status, c.status) << c.argv.back();
  }
  stopping = nullptr;
}

}  // namespace
}  // namespace xeb::platform::process
