#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace pellar::devnet {

// The server's TLS identity: a self-signed certificate for "localhost" and its private key.
// The certificate is what a wallet pins; the key never leaves the key file.
struct TlsIdentity {
  QSslCertificate certificate;
  QSslKey key;
  QString certificatePath;  // PEM file a client can pin
  QString keyPath;
  QString fingerprint;   // "sha256:" + hex SHA-256 of the certificate's DER form
  bool created = false;  // made now rather than loaded
};

// Folder of the certificate when no other is given: "pellar-devnet" in the user's data folder.
QString defaultCertificateDir();

// Loads cert.pem and key.pem from `dir`, or makes and writes a fresh pair when neither exists
// or the certificate has expired (or expires within a day). Files that exist but cannot be
// used (unreadable, not PEM, key not matching the certificate, only one of the two) are left
// untouched and fail with pellar::Error saying what is wrong.
TlsIdentity loadOrCreateIdentity(const QString& dir);

// "sha256:" followed by the lower-case hex SHA-256 of the certificate's DER form.
QString fingerprintOf(const QSslCertificate& certificate);

}  // namespace pellar::devnet
