#pragma once

// The bank-code lookup: GET <base address>/v1/swifts/<code> on the lookup web service, with
// the service's API key in the "X-Api-Key" header. The base address and the key are settings
// (lookup/baseUrl, lookup/apiKey); the key is a credential and appears in no log and no error
// text. A found institution is not stored here: the user confirms it first.

#include <chrono>
#include <memory>

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>
#include <QUrl>

#include "wallet/records/records.h"

namespace pellar::data {

struct LookupService {
  QString baseUrl;  // scheme and host (a path is kept), with or without a final "/"
  QString apiKey;
  // Connection and transfer together; a lookup that takes longer fails.
  std::chrono::milliseconds timeout{20000};
};

// The service of the application's settings.
LookupService lookupService();

// The request address of a code: the base address, "/v1/swifts/" and the code with every
// character that could change the address ("/", "?", "#", "%", blanks, ...) percent-encoded.
// Throws pellar::Error when the base address is empty or not an http(s) address.
QUrl lookupUrl(const QString& baseUrl, const QString& code);

// What a reply says.
struct LookupReply {
  // Whether the reply object has a member "success" (its value is not examined).
  bool hasSuccess = false;
  // The institution of "data" when hasSuccess; null otherwise.
  std::shared_ptr<records::InstitutionDetails> institution;
};

// Reads a reply body: decoded by the character set its Content-Type declares (ISO-8859-1
// when none), then as JSON. Throws pellar::Error when the body is not a JSON object, the
// character set is unknown, or with "success": "data", its "bank", "country" or "city" is
// not an object, its "id" is not a text, or a detail is neither a text nor null.
LookupReply readLookupReply(const QByteArray& body, const QByteArray& contentType);

// The institution of `code` as the service knows it. A reply without "success" gives the
// institution stored locally under the code, or null. Throws pellar::Error on a failed
// request (no service configured, no connection, time-out) and on a reply of another shape
// (readLookupReply); the HTTP status is not examined.
QCoro::Task<std::shared_ptr<records::InstitutionDetails>> searchSwift(LookupService service,
                                                                      QString code);
QCoro::Task<std::shared_ptr<records::InstitutionDetails>> searchSwift(QString code);

}  // namespace pellar::data
