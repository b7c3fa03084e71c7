#include "hub/net/tls_identity.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hub/api/token.hpp"
#include "hub/net/server_tls.hpp"
#include "store/temp_dir.hpp"

namespace kelpo::hub::tls {
namespace {

namespace fs = std::filesystem;
using store::testing::read_file;

void write(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

class TlsIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kelpo-tls-" + new_token().substr(0, 12)) / "data";
  }
  void TearDown() override { fs::remove_all(dir.parent_path()); }

  fs::path dir;
};

struct Cert {
  X509* x509 = nullptr;
  explicit Cert(const std::string& der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    x509 = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  }
  ~Cert() { X509_free(x509); }
};

std::vector<std::string> dns_names(X509* x509) {
  std::vector<std::string> names;
  auto* sans =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x509, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; sans != nullptr && i < sk_GENERAL_NAME_num(sans); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(sans, i);
    if (name->type == GEN_DNS) {
      const auto* s = name->d.dNSName;
      names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                         static_cast<std::size_t>(ASN1_STRING_length(s)));
    }
  }
  GENERAL_NAMES_free(sans);
  return names;
}

TEST_F(TlsIdentityTest, MakesAPinnableSelfSignedIdentityInAnEmptyFolder) {
  const auto identity = load_or_create_identity(dir);
  ASSERT_TRUE(identity) << identity.error();

  ASSERT_TRUE(fs::exists(dir / kCertFile));
  ASSERT_TRUE(fs::exists(dir / kKeyFile));
  struct stat st {};
  ASSERT_EQ(::stat((dir / kKeyFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the private key is readable by its owner only";
  ASSERT_EQ(::stat((dir / kCertFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "every file of the data folder is its owner's alone";
  EXPECT_NE(read_file(dir / kKeyFile).find("-----BEGIN PRIVATE KEY-----"), std::string::npos);

  EXPECT_EQ(identity->fingerprint.size(), 64u);
  EXPECT_EQ(identity->fingerprint, sha256_hex(identity->certificate_der));

  Cert cert(identity->certificate_der);
  ASSERT_NE(cert.x509, nullptr);
  EXPECT_EQ(dns_names(cert.x509), (std::vector<std::string>{"kelpo-hub", "localhost"}));
  EXPECT_EQ(X509_get_version(cert.x509), X509_VERSION_3);
  EXPECT_EQ(X509_get_ext_by_NID(cert.x509, NID_basic_constraints, -1), -1);
  EXPECT_EQ(X509_get_ext_by_NID(cert.x509, NID_key_usage, -1), -1);
  EXPECT_EQ(X509_get_ext_by_NID(cert.x509, NID_ext_key_usage, -1), -1);
  EXPECT_EQ(X509_get_signature_nid(cert.x509), NID_ecdsa_with_SHA256);
  EVP_PKEY* key = X509_get0_pubkey(cert.x509);
  char group[64] = {};
  size_t group_len = 0;
  ASSERT_EQ(EVP_PKEY_get_group_name(key, group, sizeof group, &group_len), 1);
  EXPECT_STREQ(group, "prime256v1");
  EXPECT_EQ(X509_verify(cert.x509, key), 1) << "self-signed";

  ASN1_TIME* from = ASN1_TIME_new();
  ASN1_TIME* until = ASN1_TIME_new();
  ASN1_TIME_set_string_X509(from, "19750101000000Z");
  ASN1_TIME_set_string_X509(until, "40960101000000Z");
  EXPECT_EQ(ASN1_TIME_compare(X509_get0_notBefore(cert.x509), from), 0);
  EXPECT_EQ(ASN1_TIME_compare(X509_get0_notAfter(cert.x509), until), 0);
  ASN1_TIME_free(from);
  ASN1_TIME_free(until);

  EXPECT_TRUE(server_config(*identity)) << "the key fits the certificate";
}

TEST_F(TlsIdentityTest, ASecondStartLoadsTheSameIdentity) {
  const auto first = load_or_create_identity(dir);
  ASSERT_TRUE(first);
  const auto cert_pem = read_file(dir / kCertFile);
  const auto key_pem = read_file(dir / kKeyFile);
  const auto second = load_or_create_identity(dir);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->fingerprint, first->fingerprint);
  EXPECT_EQ(read_file(dir / kCertFile), cert_pem);
  EXPECT_EQ(read_file(dir / kKeyFile), key_pem);
}

TEST_F(TlsIdentityTest, AMissingKeyMakesBothFilesAnew) {
  const auto first = load_or_create_identity(dir);
  ASSERT_TRUE(first);
  fs::remove(dir / kKeyFile);
  const auto second = load_or_create_identity(dir);
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(second->fingerprint, first->fingerprint);
  struct stat st {};
  ASSERT_EQ(::stat((dir / kKeyFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TlsIdentityTest, OnlyTheFirstCertificateCounts) {
  const auto first = load_or_create_identity(dir);
  ASSERT_TRUE(first);
  const auto other_dir = dir.parent_path() / "other";
  ASSERT_TRUE(load_or_create_identity(other_dir));
  write(dir / kCertFile, read_file(dir / kCertFile) + read_file(other_dir / kCertFile));
  const auto again = load_or_create_identity(dir);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->fingerprint, first->fingerprint);
}

TEST_F(TlsIdentityTest, DamagedFilesFailAndStayUntouched) {
  ASSERT_TRUE(load_or_create_identity(dir));
  const auto cert_pem = read_file(dir / kCertFile);
  write(dir / kKeyFile, "not a key\n");
  const auto damaged = load_or_create_identity(dir);
  ASSERT_FALSE(damaged);
  EXPECT_NE(damaged.error().find("no private key"), std::string::npos) << damaged.error();
  EXPECT_EQ(read_file(dir / kCertFile), cert_pem);
  EXPECT_EQ(read_file(dir / kKeyFile), "not a key\n");
}

// A FIFO or a link in place of the key or the certificate is refused at once with its reason,
// never waited on nor followed, and never replaced by a new identity.
TEST_F(TlsIdentityTest, AFifoOrALinkAsAnIdentityFileIsRefusedAtOnce) {
  struct Case {
    const char* file;
    bool fifo;  // else a link to a copy outside the folder
    std::string reason;
  };
  const Case cases[] = {
      {kKeyFile, true, "the TLS key"},
      {kCertFile, true, "the TLS certificate"},
      {kKeyFile, false, "the TLS key"},
      {kCertFile, false, "the TLS certificate"},
  };
  for (const auto& c : cases) {
    const auto folder = dir / (std::string(c.fifo ? "fifo-" : "link-") + c.file);
    ASSERT_TRUE(load_or_create_identity(folder));
    const auto path = folder / c.file;
    const auto outside = dir / (std::string("outside-") + c.file);
    std::filesystem::copy_file(path, outside, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(path);
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else {
      std::filesystem::create_symlink(outside, path);
    }
    const auto refused = load_or_create_identity(folder);
    ASSERT_FALSE(refused) << c.file;
    EXPECT_EQ(refused.error(),
              "cannot read " + c.reason + " " + path.string() + ": " +
                  (c.fifo ? "not a regular file" : "a symbolic link, not kelpo's own file"))
        << c.file;
    EXPECT_EQ(std::filesystem::symlink_status(path).type(),
              c.fifo ? std::filesystem::file_type::fifo : std::filesystem::file_type::symlink)
        << c.file;
  }
}

TEST_F(TlsIdentityTest, AKeyOfAnotherCertificateCannotFormATlsConfiguration) {
  auto mine = load_or_create_identity(dir);
  const auto theirs = load_or_create_identity(dir.parent_path() / "other");
  ASSERT_TRUE(mine && theirs);
  mine->private_key_der = theirs->private_key_der;
  const auto config = server_config(*mine);
  ASSERT_FALSE(config);
  EXPECT_NE(config.error().find("does not fit"), std::string::npos) << config.error();
}

}  // namespace
}  // namespace kelpo::hub::tls
