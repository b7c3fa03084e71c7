// A table's 4-line order rung up by taps at the register, in Spanish at 1280×800, 1024×768 and
// 390×844, and once in English: a dish with an ingredient to leave out, two dishes whose
// required group has a default, and a coffee whose size must be chosen. Only the coffee opens
// its dialog on the way in; the onion comes off from the tacos' line on the ticket, which is
// updated, not doubled. The whole order, from the floor to Send, takes at most 12 taps, counted
// as the page felt them. The default picks (Verde, Cola) show on the ticket, on the kitchen
// board and in the kitchen ticket's bytes; a line opened and left unchanged still takes the next
// tap on its dish. Any console error or policy violation fails the run.
'use strict';
const fs = require('fs');
const { args, check } = require('../peers/peer_checks.cjs');
const road = require('./app_road_lib.cjs');

const ORIGIN = args.url.replace(/\/$/, '');
// Each size in Spanish, the restaurant's language; then once more in English.
const PASSES = [[1280, 800, 'es'], [1024, 768, 'es'], [390, 844, 'es'], [1024, 768, 'en']];
const WORDS = { es: { update: 'Actualizar', noOnion: 'SIN cebolla' }, en: { update: 'Update', noOnion: 'NO cebolla' } };
const MOST_TAPS = 12;

const { problems, watch } = road.watcher((text, url) => road.failedStatus(text) === '400' && url.includes('/__bridge/'));
const screenshot = road.screenshots(args.artifacts);
const sql = road.sqlOn(args.db);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function printed() {
  return fs.existsSync(args.printed) ? fs.readFileSync(args.printed, 'utf8').split('\n').filter(Boolean) : [];
}
async function waitPrinted(count) {
  for (let i = 0; i < 200 && printed().length < count; i++) await sleep(50);
  return printed()[count - 1] || '';
}
const printedText = (job) => Buffer.from(job, 'hex').toString('latin1');

// Every pointer press the page receives, kept across its loads in this tab's storage: the count
// is of taps the page felt, not of the road's own calls.
function countTaps() {
  addEventListener('pointerdown', () => sessionStorage.setItem('road.taps', String(Number(sessionStorage.getItem('road.taps') || 0) + 1)), true);
}
const tapsFelt = (page) => page.evaluate(() => Number(sessionStorage.getItem('road.taps') || 0));

// The ticket's lines as [quantity, name, what else it says].
const ticketLines = (page) =>
  page.$$eval('[data-test="ticket-line"]', (els) => els.map((e) => [e.querySelector('.qty').textContent.replace(/\D/g, ''), e.querySelector('.line-name').textContent, [...e.querySelectorAll('.mods')].map((m) => m.textContent).join(' | ')]));

