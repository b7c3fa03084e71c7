// Drives a real hub through a client generated from its own API document: the first-run setup,
// signing in, making a category and a product, reading the menu and quoting a cart. Every call
// goes through the generated types, so a document that describes a body or an answer wrongly
// fails to compile here, and a hub that answers other than documented fails a check.
// Usage: node out/road.js <base URL ending in /api/v1> <local token>
import createClient from "openapi-fetch";
import type { components, paths } from "./api.js";

declare const process: { argv: string[]; exitCode: number | undefined };

type Schemas = components["schemas"];

const [base, token] = process.argv.slice(2);
if (!base || !token) throw new Error("usage: road.js <base URL> <local token>");

const client = createClient<paths>({
  baseUrl: base,
  headers: { Authorization: `Bearer ${token}` },
});

let failures = 0;
function check(what: string, expected: unknown, actual: unknown): void {
  const want = JSON.stringify(expected);
  const got = JSON.stringify(actual);
  if (want === got) {
    console.log(`ok: ${what}`);
  } else {
    console.log(`FAIL: ${what}: expected ${want}, got ${got}`);
    failures += 1;
  }
}
function must<T>(what: string, value: T | undefined, error: unknown, status: number): T {
  if (value === undefined) {
    throw new Error(`${what}: no answer body (status ${status}): ${JSON.stringify(error)}`);
  }
  return value;
}

// A restaurant whose prices leave tax out, with one 16 % rate.
const setupBody: Schemas["SetupInput"] = {
  restaurantName: "Casa Luz",
  currency: "MXN",
  timezone: "America/Mexico_City",
  locale: "en",
  taxInclusive: false,
  taxRates: [{ name: "IVA", rateBp: 1600, isDefault: true }],
  ownerName: "Ana",
  ownerPin: "0123",
};
const setup = await client.POST("/setup", {
  params: { header: { "Idempotency-Key": "road-setup" } },
  body: setupBody,
});
check("setup answers 201", 201, setup.response.status);
const location = must("setup", setup.data, setup.error, setup.response.status);
check("the location", ["Casa Luz", "MXN", 2], [location.name, location.currency, location.currencyDigits]);

// The sign-in screen's staff list, then a session for the owner.
const directory = await client.GET("/staff/directory");
check("the staff directory answers 200", 200, directory.response.status);
const people = must("directory", directory.data, directory.error, directory.response.status);
const ana = people.find((person) => person.name === "Ana");
check("the owner is listed", true, ana !== undefined);
const signIn = await client.POST("/sessions", { body: { staffId: ana?.id ?? "", pin: "0123" } });
check("signing in answers 200 or 201", true, [200, 201].includes(signIn.response.status));
const session = must("sign-in", signIn.data, signIn.error, signIn.response.status);
check("a session token", true, typeof session.token === "string" && session.token.length > 0);
const staffHeaders = { "X-Staff-Session": session.token };

const category = await client.POST("/categories", {
  params: { header: { "Idempotency-Key": "road-category" } },
  headers: staffHeaders,
  body: { name: "Drinks" },
});
check("a category answers 201", 201, category.response.status);
const drinks = must("category", category.data, category.error, category.response.status);

const product = await client.POST("/products", {
  params: { header: { "Idempotency-Key": "road-product" } },
  headers: staffHeaders,
  body: { categoryId: drinks.id, name: "Latte", priceCents: 4500 },
});
check("a product answers 201", 201, product.response.status);
const latte = must("product", product.data, product.error, product.response.status);

const menu = await client.GET("/menu", { headers: staffHeaders });
check("the menu answers 200", 200, menu.response.status);
const read = must("menu", menu.data, menu.error, menu.response.status);
const listed = read.products.find((p) => p.id === latte.id);
check("the menu lists the latte at its price", ["Latte", 4500, drinks.id],
      [listed?.name, listed?.priceCents, listed?.categoryId]);
check("the menu lists the category", ["Drinks"],
      read.categories.filter((c) => c.id === drinks.id).map((c) => c.name));

// Two lattes at 45.00 with 16 % added: 90.00 + 14.40 = 104.40.
const quote = await client.POST("/orders/quote", {
  headers: staffHeaders,
  body: { lines: [{ productId: latte.id, quantity: 2 }] },
});
check("the quote answers 200", 200, quote.response.status);
const priced = must("quote", quote.data, quote.error, quote.response.status);
check("the quote's amounts", [9000, 1440, 10440, false],
      [priced.subtotalCents, priced.taxCents, priced.totalCents, priced.taxInclusive]);
check("the quote's line", [["Latte", 2, 4500, 9000, 1600]],
      priced.lines.map((l) => [l.name, l.quantity, l.unitPriceCents, l.subtotalCents, l.taxRateBp]));
check("the quote's tax line", [["IVA", 1600, 1440]],
      priced.taxes.map((t) => [t.name, t.rateBp, t.taxCents]));

// A refusal arrives as the documented error body.
const refused = await client.POST("/orders/quote", {
  headers: staffHeaders,
  body: { lines: [{ productId: latte.id, quantity: 0 }] },
});
check("a zero quantity answers 422", 422, refused.response.status);
check("with the validation code", "validation_failed", refused.error?.error.code);

console.log(`${failures} failed`);
process.exitCode = failures === 0 ? 0 : 1;
