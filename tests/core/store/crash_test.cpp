// A writer killed at random moments: every put whose call had returned is there after reopening,
// through appends and compactions alike.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>

#include "core/store/box_store.h"
#include "support/test_data.h"

namespace pellar::store {
namespace {

// What the writer reports after each call that returned: a put of an integer key, or a new
// value of the key that it overwrites again and again (so that compactions run).
struct Report {
  uint32_t kind;  // 0: put of key `n`; 1: "hot" set to `n`
  uint32_t n;
};

std::string valueFor(uint32_t n) {
  return "value " + std::to_string(n) + std::string(n % 50, '.');
}

[[noreturn]] void writer(const std::filesystem::path& home, int out) {
  try {
    BoxStore store(home, [](std::string_view) {});
    Box& box = store.openBox("crash");
    uint32_t next = static_cast<uint32_t>(box.autoIncrement() + 1);
    uint32_t hot = 0;
    if (const std::optional<Value> v = box.get(Key("hot")))
      hot = static_cast<uint32_t>(*v->as<int64_t>());
    for (;;) {
      box.put(Key(next), Value(valueFor(next)));
      Report r{0, next++};
      if (::write(out, &r, sizeof r) != sizeof r) _exit(3);
      box.put(Key("hot"), Value(static_cast<int64_t>(++hot)));
      r = Report{1, hot};
      if (::write(out, &r, sizeof r) != sizeof r) _exit(3);
    }
  } catch (...) {
    _exit(2);
  }
}

TEST(Crash, EveryReportedPutSurvivesSigkill) {
  pellar::test::TempDir dir;
  std::mt19937 random(20240101);
  std::map<uint32_t, bool> reported;
  uint32_t lastHot = 0;
  int recoveries = 0;
  for (int round = 0; round < 50; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      writer(dir.path(), fds[1]);
    }
    close(fds[1]);
    // Let it write for a while, reading its reports, then kill it mid-stride.
    auto until = std::chrono::steady_clock::now() +
                 std::chrono::microseconds(std::uniform_int_distribution<int>(500, 40000)(random));
    std::vector<Report> got;
    auto drain = [&](int timeoutMs) {
      Report r;
      pollfd p{fds[0], POLLIN, 0};
      while (poll(&p, 1, timeoutMs) > 0) {
        ssize_t n = read(fds[0], &r, sizeof r);
        if (n != sizeof r) break;
        got.push_back(r);
      }
    };
    while (std::chrono::steady_clock::now() < until) drain(1);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    drain(0);  // reports written before the kill
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself, status " << status;
    for (const auto& r : got) {
      if (r.kind == 0) reported[r.n] = true;
      if (r.kind == 1) lastHot = r.n;
    }

    std::vector<std::string> lines;
    BoxStore store(dir.path(), [&](std::string_view l) { lines.emplace_back(l); });
    Box* box = nullptr;
    ASSERT_NO_THROW(box = &store.openBox("crash")) << "round " << round;
    if (!lines.empty()) ++recoveries;
    for (const auto& [n, yes] : reported) {
      const std::optional<Value> v = box->get(Key(n));
      ASSERT_TRUE(v.has_value()) << "round " << round << ": put " << n << " lost";
      ASSERT_EQ(*v, Value(valueFor(n)));
    }
    const std::optional<Value> hot = box->get(Key("hot"));
    if (lastHot > 0) {
      ASSERT_TRUE(hot.has_value());
      ASSERT_GE(*hot->as<int64_t>(), lastHot) << "round " << round;
    }
  }
  EXPECT_GT(reported.size(), 100u) << "the writer hardly ran";
  EXPECT_GT(lastHot, 61u) << "no compaction was reached";
  std::cout << "puts reported: " << reported.size() << ", hot overwrites: " << lastHot
            << ", reopenings that recovered a torn tail: " << recoveries << std::endl;
}

}  // namespace
}  // namespace pellar::store
