#include "wallet/electrum/connect.h"

#include <optional>
#include <set>

#include <qcoro/qcorosignal.h>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSslConfiguration>
#include <QTimer>

#include "core/common/error.h"

namespace pellar::electrum {
namespace {

// One read takes at most 1 MiB, so readAvailable looks at open_ again between chunks.
constexpr qint64 kReadChunk = 1 << 20;

std::string seconds(std::chrono::milliseconds ms) {
  // Three significant digits without trailing zeros: 5000 ms gives "5 seconds" and 1500 ms gives
  // "1.5 seconds".
  return QString::number(static_cast<double>(ms.count()) / 1000.0, 'g', 3).toStdString() +
         " seconds";
}

std::string where(const ClientDetails& d) {
  return (d.host + ":" + QString::number(d.port)).toStdString();
}

// The configured certificate as the SHA-256 digests of the DER forms it allows.
struct Pin {
  // Raw 32-byte digests, not hex. A file with several certificates allows each of them, and an
  // empty set matches nothing.
  std::set<QByteArray> digests;
  std::string note;  // why nothing is pinned, for the rejection message

  bool matches(const QSslCertificate& certificate) const {
    // A null certificate, as when the server presented none, is turned down before hashing.
    return !certificate.isNull() &&
           digests.count(QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256));
  }
};

// An unset or missing certificate gives an empty pin with a note, while a setting that is present
// but unusable throws. A broken setting thus stops the connection instead of quietly pinning
// nothing.
Pin loadPin(const QString& setting) {
  Pin pin;
  if (setting.isEmpty()) {
    pin.note = "no certificate is configured for the server";
    return pin;
  }
  if (setting.startsWith("sha256:", Qt::CaseInsensitive)) {
    const QByteArray hex = setting.mid(7).toLatin1();
    const QByteArray digest = QByteArray::fromHex(hex);
    // fromHex skips characters that are not hex digits, so 63 digits and a 'g' still decode to 32
    // bytes. Turning the digest back into hex and comparing it with the input catches that.
    if (hex.size() != 64 || digest.size() != 32 || digest.toHex() != hex.toLower())
      throw Error("The configured certificate fingerprint is not \"sha256:\" and 64 hex digits");
    pin.digests.insert(digest);
    return pin;
  }
  QFile file(setting);
  if (!QFileInfo::exists(setting)) {
    pin.note = "the configured certificate file " + setting.toStdString() + " does not exist";
    return pin;
  }
  if (!file.open(QIODevice::ReadOnly))
    throw Error("Cannot read the configured certificate file " + setting.toStdString() + ": " +
                file.errorString().toStdString());
  const auto certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
  if (certificates.isEmpty())
    throw Error("The configured certificate file " + setting.toStdString() +
                " holds no PEM certificate");
  for (const auto& c : certificates)
    pin.digests.insert(QCryptographicHash::hash(c.toDer(), QCryptographicHash::Sha256));
  return pin;
}

// Reports the end of the connection attempt once: encrypted, or failed.
class HandshakeWatcher : public QObject {
  Q_OBJECT

