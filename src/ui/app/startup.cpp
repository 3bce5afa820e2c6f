#include "ui/app/startup.h"

#include <clocale>
#include <cstdio>
#include <memory>

#include <qcoro/qcorotimer.h>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "core/common/error.h"
#include "ui/app/api_listener.h"
#include "ui/app/damaged_box_notice.h"
#include "ui/app/resume_sends.h"
#include "ui/app/window_manager.h"
#include "ui/shell/my_app.h"
#include "ui/widgets/fatal.h"
#include "wallet/logging/logging.h"
#include "wallet/records/boxes.h"
#include "wallet/security/core_dumps.h"
#include "wallet/settings/settings.h"

namespace pellar::ui {

namespace {

constexpr char kApiPortOption[] = "--api-port";

void printLine(const QString& line) {
  std::fputs(line.toUtf8().constData(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

quint16 apiPortFromArguments(const QStringList& arguments) {
  std::optional<QString> value;
  const QString option = QString::fromLatin1(kApiPortOption);
  for (int i = 0; i < arguments.size(); ++i) {
    const QString& arg = arguments.at(i);
    if (arg == option) {
      if (i + 1 >= arguments.size()) throw Error("--api-port needs a port number");
      value = arguments.at(++i);
    } else if (arg.startsWith(option + QLatin1Char('='))) {
      value = arg.mid(option.size() + 1);
    }
  }
  if (!value) return kApiPort;
  bool ok = false;
  const uint port = value->toUInt(&ok, 10);
  if (!ok || port > 65535) throw Error("--api-port needs a port number from 0 to 65535");
  return static_cast<quint16>(port);
}

QCoro::Task<StartupResult> startup(QWidget* view, StartupOptions options) {
  QPointer<QWidget> guard(view);
  // Numbers written into JSON, XML, requests and files never follow the user's locale (the
  // toolkit took it from the environment); what the screens show is formatted by QLocale.
  std::setlocale(LC_NUMERIC, "C");
  auto console = options.console ? options.console : printLine;

  // 1. Let the event loop turn once, so that the window and the platform services are up.
  co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  if (!guard) co_return {};

  quint16 port = kApiPort;
  ApiListener* listener = nullptr;
  try {
    settings::applyCommandLine(options.arguments);
    port = apiPortFromArguments(options.arguments);
    // 2. The API object holds the Electrum server its requests use.
    listener = new ApiListener(view);
  } catch (const std::exception& e) {
    showFatal(view, QString::fromUtf8(e.what()), kExitStartupFailed);
    co_return {};
  }

  // 3. The listener serves from here on.
  if (listener->bind(port) == 0) {
    delete listener;
    showFatal(view, QString::fromLatin1(kApiPortTakenMessage).arg(port), kExitApiPortTaken);
    co_return {};
  }
  // 4.
  console(listener->servingLine());

  // 5, 6. The box store in the home folder, with the record types in their fixed order.
  try {
    records::initialiseBoxStore(records::homeFolder());
    // A box repaired on opening (now or later) is told to the user with its kept copy.
    QPointer<QWidget> context(view);
    records::boxStore().setRecoverySink([context](const store::Damage& damage) {
      if (context) showDamagedBoxNotice(context, damage);
    });
  } catch (const std::exception& e) {
    if (!reportIfFatal(view, e)) showFatal(view, QString::fromUtf8(e.what()), kExitStartupFailed);
    co_return {};
  }

  // 7. Window size.
  std::unique_ptr<WindowManager> ownManager;
  WindowManager* manager = options.windowManager;
  if (!manager) {
    ownManager = std::make_unique<WidgetWindowManager>(view->window());
    manager = ownManager.get();
  }
  applyWindowSizeRule(*manager);

  // 8. The root application fills the view.
  auto* app = new MyApp(view);
  if (!view->layout()) {
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  view->layout()->addWidget(app);
  // Payments cut short by the last run are finished once the main page shows.
  resumeUnfinishedSendsOnMainPage(app);
  app->show();
  co_return StartupResult{listener, app};
}

bool startApplication(QWidget* view, QStringList arguments) {
  if (!view) return false;
  // The program opens account keys: none of them may end up in a core dump.
  security::disableCoreDumps();
  logging::routeDiagnostics();
  StartupOptions options;
  options.arguments = std::move(arguments);
  startup(view, std::move(options));
  return true;
}

}  // namespace pellar::ui
