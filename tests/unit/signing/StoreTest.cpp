// Opens store files: which of them sign, and why others are refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestStore.h"
#include "ToolkitClient.h"

namespace {

class StoreTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_pDirectory = new TempDirectory;
        const TempDirectory& directory = *s_pDirectory;
        MakeIdentity(directory, {"rsa"});
        MakeIdentity(directory, {"ec", "ec -pkeyopt ec_paramgen_curve:P-384"});
        MakePkcs12Store(directory, "rsa");
        MakePkcs12Store(directory, "ec");
        MakePemStore(directory, "both.pem", {"rsa", "ec"});
        const std::string strIn = "cd " + directory.Path() + " && ";
        RequireCommand(strIn +
                       "openssl pkcs8 -topk8 -in rsa.key -passout pass:1234 -out enc.key"
                       " && cat enc.key rsa.crt > enc.pem && cat ec.key ec.crt enc.key rsa.crt > mixed.pem");
        RequireCommand(strIn +
                       "openssl rsa -aes128 -traditional -in rsa.key -passout pass:1234 -out trad.key"
                       " && cat trad.key rsa.crt > trad.pem");
        RequireCommand(strIn + "openssl pkcs12 -export -nokeys -in rsa.crt -out nokey.p12 -passout pass:1234");
        RequireCommand(strIn + "openssl pkcs12 -export -inkey rsa.key -in rsa.crt -out nopin.p12 -passout pass:");
        RequireCommand(strIn +
                       "openssl pkcs12 -export -nomac -inkey rsa.key -in rsa.crt -out nomac.p12 -passout pass:1234");
        RequireCommand(
            strIn +
            "head -c 1000 rsa.p12 > cut.p12 && head -c 7 rsa.p12 > head.p12 && printf 0 > one-byte"
            " && openssl x509 -in rsa.crt -outform DER -out rsa.cer && : > empty && head -c 3000 /dev/zero > zeros"
            " && (head -c 500 rsa.key; cat rsa.crt) > damaged.pem && cp both.pem 'a b.pem'"
            " && cat rsa.key ec.crt > mismatch.pem && ln -s both.pem link.pem && mkdir directory"
            " && mkfifo fifo && truncate -s 17M large.pem");
        RequireCommand(strIn +
                       "openssl x509 -in rsa.crt -trustout -out trusted.crt && cat rsa.key trusted.crt > trusted.pem"
                       " && sed 's/ CERTIFICATE/ X509 CERTIFICATE/' rsa.crt > old.crt && cat rsa.key old.crt > old.pem"
                       " && openssl ec -in ec.key -out trad-ec.key && cat trad-ec.key ec.crt > trad-ec.pem"
                       " && sed '5d' trad-ec.key > bad-ec.key && cat bad-ec.key ec.crt > bad-ec.pem"
                       // One letter of the private half.
                       " && (sed -E '2{s/^(.{23})A/\\1B/;t;s/^(.{23})./\\1A/}' trad-ec.key; cat ec.crt) > half-trad.pem"
                       " && (sed -E '3{s/^(.{23})A/\\1B/;t;s/^(.{23})./\\1A/}' ec.key; cat ec.crt) > half-ec.pem"
                       " && head -c 1100 /dev/zero | tr '\\0' x > pin-endless");
        // Undamaged files without a signing key.
        RequireCommand(strIn +
                       "openssl req -new -key rsa.key -subj /CN=x -out csr.pem"
                       " && openssl crl2pkcs7 -nocrl -certfile rsa.crt -out pkcs7.pem && : > index"
                       " && printf '[ca]\\ndefault_ca=d\\n[d]\\ndatabase=index\\n' > ca.conf"
                       " && openssl ca -config ca.conf -gencrl -crldays 1 -md sha256 -keyfile rsa.key -cert rsa.crt"
                       " -out crl.pem && openssl rsa -in rsa.key -pubout -out public.pem"
                       " && openssl genpkey -algorithm x25519 -out other.key"
                       " && openssl ecparam -name prime256v1 -out parameters.pem"
                       " && (echo -----BEGIN OPENSSH PRIVATE KEY----- && printf 'openssh-key-v1' | base64"
                       " && echo -----END OPENSSH PRIVATE KEY-----) > ssh.key"
                       " && (echo a note; cat csr.pem pkcs7.pem crl.pem public.pem other.key parameters.pem"
                       " ssh.key) > others.pem && cat others.pem rsa.key others.pem rsa.crt others.pem > amid.pem"
                       " && cat enc.key others.pem rsa.crt > amid-enc.pem");
        // As certtool writes it.
        RequireCommand(strIn +
                       "(echo -----BEGIN PKCS12----- && base64 rsa.p12 && echo -----END PKCS12-----) > p12.pem"
                       " && cat rsa.key p12.pem rsa.crt > beside-p12.pem && cat p12.pem rsa.crt > issuer-p12.pem");
        // No PIN opens these: the block size of scrypt is too large (127), and the cipher is unknown.
        RequireCommand(strIn +
                       "openssl pkcs8 -topk8 -scrypt -in rsa.key -passout pass:1234 -outform DER -out scrypt.der"
                       " && LC_ALL=C sed 's/\\x02\\x02\\x40\\x00\\x02\\x01\\x08/\\x02\\x02\\x40\\x00\\x02\\x01\\x7F/'"
                       " scrypt.der > large.der && ! cmp -s scrypt.der large.der"
                       " && (echo -----BEGIN ENCRYPTED PRIVATE KEY----- && base64 large.der"
                       " && echo -----END ENCRYPTED PRIVATE KEY----- && cat rsa.crt) > scrypt.pem"
                       " && sed 's/AES-128-CBC/ROT-13/' trad.pem > rot13.pem && ! cmp -s trad.pem rot13.pem"
                       " && sed 's/^DEK-Info.*/DEK-Info: AES-128-CBC,xyz/' trad.pem > iv.pem");
        RequireCommand(strIn +
                       "(echo -----BEGIN CERTIFICATE----- && echo AAAA && echo -----END CERTIFICATE-----) > bad.crt"
                       " && cat bad.crt rsa.key rsa.crt > one-bad.pem"
                       " && sed '5d' rsa.key > bad.key && cat bad.key rsa.crt > bad-key.pem"
                       " && (cat rsa.crt && echo -----BEGIN CERTIFICATE-----) > endless.pem"
                       " && sed '3s/^..../@@@@/' both.pem > letters.pem");
        RequireCommand(
            strIn +
            "printf 1234 > pin && printf '1234\\n' > pin-lf && printf '1234\\r\\n' > pin-crlf"
            " && printf 999 > pin-wrong && : > pin-empty && printf '\\n' > pin-blank"
            " && head -c 4096 /dev/zero | tr '\\0' x > pin-longest && (cat pin-longest; printf x) > pin-large");
    }
    static void TearDownTestSuite() { delete s_pDirectory; }

    // Replaces "@" by the directory of the files above.
    static std::string Expand(std::string strUri) {
        for (size_t n = strUri.find('@'); n != std::string::npos; n = strUri.find('@')) {
            strUri.replace(n, 1, s_pDirectory->Path());
        }
        return strUri;
    }

    static TempDirectory* s_pDirectory;
};
TempDirectory* StoreTest::s_pDirectory = nullptr;

