#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/mman.h>

#include <span>
#include <vector>

#include "core/fault.hpp"
#include "core/staff/phc_string.hpp"
#include "core/staff/pin.hpp"

namespace kelpo::core::pin {
namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kOutputBytes = 32;

argon2_type library_type(phc::Argon2Type type) {
  switch (type) {
    case phc::Argon2Type::d:
      return Argon2_d;
    case phc::Argon2Type::i:
      return Argon2_i;
    case phc::Argon2Type::id:
      return Argon2_id;
  }
  return Argon2_id;
}

// The Argon2 block of this thread, kept from one hash to the next. Left to malloc, each
// thread's arena kept its last 19 MiB block for good (glibc raises its mmap threshold after the
// first large free), so memory grew with every thread that ever hashed. A mapping of our own is
// reused while hashes follow each other and goes back to the system whole when released.
class Block {
 public:
  Block() = default;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { release(); }

  std::uint8_t* take(std::size_t bytes) {
    if (bytes > size_) {
      release();
      void* mapped =
          ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (mapped == MAP_FAILED) return nullptr;
      data_ = static_cast<std::uint8_t*>(mapped);
      size_ = bytes;
    }
    return data_;
  }

  void release() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
  }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

thread_local Block block;

int take_block(std::uint8_t** memory, std::size_t bytes) {
  *memory = block.take(bytes);
  return *memory ? ARGON2_OK : ARGON2_MEMORY_ALLOCATION_ERROR;
}

// The library has wiped the block before it hands it back; it stays mapped for the next hash.
void keep_block(std::uint8_t*, std::size_t) {}

// libargon2's argon2_hash with the same context it builds (one thread per lane), except that
// its working memory is this thread's block.
int derive(std::span<std::uint8_t> out, std::string_view pin, std::span<const std::uint8_t> salt,
           std::uint32_t passes, std::uint32_t memory_kib, std::uint32_t lanes, argon2_type type,
           std::uint32_t version) {
  // argon2_hash's own length checks, which its context form leaves to the caller's types.
  if (out.size() > ARGON2_MAX_OUTLEN || pin.size() > ARGON2_MAX_PWD_LENGTH ||
      salt.size() > ARGON2_MAX_SALT_LENGTH) {
    return ARGON2_INCORRECT_PARAMETER;
  }
  argon2_context context{};
  context.out = out.data();
  context.outlen = static_cast<std::uint32_t>(out.size());
  // The library only reads the password unless asked to wipe it, which we do not ask.
  context.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(pin.data()));
  context.pwdlen = static_cast<std::uint32_t>(pin.size());
  context.salt = const_cast<std::uint8_t*>(salt.data());
  context.saltlen = static_cast<std::uint32_t>(salt.size());
  context.t_cost = passes;
  context.m_cost = memory_kib;
  context.lanes = lanes;
  context.threads = lanes;
  context.version = version;
  context.allocate_cbk = take_block;
  context.free_cbk = keep_block;
  context.flags = ARGON2_DEFAULT_FLAGS;
  return argon2_ctx(&context, type);
}

}  // namespace

std::string hash_pin(std::string_view pin) {
  phc::Argon2Hash hash{.type = phc::Argon2Type::id,
                       .version = ARGON2_VERSION_13,
                       .memory_kib = kMemoryKib,
                       .passes = kPasses,
                       .lanes = kLanes,
                       .salt = std::vector<std::uint8_t>(kSaltBytes),
                       .output = std::vector<std::uint8_t>(kOutputBytes)};
  if (RAND_bytes(hash.salt.data(), static_cast<int>(hash.salt.size())) != 1 ||
      derive(hash.output, pin, hash.salt, hash.passes, hash.memory_kib, hash.lanes, Argon2_id,
             hash.version) != ARGON2_OK) {
    fault("argon2 hashing with default params cannot fail");
  }
  return phc::format(hash);
}

bool verify_pin(std::string_view pin, std::string_view stored_hash) {
  const auto stored = phc::parse(stored_hash);
  if (!stored) return false;
  if (stored->memory_kib > kMaxMemoryKib || stored->passes > kMaxPasses ||
      stored->lanes > kMaxLanes || stored->output.size() > kMaxOutputBytes) {
    return false;
  }
  std::vector<std::uint8_t> computed(stored->output.size());
  // The library itself refuses costs, salts and lengths below its minimums.
  if (derive(computed, pin, stored->salt, stored->passes, stored->memory_kib, stored->lanes,
             library_type(stored->type), stored->version) != ARGON2_OK) {
    return false;
  }
  return CRYPTO_memcmp(computed.data(), stored->output.data(), computed.size()) == 0;
}

void release_hash_memory() { block.release(); }

}  // namespace kelpo::core::pin
