// Drives the register's interface in chromium and prints how long it takes to be usable: the
// first register screen after opening the app, and a menu of 500 products on the order screen.
// The restaurant is made through the bridge and the API; every figure is measured in the page
// (performance.now) so the driver's own round trips stay out of it.
'use strict';
const crypto = require('crypto');
const puppeteer = require('puppeteer-core');

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].slice(2)] = process.argv[i + 1];
const ORIGIN = args.url.replace(/\/$/, '');
const RUNS = Number(args.runs || 10);
const PRODUCTS = 500;

async function bridge(name) {
  const r = await fetch(`${ORIGIN}/__bridge/${name}`, { method: 'POST', headers: { origin: ORIGIN, 'content-type': 'application/json' }, body: '{}' });
  if (!r.ok) throw new Error(`${name}: ${r.status} ${await r.text()}`);
  return r.json();
}

function caller(hub, session = null) {
  return async (method, path, body) => {
    const headers = { authorization: `Bearer ${hub.token}`, 'idempotency-key': crypto.randomUUID() };
    if (session) headers['x-staff-session'] = session.token;
    if (body !== undefined) headers['content-type'] = 'application/json';
    const r = await fetch(hub.url + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
    const text = await r.text();
    if (!r.ok) throw new Error(`${method} ${path}: ${r.status} ${text}`);
    return text ? JSON.parse(text) : null;
  };
}

async function restaurant() {
  await bridge('become_hub');
  let hub = null;
  for (let i = 0; i < 100 && !hub; i++) {
    try {
      const endpoint = await bridge('get_hub_endpoint');
      if ((await fetch(endpoint.url + '/health')).ok) hub = endpoint;
    } catch {
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  if (!hub) throw new Error('the hub did not start');
  const local = caller(hub);
  await local('POST', '/setup', { restaurantName: 'Bench', currency: 'EUR', timezone: 'Europe/Madrid', locale: 'en', taxInclusive: false, taxRates: [{ name: 'VAT', rateBp: 1000, isDefault: true }], ownerName: 'Ana', ownerPin: '2468' });
  const owner = (await local('GET', '/staff/directory')).find((s) => s.name === 'Ana');
  const session = await local('POST', '/sessions', { staffId: owner.id, pin: '2468' });
  const call = caller(hub, session);
  await call('POST', '/shifts', { openingFloatCents: 10000 });
  const area = await call('POST', '/areas', { name: 'Hall', sort: 0 });
  for (let i = 0; i < 20; i++) await call('POST', '/tables', { areaId: area.id, name: `T${i + 1}`, seats: 4, sort: i });
  const big = await call('POST', '/categories', { name: 'Everything' });
  const small = await call('POST', '/categories', { name: 'Drinks' });
  await call('POST', '/products', { categoryId: small.id, name: 'Water', priceCents: 150 });
  // Sorted first so the order screen opens on the 500.
  await call('PATCH', `/categories/${big.id}`, { sort: 0 });
  await call('PATCH', `/categories/${small.id}`, { sort: 1 });
  const made = [];
  for (let i = 0; i < PRODUCTS; i += 25) {
    const batch = [];
    for (let j = i; j < Math.min(i + 25, PRODUCTS); j++) batch.push(call('POST', '/products', { categoryId: big.id, name: `Dish ${String(j + 1).padStart(3, '0')}`, priceCents: 500 + j }));
    made.push(...(await Promise.all(batch)));
  }
  return { hub, session, big, small, count: made.length };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const line = (what, xs) => console.log(`${what.padEnd(52)} median ${median(xs).toFixed(0).padStart(5)} ms   slowest ${Math.max(...xs).toFixed(0).padStart(5)} ms   (${xs.length} runs)`);

async function main() {
  const made = await restaurant();
  console.log(`restaurant: ${made.count} products in one category, 20 tables`);
  const browser = await puppeteer.launch({
    executablePath: args.chromium,
    headless: true,
    userDataDir: args.profile,
    args: ['--no-sandbox', '--disable-gpu', '--window-size=1280,800', '--no-first-run'],
    defaultViewport: { width: 1280, height: 800 },
  });
  try {
    const cdp = await browser.target().createCDPSession();
    for (const permission of ['localNetworkAccess', 'localNetwork', 'loopbackNetwork']) {
      await cdp.send('Browser.grantPermissions', { origin: ORIGIN, permissions: [permission] }).catch(() => {});
    }
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    // The signed-in person's session, as the register keeps it.
    await page.goto(ORIGIN + '/', { waitUntil: 'load' });
    await page.evaluate((s) => localStorage.setItem('kelpo.session', JSON.stringify(s)), made.session);

    // 1. Opening the app to the floor with its tables, signed in (a fresh page each time; the
    //    browser's cache is cleared so every run loads the modules again).
    const first = [];
    for (let i = 0; i < RUNS; i++) {
      await cdp.send('Network.clearBrowserCache').catch(() => {});
      await page.goto(ORIGIN + '/floor', { waitUntil: 'domcontentloaded' });
      await page.waitForSelector('[data-screen="floor"] [data-test="table"]', { timeout: 30000 });
      first.push(await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now()))))));
    }
    line('first usable register screen (navigation → floor)', first);

    // 2. The order screen with 500 products: opening it (menu fetched and drawn), then switching
    //    back to the 500 from another category (drawn from the menu in memory).
    const open = [];
    const again = [];
    const switchTo = [];
    for (let i = 0; i < RUNS; i++) {
      await page.goto(ORIGIN + '/floor', { waitUntil: 'domcontentloaded' });
      await page.waitForSelector('[data-screen="floor"] [data-test="table"]', { timeout: 30000 });
      open.push(
        await page.evaluate((count) => new Promise((resolve) => {
          const start = performance.now();
          document.querySelector('nav [data-path="/order"]').click();
          const tick = () => (document.querySelectorAll('[data-screen="order"] [data-test="product"]').length >= count ? requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start))) : requestAnimationFrame(tick));
          tick();
        }), PRODUCTS),
      );
      switchTo.push(
        await page.evaluate(async (ids, count) => {
          const other = document.querySelector(`[data-screen="order"] [data-category-id="${ids.small}"]`);
          other.click();
          await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
          const start = performance.now();
          document.querySelector(`[data-screen="order"] [data-category-id="${ids.big}"]`).click();
          return new Promise((resolve) => {
            const tick = () => (document.querySelectorAll('[data-screen="order"] [data-test="product"]').length >= count ? requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start))) : requestAnimationFrame(tick));
            tick();
          });
        }, { small: made.small.id, big: made.big.id }, PRODUCTS),
      );
      // Back to the floor and into the next order: the menu is kept, only drawn again.
      await page.click('nav [data-path="/floor"]');
      await page.waitForSelector('[data-screen="floor"] [data-test="table"]');
      again.push(
        await page.evaluate((count) => new Promise((resolve) => {
          const start = performance.now();
          document.querySelector('[data-test="new-takeaway"]').click();
          const tick = () => (document.querySelectorAll('[data-screen="order"] [data-test="product"]').length >= count ? requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start))) : requestAnimationFrame(tick));
          tick();
        }), PRODUCTS),
      );
    }
    line(`order screen with ${PRODUCTS} products (tap → drawn)`, open);
    line(`the next order, menu kept (tap → drawn)`, again);
    line(`switching to the ${PRODUCTS}-product category`, switchTo);
    if (errors.length) console.log(`page errors: ${errors.join(' | ')}`);
  } finally {
    await browser.close();
  }
}

main().catch((error) => {
  console.error(error.stack || String(error));
  process.exit(1);
});
