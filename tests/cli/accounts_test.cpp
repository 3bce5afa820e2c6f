// pellarx-cli's account commands against the real Secret Service, and box dump, as a user
// would run them.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <sys/resource.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <nlohmann/json.hpp>

#include "core/store/box_store.h"
#include "support/run_task.h"
#include "support/test_data.h"
#include "wallet/security/keychain_store.h"
#include "wallet/security/secret_service_control.h"
#include "wallet/security/vault.h"

namespace pellar::test {
namespace {

struct Result {
  int exitCode = -1;
  std::string out;
  std::string err;
  // The last line on stderr: the error message (diagnostics may come before it).
  std::string message() const {
    std::string text = err;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const auto cut = text.rfind('\n');
    return cut == std::string::npos ? text : text.substr(cut + 1);
  }
  nlohmann::json json() const { return nlohmann::json::parse(out); }
};

const char* kKnownWif = "QNcdLVw8fHkixm6NNyN6nVwxKek4u7qrioRbQmjxac5TVoTtZuot";
const char* kKnownAddress = "DFpN6QqFfUm3gKNaxN6tNcab1FArL9cZLE";

// Runs pellarx-cli with --home in a fresh folder.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override { ensureApplication(); }

  Result run(const QStringList& args, const QString& password = {}, const QByteArray& input = {},
             const QProcessEnvironment& extra = {}) {
    return runIn(home_.path(), args, password, input, extra);
  }
  Result runIn(const std::filesystem::path& home, const QStringList& args,
               const QString& password = {}, const QByteArray& input = {},
               const QProcessEnvironment& extra = {}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("PELLARX_PASSWORD");
    if (!password.isNull()) env.insert("PELLARX_PASSWORD", password);
    for (const QString& key : extra.keys()) env.insert(key, extra.value(key));
    process.setProcessEnvironment(env);
    QStringList all = args;
    all << "--home" << QString::fromStdString(home.string());
    process.start(qEnvironmentVariable("PELLARX_CLI"), all);
    EXPECT_TRUE(process.waitForStarted(10000));
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    return Result{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                  process.readAllStandardOutput().toStdString(),
                  process.readAllStandardError().toStdString()};
  }

  TempDir home_;
};

class AccountCommands : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    if (!insideTestSecretService()) GTEST_SKIP() << "runs inside scripts/with-secret-service.sh";
    // Every case starts as a first run: no password and no salt in the program's service.
    security::KeychainStore store(QStringLiteral("PellarX"));
    for (const char* name : {"password", "salt"}) {
      const QString entry = QString::fromLatin1(name);
      runTask(store.remove(entry));
    }
  }
};

// pellarx-cli on a terminal of its own (a pseudo-terminal), used as at a keyboard.
class TerminalSession {
 public:
  explicit TerminalSession(const QStringList& args) {
    std::vector<std::string> texts{qEnvironmentVariable("PELLARX_CLI").toStdString()};
    for (const QString& a : args) texts.push_back(a.toStdString());
    std::vector<char*> argv;
    for (auto& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      unsetenv("PELLARX_PASSWORD");
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~TerminalSession() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Reads what the program shows until `text` has appeared; false after a while.
  bool waitFor(const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (shown.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > until || !readSome()) return false;
    }
    return true;
  }
  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  bool echoing() const {
    termios t{};
    return tcgetattr(master_, &t) == 0 && (t.c_lflag & ECHO) != 0;
  }
  // The program's wait status, once it has ended; what it showed is read to the end.
  int end() {
    while (readSome()) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    ended_ = true;
    return status;
  }

  std::string shown;

 private:
  bool readSome() {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 200) < 0) return false;
    if (!(p.revents & (POLLIN | POLLHUP))) return true;
    char buf[512];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;  // the program has closed the terminal
    shown.append(buf, static_cast<size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
};

TEST_F(AccountCommands, ANewAccountSetsTheFirstPasswordAndExportsUnderItOnly) {
  const Result weak = run({"account", "new", "--name", "Account one"}, "weakpass");
  EXPECT_EQ(weak.exitCode, 1);
  EXPECT_EQ(weak.message(), "Weak Password");
  EXPECT_EQ(run({"accounts"}).json(), nlohmann::json::array());

  const Result made = run({"account", "new", "--name", "Account one"}, "Passw0rd1");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const auto account = made.json();
  EXPECT_EQ(account["name"], "Account one");
  const std::string address = account["address"];
  EXPECT_EQ(account["key"], address.substr(0, 12));
  EXPECT_EQ(run({"accounts"}).json(), nlohmann::json::array({account}));

  const Result exported =
      run({"account", "export", QString::fromStdString(account["key"])}, "Passw0rd1");
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  const QString wif = QString::fromStdString(exported.json()["wif"]);
  EXPECT_EQ(privatekey::addressFromPrivateKey(wif).toStdString(), address);

  // The password is now set: a second account must use it.
  for (const char* wrong : {"Passw0rd2", "weakpass"}) {
    const Result refused = run({"account", "new", "--name", "Account two"}, wrong);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.message(), "Password Incorrect");
    const Result notExported =
        run({"account", "export", QString::fromStdString(account["key"])}, wrong);
    EXPECT_EQ(notExported.exitCode, 1);
    EXPECT_EQ(notExported.message(), "Password Incorrect");
    EXPECT_TRUE(notExported.out.empty());
  }
  EXPECT_EQ(run({"account", "new", "--name", "Account two"}, "Passw0rd1").exitCode, 0);
  EXPECT_EQ(run({"accounts"}).json().size(), 2u);
}

