#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The interface files packed into the program at build time. Read-only, static, never freed;
// safe from any thread.
namespace kelpo::app::interface {

struct EmbeddedFile {
  std::string_view path;      // "/" and the path inside the interface folder
  const unsigned char* body;  // a complete Brotli stream
  std::size_t size;
};

struct PageHashes {
  std::string_view path;
  const std::string_view* hashes;  // "'sha256-…'" of each inline script, in page order
  std::size_t count;
};

// Generated tables, each sorted by path bytes.
extern const EmbeddedFile kFiles[];
extern const std::size_t kFileCount;
extern const std::string_view kGlobalHashes[];  // of every script module, sorted
extern const std::size_t kGlobalHashCount;
extern const PageHashes kPageHashes[];
extern const std::size_t kPageHashCount;

std::span<const EmbeddedFile> files();
std::span<const std::string_view> global_hashes();
std::span<const std::string_view> page_hashes(std::string_view page);

// The packed body stored under exactly `path` (searched by halves), or null.
const EmbeddedFile* find(std::string_view path);
// The unpacked bytes stored under exactly `path`; none when no file is stored there.
std::optional<std::string> get(std::string_view path);
// Unpacks a stored body into a fresh buffer.
std::string unpack(const EmbeddedFile& file);

// The file an application address is served from: the path, then with ".html", then with
// "/index.html", then the entry page. Answers the stored path chosen; `stored` says whether a
// path is in the table.
std::string resolve(std::string_view path, const std::function<bool(std::string_view)>& stored);
// The same over the embedded table.
std::string resolve(std::string_view path);

// The content type of a path by its extension.
std::string_view mime_type(std::string_view path);

}  // namespace kelpo::app::interface
