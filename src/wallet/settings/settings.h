#pragma once

// The application's settings: an INI file in the platform's configuration folder
// (organisation and application "PellarX"), with command-line overrides that every program
// applies once at start-up. Precedence: command line, then the INI file, then the default.
//
// INI keys: home, electrum/host, electrum/port, electrum/certificate, explorer/baseUrl,
// lookup/baseUrl, lookup/apiKey, and one trustedServers/<host>:<port> per server whose
// self-signed certificate the user accepted.
//
// Command line (both "--name value" and "--name=value"; other arguments are left alone):
//   --home DIR             folder of the box files (default: the user's documents folder)
//   --electrum-host H      Electrum server host (default "localhost")
//   --electrum-port N      Electrum server port, 1..65535 (default 50002)
//   --electrum-cert C      certificate accepted for the server besides a trusted chain:
//                          a PEM file, or "sha256:" followed by the hex SHA-256 of its DER
//   --settings FILE        read this INI file instead of the default one
//   --explorer URL         block explorer base address (scheme and host)
//   --lookup-url URL       bank-code lookup service base address
// The lookup API key is a credential: it is read from the INI file only (never from the
// command line, where other users could see it) and is never logged.

#include <QString>
#include <QStringList>

#include "base/ports.h"

namespace pellar::settings {

struct ElectrumServer {
  QString host;
  quint16 port = 0;
  // A PEM file path, or "sha256:" + 64 hex digits; empty accepts only a trusted chain.
  QString certificate;
};

// Reads the recognised options of `args` (QCoreApplication::arguments() may be passed as it
// is; the program name and unknown arguments are ignored). Replaces the overrides of any
// earlier call. Throws pellar::Error for a recognised option without a value or with a bad
// port, and then changes nothing.
void applyCommandLine(const QStringList& args);

// The INI file in use: the --settings file, or the default one in the configuration folder.
QString settingsFile();

QString homeFolder();
// Throws pellar::Error when the INI file holds a port that is not a number in 1..65535.
ElectrumServer electrumServer();
// Where pellar-devnet writes its certificate by default; the default pinned certificate.
QString defaultElectrumCertificate();
QString explorerBaseUrl();  // empty when not configured
QString lookupBaseUrl();    // empty when not configured
QString lookupApiKey();     // empty when not configured; a credential, never log it

// Writes the Electrum server's host and port to the INI file (the Settings screen's "Server"
// tab). Throws pellar::Error for an empty host, a host with blanks or a port outside 1..65535,
// and when the file cannot be written; nothing is written then. A command-line override of
// the same key stays in force for the rest of this run.
void saveElectrumServer(const QString& host, quint16 port);
// Whether host or port of the server come from the command line (a saved value would not
// take effect before the next start).
bool electrumServerOverridden();

// Trust on first use: the fingerprint ("sha256:" and 64 lower-case hex digits of the DER
// form's SHA-256) of the certificate the user accepted for host:port, or empty.
QString acceptedFingerprint(const QString& host, quint16 port);
// Stores the accepted fingerprint of host:port, replacing an earlier one. Throws pellar::Error
// for a fingerprint not of that form and when the file cannot be written.
void setAcceptedFingerprint(const QString& host, quint16 port, const QString& fingerprint);

constexpr quint16 kDefaultElectrumPort = base::kElectrumPort;

}  // namespace pellar::settings
