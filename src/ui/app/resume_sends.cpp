/*
 * Finishes queued payments left over from an earlier run. resumeUnfinishedSendsOnMainPage starts
 * the work at once if the main page is on top, or else waits for the navigator to report it.
 * resumeUnfinishedSends then checks the queue, asks for the password and hands it to the queue's
 * resume call, logging the outcomes.
 */
#include "ui/app/resume_sends.h"

#include <exception>

#include "ui/accounts/password_dialog.h"
#include "ui/shell/main_page.h"
#include "ui/shell/my_app.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/secret_text.h"
#include "ui/widgets/snack_bar.h"
#include "wallet/electrum/client_details.h"
#include "wallet/logging/logging.h"
#include "wallet/ops/queue.h"

namespace pellar::ui {

void resumeUnfinishedSendsOnMainPage(MyApp* app) {
  if (!app || !app->navigator()) return;
  Navigator* navigator = app->navigator();
  // The splash may have routed already (a credential store that answers at once).
  if (auto* page = qobject_cast<MainPage*>(navigator->top())) {
    resumeUnfinishedSends(QPointer<QWidget>(page));
    return;
  }
  // The handler has to disconnect itself, but its handle exists only once connect has returned;
  // the shared pointer lets the lambda read the handle assigned afterwards.
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection =
      QObject::connect(navigator, &Navigator::topChanged, app, [connection](QWidget* top) {
        auto* page = qobject_cast<MainPage*>(top);
        if (!page) return;
        // Without this, each later return to the main page would start another resume and ask for
        // the password again.
        QObject::disconnect(*connection);
        resumeUnfinishedSends(QPointer<QWidget>(page));
      });
}

QCoro::Task<void> resumeUnfinishedSends(QPointer<QWidget> context) {
  // The caller above drops the returned task, so an exception leaving the coroutine would reach
  // nobody; it is caught and logged here.
  try {
    const auto unfinished = ops::unfinishedQueuedTransactions();
    // An empty queue ends here, before any message or password dialog is shown.
    if (unfinished.empty() || !context) co_return;
    const QString what = unfinished.size() == 1
                             ? QStringLiteral("A payment was cut short")
                             : QStringLiteral("%1 payments were cut short").arg(unfinished.size());
    SnackBar::show(context, what + QStringLiteral(": enter your password to finish sending"),
                   std::chrono::seconds(6));
    QWidget* dialogContext = context.data();
    std::optional<QString> password = co_await passwordDialog(dialogContext);
    const secret::WipeOnExit passwordWiped(password);
    if (!password) {
      qCInfo(logging::lcPayments, "unfinished payments left for the next start-up");
      co_return;
    }
    QString given = *password;
    const secret::WipeOnExit givenWiped(given);
    const std::vector<ops::ResumeOutcome> outcomes = co_await ops::resumeQueuedTransactions(
        electrum::clientDetails(), given, [](const ops::ResumeOutcome& o) {
          if (o.txid)
            qCInfo(logging::lcPayments, "resumed payment sent in transaction %s", o.txid->c_str());
          else
            qCWarning(logging::lcPayments, "a resumed payment was not sent: %s", o.error.c_str());
        });
    qCInfo(logging::lcPayments, "%zu unfinished payment(s) resumed", outcomes.size());
  } catch (const std::exception& e) {
    qCWarning(logging::lcPayments, "resuming the unfinished payments failed: %s", e.what());
  }
}

}  // namespace pellar::ui
