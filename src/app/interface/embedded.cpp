#include "app/interface/embedded.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <string>

#include "core/fault.hpp"

namespace kelpo::app::interface {

namespace {

template <class T>
const T* search(std::span<const T> table, std::string_view path) {
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const T& entry, std::string_view key) { return entry.path < key; });
  if (it == table.end() || it->path != path) return nullptr;
  return &*it;
}

}  // namespace

std::span<const EmbeddedFile> files() { return {kFiles, kFileCount}; }
std::span<const std::string_view> global_hashes() { return {kGlobalHashes, kGlobalHashCount}; }

std::span<const std::string_view> page_hashes(std::string_view page) {
  const PageHashes* entry = search(std::span<const PageHashes>(kPageHashes, kPageHashCount), page);
  if (!entry) return {};
  return {entry->hashes, entry->count};
}

const EmbeddedFile* find(std::string_view path) { return search(files(), path); }

std::string unpack(const EmbeddedFile& file) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::string out;
  std::size_t available_in = file.size;
  const std::uint8_t* next_in = file.body;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t available_out = 0;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, nullptr,
                                           nullptr);
    std::size_t size = 0;
    const std::uint8_t* chunk = BrotliDecoderTakeOutput(state, &size);
    out.append(reinterpret_cast<const char*>(chunk), size);
  }
  BrotliDecoderDestroyInstance(state);
  // The bodies were made by the build step from whole files; one that does not unpack means a
  // damaged program, not a request to answer.
  if (result != BROTLI_DECODER_RESULT_SUCCESS) {
    throw core::Fault("embedded interface file does not unpack: " + std::string(file.path));
  }
  return out;
}

std::optional<std::string> get(std::string_view path) {
  const EmbeddedFile* file = find(path);
  if (!file) return std::nullopt;
  return unpack(*file);
}

std::string resolve(std::string_view path, const std::function<bool(std::string_view)>& stored) {
  for (const char* suffix : {"", ".html", "/index.html"}) {
    std::string candidate = std::string(path) + suffix;
    if (stored(candidate)) return candidate;
  }
  return "/index.html";
}

std::string resolve(std::string_view path) {
  return resolve(path, [](std::string_view candidate) { return find(candidate) != nullptr; });
}

std::string_view mime_type(std::string_view path) {
  struct Type {
    std::string_view extension;
    std::string_view mime;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},  {".js", "text/javascript"},    {".css", "text/css"},
      {".png", "image/png"},   {".svg", "image/svg+xml"},     {".woff2", "font/woff2"},
      {".woff", "font/woff"},  {".json", "application/json"}, {".ico", "image/x-icon"},
      {".webp", "image/webp"}, {".jpg", "image/jpeg"},        {".txt", "text/plain"},
  };
  for (const auto& type : kTypes) {
    if (path.ends_with(type.extension)) return type.mime;
  }
  return "application/octet-stream";
}

}  // namespace kelpo::app::interface
