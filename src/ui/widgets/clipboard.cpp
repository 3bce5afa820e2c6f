#include "ui/widgets/clipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QTimer>

namespace pellar::ui::clipboard {

namespace {

std::chrono::milliseconds& lifetime() {
  static std::chrono::milliseconds value = kSecretLifetime;
  return value;
}

// Only a digest of the secret is kept while it waits to be taken off.
QByteArray digestOf(const QString& text) {
  return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

}  // namespace

void copy(const QString& text) {
  QGuiApplication::clipboard()->setText(text);
}

void copySecret(const QString& text) {
  copy(text);
  QTimer::singleShot(lifetime(), QCoreApplication::instance(), [digest = digestOf(text)] {
    QClipboard* board = QGuiApplication::clipboard();
    if (digestOf(board->text()) == digest) board->clear();
  });
}

void setSecretLifetime(std::chrono::milliseconds value) {
  lifetime() = value;
}

}  // namespace pellar::ui::clipboard