 public:
  // Must be constructed before the socket starts connecting, so that no signal is missed. A null
  // owner is allowed and simply adds no ending of its own.
  HandshakeWatcher(QSslSocket* socket, const Pin& pin, const Pin& accepted,
                   std::chrono::milliseconds timeout, QObject* owner)
      : pin_(pin), accepted_(accepted) {
    if (owner) {
      // The watcher is the context object here, so Qt drops this connection when the watcher is
      // destroyed first.
      QObject::connect(owner, &QObject::destroyed, this, [this] {
        ownerGone = true;
        finish(false);
      });
    }
    // A precise timer: a coarse one may fire 5% early.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      timedOut = true;
      finish(false);
    });
    // Started once and not restarted between stages, so TCP connection and handshake share one
    // allowance.
    timer_.start(timeout);
    QObject::connect(socket, &QSslSocket::encrypted, this, [this] { finish(true); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, this,
                     [this, socket](QAbstractSocket::SocketError) {
                       // The first error is kept, as later ones tend to be consequences of it.
                       if (socketError.empty()) socketError = socket->errorString().toStdString();
                       finish(false);
                     });
    QObject::connect(socket, &QAbstractSocket::disconnected, this, [this] { finish(false); });
    QObject::connect(socket, &QSslSocket::sslErrors, this,
                     [this, socket](const QList<QSslError>& errors) {
                       const QSslCertificate presented = socket->peerCertificate();
                       // A match with either the configured or the accepted certificate is enough,
                       // whatever errors Qt lists for it, a wrong host name included.
                       if (pin_.matches(presented) || accepted_.matches(presented)) {
                         pinnedDespiteErrors = true;
                         // Has to be called while sslErrors is being delivered, or the socket
                         // gives up the handshake. In the refused case nothing is called, and the
                         // socket's own failure then ends the attempt.
                         socket->ignoreSslErrors();
                         return;
                       }
                       if (!presented.isNull()) presentedFingerprint = fingerprintOf(presented);
                       for (const auto& e : errors) {
                         if (!certificateErrors.empty()) certificateErrors += "; ";
                         certificateErrors += e.errorString().toStdString();
                       }
                     });
  }

  // Unset while the attempt is running. connect reads it before waiting, in case the end has
  // already come.
  std::optional<bool> result;
  std::string socketError;
  std::string certificateErrors;  // set when the certificate was not accepted
  QString presentedFingerprint;   // of the certificate not accepted
  bool pinnedDespiteErrors = false;
  bool timedOut = false;
  bool ownerGone = false;

 Q_SIGNALS:
  void done(bool encrypted);

 private:
  // The first outcome wins: a disconnect that follows an error, or a timeout after success,
  // changes nothing. The result is stored before the signal, because the waiting coroutine reads
  // it on resuming.
  void finish(bool encrypted) {
    if (result) return;
    timer_.stop();
    result = encrypted;
    Q_EMIT done(encrypted);
  }

  // Held by reference, so both pins must outlive the watcher; connect declares them before it.
  const Pin& pin_;
  const Pin& accepted_;
  QTimer timer_;
};

}  // namespace

// Gives the same form that loadPin takes, so the fingerprint of a refused certificate can serve as
// the accepted one in a later attempt.
QString fingerprintOf(const QSslCertificate& certificate) {
  return QStringLiteral("sha256:") +
         QString::fromLatin1(
             QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256).toHex());
}

QString displayFingerprint(const QString& fingerprint) {
  QString hex = fingerprint;
  if (hex.startsWith(QStringLiteral("sha256:"), Qt::CaseInsensitive)) hex = hex.mid(7);
  hex = hex.toUpper();
  QStringList pairs;
  // Two digits at a time, so "sha256:ab12cd" is shown as "AB:12:CD".
  for (qsizetype i = 0; i < hex.size(); i += 2) pairs << hex.mid(i, 2);
  return pairs.join(':');
}

JsonChannel::JsonChannel(QSslSocket* socket, JsonDecoderLimits limits, QObject* owner)
    : socket_(socket),
      transformer_({[this](JsonValue&& v) {
                      if (open_ && onValue) onValue(std::move(v));
                    },
                    [this](const std::string& message, bool fatal) {
                      if (!open_) return;
                      if (onStreamError) onStreamError(message, fatal);
                      if (fatal) close(message);
                    },
                    [this](std::string_view key) { return keepText && keepText(key); }},
                   limits) {
  socket->setParent(this);
  QObject::connect(socket, &QIODevice::readyRead, this,
                   [this] { unlessSending([this] { readAvailable(); }); });
  QObject::connect(socket, &QAbstractSocket::disconnected, this, [this] {
    unlessSending([this] { serverClosed("The Electrum server closed the connection"); });
  });
  QObject::connect(
      socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        const std::string reason =
            error == QAbstractSocket::RemoteHostClosedError
                ? std::string("The Electrum server closed the connection")
                : "The Electrum connection failed: " + socket_->errorString().toStdString();
        unlessSending([this, reason] { serverClosed(reason); });
      });
  if (owner) {
    QObject::connect(owner, &QObject::destroyed, this,
                     [this] { close("The Electrum connection was closed: its owner is gone"); });
  }
  // Data that came with the handshake is already buffered and will not signal again.
  QTimer::singleShot(0, this, &JsonChannel::readAvailable);
}

