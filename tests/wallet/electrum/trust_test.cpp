// Trust on first use: a server whose self-signed certificate no authority vouches for is
// refused with its fingerprint until that fingerprint is accepted for its host and port; a
// later, different certificate is refused with both fingerprints until it is accepted in turn.
// The settings keep the accepted fingerprint per server. Scripted TLS servers on loopback with
// two self-signed certificates.
#include <fstream>

#include <gtest/gtest.h>
#include <QSettings>
#include <QStandardPaths>

#include "support/test_data.h"
#include "tls_fixture.h"
#include "wallet/electrum/connect.h"
#include "wallet/electrum/electrum_client.h"
#include "wallet/settings/settings.h"

namespace pellar::electrum {
namespace {

using namespace std::chrono_literals;
using test::ScriptedServer;

// What one connection attempt came to. The message is empty on success, and refused is filled just
// when the failure was a CertificateRefused, which sets a refused certificate apart from other
// errors.
struct Attempt {
  bool connected = false;
  std::string message;
  std::optional<CertificateRefused> refused;
};

// Runs connect and close to the end on the event loop, so the tests can read as plain sequential
// code.
Attempt attempt(const ClientDetails& details) {
  Attempt out;
  const auto result = test::run<bool>([&]() -> QCoro::Task<bool> {
    try {
      auto client = co_await PellarElectrumClient::connect(details);
      client->close();
    } catch (const CertificateRefused& e) {
      // test::run keeps only the text of an exception, so the typed one is copied here first.
      // Rethrowing it then lets the run end as a failure with its message.
      out.refused.emplace(e);
      throw;
    }
    co_return true;
  });
  out.connected = result.value.has_value();
  out.message = result.error;
  return out;
}

// An empty accepted means that no fingerprint was accepted before, and an empty pin that none is
// configured.
ClientDetails detailsFor(const ScriptedServer& server, QString accepted, QString pin = {}) {
  ClientDetails d;
  d.host = "127.0.0.1";
  d.port = server.port();
  d.certificate = std::move(pin);
  d.acceptedFingerprint = std::move(accepted);
  return d;
}

bool contains(const std::string& text, const QString& part) {
  return text.find(part.toStdString()) != std::string::npos;
}

TEST(TrustOnFirstUse, AFirstCertificateIsRefusedWithItsFingerprintUntilAccepted) {
  const auto first = test::makeIdentity("localhost", "DNS:localhost,IP:127.0.0.1");
  // The same server takes both attempts below, so the accepted fingerprint is the sole difference
  // between refusal and success.
  ScriptedServer server(first);

  const Attempt unknown = attempt(detailsFor(server, {}));
  EXPECT_FALSE(unknown.connected);
  ASSERT_TRUE(unknown.refused) << unknown.message;
  // With nothing accepted earlier there is no change to report, so the refusal counts as a first
  // meeting.
  EXPECT_FALSE(unknown.refused->changed());
  EXPECT_EQ(unknown.refused->presented, first.fingerprint());
  EXPECT_EQ(unknown.refused->host, "127.0.0.1");
  EXPECT_EQ(unknown.refused->port, server.port());
  EXPECT_TRUE(contains(unknown.message, displayFingerprint(first.fingerprint())))
      << unknown.message;
  // The server records the bytes it can read after the handshake, so an empty record means that
  // the client sent no request before refusing.
  EXPECT_TRUE(server.received.empty()) << "something was written to a refused server";

  const Attempt accepted = attempt(detailsFor(server, first.fingerprint()));
  EXPECT_TRUE(accepted.connected) << accepted.message;
  // Lines do arrive on an accepted connection, which shows that the empty record above was not
  // just a server that fails to record.
  EXPECT_FALSE(server.lines.empty());
}

TEST(TrustOnFirstUse, AChangedCertificateIsRefusedNamingBothUntilTheNewOneIsAccepted) {
  const auto first = test::makeIdentity("localhost", "DNS:localhost,IP:127.0.0.1");
  const auto second = test::makeIdentity("localhost", "DNS:localhost,IP:127.0.0.1");
  // The names are identical, but each identity has its own key and serial, so the fingerprints
  // differ. Without this the test would prove nothing.
  ASSERT_NE(first.fingerprint(), second.fingerprint());
  // The server presents the second certificate while the client's details hold the first, as if
  // the server had replaced it.
  ScriptedServer server(second);

  const Attempt changed = attempt(detailsFor(server, first.fingerprint()));
  EXPECT_FALSE(changed.connected);
  ASSERT_TRUE(changed.refused) << changed.message;
  EXPECT_TRUE(changed.refused->changed());
  // The refusal carries the old and the new fingerprint apart, so swapping them would be noticed
  // here. The message has to show both in display form.
  EXPECT_EQ(changed.refused->accepted, first.fingerprint());
  EXPECT_EQ(changed.refused->presented, second.fingerprint());
  EXPECT_TRUE(contains(changed.message, displayFingerprint(first.fingerprint())))
      << changed.message;
  EXPECT_TRUE(contains(changed.message, displayFingerprint(second.fingerprint())))
      << changed.message;
  EXPECT_TRUE(contains(changed.message, "has changed")) << changed.message;
  EXPECT_TRUE(server.received.empty()) << "something was written to a refused server";

  // Accepting the new fingerprint is enough to connect again; nothing changes on the server.
  const Attempt renewed = attempt(detailsFor(server, second.fingerprint()));
  EXPECT_TRUE(renewed.connected) << renewed.message;
}

TEST(TrustOnFirstUse, TheConfiguredCertificateStaysAcceptedWhateverWasAcceptedBefore) {
  const auto devnet = test::makeIdentity("localhost", "DNS:localhost,IP:127.0.0.1");
  const auto earlier = test::makeIdentity("localhost", "DNS:localhost,IP:127.0.0.1");
  ScriptedServer server(devnet);
  // The accepted fingerprint does not match the server and the pin does. The connection must
  // succeed, so a stale acceptance does not override the configured certificate.
  const Attempt pinned = attempt(detailsFor(server, earlier.fingerprint(), devnet.fingerprint()));
  EXPECT_TRUE(pinned.connected) << pinned.message;
}

TEST(TrustOnFirstUse, AMalformedAcceptedFingerprintIsAnErrorNotAFileName) {
  const auto identity = test::makeIdentity("localhost", "DNS:localhost,IP:127.0.0.1");
  ScriptedServer server(identity);
  // One value has the shape of a path, the other has the right prefix but 4 digits instead of 64.
  for (const QString& bad : {QString("/etc/hostname"), QString("sha256:abcd")}) {
    const Attempt out = attempt(detailsFor(server, bad));
    EXPECT_FALSE(out.connected) << bad.toStdString();
    // A malformed value must give an ordinary error. A CertificateRefused would present it as a
    // certificate that the user could accept.
    EXPECT_FALSE(out.refused) << bad.toStdString();
    EXPECT_TRUE(contains(out.message, "\"sha256:\" and 64 hex digits")) << out.message;
  }
  EXPECT_TRUE(server.received.empty());
}

TEST(TrustOnFirstUse, FingerprintsReadAsPeopleCompareThem) {
  // The prefix is dropped whatever its case, and the digits are put in capitals and split into
  // pairs: 0aff10 becomes 0A:FF:10.
  EXPECT_EQ(displayFingerprint("sha256:0aff10"), "0A:FF:10");
  EXPECT_EQ(displayFingerprint("SHA256:0aff"), "0A:FF");
}

// The settings keep one accepted fingerprint per host and port, and clientDetails() hands the
// one of the configured server to the connection.
TEST(TrustOnFirstUse, TheAcceptedFingerprintIsStoredPerServer) {
  QStandardPaths::setTestModeEnabled(true);
  test::TempDir dir;
  const QString ini = QString::fromStdString((dir.path() / "pellarx.ini").string());
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the settings are pointed at it.
  std::ofstream(ini.toStdString()) << "[electrum]\nhost=electrum.example\nport=50002\n";
  settings::applyCommandLine({"prog", "--settings", ini});
  // The prefix and 64 digits make a well-formed fingerprint; the two values differ so that a
  // mixed-up entry shows.
  const QString a = "sha256:" + QString(64, 'a');
  const QString b = "sha256:" + QString(64, 'b');

  EXPECT_TRUE(settings::acceptedFingerprint("electrum.example", 50002).isEmpty());
  EXPECT_TRUE(clientDetails().acceptedFingerprint.isEmpty());
  settings::setAcceptedFingerprint("electrum.example", 50002, a);
  // The same host on another port, and then another host on the first port, must not disturb the
  // first entry. The host "::1" also checks that colons in a name do no harm to the stored key.
  settings::setAcceptedFingerprint("electrum.example", 50010, b);
  settings::setAcceptedFingerprint("::1", 50002, b);
  EXPECT_EQ(settings::acceptedFingerprint("electrum.example", 50002), a);
  EXPECT_EQ(settings::acceptedFingerprint("ELECTRUM.example", 50002), a)
      << "host names ignore case";
  EXPECT_EQ(settings::acceptedFingerprint("electrum.example", 50010), b);
  EXPECT_EQ(settings::acceptedFingerprint("::1", 50002), b);
  EXPECT_TRUE(settings::acceptedFingerprint("other.example", 50002).isEmpty());
  // The file names electrum.example and 50002 as the server, so clientDetails() has to pick a out
  // of the three entries.
  EXPECT_EQ(clientDetails().acceptedFingerprint, a);

  settings::setAcceptedFingerprint("electrum.example", 50002, b);
  EXPECT_EQ(clientDetails().acceptedFingerprint, b) << "accepting a new one replaces the old";

  // Refused are a text without the prefix, one with 63 digits, and one in capitals. Storing is
  // thus stricter than displayFingerprint, which takes a prefix in capitals.
  for (const QString& bad :
       {QString("abc"), "sha256:" + QString(63, 'a'), "SHA256:" + QString(64, 'A')})
    EXPECT_THROW(settings::setAcceptedFingerprint("electrum.example", 50002, bad), Error)
        << bad.toStdString();
  // A refused value leaves the stored one as it was.
  EXPECT_EQ(settings::acceptedFingerprint("electrum.example", 50002), b);

  // Kept in the file: another reader sees it.
  QSettings reread(ini, QSettings::IniFormat);
  // Three servers were stored. The second write for electrum.example on port 50002 replaced its
  // entry, so it adds no fourth key.
  EXPECT_EQ(reread.allKeys().filter("trustedServers").size(), 3);
  // The settings source chosen above is shared state, so it is reset at the end for the tests that
  // run later.
  settings::applyCommandLine({});
}

}  // namespace
}  // namespace pellar::electrum