struct Store {
    const char* pszUri;
    size_t cCandidates;
};

class StoreOpens : public StoreTest, public testing::WithParamInterface<Store> {};

TEST_P(StoreOpens, AndSigns) {
    const ToolkitClient client(Expand(GetParam().pszUri));
    ASSERT_TRUE(client.IsOpen()) << ErrorMessage(nullptr);
    EXPECT_EQ(VCTK_GetLastError(nullptr), VCTK_OK);
    EXPECT_EQ(client.Records().size(), GetParam().cCandidates);
    EXPECT_TRUE(client.SignP1("text")) << client.Message();
}

INSTANTIATE_TEST_SUITE_P(
    All, StoreOpens,
    testing::Values(Store{"file:@/rsa.p12?pin-value=1234", 1}, Store{"file:@/ec.p12?pin-value=12%334", 1},
                    Store{"file://@/ec.p12?pin-value=1234", 1}, Store{"file:@/rsa.p12?pin-source=file:@/pin", 1},
                    Store{"file:@/rsa.p12?pin-source=@/pin-lf", 1}, Store{"file:@/rsa.p12?pin-source=@/pin-crlf", 1},
                    Store{"file:@/nomac.p12?pin-value=1234", 1}, Store{"file:@/nopin.p12", 1},
                    Store{"file:@/nopin.p12?pin-value=", 1}, Store{"file:@/both.pem", 2}, Store{"file:@/link.pem", 2},
                    Store{"file:@/a%20b.pem", 2}, Store{"file:@/a b.pem", 2},
                    Store{"file:@/both.pem?pin-value=unused", 2}, Store{"file:@/enc.pem?pin-value=1234", 1},
                    Store{"file:@/trad.pem?pin-value=1234", 1}, Store{"file:@/mixed.pem?pin-value=1234", 2},
                    Store{"file:@/amid.pem", 1}, Store{"file:@/beside-p12.pem", 1},
                    Store{"file:@/amid.pem?pin-value=unused", 1}, Store{"file:@/amid-enc.pem?pin-value=1234", 1},
                    Store{"file:@/one-bad.pem", 1}, Store{"file:@/trusted.pem", 1}, Store{"file:@/old.pem", 1},
                    Store{"file:@/trad-ec.pem", 1}, Store{"file:@/both.pem?chain=root&chain-source=@/one-bad.pem", 2},
                    Store{"file:@/both.pem?chain=root&chain-source=@/issuer-p12.pem", 2}));

