// payments / serve: the ISO payments of an address as the local HTTP API serves them, and that
// API without the window. Both use the Electrum settings with their command-line overrides and
// the box files of the home folder (--home).
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>
#include <QCoreApplication>

#include "base/signals.h"
#include "cli/command.h"
#include "cli/terminal.h"
#include "core/common/diagnostics.h"
#include "core/common/error.h"
#include "wallet/api/api.h"
#include "wallet/api/routes.h"
#include "wallet/electrum/client_details.h"
#include "wallet/payments/payment_list.h"
#include "wallet/records/boxes.h"
#include "wallet/settings/settings.h"

namespace {

// The settings' overrides from this process's command line, and the box store of the home
// folder with the record types registered.
void prepareWallet() {
  pellar::settings::applyCommandLine(QCoreApplication::arguments());
  pellar::records::initialiseBoxStore(pellar::records::homeFolder());
}

quint16 portOption(const pellar::cli::Args& a) {
  const auto text = a.option("--port");
  if (!text) return pellar::api::Api::kDefaultPort;
  bool ok = false;
  const uint port = QString::fromStdString(*text).toUInt(&ok);
  if (!ok || port > 65535)
    throw pellar::cli::UsageError("--port takes a port number from 0 to 65535");
  return static_cast<quint16>(port);
}

// A positive whole number of a --name option, or `fallback` without one.
int countOption(const pellar::cli::Args& a, const std::string& name, int fallback) {
  const auto text = a.option(name);
  if (!text) return fallback;
  bool ok = false;
  const int value = QString::fromStdString(*text).toInt(&ok);
  if (!ok || value < 1) throw pellar::cli::UsageError(name + " takes a whole number from 1 on");
  return value;
}

// The HTTP limits a test or an operator may change: time-outs in milliseconds.
pellar::api::HttpLimits limitsOptions(const pellar::cli::Args& a) {
  pellar::api::HttpLimits limits;
  limits.idleTimeout = std::chrono::milliseconds(
      countOption(a, "--idle-timeout-ms", static_cast<int>(limits.idleTimeout.count())));
  limits.requestTimeout = std::chrono::milliseconds(
      countOption(a, "--request-timeout-ms", static_cast<int>(limits.requestTimeout.count())));
  limits.connections = countOption(a, "--max-connections", limits.connections);
  return limits;
}

// The list of the address's payments as CSV, with the confirmations at the server's tip.
QCoro::Task<std::string> paymentsCsv(std::string address) {
  std::vector<std::string> addresses{address};
  const pellar::payments::PaymentList list =
      co_await pellar::payments::loadPaymentList(pellar::electrum::clientDetails(), addresses);
  // Every payment of the history, also one without the BICs or accounts the table needs.
  co_return pellar::payments::toCsv(
      pellar::payments::rowsOf(list.payments, list.tip, nullptr, pellar::payments::Missing::empty));
}

PELLAR_CLI_COMMAND(pellar::cli::Command{
    {"payments"},
    "payments ADDRESS [--xml | --csv]",
    "print the ISO payments of ADDRESS exactly as the local API's JSON (or XML) route serves them, "
    "or (--csv) as the transactions screen exports its list",
    {"--xml", "--csv"},
    [](const pellar::cli::Args& a) {
      a.expectAtMost(1);
      const std::string address = a.at(0, "ADDRESS");
      if (a.flag("--xml") && a.flag("--csv"))
        throw pellar::cli::UsageError("--xml and --csv are two different answers: give one");
      const auto route = a.flag("--xml") ? pellar::api::Route::xml : pellar::api::Route::json;
      pellar::diagnostics::setSink({});
      prepareWallet();
      const std::string body = a.flag("--csv")
                                   ? pellar::cli::runSync(paymentsCsv(address))
                                   : pellar::cli::runSync(pellar::api::routeBody(
                                         pellar::electrum::clientDetails(), route, address));
      std::cout.write(body.data(), static_cast<std::streamsize>(body.size()));
      std::cout.flush();
      pellar::records::closeBoxStore();
      return 0;
    }});

PELLAR_CLI_COMMAND(pellar::cli::Command{
    {"serve"},
    "serve [--port N] [--idle-timeout-ms MS] [--request-timeout-ms MS] [--max-connections N] "
    "[--no-shared-fetch]",
    "run the local HTTP API on localhost (port 9000 unless given; 0 picks a free one) until "
    "SIGINT or SIGTERM; idle connections close after 15 s, a request or answer stalled for 10 s "
    "ends its connection, at most 256 connections are served at once; --no-shared-fetch makes "
    "every request fetch for itself (for measurements)",
    {"--no-shared-fetch"},
    [](const pellar::cli::Args& a) {
      a.expectAtMost(0);
      const quint16 port = portOption(a);
      const pellar::api::HttpLimits limits = limitsOptions(a);
      if (a.flag("--no-shared-fetch")) pellar::api::setFetchSharing(false);
      prepareWallet();
      int status = 0;
      {
        pellar::api::Api api(pellar::electrum::clientDetails(), limits);
        if (!api.listen(port)) {
          pellar::records::closeBoxStore();
          throw pellar::Error("Cannot listen on localhost port " + std::to_string(port) +
                              " (127.0.0.1 or ::1): another program holds it.");
        }
        if (!pellar::base::quitOnSignals(*QCoreApplication::instance()))
          throw pellar::Error("Cannot watch for the stop signals.");
        std::cout << api.servingLine().toStdString() << std::endl;
        status = QCoreApplication::exec();
      }
      pellar::records::closeBoxStore();
      return status;
    }});

}  // namespace
