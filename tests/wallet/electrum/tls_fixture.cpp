/*
 * Builds throwaway certificates with OpenSSL and runs loopback servers on Qt's event loop for the
 * client tests. An identity is made as PEM text and then imported into Qt types, which
 * ScriptedServer presents to its clients. Incoming bytes are cut into lines, recorded, and
 * answered either at once or by the test's callback. The servers make progress just while an event
 * loop runs, which is what spin and spinUntil provide.
 */
#include "tls_fixture.h"

#include "support/test_data.h"

#include <fstream>
#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSslConfiguration>
#include <QTimer>

namespace pellar::test {
namespace {

// The free function is part of the type, so the unique_ptr aliases below need no deleter argument.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("OpenSSL failed: ") + what);
}

// The BIO keeps ownership of its buffer, so the bytes are copied out before it is freed.
std::string drain(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(size));
}

// The context gives OpenSSL the certificate and its issuer, from which the key identifiers are
// worked out. The certificate's public key must therefore be set before this is called.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "extension");
  // X509_add_ext stores a copy, so the extension made here still has to be freed.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

}  // namespace

// toHex gives lowercase digits, so the result is the prefix and 64 lowercase hex digits.
QString TlsIdentity::fingerprint() const {
  return "sha256:" +
         QString::fromLatin1(
             QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256).toHex());
}

TlsIdentity makeIdentity(const std::string& commonName, const std::string& names,
                         const TlsIdentity* issuer, bool isAuthority) {
  PKey key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key");
  Cert cert(X509_new());
  // The version field counts from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the serial below 2^63, so its signed DER form fits in eight bytes.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Validity starts an hour ago and ends a day from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);

  Cert issuerCert;
  PKey issuerKey;
  if (issuer) {
    Bio cb(BIO_new_mem_buf(issuer->certificatePem.data(),
                           static_cast<int>(issuer->certificatePem.size())));
    issuerCert.reset(PEM_read_bio_X509(cb.get(), nullptr, nullptr, nullptr));
    Bio kb(BIO_new_mem_buf(issuer->keyPem.data(), static_cast<int>(issuer->keyPem.size())));
    issuerKey.reset(PEM_read_bio_PrivateKey(kb.get(), nullptr, nullptr, nullptr));
    check(issuerCert && issuerKey, "issuer");
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert.get()));
  } else {
    X509_set_issuer_name(cert.get(), name);
  }
  X509* signer = issuer ? issuerCert.get() : cert.get();
  // The authority identifier is taken from the signer's certificate. When that is this same
  // certificate, its subject identifier must already be in place, hence the order.
  addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  if (isAuthority) {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(cert.get(), signer, NID_basic_constraints, "CA:FALSE");
    addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
  }
  if (!names.empty()) addExtension(cert.get(), signer, NID_subject_alt_name, names);
  // The signature covers the names, dates and extensions, so it comes after them. X509_sign
  // returns the signature's size, or 0 on failure.
  check(X509_sign(cert.get(), issuer ? issuerKey.get() : key.get(), EVP_sha256()) > 0, "sign");

  Bio certOut(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(certOut.get(), cert.get());
  Bio keyOut(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);

  TlsIdentity id;
  id.certificatePem = drain(certOut.get());
  id.keyPem = drain(keyOut.get());
  id.certificate = QSslCertificate(QByteArray::fromStdString(id.certificatePem), QSsl::Pem);
  id.key = QSslKey(QByteArray::fromStdString(id.keyPem), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
  check(!id.certificate.isNull() && !id.key.isNull(), "Qt import");
  return id;
}

ScriptedServer::ScriptedServer(const TlsIdentity& identity) {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setLocalCertificate(identity.certificate);
  config.setPrivateKey(identity.key);
  // The server does not ask the client for a certificate.
  config.setPeerVerifyMode(QSslSocket::VerifyNone);
  server_.setSslConfiguration(config);
  // QSslServer queues a connection once its handshake has succeeded, so the connections counter
  // leaves out failed handshakes.
  QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
    while (server_.hasPendingConnections()) {
      auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection());
      if (!socket) continue;
      ++connections;
      socket_ = socket;
      // A half line from the previous connection must not be joined to the new one's first line.
      // The lines and received records are kept across connections.
      pending_.clear();
      QObject::connect(socket, &QIODevice::readyRead, this, [this, socket] {
        // Data on an older connection is ignored once a newer one has taken its place.
        if (socket != socket_) return;
        readLines();
      });
    }
  });
  // Port 0 lets the system choose a free port, which can be read back after listening.
  if (!server_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("listen failed");
  port_ = server_.serverPort();
}