JsonChannel::~JsonChannel() {
  // Cleared first so that nothing during destruction calls the handlers. Destroying the channel
  // therefore does not call onClosed.
  open_ = false;
  if (socket_) {
    // abort can emit disconnected, which must not reach a channel that is half destroyed.
    socket_->disconnect(this);
    socket_->abort();
  }
}

void JsonChannel::send(const nlohmann::ordered_json& value) {
  if (!open_ || !socket_) throw Error("The Electrum connection is closed");
  const std::string line = JsonNewlineTransformer::encode(value);
  const auto unsent =
      static_cast<size_t>(socket_->bytesToWrite() + socket_->encryptedBytesToWrite());
  if (unsent + line.size() > maxUnsentBytes) {
    const std::string reason = "The Electrum server does not read what it is sent: more than " +
                               std::to_string(maxUnsentBytes) + " bytes wait to be written";
    close(reason);
    throw Error(reason);
  }
  socket_->write(line.data(), static_cast<qint64>(line.size()));
  // Sent now rather than once control is back in the event loop: a caller that asks and then
  // works on until it awaits the answer has the server answer meanwhile. The socket may
  // signal as it writes (what it read meanwhile, an error, the end of the connection); none of
  // it reaches the handlers from in here, where the caller is halfway through its own steps.
  sending_ = true;
  socket_->flush();
  sending_ = false;
}

void JsonChannel::unlessSending(std::function<void()> step) {
  if (!sending_) {
    step();
    return;
  }
  QTimer::singleShot(0, this, std::move(step));
}

void JsonChannel::readAvailable() {
  while (open_ && socket_ && socket_->bytesAvailable() > 0) {
    // Asked for no more than is there: a read makes a buffer of the size asked for.
    const QByteArray data = socket_->read(std::min(socket_->bytesAvailable(), kReadChunk));
    if (data.isEmpty()) break;
    transformer_.addBytes(std::string_view(data.constData(), static_cast<size_t>(data.size())));
  }
}

void JsonChannel::serverClosed(const std::string& reason) {
  if (!open_) return;
  readAvailable();  // what arrived with the end of the connection still counts
  // A fatal error in those last bytes has already closed the channel with its own reason, which
  // must stand.
  if (!open_) return;
  // Done while open_ is still true, so that whatever the transformer reports at its end passes the
  // open_ tests in the callbacks. Inside close the flag is already false and such reports are
  // dropped.
  transformer_.close();
  close(reason);
}

void JsonChannel::close(const std::string& reason) {
  if (!open_) return;
  // Set before anything else, so a nested call from one of the steps below returns at once.
  open_ = false;
  transformer_.close();
  if (socket_) {
    // Detached first, or the disconnect started below would come back as a closing by the server.
    socket_->disconnect(this);
    // This may run inside one of the socket's own signals: end it politely now and drop
    // whatever is left once control is back in the event loop.
    socket_->disconnectFromHost();
    // disconnectFromHost waits for pending writes, so the socket may still be busy here. The
    // posted abort ends it without waiting for the server.
    if (socket_->state() != QAbstractSocket::UnconnectedState)
      QTimer::singleShot(0, socket_.data(), [socket = socket_] {
        if (socket) socket->abort();
      });
  }
  // Comes last, so the handler finds the channel already closed.
  if (onClosed) onClosed(reason);
}

