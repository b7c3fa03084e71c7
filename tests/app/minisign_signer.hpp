#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <string_view>

// A minisign key pair made for a test, and signature files written the way minisign writes
// them, for the updater's tests.
namespace kelpo::app::updater::testing {

inline std::string b64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// Signature files written the way minisign writes
// them: "ED" signs the BLAKE2b-512 of the file, "Ed" the file itself; the global signature
// covers the signature and the trusted comment.
struct TestSigner {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  std::string key_id;

  explicit TestSigner(std::string id = "\x01\x02\x03\x04\x05\x06\x07\x08") : key_id(std::move(id)) {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
  }
  std::string public_key_file() const {
    return "untrusted comment: minisign public key 0807060504030201\n" +
           b64("Ed" + key_id + std::string(reinterpret_cast<const char*>(pk), sizeof pk)) + "\n";
  }
  std::string sign(std::string_view data, std::string trusted = "timestamp:1766030000",
                   bool prehash = true) const {
    std::string message(data);
    if (prehash) {
      unsigned char hash[64];
      crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()),
                         data.size(), nullptr, 0);
      message.assign(reinterpret_cast<char*>(hash), sizeof hash);
    }
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), sk);
    const std::string sig_text(reinterpret_cast<char*>(sig), sizeof sig);
    const std::string covered = sig_text + trusted;
    unsigned char global[crypto_sign_BYTES];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(covered.data()),
                         covered.size(), sk);
    return "untrusted comment: signature from minisign secret key\n" +
           b64(std::string(prehash ? "ED" : "Ed") + key_id + sig_text) +
           "\ntrusted comment: " + trusted + "\n" +
           b64(std::string(reinterpret_cast<char*>(global), sizeof global)) + "\n";
  }
};

}  // namespace kelpo::app::updater::testing