TEST_F(AccountCommands, TwoHomeFoldersShareOnePasswordInEitherOrder) {
  // One credential store, two home folders: the second folder's account asks for the
  // password the first one set, never sets a new one, and every key of both stays readable.
  for (const bool importFirst : {false, true}) {
    SCOPED_TRACE(importFirst ? "import, then new account" : "new account, then import");
    security::KeychainStore store(QStringLiteral("PellarX"));
    for (const char* name : {"password", "salt"}) {
      const QString entry = QString::fromLatin1(name);
      runTask(store.remove(entry));
    }
    TempDir first, second;
    const QStringList importArgs{"account", "import", "--name", "Imported"};
    const QStringList newArgs{"account", "new", "--name", "Made here"};
    const QStringList& firstArgs = importFirst ? importArgs : newArgs;
    const QStringList& secondArgs = importFirst ? newArgs : importArgs;
    const QByteArray firstInput = importFirst ? QByteArray(kKnownWif) : QByteArray();
    const QByteArray secondInput = importFirst ? QByteArray() : QByteArray(kKnownWif);

    const Result made = runIn(first.path(), firstArgs, "Passw0rd1", firstInput);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto salt = runTask(store.read(QStringLiteral("salt")));
    const auto verifier = runTask(store.read(QStringLiteral("password")));
    ASSERT_EQ(salt.status, security::StoreStatus::ok);

    // The second folder has no account: another password is refused, nothing is stored.
    const Result refused = runIn(second.path(), secondArgs, "Another22", secondInput);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.message(), "Password Incorrect");
    EXPECT_EQ(runIn(second.path(), {"accounts"}).json(), nlohmann::json::array());
    const Result added = runIn(second.path(), secondArgs, "Passw0rd1", secondInput);
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(runTask(store.read(QStringLiteral("salt"))).value, salt.value);
    EXPECT_EQ(runTask(store.read(QStringLiteral("password"))).value, verifier.value);

    // Every key of both folders exports under the one password, and its address is its own.
    for (const auto& [home, account] :
         {std::pair{first.path(), made.json()}, std::pair{second.path(), added.json()}}) {
      const Result exported =
          runIn(home, {"account", "export", QString::fromStdString(account["key"])}, "Passw0rd1");
      ASSERT_EQ(exported.exitCode, 0) << exported.err;
      const QString wif = QString::fromStdString(exported.json()["wif"]);
      EXPECT_EQ(privatekey::addressFromPrivateKey(wif).toStdString(), account["address"]);
    }
  }
}

TEST_F(AccountCommands, APasswordTypedOnTheTerminalIsNeverShown) {
  const QString home = QString::fromStdString(home_.path().string());
  const QStringList newAccount{"account", "new", "--name", "Account one", "--home", home};
  {
    // Interrupted at the prompt: the terminal echoes again and nothing is stored.
    TerminalSession cli(newAccount);
    ASSERT_TRUE(cli.started());
    ASSERT_TRUE(cli.waitFor("Create Password: ")) << cli.shown;
    EXPECT_FALSE(cli.echoing());
    cli.type("Passw\x03");
    const int status = cli.end();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_TRUE(cli.echoing());
  }
  EXPECT_EQ(run({"accounts"}).json(), nlohmann::json::array());
  {
    TerminalSession cli(newAccount);
    ASSERT_TRUE(cli.waitFor("Create Password: ")) << cli.shown;
    cli.type("Passw0rd1\r");
    ASSERT_TRUE(cli.waitFor("Confirm Password: ")) << cli.shown;
    EXPECT_FALSE(cli.echoing());
    cli.type("Passw0rd1\r");
    const int status = cli.end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cli.shown;
    EXPECT_NE(cli.shown.find("\"Account one\""), std::string::npos) << cli.shown;
    EXPECT_EQ(cli.shown.find("Passw0rd1"), std::string::npos) << cli.shown;
    EXPECT_TRUE(cli.echoing());
  }
  const auto listed = run({"accounts"}).json();
  ASSERT_EQ(listed.size(), 1u);
  const Result exported =
      run({"account", "export", QString::fromStdString(listed[0]["key"])}, "Passw0rd1");
  EXPECT_EQ(exported.exitCode, 0) << exported.err;
}

