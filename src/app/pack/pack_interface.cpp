// Build step: packs the interface folder into a C++ source. Each file is compressed with Brotli
// and stored under its path ("/" + path inside the folder) in a table sorted by path bytes; the
// SHA-256 hashes the content security policy needs are computed here, once, so the program
// never hashes its own interface at run time.
//
// Usage: kelpo_pack_interface <interface folder> <output .cpp> [option]...
//   --file PATH=SOURCE           packs SOURCE, made by the build, under PATH
//   --module PATH=SOURCE=GLOBAL  packs the classic script SOURCE, installed on the machine, under
//                                PATH as a script module whose default export is its global
//                                GLOBAL, so the interface imports it like its own modules
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string compress(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 64, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             data.size(), reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    std::cerr << "brotli compression failed\n";
    std::exit(1);
  }
  out.resize(size);
  return out;
}

// "'sha256-<base64>'", the form a content security policy takes.
std::string csp_hash(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

// The bodies of the inline scripts (those without a src attribute), in page order.
std::vector<std::string> inline_scripts(const std::string& page) {
  std::vector<std::string> scripts;
  std::size_t at = 0;
  while ((at = page.find("<script", at)) != std::string::npos) {
    const auto tag_end = page.find('>', at);
    if (tag_end == std::string::npos) break;
    const auto close = page.find("</script>", tag_end);
    if (close == std::string::npos) break;
    const std::string tag = page.substr(at, tag_end - at);
    if (tag.find(" src=") == std::string::npos) {
      scripts.push_back(page.substr(tag_end + 1, close - tag_end - 1));
    }
    at = close + 9;
  }
  return scripts;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

struct Source {
  fs::path file;
  std::string module_export;  // the global a classic script exports; empty for any other file
};

std::string read_source(const Source& source) {
  std::string data = read_file(source.file);
  if (!source.module_export.empty()) data += "\nexport default " + source.module_export + ";\n";
  return data;
}

// "A=B" or "A=B=C" split at its "=" signs; fewer parts than asked answer nothing.
std::vector<std::string> parts(const std::string& text, std::size_t count) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    const auto at = text.find('=', start);
    if (at == std::string::npos) return {};
    out.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  out.push_back(text.substr(start));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: kelpo_pack_interface <folder> <output.cpp> [--file PATH=SOURCE]..."
                 " [--module PATH=SOURCE=GLOBAL]...\n";
    return 2;
  }
  const fs::path root = argv[1];
  std::map<std::string, Source> files;  // ordered by path bytes
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    files.emplace("/" + fs::relative(entry.path(), root).generic_string(),
                  Source{entry.path(), ""});
  }
  for (int i = 3; i < argc; ++i) {
    const std::string option = argv[i];
    const bool module = option == "--module";
    if ((option != "--file" && !module) || i + 1 == argc) {
      std::cerr << "unknown option " << option << "\n";
      return 2;
    }
    const auto given = parts(argv[++i], module ? 3 : 2);
    if (given.empty() || !given[0].starts_with("/")) {
      std::cerr << option << " takes PATH=SOURCE" << (module ? "=GLOBAL" : "") << "\n";
      return 2;
    }
    // A missing source is the build's fault, named here rather than packed as an empty file.
    if (!fs::is_regular_file(given[1])) {
      std::cerr << "cannot pack " << given[0] << ": " << given[1] << " does not exist\n";
      return 1;
    }
    if (!files.emplace(given[0], Source{given[1], module ? given[2] : ""}).second) {
      std::cerr << given[0] << " is packed twice\n";
      return 1;
    }
  }
  if (!files.contains("/index.html")) {
    std::cerr << "the interface folder has no index.html\n";
    return 1;
  }

  std::string out =
      "// Generated by kelpo_pack_interface from the interface folder; do not edit.\n"
      "#include \"app/interface/embedded.hpp\"\n\n"
      "namespace kelpo::app::interface {\nnamespace {\n";
  std::vector<std::string> global;
  std::map<std::string, std::vector<std::string>> pages;
  std::size_t index = 0;
  std::string table;
  for (const auto& [path, source] : files) {
    const std::string data = read_source(source);
    const std::string packed = compress(data);
    out += "const unsigned char body" + std::to_string(index) + "[] = {";
    for (std::size_t i = 0; i < packed.size(); ++i) {
      if (i % 20 == 0) out += "\n";
      out += std::to_string(static_cast<unsigned char>(packed[i])) + ",";
    }
    out += "};\n";
    table += "    {" + quoted(path) + ", body" + std::to_string(index) + ", sizeof body" +
             std::to_string(index) + "},\n";
    if (path.ends_with(".js")) global.push_back(csp_hash(data));
    if (path.ends_with(".html")) {
      for (const auto& script : inline_scripts(data)) pages[path].push_back(csp_hash(script));
    }
    ++index;
  }
  std::sort(global.begin(), global.end());
  out += "}  // namespace\n\nconst EmbeddedFile kFiles[] = {\n" + table + "};\n";
  out += "const std::size_t kFileCount = " + std::to_string(files.size()) + ";\n\n";
  out += "const std::string_view kGlobalHashes[] = {\n";
  for (const auto& hash : global) out += "    " + quoted(hash) + ",\n";
  if (global.empty()) out += "    \"\",\n";
  out += "};\nconst std::size_t kGlobalHashCount = " + std::to_string(global.size()) + ";\n\n";
  std::size_t page_index = 0;
  std::string page_table;
  for (const auto& [path, hashes] : pages) {
    out += "const std::string_view page" + std::to_string(page_index) + "[] = {\n";
    for (const auto& hash : hashes) out += "    " + quoted(hash) + ",\n";
    out += "};\n";
    page_table += "    {" + quoted(path) + ", page" + std::to_string(page_index) + ", " +
                  std::to_string(hashes.size()) + "},\n";
    ++page_index;
  }
  out += "const PageHashes kPageHashes[] = {\n" + page_table;
  if (pages.empty()) out += "    {\"\", nullptr, 0},\n";
  out += "};\nconst std::size_t kPageHashCount = " + std::to_string(pages.size()) + ";\n\n";
  out += "}  // namespace kelpo::app::interface\n";

  const fs::path target = argv[2];
  const fs::path temp = target.string() + ".tmp";
  std::ofstream(temp, std::ios::binary) << out;
  fs::rename(temp, target);
  return 0;
}
