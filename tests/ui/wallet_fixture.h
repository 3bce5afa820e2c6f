#pragma once

// What the screens' tests run on: real box files in a fresh temporary folder and the
// credential store in memory, with helpers to reach a state and to drive the screens.

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "support/test_data.h"
#include "ui/forms/fields.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/modal_dialog.h"
#include "ui/widgets/text_inputs.h"
#include "wallet/records/boxes.h"
#include "wallet/security/memory_store.h"
#include "wallet/security/password.h"
#include "wallet/security/vault.h"

namespace pellar::ui::test {

inline constexpr char kPassword[] = "Correct horse 42";

class WalletFixture {
 public:
  WalletFixture() : store_(std::make_shared<security::MemoryStore>()) {
    records::initialiseBoxStore(home_.path(), [](std::string_view) {});
    security::installStore(store_);
  }
  ~WalletFixture() { records::closeBoxStore(); }

  security::MemoryStore& store() { return *store_; }
  const std::filesystem::path& home() const { return home_.path(); }

  // A password set as the login screen sets it.
  void setPassword(const QString& password = QString::fromLatin1(kPassword)) {
    QVERIFY(QCoro::waitFor(data::storePasswordFirst(password)));
  }
  // A new account stored under the password; its WIF key.
  QString addAccount(const QString& name,
                     const QString& password = QString::fromLatin1(kPassword)) {
    return QCoro::waitFor(privatekey::createAccount(name, password));
  }
  std::vector<std::shared_ptr<records::PrivateKey>> accounts() {
    return QCoro::waitFor(data::getEncPrivateKeys());
  }

 private:
  pellar::test::TempDir home_;
  std::shared_ptr<security::MemoryStore> store_;
};

// A valid key of the network and one of another network, from the known answers.
inline QString validWif() {
  return QString::fromStdString(
      pellar::test::readJson("vectors/wif_points.json")["wif"][0]["wif"].get<std::string>());
}
inline QString validWifAddress() {
  return QString::fromStdString(
      pellar::test::readJson("vectors/wif_points.json")["wif"][0]["address"].get<std::string>());
}
inline QString otherNetworkWif() {
  const auto vectors = pellar::test::readJson("vectors/wif_points.json");
  for (const auto& c : vectors["wif_invalid"]) {
    if (c["error"] == "Invalid network version")
      return QString::fromStdString(c["wif"].get<std::string>());
  }
  return {};
}

inline bool waitFor(const std::function<bool()>& condition, int ms = 10000) {
  return QTest::qWaitFor(condition, ms);
}

template <class Screen>
Screen* waitForTop(Navigator* navigator, int ms = 10000) {
  Screen* found = nullptr;
  waitFor([&] { return (found = qobject_cast<Screen*>(navigator->top())) != nullptr; }, ms);
  return found;
}

template <class Dialog>
Dialog* waitForDialog(QWidget* context, int ms = 10000) {
  Dialog* found = nullptr;
  waitFor([&] { return (found = qobject_cast<Dialog*>(topDialog(context))) != nullptr; }, ms);
  return found;
}

// Types into the input of a field (found by its objectName), replacing what it holds.
inline bool typeInto(QWidget* scope, Fields field, const QString& text) {
  auto* edit = scope->findChild<QLineEdit*>(fieldName(field));
  if (!edit) return false;
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
  return edit->text() == text;
}

// The error text shown under a field's input.
inline QString errorUnder(QWidget* scope, Fields field) {
  auto* edit = scope->findChild<QLineEdit*>(fieldName(field));
  if (!edit) return QStringLiteral("<no input>");
  for (QWidget* w = edit->parentWidget(); w; w = w->parentWidget()) {
    if (auto* input = qobject_cast<FormInput*>(w)) return input->errorLabel()->text();
  }
  return QStringLiteral("<no error line>");
}

inline void click(QAbstractButton* button) {
  QVERIFY(button);
  QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace pellar::ui::test
