// pellarx-cli's document commands as a user runs them: the JSON on stdin, the answer on stdout
// and the exit status.
#include <string>

#include <gtest/gtest.h>
#include <QProcess>

#include "support/payment_fixtures.h"

namespace pellar::documents {
namespace {

using test::Json;

// The defaults stand for a run that gave no usable answer: -1 is not a status these tests expect,
// and out stays a JSON null when the program printed nothing.
struct Result {
  int exitCode = -1;
  Json out;
  std::string err;
};

// Failed waits are recorded with EXPECT and do not stop the helper, so the caller still gets
// whatever the process left behind.
Result runCli(const QStringList& args, const std::string& input) {
  QProcess process;
  process.start(qEnvironmentVariable("PELLARX_CLI"), args);
  EXPECT_TRUE(process.waitForStarted(10000));
  process.write(QByteArray::fromStdString(input));
  // Closing the channel gives the program its end of input; a reader that takes stdin to the end
  // would otherwise block until the 30-second wait fails.
  process.closeWriteChannel();
  EXPECT_TRUE(process.waitForFinished(30000));
  Result r;
  // QProcess's exit code means something only after a normal exit, so a crash is mapped to -1.
  r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  const QByteArray out = process.readAllStandardOutput();
  // With exceptions turned off, output that is not JSON becomes a discarded value here instead of
  // throwing.
  if (!out.isEmpty()) r.out = Json::parse(out.toStdString(), nullptr, false);
  r.err = process.readAllStandardError().toStdString();
  return r;
}

TEST(PayloadCheckCommand, AcceptsWhatTheFormsSendAndNamesWhatTheSchemaRefuses) {
  const Result valid = runCli({"payload", "check", "--type", "USER"}, test::fullUserData().dump());
  EXPECT_EQ(valid.exitCode, 0) << valid.err;
  EXPECT_EQ(valid.out["valid"], true);
  EXPECT_EQ(valid.out["schema"], "pacs.008.001.10");
  EXPECT_TRUE(valid.out["problems"].empty());

  // A whole payment request is taken too; its type is the one given on the command line.
  Json bank = test::request("BANK", test::fullBankData());
  // 17 digits are one more than the 16 the expected message allows, so this field alone must
  // account for the single problem.
  bank["data"]["CdtTrfTxInf.Cdtr.FinInstnId.PstlAdr.PstCd"] = std::string(17, '7');
  const Result refused = runCli({"payload", "check", "--type", "BANK"}, bank.dump());
  EXPECT_EQ(refused.exitCode, 2) << refused.err;
  EXPECT_EQ(refused.out["valid"], false);
  EXPECT_EQ(refused.out["schema"], "pacs.009.001.10");
  // ASSERT, because the lines below index element 0.
  ASSERT_EQ(refused.out["problems"].size(), 1u);
  EXPECT_EQ(refused.out["problems"][0]["text"], "Creditor: Post Code is longer than 16 characters");
  EXPECT_EQ(refused.out["problems"][0]["party"], "creditor");
}

TEST(PayloadCheckCommand, WrongInputIsAnErrorNotARefusal) {
  struct Case {
    QStringList args;
    std::string input;
    std::string message;
  };
  // "[1]" parses as JSON but is an array, so it gets past the first check and fails the second.
  const std::vector<Case> cases = {
      {{"payload", "check", "--type", "USER"}, "not json", "standard input is not a JSON text"},
      {{"payload", "check", "--type", "USER"}, "[1]", "standard input must be a JSON object"},
      {{"payload", "check", "--type", "pacs"}, "{}", "--type must be USER or BANK"},
      {{"payload", "check"}, "{}", "--type"},
  };
  for (const Case& c : cases) {
    const Result r = runCli(c.args, c.input);
    EXPECT_EQ(r.exitCode, 1) << c.input;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace pellar::documents
