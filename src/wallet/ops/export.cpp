/*
 * Text goes through a QSaveFile, which fills a temporary file and renames it over the target only
 * on commit.
 */
#include "wallet/ops/export.h"

#include <QDir>
#include <QSaveFile>

#include "core/common/error.h"

namespace pellar::ops {

QString exportFileName(const std::string& txid) {
  return QStringLiteral("iso20022-") + QString::fromStdString(txid).left(10) +
         QStringLiteral(".xml");
}

void writeTextFile(const QString& path, std::string_view text) {
  // Never returns, so the code after each check runs only when that step succeeded.
  const auto fail = [&path](const QString& reason) {
    throw Error(("Cannot write " + QDir::toNativeSeparators(path) + ": " + reason).toStdString());
  };
  if (path.isEmpty()) fail(QStringLiteral("no file name"));
  QSaveFile file(path);
  // Text mode writes "\n" as "\r\n" on Windows.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) fail(file.errorString());
  const auto size = static_cast<qint64>(text.size());
  if (file.write(text.data(), size) != size) {
    // Read first, because cancelWriting() sets an error text of its own.
    const QString reason = file.errorString();
    file.cancelWriting();
    fail(reason);
  }
  // Buffered bytes may be written only here, so a full disk can still show up now.
  if (!file.commit()) fail(file.errorString());
}

void exportDocument(const iso::IsoData& payment, const QString& path) {
  writeTextFile(path, payment.xmlData);
}

}  // namespace pellar::ops
