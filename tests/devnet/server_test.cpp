/*
 * Checks the TLS identity kept on disk and the JSON-RPC server that uses it. The certificate tests
 * create, reload and spoil the file pair in temporary folders. The server tests start a server on
 * a free port with two small methods and talk to it through a client that trusts one given
 * certificate. Server and client share one thread and its event loop, so nothing arrives on either
 * side unless a client call or waitUntil runs that loop.
 */
#include <filesystem>
#include <fstream>

#include <QCryptographicHash>
#include <QFile>
#include <QSslCertificateExtension>

#include <gtest/gtest.h>

#include "core/common/error.h"
#include "devnet/certificate.h"
#include "devnet/electrum_server.h"
#include "devnet/rpc.h"
#include "support/test_data.h"
#include "tls_client.h"

namespace pellar::devnet {
namespace {

namespace fs = std::filesystem;
using test::TlsClient;

QString qpath(const fs::path& p) {
  return QString::fromStdString(p.string());
}

std::string readFile(const fs::path& p) {
  // Binary mode keeps line ends as they are, so contents can be compared byte for byte. A file
  // that cannot be opened reads as an empty string.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Certificate, MadeOnceThenLoaded) {
  pellar::test::TempDir tmp;
  // Neither folder exists yet, so making the identity has to create both levels.
  const fs::path dir = tmp.path() / "nested" / "certs";
  const TlsIdentity made = loadOrCreateIdentity(qpath(dir));
  EXPECT_TRUE(made.created);
  EXPECT_EQ(made.certificatePath.toStdString(), (dir / "cert.pem").string());
  ASSERT_TRUE(fs::exists(dir / "cert.pem"));
  ASSERT_TRUE(fs::exists(dir / "key.pem"));
  // The mask keeps the permission bits of owner, group and others, so the comparison demands
  // exactly 0600: a key readable by the group would fail.
  EXPECT_EQ(fs::status(dir / "key.pem").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(made.certificate.subjectInfo(QSslCertificate::CommonName), QStringList{"localhost"});
  EXPECT_TRUE(made.certificate.isSelfSigned());
  EXPECT_FALSE(made.key.isNull());

  // The fingerprint is the SHA-256 of the DER form, the form a client pins.
  const QByteArray der = made.certificate.toDer();
  EXPECT_EQ(
      made.fingerprint.toStdString(),
      "sha256:" + QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex().toStdString());

  // The second call finds both files and must load them. The same fingerprint and key show that
  // nothing was generated again.
  const TlsIdentity again = loadOrCreateIdentity(qpath(dir));
  EXPECT_FALSE(again.created);
  EXPECT_EQ(again.fingerprint, made.fingerprint);
  EXPECT_EQ(again.key.toPem(), made.key.toPem());
}

TEST(Certificate, UnusableFilesAreLeftAloneWithAClearError) {
  struct Case {
    const char* name;
    bool writeCert;
    std::string cert;
    bool writeKey;
    std::string key;
    const char* expect;
  };
  // Two separate identities supply a certificate and a key that are each valid but do not match,
  // which the last case needs.
  pellar::test::TempDir other;
  loadOrCreateIdentity(qpath(other.path()));
  const std::string otherKey = readFile(other.path() / "key.pem");
  pellar::test::TempDir good;
  loadOrCreateIdentity(qpath(good.path()));
  const std::string goodCert = readFile(good.path() / "cert.pem");

  const Case cases[] = {
      {"certificate without key", true, goodCert, false, "", "found only one"},
      {"key without certificate", false, "", true, otherKey, "found only one"},
      {"certificate not PEM", true, "not a certificate", true, otherKey,
       "is not a PEM certificate"},
      {"key not PEM", true, goodCert, true, "garbage", "is not a PEM private key"},
      {"key of another certificate", true, goodCert, true, otherKey, "does not belong to"},
  };
  for (const Case& c : cases) {
    pellar::test::TempDir tmp;
    // The temporary stream is closed at the end of the statement, so the contents are on disk
    // before the identity is loaded.
    if (c.writeCert) std::ofstream(tmp.path() / "cert.pem") << c.cert;
    if (c.writeKey) std::ofstream(tmp.path() / "key.pem") << c.key;
    try {
      loadOrCreateIdentity(qpath(tmp.path()));
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos)
          << c.name << ": " << e.what();
    }
    // Refusing the files must not alter them: what was written reads back unchanged, and the
    // existence checks below show that the missing half of a pair was not filled in.
    if (c.writeCert) {
      EXPECT_EQ(readFile(tmp.path() / "cert.pem"), c.cert) << c.name;
    }
    if (c.writeKey) {
      EXPECT_EQ(readFile(tmp.path() / "key.pem"), c.key) << c.name;
    }
    EXPECT_EQ(fs::exists(tmp.path() / "cert.pem"), c.writeCert) << c.name;
    EXPECT_EQ(fs::exists(tmp.path() / "key.pem"), c.writeKey) << c.name;
  }
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    identity_ = loadOrCreateIdentity(qpath(tmp_.path()));
    dispatcher_.add("echo", [](const Json& params) { return params; });
    // Answers with the params followed by 65536 characters, large enough that writing several
    // answers takes a while.
    dispatcher_.add("large", [](const Json& params) {
      return Json::array({params, std::string(64 << 10, 'z')});
    });
    // The last argument limits the length of a request line; it does not limit answers, as "large"
    // goes far beyond 4096 bytes.
    server_ = std::make_unique<ElectrumServer>(identity_, dispatcher_, 4096);
    // Port 0 lets the system pick a free port, so parallel runs do not collide. The tests ask
    // port() for the one chosen.
    server_->listen(0);
    ASSERT_NE(server_->port(), 0);
  }

