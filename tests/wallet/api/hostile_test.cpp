// A hostile HTTP client against `pellarx-cli serve` in front of pellar-devnet: what a web page
// or a local program can send to the API must not fill its memory, hold it up, keep its
// connections for ever, reorder its answers or write raw terminal codes to its console. The
// server's memory and file handles are read from /proc.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <QProcess>

#include "fetch_support.h"
#include "support/test_data.h"

namespace pellar::api {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int64_t kCoin = 1'000'000;

// A blocking loopback TCP client that can send any bytes and read whatever comes back.
class RawClient {
 public:
  explicit RawClient(quint16 port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

  // Sends `head`, then `fill` repeated up to `total` bytes, reading all the while; stops when
  // the server has closed its side or `total` is sent. What the server wrote.
  std::string flood(const std::string& head, const std::string& fill, size_t total) {
    send(head);
    size_t sent = 0;
    const auto until = Clock::now() + 60s;
    while (Clock::now() < until && !ended_) {
      pollfd p{fd_, static_cast<short>(POLLIN | (sent < total ? POLLOUT : 0)), 0};
      if (::poll(&p, 1, 1000) <= 0) {
        if (sent >= total) break;
        continue;
      }
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) readSome();
      if (!ended_ && (p.revents & POLLOUT) && sent < total) {
        const ssize_t n = ::send(fd_, fill.data(), std::min(fill.size(), total - sent),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN) break;
        if (n > 0) sent += static_cast<size_t>(n);
      }
    }
    sent_ = sent;
    return received_;
  }

  // Reads until the server closes the connection or `wait` has passed; whether it closed.
  bool readUntilClosed(std::chrono::milliseconds wait) {
    const auto until = Clock::now() + wait;
    while (!ended_ && Clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) readSome();
    }
    return ended_;
  }
  // Reads until `count` whole answers have arrived, the connection ended or `wait` passed.
  std::vector<std::string> answers(size_t count, std::chrono::milliseconds wait) {
    const auto until = Clock::now() + wait;
    while (!ended_ && Clock::now() < until && split().size() < count) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) readSome();
    }
    return split();
  }
  const std::string& received() const { return received_; }
  size_t sent() const { return sent_; }

 private:
  void readSome() {
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) received_.append(buffer, static_cast<size_t>(n));
    if (n == 0 || (n < 0 && errno != EAGAIN)) ended_ = true;
  }
  // The whole answers in what arrived, each with its headers and body.
  std::vector<std::string> split() const {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
      const size_t end = received_.find("\r\n\r\n", at);
      if (end == std::string::npos) break;
      size_t length = 0;
      const std::string head = received_.substr(at, end - at);
      const size_t cl = head.find("Content-Length: ");
      if (cl != std::string::npos) length = std::stoul(head.substr(cl + 16));
      if (received_.size() < end + 4 + length) break;
      out.push_back(received_.substr(at, end + 4 + length - at));
      at = end + 4 + length;
    }
    return out;
  }

  int fd_ = -1;
  bool connected_ = false;
  bool ended_ = false;
  std::string received_;
  size_t sent_ = 0;
};

std::string statusLine(const std::string& answer) {
  return answer.substr(0, answer.find("\r\n"));
}
std::string bodyOf(const std::string& answer) {
  return answer.substr(answer.find("\r\n\r\n") + 4);
}

// The connections a process holds to its own listening `port` (its Electrum connections and
// the listeners themselves not counted).
int clientConnections(qint64 pid, quint16 port) {
  std::set<std::string> inodes;
  char hexPort[8];
  std::snprintf(hexPort, sizeof hexPort, ":%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream file(table);
    std::string line;
    std::getline(file, line);
    while (std::getline(file, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      if (state != "0A" && local.size() > 5 && local.substr(local.size() - 5) == hexPort)
        inodes.insert("socket:[" + inode + "]");
    }
  }
  int count = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code ignored;
    if (inodes.count(std::filesystem::read_symlink(entry.path(), ignored).string())) ++count;
  }
  return count;
}

