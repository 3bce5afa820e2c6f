/*
 * Locks and unlocks the default collection by blocking calls on the session bus, reporting
 * failures as text instead of throwing. Both operations first resolve the "default" alias to an
 * object path and stop if there is none. Unlocking then opens a session and puts its path into the
 * secret struct that carries the master password, so the struct's D-Bus type must be registered
 * before that call goes out.
 */
#include "secret_service_control.h"

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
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

// The order written here is the wire order of oayays: object path, two byte arrays, string.
// Reordering the fields changes the signature.
QDBusArgument& operator<<(QDBusArgument& argument, const DBusSecret& secret) {
  argument.beginStructure();
  argument << secret.session << secret.parameters << secret.value << secret.contentType;
  argument.endStructure();
  return argument;
}

// Must read in the order operator<< writes. No secret is read back here, but qDBusRegisterMetaType
// needs both operators.
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusSecret& secret) {
  argument.beginStructure();
  argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
  argument.endStructure();
  return argument;
}

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kPath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");

// Empty text means success. A timeout or an absent session bus also arrives as an error message,
// so both are covered.
QString errorText(const QDBusMessage& reply) {
  if (reply.type() == QDBusMessage::ErrorMessage)
    return reply.errorName() + ": " + reply.errorMessage();
  return {};
}

// One blocking call (plain messages: no introspection of the service).
QDBusMessage call(const QString& interface, const QString& method, const QVariantList& arguments) {
  QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, interface, method);
  message.setArguments(arguments);
  return QDBusConnection::sessionBus().call(message);
}

// Callers must test `error`, not the returned path: for an unset alias the service answers "/",
// which is returned along with the error.
QString defaultCollection(QString& error) {
  const QDBusMessage reply =
      call(kServiceInterface, QStringLiteral("ReadAlias"), {QStringLiteral("default")});
  error = errorText(reply);
  if (!error.isEmpty()) return {};
  // A reply without arguments gives an invalid variant and thus an empty path, which is reported
  // like a missing collection.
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
  // Lock takes a list of object paths, so the single collection is wrapped in one.
  const QList<QDBusObjectPath> objects{QDBusObjectPath(collection)};
  return errorText(call(kServiceInterface, QStringLiteral("Lock"), {QVariant::fromValue(objects)}));
}

QString unlockDefaultCollection() {
  qDBusRegisterMetaType<DBusSecret>();
  QString error;
  const QString collection = defaultCollection(error);
  if (!error.isEmpty()) return error;
  const QDBusMessage opened =
      call(kServiceInterface, QStringLiteral("OpenSession"),
           {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
  error = errorText(opened);
  if (!error.isEmpty()) return error;
  // The reply holds the negotiation output first and the session path second, hence index 1.
  const QDBusObjectPath session = opened.arguments().value(1).value<QDBusObjectPath>();
  // The throwaway password of scripts/with-secret-service.sh; it protects nothing.
  const DBusSecret master{
      session, {}, QByteArrayLiteral("throwaway"), QStringLiteral("text/plain")};
  // This interface belongs to GNOME Keyring and takes the password in the call, so no prompt
  // appears; other Secret Service providers do not offer it.
  return errorText(
      call(QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
           QStringLiteral("UnlockWithMasterPassword"),
           {QVariant::fromValue(QDBusObjectPath(collection)), QVariant::fromValue(master)}));
}

}  // namespace pellar::test
