#pragma once

// A stand-in for the bank-code lookup web service on 127.0.0.1 and an ephemeral port. Each
// request is recorded (request line and headers) and answered with the reply set for it, or
// by closing the connection, or not at all.

#include <map>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace pellar::test {

class FakeLookupServer : public QObject {
  Q_OBJECT

 public:
  struct Reply {
    int status = 200;
    QByteArray contentType = "application/json";  // empty: no Content-Type header
    QByteArray body;
  };
  enum class Mode { reply, hangUp, silent };

  struct Request {
    QByteArray method;
    QByteArray target;                         // as sent, percent-encoding kept
    std::map<QByteArray, QByteArray> headers;  // lower-case names
  };

  FakeLookupServer();
  ~FakeLookupServer() override;

  quint16 port() const { return server_.serverPort(); }
  QString baseUrl() const;

  // The answer to every request from now on.
  void setReply(Reply reply) {
    reply_ = std::move(reply);
    mode_ = Mode::reply;
  }
  void setMode(Mode mode) { mode_ = mode; }
  // Holds every answer back until release() (to see a lookup under way).
  void hold() { held_ = true; }
  void release();

  const std::vector<Request>& requests() const { return requests_; }

  // A reply of the service for an institution.
  static QByteArray institutionBody(const QByteArray& id, const QByteArray& name,
                                    const QByteArray& address, const QByteArray& postcode,
                                    const QByteArray& country, const QByteArray& city);

 private:
  void onReadable(QTcpSocket* socket);
  void answer(QTcpSocket* socket);

  QTcpServer server_;
  Reply reply_;
  Mode mode_ = Mode::reply;
  bool held_ = false;
  std::map<QTcpSocket*, QByteArray> buffers_;
  QList<QPointer<QTcpSocket>> waiting_;
  std::vector<Request> requests_;
};

}  // namespace pellar::test
