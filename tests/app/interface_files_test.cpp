#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "app/interface/embedded.hpp"

namespace kelpo::app::interface {
namespace {

std::string csp_sha256(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

TEST(InterfaceFiles, TheTableIsStrictlySortedAndEveryStoredPathIsFound) {
  const auto table = files();
  ASSERT_GE(table.size(), 2u);
  for (std::size_t i = 1; i < table.size(); ++i) {
    EXPECT_LT(table[i - 1].path, table[i].path) << table[i].path;
  }
  for (const auto& file : table) {
    EXPECT_TRUE(file.path.starts_with("/")) << file.path;
    EXPECT_EQ(file.path.find('\\'), std::string_view::npos) << file.path;
    const EmbeddedFile* found = find(file.path);
    ASSERT_NE(found, nullptr) << file.path;
    EXPECT_EQ(found->path, file.path);
    EXPECT_FALSE(unpack(file).empty()) << file.path;
  }
}

TEST(InterfaceFiles, LookupIsExact) {
  const char* absent[] = {"/INDEX.html", "index.html", "/index.html ", "/index.htm",
                          "/",           "",           "/index.html/", "/assets/INDEX.js"};
  for (const char* path : absent) EXPECT_EQ(find(path), nullptr) << path;
  EXPECT_FALSE(get("/Index.html").has_value());
}

TEST(InterfaceFiles, TheEntryPageCarriesItsLanguageTitleSplashAndThemeScript) {
  auto page = get("/index.html");
  ASSERT_TRUE(page.has_value());
  for (const char* piece :
       {"<html lang=\"en\">", "<title>kelpo</title>", "Loading kelpo", "Point of Sale",
        "localStorage.getItem(\"kelpo.prefs\")", "prefers-color-scheme: dark"}) {
    EXPECT_NE(page->find(piece), std::string::npos) << piece;
  }
}

// The width and height a PNG's header gives (big-endian, after the signature and "IHDR").
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& png) {
  const auto word = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(png[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 3]));
  };
  return {word(16), word(20)};
}

TEST(InterfaceFiles, TheIconsLieAtTheTopAndTheEntryPageLinksThem) {
  struct Case {
    const char* path;
    std::uint32_t size;
    const char* link;
  };
  const Case cases[] = {
      {"/favicon.png", 64,
       R"(<link rel="icon" type="image/png" sizes="64x64" href="/favicon.png" />)"},
      {"/apple-touch-icon.png", 180,
       R"(<link rel="apple-touch-icon" sizes="180x180" href="/apple-touch-icon.png" />)"},
  };
  const auto page = get("/index.html").value();
  for (const auto& c : cases) {
    auto png = get(c.path);
    ASSERT_TRUE(png.has_value()) << c.path;
    ASSERT_GT(png->size(), 24u);
    EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << c.path;
    EXPECT_EQ(png->substr(12, 4), "IHDR") << c.path;
    EXPECT_EQ(png_size(*png), std::make_pair(c.size, c.size)) << c.path;
    EXPECT_NE(page.find(c.link), std::string::npos) << c.link;
  }
}

TEST(InterfaceFiles, TheQrGeneratorIsPackedAsAModuleFromTheInstalledPackage) {
  auto packed = get("/assets/vendor/qrcode.js");
  ASSERT_TRUE(packed.has_value());
  EXPECT_NE(packed->find("var qrcode = function() {"), std::string::npos);
  EXPECT_TRUE(packed->ends_with("\nexport default qrcode;\n"));
}

TEST(InterfaceFiles, ScriptHashesAreComputedFromTheUnpackedScripts) {
  std::set<std::string> module_hashes;
  std::size_t modules = 0;
  for (const auto& file : files()) {
    if (!file.path.ends_with(".js")) continue;
    ++modules;
    module_hashes.insert(csp_sha256(unpack(file)));
  }
  const auto global = global_hashes();
  ASSERT_EQ(global.size(), modules);
  for (std::size_t i = 0; i < global.size(); ++i) {
    EXPECT_EQ(global[i].size(), 53u) << global[i];
    EXPECT_TRUE(global[i].ends_with("='")) << global[i];
    EXPECT_TRUE(module_hashes.contains(std::string(global[i]))) << global[i];
    if (i > 0) {
      EXPECT_LT(global[i - 1], global[i]);
    }
  }

  // The entry page's first inline script is the theme script; its hash leads the page's list.
  const std::string page = *get("/index.html");
  const auto open = page.find("<script>");
  const auto close = page.find("</script>", open);
  ASSERT_NE(open, std::string::npos);
  const std::string theme = page.substr(open + 8, close - open - 8);
  const auto hashes = page_hashes("/index.html");
  ASSERT_EQ(hashes.size(), 1u) << "the entry page has one inline script";
  EXPECT_EQ(hashes[0], csp_sha256(theme));
  EXPECT_TRUE(page_hashes("/nothing.html").empty());
}

TEST(InterfaceServing, TheFourStepRule) {
  const std::set<std::string, std::less<>> stored = {"/index.html", "/about.html",
                                                     "/help/index.html", "/app.js", "/about"};
  const auto exists = [&](std::string_view path) { return stored.contains(path); };
  struct Case {
    const char* path;
    const char* served;
  };
  const Case cases[] = {
      {"/app.js", "/app.js"},    {"/about", "/about"},          {"/help", "/help/index.html"},
      {"/index", "/index.html"}, {"/orders/42", "/index.html"}, {"/APP.js", "/index.html"},
      {"/", "/index.html"},      {"/help/", "/index.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve(c.path, exists), c.served) << c.path;
  // Over the embedded table: a screen's route and a case-changed name load the entry page.
  EXPECT_EQ(resolve("/settings/printers"), "/index.html");
  EXPECT_EQ(resolve("/INDEX.html"), "/index.html");
  EXPECT_EQ(resolve("/assets/index.js"), "/assets/index.js");
}

TEST(InterfaceServing, ContentTypesByExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {{"/index.html", "text/html"},
                        {"/a/x-1.js", "text/javascript"},
                        {"/s.css", "text/css"},
                        {"/favicon.png", "image/png"},
                        {"/f.woff2", "font/woff2"},
                        {"/f.woff", "font/woff"},
                        {"/noext", "application/octet-stream"}};
  for (const auto& c : cases) EXPECT_EQ(mime_type(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace kelpo::app::interface
