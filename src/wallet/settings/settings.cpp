/*
 * Settings resolve through value(), which consults the command-line overrides held in one
 * process-wide object, then the INI file, then the caller's default. applyCommandLine fills that
 * object and has to run before the getters it should affect, since it also decides which file
 * openSettings opens. Saving a server and reading or storing a fingerprint bypass the override
 * values and work on the INI file directly; both writers end in syncOrThrow, so a failed write
 * surfaces as an exception.
 */
#include "wallet/settings/settings.h"

#include <map>
#include <memory>

#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include "core/common/error.h"

namespace pellar::settings {
namespace {

// Option name -> INI key it overrides ("" for --settings, which names the file itself).
const std::map<QString, QString>& options() {
  static const std::map<QString, QString> table = {
      {"--home", "home"},
      {"--electrum-host", "electrum/host"},
      {"--electrum-port", "electrum/port"},
      {"--electrum-cert", "electrum/certificate"},
      {"--explorer", "explorer/baseUrl"},
      {"--lookup-url", "lookup/baseUrl"},
      {"--settings", ""},
  };
  return table;
}

struct Overrides {
  QString file;                       // --settings, empty for the default file
  std::map<QString, QString> values;  // INI key -> value
};

// Built on first use and shared by the whole process without a lock, so applyCommandLine must not
// run while another thread reads a setting.
Overrides& overrides() {
  static Overrides state;
  return state;
}

std::unique_ptr<QSettings> openSettings() {
  const auto& file = overrides().file;
  if (!file.isEmpty()) return std::make_unique<QSettings>(file, QSettings::IniFormat);
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "PellarX",
                                     "PellarX");
}

// An override wins without the file being opened: with --electrum-host=a given and electrum/host=b
// stored, the result is "a". A key that is stored but empty yields the empty text, not the
// fallback.
QString value(const QString& key, const QString& fallback) {
  const auto& values = overrides().values;
  if (auto it = values.find(key); it != values.end()) return it->second;
  auto store = openSettings();
  if (!store->contains(key)) return fallback;
  // An INI value with a comma reads back as a list; the setting is the whole text.
  const QVariant stored = store->value(key);
  if (stored.typeId() == QMetaType::QStringList) return stored.toStringList().join(',');
  return stored.toString();
}

// Parses a port; 0 when it is not a number in 1..65535.
quint16 parsePort(const QString& text) {
  bool ok = false;
  // Parsing into the wider uint lets the range test catch "70000", which would wrap to 4464 if
  // cast straight to 16 bits; "-1" and "abc" already fail in toUInt.
  const uint port = text.trimmed().toUInt(&ok, 10);
  if (!ok || port == 0 || port > 65535) return 0;
  return static_cast<quint16>(port);
}

}  // namespace

void applyCommandLine(const QStringList& args) {
  // Options gather in a local object that replaces the shared one only after the loop, so a throw
  // halfway leaves the earlier overrides whole.
  Overrides next;
  for (qsizetype i = 0; i < args.size(); ++i) {
    QString name = args[i];
    QString given;
    bool inlineValue = false;
    if (const auto eq = name.indexOf('='); name.startsWith("--") && eq > 0) {
      given = name.mid(eq + 1);
      name = name.left(eq);
      inlineValue = true;
    }
    const auto it = options().find(name);
    if (it == options().end()) continue;
    if (!inlineValue) {
      if (i + 1 >= args.size()) throw Error("Missing value for " + name.toStdString());
      given = args[++i];
    }
    if (given.isEmpty()) throw Error("Missing value for " + name.toStdString());
    if (name == "--electrum-port" && parsePort(given) == 0)
      throw Error("Invalid port for --electrum-port: " + given.toStdString());
    if (it->second.isEmpty())
      next.file = given;
    else
      next.values[it->second] = given;
  }
  overrides() = std::move(next);
}

QString settingsFile() {
  return openSettings()->fileName();
}

QString homeFolder() {
  return value("home", QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

QString defaultElectrumCertificate() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         "/pellar-devnet/cert.pem";
}

ElectrumServer electrumServer() {
  ElectrumServer server;
  server.host = value("electrum/host", "localhost");
  const QString port = value("electrum/port", QString::number(kDefaultElectrumPort));
  server.port = parsePort(port);
  if (server.port == 0) throw Error("Invalid Electrum port in the settings: " + port.toStdString());
  server.certificate = value("electrum/certificate", defaultElectrumCertificate());
  return server;
}

QString explorerBaseUrl() {
  return value("explorer/baseUrl", {});
}

QString lookupBaseUrl() {
  return value("lookup/baseUrl", {});
}

QString lookupApiKey() {
  return value("lookup/apiKey", {});
}

namespace {

// setValue changes only what QSettings holds in memory; sync() writes it out, and status() has to
// be asked because QSettings reports a failure without throwing.
void syncOrThrow(QSettings& store) {
  store.sync();
  if (store.status() != QSettings::NoError)
    throw Error("Cannot write the settings file " + store.fileName().toStdString());
}

// One INI key per server; QSettings escapes what a key cannot hold (the colons of IPv6).
QString trustKey(const QString& host, quint16 port) {
  // Lower-casing makes "Node" and "node" share one entry, while each port has its own: ("Node",
  // 50002) becomes "trustedServers/node:50002".
  return "trustedServers/" + host.toLower() + ":" + QString::number(port);
}

}  // namespace

void saveElectrumServer(const QString& host, quint16 port) {
  // Blanks at the ends are dropped, while one inside is refused: " host " is saved as "host", but
  // "my host" throws.
  const QString trimmed = host.trimmed();
  if (trimmed.isEmpty()) throw Error("The server's host is empty");
  if (trimmed.contains(QRegularExpression(QStringLiteral("\\s"))))
    throw Error("The server's host holds a blank");
  if (port == 0) throw Error("The server's port must be a number from 1 to 65535");
  auto store = openSettings();
  store->setValue("electrum/host", trimmed);
  store->setValue("electrum/port", static_cast<int>(port));
  syncOrThrow(*store);
}

bool electrumServerOverridden() {
  const auto& values = overrides().values;
  return values.count("electrum/host") || values.count("electrum/port");
}

// A key that was never stored reads as an invalid QVariant, whose toString() is the empty text.
QString acceptedFingerprint(const QString& host, quint16 port) {
  auto store = openSettings();
  return store->value(trustKey(host, port)).toString();
}

void setAcceptedFingerprint(const QString& host, quint16 port, const QString& fingerprint) {
  static const QRegularExpression form(QStringLiteral("^sha256:[0-9a-f]{64}$"));
  if (!form.match(fingerprint).hasMatch())
    throw Error("A certificate fingerprint is \"sha256:\" and 64 lower-case hex digits");
  auto store = openSettings();
  store->setValue(trustKey(host, port), fingerprint);
  syncOrThrow(*store);
}

}  // namespace pellar::settings
