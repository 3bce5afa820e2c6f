#pragma once

#include <chrono>

#include <QObject>
#include <QPointer>
#include <QString>

#include "base/ports.h"
#include "core/json/continuous_json_decoder.h"

namespace pellar::electrum {

// The Electrum server to use.
struct ClientDetails {
  QString host = "localhost";
  quint16 port = base::kElectrumPort;
  bool useTls = true;
  // Accepted besides a certificate that chains to a trusted root and names the host: a PEM
  // file, or "sha256:" followed by the hex SHA-256 of the certificate's DER form. A file
  // that does not exist pins nothing.
  QString certificate;
  // Trust on first use: the fingerprint ("sha256:" + hex) of a certificate that no trusted
  // root vouches for and that the user accepted for this host and port; empty when none.
  // A certificate that matches neither this nor `certificate` is refused with
  // CertificateRefused, which carries both fingerprints.
  QString acceptedFingerprint;
};

// The server of the application's settings (host, port, certificate and their overrides).
ClientDetails clientDetails();

// Time-outs and bounds of one connection.
struct ConnectOptions {
  // TCP connection and TLS handshake together.
  std::chrono::milliseconds connectTimeout{5000};
  // From sending a request (or batch) to its answer. A request that runs out of time fails,
  // and the connection is closed with it: an answer arriving later could not be matched.
  std::chrono::milliseconds requestTimeout{30000};
  // A single incoming value above maxValueBytes closes the connection.
  JsonDecoderLimits limits;
  // The object (a screen, say) the connection works for. When it is destroyed the connection
  // is closed at once, also while it is being opened, and what waits on it fails on the next
  // turn of the event loop: nothing of it outlives its owner by more than that.
  QPointer<QObject> owner;
};

}  // namespace pellar::electrum