async function main() {
  const { browser } = await road.openBrowser({ chromium: args.chromium, profile: args.profile, origin: ORIGIN, problems });
  try {
    // --- the hub, its setup and a menu, made without the screens this road is not about
    const bridge = async (name) => (await fetch(`${ORIGIN}/__bridge/${name}`, { method: 'POST', headers: { origin: ORIGIN, 'content-type': 'application/json' }, body: '{}' })).json();
    await bridge('become_hub');
    let hub = null;
    for (let i = 0; i < 100 && !(hub && hub.url); i++) {
      hub = await road.endpoint(ORIGIN).catch(() => null);
      if (!(hub && hub.url)) await sleep(100);
    }
    for (let i = 0; i < 100; i++) {
      if (await fetch(hub.url + '/health').then((r) => r.ok, () => false)) break;
      await sleep(100);
    }
    const bare = async (method, p, body) => {
      const r = await fetch(hub.url + p, { method, headers: { authorization: `Bearer ${hub.token}`, 'content-type': 'application/json', 'idempotency-key': require('crypto').randomUUID() }, body: body && JSON.stringify(body) });
      if (!r.ok) throw new Error(`${method} ${p}: ${r.status} ${await r.text()}`);
      return r.json();
    };
    await bare('POST', '/setup', { restaurantName: 'La Milpa', currency: 'MXN', timezone: 'America/Mexico_City', locale: 'es', taxInclusive: true, taxRates: [{ name: 'IVA', rateBp: 1600, isDefault: true }], ownerName: 'Ana', ownerPin: '2468' });
    const owner = (await bare('GET', '/staff/directory')).find((s) => s.name === 'Ana');
    const session = await bare('POST', '/sessions', { staffId: owner.id, pin: '2468' });
    const call = (method, p, body) => road.api(hub, session.token, method, p, body);
    await call('POST', '/shifts', { openingFloatCents: 50000 });
    const hall = await call('POST', '/areas', { name: 'Salón', sort: 0 });
    const tables = [];
    for (let i = 1; i <= PASSES.length + 1; i++) tables.push(await call('POST', '/tables', { areaId: hall.id, name: `M${i}`, seats: 4, sort: i }));
    const food = await call('POST', '/categories', { name: 'Comida', color: '#e8452c' });
    const drinks = await call('POST', '/categories', { name: 'Bebidas' });
    const ingredient = (name) => call('POST', '/ingredients', { name, baseUnit: 'g', initialStockMilli: 100000000 });
    const [onion, pork, verde, roja, cola, lima] = await Promise.all(['Cebolla', 'Pastor', 'Salsa verde', 'Salsa roja', 'Cola', 'Lima'].map(ingredient));
    const dish = async (body) => (await call('POST', '/products/page', { lines: [], groups: [], ...body })).product;
    const tacos = await dish({ name: 'Tacos al pastor', categoryId: food.id, sizes: [{ name: '' }], lines: [{ ingredientId: pork.id, qtys: [120000] }, { ingredientId: onion.id, qtys: [10000], removable: true }], pricesCents: [8500] });
    const quesadilla = await dish({ name: 'Quesadilla', categoryId: food.id, sizes: [{ name: '' }], groups: [{ name: 'Salsa', minSelect: 1, maxSelect: 1, options: [{ ingredientId: verde.id, label: 'Verde', qtys: [20000], isDefault: true }, { ingredientId: roja.id, label: 'Roja', qtys: [20000] }] }], pricesCents: [6000] });
    const soda = await dish({ name: 'Refresco', categoryId: drinks.id, sizes: [{ name: '' }], groups: [{ name: 'Sabor', minSelect: 1, maxSelect: 1, options: [{ ingredientId: cola.id, label: 'Cola', qtys: [350000], isDefault: true }, { ingredientId: lima.id, label: 'Lima', qtys: [350000] }] }], pricesCents: [3000] });
    const coffee = await dish({ name: 'Café', categoryId: drinks.id, sizes: [{ name: 'Chico' }, { name: 'Grande' }], pricesCents: [3500, 4500] });
    await call('POST', '/printers', { name: 'Cocina', kind: 'network', address: `127.0.0.1:${args['printer-port']}`, paperMm: 80 });

    const page = await browser.newPage();
    await watch(page, 'register');
    await page.evaluateOnNewDocument(countTaps);
    page.setDefaultTimeout(15000);
    await page.goto(ORIGIN + '/floor', { waitUntil: 'domcontentloaded' });
    await page.evaluate((s) => localStorage.setItem('kelpo.session', s), JSON.stringify(session));

    const product = (p) => `[data-screen="order"] [data-product-id="${p.id}"]`;
    const lineBodyNamed = (name) =>
      page.evaluateHandle((n) => [...document.querySelectorAll('[data-test="ticket-line"]')].find((e) => e.querySelector('.line-name').textContent === n).querySelector('.line-body'), name);
    const waitLines = (n) => page.waitForFunction((count) => document.querySelectorAll('[data-test="ticket-line"]').length === count, {}, n);
    const dialogShut = () => page.waitForSelector('[data-test="line-dialog"]', { hidden: true });
    // After a dish's tap: the dialog it opened, or null when the dish went straight on the ticket
    // as line `n`.
    const dialogOrLine = async (n) => {
      await page.waitForFunction((count) => document.querySelector('[data-test="line-dialog"]') || document.querySelectorAll('[data-test="ticket-line"]').length === count, {}, n);
      return page.$('[data-test="line-dialog"]');
    };

    let jobs = printed().length;
    for (const [index, [width, height, lang]] of PASSES.entries()) {
      const size = `${width}×${height}${lang === 'es' ? '' : ` (${lang})`}`;
      const shot = `${width}x${height}-${lang}`;
      const words = WORDS[lang];
      const table = tables[index];
      // The interface speaks the restaurant's language, read when a page loads.
      sql(`UPDATE location SET locale = '${lang}'`);
      await page.setViewport({ width, height });
      await page.goto(ORIGIN + '/floor', { waitUntil: 'domcontentloaded' });
      await page.waitForSelector(`[data-test="table"][data-table-id="${table.id}"]`);
      await page.evaluate(() => sessionStorage.setItem('road.taps', '0'));
      let taps = 0;
      const tap = async (selector) => {
        taps += 1;
        await page.click(selector);
      };
      const tapHandle = async (handle) => {
        taps += 1;
        await handle.click();
      };

      // The table, then the tacos: on the ticket at once; an onion left out only if a dialog
      // forces the choice now.
      await tap(`[data-test="table"][data-table-id="${table.id}"]`);
      await page.waitForSelector(product(tacos));
      await tap(product(tacos));
      let onionOff = false;
      if (await dialogOrLine(1)) {
        await tap(`[data-test="line-dialog"] [data-test="remove"][data-ingredient-id="${onion.id}"]`);
        await tap('[data-test="line-add"]');
        await dialogShut();
        onionOff = true;
      }
      await tap(product(quesadilla));
      if (await dialogOrLine(2)) {
        await tap('[data-test="line-add"]');
        await dialogShut();
      }
      await tap(`[data-screen="order"] [data-category-id="${drinks.id}"]`);
      await page.waitForSelector(product(soda));
      await tap(product(soda));
      if (await dialogOrLine(3)) {
        await tap('[data-test="line-add"]');
        await dialogShut();
      }
      // The coffee must be given its size: its dialog opens.
      await tap(product(coffee));
      const coffeeDialog = await dialogOrLine(4);
      check(`${size}: the coffee, which needs its size, opens its dialog`, Boolean(coffeeDialog));
      if (coffeeDialog) {
        await page.waitForSelector('[data-test="line-dialog"] [data-test="size"]');
        await tap(`[data-test="line-dialog"] [data-test="size"][data-size-id="${coffee.sizes[1].id}"]`);
        await page.waitForFunction(() => !document.querySelector('[data-test="line-add"]').disabled && /\d/.test(document.querySelector('[data-test="line-price"]').textContent));
        await screenshot(page, `coffee-dialog-${shot}`);
        await tap('[data-test="line-add"]');
        await dialogShut();
      }
      await waitLines(4);
      // The onion comes off from the tacos' line: its dialog, "SIN cebolla", Actualizar.
      if (!onionOff) {
        await tapHandle(await lineBodyNamed('Tacos al pastor'));
        await page.waitForSelector(`[data-test="line-dialog"] [data-test="remove"][data-ingredient-id="${onion.id}"]`);
        const editing = await page.$eval('[data-test="line-add"]', (e) => e.textContent);
        check(`${size}: a tap on a ticket line opens its dialog to update it`, editing === words.update, editing);
        await tap(`[data-test="line-dialog"] [data-test="remove"][data-ingredient-id="${onion.id}"]`);
        await screenshot(page, `line-edit-${shot}`);
        await tap('[data-test="line-add"]');
        await dialogShut();
      }
      // The ticket, once priced: four lines, the tacos changed in place, the defaults named.
      await page.waitForFunction((said) => [...document.querySelectorAll('[data-test="ticket-line"] .mods')].some((m) => m.textContent.includes(said)) && document.querySelector('[data-test="total"]'), {}, words.noOnion);
      await page.waitForFunction(() => [...document.querySelectorAll('[data-test="ticket-line"] .mods')].some((m) => m.textContent.includes('Cola')), { timeout: 5000 }).catch(() => {});
      const lines = await ticketLines(page);
      const want = [['1', 'Tacos al pastor', words.noOnion], ['1', 'Quesadilla', 'Verde'], ['1', 'Refresco', 'Cola'], ['1', 'Café', 'Grande']];
      check(`${size}: the tacos' line is updated, not doubled; the defaults Verde and Cola show on the ticket`, JSON.stringify(lines) === JSON.stringify(want), lines);
      await screenshot(page, `ticket-${shot}`);

      await page.waitForSelector('[data-test="send"]:not(:disabled)');
      await tap('[data-test="send"]');
      await page.waitForSelector('[data-screen="floor"]');
      const felt = await tapsFelt(page);
      check(`${size}: the 4-line order takes at most ${MOST_TAPS} taps from the floor to Send`, taps <= MOST_TAPS && felt === taps, { taps, felt });

      // The kitchen ticket names every pick, the defaults too.
      const job = printedText(await waitPrinted(jobs + 1));
      jobs = printed().length;
      check(`${size}: the kitchen ticket's bytes name Verde and Cola`, /1x Quesadilla/.test(job) && job.includes('Verde') && job.includes('Cola') && job.includes('Grande'), job);
    }

    // --- the kitchen board shows the defaults too
    sql("UPDATE location SET locale = 'es'");
    await page.setViewport({ width: 1280, height: 800 });
    await page.goto(ORIGIN + '/areas', { waitUntil: 'domcontentloaded' });
    await page.waitForSelector('[data-test="open-area"]');
    await page.click('[data-test="open-area"]');
    const target = await browser.waitForTarget((t) => t.url().includes('/area?label='));
    const kitchen = await target.page();
    await watch(kitchen, 'kitchen');
    await kitchen.setViewport({ width: 1280, height: 800 });
    await kitchen.waitForFunction((n) => document.querySelectorAll('[data-test="ticket"]').length === n, { timeout: 15000 }, PASSES.length);
    const items = await kitchen.$$eval('[data-test="ticket"]:first-child [data-test="item"]', (els) => els.map((e) => e.textContent));
    check('the kitchen board names the defaults Verde and Cola', items.some((i) => i.includes('Quesadilla') && i.includes('Verde')) && items.some((i) => i.includes('Refresco') && i.includes('Cola')) && items.some((i) => i.includes('Tacos al pastor') && i.includes('SIN cebolla')), items);
    await screenshot(kitchen, 'kitchen');

    // --- a line opened and left as it was is still the dish the next tap adds to
    await kitchen.close();
    const last = tables[PASSES.length];
    await page.goto(ORIGIN + '/floor', { waitUntil: 'domcontentloaded' });
    await page.waitForSelector(`[data-test="table"][data-table-id="${last.id}"]`);
    await page.click(`[data-test="table"][data-table-id="${last.id}"]`);
    await page.waitForSelector(`[data-screen="order"] [data-category-id="${drinks.id}"]`);
    await page.click(`[data-screen="order"] [data-category-id="${drinks.id}"]`);
    await page.click(product(soda));
    await waitLines(1);
    await (await lineBodyNamed('Refresco')).click();
    await page.waitForSelector('[data-test="line-dialog"] [data-test="option"]');
    await page.click('[data-test="line-add"]');
    await dialogShut();
    await page.click(product(soda));
    await page.waitForFunction(() => document.querySelector('[data-test="ticket-line"] .qty').textContent.includes('2'), { timeout: 5000 }).catch(() => {});
    const again = await ticketLines(page);
    check('a tap after a line was opened and left unchanged adds to that line', again.length === 1 && again[0][0] === '2', again);
    check('no console error or policy violation', problems.length === 0, problems);
  } finally {
    await browser.close();
  }
}

road.runRoad(main, problems);
