/*
 * Joins the configured server with the fingerprint accepted for that same host and port, leaving
 * useTls at its default of true.
 */
#include "wallet/electrum/client_details.h"

#include "wallet/settings/settings.h"

namespace pellar::electrum {

ClientDetails clientDetails() {
  const auto server = settings::electrumServer();
  ClientDetails details;
  details.host = server.host;
  details.port = server.port;
  details.certificate = server.certificate;
  details.acceptedFingerprint = settings::acceptedFingerprint(server.host, server.port);
  return details;
}

}  // namespace pellar::electrum
