#include "signing/StoreUri.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "KnownText.h"
#include "signing/Failure.h"

namespace vextk {
namespace {

constexpr const char* kNone = nullptr;

struct Accepted {
    const char* pszText;
    const char* pszPath;
    const char* pszPin;
    const char* pszPinSource;
};

class StoreUriAccepted : public testing::TestWithParam<Accepted> {};

TEST_P(StoreUriAccepted, Parts) {
    const StoreUri uri = ParseStoreUri(GetParam().pszText);
    EXPECT_EQ(uri.kind, StoreUri::Kind::kFile);
    EXPECT_EQ(uri.strPath, GetParam().pszPath);
    ASSERT_EQ(uri.pin.has_value(), GetParam().pszPin != kNone);
    if (uri.pin) {
        EXPECT_EQ(uri.pin->View(), GetParam().pszPin);
    }
    ASSERT_EQ(uri.strPinSource.has_value(), GetParam().pszPinSource != kNone);
    if (uri.strPinSource) {
        EXPECT_EQ(*uri.strPinSource, GetParam().pszPinSource);
    }
}

INSTANTIATE_TEST_SUITE_P(File, StoreUriAccepted,
                         testing::Values(Accepted{"file:/k.p12", "/k.p12", kNone, kNone},
                                         Accepted{"FILE:/k.p12", "/k.p12", kNone, kNone},
                                         Accepted{"file:///d/k.p12", "/d/k.p12", kNone, kNone},
                                         Accepted{"file://localhost/k", "/k", kNone, kNone},
                                         Accepted{"file://LocalHost/k", "/k", kNone, kNone},
                                         Accepted{"file:/a%20b%2F%3f%23", "/a b/?#", kNone, kNone},
                                         Accepted{"file:/a b/\xE9\x8D\xB5", "/a b/\xE9\x8D\xB5", kNone, kNone},
                                         Accepted{"file:/k?pin-value=1234", "/k", "1234", kNone},
                                         Accepted{"file:/k?pin-value=", "/k", "", kNone},
                                         Accepted{"file:/k?pin-value=a%26b%25=?+", "/k", "a&b%=?+", kNone},
                                         Accepted{"file:/k?pin-source=file:/p", "/k", kNone, "/p"},
                                         Accepted{"file:/k?pin-source=file:///p%20q", "/k", kNone, "/p q"},
                                         Accepted{"file:/k?pin-source=/p", "/k", kNone, "/p"}));

TEST(StoreUri, Demo) {
    EXPECT_EQ(ParseStoreUri("demo:").kind, StoreUri::Kind::kDemo);
    EXPECT_EQ(ParseStoreUri("Demo:").kind, StoreUri::Kind::kDemo);
}

TEST(StoreUri, ListAll) {
    for (const char* pszText :
         {"demo:?list=all", "file:/k?list=all", "file:/k?pin-value=1&list=all", "file:/k?list=all&pin-source=/p",
          "pkcs11:?list=all", "pkcs11:token=a?x-acme=1&list=all&module-path=/m"}) {
        EXPECT_TRUE(ParseStoreUri(pszText).bListAll) << pszText;
    }
    EXPECT_FALSE(ParseStoreUri("demo:").bListAll);
    EXPECT_FALSE(ParseStoreUri("file:/list=all").bListAll);
    EXPECT_FALSE(ParseStoreUri("pkcs11:?List=all").bListAll) << "a vendor's attribute";
}

TEST(StoreUri, ListCertificates) {
    for (const char* pszText : {"demo:?list=certificates", "file:/k?chain=root&list=certificates",
                                "pkcs11:token=a?list=certificates&module-path=/m"}) {
        EXPECT_TRUE(ParseStoreUri(pszText).bListCertificates) << pszText;
        EXPECT_FALSE(ParseStoreUri(pszText).bListAll) << pszText;
    }
    EXPECT_FALSE(ParseStoreUri("demo:?list=all").bListCertificates);
}

TEST(StoreUri, Errors) {
    for (const char* pszText : {"demo:?errors=handle", "file:/k?pin-value=1&errors=handle&list=all",
                                "pkcs11:token=a?errors=handle&module-path=/m"}) {
        EXPECT_TRUE(ParseStoreUri(pszText).bErrorsInHandle) << pszText;
    }
    EXPECT_FALSE(ParseStoreUri("file:/errors=handle").bErrorsInHandle);
}

TEST(StoreUri, Handle) {
    for (const auto& [pszText, nHandle] : {std::pair<const char*, std::uintptr_t>{"handle:1447231492", 1447231492},
                                           {"Handle:1", 1},
                                           {"handle:0", 0},
                                           {"handle:", 0},
                                           {"handle:1x", 0},
                                           {"handle:-1", 0},
                                           {"handle:%31", 0},
                                           {"handle:18446744073709551616", 0}}) {
        const StoreUri uri = ParseStoreUri(pszText);
        EXPECT_EQ(uri.kind, StoreUri::Kind::kHandle) << pszText;
        EXPECT_EQ(uri.nHandle, nHandle) << pszText;
    }
}

TEST(StoreUri, Chain) {
    EXPECT_EQ(ParseStoreUri("file:/k").chain, ChainPart::kNone);
    EXPECT_EQ(ParseStoreUri("demo:?chain=store").chain, ChainPart::kWithoutRoot);
    EXPECT_EQ(ParseStoreUri("file:/k?pin-value=1&chain=root&list=all").chain, ChainPart::kWithRoot);
    EXPECT_EQ(ParseStoreUri("pkcs11:token=a?chain=store").chain, ChainPart::kWithoutRoot);
    for (const char* pszSource : {"file:/a%26b.pem", "/a%26b.pem", "FILE:///a%26b.pem"}) {
        const std::string strAttribute = std::string("chain-source=") + pszSource;
        EXPECT_EQ(ParseStoreUri("file:/k?chain=store&" + strAttribute).strChainSource, "/a&b.pem") << pszSource;
        EXPECT_EQ(ParseStoreUri("pkcs11:?" + strAttribute + "&chain=root").strChainSource, "/a&b.pem") << pszSource;
    }
}

// The same for each kind of store.
struct AcceptedStamp {
    const char* pszAttributes;
    std::vector<std::string> authorities;
    const char* pszDigest = "";
    const char* pszPolicy = "";
    const char* pszTrusted = "";
    std::uint32_t uMilliseconds = 0;
};

class StampUriAccepted : public testing::TestWithParam<AcceptedStamp> {};

TEST_P(StampUriAccepted, Parts) {
    for (const std::string strStore : {"demo:?", "file:/k?", "file:/k?pin-value=1&chain=root&", "pkcs11:token=a?",
                                       "pkcs11:?x-acme=1&", "stamp:?", "STAMP:?errors=handle&"}) {
        SCOPED_TRACE(strStore);
        const StampUri stamp = ParseStoreUri(strStore + GetParam().pszAttributes).stamp;
        EXPECT_EQ(stamp.authorities, GetParam().authorities);
        EXPECT_EQ(stamp.strDigest, GetParam().pszDigest);
        EXPECT_EQ(stamp.strPolicy, GetParam().pszPolicy);
        EXPECT_EQ(stamp.strTrusted, GetParam().pszTrusted);
        EXPECT_EQ(stamp.uMilliseconds, GetParam().uMilliseconds);
    }
}

INSTANTIATE_TEST_SUITE_P(
    All, StampUriAccepted,
    testing::Values(AcceptedStamp{"tsa=http%3A//a.example/tsa", {"http://a.example/tsa"}},
                    AcceptedStamp{"tsa=http://a", {"http://a"}},
                    AcceptedStamp{"tsa=HTTP://[::1]:3161/", {"http://[::1]:3161/"}},
                    AcceptedStamp{"tsa=http://a/b%3Fc=d%26e=%2541@", {"http://a/b?c=d&e=%41@"}},
                    AcceptedStamp{"tsa=http://b&tsa=http://a/&tsa=http://b", {"http://b", "http://a/", "http://b"}},
                    AcceptedStamp{"tsa-digest=SHA-512%2F256&tsa=http://a", {"http://a"}, "SHA-512/256"},
                    AcceptedStamp{"tsa=http://a&tsa-policy=1.2.3.4", {"http://a"}, "", "1.2.3.4"},
                    AcceptedStamp{"tsa=http://a&tsa-ca=file:/c%26.pem", {"http://a"}, "", "", "/c&.pem"},
                    AcceptedStamp{"tsa=http://a&tsa-ca=/c.pem", {"http://a"}, "", "", "/c.pem"},
                    AcceptedStamp{"tsa=http://a&tsa-timeout=1", {"http://a"}, "", "", "", 1},
                    AcceptedStamp{"tsa-timeout=600000&tsa=http://a", {"http://a"}, "", "", "", 600000},
                    AcceptedStamp{"tsa=http://a&tsa-ca=/c&tsa-timeout=0010&tsa-policy=2.999&tsa-digest=x&tsa=http://b",
                                  {"http://a", "http://b"},
                                  "x",
                                  "2.999",
                                  "/c",
                                  10}));

TEST(StoreUri, Stamps) {
    for (const char* pszText : {"stamp:", "Stamp:?tsa-ca=/c&tsa-policy=1.2.3&tsa-digest=SHA-384"}) {
        const StoreUri uri = ParseStoreUri(pszText);
        EXPECT_EQ(uri.kind, StoreUri::Kind::kStamp) << pszText;
        EXPECT_TRUE(uri.stamp.authorities.empty()) << pszText;
    }
    EXPECT_TRUE(ParseStoreUri("stamp:?errors=handle").bErrorsInHandle);
    EXPECT_TRUE(ParseStoreUri("pkcs11:?Tsa=sEcReT").stamp.authorities.empty()) << "a vendor's attribute";
    EXPECT_TRUE(ParseStoreUri("file:/tsa=http://a").stamp.authorities.empty());
}

struct AcceptedToken {
    const char* pszText;
    std::map<std::string, std::string, std::less<>> attributes;
    const char* pszModulePath = "";
    const char* pszModuleName = "";
    const char* pszPin = kNone;
    const char* pszPinSource = kNone;
};

class TokenUriAccepted : public testing::TestWithParam<AcceptedToken> {};

TEST_P(TokenUriAccepted, Parts) {
    const StoreUri uri = ParseStoreUri(GetParam().pszText);
    EXPECT_EQ(uri.kind, StoreUri::Kind::kToken);
    EXPECT_EQ(uri.strPath, "");
    EXPECT_EQ(uri.token.attributes, GetParam().attributes);
    EXPECT_EQ(uri.token.strModulePath, GetParam().pszModulePath);
    EXPECT_EQ(uri.token.strModuleName, GetParam().pszModuleName);
    EXPECT_EQ(uri.pin ? std::string(uri.pin->View()) : "none", GetParam().pszPin ? GetParam().pszPin : "none");
    EXPECT_EQ(uri.strPinSource.value_or("none"), GetParam().pszPinSource ? GetParam().pszPinSource : "none");
}

INSTANTIATE_TEST_SUITE_P(
    All, TokenUriAccepted,
    testing::Values(
        AcceptedToken{"pkcs11:", {}}, AcceptedToken{"PKCS11:token=Card", {{"token", "Card"}}},
        AcceptedToken{"pkcs11:token=My%20card%3B%3f;serial=", {{"token", "My card;?"}, {"serial", ""}}},
        AcceptedToken{"pkcs11:token=a=b&c/d", {{"token", "a=b&c/d"}}},
        AcceptedToken{"pkcs11:id=%00%fF1",
                      {{"id", std::string("\0\xFF"
                                          "1",
                                          3)}}},
        AcceptedToken{"pkcs11:object=\xE9\x8D\xB5;type=cert;manufacturer=m;model=n",
                      {{"object", "\xE9\x8D\xB5"}, {"type", "cert"}, {"manufacturer", "m"}, {"model", "n"}}},
        AcceptedToken{"pkcs11:slot-id=0;slot-description=r;slot-manufacturer=s",
                      {{"slot-id", "0"}, {"slot-description", "r"}, {"slot-manufacturer", "s"}}},
        AcceptedToken{"pkcs11:slot-id=10", {{"slot-id", "10"}}},
        AcceptedToken{"pkcs11:library-version=1", {{"library-version", "1.0"}}},
        AcceptedToken{"pkcs11:library-version=1.", {{"library-version", "1."}}},
        AcceptedToken{"pkcs11:library-version=1.2;library-description=l;library-manufacturer=k",
                      {{"library-version", "1.2"}, {"library-description", "l"}, {"library-manufacturer", "k"}}},
        AcceptedToken{"pkcs11:?pin-value=12%2634", {}, "", "", "12&34"},
        AcceptedToken{
            "pkcs11:token=a?module-path=/m%20n.so&pin-source=file:/p", {{"token", "a"}}, "/m n.so", "", kNone, "/p"},
        AcceptedToken{"pkcs11:?pin-source=/p&module-name=m", {}, "", "m", kNone, "/p"},
        AcceptedToken{"pkcs11:?module-name=m&module-path=/d", {}, "/d", "m"},
        // An empty query, and queries with vendors' attributes.
        AcceptedToken{"pkcs11:?", {}}, AcceptedToken{"pkcs11:token=a?", {{"token", "a"}}},
        AcceptedToken{"pkcs11:?x-acme=1", {}},
        AcceptedToken{"pkcs11:?acme_2=%00%FF&acme_2=&pin-value=1", {}, "", "", "1"},
        AcceptedToken{"pkcs11:id=1?Pin-Value=1&module-path=/m", {{"id", "1"}}, "/m"}));

struct Refused {
    const char* pszText;
    VCTKError nError;
};

class StoreUriRefused : public testing::TestWithParam<Refused> {};

TEST_P(StoreUriRefused, WithoutQuotingWhatCouldBeSecret) {
    try {
        ParseStoreUri(GetParam().pszText);
        FAIL() << "accepted " << GetParam().pszText;
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.Number(), GetParam().nError);
        EXPECT_EQ(failure.Detail().find("sEcReT"), std::string::npos) << failure.Detail();
        ExpectKnownText(VEX_KNOWN_TEXTS "/StoreUri.txt", std::string("\"") + GetParam().pszText + "\"",
                        failure.Detail());
    }
}

INSTANTIATE_TEST_SUITE_P(
    All, StoreUriRefused,
    testing::Values(
        Refused{"", VCTK_E_URI_MALFORMED}, Refused{"/k.p12", VCTK_E_URI_MALFORMED}, Refused{":", VCTK_E_URI_MALFORMED},
        Refused{":/k", VCTK_E_URI_MALFORMED}, Refused{"1file:/k", VCTK_E_URI_MALFORMED},
        Refused{"fi le:/k", VCTK_E_URI_MALFORMED}, Refused{"demo:x", VCTK_E_URI_MALFORMED},
        Refused{"demo:?pin-value=sEcReT", VCTK_E_URI_MALFORMED}, Refused{"demo:?", VCTK_E_URI_MALFORMED},
        Refused{"demo:?list=all&pin-source=/p", VCTK_E_URI_MALFORMED}, Refused{"demo:x?list=all", VCTK_E_URI_MALFORMED},
        Refused{"demo:?list=all#", VCTK_E_URI_MALFORMED}, Refused{"file:/k?list=", VCTK_E_URI_MALFORMED},
        Refused{"file:/k?list=sEcReT", VCTK_E_URI_MALFORMED}, Refused{"pkcs11:?list=some", VCTK_E_URI_MALFORMED},
        Refused{"file:/k?list=all&list=all", VCTK_E_URI_MALFORMED},
        Refused{"file:/k?list=all&list=certificates", VCTK_E_URI_MALFORMED},
        Refused{"file:/k?list=certificates&list=all", VCTK_E_URI_MALFORMED},
        Refused{"file:/k?list=certificates&list=certificates", VCTK_E_URI_MALFORMED},
        Refused{"file:", VCTK_E_URI_MALFORMED}, Refused{"file:k.p12", VCTK_E_URI_MALFORMED},
        Refused{"file:/", VCTK_E_URI_MALFORMED}, Refused{"file://host/k", VCTK_E_URI_MALFORMED},
        Refused{"file://localhost", VCTK_E_URI_MALFORMED}, Refused{"file:/k#f", VCTK_E_URI_MALFORMED},
        Refused{"file:/k?pin-value=sEcReT#", VCTK_E_URI_MALFORMED}, Refused{"file:/%", VCTK_E_URI_MALFORMED},
        Refused{"file:/%4", VCTK_E_URI_MALFORMED}, Refused{"file:/%4g", VCTK_E_URI_MALFORMED},
        Refused{"file:/%00", VCTK_E_URI_MALFORMED}, Refused{"file:/k?", VCTK_E_URI_MALFORMED},
        Refused{"file:/k?sEcReT", VCTK_E_URI_MALFORMED}, Refused{"file:/k?pin=sEcReT", VCTK_E_URI_MALFORMED},
        Refused{"file:/k?pin-value=sEcReT&", VCTK_E_URI_MALFORMED},
        Refused{"file:/k?pin-value=sEcReT%0", VCTK_E_URI_MALFORMED},
        Refused{"file:/k?pin-value=sEcReT%00", VCTK_E_URI_MALFORMED},
        Refused{"file:/k?pin-value=sEcReT&pin-value=1", VCTK_E_URI_MALFORMED},
        Refused{"file:/k?pin-value=sEcReT&pin-source=file:/p", VCTK_E_URI_MALFORMED},
        Refused{"file:/k?pin-source=/p&pin-value=sEcReT", VCTK_E_URI_MALFORMED},
        Refused{"file:/k?pin-source=", VCTK_E_URI_MALFORMED}, Refused{"file:/k?pin-source=p", VCTK_E_URI_MALFORMED},
        Refused{"file:/k?pin-source=|cat", VCTK_E_URI_MALFORMED}, Refused{"http://host/sEcReT", VCTK_E_URI_SCHEME},
        Refused{"pkcs12:/k?pin-value=sEcReT", VCTK_E_URI_SCHEME}, Refused{"a+b-c.d:/sEcReT", VCTK_E_URI_SCHEME},
        Refused{"a_b:/sEcReT", VCTK_E_URI_MALFORMED}, Refused{"file:/k?chain=", VCTK_E_URI_MALFORMED},
        Refused{"file:/k?chain=sEcReT", VCTK_E_URI_MALFORMED}, Refused{"pkcs11:?chain=all", VCTK_E_URI_MALFORMED},
        Refused{"file:/k?chain=store&chain=root", VCTK_E_URI_MALFORMED},
        Refused{"file:/k?errors=", VCTK_E_URI_MALFORMED}, Refused{"demo:?errors=sEcReT", VCTK_E_URI_MALFORMED},
        Refused{"pkcs11:?errors=handle&errors=handle", VCTK_E_URI_MALFORMED},
        Refused{"handle:4?list=all", VCTK_E_URI_MALFORMED}, Refused{"handle:?pin-value=sEcReT", VCTK_E_URI_MALFORMED},
        Refused{"file:/k?chain-source=/c", VCTK_E_URI_MALFORMED},
        Refused{"file:/k?chain=store&chain-source=c", VCTK_E_URI_MALFORMED},
        Refused{"file:/k?chain=store&chain-source=", VCTK_E_URI_MALFORMED},
        Refused{"file:/k?chain=store&chain-source=/c&chain-source=/c", VCTK_E_URI_MALFORMED}));

INSTANTIATE_TEST_SUITE_P(
    Stamp, StoreUriRefused,
    testing::Values(
        Refused{"demo:?tsa=", VCTK_E_URI_MALFORMED}, Refused{"demo:?tsa=a.example", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http:/a", VCTK_E_URI_MALFORMED}, Refused{"demo:?tsa=http://", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http:///tsa", VCTK_E_URI_MALFORMED}, Refused{"demo:?tsa=http://%3Fa", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=https://a.example/sEcReT", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http://me:sEcReT@a.example/", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http://me:sEcReT@a.example", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http://a/%20sEcReT", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http://a/%0D%0AsEcReT:%20b", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http://a/%7F", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http://a/%23f", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http://%C3%A4", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http://a%00", VCTK_E_URI_MALFORMED}, Refused{"demo:?tsa=http://a#f", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http://a%", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http://a&tsa-timeout=", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http://a&tsa-timeout=0", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http://a&tsa-timeout=600001", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http://a&tsa-timeout=4294967297", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http://a&tsa-timeout=-1", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http://a&tsa-timeout=10s", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http://a&tsa-timeout=10&tsa-timeout=10", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http://a&tsa-digest=", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http://a&tsa-digest=SHA-256&tsa-digest=SHA-256", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http://a&tsa-policy=", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http://a&tsa-policy=sEcReT", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http://a&tsa-policy=1.2.3.", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http://a&tsa-policy=1.2.3&tsa-policy=1.2.3", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http://a&tsa-ca=c.pem", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http://a&tsa-ca=", VCTK_E_URI_MALFORMED},
        Refused{"demo:?tsa=http://a&tsa-ca=/c&tsa-ca=/c", VCTK_E_URI_MALFORMED},
        // How to stamp, where nothing is stamped.
        Refused{"demo:?tsa-digest=SHA-256", VCTK_E_URI_MALFORMED}, Refused{"file:/k?tsa-ca=/c", VCTK_E_URI_MALFORMED},
        Refused{"pkcs11:?tsa-policy=1.2.3", VCTK_E_URI_MALFORMED},
        Refused{"file:/k?tsa-timeout=1", VCTK_E_URI_MALFORMED}, Refused{"stamp:?tsa-timeout=1", VCTK_E_URI_MALFORMED},
        // What belongs to a store with certificates.
        Refused{"stamp:x", VCTK_E_URI_MALFORMED}, Refused{"stamp:/k", VCTK_E_URI_MALFORMED},
        Refused{"stamp:?", VCTK_E_URI_MALFORMED}, Refused{"stamp:#", VCTK_E_URI_MALFORMED},
        Refused{"stamp:?list=all", VCTK_E_URI_MALFORMED}, Refused{"stamp:?chain=root", VCTK_E_URI_MALFORMED},
        Refused{"stamp:?chain=root&chain-source=/c", VCTK_E_URI_MALFORMED},
        Refused{"stamp:?pin-value=sEcReT", VCTK_E_URI_MALFORMED}, Refused{"stamp:?x-acme=sEcReT", VCTK_E_URI_MALFORMED},
        Refused{"handle:1?tsa=http://a", VCTK_E_URI_MALFORMED}));

INSTANTIATE_TEST_SUITE_P(
    Token, StoreUriRefused,
    testing::Values(
        Refused{"pkcs11:sEcReT", VCTK_E_URI_MALFORMED}, Refused{"pkcs11:;", VCTK_E_URI_MALFORMED},
        Refused{"pkcs11:token=a;", VCTK_E_URI_MALFORMED}, Refused{"pkcs11:token=a;;id=1", VCTK_E_URI_MALFORMED},
        Refused{"pkcs11:token=a;token=a", VCTK_E_URI_MALFORMED}, Refused{"pkcs11:token=%0", VCTK_E_URI_MALFORMED},
        Refused{"pkcs11:token=%00", VCTK_E_URI_MALFORMED}, Refused{"pkcs11:id=%0g", VCTK_E_URI_MALFORMED},
        Refused{"pkcs11:Token=a", VCTK_E_URI_MALFORMED}, Refused{"pkcs11:colour=sEcReT", VCTK_E_URI_MALFORMED},
        Refused{"pkcs11:x-acme=1", VCTK_E_URI_MALFORMED}, Refused{"pkcs11:pin-value=sEcReT", VCTK_E_URI_MALFORMED},
        Refused{"pkcs11:type=secret-key", VCTK_E_URI_MALFORMED}, Refused{"pkcs11:slot-id=", VCTK_E_URI_MALFORMED},
        Refused{"pkcs11:slot-id=01", VCTK_E_URI_MALFORMED}, Refused{"pkcs11:slot-id=a", VCTK_E_URI_MALFORMED},
        Refused{"pkcs11:token=a#b", VCTK_E_URI_MALFORMED}, Refused{"pkcs11:?&", VCTK_E_URI_MALFORMED},
        Refused{"pkcs11:?token=a", VCTK_E_URI_MALFORMED}, Refused{"pkcs11:?x-acme", VCTK_E_URI_MALFORMED},
        Refused{"pkcs11:?=sEcReT", VCTK_E_URI_MALFORMED}, Refused{"pkcs11:?x.acme=sEcReT", VCTK_E_URI_MALFORMED},
        Refused{"pkcs11:?acme=sEcReT%0", VCTK_E_URI_MALFORMED},
        Refused{"pkcs11:?acme=1&pin-value=sEcReT&acme=2&pin-value=1", VCTK_E_URI_MALFORMED},
        Refused{"pkcs11:?module-path=m.so", VCTK_E_URI_MALFORMED},
        Refused{"pkcs11:?module-path=", VCTK_E_URI_MALFORMED}, Refused{"pkcs11:?module-name=", VCTK_E_URI_MALFORMED},
        Refused{"pkcs11:?module-name=a&module-name=b", VCTK_E_URI_MALFORMED},
        Refused{"pkcs11:?pin-value=sEcReT&pin-value=1", VCTK_E_URI_MALFORMED},
        Refused{"pkcs11:?pin-value=sEcReT&pin-source=/p", VCTK_E_URI_MALFORMED},
        Refused{"pkcs11:?pin-source=|sEcReT", VCTK_E_URI_MALFORMED},
        Refused{"file:/k?module-path=/sEcReT", VCTK_E_URI_MALFORMED}));

}  // namespace
}  // namespace vextk
