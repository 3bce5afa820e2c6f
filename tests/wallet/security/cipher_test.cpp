// The vault's cipher: authenticated, fresh nonce per encryption, key from password and salt.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/crypto/base64.h"
#include "wallet/security/cipher.h"
#include "wallet/security/core_dumps.h"
#include "wallet/security/password.h"

namespace pellar::test {
namespace {

using namespace pellar::security;

const std::string kWif = "cN9spWsvaxA8taS7DFMxnk1yJD2gaF2PX1npuTpy3vuZFJdwavaw";

// The key is derived once in SetUpTestSuite and shared by the cases, which only read it, so no
// case depends on another or on their order.
class CipherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { key_ = new VaultKey(deriveVaultKey("Passw0rd1", "salt text")); }
  static void TearDownTestSuite() { delete key_; }
  static VaultKey* key_;
};
VaultKey* CipherTest::key_ = nullptr;

TEST_F(CipherTest, TextsComeBackUnderTheSameKey) {
  for (const std::string& plain : {kWif, std::string(), std::string("\xc3\xa9 \xf0\x9f\x94\x91")}) {
    // openText gives nullopt on failure, so the empty text must come back as a present, empty
    // string and not as nullopt.
    EXPECT_EQ(openText(*key_, sealText(*key_, plain)), plain);
  }
}

TEST_F(CipherTest, TheSameKeyIsDerivedAgainFromTheSamePasswordAndSalt) {
  const VaultKey again = deriveVaultKey("Passw0rd1", "salt text");
  EXPECT_EQ(openText(again, sealText(*key_, kWif)), kWif);
}

TEST_F(CipherTest, AnotherPasswordOrSaltOpensNothing) {
  const std::string sealed = sealText(*key_, kWif);
  // Each row departs from the fixture's password and salt in one place. The rows with a trailing
  // space show that neither value is trimmed, and "passw0rd1" that case counts.
  const struct {
    const char* password;
    std::string salt;
  } others[] = {
      {"Passw0rd2", "salt text"},
      {"passw0rd1", "salt text"},
      {"Passw0rd1 ", "salt text"},
      {"Passw0rd1", "salt text "},
      {"Passw0rd1", ""},
      // The salt is its UTF-8 bytes: the same-looking text in another normal form differs.
      {"Passw0rd1", "salt t\xc3\xa9xt"},
  };
  for (const auto& other : others) {
    EXPECT_EQ(openText(deriveVaultKey(other.password, other.salt), sealed), std::nullopt)
        << other.password << " / " << other.salt;
  }
  // The accented letter is one code point here (bytes c3 a9) and a plain e with a combining accent
  // (65 cc 81) below. The salts are 5 and 6 bytes long, so the derived keys differ unless
  // something normalises the text first.
  const std::string composed = sealText(deriveVaultKey("Passw0rd1", "caf\xc3\xa9"), kWif);
  EXPECT_EQ(openText(deriveVaultKey("Passw0rd1", "cafe\xcc\x81"), composed), std::nullopt);
}

TEST_F(CipherTest, EachEncryptionTakesAFreshNonce) {
  const std::string a = sealText(*key_, kWif);
  const std::string b = sealText(*key_, kWif);
  EXPECT_NE(a, b);
  const Bytes rawA = base64::decode(a), rawB = base64::decode(b);
  // Byte 0 is the version and equal in both, so the comparison starts at byte 1 and covers only
  // the nonce. Unequal texts alone would not show which part had changed.
  EXPECT_FALSE(std::equal(rawA.begin() + 1, rawA.begin() + 1 + kNonceBytes, rawB.begin() + 1));
}

TEST_F(CipherTest, TheStoredFormIsBase64OfVersionNonceAndSealedText) {
  for (size_t length : {0u, 1u, 51u, 52u, 300u}) {
    const std::string plain(length, 'k');
    const std::string sealed = sealText(*key_, plain);
    const Bytes raw = base64::decode(sealed);  // standard, padded Base64
    // Sealing adds a fixed number of bytes whatever the length: 51 characters give 51 +
    // kCipherOverhead bytes, and an empty text gives kCipherOverhead alone.
    EXPECT_EQ(raw.size(), plain.size() + kCipherOverhead);
    EXPECT_EQ(raw[0], kCipherVersion);
    // The text does not show through.
    if (length >= 8) {
      // Shorter texts are left out because a single 'k' can turn up by chance among random bytes,
      // and an empty search string is found in every text.
      const std::string rawText(raw.begin(), raw.end());
      EXPECT_EQ(rawText.find(plain.substr(0, 8)), std::string::npos);
    }
  }
}

TEST_F(CipherTest, AnyChangedByteOpensNothing) {
  const Bytes raw = base64::decode(sealText(*key_, kWif));
  for (size_t i = 0; i < raw.size(); ++i) {
    for (uint8_t flip : {0x01, 0x80}) {
      // A fresh copy each time keeps the damage to one bit, the lowest or the highest of the byte.
      // The loop passes over the version, the nonce and the sealed text, so none of them may go
      // unchecked.
      Bytes changed = raw;
      changed[i] ^= flip;
      ASSERT_EQ(openText(*key_, base64::encode(changed)), std::nullopt) << "byte " << i;
    }
  }
}

TEST_F(CipherTest, TextThatIsNoCiphertextOpensNothing) {
  const std::string sealed = sealText(*key_, kWif);
  Bytes raw = base64::decode(sealed);
  const Bytes shortRaw(raw.begin(), raw.begin() + kCipherOverhead - 1);
  // This has exactly the length of a sealed empty text, so a length check lets it pass and only
  // authentication can refuse it. shortRaw is one byte below that minimum.
  const Bytes withoutText(raw.begin(), raw.begin() + kCipherOverhead);
  const std::string inputs[] = {
      "",
      "not base64 at all!",
      sealed.substr(0, sealed.size() - 1),
      sealed + "A",
      sealed + "====",
      " " + sealed,
      base64::encode(shortRaw),
      base64::encode(withoutText),
      base64::encode(Bytes(raw.begin(), raw.end() - 1)),
  };
  // Bad Base64 and well-formed Base64 with the wrong content must end alike, in nullopt; an
  // exception from the decoder would fail the case.
  for (const auto& input : inputs) EXPECT_EQ(openText(*key_, input), std::nullopt) << input;
}

TEST(PasswordVerifier, MatchesItsPasswordOnly) {
  const std::string verifier = passwordVerifier("Passw0rd1");
  EXPECT_TRUE(verifierMatches(verifier, "Passw0rd1"));
  for (const char* wrong : {"Passw0rd2", "", "Passw0rd1 ", "passw0rd1"}) {
    EXPECT_FALSE(verifierMatches(verifier, wrong)) << wrong;
  }
  // Two verifiers of one password differ, so they can't be compared as strings; verifierMatches
  // has to be used.
  EXPECT_NE(passwordVerifier("Passw0rd1"), verifier);  // salted
}

TEST(PasswordVerifier, TextThatIsNoVerifierMatchesNothing) {
  const std::string verifier = passwordVerifier("Passw0rd1");
  // Neither the bare password nor its plain hash may pass as a verifier. The entry with the NUL
  // holds a whole valid verifier before it, which code reading up to the first NUL would accept.
  const std::string inputs[] = {
      "",
      "Passw0rd1",
      sha256Hex("Passw0rd1"),
      verifier.substr(0, verifier.size() - 2),
      std::string(verifier).append(1, '\0').append("x"),
      verifier + std::string(200, 'A'),
  };
  for (const auto& input : inputs) EXPECT_FALSE(verifierMatches(input, "Passw0rd1"));
}

TEST(CoreDumps, AreTurnedOffForTheProcessThatAsks) {
  // In a child, so that this test program keeps its own settings.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child leaves through _exit, so it never runs the test program's exit handlers or
    // remaining tests. The codes 1, 2 and 3 tell which check failed.
    if (!disableCoreDumps()) _exit(1);
    struct rlimit limit;
    // The hard limit must be 0 too, otherwise the process could raise its soft limit again.
    if (getrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_cur != 0 || limit.rlim_max != 0) _exit(2);
    // Linux doesn't apply the size limit in the usual way when dumps are piped to a handler
    // program, so the dumpable flag is checked as well.
    if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) _exit(3);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The exit status has a meaning only after a normal exit; a child ended by a signal stops the
  // case here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace pellar::test