  pellar::test::TempDir tmp_;
  TlsIdentity identity_;
  RpcDispatcher dispatcher_;
  // Declared last and therefore destroyed first, while the identity and dispatcher it was built
  // with still exist.
  std::unique_ptr<ElectrumServer> server_;
};

TEST_F(ServerTest, PinnedClientTalksJsonRpc) {
  TlsClient client;
  ASSERT_TRUE(client.connect(server_->port(), identity_.certificate)) << client.lastError();
  EXPECT_EQ(client.call("echo", Json::array({"hello", 1})), Json::array({"hello", 1}));
}

// The other certificate is made the same way and also names localhost, so the refusal comes from
// the pin and not from the host name.
TEST_F(ServerTest, ClientPinnedToAnotherCertificateFails) {
  pellar::test::TempDir elsewhere;
  const TlsIdentity other = loadOrCreateIdentity(qpath(elsewhere.path()));
  TlsClient client;
  EXPECT_FALSE(client.connect(server_->port(), other.certificate));
}

TEST_F(ServerTest, LinesSplitAndJoinedInAnyWay) {
  TlsClient client;
  ASSERT_TRUE(client.connect(server_->port(), identity_.certificate)) << client.lastError();
  // Two requests in one write, the second split over two more writes.
  client.sendRaw(R"({"jsonrpc":"2.0","method":"echo","id":1,"params":[1]})"
                 "\n"
                 R"({"jsonrpc":"2.0","method":"ec)");
  // The condition is never true, so this simply runs the event loop for 100 ms. That lets the
  // server receive the incomplete line before the rest is sent.
  test::waitUntil([] { return false; }, 100);
  client.sendRaw(R"(ho","id":2,"params")");
  test::waitUntil([] { return false; }, 100);
  // The second newline forms an empty line, which must get no answer: the next line read after the
  // two results has to be the parse error.
  client.sendRaw(":[2]}\n\n");
  auto first = client.readLine();
  auto second = client.readLine();
  ASSERT_TRUE(first && second);
  EXPECT_EQ((*first)["id"], 1);
  EXPECT_EQ((*second)["id"], 2);
  EXPECT_EQ((*second)["result"], Json::array({2}));
  // Garbage gets a parse error and the connection goes on.
  client.sendRaw("{not json\n");
  auto garbage = client.readLine();
  ASSERT_TRUE(garbage);
  EXPECT_EQ((*garbage)["error"]["code"], -32700);
  EXPECT_EQ(client.call("echo", Json::array({3})), Json::array({3}));
}

// Each answer is written out as it is made, which may take in more requests on the way: all
// are answered once, in their order.
TEST_F(ServerTest, RequestsArrivingWhileAnswersAreWrittenAreAnsweredInOrder) {
  TlsClient client;
  ASSERT_TRUE(client.connect(server_->port(), identity_.certificate)) << client.lastError();
  // The id is also sent as the parameter, so the content of an answer can be matched to its
  // request as well as its id.
  const auto line = [](int id) {
    return QByteArray::fromStdString(
        Json{{"jsonrpc", "2.0"}, {"method", "large"}, {"id", id}, {"params", Json::array({id})}}
            .dump() +
        "\n");
  };
  int sent = 0;
  // Sends 8 bursts of 4, 32 requests in all, and reads no answer until the last is sent. The 5 ms
  // of event loop between bursts lets new requests reach the server while it is busy with earlier
  // answers.
  for (int burst = 0; burst < 8; ++burst) {
    QByteArray bytes;
    for (int i = 0; i < 4; ++i) bytes += line(sent++);
    client.sendRaw(bytes);
    test::waitUntil([] { return false; }, 5);
  }
  for (int id = 0; id < sent; ++id) {
    const auto answer = client.readLine();
    ASSERT_TRUE(answer) << "no answer to request " << id;
    ASSERT_EQ((*answer)["id"], id);
    EXPECT_EQ((*answer)["result"][0], Json::array({id}));
  }
  // An answer sent twice would still be waiting ahead of this one, so the echo also shows that
  // nothing was left over.
  EXPECT_EQ(client.call("echo", Json::array({"after"})), Json::array({"after"}));
}

TEST_F(ServerTest, OverlongLineClosesTheConnection) {
  TlsClient client;
  ASSERT_TRUE(client.connect(server_->port(), identity_.certificate)) << client.lastError();
  // These 5000 bytes exceed the limit of 4096 and contain no newline, so the server must act
  // before the line is complete. The error, -32600 (Invalid Request in JSON-RPC), has to reach the
  // client before the connection closes.
  client.sendRaw(QByteArray(5000, 'x'));
  auto answer = client.readLine();
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["error"]["code"], -32600);
  EXPECT_TRUE(test::waitUntil([&] { return !client.isConnected(); }));
  // The server still serves others.
  TlsClient next;
  ASSERT_TRUE(next.connect(server_->port(), identity_.certificate)) << next.lastError();
  EXPECT_EQ(next.call("echo", Json::array({4})), Json::array({4}));
}

TEST_F(ServerTest, CloseDropsClients) {
  TlsClient client;
  ASSERT_TRUE(client.connect(server_->port(), identity_.certificate)) << client.lastError();
  // Called directly on the server, but the client notices the disconnection only once the event
  // loop runs, hence the wait.
  server_->close();
  EXPECT_TRUE(test::waitUntil([&] { return !client.isConnected(); }));
}

}  // namespace
}  // namespace pellar::devnet