// The soft and hard core file size limits of a process, from /proc/PID/limits.
std::string coreLimitOf(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(limits, line)) {
    if (line.rfind("Max core file size", 0) == 0) {
      std::istringstream fields(line.substr(std::string("Max core file size").size()));
      std::string soft, hard;
      fields >> soft >> hard;
      return soft + " " + hard;
    }
  }
  return "<none>";
}

TEST_F(AccountCommands, ACommandThatOpensKeysWritesNoCoreDump) {
  // Waiting at its password prompt, before any secret is typed, the process has turned its
  // core dumps off; a command that opens no key leaves them as they were.
  // The programs started here inherit a core file limit that allows dumps.
  struct rlimit own;
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &own), 0);
  if (own.rlim_max == 0) GTEST_SKIP() << "core dumps are off for every process here";
  const struct rlimit allowed { own.rlim_max, own.rlim_max };
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &allowed), 0);
  const std::string inherited = coreLimitOf(getpid());
  ASSERT_NE(inherited, "0 0");

  const QString home = QString::fromStdString(home_.path().string());
  ASSERT_EQ(run({"account", "import", "--name", "Imported"}, "Passw0rd1", kKnownWif).exitCode, 0);
  {
    TerminalSession cli({"account", "new", "--name", "Account two", "--home", home});
    ASSERT_TRUE(cli.waitFor("Password: ")) << cli.shown;
    EXPECT_EQ(coreLimitOf(cli.pid()), "0 0");
    cli.type("\x03");
    cli.end();
  }
  {
    // One that opens no key, serving on a port of its own until it is stopped.
    TerminalSession cli({"serve", "--port", "0", "--home", home});
    ASSERT_TRUE(cli.started());
    QThread::msleep(300);
    EXPECT_EQ(coreLimitOf(cli.pid()), inherited);
  }
  setrlimit(RLIMIT_CORE, &own);
}

TEST_F(AccountCommands, ImportFollowsTheOnboardingRules) {
  const struct {
    const char* what;
    QStringList args;
    QByteArray input;
    const char* message;
  } refused[] = {
      {"empty name", {"--name", ""}, kKnownWif, "Please fill this field"},
      {"five characters", {"--name", "Five5"}, kKnownWif, "Account name too short"},
      {"no key", {"--name", "Imported"}, "", "Please fill this field"},
      {"not a key", {"--name", "Imported"}, "not a key", "Invalid Private Key"},
      {"key of another network",
       {"--name", "Imported"},
       "KwDiBf89QgGbjEhKnhXJuH7LrciVrZi3qYjgd9M7rFU73sVHnoWn",
       "Invalid Private Key"},
  };
  for (const auto& c : refused) {
    const Result r = run(QStringList{"account", "import"} + c.args, "Passw0rd1", c.input);
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_EQ(r.message(), c.message) << c.what;
  }
  EXPECT_EQ(run({"accounts"}).json(), nlohmann::json::array());

  // Six characters are enough for an import; the key may end in a newline.
  const Result imported =
      run({"account", "import", "--name", "Six666"}, "Passw0rd1", QByteArray(kKnownWif) + "\n");
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_EQ(imported.json()["address"], kKnownAddress);

  // Importing it again replaces its name.
  ASSERT_EQ(run({"account", "import", "--name", "Renamed"}, "Passw0rd1", kKnownWif).exitCode, 0);
  const auto listed = run({"accounts"}).json();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["name"], "Renamed");
  const Result exported = run({"account", "export", "DFpN6QqFfUm3"}, "Passw0rd1");
  EXPECT_EQ(exported.json()["wif"], kKnownWif);
}

