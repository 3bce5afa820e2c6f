/*
 * Checks the order in which a setting is found: command line first, then the INI file, then the
 * built-in default. Each test writes an INI file to a scratch folder, names it with --settings
 * through applyCommandLine, and reads the result through the getters. What applyCommandLine sets
 * outlives a test, so TearDown clears it with an empty list.
 */
#include "wallet/settings/settings.h"

#include <fstream>

#include <gtest/gtest.h>
#include <QSettings>
#include <QStandardPaths>

#include "core/common/error.h"
#include "support/test_data.h"

namespace pellar::settings {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  // Test mode moves Qt's data and configuration locations to test folders, away from the user's
  // own.
  void SetUp() override { QStandardPaths::setTestModeEnabled(true); }
  void TearDown() override { applyCommandLine({}); }

  // An INI file in the scratch folder, passed with --settings, followed by `more` args.
  QString writeIni(const std::string& text) {
    const auto path = dir_.path() / "pellarx.ini";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is handed out.
    std::ofstream(path) << text;
    return QString::fromStdString(path.string());
  }

  test::TempDir dir_;
};

TEST_F(SettingsTest, DefaultsWhenTheFileIsEmpty) {
  applyCommandLine({"prog", "--settings", writeIni("")});
  const auto server = electrumServer();
  EXPECT_EQ(server.host, "localhost");
  EXPECT_EQ(server.port, 50002);
  EXPECT_EQ(server.certificate,
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                "/pellar-devnet/cert.pem");
  // The path is spelled out above and compared with the helper here, so a change to the helper
  // alone is noticed.
  EXPECT_EQ(server.certificate, defaultElectrumCertificate());
  EXPECT_EQ(homeFolder(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
  EXPECT_TRUE(explorerBaseUrl().isEmpty());
  EXPECT_TRUE(lookupBaseUrl().isEmpty());
  EXPECT_TRUE(lookupApiKey().isEmpty());
}

TEST_F(SettingsTest, FileValuesAndTheirCommandLineOverrides) {
  // home stands before any section, which makes it a top-level key. The commas in apiKey matter
  // because QSettings splits an unquoted value at commas into a list, and the getter still has to
  // return the whole text.
  const QString ini = writeIni(
      "home=/srv/boxes\n"
      "[electrum]\nhost=electrum.example\nport=50010\ncertificate=sha256:ab01\n"
      "[explorer]\nbaseUrl=https://explorer.example\n"
      "[lookup]\nbaseUrl=https://lookup.example\napiKey=key,with,commas\n");
  applyCommandLine({"--settings", ini});
  EXPECT_EQ(homeFolder(), "/srv/boxes");
  auto server = electrumServer();
  EXPECT_EQ(server.host, "electrum.example");
  EXPECT_EQ(server.port, 50010);
  EXPECT_EQ(server.certificate, "sha256:ab01");
  EXPECT_EQ(explorerBaseUrl(), "https://explorer.example");
  EXPECT_EQ(lookupBaseUrl(), "https://lookup.example");
  EXPECT_EQ(lookupApiKey(), "key,with,commas");
  EXPECT_EQ(settingsFile(), ini);

  // Mixes the forms "--name value" and "--name=value", and includes an unknown option with a
  // value, which must be ignored rather than refused.
  applyCommandLine({"prog", "--settings=" + ini, "--electrum-host", "127.0.0.1",
                    "--electrum-port=4242", "--electrum-cert", "/tmp/c.pem", "--home", "/h",
                    "--explorer", "http://x", "--lookup-url", "http://l", "--unrelated", "v"});
  server = electrumServer();
  EXPECT_EQ(server.host, "127.0.0.1");
  EXPECT_EQ(server.port, 4242);
  EXPECT_EQ(server.certificate, "/tmp/c.pem");
  EXPECT_EQ(homeFolder(), "/h");
  EXPECT_EQ(explorerBaseUrl(), "http://x");
  EXPECT_EQ(lookupBaseUrl(), "http://l");
  EXPECT_EQ(lookupApiKey(), "key,with,commas");  // never from the command line

  // A later call replaces the overrides: the file's values show again.
  applyCommandLine({"--settings", ini});
  EXPECT_EQ(electrumServer().host, "electrum.example");
}

TEST_F(SettingsTest, BadCommandLinesThrowAndChangeNothing) {
  const QString ini = writeIni("[electrum]\nhost=kept.example\n");
  applyCommandLine({"--settings", ini});
  // Covers missing values, an empty value, ports just outside 1 to 65535, and a number with
  // trailing text. In the last case --settings is complete but --electrum-cert has no value: the
  // old file must stay in use, so a line may take effect only after all of it has been parsed.
  const std::vector<QStringList> bad = {
      {"--electrum-port"},
      {"--electrum-port", "0"},
      {"--electrum-port", "65536"},
      {"--electrum-port", "50002x"},
      {"--electrum-port=-1"},
      {"--electrum-host="},
      {"--home"},
      {"--settings", "/elsewhere.ini", "--electrum-cert"},
  };
  for (const auto& args : bad) {
    EXPECT_THROW(applyCommandLine(args), Error) << args.join(' ').toStdString();
    EXPECT_EQ(electrumServer().host, "kept.example") << args.join(' ').toStdString();
  }
}

TEST_F(SettingsTest, BadPortInTheFileIsAnError) {
  // The error comes when the server is read, not when the file is named. The empty port counts as
  // a bad value, not as a missing one that would fall back to 50002.
  for (const char* port : {"abc", "0", "70000", ""}) {
    applyCommandLine({"--settings", writeIni(std::string("[electrum]\nport=") + port + "\n")});
    EXPECT_THROW(electrumServer(), Error) << port;
  }
}

// The Server tab writes host and port to the file; a bad value writes nothing, and a
// command-line override keeps its say for the run.
TEST_F(SettingsTest, TheServerIsSavedToTheFile) {
  const QString ini = writeIni("[electrum]\nhost=old.example\nport=50002\ncertificate=sha256:ab\n");
  applyCommandLine({"--settings", ini});
  EXPECT_FALSE(electrumServerOverridden());
  // Surrounding spaces are trimmed before the host is stored.
  saveElectrumServer("  electrum.example ", 50010);
  auto server = electrumServer();
  EXPECT_EQ(server.host, "electrum.example");
  EXPECT_EQ(server.port, 50010);
  EXPECT_EQ(server.certificate, "sha256:ab") << "the pinned certificate is left alone";
  // A separate QSettings on the same path pins the key names electrum/host and electrum/port,
  // which the getter alone would not show.
  QSettings reread(ini, QSettings::IniFormat);
  EXPECT_EQ(reread.value("electrum/host").toString(), "electrum.example");
  EXPECT_EQ(reread.value("electrum/port").toInt(), 50010);

  // Blank hosts are refused after trimming, as are a host with a space inside and port 0.
  for (const auto& [host, port] : std::vector<std::pair<QString, quint16>>{
           {"", 50002}, {"   ", 50002}, {"two words", 50002}, {"ok.example", 0}}) {
    EXPECT_THROW(saveElectrumServer(host, port), Error) << host.toStdString() << ":" << port;
  }
  // The last bad pair has a valid host, so an unchanged host here shows that both values are
  // checked before either is written.
  EXPECT_EQ(electrumServer().host, "electrum.example");
  EXPECT_EQ(electrumServer().port, 50010);

  // Overriding the host alone is enough to count as overridden. The save still reaches the file,
  // but the getter keeps returning cli.example until a command line without the override is
  // applied.
  applyCommandLine({"--settings", ini, "--electrum-host", "cli.example"});
  EXPECT_TRUE(electrumServerOverridden());
  saveElectrumServer("saved.example", 50002);
  EXPECT_EQ(electrumServer().host, "cli.example");
  applyCommandLine({"--settings", ini});
  EXPECT_EQ(electrumServer().host, "saved.example");
}

}  // namespace
}  // namespace pellar::settings
