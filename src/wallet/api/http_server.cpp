#include "wallet/api/http_server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>

#include <QElapsedTimer>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QUrl>

#include "wallet/api/freed_memory.h"
#include "wallet/logging/logging.h"

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace pellar::api {

namespace {

using std::chrono::milliseconds;

// Qt's own buffer in front of ours; reading stops while it is full.
constexpr qint64 kSocketReadBuffer = 64 * 1024;
// How long a closed connection keeps reading (and dropping) what the client still sends, so that
// the client reads our last answer instead of a reset.
constexpr milliseconds kLinger{2000};
// After `accept` failed (file handles used up, say), the next try.
constexpr milliseconds kAcceptRetry{250};
// Output from which the copies of an answer (and the socket's buffers) are worth giving back to
// the system once written: the allocator keeps such freed memory otherwise.
constexpr qint64 kLargeOutput = 64 * 1024;

const QByteArray kPlainText = "text/plain; charset=utf-8";

bool isTokenChar(char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return QByteArray("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(const QByteArray& text) {
  return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// "HTTP/d.d"
bool parseVersion(const QByteArray& text, int* major, int* minor) {
  if (text.size() != 8 || !text.startsWith("HTTP/") || text[6] != '.') return false;
  if (text[5] < '0' || text[5] > '9' || text[7] < '0' || text[7] > '9') return false;
  *major = text[5] - '0';
  *minor = text[7] - '0';
  return true;
}

QByteArray withoutCr(QByteArray line) {
  if (line.endsWith('\r')) line.chop(1);
  return line;
}

// Whether a comma-separated header value holds `token`, compared without regard to case.
bool listHolds(const QByteArray& value, const char* token) {
  for (const QByteArray& item : value.split(','))
    if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0) return true;
  return false;
}

QByteArray serialise(const HttpResponse& r, bool close) {
  QByteArray out;
  out.reserve(128 + (r.head ? 0 : r.body.size()));
  out += "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonPhrase(r.status) + "\r\n";
  out += "Content-type: " + r.contentType + "\r\n";
  out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
  if (close) out += "Connection: close\r\n";
  out += "\r\n";
  if (!r.head) out += r.body;
  return out;
}

}  // namespace

QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Unknown";
  }
}

