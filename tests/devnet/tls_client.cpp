/*
 * Implements a blocking-style test client on top of Qt's asynchronous socket. Waiting is done by
 * running the event loop, which also lets a server on the same thread do its work. Requests are
 * written as one JSON line each, and incoming bytes collect in a buffer from which one line at a
 * time is parsed.
 */
#include "tls_client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSslConfiguration>
#include <QThread>

#include <gtest/gtest.h>

namespace pellar::devnet::test {

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // time-out of 0.
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents leaves deleteLater() requests pending, so they are delivered here; otherwise
    // such objects would outlive the wait.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::usleep(200);
  }
  return true;
}

bool TlsClient::connect(quint16 port, const QSslCertificate& pinned) {
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  // Replaces the system's authorities, leaving the pinned certificate as the sole trust anchor.
  config.setCaCertificates({pinned});
  config.setPeerVerifyMode(QSslSocket::VerifyPeer);
  socket_.setSslConfiguration(config);
  std::string sslErrors;
  QObject::connect(&socket_, &QSslSocket::sslErrors, &socket_, [&](const QList<QSslError>& errs) {
    for (const QSslError& e : errs) sslErrors += e.errorString().toStdString() + "; ";
  });
  socket_.connectToHostEncrypted("127.0.0.1", port, "localhost");
  const bool settled = waitUntil([&] {
    return socket_.isEncrypted() || socket_.state() == QAbstractSocket::UnconnectedState;
  });
  // The handler writes to a local string by reference, so it must be gone before this function
  // returns.
  QObject::disconnect(&socket_, &QSslSocket::sslErrors, nullptr, nullptr);
  if (!settled || !socket_.isEncrypted()) {
    error_ = "TLS connection failed: " + sslErrors + socket_.errorString().toStdString();
    socket_.abort();
    return false;
  }
  // Verification would also accept a certificate issued by the pinned one; this demands the very
  // same certificate.
  if (socket_.peerCertificate() != pinned) {
    error_ = "the server showed another certificate";
    socket_.abort();
    return false;
  }
  return true;
}

bool TlsClient::isConnected() const {
  return socket_.state() == QAbstractSocket::ConnectedState;
}

void TlsClient::sendRaw(const QByteArray& bytes) {
  socket_.write(bytes);
  socket_.flush();
}

std::optional<Json> TlsClient::readLine(int timeoutMs) {
  const bool got = waitUntil(
      [&] {
        buffer_ += socket_.readAll();
        return buffer_.contains('\n') || socket_.state() == QAbstractSocket::UnconnectedState;
      },
      timeoutMs);
  // Bytes after the first newline stay buffered for the next call: "a\nb\n" yields a now and b
  // later. A line that came just before a disconnection is still returned.
  buffer_ += socket_.readAll();
  const qsizetype nl = buffer_.indexOf('\n');
  if (!got || nl < 0) return std::nullopt;
  const QByteArray line = buffer_.left(nl);
  buffer_.remove(0, nl + 1);
  return Json::parse(line.toStdString());
}

Json TlsClient::request(const std::string& method, const Json& params) {
  Json req;
  req["jsonrpc"] = "2.0";
  req["method"] = method;
  req["id"] = nextId_++;
  req["params"] = params;
  sendRaw(QByteArray::fromStdString(req.dump() + "\n"));
  auto response = readLine(30000);
  if (!response) {
    ADD_FAILURE() << "no response to " << method;
    // A null value has no "result" or "error", so call and callError report a failure of their own
    // after this one.
    return Json();
  }
  EXPECT_EQ((*response)["id"], req["id"]) << response->dump();
  return *response;
}

Json TlsClient::call(const std::string& method, const Json& params) {
  Json response = request(method, params);
  if (!response.contains("result")) {
    ADD_FAILURE() << method << " " << params.dump() << " failed: " << response.dump();
    return Json();
  }
  return response["result"];
}

Json TlsClient::callError(const std::string& method, const Json& params) {
  Json response = request(method, params);
  if (!response.contains("error")) {
    ADD_FAILURE() << method << " " << params.dump() << " succeeded: " << response.dump();
    return Json::object();
  }
  return response["error"];
}

}  // namespace pellar::devnet::test
