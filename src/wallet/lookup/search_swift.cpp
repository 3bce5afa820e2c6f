/*
 * Looks up an institution by its bank code over HTTP. searchSwift builds the address with
 * lookupUrl, sends one GET request and passes the body to readLookupReply, which either extracts
 * the details or reports that the reply has no "success" member. In that second case the answer
 * comes from institutionDetails instead. Bad settings, a failed request and a malformed reply all
 * end in an Error and do not use that fallback.
 */
#include "wallet/lookup/search_swift.h"

#include <optional>
#include <string>

#include <qcoro/qcorosignal.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>

#include "core/common/error.h"
#include "wallet/records/boxes.h"
#include "wallet/settings/settings.h"

namespace pellar::data {

namespace {

constexpr char kPath[] = "/v1/swifts/";

[[noreturn]] void fail(const QString& why) {
  throw Error("The bank-code lookup failed: " + why.toStdString());
}

// The charset parameter of a Content-Type value, or empty.
QByteArray charsetOf(const QByteArray& contentType) {
  // Matches a whole parameter name, at the start or after a semicolon, with optional quotes:
  // application/json; charset="utf-8" gives utf-8. Being static, the pattern is built once.
  static const QRegularExpression pattern(
      QStringLiteral("(?:^|;)\\s*charset\\s*=\\s*\"?([^\";\\s]+)\"?"),
      QRegularExpression::CaseInsensitiveOption);
  const auto match = pattern.match(QString::fromLatin1(contentType));
  return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

QJsonObject objectMember(const QJsonObject& parent, const char* name, const char* where) {
  // A missing member reads as undefined, which is not an object either, so absence and a wrong
  // type give the same message.
  const QJsonValue value = parent.value(QLatin1String(name));
  if (!value.isObject())
    fail(QStringLiteral("the reply's %1 has no object \"%2\"")
             .arg(QLatin1String(where), QLatin1String(name)));
  return value.toObject();
}

// A detail that may be a text or null (or missing).
std::optional<std::string> textMember(const QJsonObject& parent, const char* name,
                                      const char* where) {
  const QJsonValue value = parent.value(QLatin1String(name));
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  if (!value.isString())
    fail(QStringLiteral("\"%2\" of the reply's %1 is neither a text nor null")
             .arg(QLatin1String(where), QLatin1String(name)));
  return value.toString().toStdString();
}

}  // namespace

// The time-out is not set here and keeps the default of LookupService.
LookupService lookupService() {
  LookupService service;
  service.baseUrl = settings::lookupBaseUrl();
  service.apiKey = settings::lookupApiKey();
  return service;
}

QUrl lookupUrl(const QString& baseUrl, const QString& code) {
  if (baseUrl.trimmed().isEmpty()) {
    throw Error(
        "The bank-code lookup service is not configured: set lookup/baseUrl in the settings");
  }
  // kPath brings its own leading slash, so a base path of "/api//" is cut to "/api" and gives
  // "/api/v1/swifts/" before the code.
  QString base = baseUrl.trimmed();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  const QUrl parsed(base, QUrl::StrictMode);
  // A query or fragment must be refused because the path is appended as plain text and would
  // become part of it.
  if (!parsed.isValid() ||
      (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https")) ||
      parsed.host().isEmpty() || parsed.hasQuery() || parsed.hasFragment()) {
    throw Error("The bank-code lookup service address is not an http(s) address: " +
                base.toStdString());
  }
  // Encodes reserved characters too, so "AB/C" becomes "AB%2FC" and stays one path segment. The
  // address is then put together from encoded bytes, which keeps the "%" from being encoded again.
  const QByteArray encoded = QUrl::toPercentEncoding(code);
  return QUrl::fromEncoded(parsed.toEncoded() + kPath + encoded, QUrl::StrictMode);
}

LookupReply readLookupReply(const QByteArray& body, const QByteArray& contentType) {
  QByteArray charset = charsetOf(contentType);
  if (charset.isEmpty()) charset = "ISO-8859-1";
  QStringDecoder decoder(charset.constData());
  if (!decoder.isValid())
    fail(QStringLiteral("unknown character set %1").arg(QLatin1String(charset)));
  // The decoder converts only when its result is assigned to a QString, so the type must be
  // spelled out here and hasError() asked afterwards.
  const QString text = decoder.decode(body);
  if (decoder.hasError())
    fail(QStringLiteral("the reply is not valid %1").arg(QLatin1String(charset)));

  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isObject())
    fail(QStringLiteral("the reply is not a JSON object"));
  const QJsonObject reply = document.object();

  LookupReply result;
  // Only the presence of "success" counts, not its value: with "success": false the data below is
  // still required. When it is missing, the institution stays null and the caller must look at
  // hasSuccess first.
  result.hasSuccess = reply.contains(QLatin1String("success"));
  if (!result.hasSuccess) return result;

  // All four objects must exist, even though most of the details inside them may be null or
  // missing; only "id" must be a text.
  const QJsonObject data = objectMember(reply, "data", "body");
  const QJsonObject bank = objectMember(data, "bank", "data");
  const QJsonObject country = objectMember(data, "country", "data");
  const QJsonObject city = objectMember(data, "city", "data");
  const QJsonValue id = data.value(QLatin1String("id"));
  if (!id.isString()) fail(QStringLiteral("\"id\" of the reply's data is not a text"));

  result.institution = std::make_shared<records::InstitutionDetails>(
      id.toString().toStdString(), textMember(bank, "name", "bank"),
      textMember(data, "address", "data"), textMember(data, "postcode", "data"),
      textMember(city, "name", "city"), textMember(country, "id", "country"));
  return result;
}

// The parameters are taken by value so that they live in the coroutine's frame; `code` is still
// needed after the wait.
QCoro::Task<std::shared_ptr<records::InstitutionDetails>> searchSwift(LookupService service,
                                                                      QString code) {
  QNetworkRequest request(lookupUrl(service.baseUrl, code));
  request.setRawHeader("Accept", "application/json");
  request.setRawHeader("X-Api-Key", service.apiKey.toUtf8());
  request.setTransferTimeout(static_cast<int>(service.timeout.count()));
  // The request carries the API key in a header, so redirects are followed only within the same
  // scheme, host and port.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::SameOriginRedirectPolicy);

  // Owns the reply and lives in the coroutine's frame, so everything needed from the reply must be
  // read before returning.
  QNetworkAccessManager manager;
  QPointer<QNetworkReply> reply = manager.get(request);
  // A reply that has already finished will not emit the signal again, and waiting for it would
  // never end.
  if (!reply->isFinished()) {
    auto finished = qCoro(reply.data(), &QNetworkReply::finished);
    co_await finished;
  }
  // The QPointer turns null if the reply was destroyed during the wait.
  if (!reply) fail(QStringLiteral("the request was cancelled"));
  // Deletion waits for the event loop; as nothing below suspends, the reply can still be read.
  reply->deleteLater();

  // Once the server has answered, its body is read whatever the status; without an answer
  // (no connection, time-out, TLS failure) the request failed.
  const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
  if (!answered) fail(reply->errorString());
  const QByteArray body = reply->readAll();

  const LookupReply answer = readLookupReply(body, reply->rawHeader("Content-Type"));
  if (answer.hasSuccess) co_return answer.institution;
  co_return institutionDetails::getInstitutionDetails(code.toStdString());
}

QCoro::Task<std::shared_ptr<records::InstitutionDetails>> searchSwift(QString code) {
  // Named arguments: g++ 12 mishandles temporaries in a co_await expression whose coroutine
  // ends in an exception after suspending.
  const LookupService service = lookupService();
  co_return co_await searchSwift(service, code);
}

}  // namespace pellar::data
