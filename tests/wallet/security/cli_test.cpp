// pellarx-cli's account commands against the real Secret Service, as a user would run them.
#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>
#include <nlohmann/json.hpp>

#include "run_task.h"
#include "secret_service_control.h"
#include "support/test_data.h"
#include "wallet/security/keychain_store.h"
#include "wallet/security/vault.h"

namespace pellar::test {
namespace {

struct Result {
  int exitCode = -1;
  std::string out;
  std::string err;
  // The last line on stderr: the error message (diagnostics may come before it).
  std::string message() const {
    // Trailing newlines go first, or the last line would be empty: "note\nWeak Password\n" gives
    // "Weak Password".
    std::string text = err;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const auto cut = text.rfind('\n');
    return cut == std::string::npos ? text : text.substr(cut + 1);
  }
  // Parsing throws on empty or malformed output, so a command that printed no JSON fails the case
  // here.
  nlohmann::json json() const { return nlohmann::json::parse(out); }
};

const char* kKnownWif = "QNcdLVw8fHkixm6NNyN6nVwxKek4u7qrioRbQmjxac5TVoTtZuot";
const char* kKnownAddress = "DFpN6QqFfUm3gKNaxN6tNcab1FArL9cZLE";

// Each case gets its own fixture and so an empty home folder, but the Secret Service outlives the
// case and has to be cleared in SetUp. Within a case, the commands share state only through that
// folder and the service, as each one is a new process.
class AccountCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApplication();
    // The skip leaves SetUp before the removals below, so a run outside the script doesn't delete
    // entries from the user's own keychain.
    if (!insideTestSecretService()) GTEST_SKIP() << "runs inside scripts/with-secret-service.sh";
    // Every case starts as a first run: no password and no salt in the program's service.
    security::KeychainStore store(QStringLiteral("PellarX"));
    for (const char* name : {"password", "salt"}) {
      const QString entry = QString::fromLatin1(name);
      runTask(store.remove(entry));
    }
  }

  Result run(const QStringList& args, const QString& password = {}, const QByteArray& input = {},
             const QProcessEnvironment& extra = {}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A password inherited from the calling shell would change the result. A null password leaves
    // the variable unset, while an empty but non-null one sets it to an empty value.
    env.remove("PELLARX_PASSWORD");
    if (!password.isNull()) env.insert("PELLARX_PASSWORD", password);
    // These come last, so a case can override anything inherited, such as the bus address.
    for (const QString& key : extra.keys()) env.insert(key, extra.value(key));
    process.setProcessEnvironment(env);
    QStringList all = args;
    all << "--home" << QString::fromStdString(home_.path().string());
    process.start(qEnvironmentVariable("PELLARX_CLI"), all);
    EXPECT_TRUE(process.waitForStarted(10000));
    process.write(input);
    // Closing stdin gives the command its end of file; one that reads a key from there would
    // otherwise wait until the timeout.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    // The exit code means nothing after a crash, so -1 stands in and can't be mistaken for success
    // or for an ordinary refusal, which is 1.
    return Result{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                  process.readAllStandardOutput().toStdString(),
                  process.readAllStandardError().toStdString()};
  }

  TempDir home_;
};

