// Menu figures through the hub's own router (no sockets): the time to answer GET /menu for a
// menu of 500 products with photos, and photo uploads (a 1600 x 1200 PNG becoming the photo and
// its thumbnail) one at a time and from four callers at once. Prints medians; never a test.
// The menu's ceiling: the statements one GET /menu ran (recorded on the store's connections)
// replayed on a raw SQLite connection with prepared statements, plus writing the answer's JSON
// value once more: the same reads and the same bytes with no layer between.
// Usage: kelpo_bench_menu [menu reads=200] [uploads=16]
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/id.hpp"
#include "core/json/value.hpp"
#include "core/json/write.hpp"
#include "core/staff/pin.hpp"
#include "hub/api/router.hpp"
#include "hub/routes/route_table.hpp"
#include "store/open_options.hpp"
#include "store/store.hpp"
#include "support/raw_database.hpp"
#include "support/sql_replay.hpp"

using namespace kelpo;
using Clock = std::chrono::steady_clock;

namespace {

// ---- a solid-colour PNG written by hand: stored (uncompressed) deflate blocks

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}

void put32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

void chunk(std::string& png, const char* kind, const std::string& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  std::string body(kind, 4);
  body += data;
  png += body;
  put32(png, crc32(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
}

std::string solid_png(std::uint32_t width, std::uint32_t height) {
  std::string raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    for (std::uint32_t x = 0; x < width; ++x) raw += std::string{'\xc0', '\x40', '\x20'};
  }
  std::string z = "\x78\x01";
  std::uint32_t a = 1, b = 0;
  for (const char c : raw) {
    a = (a + static_cast<std::uint8_t>(c)) % 65521;
    b = (b + a) % 65521;
  }
  for (std::size_t at = 0; at < raw.size(); at += 65535) {
    const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(65535, raw.size() - at));
    z.push_back(at + n == raw.size() ? 1 : 0);
    z.push_back(static_cast<char>(n & 0xff));
    z.push_back(static_cast<char>(n >> 8));
    z.push_back(static_cast<char>(~n & 0xff));
    z.push_back(static_cast<char>((~n >> 8) & 0xff));
    z.append(raw, at, n);
  }
  put32(z, (b << 16) | a);
  std::string header;
  put32(header, width);
  put32(header, height);
  header += std::string{8, 2, 0, 0, 0};  // 8-bit RGB
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  return png;
}

// ---- the hub in-process

struct Hub {
  std::filesystem::path dir;
  std::shared_ptr<hub::ServerState> state = std::make_shared<hub::ServerState>();
  std::unique_ptr<hub::Router> router;
  std::string session;
  bench::SqlRecorder recorder;

