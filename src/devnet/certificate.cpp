/*
 * Supplies the TLS key and self-signed certificate for a server on localhost, keeping both as PEM
 * files in one folder. loadOrCreateIdentity() first looks for the pair on disk, checks that each
 * file parses and that they belong together, and returns them while the certificate has more than
 * a day left. Otherwise it builds a new pair in memory with OpenSSL, writes the key and then the
 * certificate, and turns the same PEM text into Qt objects. Problems it detects are thrown as
 * Error, mostly with advice on which files to remove.
 */
#include "devnet/certificate.h"

#include <memory>
#include <string>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "core/common/error.h"

namespace pellar::devnet {
namespace {

// Turns an OpenSSL free function into a stateless deleter type, so each unique_ptr below releases
// its object on every path, including when fail() throws halfway through building the certificate.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

constexpr const char* kCertName = "cert.pem";
constexpr const char* kKeyName = "key.pem";
// Ten years of 365 days, 315,360,000 seconds, which still fits where long has 32 bits.
constexpr long kValiditySeconds = 10L * 365 * 24 * 3600;

[[noreturn]] void fail(const std::string& what) {
  throw Error(what);
}

QByteArray bioContents(BIO* bio) {
  char* data = nullptr;
  // The BIO keeps ownership of the buffer that data points to; the QByteArray copies it, so the
  // result outlives the BIO.
  long len = BIO_get_mem_data(bio, &data);
  return QByteArray(data, static_cast<qsizetype>(len));
}

void addExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are the same certificate because it signs itself. The "hash" key identifier
  // is computed from the subject's public key, so the key must be set before extensions are added.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  // X509_add_ext stores a copy, so ext is still ours to free; -1 appends it after the existing
  // extensions.
  if (!ext || X509_add_ext(cert, ext.get(), -1) != 1) fail("cannot build the TLS certificate");
}

struct PemPair {
  QByteArray certificate;
  QByteArray key;
};

// A P-256 key and a self-signed certificate naming localhost (and 127.0.0.1, where the
// server listens).
PemPair makeSelfSigned() {
  PKeyPtr key(EVP_EC_gen("P-256"));
  if (!key) fail("cannot make a TLS key");
  X509Ptr cert(X509_new());
  if (!cert) fail("cannot build the TLS certificate");
  // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);

  // BN_bin2bn reads big-endian, so serial[0] holds the sign bit of the encoded number: 0xC3
  // becomes 0x43 and the rest stays random.
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) fail("no secure random source for the certificate");
  serial[0] &= 0x7F;  // a positive serial number
  BnPtr bn(BN_bin2bn(serial, sizeof serial, nullptr));
  if (!bn || !BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert.get())))
    fail("cannot build the TLS certificate");

  // Starting an hour in the past lets a client whose clock runs slightly behind accept a
  // certificate made just now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValiditySeconds);
  X509_set_pubkey(cert.get(), key.get());
  // This pointer belongs to the certificate, so the entries are added in place and nothing is
  // freed here. The issuer is copied from it afterwards and must therefore follow both entries.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("pellar-devnet"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert.get(), NID_ext_key_usage, "serverAuth");
  addExtension(cert.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  addExtension(cert.get(), NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers every field and extension set above.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) fail("cannot sign the TLS certificate");

  BioPtr certBio(BIO_new(BIO_s_mem()));
  BioPtr keyBio(BIO_new(BIO_s_mem()));
  if (!certBio || !keyBio || PEM_write_bio_X509(certBio.get(), cert.get()) != 1 ||
      PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    fail("cannot encode the TLS certificate");
  return {bioContents(certBio.get()), bioContents(keyBio.get())};
}

// True when the PEM private key belongs to the PEM certificate.
bool keyMatches(const QByteArray& certPem, const QByteArray& keyPem) {
  // The memory BIOs read the arrays in place without copying, so both arrays must outlive them.
  // Text that does not parse counts as no match.
  BioPtr certBio(BIO_new_mem_buf(certPem.constData(), static_cast<int>(certPem.size())));
  BioPtr keyBio(BIO_new_mem_buf(keyPem.constData(), static_cast<int>(keyPem.size())));
  if (!certBio || !keyBio) return false;
  X509Ptr cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
  PKeyPtr key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  return cert && key && X509_check_private_key(cert.get(), key.get()) == 1;
}

// QSslKey has to be told the algorithm, so the key is parsed once with OpenSSL to learn it. Opaque
// stands both for text that does not parse and for a key type not listed here, and
// loadOrCreateIdentity() refuses either.
QSsl::KeyAlgorithm algorithmOf(const QByteArray& keyPem) {
  BioPtr bio(BIO_new_mem_buf(keyPem.constData(), static_cast<int>(keyPem.size())));
  PKeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) return QSsl::Opaque;
  switch (EVP_PKEY_get_base_id(key.get())) {
    case EVP_PKEY_EC:
      return QSsl::Ec;
    case EVP_PKEY_RSA:
      return QSsl::Rsa;
    case EVP_PKEY_DSA:
      return QSsl::Dsa;
    default:
      return QSsl::Opaque;
  }
}