TEST_F(AccountCommands, ANewAccountSetsTheFirstPasswordAndExportsUnderItOnly) {
  const Result weak = run({"account", "new", "--name", "Account one"}, "weakpass");
  EXPECT_EQ(weak.exitCode, 1);
  EXPECT_EQ(weak.message(), "Weak Password");
  EXPECT_EQ(run({"accounts"}).json(), nlohmann::json::array());

  // That this password is accepted also shows the refused weak one was not stored as the first
  // password.
  const Result made = run({"account", "new", "--name", "Account one"}, "Passw0rd1");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const auto account = made.json();
  EXPECT_EQ(account["name"], "Account one");
  const std::string address = account["address"];
  // The key that names an account in later commands is the first 12 characters of its address.
  EXPECT_EQ(account["key"], address.substr(0, 12));
  EXPECT_EQ(run({"accounts"}).json(), nlohmann::json::array({account}));

  const Result exported =
      run({"account", "export", QString::fromStdString(account["key"])}, "Passw0rd1");
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  const QString wif = QString::fromStdString(exported.json()["wif"]);
  // The address is derived again from the exported key, which proves that the key belongs to this
  // account and isn't merely well formed.
  EXPECT_EQ(privatekey::addressFromPrivateKey(wif).toStdString(), address);

  // The password is now set: a second account must use it.
  for (const char* wrong : {"Passw0rd2", "weakpass"}) {
    const Result refused = run({"account", "new", "--name", "Account two"}, wrong);
    EXPECT_EQ(refused.exitCode, 1);
    // "weakpass" now gets this message and not "Weak Password": once a password is set, the match
    // is what counts, not the strength.
    EXPECT_EQ(refused.message(), "Password Incorrect");
    const Result notExported =
        run({"account", "export", QString::fromStdString(account["key"])}, wrong);
    EXPECT_EQ(notExported.exitCode, 1);
    EXPECT_EQ(notExported.message(), "Password Incorrect");
    // A refusal must leave stdout empty, so that no part of the key reaches a script reading it.
    EXPECT_TRUE(notExported.out.empty());
  }
  EXPECT_EQ(run({"account", "new", "--name", "Account two"}, "Passw0rd1").exitCode, 0);
  EXPECT_EQ(run({"accounts"}).json().size(), 2u);
}

TEST_F(AccountCommands, ImportFollowsTheOnboardingRules) {
  // Each row has one fault and is otherwise valid, so the message can be traced to that rule. The
  // input is what the command reads from stdin.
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
  // None of the refused imports may leave an account behind.
  EXPECT_EQ(run({"accounts"}).json(), nlohmann::json::array());

  // Six characters are enough for an import; the key may end in a newline.
  const Result imported =
      run({"account", "import", "--name", "Six666"}, "Passw0rd1", QByteArray(kKnownWif) + "\n");
  ASSERT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_EQ(imported.json()["address"], kKnownAddress);

  // Importing it again replaces its name.
  ASSERT_EQ(run({"account", "import", "--name", "Renamed"}, "Passw0rd1", kKnownWif).exitCode, 0);
  const auto listed = run({"accounts"}).json();
  // The same private key gives the same address and so the same account, hence one entry and not
  // two.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["name"], "Renamed");
  // The argument is the first 12 characters of kKnownAddress.
  const Result exported = run({"account", "export", "DFpN6QqFfUm3"}, "Passw0rd1");
  EXPECT_EQ(exported.json()["wif"], kKnownWif);
}

TEST_F(AccountCommands, AnInaccessibleStoreIsReportedAndNothingIsSetUp) {
  // An account and a password must exist first, so that the end of the case can show both came
  // through unchanged.
  ASSERT_EQ(run({"account", "import", "--name", "Imported"}, "Passw0rd1", kKnownWif).exitCode, 0);

  QProcessEnvironment noStore;
  // Only the command given this environment loses the bus; the test process and later commands
  // keep theirs.
  noStore.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  const Result missing = run({"accounts"}, {}, {}, noStore);
  // Even listing fails without the store; an empty list would look like a first run.
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.message(), security::kStoreUnavailable);

  ASSERT_EQ(lockDefaultCollection(), QString());
  const Result listed = run({"accounts"});
  const Result made = run({"account", "new", "--name", "Account two"}, "Another22");
  // Both results are taken while the collection is locked and checked only after it is open again,
  // so a failed check can't leave it locked for later cases.
  ASSERT_EQ(unlockDefaultCollection(), QString());
  EXPECT_EQ(listed.exitCode, 1);
  EXPECT_EQ(listed.message(), security::kStoreLocked);
  // A locked store is not a first run: no new password is set over the existing one.
  EXPECT_EQ(made.exitCode, 1);
  EXPECT_EQ(made.message(), security::kStoreLocked);
  EXPECT_EQ(run({"accounts"}).json().size(), 1u);
  // The old password still opens the key, so "Another22" replaced nothing.
  EXPECT_EQ(run({"account", "export", "DFpN6QqFfUm3"}, "Passw0rd1").json()["wif"], kKnownWif);
}

}  // namespace
}  // namespace pellar::test