// One client connection: reads requests within the limits, hands them to the handler, and
// writes their answers in request order.
class HttpServer::Connection : public QObject {
 public:
  Connection(HttpServer* server, QTcpSocket* socket)
      : QObject(server), server_(server), socket_(socket), limits_(server->limits_) {
    socket_->setParent(this);
    socket_->setReadBufferSize(kSocketReadBuffer);
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, &Connection::timedOut);
    QObject::connect(socket_, &QIODevice::readyRead, this, &Connection::readAvailable);
    QObject::connect(socket_, &QIODevice::bytesWritten, this, &Connection::written);
    QObject::connect(socket_, &QAbstractSocket::disconnected, this, &Connection::end);
    QObject::connect(socket_, &QAbstractSocket::errorOccurred, this,
                     [this](QAbstractSocket::SocketError) {
                       if (socket_->state() != QAbstractSocket::ConnectedState) end();
                     });
    idle_.start();
    readAvailable();
  }

 private:
  struct Slot {
    bool done = false;
    bool close = false;
    QByteArray bytes;
  };

  qsizetype largestRequest() const {
    return limits_.requestLine + 2 + limits_.headers + 2 + limits_.body;
  }

  void readAvailable() {
    if (ended_) return;
    if (draining_) {
      socket_->skip(socket_->bytesAvailable());
      return;
    }
    if (reading_) return;  // an answer given at once, from inside the loop below
    reading_ = true;
    while (!closing_ && static_cast<int>(slots_.size()) < limits_.pipelined &&
           socket_->bytesToWrite() <= limits_.unsentOutput) {
      if (parseOne()) continue;
      if (closing_) break;
      const qint64 room = largestRequest() - in_.size();
      if (room <= 0 || socket_->bytesAvailable() <= 0) break;
      // No more than is there: a read makes a buffer of the size asked for.
      in_ += socket_->read(std::min(room, socket_->bytesAvailable()));
    }
    reading_ = false;
    rearm();
  }

  // Takes one whole request off the front of the input: true when one was taken (answered or
  // refused), false when more input is needed.
  bool parseOne() {
    qsizetype skip = 0;  // blank lines before a request are allowed
    while (skip < in_.size() && (in_[skip] == '\r' || in_[skip] == '\n')) ++skip;
    if (skip) in_.remove(0, skip);
    if (in_.isEmpty()) return false;
    if (!begun_.isValid()) begun_.start();

    const qsizetype lineEnd = in_.indexOf('\n');
    if (lineEnd < 0 ? in_.size() > limits_.requestLine : lineEnd > limits_.requestLine + 1) {
      refuse(414, "URI Too Long");
      return true;
    }
    if (lineEnd < 0) return false;

    // The headers end at the first empty line.
    qsizetype at = lineEnd + 1;
    qsizetype headersEnd = -1;
    int count = 0;
    while (at < in_.size()) {
      const qsizetype end = in_.indexOf('\n', at);
      if (end < 0) break;
      if (end == at || (end == at + 1 && in_[at] == '\r')) {
        headersEnd = end + 1;
        break;
      }
      ++count;
      at = end + 1;
    }
    const qsizetype headerBytes = (headersEnd < 0 ? in_.size() : headersEnd) - (lineEnd + 1);
    if (headerBytes > limits_.headers + 2 || count > limits_.headerCount) {
      refuse(431, "Request Header Fields Too Large");
      return true;
    }
    if (headersEnd < 0) return false;

    HttpRequest request;
    const QList<QByteArray> words = withoutCr(in_.left(lineEnd)).split(' ');
    if (words.size() != 3 || !isToken(words[0]) || words[1].isEmpty() ||
        !parseVersion(words[2], &request.majorVersion, &request.minorVersion) ||
        request.majorVersion < 1) {
      refuse(400, "Bad Request");
      return true;
    }
    request.method = words[0];
    request.target = words[1];

    qint64 contentLength = 0;
    bool hasLength = false;
    bool chunked = false;
    bool close = request.majorVersion == 1 && request.minorVersion == 0;
    for (const QByteArray& raw : in_.mid(lineEnd + 1, headersEnd - lineEnd - 1).split('\n')) {
      const QByteArray line = withoutCr(raw);
      if (line.isEmpty()) continue;
      const qsizetype colon = line.indexOf(':');
      const QByteArray name = colon > 0 ? line.left(colon) : QByteArray();
      if (!isToken(name)) {  // also a folded line, which starts with white space
        refuse(400, "Bad Request");
        return true;
      }
      const QByteArray value = line.mid(colon + 1).trimmed();
      if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
        bool ok = !value.isEmpty() && std::all_of(value.begin(), value.end(),
                                                  [](char c) { return c >= '0' && c <= '9'; });
        const qint64 length = ok && value.size() <= 18 ? value.toLongLong(&ok) : -1;
        if (!ok || length < 0 || (hasLength && length != contentLength)) {
          refuse(value.size() > 18 && ok ? 413 : 400,
                 value.size() > 18 && ok ? "Payload Too Large" : "Bad Request");
          return true;
        }
        hasLength = true;
        contentLength = length;
      } else if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0) {
        chunked = true;
      } else if (name.compare("connection", Qt::CaseInsensitive) == 0) {
        if (listHolds(value, "close")) close = true;
      }
      request.headers.emplace_back(name, value);
    }
    if (chunked) {  // a body of unknown length: our routes take none
      refuse(411, "Length Required");
      return true;
    }
    if (contentLength > limits_.body) {
      refuse(413, "Payload Too Large");
      return true;
    }
    if (in_.size() < headersEnd + contentLength) return false;
    in_.remove(0, headersEnd + contentLength);  // the body is not used
    begun_.invalidate();

    request.path = QUrl::fromEncoded(request.target).path(QUrl::FullyDecoded);
    dispatch(std::move(request), close);
    return true;
  }

  void dispatch(HttpRequest request, bool close) {
    auto slot = std::make_shared<Slot>();
    slot->close = close;
    slots_.push_back(slot);
    if (close) stopReading();
    QPointer<Connection> self(this);
    const bool head = request.method == "HEAD";
    server_->handler_(std::move(request), [self, slot, head](HttpResponse response) {
      if (!self || slot->done) return;
      response.head = response.head || head;
      slot->bytes = serialise(response, slot->close);
      slot->done = true;
      self->flush();
    });
  }

  // Answers with `status` after the answers already owed, and closes the connection.
  void refuse(int status, const QByteArray& body) {
    auto slot = std::make_shared<Slot>();
    slot->close = true;
    slot->done = true;
    slot->bytes = serialise(HttpResponse{status, kPlainText, body, false}, true);
    slots_.push_back(slot);
    stopReading();
    flush();
  }

  void stopReading() {
    closing_ = true;
    in_.clear();
    in_.squeeze();
  }

  void flush() {
    if (ended_) return;
    while (!slots_.empty() && slots_.front()->done) {
      const auto slot = slots_.front();
      slots_.pop_front();
      if (socket_->bytesToWrite() == 0) progress_.start();
      socket_->write(slot->bytes);
      if (slot->bytes.size() >= kLargeOutput) largeOwed_ = wroteLarge_ = true;
      if (slot->close) {
        slots_.clear();
        finishing_ = true;
        written();
        return;
      }
    }
    if (slots_.empty() && in_.isEmpty()) idle_.start();
    if (!reading_) QTimer::singleShot(0, this, &Connection::readAvailable);
    rearm();
  }

  void written() {
    if (ended_) return;
    progress_.start();
    if (largeOwed_ && socket_->bytesToWrite() == 0) {
      largeOwed_ = false;
      releaseFreedMemorySoon();
    }
    if (finishing_ && !draining_ && socket_->bytesToWrite() == 0) {
      // Everything is out: end our side, and drop what the client still sends for a while.
      draining_ = true;
#ifdef Q_OS_UNIX
      ::shutdown(static_cast<int>(socket_->socketDescriptor()), SHUT_WR);
#else
      socket_->disconnectFromHost();
#endif
      socket_->skip(socket_->bytesAvailable());
      timer_.start(kLinger);
      return;
    }
    if (!finishing_ && socket_->bytesToWrite() <= limits_.unsentOutput)
      QTimer::singleShot(0, this, &Connection::readAvailable);
    rearm();
  }

  // Milliseconds left before the deadline that applies now; none while an answer is being
  // made (the fetch has its own time-outs).
  std::optional<qint64> timeLeft() const {
    if (socket_->bytesToWrite() > 0)  // the client takes nothing of what we write
      return limits_.requestTimeout.count() - progress_.elapsed();
    if (!slots_.empty()) return std::nullopt;
    if (!in_.isEmpty() || socket_->bytesAvailable() > 0)  // a request that does not come whole
      return limits_.requestTimeout.count() - (begun_.isValid() ? begun_.elapsed() : 0);
    return limits_.idleTimeout.count() - idle_.elapsed();
  }

  void rearm() {
    if (ended_ || draining_) return;
    const auto left = timeLeft();
    if (!left) {
      timer_.stop();
      return;
    }
    timer_.start(milliseconds(std::max<qint64>(*left, 0)));
  }

  void timedOut() {
    if (ended_) return;
    if (!draining_) {
      const auto left = timeLeft();
      if (!left) return;
      if (*left > 0) {
        timer_.start(milliseconds(*left));
        return;
      }
    }
    socket_->abort();
    end();
  }

  void end() {
    if (ended_) return;
    ended_ = true;
    timer_.stop();
    slots_.clear();
    socket_->disconnect(this);
    deleteLater();
    server_->connectionEnded();
    // The connection's buffers go with it, as do the answers it still held.
    if (wroteLarge_) releaseFreedMemorySoon();
  }

  HttpServer* server_;
  QTcpSocket* socket_;
  const HttpLimits& limits_;
  QByteArray in_;
  std::deque<std::shared_ptr<Slot>> slots_;
  QTimer timer_;
  QElapsedTimer idle_;      // since the connection last became idle
  QElapsedTimer begun_;     // since the first byte of the request being read
  QElapsedTimer progress_;  // since the client last took some of our output
  bool reading_ = false;
  bool closing_ = false;    // no further request is read
  bool finishing_ = false;  // the last answer is written; then the connection ends
  bool draining_ = false;
  bool ended_ = false;
  bool largeOwed_ = false;   // a large answer is being written
  bool wroteLarge_ = false;  // a large answer was written on this connection
};

