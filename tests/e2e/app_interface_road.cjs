// The interface's road in Debian's chromium through puppeteer-core: first start, becoming the
// hub, setup (every field error at once, then success), sign-in with a staff tile and the PIN
// pad, a shift with a float, the floor kept live, the menu with a photo, an order for a table
// on the order screen (a size, an option and a removal from the product's dialog, live totals),
// its send past the low-stock warning, the kitchen window whose board follows the hub, the
// order ready, paid in cash with change and its receipt at a loopback printer, and a cashier's
// discount approved with a manager's PIN. Any console error or policy violation fails the run;
// the hub's refusals that the road provokes on purpose are the only network errors let through.
'use strict';
const fs = require('fs');
const { args, check } = require('../peers/peer_checks.cjs');
const road = require('./app_road_lib.cjs');

const ORIGIN = args.url.replace(/\/$/, '');

// The refusals the road asks for: a wrong PIN (401), a cashier's discount before a manager
// approves it (403), the send that warns of low stock (409), the setup with errors (422), the
// lockout (429), and the app commands this build answers with an error (400 from the bridge).
// The browser reports each as a failed resource load.
function expected(text, url) {
  const status = road.failedStatus(text);
  return ['401', '403', '409', '422', '429'].includes(status) || (status === '400' && url.includes('/__bridge/'));
}
const { problems, refusals, watch } = road.watcher(expected);
const screenshot = road.screenshots(args.artifacts);
const sql = road.sqlOn(args.db);
const endpoint = () => road.endpoint(ORIGIN);
const api = road.api;
const { text, errorFor } = road;

// The loopback printer's jobs, one hex line each.
function printed() {
  return fs.existsSync(args.printed) ? fs.readFileSync(args.printed, 'utf8').split('\n').filter(Boolean) : [];
}
async function waitPrinted(count) {
  for (let i = 0; i < 200 && printed().length < count; i++) await new Promise((r) => setTimeout(r, 50));
  return printed()[count - 1] || '';
}
// A job's text, its control bytes as dots.
const printedText = (job) => Buffer.from(job, 'hex').toString('latin1').replace(/[^\x20-\x7e\n]/g, '.');

