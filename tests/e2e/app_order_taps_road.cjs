// A table's 4-line order rung up by taps at the register, in Spanish at 1280×800, 1024×768 and
// 390×844, and once in English, in the order a waiter takes it: tacos without onion, a
// quesadilla with its salsa changed, a coffee in its large size and an agua de jamaica with a
// note for the kitchen. Each change is made where the screen offers it, the bar of the line just
// rung up or else the line's dialog, and counted; the coffee's dialog, opened for its size alone,
// adds the line once the size is tapped. The whole order, from the floor to Send, takes at most
// 12 taps, counted as the page felt them (typing the note counts as the tap on its field); each
// change takes at most two taps from the dish's tap or from its line. The ticket, the kitchen
// ticket's bytes and the kitchen board name every change; dishes left at their defaults (Verde,
// Cola) name the defaults there too, and a line opened and left unchanged still takes the next
// tap on its dish. Any console error or policy violation fails the run.
'use strict';
const fs = require('fs');
const { args, check } = require('../peers/peer_checks.cjs');
const road = require('./app_road_lib.cjs');

const ORIGIN = args.url.replace(/\/$/, '');
// Each size in Spanish, the restaurant's language; then once more in English.
const PASSES = [[1280, 800, 'es'], [1024, 768, 'es'], [390, 844, 'es'], [1024, 768, 'en']];
const WORDS = { es: { update: 'Actualizar', noOnion: 'SIN cebolla' }, en: { update: 'Update', noOnion: 'NO cebolla' } };
const NOTE = 'sin hielo, poca azúcar';
// Taps a change may take beyond the dish's own tap or, from the ticket, counting the line's.
const MOST_CHANGE_TAPS = 2;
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
    const { hub, bare } = await road.becomeHub(ORIGIN);
    const session = await road.setUp(bare, { ...road.MEXICO, restaurantName: 'La Milpa' });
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
    const jamaica = await dish({ name: 'Agua de jamaica', categoryId: drinks.id, sizes: [{ name: '' }], pricesCents: [2800] });
    const menu = await call('GET', '/menu');
    const redSalsa = menu.products.find((p) => p.id === quesadilla.id).choiceGroups[0].options.find((o) => o.name === 'Roja');
    await call('POST', '/printers', { name: 'Cocina', kind: 'network', address: `127.0.0.1:${args['printer-port']}`, paperMm: 80 });

    const page = await browser.newPage();
    await watch(page, 'register');
    await page.evaluateOnNewDocument(countTaps);
    page.setDefaultTimeout(15000);
    await page.goto(ORIGIN + '/floor', { waitUntil: 'domcontentloaded' });
    await page.evaluate((s) => localStorage.setItem('kelpo.session', s), JSON.stringify(session));

    const product = (p) => `[data-screen="order"] [data-product-id="${p.id}"]`;
    const lineBodyNamed = (name) => road.lineBodyNamed(page, name);
    const clickLineNamed = (name) => road.clickLineNamed(page, name);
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

      // A change to the line just rung up: on the bar of its quick changes when the screen shows
      // one, else in the line's dialog opened from the ticket. Answers the taps it took.
      const quickBar = '[data-test="quick-line"]:not([hidden])';
      const change = async (name, quickSelector, dialogSelector, typing = null) => {
        const before = taps;
        const quick = await page.$(`${quickBar} ${quickSelector}`);
        if (quick) {
          await tapHandle(quick);
          if (typing) await page.keyboard.type(typing);
        } else {
          await tapHandle(await lineBodyNamed(name));
          await page.waitForSelector(`[data-test="line-dialog"] ${dialogSelector}`);
          await tap(`[data-test="line-dialog"] ${dialogSelector}`);
          if (typing) await page.keyboard.type(typing);
          if (await page.$('[data-test="line-dialog"]')) {
            await tap('[data-test="line-add"]');
            await dialogShut();
          }
        }
        return taps - before;
      };
      const changeTaps = {};

      // The table; the tacos go on the ticket at once, the onion comes off.
      await tap(`[data-test="table"][data-table-id="${table.id}"]`);
      await page.waitForSelector(product(tacos));
      await tap(product(tacos));
      check(`${size}: the tacos, whose choices all have an answer, go on the ticket without a dialog`, !(await dialogOrLine(1)));
      changeTaps.removal = await change('Tacos al pastor', `[data-test="quick-remove"][data-ingredient-id="${onion.id}"]`, `[data-test="remove"][data-ingredient-id="${onion.id}"]`);
      await page.waitForFunction((said) => [...document.querySelectorAll('[data-test="ticket-line"] .mods')].some((m) => m.textContent.includes(said)), {}, words.noOnion);
      if (index === 0) await screenshot(page, `quick-bar-${shot}`);
      // The quesadilla with its salsa changed from the default Verde to Roja.
      await tap(product(quesadilla));
      check(`${size}: the quesadilla, whose salsa has a default, goes on the ticket without a dialog`, !(await dialogOrLine(2)));
      changeTaps.option = await change('Quesadilla', `[data-test="quick-option"][data-option-id="${redSalsa.id}"]`, `[data-test="option"][data-option-id="${redSalsa.id}"]`);
      // The coffee must be given its size: its dialog opens, and the size is all it asks.
      await tap(`[data-screen="order"] [data-category-id="${drinks.id}"]`);
      await page.waitForSelector(product(coffee));
      await tap(product(coffee));
      const coffeeDialog = await dialogOrLine(3);
      check(`${size}: the coffee, which needs its size, opens its dialog`, Boolean(coffeeDialog));
      if (coffeeDialog) {
        await page.waitForSelector('[data-test="line-dialog"] [data-test="size"]');
        await screenshot(page, `coffee-dialog-${shot}`);
        await tap(`[data-test="line-dialog"] [data-test="size"][data-size-id="${coffee.sizes[1].id}"]`);
        await page.waitForFunction((count) => document.querySelectorAll('[data-test="ticket-line"]').length === count || (!document.querySelector('[data-test="line-add"]').disabled && /\d/.test(document.querySelector('[data-test="line-price"]').textContent)), {}, 3);
        const stayed = Boolean(await page.$('[data-test="line-dialog"]'));
        check(`${size}: the coffee's dialog adds the line once its size, its only choice, is tapped`, !stayed);
        if (stayed) {
          await tap('[data-test="line-add"]');
          await dialogShut();
        }
      }
      await waitLines(3);
      // The agua de jamaica with its note for the kitchen.
      await tap(product(jamaica));
      await waitLines(4);
      changeTaps.note = await change('Agua de jamaica', '[data-test="quick-note"]', '[data-test="line-notes"]', NOTE);
      check(`${size}: each change takes at most ${MOST_CHANGE_TAPS} taps from its dish or its line`, Object.values(changeTaps).every((n) => n <= MOST_CHANGE_TAPS), changeTaps);
      // The ticket, once priced: four lines, each with its change.
      const want = [['1', 'Tacos al pastor', words.noOnion], ['1', 'Quesadilla', 'Roja'], ['1', 'Café', 'Grande'], ['1', 'Agua de jamaica', NOTE]];
      await page.waitForFunction((expected) => document.querySelector('[data-test="total"]') && JSON.stringify([...document.querySelectorAll('[data-test="ticket-line"]')].map((e) => [e.querySelector('.qty').textContent.replace(/\D/g, ''), e.querySelector('.line-name').textContent, [...e.querySelectorAll('.mods')].map((m) => m.textContent).join(' | ')])) === expected, { timeout: 5000 }, JSON.stringify(want)).catch(() => {});
      const lines = await ticketLines(page);
      check(`${size}: the ticket holds the four lines, each with its change`, JSON.stringify(lines) === JSON.stringify(want), lines);
      await screenshot(page, `ticket-${shot}`);

      await page.waitForSelector('[data-test="send"]:not(:disabled)');
      await tap('[data-test="send"]');
      await page.waitForSelector('[data-screen="floor"]');
      const felt = await tapsFelt(page);
      check(`${size}: the 4-line order takes at most ${MOST_TAPS} taps from the floor to Send`, taps <= MOST_TAPS && felt === taps, { taps, felt });
      console.log(`# ${size}: ${taps} taps from the floor to Send (changes: ${JSON.stringify(changeTaps)})`);

      // The kitchen ticket names every change.
      const job = printedText(await waitPrinted(jobs + 1));
      jobs = printed().length;
      check(`${size}: the kitchen ticket's bytes name the salsa changed to Roja, the size, the onion left out and the note`, /1x Quesadilla/.test(job) && job.includes('Roja') && !job.includes('Verde') && job.includes('Grande') && job.includes('cebolla') && job.includes(NOTE), job);
    }

    // --- dishes left at their defaults name them; a line opened and left as it was is still the
    // dish the next tap adds to
    sql("UPDATE location SET locale = 'es'");
    await page.setViewport({ width: 1280, height: 800 });
    const last = tables[PASSES.length];
    await page.goto(ORIGIN + '/floor', { waitUntil: 'domcontentloaded' });
    await page.waitForSelector(`[data-test="table"][data-table-id="${last.id}"]`);
    await page.click(`[data-test="table"][data-table-id="${last.id}"]`);
    await page.waitForSelector(product(quesadilla));
    await page.click(product(quesadilla));
    await waitLines(1);
    await page.click(`[data-screen="order"] [data-category-id="${drinks.id}"]`);
    await page.waitForSelector(product(soda));
    await page.click(product(soda));
    await waitLines(2);
    await clickLineNamed('Refresco');
    await page.waitForSelector('[data-test="line-dialog"] [data-test="option"]');
    const editing = await page.$eval('[data-test="line-add"]', (e) => e.textContent);
    check('a tap on a ticket line opens its dialog to update it', editing === WORDS.es.update, editing);
    await screenshot(page, 'line-edit');
    await page.click('[data-test="line-add"]');
    await dialogShut();
    await page.click(product(soda));
    await page.waitForFunction(() => [...document.querySelectorAll('[data-test="ticket-line"] .qty')].some((q) => q.textContent.includes('2')), { timeout: 5000 }).catch(() => {});
    await page.waitForFunction(() => [...document.querySelectorAll('[data-test="ticket-line"] .mods')].some((m) => m.textContent.includes('Cola')), { timeout: 5000 }).catch(() => {});
    const again = await ticketLines(page);
    check('the defaults Verde and Cola show on the ticket, and a tap after a line was opened and left unchanged adds to that line', JSON.stringify(again) === JSON.stringify([['1', 'Quesadilla', 'Verde'], ['2', 'Refresco', 'Cola']]), again);
    // The bar of the line just rung up opens that line's whole dialog too.
    await page.click('[data-test="quick-line"]:not([hidden]) [data-test="quick-more"]');
    await page.waitForSelector('[data-test="line-dialog"] [data-test="line-more"]');
    const more = await page.$eval('[data-test="line-add"]', (e) => e.textContent);
    await page.click('[data-test="line-dialog"] [data-test="line-more"]');
    await page.click('[data-test="line-add"]');
    await dialogShut();
    await page.waitForFunction(() => [...document.querySelectorAll('[data-test="ticket-line"] .qty')].some((q) => q.textContent.includes('3')), { timeout: 5000 }).catch(() => {});
    const moreLines = await ticketLines(page);
    check("the bar's More options opens the line's dialog, and what it updates shows on that line", more === WORDS.es.update && JSON.stringify(moreLines) === JSON.stringify([['1', 'Quesadilla', 'Verde'], ['3', 'Refresco', 'Cola']]), { more, moreLines });
    await page.waitForSelector('[data-test="send"]:not(:disabled)');
    await page.click('[data-test="send"]');
    await page.waitForSelector('[data-screen="floor"]');
    const defaults = printedText(await waitPrinted(jobs + 1));
    check("the kitchen ticket's bytes name the defaults Verde and Cola", /1x Quesadilla/.test(defaults) && defaults.includes('Verde') && defaults.includes('Cola'), defaults);

    // --- the kitchen board names the changes and the defaults
    await page.goto(ORIGIN + '/areas', { waitUntil: 'domcontentloaded' });
    await page.waitForSelector('[data-test="open-area"]');
    await page.click('[data-test="open-area"]');
    const target = await browser.waitForTarget((t) => t.url().includes('/area?label='));
    const kitchen = await target.page();
    await watch(kitchen, 'kitchen');
    await kitchen.setViewport({ width: 1280, height: 800 });
    await kitchen.waitForFunction((n) => document.querySelectorAll('[data-test="ticket"]').length === n, { timeout: 15000 }, PASSES.length + 1);
    const items = await kitchen.$$eval('[data-test="ticket"] [data-test="item"]', (els) => els.map((e) => e.textContent));
    check('the kitchen board names the changes and the defaults', items.some((i) => i.includes('Quesadilla') && i.includes('Roja')) && items.some((i) => i.includes('Quesadilla') && i.includes('Verde')) && items.some((i) => i.includes('Refresco') && i.includes('Cola')) && items.some((i) => i.includes('Tacos al pastor') && i.includes('SIN cebolla')) && items.some((i) => i.includes('Agua de jamaica') && i.includes(NOTE)), items);
    await screenshot(kitchen, 'kitchen');
    await kitchen.close();
    check('no console error or policy violation', problems.length === 0, problems);
  } finally {
    await browser.close();
  }
}

road.runRoad(main, problems);