// The arguments are taken by value so that they live in the coroutine across the wait. Problems
// with the settings throw before a socket is made.
QCoro::Task<std::unique_ptr<JsonChannel>> connect(ClientDetails details, ConnectOptions options) {
  if (!details.useTls) throw Error("Only TLS connections to the Electrum server are supported");
  const Pin pin = loadPin(details.certificate);
  // loadPin would take text without this prefix for a file name, so it is refused here.
  if (!details.acceptedFingerprint.isEmpty() &&
      !details.acceptedFingerprint.startsWith(QStringLiteral("sha256:"), Qt::CaseInsensitive))
    throw Error("The accepted certificate fingerprint of " + where(details) +
                " is not \"sha256:\" and 64 hex digits");
  const Pin accepted =
      details.acceptedFingerprint.isEmpty() ? Pin{} : loadPin(details.acceptedFingerprint);

  // A QPointer is null both when no owner was given and when the owner has gone. Remembering which
  // it was lets the last check tell the two apart.
  const bool owned = !options.owner.isNull();
  auto socket = std::make_unique<QSslSocket>();
  HandshakeWatcher watcher(socket.get(), pin, accepted, options.connectTimeout,
                           options.owner.data());
  socket->connectToHostEncrypted(details.host, details.port);
  // The wait sees only signals emitted after it starts. If the attempt has already ended, done
  // will not come again and waiting would hang.
  if (!watcher.result) co_await qCoro(&watcher, &HandshakeWatcher::done);
  if (!*watcher.result) {
    // Stops the socket before the cause is sorted out. The causes are then tested from the most
    // specific, with a lost owner and a timeout ahead of the certificate.
    socket->abort();
    if (watcher.ownerGone)
      throw OwnerGone("The Electrum connection to " + where(details) +
                      " was closed while opening: its owner is gone");
    if (watcher.timedOut)
      throw Error("Could not connect to the Electrum server " + where(details) +
                  ": no TLS connection within " + seconds(options.connectTimeout));
    if (!watcher.certificateErrors.empty() && !watcher.presentedFingerprint.isEmpty()) {
      // An earlier accepted fingerprint means the certificate has changed, so the exception
      // carries both the old and the new one. Without it, the second fingerprint is left empty.
      if (!details.acceptedFingerprint.isEmpty())
        throw CertificateRefused(
            "The certificate of the Electrum server " + where(details) +
                " has changed: the accepted certificate's SHA-256 fingerprint is " +
                displayFingerprint(details.acceptedFingerprint).toStdString() +
                ", the server now presents " +
                displayFingerprint(watcher.presentedFingerprint).toStdString() +
                "; it is refused until the new certificate is accepted",
            details.host, details.port, watcher.presentedFingerprint, details.acceptedFingerprint);
      throw CertificateRefused(
          "The certificate of the Electrum server " + where(details) + " is not accepted (" +
              watcher.certificateErrors + ") and " +
              (pin.digests.empty() ? pin.note : "it is not the configured certificate") +
              "; its SHA-256 fingerprint is " +
              displayFingerprint(watcher.presentedFingerprint).toStdString(),
          details.host, details.port, watcher.presentedFingerprint, QString());
    }
    // Certificate errors without a presented certificate leave no fingerprint for the user to
    // accept, so this is a plain Error.
    if (!watcher.certificateErrors.empty())
      throw Error("The certificate of the Electrum server " + where(details) +
                  " is not accepted (" + watcher.certificateErrors + ") and " +
                  (pin.digests.empty() ? pin.note : "it is not the configured certificate"));
    throw Error("Could not connect to the Electrum server " + where(details) + ": " +
                (watcher.socketError.empty() ? "the connection was closed" : watcher.socketError));
  }
  // Accepting a pinned certificate inside sslErrors is checked once more now that the
  // handshake is over, before anything is written.
  if (watcher.pinnedDespiteErrors && !pin.matches(socket->peerCertificate()) &&
      !accepted.matches(socket->peerCertificate())) {
    socket->abort();
    throw Error("The certificate of the Electrum server " + where(details) +
                " is not accepted: it changed during the handshake");
  }
  // The owner may have gone between the handshake's end and this resumption.
  if (owned && !options.owner) {
    socket->abort();
    throw OwnerGone("The Electrum connection to " + where(details) +
                    " was closed while opening: its owner is gone");
  }
  // The socket outlives the watcher from here on, so its signals are cut off before the channel
  // takes over.
  socket->disconnect(&watcher);
  co_return std::make_unique<JsonChannel>(socket.release(), options.limits, options.owner.data());
}

}  // namespace pellar::electrum

#include "connect.moc"
