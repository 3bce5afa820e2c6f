// One password change, run as its own process so that a test can kill it at a chosen step:
//   password_change_child HOME SERVICE STEP
// with the old and the new password in PELLARX_OLD_PASSWORD and PELLARX_NEW_PASSWORD. At
// step STEP of the change the process ends itself with SIGKILL, as a power cut or a kill
// would end it; with a step the change never reaches, it runs to its end.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include <QCoreApplication>

#include "support/run_task.h"
#include "wallet/records/boxes.h"
#include "wallet/security/keychain_store.h"
#include "wallet/security/password.h"
#include "wallet/security/vault.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4) {
    std::cerr << "usage: password_change_child HOME SERVICE STEP" << std::endl;
    return 2;
  }
  namespace records = pellar::records;
  namespace security = pellar::security;
  records::initialiseBoxStore(argv[1], [](std::string_view) {});
  security::installStore(std::make_shared<security::KeychainStore>(QString::fromUtf8(argv[2])));
  const int killAt = std::stoi(argv[3]);
  pellar::data::setPasswordChangeObserver([killAt](int step) {
    if (step == killAt) std::raise(SIGKILL);
  });
  const QString oldPassword = QString::fromUtf8(std::getenv("PELLARX_OLD_PASSWORD"));
  const QString newPassword = QString::fromUtf8(std::getenv("PELLARX_NEW_PASSWORD"));
  try {
    pellar::test::runTask(pellar::data::changePassword(oldPassword, newPassword));
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
  return 0;
}