HttpServer::HttpServer(Handler handler, HttpLimits limits, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), limits_(limits) {}

HttpServer::~HttpServer() {
  // Connections are children: they go with the server, without calling back.
  for (QObject* child : children())
    if (auto* c = dynamic_cast<Connection*>(child)) c->disconnect();
}

quint16 HttpServer::listen(const QHostAddress& address, quint16 port,
                           QAbstractSocket::SocketError* error) {
  auto listener = std::make_unique<Listener>();
  listener->server = new QTcpServer(this);
  if (!listener->server->listen(address, port)) {
    if (error) *error = listener->server->serverError();
    delete listener->server;
    return 0;
  }
  Listener* l = listener.get();
#ifdef Q_OS_UNIX
  // Qt's accept loop takes a failing accept (no file handle left) for a passing one and tries
  // again at once, for as long as the cause lasts. Here the listening socket is watched and
  // accepted from by us; Qt's watcher stays off.
  listener->server->pauseAccepting();
  listener->notifier = new QSocketNotifier(listener->server->socketDescriptor(),
                                           QSocketNotifier::Read, listener->server);
  QObject::connect(listener->notifier, &QSocketNotifier::activated, this,
                   [this, l] { accept(*l); });
#else
  QObject::connect(listener->server, &QTcpServer::pendingConnectionAvailable, this,
                   [this, l] { accept(*l); });
#endif
  listeners_.push_back(std::move(listener));
  return l->server->serverPort();
}