struct BadStore {
    const char* pszUri;
    VCTKError nError;
};

class StoreRefused : public StoreTest, public testing::WithParamInterface<BadStore> {};

TEST_P(StoreRefused, WithTheReason) {
    const ToolkitClient client(Expand(GetParam().pszUri));
    EXPECT_FALSE(client.IsOpen());
    EXPECT_EQ(VCTK_GetLastError(nullptr), GetParam().nError) << ErrorMessage(nullptr);
    EXPECT_NE(ErrorMessage(nullptr).find(VCTKErrorMessage(GetParam().nError)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    All, StoreRefused,
    testing::Values(
        BadStore{"file:@/rsa.p12?pin-value=123", VCTK_E_PIN_WRONG}, BadStore{"file:@/rsa.p12", VCTK_E_PIN_REQUIRED},
        BadStore{"file:@/rsa.p12?pin-value=", VCTK_E_PIN_WRONG},
        BadStore{"file:@/rsa.p12?pin-source=@/pin-wrong", VCTK_E_PIN_WRONG},
        BadStore{"file:@/rsa.p12?pin-source=@/none", VCTK_E_PIN_SOURCE},
        BadStore{"file:@/rsa.p12?pin-source=@/pin-empty", VCTK_E_PIN_SOURCE},
        BadStore{"file:@/rsa.p12?pin-source=@/pin-blank", VCTK_E_PIN_SOURCE},
        BadStore{"file:@/nomac.p12?pin-value=1", VCTK_E_PIN_WRONG}, BadStore{"file:@/nomac.p12", VCTK_E_PIN_REQUIRED},
        BadStore{"file:@/amid-enc.pem", VCTK_E_PIN_REQUIRED},
        BadStore{"file:@/amid-enc.pem?pin-value=1", VCTK_E_PIN_WRONG},
        BadStore{"file:@/others.pem", VCTK_E_STORE_NO_PRIVATE_KEY},
        BadStore{"file:@/csr.pem", VCTK_E_STORE_NO_PRIVATE_KEY},
        BadStore{"file:@/bad.crt", VCTK_E_STORE_NO_PRIVATE_KEY},
        BadStore{"file:@/rsa.p12?pin-source=@/pin-longest", VCTK_E_PIN_WRONG},
        BadStore{"file:@/rsa.p12?pin-source=@/pin-large", VCTK_E_PIN_SOURCE},
        BadStore{"file:@/rsa.p12?pin-source=@/directory", VCTK_E_PIN_SOURCE},
        BadStore{"file:@/rsa.p12?pin-source=@/fifo", VCTK_E_PIN_SOURCE},
        BadStore{"file:@/enc.pem", VCTK_E_PIN_REQUIRED}, BadStore{"file:@/enc.pem?pin-value=1", VCTK_E_PIN_WRONG},
        BadStore{"file:@/trad.pem", VCTK_E_PIN_REQUIRED}, BadStore{"file:@/trad.pem?pin-value=1", VCTK_E_PIN_WRONG},
        BadStore{"file:@/trad.pem?pin-source=@/pin-endless", VCTK_E_PIN_WRONG},
        BadStore{"file:@/enc.pem?pin-value=", VCTK_E_PIN_WRONG},
        BadStore{"file:@/trad.pem?pin-value=", VCTK_E_PIN_WRONG}, BadStore{"file:@/mixed.pem", VCTK_E_PIN_REQUIRED},
        BadStore{"file:@/mixed.pem?pin-value=1", VCTK_E_PIN_WRONG}, BadStore{"file:@/none", VCTK_E_STORE_NOT_FOUND},
        BadStore{"file:@/pin/none", VCTK_E_STORE_NOT_FOUND}, BadStore{"file:@/directory", VCTK_E_STORE_UNREADABLE},
        BadStore{"file:@/fifo", VCTK_E_STORE_UNREADABLE}, BadStore{"file:/dev/zero", VCTK_E_STORE_UNREADABLE},
        BadStore{"file:@/large.pem", VCTK_E_STORE_UNREADABLE}, BadStore{"file:@/empty", VCTK_E_STORE_FORMAT},
        BadStore{"file:@/zeros", VCTK_E_STORE_FORMAT}, BadStore{"file:@/cut.p12?pin-value=1234", VCTK_E_STORE_FORMAT},
        BadStore{"file:@/damaged.pem", VCTK_E_STORE_FORMAT},
        BadStore{"file:@/nokey.p12?pin-value=1234", VCTK_E_STORE_NO_PRIVATE_KEY},
        BadStore{"file:@/rsa.crt", VCTK_E_STORE_NO_PRIVATE_KEY},
        BadStore{"file:@/rsa.key", VCTK_E_STORE_NO_PRIVATE_KEY},
        BadStore{"file:@/mismatch.pem", VCTK_E_STORE_NO_PRIVATE_KEY}, BadStore{"file:rsa.p12", VCTK_E_URI_MALFORMED},
        BadStore{"token:x", VCTK_E_URI_SCHEME}, BadStore{"", VCTK_E_URI_MALFORMED}));

struct Fault {
    const char* pszUri;
    const char* pszDetail;
};

class StoreContentUnusable : public StoreTest, public testing::WithParamInterface<Fault> {};

constexpr const char* kUnreadableKey = "a private key in it is damaged or has a form that OpenSSL does not read";

// Only damaged files are reported as damaged, and no PIN as wrong.
TEST_P(StoreContentUnusable, IsReportedWithItsCause) {
    EXPECT_FALSE(ToolkitClient(Expand(GetParam().pszUri)).IsOpen());
    EXPECT_EQ(VCTK_GetLastError(nullptr), VCTK_E_STORE_FORMAT);
    const std::string strUri = Expand(GetParam().pszUri);
    const std::string strPath = strUri.substr(5, strUri.find('?') - 5);
    EXPECT_EQ(ErrorMessage(nullptr),
              VCTKErrorMessage(VCTK_E_STORE_FORMAT) + (": " + strPath + ": ") + GetParam().pszDetail);
}

INSTANTIATE_TEST_SUITE_P(
    All, StoreContentUnusable,
    testing::Values(Fault{"file:@/rot13.pem?pin-value=1234", "it is encrypted in a way that OpenSSL does not offer"},
                    Fault{"file:@/iv.pem?pin-value=1234", "an encrypted part of it is damaged"},
                    Fault{"file:@/scrypt.pem?pin-value=1234",
                          "its key derivation, scrypt, needs more memory than OpenSSL grants it"},
                    Fault{"file:@/empty", "it is empty"}, Fault{"file:@/zeros", "it is neither PKCS #12 nor PEM"},
                    Fault{"file:@/cut.p12?pin-value=1234", "it is a PKCS #12 file that is damaged or not whole"},
                    Fault{"file:@/cut.p12", "it is a PKCS #12 file that is damaged or not whole"},
                    Fault{"file:@/head.p12", "it is a PKCS #12 file that is damaged or not whole"},
                    Fault{"file:@/p12.pem?pin-value=1234",
                          "it is a PKCS #12 file in PEM; export it in DER (with certtool, use --outder)"},
                    Fault{"file:@/rsa.cer", "it is neither PKCS #12 nor PEM"},
                    Fault{"file:@/one-byte", "it is neither PKCS #12 nor PEM"},
                    Fault{"file:@/damaged.pem", "a PEM block in it is damaged"},
                    Fault{"file:@/endless.pem", "a PEM block in it is damaged"},
                    Fault{"file:@/letters.pem", "a PEM block in it is damaged"},
                    Fault{"file:@/bad-key.pem", kUnreadableKey}, Fault{"file:@/bad-ec.pem", kUnreadableKey}));

// OpenSSL reads both halves of an EC key and does not compare them.
TEST_F(StoreTest, AKeyWithADamagedPrivateHalfMakesNoSignature) {
    for (const char* pszUri : {"file:@/half-ec.pem", "file:@/half-trad.pem"}) {
        const ToolkitClient client(Expand(pszUri));
        ASSERT_TRUE(client.IsOpen()) << ErrorMessage(nullptr);
        for (const int nError : {VCTK_P1Sign(client.Handle(), "text", 0), VCTK_P1Sign(client.Handle(), "text", 0),
                                 VCTK_P7Sign(client.Handle(), "text", 0, 1, 1)}) {
            EXPECT_EQ(nError, VCTK_E_SIGN_FAILED) << pszUri;
            EXPECT_EQ(client.Message(), VCTKErrorMessage(VCTK_E_SIGN_FAILED) +
                                            std::string(": the private key is damaged: its signature does not match "
                                                        "the certificate"));
        }
    }
}

TEST_F(StoreTest, ADamagedCertificateDoesNotHideATrustedOne) {
    EXPECT_TRUE(ToolkitClient(Expand("stamp:?tsa-ca=@/one-bad.pem")).IsOpen()) << ErrorMessage(nullptr);
    EXPECT_FALSE(ToolkitClient(Expand("stamp:?tsa-ca=@/bad.crt")).IsOpen());
    EXPECT_EQ(VCTK_GetLastError(nullptr), VCTK_E_STORE_FORMAT);
}

TEST_F(StoreTest, ASuccessClearsTheErrorOfTheFailureBefore) {
    EXPECT_FALSE(ToolkitClient(Expand("file:@/none")).IsOpen());
    EXPECT_EQ(VCTK_GetLastError(nullptr), VCTK_E_STORE_NOT_FOUND);
    EXPECT_TRUE(ToolkitClient(Expand("file:@/both.pem")).IsOpen());
    EXPECT_EQ(VCTK_GetLastError(nullptr), VCTK_OK);
}

TEST_F(StoreTest, NullTextIsRefused) {
    EXPECT_EQ(VCTK_Initialize(nullptr), nullptr);
    EXPECT_EQ(VCTK_GetLastError(nullptr), VCTK_E_INVALID_ARGUMENT);
}

TEST_F(StoreTest, TheErrorNamesTheMissingFile) {
    const ToolkitClient client(Expand("file:@/none"));
    EXPECT_NE(ErrorMessage(nullptr).find(Expand("@/none")), std::string::npos) << ErrorMessage(nullptr);
}

}  // namespace
