#include "secret_service_control.h"

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QList>

namespace {

// The Secret Service's secret struct (oayays).
struct DBusSecret {
  QDBusObjectPath session;
  QByteArray parameters;
  QByteArray value;
  QString contentType;
};

}  // namespace

Q_DECLARE_METATYPE(DBusSecret)

namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const DBusSecret& secret) {
  argument.beginStructure();
  argument << secret.session << secret.parameters << secret.value << secret.contentType;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusSecret& secret) {
  argument.beginStructure();
  argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
  argument.endStructure();
  return argument;
}

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kPath = QStringLiteral("/org/freedesktop/secrets");

QString errorText(const QDBusMessage& reply) {
  if (reply.type() == QDBusMessage::ErrorMessage)
    return reply.errorName() + ": " + reply.errorMessage();
  return {};
}

QString defaultCollection(QString& error) {
  QDBusInterface service(kService, kPath, QStringLiteral("org.freedesktop.Secret.Service"),
                         QDBusConnection::sessionBus());
  const QDBusMessage reply = service.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
  error = errorText(reply);
  if (!error.isEmpty()) return {};
  const auto path = reply.arguments().value(0).value<QDBusObjectPath>().path();
  if (path.isEmpty() || path == "/") error = QStringLiteral("no default collection");
  return path;
}

}  // namespace

namespace pellar::test {

bool insideTestSecretService() {
  return qEnvironmentVariable("PELLAR_SECRET_SERVICE_INSIDE") == "1";
}

QString lockDefaultCollection() {
  QString error;
  const QString collection = defaultCollection(error);
  if (!error.isEmpty()) return error;
  QDBusInterface service(kService, kPath, QStringLiteral("org.freedesktop.Secret.Service"),
                         QDBusConnection::sessionBus());
  const QList<QDBusObjectPath> objects{QDBusObjectPath(collection)};
  return errorText(service.call(QStringLiteral("Lock"), QVariant::fromValue(objects)));
}

QString unlockDefaultCollection() {
  qDBusRegisterMetaType<DBusSecret>();
  QString error;
  const QString collection = defaultCollection(error);
  if (!error.isEmpty()) return error;
  QDBusInterface service(kService, kPath, QStringLiteral("org.freedesktop.Secret.Service"),
                         QDBusConnection::sessionBus());
  const QDBusMessage opened = service.call(QStringLiteral("OpenSession"), QStringLiteral("plain"),
                                           QVariant::fromValue(QDBusVariant(QString())));
  error = errorText(opened);
  if (!error.isEmpty()) return error;
  const QDBusObjectPath session = opened.arguments().value(1).value<QDBusObjectPath>();
  // The throwaway password of scripts/with-secret-service.sh; it protects nothing.
  const DBusSecret master{
      session, {}, QByteArrayLiteral("throwaway"), QStringLiteral("text/plain")};
  QDBusInterface internal(
      kService, kPath, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
      QDBusConnection::sessionBus());
  return errorText(internal.call(QStringLiteral("UnlockWithMasterPassword"),
                                 QVariant::fromValue(QDBusObjectPath(collection)),
                                 QVariant::fromValue(master)));
}

}  // namespace pellar::test