void ScriptedServer::stopReading() {
  reading_ = false;
  // Without a limit Qt would go on moving bytes from the kernel into its own buffer. With one,
  // that buffer fills and the pressure reaches the client.
  if (socket_) socket_->setReadBufferSize(16 * 1024);
}

void ScriptedServer::readLines() {
  if (!reading_) return;
  const QByteArray data = socket_->readAll();
  received.append(data.constData(), static_cast<size_t>(data.size()));
  pending_.append(data.constData(), static_cast<size_t>(data.size()));
  size_t lf;
  // One read may hold several lines or part of one: from "a\nb", "a" is handled and "b" waits for
  // its line feed.
  while ((lf = pending_.find('\n')) != std::string::npos) {
    std::string line = pending_.substr(0, lf);
    pending_.erase(0, lf + 1);
    lines.push_back(line);
    // With exceptions off, malformed text gives a discarded value. It is not an object, so it goes
    // on to onRequest.
    const auto request = nlohmann::json::parse(line, nullptr, false);
    if (answerVersion && request.is_object() && request.value("method", "") == "server.version") {
      send(result(request["id"].get<int64_t>(), R"(["ScriptedServer 1.0","1.4"])"));
      continue;
    }
    if (onRequest) onRequest(*this, request);
  }
}

void ScriptedServer::send(const std::string& bytes) {
  if (socket_) socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
}

void ScriptedServer::sendInPieces(std::vector<std::string> pieces, std::chrono::milliseconds gap) {
  // Returns at once. With a gap of 50 ms, three pieces are due after 0, 50 and 100 ms, each sent
  // on the connection current at that time.
  for (size_t i = 0; i < pieces.size(); ++i)
    QTimer::singleShot(gap * static_cast<int>(i), this, [this, piece = pieces[i]] {
      send(piece);
      if (socket_) socket_->flush();
    });
}

void ScriptedServer::closeConnection() {
  if (socket_) socket_->disconnectFromHost();
}

std::string ScriptedServer::result(int64_t id, const std::string& resultJson) {
  // resultJson is inserted as it stands, so it must already be valid JSON.
  return "{\"jsonrpc\":\"2.0\",\"result\":" + resultJson + ",\"id\":" + std::to_string(id) + "}\n";
}

namespace {
// A "kB" figure of /proc/self/status, in bytes.
size_t statusBytes(const std::string& field) {
  const long kib = test::processStatusKiB(getpid(), field);
  if (kib < 0) throw std::runtime_error("no " + field + " in /proc/self/status");
  return static_cast<size_t>(kib) * 1024;
}
}  // namespace

PeakMemory::PeakMemory() {
  // "5" resets the peak resident size to the current one.
  std::ofstream("/proc/self/clear_refs") << "5";
  start_ = statusBytes("VmRSS");
}

size_t PeakMemory::growth() const {
  const size_t peak = statusBytes("VmHWM");
  // The sizes are unsigned, so a peak below the start has to give 0 instead of wrapping round.
  return peak > start_ ? peak - start_ : 0;
}

SilentServer::SilentServer() {
  // The sockets remain children of server_, which deletes them; accepted_ just points to them.
  QObject::connect(&server_, &QTcpServer::newConnection, [this] {
    while (server_.hasPendingConnections()) accepted_.push_back(server_.nextPendingConnection());
  });
  if (!server_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("listen failed");
  port_ = server_.serverPort();
}

int SilentServer::openConnections() const {
  int open = 0;
  for (const QTcpSocket* socket : accepted_)
    open += socket->state() == QAbstractSocket::ConnectedState;
  return open;
}

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < limit.count()) spin(std::chrono::milliseconds(10));
  // The condition is evaluated once more after the loop, so it should be free of side effects. It
  // is also checked at least once with a zero limit.
  return done();
}

void spin(std::chrono::milliseconds time) {
  QEventLoop loop;
  QTimer::singleShot(time, &loop, &QEventLoop::quit);
  loop.exec();
}

const TlsIdentity& localhostIdentity() {
  // Made on the first call and then reused, so a server and the details pinned to it share one
  // fingerprint.
  static const auto id = makeIdentity("localhost", "DNS:localhost,IP:127.0.0.1");
  return id;
}

// The server must have been built with localhostIdentity(), or the pinned fingerprint will not
// match.
electrum::ClientDetails pinned(const ScriptedServer& server) {
  electrum::ClientDetails d;
  d.host = "127.0.0.1";
  d.port = server.port();
  d.certificate = localhostIdentity().fingerprint();
  return d;
}

}  // namespace pellar::test