async function main() {
  const source = fs.readFileSync(args.source, 'utf8');
  const inline = [...source.matchAll(/<script(?![^>]*\ssrc=)[^>]*>([\s\S]*?)<\/script>/g)];
  check('the entry page has one inline script, the theme script', inline.length === 1 && inline[0][1].includes('kelpo.prefs'), inline.length);

  const { browser, hostPolicy } = await road.openBrowser({ chromium: args.chromium, profile: args.profile, origin: ORIGIN, problems });
  try {
    const page = await browser.newPage();
    await watch(page, 'main');
    const started = Date.now();

    // --- first start
    await page.goto(ORIGIN + '/', { waitUntil: 'load' });
    await page.waitForSelector('[data-screen="start"]');
    check('the window policy is in force on the page', (await road.policyHolds(page)) === 'img-src');

    // The pure modules, in the browser that runs them: money by currency digits, amounts typed,
    // and window labels. Expected values worked out by hand.
    const table = await page.evaluate(async () => {
      const money = await import('/assets/lib/money.js');
      const areas = await import('/assets/screens/areas.js');
      const lines = await import('/assets/lib/order_lines.js');
      return {
        format: [
          money.formatMoney(15050, { currency: 'EUR', digits: 2, locale: 'en' }),
          money.formatMoney(15050, { currency: 'CLP', digits: 0, locale: 'en' }),
          money.formatMoney(-5, { currency: 'USD', digits: 2, locale: 'en' }),
          money.formatMoney(123456, { currency: 'MXN', digits: 2, locale: 'en' }),
        ],
        parse: ['150.50', '150,5', '0', '12.345', 'abc', '', '7.'].map((t) => money.parseMoney(t, 2)).concat([money.parseMoney('990', 0), money.parseMoney('9.5', 0)]),
        labels: [null, 'all', 'St 1/ä', '%%', 'a-b_C9'].map(areas.areaLabel),
        dishes: [
          lines.sameDish({ productId: 'p', quantity: 1 }, { productId: 'p', quantity: 3, options: null, ingredients: [] }),
          lines.sameDish({ productId: 'p', quantity: 1, notes: 'hot' }, { productId: 'p', quantity: 1 }),
          lines.sameDish({ productId: 'p', quantity: 1, options: [] }, { productId: 'p', quantity: 1 }),
          lines.sameDish({ productId: 'p', quantity: 1, sizeId: 's1' }, { productId: 'p', quantity: 1, sizeId: 's2' }),
        ],
        saved: lines.saveLine(lines.lineFromItem({ id: 'i9', productId: 'p', quantity: 2, sizeId: 's', options: [{ lineId: 'l', extra: false }], changes: [{ ingredientId: 'g', change: 'remove' }], notes: 'hot', sentAt: 5 })),
        fresh: lines.saveLine(lines.newLine({ productId: 'p', quantity: 1 })),
        due: [lines.itemDue({ subtotalCents: 1000, discountCents: 100, taxCents: 90 }, false), lines.itemDue({ subtotalCents: 1000, discountCents: 100, taxCents: 90 }, true)],
      };
    });
    check('money is written as the receipts write it for its currency, with its digits', JSON.stringify(table.format) === JSON.stringify(['€150,50', '$15.050', '-$0.05', '$1,234.56']), table.format);
    check('typed amounts become minor units, refusing extra decimals and a comma that groups no thousands', JSON.stringify(table.parse) === JSON.stringify([15050, null, 0, null, null, null, 700, 990, null]), table.parse);
    check('a second tap adds to a line only for the same dish (size, picks, changes, notes)', JSON.stringify(table.dishes) === '[true,false,false,false]', table.dishes);
    check('a saved line is sent back naming its item, with its picks as they were', JSON.stringify(table.saved) === JSON.stringify({ productId: 'p', quantity: 2, ingredients: [{ ingredientId: 'g', change: 'remove' }], sizeId: 's', options: [{ lineId: 'l', extra: false }], notes: 'hot', itemId: 'i9' }) &&
      JSON.stringify(table.fresh) === '{"productId":"p","quantity":1,"ingredients":[]}', [table.saved, table.fresh]);
    check('what an item still costs: less its discount, plus tax unless prices include it', JSON.stringify(table.due) === '[990,900]', table.due);
    check('a station gives its window label', JSON.stringify(table.labels) === JSON.stringify(['area-all', 'area-all', 'area-St1', 'area-', 'area-a-b_C9']), table.labels);
    await page.waitForFunction(() => document.querySelector('[data-test="firewall"]').textContent.length > 0);
    check('first start offers both roles', (await text(page, '[data-test="become-hub"]')).startsWith('This PC is the main POS') && (await text(page, '[data-test="join-hub"]')).startsWith('Join the main POS'));
    check('the firewall state is shown', (await text(page, '[data-test="firewall"]')).includes('linux'), await text(page, '[data-test="firewall"]'));
    await page.click('[data-test="join-hub"]');
    // The browse takes about 3 s; other tests' hubs may answer it, so any of its outcomes will do.
    await page.waitForFunction(() => {
      const found = document.querySelector('form ul.list');
      return found && found.children.length > 0 && !found.querySelector('[role="status"]');
    }, { timeout: 20000 });
    const found = await text(page, 'form ul.list');
    check('looking for the main POS ends with what it found', found.includes('No main POS found') || found.includes('Could not look') || found.includes(' — '), found);
    await screenshot(page, 'start-join');
    await page.click('[data-test="become-hub"]');
    await page.waitForSelector('[data-screen="setup"]', { timeout: 30000 });
    await screenshot(page, 'setup');

    // --- setup: a bad submit shows every field error at once
    await page.$eval('[data-field="timezone"]', (el) => { el.value = 'Europe/Madrid'; });
    await page.type('[data-field="ownerPin"]', '12');
    await page.$eval('[data-field="taxRates.0.rateBp"]', (el) => { el.value = 'ten'; });
    await page.click('[data-test="setup-submit"]');
    await page.waitForSelector('[data-test="setup-confirm"] [data-test="confirm-yes"]');
    await page.click('[data-test="setup-confirm"] [data-test="confirm-yes"]');
    await page.waitForFunction(() => !document.querySelector('[data-error-for="restaurantName"]').hidden);
    const errors = {
      restaurantName: await errorFor(page, 'restaurantName'),
      ownerName: await errorFor(page, 'ownerName'),
      ownerPin: await errorFor(page, 'ownerPin'),
      rate: await errorFor(page, 'taxRates.0.rateBp'),
      currency: await errorFor(page, 'currency'),
    };
    check('every field error is shown at once, beside its field', errors.restaurantName === 'Required' && errors.ownerName === 'Required' && errors.ownerPin === 'Use 4 to 6 digits' && errors.rate === 'Enter a percentage, e.g. 16' && errors.currency === '', errors);
    await screenshot(page, 'setup-errors');
    await page.type('[data-field="restaurantName"]', 'Casa Kelpo');
    await page.select('[data-field="currency"]', 'EUR');
    await page.type('[data-field="ownerName"]', 'Ana');
    await page.$eval('[data-field="ownerPin"]', (el) => { el.value = ''; });
    await page.type('[data-field="ownerPin"]', '2468');
    await page.$eval('[data-field="taxRates.0.rateBp"]', (el) => { el.value = ''; });
    await page.type('[data-field="taxRates.0.rateBp"]', '10');
    await page.click('[data-test="setup-submit"]');
    await page.waitForSelector('[data-test="setup-confirm"] [data-test="confirm-yes"]');
    await page.click('[data-test="setup-confirm"] [data-test="confirm-yes"]');
    await page.waitForSelector('[data-screen="sign-in"] [data-test="staff-tile"]', { timeout: 20000 });
    check('the owner made at setup is the one staff tile', (await page.$$eval('[data-test="staff-tile"]', (els) => els.map((e) => e.textContent))).join() === 'AnaOwner');
    await screenshot(page, 'sign-in');

    // --- sign-in: the tile, a wrong PIN tapped on the pad, then the right one from the keyboard
    await page.click('[data-test="staff-tile"]');
    await page.waitForSelector('.pin-pad');
    for (const d of '1357') await page.click(`.pin-key[data-key="${d}"]`);
    await page.waitForFunction(() => [...document.querySelectorAll('[role="alert"]')].some((el) => !el.hidden && el.textContent === 'Wrong PIN'));
    check('a wrong PIN is refused in the hub\'s words', true);
    await page.keyboard.type('2468');
    await page.waitForSelector('[data-screen="open-shift"]', { timeout: 20000 });
    await screenshot(page, 'open-shift');

    // --- the shift, with a float
    // Typed partly on the screen's keypad, partly from the keyboard.
    for (const k of ['1', '5', '0', ',']) await page.click(`.keypad [data-key="${k}"]`);
    await page.type('[data-test="float"]', '50');
    await page.click('[data-test="open-shift"]');
    await page.waitForSelector('[data-screen="floor"]');
    check('the register opens on the floor, signed in', (await text(page, '[data-test="who"]')) === 'Ana');

    // The back office is not part of this road: the floor and menu are made through the API.
    const hub = await endpoint();
    const session = JSON.parse(await page.evaluate(() => localStorage.getItem('kelpo.session')));
    const call = (method, p, body, type) => api(hub, session.token, method, p, body, type);
    const current = await call('GET', '/shifts/current');
    check('the shift opened with the float typed', current.shift && current.shift.openingFloatCents === 15050, current.shift);
    const hall = await call('POST', '/areas', { name: 'Hall', sort: 0 });
    const terrace = await call('POST', '/areas', { name: 'Terrace', sort: 1 });
    const t1 = await call('POST', '/tables', { areaId: hall.id, name: 'T1', seats: 4, sort: 0 });
    await call('POST', '/tables', { areaId: hall.id, name: 'T2', seats: 2, sort: 1 });
    await call('POST', '/tables', { areaId: terrace.id, name: 'P1', seats: 6, sort: 0 });
    const food = await call('POST', '/categories', { name: 'Food', color: '#e8452c' });
    const drinks = await call('POST', '/categories', { name: 'Drinks' });
    const tacos = await call('POST', '/products', { categoryId: food.id, name: 'Tacos', priceCents: 450 });
    const quesadilla = await call('POST', '/products', { categoryId: food.id, name: 'Quesadilla', priceCents: 1250 });
    const jpeg = await page.screenshot({ type: 'jpeg', quality: 60, clip: { x: 0, y: 0, width: 200, height: 150 } });
    await call('PUT', `/products/${tacos.id}/photo`, jpeg, 'image/jpeg');
    const luis = await call('POST', '/staff', { name: 'Luis', role: 'cashier', pin: '8642' });
    const marco = await call('POST', '/staff', { name: 'Marco', role: 'manager', pin: '1357' });
    const stations = await call('GET', '/stations');
    const grill = stations.find((s) => s.isFallback);
    // A latte in two sizes with a syrup to pick and milk to leave out, taxed at the default
    // rate; the syrup is out of stock under the "warn" policy, so the send asks first.
    const milk = await call('POST', '/ingredients', { name: 'Milk', baseUnit: 'ml', initialStockMilli: 5000000 });
    const vanilla = await call('POST', '/ingredients', { name: 'Vanilla syrup', baseUnit: 'ml', stockPolicy: 'warn', auto86: false });
    const rate = (await call('GET', '/menu')).taxRates.find((r) => r.isDefault);
    const lattePage = await call('POST', '/products/page', {
      name: 'Latte', categoryId: drinks.id, taxRateId: rate.id, sizes: [{ name: 'Small' }, { name: 'Large' }],
      lines: [{ ingredientId: milk.id, qtys: [200000, 300000], removable: true }],
      groups: [{ name: 'Syrup', minSelect: 0, options: [{ ingredientId: vanilla.id, label: 'Vanilla', qtys: [10000, 15000], priceDeltaCents: 50 }] }],
      pricesCents: [300, 400],
    });
    const latte = lattePage.product;
    // A burrito whose tortillas are out under the "block" policy: only a manager lets it go.
    const tortilla = await call('POST', '/ingredients', { name: 'Tortilla', baseUnit: 'pc', stockPolicy: 'block', auto86: false });
    const specials = await call('POST', '/categories', { name: 'Specials' });
    const burrito = (await call('POST', '/products/page', { name: 'Burrito', categoryId: specials.id, taxRateId: rate.id, sizes: [{ name: 'Regular' }], lines: [{ ingredientId: tortilla.id, qtys: [1000] }], pricesCents: [800] })).product;
    // The counter's printer is the loopback printer: kitchen tickets and receipts reach it.
    await call('POST', '/printers', { name: 'Counter', kind: 'network', address: `127.0.0.1:${args['printer-port']}`, paperMm: 80, opensDrawer: true });

    // --- the floor: areas, tables, occupancy; a table added elsewhere appears live
    await page.waitForFunction(() => document.querySelectorAll('[data-test="table"]').length === 2, { timeout: 10000 });
    const freeTiles = await page.$$eval('[data-test="table"]', (els) => els.map((e) => [e.querySelector('.name').textContent, e.dataset.occupied, e.querySelector('.state').textContent]));
    check('the floor shows the hall\'s tables, all free', JSON.stringify(freeTiles) === JSON.stringify([['T1', 'false', 'Free · 4 seats'], ['T2', 'false', 'Free · 2 seats']]), freeTiles);

    // --- an order for T1 on the order screen: two tacos at two taps, a large latte with
    // vanilla and no milk from its dialog, priced live by the hub
    await page.click(`[data-test="table"][data-table-id="${t1.id}"]`);
    await page.waitForSelector(`[data-screen="order"] [data-product-id="${tacos.id}"]`);
    check('a free table opens a new order for it', (await text(page, '[data-test="order-title"]')) === 'New order · T1', await text(page, '[data-test="order-title"]'));
    await page.click(`[data-screen="order"] [data-product-id="${tacos.id}"]`);
    await page.click(`[data-screen="order"] [data-product-id="${tacos.id}"]`);
    // 2 × 4.50 = 9.00, and 10 % tax: 9.90
    await page.waitForFunction(() => { const t = document.querySelector('[data-test="total"]'); return t && t.textContent === '€9,90'; }, { timeout: 10000 });
    check('a second tap on a plain product adds to its line', (await page.$$eval('[data-test="ticket-line"] .qty', (els) => els.map((e) => e.textContent))).join() === '2');
    await page.click(`[data-screen="order"] [data-category-id="${drinks.id}"]`);
    await page.click(`[data-screen="order"] [data-product-id="${latte.id}"]`);
    await page.waitForSelector('[data-test="line-dialog"]');
    const offer = await page.$eval('[data-test="line-dialog"]', (d) => ({
      sizes: [...d.querySelectorAll('[data-test="size"]')].map((b) => b.textContent),
      options: [...d.querySelectorAll('[data-test="option"]')].map((b) => b.textContent),
      removals: [...d.querySelectorAll('[data-test="remove"]')].map((b) => b.textContent),
    }));
    check('the dialog offers the recipe\'s sizes, options and removals with their prices', JSON.stringify(offer) === JSON.stringify({ sizes: ['Small€3,00', 'Large€4,00'], options: ['Vanilla+€0,50'], removals: ['NO milk'] }), offer);
    await page.click('[data-test="line-add"]');
    await page.waitForFunction(() => [...document.querySelectorAll('[data-error-for="lines.0.sizeId"]')].some((e) => !e.hidden), { timeout: 10000 });
    check('adding without a size says to pick one, beside the sizes', (await page.$eval('[data-error-for="lines.0.sizeId"]', (e) => e.textContent)) === 'Pick a size');
    await page.click('[data-test="size"]:nth-child(2)');
    await page.click('[data-test="option"]');
    await page.click('[data-test="remove"]');
    await page.type('[data-test="line-notes"]', 'extra hot');
    // Large 4.00 + vanilla 0.50, and 10 % tax: 4.95
    await page.waitForFunction(() => document.querySelector('[data-test="line-price"]').textContent === '€4,95', { timeout: 10000 });
    check('the dialog prices the line as it is built', true);
    await screenshot(page, 'order-dialog');
    await page.click('[data-test="line-add"]');
    await page.waitForSelector('[data-test="line-dialog"]', { hidden: true });
    // 9.00 + 4.50 = 13.50, tax 1.35, total 14.85
    await page.waitForFunction(() => { const t = document.querySelector('[data-test="total"]'); return t && t.textContent === '€14,85'; }, { timeout: 10000 });
    const ticketLines = await page.$$eval('[data-test="ticket-line"]', (els) => els.map((e) => [e.querySelector('.line-name').textContent, [...e.querySelectorAll('.mods')].map((m) => m.textContent).join('|'), e.querySelector('.amount').textContent]));
    check('the ticket shows each line with its choices and amount', JSON.stringify(ticketLines) === JSON.stringify([['Tacos', '', '€9,00'], ['Latte', 'Large, Vanilla, NO milk|extra hot', '€4,50']]), ticketLines);
    check('the totals come from the hub\'s quote', (await text(page, '[data-test="subtotal"]')) === '€13,50' && (await text(page, '[data-test="tax"]')) === '€1,35');
    await screenshot(page, 'order');

    // --- send: the syrup is out, so the register asks before selling it
    await page.click('[data-test="send"]');
    await page.waitForSelector('[data-test="low-stock"]', { timeout: 10000 });
    check('the low-stock warning names what is running out', (await text(page, '[data-test="low-stock"] ul')) === 'Vanilla syrup', await text(page, '[data-test="low-stock"] ul'));
    await screenshot(page, 'send-low-stock');
    await page.click('[data-test="confirm-yes"]');
    await page.waitForSelector('[data-screen="floor"]', { timeout: 10000 });
    const open = await call('GET', '/orders?status=open');
    check('one open order, made through the screen', open.length === 1 && open[0].tableName === 'T1' && open[0].number === '1', open);
    const order1 = await call('GET', `/orders/${open[0].id}`);
    const tacoItem = order1.items.find((i) => i.productId === tacos.id);
    const latteItem = order1.items.find((i) => i.productId === latte.id);
    check('both lines are sent, the latte with its size, option and removal', order1.items.every((i) => i.sentAt) && latteItem.sizeId === lattePage.recipe.sizes[1].id &&
      JSON.stringify(latteItem.options) === JSON.stringify([{ lineId: lattePage.recipe.groups[0].options[0].id, extra: false }]) &&
      JSON.stringify(latteItem.changes) === JSON.stringify([{ ingredientId: milk.id, change: 'remove' }]) && order1.covers === 2, order1.items);
    const syrup = (await call('GET', '/ingredients')).find((i) => i.id === vanilla.id);
    check('the confirmed send took the large latte\'s 15 ml of syrup below zero', String(syrup.onHandMilli) === '-15000', syrup);
    await page.waitForFunction(() => document.querySelector('[data-test="table"][data-occupied="true"]'), { timeout: 10000 });
    const tiles = await page.$$eval('[data-test="table"]', (els) => els.map((e) => [e.querySelector('.name').textContent, e.dataset.occupied, e.querySelector('.state').textContent]));
    check('the floor shows the hall\'s tables and who sits where', JSON.stringify(tiles) === JSON.stringify([['T1', 'true', 'Order 1 · €14,85 · Sent to the kitchen'], ['T2', 'false', 'Free · 2 seats']]), tiles);
    check('both areas are tabs', (await page.$$eval('[data-screen="floor"] [role="tab"]', (els) => els.map((e) => e.textContent))).join() === 'Hall,Terrace');
    await page.waitForFunction(() => document.querySelector('[data-test="live"]').classList.contains('on'));
    await page.evaluate(() => { window.roadMarker = 1; });
    await call('POST', '/tables', { areaId: hall.id, name: 'T3', seats: 2, sort: 2 });
    await page.waitForFunction(() => [...document.querySelectorAll('[data-test="table"] .name')].some((e) => e.textContent === 'T3'), { timeout: 10000 });
    check('a new table appears live, without reloading the page', await page.evaluate(() => window.roadMarker === 1));
    await screenshot(page, 'floor');

    // --- the theme: chosen in the frame, applied before the first paint by the hashed script
    await page.click('[data-test="theme"]');
    await page.click('[data-test="theme"]');
    check('the dark theme is chosen and kept with the preferences', (await page.evaluate(() => localStorage.getItem('kelpo.prefs'))) === '{"theme":"dark"}');
    await page.reload({ waitUntil: 'domcontentloaded' });
    check('after a reload the entry page\'s own script applies it', await page.evaluate(() => document.documentElement.classList.contains('dark')));
    await page.waitForSelector('[data-screen="floor"]');
    check('the reload returns to the same screen, still signed in', (await text(page, '[data-test="who"]')) === 'Ana');
    await screenshot(page, 'floor-dark');
    await page.click('[data-test="theme"]');

    // --- the menu: categories, products, a photo through a blob: URL
    await page.click('nav [data-path="/menu"]');
    await page.waitForSelector('[data-screen="menu"] [data-test="product"]');
    await page.waitForSelector(`[data-product-id="${tacos.id}"] img[src^="blob:"]`, { timeout: 10000 });
    const cards = await page.$$eval('[data-test="product"]', (els) => els.map((e) => e.querySelector('.body').textContent));
    check('the first category\'s products with their prices', cards.join('|') === 'Tacos€4,50|Quesadilla€12,50', cards);
    check('the photo is shown from a blob: URL', (await page.$eval(`[data-product-id="${tacos.id}"] img`, (img) => img.complete && img.naturalWidth > 0)));
    await screenshot(page, 'menu');

    // --- the shift page
    await page.click('nav [data-path="/shift"]');
    await page.waitForSelector('[data-test="shift-float"]');
    check('the current shift shows its float in the location\'s currency', (await text(page, '[data-test="shift-float"]')) === '€150,50');

    // --- the kitchen window of a work area
    await page.click('nav [data-path="/areas"]');
    await page.waitForSelector(`[data-test="open-area"][data-station-id="${grill.id}"]`);
    await page.click(`[data-test="open-area"][data-station-id="${grill.id}"]`);
    const target = await browser.waitForTarget((t) => t.url().includes('/area?label='), { timeout: 10000 });
    const kitchen = await target.page();
    await watch(kitchen, 'kitchen');
    await kitchen.setViewport({ width: 1280, height: 800 });
    await kitchen.waitForSelector('[data-test="ticket"]', { timeout: 10000 });
    // The road keeps a hand on the board's sockets (to drop one below); a reload of the window
    // keeps its station and its screen session.
    await kitchen.evaluateOnNewDocument(() => {
      const Native = window.WebSocket;
      window.roadSockets = [];
      window.roadSent = [];
      window.roadReceived = [];
      window.WebSocket = function (...a) {
        const s = new Native(...a);
        const send = s.send.bind(s);
        s.send = (data) => { window.roadSent.push(String(data)); send(data); };
        s.addEventListener('message', (e) => window.roadReceived.push(String(e.data)));
        window.roadSockets.push(s);
        return s;
      };
      window.WebSocket.prototype = Native.prototype;
    });
    await kitchen.reload();
    await kitchen.waitForSelector('[data-test="ticket"]', { timeout: 10000 });
    check('the window is the station\'s', (await kitchen.title()) === `kelpo — ${grill.name}`, await kitchen.title());
    check('the board shows the sent ticket', (await text(kitchen, '[data-test="ticket"] header')).startsWith('#1 · Table T1'));
    const boardItems = await kitchen.$$eval('[data-test="ticket"] [data-test="item"]', (els) => els.map((e) => e.textContent));
    check('the kitchen sees the size, the option, the removal and the note', JSON.stringify(boardItems) === JSON.stringify(['2 × TacosNew', '1 × LatteLarge · Vanilla · NO milk · extra hotNew']), boardItems);
    await kitchen.waitForFunction(() => document.querySelector('[data-test="live"]').classList.contains('on'));
    await screenshot(kitchen, 'kitchen');
    // The board may redraw between finding the item and the tap (the live catch-up): the tap is
    // found and made in one step inside the page.
    await kitchen.$eval(`[data-test="item"][data-item-id="${tacoItem.id}"]`, (el) => el.click());
    await kitchen.waitForSelector(`[data-test="item"][data-item-id="${tacoItem.id}"][data-status="preparing"]`);
    check('a tap moves the item to preparing', sql(`SELECT kitchen_status FROM order_item WHERE id = '${tacoItem.id}'`) === 'preparing');
    // The board's connection drops; a second order reaches the hub meanwhile, and the board
    // catches up when the connection is back.
    await kitchen.emulateNetworkConditions({ offline: true, download: -1, upload: -1, latency: 0 });
    await kitchen.evaluate(() => window.roadSockets.forEach((socket) => socket.close()));
    await kitchen.waitForFunction(() => !document.querySelector('[data-test="live"]').classList.contains('on'), { timeout: 10000 });
    const second = await call('POST', '/orders', { type: 'takeout', customer: { name: 'Marta' }, lines: [{ productId: quesadilla.id, quantity: 1 }] });
    await call('POST', `/orders/${second.id}/send`, {});
    await kitchen.emulateNetworkConditions(null);
    await kitchen.waitForFunction(() => document.querySelectorAll('[data-test="ticket"]').length === 2 && document.querySelector('[data-test="live"]').classList.contains('on'), { timeout: 15000 });
    const hellos = (await kitchen.evaluate(() => window.roadSent)).map((m) => JSON.parse(m)).filter((m) => m.type === 'hello');
    check('after a dropped connection the board says where it stopped and catches up', hellos.length >= 2 && hellos[0].since === undefined && Number.isInteger(hellos[hellos.length - 1].since), hellos.map((m) => m.since));

    // Too much happened while the board was away to replay: the hub asks it to start over, and
    // it reloads its state.
    await kitchen.emulateNetworkConditions({ offline: true, download: -1, upload: -1, latency: 0 });
    await kitchen.evaluate(() => window.roadSockets.forEach((socket) => socket.close()));
    await kitchen.waitForFunction(() => !document.querySelector('[data-test="live"]').classList.contains('on'), { timeout: 10000 });
    // More events than the hub replays: the burst is written straight into the log.
    const third = Date.now();
    let burst = 'BEGIN IMMEDIATE;\n';
    for (let i = 0; i < 1001; i++) burst += `INSERT INTO event (id, type, entity, entity_id, payload, created_at) VALUES ('road-burst-${i}', 'order.updated', 'order', 'o-elsewhere', '{}', ${third});\n`;
    sql(`${burst} COMMIT;`);
    const thirdOrder = await call('POST', '/orders', { type: 'takeout', lines: [{ productId: tacos.id, quantity: 1 }] });
    await call('POST', `/orders/${thirdOrder.id}/send`, {});
    await kitchen.emulateNetworkConditions(null);
    await kitchen.waitForFunction(() => document.querySelectorAll('[data-test="ticket"]').length === 3 && document.querySelector('[data-test="live"]').classList.contains('on'), { timeout: 15000 });
    check('after a gap too large to replay the board reloads its state', (await kitchen.evaluate(() => window.roadReceived)).includes('{"reason":"gap_too_large","type":"resync"}'));

    const readyButton = await kitchen.evaluateHandle((id) => document.querySelector(`.board [data-item-id="${id}"]`).closest('[data-test="ticket"]').querySelector('[data-test="ticket-ready"]'), latteItem.id);
    await readyButton.click();
    await kitchen.waitForFunction((id) => document.querySelectorAll('[data-test="board"] [data-test="ticket"]').length === 2 && document.querySelector(`.done-list [data-item-id="${id}"][data-status="ready"]`), { timeout: 10000 }, latteItem.id)
      .catch(async (error) => {
        await screenshot(kitchen, 'kitchen-failed');
        console.log(`# board: ${await kitchen.$eval('[data-screen="kitchen"]', (e) => e.textContent)}`);
        throw error;
      });
    check('the ready ticket moves to the done list', sql(`SELECT group_concat(kitchen_status) FROM order_item WHERE order_id = '${order1.id}'`) === 'ready,ready');
    await screenshot(kitchen, 'kitchen-live');

    // --- the floor follows the kitchen; then lock, and the lockout after wrong PINs
    await page.bringToFront();
    await page.click('nav [data-path="/floor"]');
    await page.waitForFunction(() => [...document.querySelectorAll('[data-test="table"] .state')].some((e) => e.textContent.includes('Food ready')), { timeout: 10000 });
    check('the floor shows the food is ready', true);
    const alertText = await text(page, '[data-test="ready-alert"]');
    check('the register\'s ready alert names the dishes that are ready, then the order', /^Ready: (2 × Tacos, 1 × Latte|1 × Latte, 2 × Tacos)Order 1 · T1$/.test(alertText), alertText);
    await screenshot(page, 'ready-alert');
    await page.click('[data-test="ready-alert"]');

    // --- paying T1 in cash: 20.00 given, 5.15 back; the receipt reaches the printer
    const printedBefore = printed().length;
    await page.click(`[data-test="table"][data-table-id="${t1.id}"]`);
    await page.waitForFunction(() => { const t = document.querySelector('[data-test="order-title"]'); return t && t.textContent === 'Order 1 · T1'; }, { timeout: 10000 });
    const states = await page.$$eval('[data-test="ticket-line"]', (els) => els.map((e) => e.dataset.state));
    check('the taken table opens its order, its lines ready', states.join() === 'Ready,Ready', states);
    await page.click('[data-test="pay"]');
    await page.waitForSelector('[data-test="pay-dialog"]');
    check('the payment starts at what is left to pay', (await text(page, '[data-test="balance"]')) === '€14,85');
    await page.click('[data-test="tendered"]');
    for (const k of ['2', '0']) await page.click(`[data-test="pay-dialog"] .keypad [data-key="${k}"]`);
    await page.waitForFunction(() => document.querySelector('[data-test="change"]').textContent === 'Change €5,15');
    check('the change is shown as the cash is typed', true);
    await screenshot(page, 'pay-cash');
    await page.click('[data-test="pay-submit"]');
    await page.waitForSelector('[data-test="paid"]', { timeout: 10000 });
    check('the payment gives the change back', (await text(page, '[data-test="change-given"]')) === '€5,15');
    const paidOrder = await call('GET', `/orders/${order1.id}`);
    check('the order is paid in cash, 20.00 tendered', paidOrder.status === 'paid' && paidOrder.payments.length === 1 && paidOrder.payments[0].tenderedCents === 2000 && paidOrder.payments[0].changeCents === 515, paidOrder.payments);
    const receipt = await waitPrinted(printedBefore + 1);
    check('the receipt reaches the printer, naming the restaurant and the latte, and opens the drawer',
      /Casa Kelpo/.test(printedText(receipt)) && /1 Latte[\s\S]*Large[\s\S]*Vanilla/.test(printedText(receipt)) && /TOTAL +.14[.,]85/.test(printedText(receipt)) &&
      /Tendered +.20[.,]00\n +Change +.5[.,]15/.test(printedText(receipt)) && receipt.endsWith('1b700019fa'), printedText(receipt));
    await screenshot(page, 'paid');
    await page.click('[data-test="pay-print-receipt"]');
    const copy = await waitPrinted(printedBefore + 2);
    check('a copy prints at a tap, without opening the drawer again', /1 Latte/.test(printedText(copy)) && !copy.includes('1b700019fa'), printedText(copy));
    await page.click('[data-test="pay-done"]');
    await page.waitForSelector('[data-screen="floor"]');
    await page.waitForFunction((id) => document.querySelector(`[data-test="table"][data-table-id="${id}"][data-occupied="false"]`), { timeout: 10000 }, t1.id);
    check('the paid table is free again', true);
    await page.click('[data-test="lock"]');
    await page.waitForSelector('[data-screen="sign-in"] .tile.last');
    check('locking ends the session at the hub', (await fetch(hub.url + '/sessions/current', { headers: { authorization: `Bearer ${hub.token}`, 'x-staff-session': session.token } })).status === 401);
    await page.click('[data-test="staff-tile"]');
    await page.waitForSelector('.pin-pad');
    let lockout = '';
    for (let i = 0; i < 8 && !lockout.includes('Try again in'); i++) {
      await page.waitForFunction(() => !document.querySelector('.pin-pad').classList.contains('is-busy'));
      await page.keyboard.type('0000');
      await page.waitForFunction(() => !document.querySelector('.pin-pad').classList.contains('is-busy') && document.querySelector('.card [role="alert"]:not([hidden])'));
      lockout = await page.$eval('.card [role="alert"]', (el) => el.textContent);
    }
    check('the lockout says how long to wait', /^Too many wrong PINs\. Wait a moment and try again\. Try again in (1:00 min|[1-5]?\d s)\.$/.test(lockout), lockout);
    check('the pad stays shut during the lockout', await page.$eval('.pin-key[data-key="1"]', (b) => b.disabled));
    await screenshot(page, 'lockout');

    // --- another person signs in meanwhile, works in the open shift, and signs out
    await page.click('[aria-label="Back to the staff list"]');
    await page.waitForSelector(`[data-test="staff-tile"][data-staff-id="${luis.id}"]`);
    await page.click(`[data-test="staff-tile"][data-staff-id="${luis.id}"]`);
    await page.keyboard.type('8642');
    await page.waitForSelector('[data-screen="floor"]', { timeout: 20000 });
    check('the next person goes straight to the open shift\'s floor', (await text(page, '[data-test="who"]')) === 'Luis');
    // --- a cashier's discount needs a manager: Marco approves it on this register with his PIN
    // (Ana, the owner, is still locked out)
    await page.click('nav [data-path="/orders"]');
    await page.waitForSelector(`[data-test="order-row"][data-order-id="${second.id}"]`);
    const rows = await page.$$eval('[data-test="order-row"]', (els) => els.map((e) => e.dataset.orderId));
    check('the open orders are listed, the paid one gone', rows.length === 2 && rows.includes(second.id) && rows.includes(thirdOrder.id), rows);
    await page.click(`[data-test="order-row"][data-order-id="${second.id}"]`);
    await page.waitForFunction((n) => { const t = document.querySelector('[data-test="order-title"]'); return t && t.textContent === `Order ${n} · Takeaway`; }, { timeout: 10000 }, second.number);
    await page.click('[data-test="discount"]');
    await page.waitForSelector('[data-test="discount-dialog"]');
    await page.type('[data-test="discount-value"]', '10');
    await page.type('[data-test="discount-dialog"] [data-test="reason"]', 'Regular guest');
    await page.click('[data-test="discount-submit"]');
    await page.waitForSelector('[data-test="approval"] [data-test="approver"]', { timeout: 10000 });
    check('the cashier\'s discount asks a manager, in the hub\'s words', (await text(page, '[data-test="approval"] .dialog-body p')) === 'Your role doesn\'t allow this. A manager can approve it with their PIN.');
    const approvers = await page.$$eval('[data-test="approver"]', (els) => els.map((e) => e.textContent));
    check('only the owner and the managers can approve', JSON.stringify(approvers) === JSON.stringify(['AnaOwner', 'MarcoManager']), approvers);
    await screenshot(page, 'approval');
    await page.click(`[data-test="approver"][data-staff-id="${marco.id}"]`);
    await page.waitForSelector('[data-test="approval"] .pin-pad');
    await page.keyboard.type('1111');
    await page.waitForFunction(() => [...document.querySelectorAll('[data-test="approval"] [role="alert"]')].some((el) => !el.hidden && el.textContent === 'Wrong PIN'), { timeout: 10000 });
    check('a wrong manager PIN is refused there', true);
    await page.waitForFunction(() => !document.querySelector('[data-test="approval"] .pin-pad').classList.contains('is-busy'));
    await page.keyboard.type('1357');
    await page.waitForSelector('[data-test="approval"]', { hidden: true, timeout: 10000 });
    await page.waitForSelector('[data-test="discount-dialog"]', { hidden: true, timeout: 10000 }).catch(async (error) => {
      await screenshot(page, 'discount-failed');
      console.log(`# dialog: ${await page.$eval('[data-test="discount-dialog"]', (e) => e.textContent)}`);
      throw error;
    });
    await page.waitForFunction(() => { const d = document.querySelector('[data-test="discount-amount"]'); return d && d.textContent === '-€1,25'; }, { timeout: 10000 });
    const asLuis = JSON.parse(await page.evaluate(() => localStorage.getItem('kelpo.session')));
    const discounted = await api(hub, asLuis.token, 'GET', `/orders/${second.id}`);
    check('10 % off the 12.50 quesadilla, approved by Marco for Luis', discounted.discountCents === 125 &&
      sql(`SELECT staff_id || ' ' || approved_by FROM audit_log WHERE entity_id = '${second.id}' AND approved_by IS NOT NULL`) === `${luis.id} ${marco.id}`, discounted);
    await screenshot(page, 'discount');

    // --- Marta pays by card, the whole balance, with a tip typed on the keypad
    await page.click('[data-test="pay"]');
    await page.waitForSelector('[data-test="pay-dialog"]');
    await page.click('[data-test="method-card"]');
    await page.click('[data-test="tip"]');
    for (const k of ['2', ',', '5', '0']) await page.click(`[data-test="pay-dialog"] .keypad [data-key="${k}"]`);
    await page.type('[data-test="reference"]', '4417');
    await page.click('[data-test="pay-submit"]');
    await page.waitForSelector('[data-test="pay-done"]', { timeout: 10000 });
    const byCard = await api(hub, asLuis.token, 'GET', `/orders/${second.id}`);
    check('the card payment takes the whole balance the hub asked, with the 2.50 tip', byCard.status === 'paid' && byCard.payments.length === 1 &&
      byCard.payments[0].method === 'card' && byCard.payments[0].amountCents === discounted.balanceCents && byCard.payments[0].tipCents === 250 && byCard.payments[0].reference === '4417', byCard.payments);
    await screenshot(page, 'paid-card');
    await page.click('[data-test="pay-done"]');
    await page.waitForSelector('[data-screen="floor"]');

    // --- the last takeaway's tacos were never made: voided, with a manager's approval
    await page.click('nav [data-path="/orders"]');
    await page.waitForSelector(`[data-test="order-row"][data-order-id="${thirdOrder.id}"]`);
    await page.click(`[data-test="order-row"][data-order-id="${thirdOrder.id}"]`);
    await page.waitForSelector('[data-test="ticket-line"][data-state="Sent"] .line-body');
    await page.click('[data-test="ticket-line"][data-state="Sent"] .line-body');
    await page.waitForSelector('[data-test="void-dialog"]');
    await page.click('[data-test="not-made"]');
    await page.click('[data-test="void-dialog"] .chips button');
    await page.click('[data-test="void-submit"]');
    await page.waitForSelector(`[data-test="approval"] [data-test="approver"][data-staff-id="${marco.id}"]`, { timeout: 10000 });
    await page.click(`[data-test="approver"][data-staff-id="${marco.id}"]`);
    await page.waitForSelector('[data-test="approval"] .pin-pad');
    await page.keyboard.type('1357');
    await page.waitForSelector('[data-test="void-dialog"]', { hidden: true, timeout: 10000 });
    await page.waitForSelector('[data-test="ticket-line"][data-state="Voided"]', { timeout: 10000 });
    const voided = await api(hub, asLuis.token, 'GET', `/orders/${thirdOrder.id}`);
    check('the tacos are voided as not made, for the reason tapped', Boolean(voided.items[0].voidedAt) && voided.items[0].voidReason === 'Wrong order' && voided.totalCents === 0, voided.items);
    await screenshot(page, 'voided');

    // --- Marta's card payment is given back in full (the tip stays), with a manager's approval
    await page.click('nav [data-path="/orders"]');
    await page.waitForSelector('[data-test="orders-paid"]');
    await page.click('[data-test="orders-paid"]');
    await page.waitForSelector(`[data-test="order-row"][data-order-id="${second.id}"]`);
    await page.click(`[data-test="order-row"][data-order-id="${second.id}"]`);
    await page.waitForSelector('[data-test="refund"]', { timeout: 10000 });
    await page.click('[data-test="refund"]');
    await page.waitForSelector('[data-test="refund-dialog"]');
    check('the refund offers what is left of the payment', (await page.$eval('[data-test="refund-amount"]', (e) => e.value)) === (byCard.payments[0].amountCents / 100).toFixed(2).replace('.', ','));
    await page.click('[data-test="refund-dialog"] .chips button');
    await page.click('[data-test="refund-submit"]');
    await page.waitForSelector(`[data-test="approval"] [data-test="approver"][data-staff-id="${marco.id}"]`, { timeout: 10000 });
    await page.click(`[data-test="approver"][data-staff-id="${marco.id}"]`);
    await page.waitForSelector('[data-test="approval"] .pin-pad');
    await page.keyboard.type('1357');
    await page.waitForSelector('[data-test="refund-dialog"]', { hidden: true, timeout: 10000 });
    const refunded = await api(hub, asLuis.token, 'GET', `/orders/${second.id}`);
    check('the whole card payment is refunded, the tip kept', refunded.refundedCents === byCard.payments[0].amountCents && refunded.payments[0].refundedCents === byCard.payments[0].amountCents && refunded.tipCents === 250, refunded);
    await page.waitForFunction(() => !document.querySelector('[data-test="refund"]'), { timeout: 10000 });
    await screenshot(page, 'refunded');

    // --- a takeaway burrito with no tortillas left: the send is blocked until a manager approves
    await page.click('nav [data-path="/floor"]');
    await page.waitForSelector('[data-test="new-takeaway"]');
    await page.click('[data-test="new-takeaway"]');
    await page.waitForSelector(`[data-screen="order"] [data-category-id="${specials.id}"]`);
    await page.click(`[data-screen="order"] [data-category-id="${specials.id}"]`);
    await page.waitForSelector(`[data-screen="order"] [data-product-id="${burrito.id}"]`);
    check('the takeaway starts empty', (await text(page, '[data-test="order-title"]')) === 'New takeaway');
    await page.click(`[data-screen="order"] [data-product-id="${burrito.id}"]`);
    await page.waitForFunction(() => { const t = document.querySelector('[data-test="total"]'); return t && t.textContent === '€8,80'; }, { timeout: 10000 });
    await page.click('[data-test="send"]');
    await page.waitForSelector(`[data-test="approval"] [data-test="approver"][data-staff-id="${marco.id}"]`, { timeout: 10000 });
    await page.click(`[data-test="approver"][data-staff-id="${marco.id}"]`);
    await page.waitForSelector('[data-test="approval"] .pin-pad');
    await page.keyboard.type('1357');
    await page.waitForSelector('[data-test="sent"]', { timeout: 10000 });
    const blocked = (await api(hub, asLuis.token, 'GET', '/orders?status=open')).find((o) => o.totalCents === 880);
    check('the blocked burrito is sent once a manager approves, and the approval is on record', Boolean(blocked) &&
      sql(`SELECT staff_id || ' ' || approved_by FROM audit_log WHERE action = 'stock.sold_short' AND entity_id = '${blocked.id}'`) === `${luis.id} ${marco.id}`, blocked);
    await screenshot(page, 'sent-with-approval');
    const luisSession = JSON.parse(await page.evaluate(() => localStorage.getItem('kelpo.session')));
    await page.click('[data-test="sign-out"]');
    await page.waitForSelector('[data-screen="sign-in"] [data-test="staff-tile"]');
    check('signing out marks nobody\'s tile and forgets the session', (await page.$('.tile.last')) === null && (await page.evaluate(() => localStorage.getItem('kelpo.session'))) === null);
    check('signing out ends the session at the hub', (await fetch(hub.url + '/sessions/current', { headers: { authorization: `Bearer ${hub.token}`, 'x-staff-session': luisSession.token } })).status === 401);

    console.log(`# road time ${((Date.now() - started) / 1000).toFixed(1)} s; policy ${hostPolicy() ? 'from the host' : 'added by the test'}; ${refusals.length} refusals on purpose`);
    check('no console error or policy violation on the road', problems.length === 0, problems);
    const statuses = [...new Set(refusals.map((r) => /status of (\d+)/.exec(r)[1]))].sort();
    check('each refusal the road asked for reached the browser: bridge, PIN, approval, low stock, setup, lockout', statuses.join() === '400,401,403,409,422,429', refusals);
  } finally {
    await browser.close();
  }
}

road.runRoad(main, problems);