void HttpServer::close() {
  for (auto& l : listeners_) delete l->server;
  listeners_.clear();
}

void HttpServer::accept(Listener& listener) {
  while (connections_ < limits_.connections) {
    QTcpSocket* socket = nullptr;
#ifdef Q_OS_UNIX
    const int fd = ::accept4(static_cast<int>(listener.server->socketDescriptor()), nullptr,
                             nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) break;
      acceptFailed(listener, std::strerror(errno));
      return;
    }
    socket = new QTcpSocket();
    if (!socket->setSocketDescriptor(fd)) {
      ::close(fd);
      delete socket;
      continue;
    }
#else
    socket = listener.server->nextPendingConnection();
    if (!socket) break;
#endif
    if (!acceptWorks_) {
      qCWarning(logging::lcApi, "The local API accepts connections again.");
      acceptWorks_ = true;
    }
    ++connections_;
    new Connection(this, socket);
  }
  watch();
}

void HttpServer::watch() {
  // At the cap, new connections wait in the system's queue until one ends.
  const bool open = connections_ < limits_.connections;
  for (auto& l : listeners_) {
#ifdef Q_OS_UNIX
    if (!l->retrying) l->notifier->setEnabled(open);
#else
    if (open)
      l->server->resumeAccepting();
    else
      l->server->pauseAccepting();
#endif
  }
}

void HttpServer::connectionEnded() {
  --connections_;
  QTimer::singleShot(0, this, [this] {
    watch();
    for (auto& l : listeners_) accept(*l);
  });
}

void HttpServer::acceptFailed(Listener& listener, const char* reason) {
  // Try again a little later rather than at once, which would spin while the cause lasts.
  if (acceptWorks_) {
    qCWarning(logging::lcApi,
              "The local API cannot accept a connection (%s); it tries again every %d ms.", reason,
              static_cast<int>(kAcceptRetry.count()));
    acceptWorks_ = false;
  }
#ifdef Q_OS_UNIX
  listener.retrying = true;
  listener.notifier->setEnabled(false);
  QPointer<QTcpServer> guard(listener.server);
  Listener* l = &listener;
  QTimer::singleShot(kAcceptRetry, this, [this, guard, l] {
    if (!guard) return;
    l->retrying = false;
    watch();
    accept(*l);
  });
#else
  (void)listener;
#endif
}

}  // namespace pellar::api
