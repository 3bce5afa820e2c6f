/*
 * Defines the program's Qt logging categories and connects the core's diagnostics to them. After
 * routeDiagnostics has installed its sink, each core line is turned into a Qt message, its area
 * choosing the category and its level the severity.
 */
#include "wallet/logging/logging.h"

#include <QDebug>
#include <QMessageLogger>

namespace pellar::logging {

Q_LOGGING_CATEGORY(lcChain, "pellarx.chain")
Q_LOGGING_CATEGORY(lcIso, "pellarx.iso")
Q_LOGGING_CATEGORY(lcStore, "pellarx.store")
Q_LOGGING_CATEGORY(lcOps, "pellarx.ops")
Q_LOGGING_CATEGORY(lcElectrum, "pellarx.electrum")
Q_LOGGING_CATEGORY(lcApi, "pellarx.api")
Q_LOGGING_CATEGORY(lcSecureStore, "pellarx.securestore")
Q_LOGGING_CATEGORY(lcAccounts, "pellarx.accounts")
Q_LOGGING_CATEGORY(lcSettings, "pellarx.settings")
Q_LOGGING_CATEGORY(lcPayments, "pellarx.payments")

const QLoggingCategory& categoryOf(diagnostics::Area area) {
  switch (area) {
    case diagnostics::Area::chain:
      return lcChain();
    case diagnostics::Area::iso:
      return lcIso();
    case diagnostics::Area::store:
      return lcStore();
    case diagnostics::Area::ops:
      return lcOps();
  }
  // Reached only when the value matches none of the cases; such lines go to the chain category.
  return lcChain();
}

void routeDiagnostics() {
  diagnostics::setSink([](const diagnostics::Line& line) {
    const QLoggingCategory& category = categoryOf(line.area);
    const QString text =
        QString::fromUtf8(line.text.data(), static_cast<qsizetype>(line.text.size()));
    // Built without a source position, so messages do not claim this function as their origin.
    const QMessageLogger logger;
    switch (line.level) {
      case diagnostics::Level::debug:
        // Without noquote(), QDebug would put the text in quotes and escape characters in it.
        logger.debug(category).noquote() << text;
        break;
      case diagnostics::Level::info:
        logger.info(category).noquote() << text;
        break;
      case diagnostics::Level::warning:
        logger.warning(category).noquote() << text;
        break;
    }
  });
}

QString quote(const QString& text, std::size_t limit) {
  return QString::fromStdString(diagnostics::quote(text.toStdString(), limit));
}

}  // namespace pellar::logging