TEST_F(AccountCommands, AnInaccessibleStoreIsReportedAndNothingIsSetUp) {
  ASSERT_EQ(run({"account", "import", "--name", "Imported"}, "Passw0rd1", kKnownWif).exitCode, 0);

  QProcessEnvironment noStore;
  noStore.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  const Result missing = run({"accounts"}, {}, {}, noStore);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.message(), security::kStoreUnavailable);

  ASSERT_EQ(lockDefaultCollection(), QString());
  const Result listed = run({"accounts"});
  const Result made = run({"account", "new", "--name", "Account two"}, "Another22");
  ASSERT_EQ(unlockDefaultCollection(), QString());
  EXPECT_EQ(listed.exitCode, 1);
  EXPECT_EQ(listed.message(), security::kStoreLocked);
  // A locked store is not a first run: no new password is set over the existing one.
  EXPECT_EQ(made.exitCode, 1);
  EXPECT_EQ(made.message(), security::kStoreLocked);
  EXPECT_EQ(run({"accounts"}).json().size(), 1u);
  EXPECT_EQ(run({"account", "export", "DFpN6QqFfUm3"}, "Passw0rd1").json()["wif"], kKnownWif);
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class BoxDump : public CliTest {
 protected:
  // A known-answer box file copied into the home folder under its own name.
  void place(const std::string& file) {
    std::filesystem::copy_file(dataDir() / "vectors/box" / file, home_.path() / file);
  }
  QStringList dump(const std::string& name) {
    return {"box", "dump", QString::fromStdString(name)};
  }
};

TEST_F(BoxDump, PrintsTheEntriesOrTheOpeningsFailureAndChangesNoFile) {
  const struct {
    const char* file;
    int flip;  // a byte flipped in the copy, or -1
    int exitCode;
    const char* out;      // JSON, or nullptr when nothing is printed
    const char* message;  // the last line on stderr
  } cases[] = {
      {"mixed_keys.cask", -1, 0, R"([[1,"v1"],[3,"v3"],["a","va"],["b","vb"]])", ""},
      {"damaged_tail.cask", -1, 0, R"([["one","1"],["two","2"]])",
       "Box damaged_tail is damaged from byte 38 of 47: the frames from there on are not read. "
       "The file is left as it is."},
      {"flipped_byte.cask", -1, 0, R"([["one","1"]])",
       "Box flipped_byte is damaged from byte 19 of 59: the frames from there on are not read. "
       "The file is left as it is."},
      // A flipped byte in the first frame: nothing loads, and nothing is lost either.
      {"add_two.cask", 6, 0, "[]",
       "Box add_two is damaged from byte 0 of 47: the frames from there on are not read. The "
       "file is left as it is."},
      {"bad_key_type.cask", -1, 1, nullptr, "Unsupported key type. Frame might be corrupted."},
      {"unregistered_record_type.cask", -1, 1, nullptr,
       "Cannot read, unknown typeId: 38. Did you forget to register an adapter?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    place(c.file);
    const auto path = home_.path() / c.file;
    if (c.flip >= 0) {
      std::string bytes = fileText(path);
      bytes[static_cast<size_t>(c.flip)] ^= 0x01;
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    const std::string before = fileText(path);
    const Result r = run(dump(std::filesystem::path(c.file).stem().string()));
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.message(), c.message);
    if (c.out) {
      EXPECT_EQ(r.json(), nlohmann::json::parse(c.out));
    } else {
      EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_EQ(fileText(path), before);
    std::filesystem::remove(path);
    EXPECT_TRUE(std::filesystem::is_empty(home_.path()));  // no kept copy, no lock left
  }
}

TEST_F(BoxDump, TheEncryptedKeyOfAQueuedPaymentIsWithheld) {
  place("record_queuedtransaction.cask");
  const Result r = run(dump("Record_QueuedTransaction"));  // names are case-insensitive
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto fields = r.json().at(0).at(1).at("fields");
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[2], nlohmann::json::parse(R"([2, {"withheld": true}])"));
  EXPECT_EQ(fields[0][1], r.json().at(0).at(0));  // the id, the record's key
}

TEST_F(BoxDump, ABoxWithoutAFileIsEmptyAndStaysWithoutOne) {
  const Result r = run(dump("privateKey"));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.json(), nlohmann::json::array());
  EXPECT_TRUE(std::filesystem::is_empty(home_.path()));
}

TEST_F(BoxDump, ABoxOpenElsewhereIsNotTouched) {
  place("add_two.cask");
  const auto before = fileText(home_.path() / "add_two.cask");
  store::BoxStore holder(home_.path(), [](std::string_view) {});
  holder.openBox("add_two");
  const Result r = run(dump("add_two"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.message(), "Cannot open box add_two: it is open in another process.");
  EXPECT_EQ(fileText(home_.path() / "add_two.cask"), before);
}

}  // namespace
}  // namespace pellar::test
