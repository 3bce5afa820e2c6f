#pragma once

#include <cstddef>

#include <QLoggingCategory>
#include <QString>

#include "core/common/diagnostics.h"

// The logging categories of the program, each declared here once, every one named
// "pellarx.<area>". Code above the core writes with qCWarning/qCInfo/qCDebug on these; the
// core's diagnostic lines reach the same categories once `routeDiagnostics` has run. Qt
// writes them to standard error, never to standard output.
namespace pellar::logging {

Q_DECLARE_LOGGING_CATEGORY(lcChain)        // pellarx.chain: core lines of the chain code
Q_DECLARE_LOGGING_CATEGORY(lcIso)          // pellarx.iso: core lines of the payload codec
Q_DECLARE_LOGGING_CATEGORY(lcStore)        // pellarx.store: core lines of the box store
Q_DECLARE_LOGGING_CATEGORY(lcOps)          // pellarx.ops: sending, the queue, fetching
Q_DECLARE_LOGGING_CATEGORY(lcElectrum)     // pellarx.electrum: the Electrum client
Q_DECLARE_LOGGING_CATEGORY(lcApi)          // pellarx.api: the local HTTP API
Q_DECLARE_LOGGING_CATEGORY(lcSecureStore)  // pellarx.securestore: the credential store
Q_DECLARE_LOGGING_CATEGORY(lcAccounts)     // pellarx.accounts: the account screens
Q_DECLARE_LOGGING_CATEGORY(lcSettings)     // pellarx.settings: the settings screen
Q_DECLARE_LOGGING_CATEGORY(lcPayments)     // pellarx.payments: the payment screens

// The category of a core area.
const QLoggingCategory& categoryOf(diagnostics::Area area);

// Makes the core's diagnostic lines Qt log messages of their area's category, at their level.
void routeDiagnostics();

// diagnostics::quote for text held as a QString (a request's path, a server's message).
QString quote(const QString& text, std::size_t limit = diagnostics::kQuoteLimit);

}  // namespace pellar::logging