// User and system CPU time of a process, in clock ticks.
long cpuTicks(qint64 pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

// pellarx-cli serve with short time-outs and a small connection cap, in its own home folder.
class Serve {
 public:
  Serve(const test::DevnetProcess& devnet, QStringList extra = {}, long fileLimit = 0) {
    QStringList args = QStringList{"serve", "--port", "0", "--home",
                                   QString::fromStdString(home_.path().string())} +
                       devnet.commandLine() + extra;
    if (fileLimit > 0) {
      process_.setChildProcessModifier([fileLimit] {
        rlimit limit{static_cast<rlim_t>(fileLimit), static_cast<rlim_t>(fileLimit)};
        ::setrlimit(RLIMIT_NOFILE, &limit);
      });
    }
    process_.setStandardErrorFile(QString::fromStdString((home_.path() / "console").string()));
    process_.start(PELLAR_CLI_PROGRAM, args);
    if (!process_.waitForStarted(10000)) throw std::runtime_error("serve did not start");
    const auto until = Clock::now() + 20s;
    while (Clock::now() < until && !process_.canReadLine()) process_.waitForReadyRead(100);
    const QByteArray line = process_.readLine().trimmed();
    if (!line.startsWith("Serving at http://localhost:"))
      throw std::runtime_error("serve said " + line.toStdString() + " " +
                               process_.readAllStandardError().toStdString());
    port_ = static_cast<quint16>(line.mid(line.lastIndexOf(':') + 1).toUInt());
  }
  ~Serve() {
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  quint16 port() const { return port_; }
  qint64 pid() const { return process_.processId(); }
  // Everything the server wrote to its standard error so far.
  std::string console() const {
    std::ifstream file(home_.path() / "console", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }

 private:
  test::TempDir home_;
  QProcess process_;
  quint16 port_ = 0;
};

std::string get(const std::string& path, const std::string& extra = "") {
  return "GET " + path + " HTTP/1.1\r\nHost: localhost\r\n" + extra + "\r\n";
}

class HostileClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    devnet_ = new test::DevnetProcess();
    test::QuietChain quiet;
    auto client = test::run(electrum::PellarElectrumClient::connect(devnet_->details()));
    const auto alice = test::Account::fromSeed("hostile/alice");
    bob_ = test::Account::fromSeed("hostile/bob").address;
    dave_ = test::Account::fromSeed("hostile/dave").address;
    nlohmann::ordered_json params = nlohmann::ordered_json::array({alice.address, 100});
    test::run(client->request("devnet.fund", std::move(params)));
    test::Payer payer(*client, alice);
    for (int i = 0; i < 2; ++i)
      test::run(payer.send(bob_, kCoin, test::payloadOfLength(70, 8, bob_, i + 1).rawData));
    test::run(test::mine(*client));
    client->close();
  }
  static void TearDownTestSuite() {
    delete devnet_;
    devnet_ = nullptr;
  }

  static test::DevnetProcess* devnet_;
  static std::string bob_;
  static std::string dave_;
};

test::DevnetProcess* HostileClient::devnet_ = nullptr;
std::string HostileClient::bob_;
std::string HostileClient::dave_;

TEST_F(HostileClient, OversizedRequestsAreRefusedWithoutFillingMemory) {
  Serve serve(*devnet_);
  struct Case {
    const char* name;
    std::string head;
    std::string fill;
    size_t total;
    const char* status;
  };
  const Case cases[] = {
      {"long URL", "GET /api/json/", std::string(65536, 'D'), 200u << 20,
       "HTTP/1.1 414 URI Too Long"},
      {"long header", "GET /api/json/" + dave_ + " HTTP/1.1\r\nHost: localhost\r\nX-Pad: ",
       std::string(65536, 'a'), 200u << 20, "HTTP/1.1 431 Request Header Fields Too Large"},
      {"many headers", "GET /api/json/" + dave_ + " HTTP/1.1\r\nHost: localhost\r\n", "X: 1\r\n",
       6u << 20, "HTTP/1.1 431 Request Header Fields Too Large"},
      {"huge body",
       "POST /api/json/" + dave_ +
           " HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1200000000\r\n\r\n",
       std::string(65536, 'b'), 400u << 20, "HTTP/1.1 413 Payload Too Large"},
      {"small body too big for a GET",
       "GET /api/json/" + dave_ + " HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100000\r\n\r\n",
       std::string(65536, 'b'), 100000, "HTTP/1.1 413 Payload Too Large"},
      {"chunked body",
       "POST /api/json/" + dave_ +
           " HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n",
       "10000\r\n" + std::string(65536, 'c') + "\r\n", 100u << 20, "HTTP/1.1 411 Length Required"},
      {"not HTTP", "\x16\x03\x01\x02\xfc\x03\x03 \x01\r\n\r\n", "", 0, "HTTP/1.1 400 Bad Request"},
  };
  for (const Case& c : cases) {
    const long peakBefore = test::processStatusKiB(serve.pid(), "VmHWM");
    RawClient client(serve.port());
    ASSERT_TRUE(client.connected());
    const std::string answer = client.flood(c.head, c.fill, c.total);
    EXPECT_EQ(statusLine(answer), c.status) << c.name;
    EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << c.name;
    EXPECT_TRUE(client.readUntilClosed(10s)) << c.name << ": the connection is closed";
    const long growth = test::processStatusKiB(serve.pid(), "VmHWM") - peakBefore;
    EXPECT_LT(growth, 16 * 1024) << c.name << ": " << client.sent() << " bytes sent";
  }
  // Still serving.
  RawClient after(serve.port());
  after.send(get("/api/json/" + dave_));
  const auto answers = after.answers(1, 30s);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(bodyOf(answers[0]), R"({"success":true,"data":[]})");
}

TEST_F(HostileClient, ALongAddressIsRefusedAtOnceWhileOthersAreServed) {
  Serve serve(*devnet_);
  // Under the request line's limit, but longer than any address: decoding it would take a
  // quadratic time.
  RawClient hostile(serve.port());
  hostile.send(get("/api/json/" + std::string(8000, 'D')));
  RawClient normal(serve.port());
  normal.send(get("/api/json/" + bob_));
  const auto refused = hostile.answers(1, 20s);
  const auto served = normal.answers(1, 20s);
  ASSERT_EQ(refused.size(), 1u) << "does not hang";
  EXPECT_EQ(statusLine(refused[0]), "HTTP/1.1 500 Internal Server Error");
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(statusLine(served[0]), "HTTP/1.1 200 OK");
  EXPECT_EQ(nlohmann::json::parse(bodyOf(served[0])).at("data").size(), 2u);
  EXPECT_NE(serve.console().find("longer than any address"), std::string::npos);
}

TEST_F(HostileClient, PipelinedRequestsAreAnsweredInRequestOrder) {
  Serve serve(*devnet_);
  auto alone = [&](const std::string& path) {
    RawClient c(serve.port());
    c.send(get(path));
    const auto a = c.answers(1, 30s);
    return a.empty() ? std::string() : a[0];
  };
  // A fetch, an answer made at once, another fetch, a refusal at once, and so on: made in any
  // order, sent in this one.
  const std::vector<std::string> paths = {
      "/api/json/" + bob_, "/nothing",           "/api/xml/" + dave_,
      "/api/xml/" + bob_,  "/api/json/" + dave_, "/api/json/" + std::string(200, 'D')};
  alone(paths[0]);  // a first fetch lists in history order, later ones in the cache's order
  std::vector<std::string> expected;
  for (const auto& p : paths) expected.push_back(alone(p));
  for (int round = 0; round < 3; ++round) {
    RawClient client(serve.port());
    std::string all;
    for (const auto& p : paths) all += get(p);
    client.send(all);
    const auto answers = client.answers(paths.size(), 30s);
    EXPECT_EQ(answers, expected) << "round " << round;
  }
}

TEST_F(HostileClient, IdleStalledAndFinishedConnectionsAreClosed) {
  Serve serve(*devnet_, {"--idle-timeout-ms", "500", "--request-timeout-ms", "500"});
  struct Case {
    const char* name;
    std::string request;
    size_t answers;  // before the close
  };
  const Case cases[] = {
      {"nothing sent", "", 0},
      {"half a request line", "GET /api/json/", 0},
      {"headers never ended", "GET /api/json/" + dave_ + " HTTP/1.1\r\nHost: localhost\r\n", 0},
      {"body never sent", "POST /x HTTP/1.1\r\nHost: localhost\r\nContent-Length: 10\r\n\r\nabc",
       0},
      {"kept alive after an answer", get("/api/json/" + dave_), 1},
      {"Connection: close", get("/api/json/" + dave_, "Connection: close\r\n"), 1},
      {"HTTP/1.0", "GET /api/json/" + dave_ + " HTTP/1.0\r\n\r\n", 1},
  };
  std::vector<std::unique_ptr<RawClient>> clients;
  for (const Case& c : cases) {
    clients.push_back(std::make_unique<RawClient>(serve.port()));
    clients.back()->send(c.request);
  }
  for (size_t i = 0; i < clients.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_TRUE(clients[i]->readUntilClosed(20s)) << c.name;
    EXPECT_EQ(clients[i]->answers(9, 0ms).size(), c.answers) << c.name;
  }
  // Those that asked for it say so.
  EXPECT_NE(clients[5]->received().find("\r\nConnection: close\r\n"), std::string::npos);
  EXPECT_NE(clients[6]->received().find("\r\nConnection: close\r\n"), std::string::npos);
  EXPECT_EQ(clients[4]->received().find("Connection:"), std::string::npos);
  clients.clear();
  // The server holds no socket of them any more.
  const auto until = Clock::now() + 10s;
  while (clientConnections(serve.pid(), serve.port()) > 0 && Clock::now() < until)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(clientConnections(serve.pid(), serve.port()), 0);
}

TEST_F(HostileClient, ConnectionsPastTheCapWaitUntilOneCloses) {
  Serve serve(*devnet_, {"--max-connections", "4", "--idle-timeout-ms", "60000"});
  std::vector<std::unique_ptr<RawClient>> holders;
  for (int i = 0; i < 40; ++i) holders.push_back(std::make_unique<RawClient>(serve.port()));
  std::this_thread::sleep_for(300ms);
  // Four served, the rest in the system's queue.
  EXPECT_EQ(clientConnections(serve.pid(), serve.port()), 4);

  RawClient late(serve.port());
  late.send(get("/api/json/" + dave_));
  EXPECT_TRUE(late.answers(1, 1s).empty()) << "past the cap";
  holders.clear();
  const auto answers = late.answers(1, 30s);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(bodyOf(answers[0]), R"({"success":true,"data":[]})");
}

TEST_F(HostileClient, UsedUpFileHandlesDoNotMakeTheServerSpin) {
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers' own checks open a pipe to test whether memory can be read (the type check
  // of every virtual call among them): with every file handle used up that fails, and they
  // report a valid object as "invalid vptr" and stop the server. The plain build runs this.
  GTEST_SKIP() << "needs file handles the sanitizers' checks take away";
#endif
  // Few file handles: connections past them make accept fail (and more than the system's
  // queue holds would make connect wait).
  Serve serve(*devnet_, {}, 64);
  std::vector<std::unique_ptr<RawClient>> holders;
  for (int i = 0; i < 80; ++i) holders.push_back(std::make_unique<RawClient>(serve.port()));
  std::this_thread::sleep_for(300ms);
  const long before = cpuTicks(serve.pid());
  std::this_thread::sleep_for(2s);
  const long used = cpuTicks(serve.pid()) - before;
  EXPECT_LT(used, sysconf(_SC_CLK_TCK)) << "CPU ticks in 2 s";
  holders.clear();
  RawClient after(serve.port());
  after.send(get("/api/json/" + dave_));
  const auto answers = after.answers(1, 30s);
  ASSERT_EQ(answers.size(), 1u) << "serving again once handles are free; the server said:\n"
                                << serve.console();
  EXPECT_EQ(bodyOf(answers[0]), R"({"success":true,"data":[]})");
}

TEST_F(HostileClient, TheConsoleGetsEscapedAndBoundedLines) {
  Serve serve(*devnet_);
  const std::string paths[] = {
      // Terminal codes and a fake log line in the address.
      "/api/json/%1B%5B2J%1B%5B31mred%0D%0AError%20thrown%20by%20handler.%0Afake",
      // Longer than any address, under the request line's limit.
      "/api/xml/" + std::string(7000, 'D') + "%1B",
  };
  for (const auto& path : paths) {
    RawClient client(serve.port());
    client.send(get(path));
    ASSERT_EQ(client.answers(1, 30s).size(), 1u) << path;
  }
  const auto until = Clock::now() + 5s;
  std::string console;
  while (Clock::now() < until) {
    console = serve.console();
    if (console.find("longer than any address") != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(console.find('\x1b'), std::string::npos) << "no raw escape";
  EXPECT_EQ(console.find('\r'), std::string::npos);
  EXPECT_NE(console.find("\\u001B[2J\\u001B[31mred\\r\\nError thrown by handler.\\nfake"),
            std::string::npos)
      << console;
  size_t lines = 0;
  for (char c : console) lines += c == '\n';
  EXPECT_EQ(lines, 4u) << "two errors of two lines each:\n" << console;
  EXPECT_LT(console.size(), 1000u);
}

}  // namespace
}  // namespace pellar::api