void writeAtomically(const QString& path, const QByteArray& data, bool secret) {
  // QSaveFile collects the data in a temporary file that replaces the target on commit, so a
  // failed write leaves an earlier file as it was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    fail("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
  // Permissions are narrowed before any data is written, so the key's bytes go into a file already
  // limited to its owner.
  if (secret) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  if (file.write(data) != data.size() || !file.commit())
    fail("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
}

QByteArray readWhole(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    fail("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
  return file.readAll();
}

TlsIdentity fromPem(const QString& certPath, const QString& keyPath, const QByteArray& certPem,
                    const QByteArray& keyPem) {
  // Does no checking of its own: unusable PEM gives null Qt objects, which the caller tests for.
  TlsIdentity id;
  id.certificatePath = certPath;
  id.keyPath = keyPath;
  id.certificate = QSslCertificate(certPem, QSsl::Pem);
  id.key = QSslKey(keyPem, algorithmOf(keyPem), QSsl::Pem, QSsl::PrivateKey);
  id.fingerprint = fingerprintOf(id.certificate);
  return id;
}

}  // namespace

QString defaultCertificateDir() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/pellar-devnet";
}

QString fingerprintOf(const QSslCertificate& certificate) {
  return "sha256:" + QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex());
}

TlsIdentity loadOrCreateIdentity(const QString& dir) {
  QDir folder(dir);
  const QString certPath = folder.absoluteFilePath(kCertName);
  const QString keyPath = folder.absoluteFilePath(kKeyName);
  const bool haveCert = QFileInfo::exists(certPath);
  const bool haveKey = QFileInfo::exists(keyPath);
  const std::string advice = " (remove " + certPath.toStdString() + " and " +
                             keyPath.toStdString() + " to make a new certificate)";

  // One file alone may still matter to the user, so it is reported rather than overwritten.
  if (haveCert != haveKey)
    fail("found only one of " + certPath.toStdString() + " and " + keyPath.toStdString() + advice);

  // The checks run from single file to pair so that the message names the file at fault. They come
  // before the expiry test, so a pair is replaced only when it is sound but old: with 20 hours
  // left it is made anew, with three days left it is returned.
  if (haveCert) {
    const QByteArray certPem = readWhole(certPath);
    const QByteArray keyPem = readWhole(keyPath);
    QSslCertificate cert(certPem, QSsl::Pem);
    if (cert.isNull()) fail(certPath.toStdString() + " is not a PEM certificate" + advice);
    if (algorithmOf(keyPem) == QSsl::Opaque)
      fail(keyPath.toStdString() + " is not a PEM private key" + advice);
    if (!keyMatches(certPem, keyPem))
      fail(keyPath.toStdString() + " does not belong to " + certPath.toStdString() + advice);
    // An expired certificate is ours to replace: it was made by this program.
    if (cert.expiryDate() > QDateTime::currentDateTimeUtc().addDays(1)) {
      TlsIdentity id = fromPem(certPath, keyPath, certPem, keyPem);
      if (id.key.isNull()) fail(keyPath.toStdString() + " cannot be used for TLS" + advice);
      return id;
    }
  }

  if (!folder.exists()) {
    if (!QDir().mkpath(folder.absolutePath()))
      fail("cannot create the folder " + folder.absolutePath().toStdString());
    // Applies only to a folder created here; an existing one keeps its permissions.
    QFile::setPermissions(folder.absolutePath(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  const PemPair pem = makeSelfSigned();
  // Key first: a certificate on disk always has its key beside it.
  writeAtomically(keyPath, pem.key, true);
  writeAtomically(certPath, pem.certificate, false);
  // Built from the PEM text in memory, the same bytes just written, so the files are not read
  // back.
  TlsIdentity id = fromPem(certPath, keyPath, pem.certificate, pem.key);
  if (id.certificate.isNull() || id.key.isNull()) fail("cannot load the new TLS certificate");
  id.created = true;
  return id;
}

}  // namespace pellar::devnet