  Hub() {
    dir = std::filesystem::temp_directory_path() / ("kelpo-bench-menu-" + core::id::new_id());
    std::filesystem::create_directories(dir);
    store::OpenOptions options;
    options.pool.on_open = [this](store::db::Connection& c) { recorder.attach(c.handle()); };
    auto store = store::Store::open(dir / "kelpo.db", options);
    if (!store) throw std::runtime_error(store.error().text());
    state->store.emplace(std::move(*store));
    router =
        std::make_unique<hub::Router>(hub::routes::route_table(), std::vector<hub::Layer>{}, state);
    const std::string owner = core::id::new_id();
    exec(
        "INSERT INTO staff (id, name, pin_hash, role, created_at, updated_at)"
        " VALUES ('" +
        owner + "', 'Bench', '" + core::pin::hash_pin("0123") + "', 'owner', 1, 1)");
    auto signed_in = call(hub::Method::post, "/sessions",
                          R"({"staffId":")" + owner + R"(","pin":"0123"})", true);
    session = core::json::parse(signed_in.body)->find("token")->as_string();
  }
  ~Hub() {
    router.reset();
    state.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  void exec(const std::string& sql) {
    auto done = state->store->query(sql).execute();
    if (!done) throw std::runtime_error(done.error().text());
  }

  hub::Response call(hub::Method method, const std::string& path, std::string body,
                     bool json = false) {
    hub::Request r;
    r.method = method;
    r.path = "/api/v1" + path;
    if (json) r.headers.add("Content-Type", "application/json");
    if (!session.empty()) r.headers.add("X-Staff-Session", session);
    r.headers.add("Idempotency-Key", core::id::new_id());
    r.body = std::move(body);
    return router->handle(r);
  }
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) try {
  const int reads = argc > 1 ? std::atoi(argv[1]) : 200;
  const int uploads = argc > 2 ? std::atoi(argv[2]) : 16;
  Hub hub;
  const std::string png = solid_png(1600, 1200);

  // One product uploaded through the route; its photo rows copied to 499 more products.
  auto category = hub.call(hub::Method::post, "/categories", R"({"name":"Bench"})", true);
  const std::string category_id = core::json::parse(category.body)->find("id")->as_string();
  std::vector<std::string> products;
  for (int i = 0; i < 500; ++i) {
    auto made = hub.call(hub::Method::post, "/products",
                         R"({"categoryId":")" + category_id + R"(","name":"Product )" +
                             std::to_string(i) + R"(","priceCents":1500,"sku":"S)" +
                             std::to_string(i) + R"(","description":"A line for guests"})",
                         true);
    if (made.status != 201) throw std::runtime_error("create product: " + made.body);
    products.push_back(core::json::parse(made.body)->find("id")->as_string());
  }
  auto first = hub.call(hub::Method::put, "/products/" + products[0] + "/photo", png);
  if (first.status != 200) throw std::runtime_error("upload: " + first.body);
  hub.exec(
      "INSERT INTO product_photo (product_id, content_type, data, width, height, updated_at,"
      " thumb) SELECT p.id, f.content_type, f.data, f.width, f.height, f.updated_at, f.thumb"
      " FROM product p, product_photo f WHERE p.id <> f.product_id");
  hub.exec("UPDATE product SET photo_version = 1700000000000 WHERE photo_version IS NULL");

  std::vector<double> menu_ms;
  std::size_t menu_bytes = 0;
  for (int i = 0; i < reads; ++i) {
    const auto start = Clock::now();
    auto menu = hub.call(hub::Method::get, "/menu", {});
    menu_ms.push_back(ms_since(start));
    if (menu.status != 200) throw std::runtime_error("menu: " + menu.body);
    menu_bytes = menu.body.size();
  }
  std::printf("GET /menu, 500 products with photos (%zu bytes): median %.3f ms over %d reads\n",
              menu_bytes, median(menu_ms), reads);
  {
    hub.recorder.start();
    const auto menu = hub.call(hub::Method::get, "/menu", {});
    const auto statements = hub.recorder.stop();
    const auto value = core::json::parse(menu.body);
    if (!value) throw std::runtime_error("menu: unreadable JSON");
    sqlite3* db = bench::open_raw_database(hub.dir / "kelpo.db");
    std::vector<double> raw_ms;
    {
      bench::SqlReplay replay(db, statements, core::id::now_ms());
      for (int i = 0; i < reads; ++i) {
        const auto start = Clock::now();
        replay.run();
        const std::string written = core::json::write(*value);
        raw_ms.push_back(ms_since(start));
        if (written.empty()) throw std::runtime_error("menu: nothing written");
      }
    }
    sqlite3_close_v2(db);
    std::printf(
        "GET /menu ceiling, its %zu statements on raw SQLite and the JSON written: median %.3f ms;"
        " the route %.2f x of it\n",
        statements.size(), median(raw_ms), median(menu_ms) / median(raw_ms));
  }

  std::vector<double> upload_ms;
  for (int i = 0; i < uploads; ++i) {
    const auto start = Clock::now();
    auto r = hub.call(hub::Method::put, "/products/" + products[i % 500] + "/photo", png);
    upload_ms.push_back(ms_since(start));
    if (r.status != 200) throw std::runtime_error("upload: " + r.body);
  }
  std::printf(
      "PUT photo, 1600 x 1200 PNG (%zu bytes): median %.1f ms, %.2f uploads/s one at a "
      "time\n",
      png.size(), median(upload_ms), 1000.0 / median(upload_ms));

  constexpr int kCallers = 4;
  const auto start = Clock::now();
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (int i = 0; i < uploads / kCallers; ++i) {
        hub.call(hub::Method::put, "/products/" + products[(c * 97 + i) % 500] + "/photo", png);
      }
    });
  }
  for (auto& t : callers) t.join();
  const double total_ms = ms_since(start);
  std::printf("PUT photo from %d callers at once: %.2f uploads/s (%d uploads in %.0f ms)\n",
              kCallers, (uploads / kCallers) * kCallers * 1000.0 / total_ms,
              (uploads / kCallers) * kCallers, total_ms);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "kelpo_bench_menu: %s\n", e.what());
  return 1;
}
