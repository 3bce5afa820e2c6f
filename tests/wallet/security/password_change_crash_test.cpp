// A password change killed with SIGKILL at each of its steps, against the real Secret
// Service: the next check of the old or the new password ends with every key of the folder
// readable under one password, the one given, and with no record of the change left.
#include <algorithm>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>

#include "core/crypto/hex.h"
#include "core/crypto/random.h"
#include "secret_service_control.h"
#include "support/run_task.h"
#include "support/test_data.h"
#include "wallet/records/boxes.h"
#include "wallet/security/keychain_store.h"
#include "wallet/security/password.h"
#include "wallet/security/vault.h"

namespace pellar::test {
namespace {

const QString kOld = "Passw0rd1";
const QString kNew = "NewPassw0rd2";

std::vector<QString> keysFor(const QString& password) {
  std::vector<QString> out;
  for (const auto& account : runTask(data::getPrivateKeys(password)))
    out.push_back(QString::fromStdString(account->decryptedKey.value_or("")));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(PasswordChangeCutShort, EveryStepKilledEndsWithEveryKeyUnderThePasswordGivenNext) {
  ensureApplication();
  if (!insideTestSecretService()) GTEST_SKIP() << "runs inside scripts/with-secret-service.sh";
  // Steps: 0 nothing written yet, 1 the change's record, 2-4 the three keys, 5 the new
  // verifier, 6 the earlier key kept, 7 the record removed (the change is complete); 8 is
  // never reached.
  for (int killAt = 0; killAt <= 8; ++killAt) {
    for (const QString& next : {kOld, kNew}) {
      SCOPED_TRACE("killed at step " + std::to_string(killAt) + ", next password " +
                   (next == kOld ? "old" : "new"));
      const QString service =
          QString::fromStdString("pellarx-test-" + hex::encode(random::bytes(8)));
      auto store = std::make_shared<security::KeychainStore>(service);
      security::installStore(store);
      TempDir home;
      records::initialiseBoxStore(home.path(), [](std::string_view) {});
      ASSERT_TRUE(runTask(data::storePasswordFirst(kOld)));
      std::vector<QString> wifs;
      for (const char* name : {"First account", "Second account", "Third account"})
        wifs.push_back(runTask(privatekey::createAccount(QString::fromLatin1(name), kOld)));
      std::sort(wifs.begin(), wifs.end());
      records::closeBoxStore();  // the change's process takes the boxes
      // A key of another home folder on the same store, which the change cannot see.
      TempDir otherHome;
      records::initialiseBoxStore(otherHome.path(), [](std::string_view) {});
      const QString foreign = runTask(privatekey::createAccount("Other folder", kOld));
      records::closeBoxStore();

      QProcess child;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.insert("PELLARX_OLD_PASSWORD", kOld);
      env.insert("PELLARX_NEW_PASSWORD", kNew);
      child.setProcessEnvironment(env);
      child.start(qEnvironmentVariable("PASSWORD_CHANGE_CHILD"),
                  {QString::fromStdString(home.path().string()), service, QString::number(killAt)});
      ASSERT_TRUE(child.waitForFinished(60000));
      const bool killed = killAt <= 7;
      EXPECT_EQ(child.exitStatus() == QProcess::CrashExit, killed)
          << child.readAllStandardError().toStdString();

      records::initialiseBoxStore(home.path(), [](std::string_view) {});
      // Killed before anything was written, the change never began: the new password is not
      // known yet. Once complete, the old one is gone. In between either one finishes it.
      const bool accepted = !(killAt == 0 && next == kNew) && !(killAt >= 7 && next == kOld);
      EXPECT_EQ(runTask(data::passwordCorrect(next)), accepted);
      const QString one = accepted ? next : (next == kOld ? kNew : kOld);
      const QString other = one == kOld ? kNew : kOld;
      EXPECT_EQ(keysFor(one), wifs);
      EXPECT_TRUE(keysFor(other).empty());
      EXPECT_TRUE(runTask(data::passwordCorrect(one)));
      EXPECT_FALSE(runTask(data::passwordCorrect(other)));
      const QString journal = QString::fromLatin1(data::kPasswordChangeEntry);
      // The other folder's key opens under the same password, and is sealed under it then.
      records::closeBoxStore();
      records::initialiseBoxStore(otherHome.path(), [](std::string_view) {});
      EXPECT_EQ(keysFor(one), std::vector<QString>{foreign});
      EXPECT_TRUE(keysFor(other).empty());
      for (const auto& account : records::privateKeyBox().values()) {
        const QString name = QString::fromStdString(account->key);
        runTask(store->remove(name));
      }
      records::closeBoxStore();
      records::initialiseBoxStore(home.path(), [](std::string_view) {});
      EXPECT_EQ(runTask(store->read(journal)).status, security::StoreStatus::notFound);

      // The service's entries go with the case.
      for (const auto& account : records::privateKeyBox().values()) {
        const QString name = QString::fromStdString(account->key);
        runTask(store->remove(name));
      }
      records::closeBoxStore();
      for (const char* name : {"password", "salt", "password.change", "password.previous"}) {
        const QString entry = QString::fromLatin1(name);
        runTask(store->remove(entry));
      }
      security::installStore(nullptr);
    }
  }
}

}  // namespace
}  // namespace pellar::test
