// A table's tablet and the register's inbox in Debian's chromium through puppeteer-core. One
// page is the register of the app that became the hub; a second page is another app that joins
// it through its own first-start screen with the real pairing code, as a table's tablet. A
// manager's PIN puts the tablet at a table and moves it; the guests order from the tablet's
// menu (a dish with a size and an option), call the waiter and ask for the bill; the register's
// Requests page shows each live, accepts the order into the table's order and sends it, and
// dismisses the call; the tablet shows its dishes in the kitchen. Online pre-orders (rows put
// where the plugin's intake puts them) are accepted and rejected with a reason. On the floor two
// tables are joined and split; then the table's bill is printed, another table's order merged
// in, and one dish paid on its own. Any console error or policy violation fails the run.
'use strict';
const fs = require('fs');
const crypto = require('crypto');
const { args, check } = require('../peers/peer_checks.cjs');
const road = require('./app_road_lib.cjs');

const ORIGIN = args.url.replace(/\/$/, '');
const TABLET = args['tablet-url'].replace(/\/$/, '');

// The refusals the road asks for: a wrong manager PIN on the tablet (401) and a rejection
// without a reason (422); the app commands this build answers with an error (400 from the
// bridge) may happen on a first-start screen. Once the tablet leaves the hub its app starts
// again elsewhere, so what the old page still asks for meets no answer.
let tabletLeft = false;
function expected(text, url) {
  const status = road.failedStatus(text);
  if (tabletLeft && /ERR_EMPTY_RESPONSE|ERR_CONNECTION_REFUSED|ERR_CONNECTION_RESET/.test(text)) return true;
  return ['401', '422'].includes(status) || (status === '400' && url.includes('/__bridge/'));
}
const { problems, refusals, watch } = road.watcher(expected);
const screenshot = road.screenshots(args.artifacts);
const sql = road.sqlOn(args.db);
const { text } = road;

function printed() {
  return fs.existsSync(args.printed) ? fs.readFileSync(args.printed, 'utf8').split('\n').filter(Boolean) : [];
}
async function waitPrinted(count) {
  for (let i = 0; i < 200 && printed().length < count; i++) await new Promise((r) => setTimeout(r, 50));
  return printed()[count - 1] || '';
}
const printedText = (job) => Buffer.from(job, 'hex').toString('latin1').replace(/[^\x20-\x7e\n]/g, '.');

// Taps the element of `selector` whose text contains `wanted`.
async function tapText(page, selector, wanted) {
  await page.waitForFunction((s, w) => [...document.querySelectorAll(s)].some((e) => e.textContent.includes(w)), { timeout: 10000 }, selector, wanted);
  const handles = await page.$$(selector);
  for (const handle of handles) {
    if ((await handle.evaluate((e) => e.textContent)).includes(wanted)) return handle.click();
  }
  throw new Error(`no ${selector} with ${wanted}`);
}
const textIs = (page, selector, wanted, timeout = 10000) =>
  page.waitForFunction((s, w) => { const e = document.querySelector(s); return e && !e.hidden && e.textContent.trim() === w; }, { timeout }, selector, wanted);
const gone = (page, selector, timeout = 10000) => page.waitForFunction((s) => !document.querySelector(s), { timeout }, selector);

// The pages open, for a screenshot of each when a step fails.
const pages = [];

// Two pages share one window, and a page behind the other paints nothing, so a wait on it for
// a frame never ends: any call on a page first brings it to the front.
let inFront = null;
function fronted(page) {
  return new Proxy(page, {
    get(target, name) {
      const value = target[name];
      if (typeof value !== 'function') return value;
      return async (...list) => {
        if (inFront !== target) {
          inFront = target;
          await target.bringToFront();
        }
        return value.apply(target, list);
      };
    },
  });
}

async function main() {
  const { browser } = await road.openBrowser({ chromium: args.chromium, profile: args.profile, origin: ORIGIN, moreOrigins: [TABLET], problems });
  try {
    const registerPage = await browser.newPage();
    await watch(registerPage, 'register');
    const register = fronted(registerPage);
    pages.push(['register', register]);

    // The pure pieces, in the browser that runs them; expected values worked out by hand.
    await register.goto(ORIGIN + '/', { waitUntil: 'load' });
    await register.waitForSelector('[data-screen="start"]');
    const pure = await register.evaluate(async () => {
      const { linePrice } = await import('/assets/lib/menu_price.js');
      const { agoText } = await import('/assets/screens/requests.js');
      const latte = { priceCents: 0, sizes: [{ id: 's', priceCents: 300 }, { id: 'l', priceCents: 400 }], choiceGroups: [{ minSelect: 0, maxSelect: 1, options: [{ id: 'v', priceDeltaCents: 50, extraPriceCents: 30 }, { id: 'c', priceDeltaCents: 0 }] }] };
      const priced = (product, line) => {
        try {
          return linePrice(product, line);
        } catch (error) {
          return Object.fromEntries(error.fields);
        }
      };
      return {
        prices: [
          priced({ priceCents: 450, sizes: [] }, { productId: 'p', quantity: 2 }),
          priced(latte, { quantity: 2, sizeId: 'l', options: [{ lineId: 'v', extra: true }] }),
          priced(latte, { quantity: 1, sizeId: 's', options: [{ lineId: 'c' }] }),
          priced(latte, { quantity: 1 }),
          priced({ ...latte, choiceGroups: [{ ...latte.choiceGroups[0], minSelect: 1 }] }, { quantity: 1, sizeId: 's', options: [] }),
          priced(latte, { quantity: 1, sizeId: 's', options: [{ lineId: 'v' }, { lineId: 'c' }] }),
          priced({ priceCents: 500, sizes: [{ id: 'x', priceCents: 500 }], ingredientOptions: [{ ingredientId: 'g', extraPriceCents: 75 }, { ingredientId: 'o', extraPriceCents: 40 }] }, { quantity: 1, ingredients: [{ ingredientId: 'g', change: 'extra' }, { ingredientId: 'o', change: 'remove' }] }),
        ],
        ago: [0, 59999, 60000, 3599999, 3900000, -5000].map((d) => agoText(1000000000 - d, 1000000000)),
      };
    });
    check('a guest\'s line is priced by the menu: size, option and its extra, extra ingredients, times the quantity', JSON.stringify(pure.prices) === JSON.stringify([900, 960, 300, { 'lines.0.sizeId': 'required' }, { 'lines.0.options': 'too_few' }, { 'lines.0.options': 'too_many' }, 575]), pure.prices);
    check('how long a request has waited, in words', JSON.stringify(pure.ago) === JSON.stringify(['just now', 'just now', '1 min ago', '59 min ago', '1 h 5 min ago', 'just now']), pure.ago);

    // --- the register: this PC becomes the hub; the setup goes through the API (the interface
    // road covers its form), the sign-in and the shift through the screens.
    await register.click('[data-test="become-hub"]');
    await register.waitForSelector('[data-screen="setup"]', { timeout: 30000 });
    const hub = await road.endpoint(ORIGIN);
    const setup = await fetch(hub.url + '/setup', {
      method: 'POST',
      headers: { authorization: `Bearer ${hub.token}`, 'content-type': 'application/json', 'idempotency-key': crypto.randomUUID() },
      body: JSON.stringify({ restaurantName: 'Casa Kelpo', currency: 'EUR', timezone: 'Europe/Madrid', locale: 'en', taxInclusive: true, taxRates: [{ name: 'VAT', rateBp: 1000, isDefault: true }], ownerName: 'Ana', ownerPin: '2468' }),
    });
    check('the restaurant is set up', setup.status === 201, setup.status);
    await register.reload({ waitUntil: 'load' });
    await register.waitForSelector('[data-screen="sign-in"] [data-test="staff-tile"]', { timeout: 20000 });
    await register.click('[data-test="staff-tile"]');
    await register.waitForSelector('.pin-pad');
    await register.keyboard.type('2468');
    await register.waitForSelector('[data-screen="open-shift"]', { timeout: 20000 });
    await register.type('[data-test="float"]', '100');
    await register.click('[data-test="open-shift"]');
    await register.waitForSelector('[data-screen="floor"]');
    const session = JSON.parse(await register.evaluate(() => localStorage.getItem('kelpo.session')));
    const call = (method, p, body) => road.api(hub, session.token, method, p, body);

    const hall = await call('POST', '/areas', { name: 'Hall', sort: 0 });
    const t1 = await call('POST', '/tables', { areaId: hall.id, name: 'T1', seats: 4, sort: 0 });
    const t2 = await call('POST', '/tables', { areaId: hall.id, name: 'T2', seats: 2, sort: 1 });
    const t3 = await call('POST', '/tables', { areaId: hall.id, name: 'T3', seats: 2, sort: 2 });
    const food = await call('POST', '/categories', { name: 'Food', sort: 0 });
    const drinks = await call('POST', '/categories', { name: 'Drinks', sort: 1 });
    const tacos = await call('POST', '/products', { categoryId: food.id, name: 'Tacos', priceCents: 450 });
    const quesadilla = await call('POST', '/products', { categoryId: food.id, name: 'Quesadilla', priceCents: 1250 });
    const milk = await call('POST', '/ingredients', { name: 'Milk', baseUnit: 'ml', initialStockMilli: 5000000 });
    const vanilla = await call('POST', '/ingredients', { name: 'Vanilla syrup', baseUnit: 'ml', initialStockMilli: 1000000 });
    const rate = (await call('GET', '/menu')).taxRates.find((r) => r.isDefault);
    await call('POST', '/products/page', {
      name: 'Latte', categoryId: drinks.id, taxRateId: rate.id, sizes: [{ name: 'Small' }, { name: 'Large' }],
      lines: [{ ingredientId: milk.id, qtys: [200000, 300000], removable: true }],
      groups: [{ name: 'Syrup', minSelect: 0, maxSelect: 1, options: [{ ingredientId: vanilla.id, label: 'Vanilla', qtys: [10000, 15000], priceDeltaCents: 50 }] }],
      pricesCents: [300, 400],
    });
    const marco = await call('POST', '/staff', { name: 'Marco', role: 'manager', pin: '1357' });
    await call('POST', '/printers', { name: 'Counter', kind: 'network', address: `127.0.0.1:${args['printer-port']}`, paperMm: 80, opensDrawer: false });
    const pairing = await call('POST', '/devices/pairing-code');

    // --- the tablet joins through its own first-start screen, with the code the hub shows
    const tabletPage = await browser.newPage();
    await watch(tabletPage, 'tablet');
    const tablet = fronted(tabletPage);
    pages.push(['tablet', tablet]);
    await tablet.goto(TABLET + '/', { waitUntil: 'load' });
    await tablet.waitForSelector('[data-screen="start"]');
    check('the window policy is in force on the tablet\'s page', (await road.policyHolds(tablet)) === 'img-src');
    await tablet.click('[data-test="join-hub"]');
    await tablet.waitForSelector('input[name="address"]');
    await tablet.type('input[name="address"]', `127.0.0.1:${pairing.port}`);
    await tablet.type('input[name="code"]', pairing.code);
    await tablet.select('select[name="kind"]', 'table');
    check('choosing a table\'s tablet names the device so', (await tablet.$eval('input[name="name"]', (e) => e.value)) === 'Table tablet');
    await tablet.click('form button[type="submit"]');
    await tablet.waitForSelector('[data-screen="tablet"] [data-test="tablet-unassigned"]', { timeout: 30000 });
    check('a tablet at no table yet asks for a manager, with no staff sign-in', (await tablet.$('[data-test="staff-tile"]')) === null &&
      (await text(tablet, '[data-test="tablet-unassigned"] h2')) === 'This tablet is not at a table yet');
    const devices = await call('GET', '/devices');
    const paired = devices.find((d) => d.kind === 'table');
    check('the hub lists the tablet as a table device with the name it gave', Boolean(paired) && paired.name === 'Table tablet' && !paired.tableId, devices);
    await screenshot(tablet, 'tablet-unassigned');

    // A manager's PIN (a wrong one first) offers the tables; the tablet goes to T2, then moves to T1.
    const moveTo = async (table, wrongFirst) => {
      await tablet.click('[data-test="tablet-staff"]');
      await tablet.waitForSelector('[data-test="tablet-manager"] .pin-pad');
      if (wrongFirst) {
        await tablet.keyboard.type('1111');
        await tablet.keyboard.press('Enter');
        await tablet.waitForFunction(() => [...document.querySelectorAll('[data-test="tablet-manager"] [role="alert"]')].some((e) => !e.hidden && e.textContent === 'That isn\'t a manager\'s PIN'), { timeout: 10000 });
        check('a PIN that is no manager\'s is refused on the tablet in the hub\'s words', true);
        await tablet.waitForFunction(() => !document.querySelector('[data-test="tablet-manager"] .pin-pad').classList.contains('is-busy'));
      }
      await tablet.keyboard.type('1357');
      await tablet.keyboard.press('Enter');
      await tablet.waitForSelector(`[data-test="move-to"][data-table-id="${table.id}"]`, { timeout: 10000 });
      const offered = await tablet.$$eval('[data-test="move-to"]', (els) => els.map((e) => e.firstChild.textContent));
      const greeting = await text(tablet, '[data-test="tablet-manager"] .dialog-body p');
      await tablet.click(`[data-test="move-to"][data-table-id="${table.id}"]`);
      await textIs(tablet, '[data-test="tablet-table"]', `Table ${table.name}`);
      return { offered, greeting };
    };
    const first = await moveTo(t2, true);
    check('the manager is greeted and offered every table', first.greeting === 'Hello Marco. Which table is this tablet at?' && JSON.stringify(first.offered) === '["T1","T2","T3"]', first);
    await moveTo(t1, false);
    const moved = (await call('GET', '/devices')).find((d) => d.id === paired.id);
    check('the tablet is moved to T1 with the manager\'s PIN', moved.tableId === t1.id, moved);
    check('both moves are on record as the manager\'s', sql(`SELECT count(*) FROM audit_log WHERE action = 'device.table_changed' AND entity_id = '${paired.id}' AND staff_id = '${marco.id}'`) === '2', sql(`SELECT action, staff_id FROM audit_log WHERE entity_id = '${paired.id}'`));
    await screenshot(tablet, 'tablet-menu');

    // --- the guests order: two tacos at two taps, a large latte with vanilla from its dialog
    await tablet.click(`[data-category-id="${food.id}"]`);
    await tablet.waitForSelector(`[data-screen="tablet"] [data-product-id="${tacos.id}"]`);
    await tablet.click(`[data-screen="tablet"] [data-product-id="${tacos.id}"]`);
    await tablet.click(`[data-screen="tablet"] [data-product-id="${tacos.id}"]`);
    await tablet.click(`[data-category-id="${drinks.id}"]`);
    await tapText(tablet, '[data-screen="tablet"] [data-test="product"]', 'Latte');
    await tablet.waitForSelector('[data-test="line-dialog"]');
    check('the dish\'s dialog says what it adds to', (await text(tablet, '[data-test="line-add"]')) === 'Add to my order');
    await tapText(tablet, '[data-test="size"]', 'Large');
    await tapText(tablet, '[data-test="option"]', 'Vanilla');
    await textIs(tablet, '[data-test="line-price"]', '€4,50');
    check('the large latte with vanilla is priced by the menu', true);
    await tablet.click('[data-test="line-add"]');
    await gone(tablet, '[data-test="line-dialog"]');
    const lines = await tablet.$$eval('[data-test="guest-line"]', (els) => els.map((e) => [e.querySelector('.qty').textContent, e.querySelector('.grow').textContent, e.querySelector('.amount').textContent]));
    check('the guests\' order: two tacos and a large latte with vanilla, at menu prices', JSON.stringify(lines) === JSON.stringify([['2', 'Tacos', '€9,00'], ['1', 'LatteLarge, Vanilla', '€4,50']]) && (await text(tablet, '[data-test="guest-sum"]')) === '€13,50', lines);
    // The guests' list at each screen size: every dish's choices and whole price, and the calls, in view.
    for (const [width, height] of [[1024, 768], [1280, 800], [390, 844]]) {
      await tablet.setViewport({ width, height });
      await road.openGuestCart(tablet);
      const seen = await tablet.evaluate(() => {
        const out = [];
        const inView = (el) => { const r = el.getBoundingClientRect(); return r.left >= 0 && r.top >= 0 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5; };
        for (const el of document.querySelectorAll('[data-test="guest-line"] .amount, [data-test="guest-line"] .mods')) if (!inView(el)) out.push(el.textContent);
        // On a phone-sized screen the dishes open over the menu from the order's bar; the calls stay at the foot.
        const wanted = ['[data-test="guest-call"]', '[data-test="guest-bill"]', '[data-test="guest-send"]'];
        for (const s of wanted) if (!inView(document.querySelector(s))) out.push(s);
        // A dish's name reads across its line: most of the line's width, one row for a short name.
        const names = [...document.querySelectorAll('[data-test="guest-line"]')].map((line) => {
          const column = line.querySelector('.grow').getBoundingClientRect();
          const rows = line.querySelector('.dish').getClientRects().length;
          return { wide: Math.round(column.width), of: Math.round(line.getBoundingClientRect().width), rows };
        });
        return { width: document.documentElement.scrollWidth, inner: innerWidth, out, names };
      });
      check(`at ${width}×${height} the guests see each dish's choices and price, and the calls, without scrolling`, seen.width <= seen.inner && seen.out.length === 0, seen);
      check(`at ${width}×${height} each dish's name has most of its line and reads on one row`, seen.names.length === 2 && seen.names.every((n) => n.wide >= 0.6 * n.of && n.rows === 1), seen.names);
      await screenshot(tablet, `tablet-order-${width}x${height}`);
    }
    await tablet.setViewport({ width: 1280, height: 800 });
    // A reload keeps the guests' unsent dishes, their count and their note, as the register keeps its drafts.
    await tablet.click('[aria-label="One guest more"]');
    await tablet.type('[data-test="guest-note"]', 'Sin gluten');
    await tablet.reload({ waitUntil: 'load' });
    await tablet.waitForSelector('[data-test="guest-line"]', { timeout: 15000 });
    const reloaded = await tablet.$$eval('[data-test="guest-line"]', (els) => els.map((e) => [e.querySelector('.qty').textContent, e.querySelector('.grow').textContent, e.querySelector('.amount').textContent]));
    const keptDetails = [await text(tablet, '[data-test="guest-covers"]'), await tablet.$eval('[data-test="guest-note"]', (e) => e.value)];
    check('a reload of the tablet keeps the guests\' unsent dishes, how many they are and their note', JSON.stringify(reloaded) === JSON.stringify(lines) && JSON.stringify(keptDetails) === '["3","Sin gluten"]', [reloaded, keptDetails]);
    await tablet.click('[aria-label="One guest less"]');
    await tablet.$eval('[data-test="guest-note"]', (e) => { e.value = ''; e.dispatchEvent(new Event('input')); });
    // A note typed right after a tap that redraws the order is kept whole.
    const typed = 'Lucía Ñandú Río';
    await tablet.click('[aria-label="Add 1 × Tacos"]');
    await tablet.click('[data-test="guest-note"]');
    await tablet.keyboard.type(typed, { delay: 25 });
    check('the guests\' note typed right after a tap is kept whole', (await tablet.$eval('[data-test="guest-note"]', (e) => e.value)) === typed);
    await tablet.$eval('[data-test="guest-note"]', (e) => { e.value = ''; });
    await tablet.click('[aria-label="Take off 1 × Tacos"]');
    await tablet.click('[aria-label="One guest more"]');
    await tablet.type('[data-test="guest-note"]', 'Birthday');
    await tablet.click('[data-test="guest-send"]');
    await textIs(tablet, '[data-test="guest-notice"]', 'Thank you! A waiter will confirm your order in a moment.');
    check('the guests are told a waiter will confirm, and their order is emptied', (await tablet.$('[data-test="guest-line"]')) === null);
    await screenshot(tablet, 'tablet-sent');

    // --- the register hears it live: the Requests badge, then the page
    await textIs(register, '[data-test="requests-count"]', '1');
    check('the register\'s Requests button counts the new request live', true);
    await register.click('nav [data-path="/requests"]');
    await register.waitForSelector('[data-test="service-request"][data-kind="order"]');
    const orderCard = await text(register, '[data-test="service-request"][data-kind="order"]');
    const noteFirst = await register.$eval('[data-test="service-request"][data-kind="order"]', (card) => {
      const note = card.querySelector('[data-test="request-note"]');
      const accept = card.querySelector('[data-test="accept-send"]');
      return Boolean(note && accept) && note.getBoundingClientRect().bottom <= accept.getBoundingClientRect().top;
    });
    check('the guests\' note shows above the accept button', noteFirst);
    check('the order request shows its table, dishes with their choices, guests and note', orderCard.startsWith('T1 · Order') && orderCard.includes('2 × Tacos') && orderCard.includes('1 × LatteLarge, Vanilla') && orderCard.includes('3 guests') && orderCard.includes('“Birthday”'), orderCard);
    await tablet.click('[data-test="guest-call"]');
    await textIs(tablet, '[data-test="guest-notice"]', 'A waiter is on the way.');
    await register.waitForSelector('[data-test="service-request"][data-kind="call"]', { timeout: 10000 });
    check('the call reaches the open Requests page live', (await text(register, '[data-test="service-request"][data-kind="call"] header strong')) === 'T1 · Call for a waiter');
    await textIs(register, '[data-test="requests-count"]', '2');
    await screenshot(register, 'requests');

    // Accept and send: the lines go into T1's new order and to the kitchen.
    const jobsBefore = printed().length;
    await register.click('[data-test="service-request"][data-kind="order"] [data-test="accept-send"]');
    await register.waitForSelector('[data-test="sent"]', { timeout: 10000 });
    await gone(register, '[data-test="service-request"][data-kind="order"]');
    const floor = await call('GET', '/floor');
    const t1Order = await call('GET', `/orders/${floor.tables.find((t) => t.id === t1.id).openOrderId}`);
    const dishes = t1Order.items.map((i) => [i.name, i.quantity, Boolean(i.sentAt)]);
    check('the request became T1\'s order with three guests, every dish sent, at the hub\'s prices', JSON.stringify(dishes) === JSON.stringify([['Tacos', 2, true], ['Latte', 1, true]]) && t1Order.covers === 3 && t1Order.totalCents === 1350, [dishes, t1Order.covers, t1Order.totalCents]);
    check('the request is on record as accepted into that order', sql(`SELECT status || ' ' || order_id FROM service_request WHERE kind = 'order'`) === `accepted ${t1Order.id}`, sql(`SELECT * FROM service_request WHERE kind = 'order'`));
    const ticket = printedText(await waitPrinted(jobsBefore + 1));
    check('the kitchen ticket reaches the printer', ticket.includes('Tacos') && ticket.includes('Latte'), ticket);
    check('the guests\' note is on the order and its printed kitchen ticket', t1Order.notes === 'Birthday' && ticket.includes('Birthday'), [t1Order.notes, ticket]);
    await tablet.waitForSelector('[data-test="guest-item"]', { timeout: 10000 });
    const onTablet = await tablet.$$eval('[data-test="guest-item"]', (els) => els.map((e) => e.textContent));
    check('the tablet shows the table\'s dishes in the kitchen, live', JSON.stringify(onTablet) === JSON.stringify(['2 × TacosIn the kitchen', '1 × LatteLarge, VanillaIn the kitchen']), onTablet);

    // The call was answered in person: dismissed.
    await register.click('[data-test="service-request"][data-kind="call"] [data-test="dismiss"]');
    await gone(register, '[data-test="service-request"][data-kind="call"]');
    await register.waitForFunction(() => document.querySelector('[data-test="requests-count"]').hidden, { timeout: 10000 });
    check('the dismissed call leaves the inbox and the badge', sql(`SELECT status FROM service_request WHERE kind = 'call'`) === 'dismissed');
    await tablet.click('[data-test="guest-bill"]');
    await textIs(tablet, '[data-test="guest-notice"]', 'The bill is on its way.');
    await register.waitForSelector('[data-test="service-request"][data-kind="bill"]', { timeout: 10000 });
    await register.click('[data-test="service-request"][data-kind="bill"] [data-test="accept"]');
    await gone(register, '[data-test="service-request"][data-kind="bill"]');
    check('the bill request is marked done', sql(`SELECT status FROM service_request WHERE kind = 'bill'`) === 'accepted');
    await screenshot(tablet, 'tablet-ordered');

    // --- a guests' order dismissed: asked first, keeping it under Enter; then the tablet says
    // the order was not taken and to ask the staff
    await tablet.click(`[data-category-id="${food.id}"]`);
    await tablet.click(`[data-screen="tablet"] [data-product-id="${quesadilla.id}"]`);
    await tablet.click('[data-test="guest-send"]');
    await textIs(tablet, '[data-test="guest-notice"]', 'Thank you! A waiter will confirm your order in a moment.');
    await register.waitForSelector('[data-test="service-request"][data-kind="order"] [data-test="dismiss"]', { timeout: 10000 });
    await register.click('[data-test="service-request"][data-kind="order"] [data-test="dismiss"]');
    await register.waitForSelector('[data-test="dismiss-confirm"]');
    const question = await register.evaluate(() => ({ title: document.querySelector('[data-test="dismiss-confirm"] h2').textContent, focused: document.activeElement.dataset.test }));
    check('Dismiss on a guests\' order asks first, with keeping it focused', question.title === 'Dismiss T1\'s order?' && question.focused === 'confirm-no', question);
    await register.keyboard.press('Enter');
    await gone(register, '[data-test="dismiss-confirm"]');
    await new Promise((r) => setTimeout(r, 300));
    check('Enter on the question keeps the guests\' order pending in the inbox', sql(`SELECT status FROM service_request WHERE kind = 'order' AND status != 'accepted'`) === 'pending' && Boolean(await register.$('[data-test="service-request"][data-kind="order"]')));
    await register.click('[data-test="service-request"][data-kind="order"] [data-test="dismiss"]');
    await register.waitForSelector('[data-test="dismiss-confirm"] [data-test="confirm-yes"]');
    await register.click('[data-test="dismiss-confirm"] [data-test="confirm-yes"]');
    await gone(register, '[data-test="service-request"][data-kind="order"]');
    check('the order dismissed on the question\'s yes', sql(`SELECT status FROM service_request WHERE kind = 'order' AND status != 'accepted'`) === 'dismissed');
    await textIs(tablet, '[data-test="guest-message"]', 'Your order was not taken. Please ask the staff.');
    check('the tablet tells the guests their order was not taken and to ask the staff, the waiter\'s promise gone', (await tablet.$eval('[data-test="guest-notice"]', (e) => e.hidden)) === true);
    await screenshot(tablet, 'tablet-order-not-taken');

    // --- online pre-orders: two rows as the plugin's intake stores them (the plugin itself is
    // not linked on this road), found when the page loads
    const now = Date.now();
    const tacoSizes = (await call('GET', '/menu')).products.find((p) => p.id === tacos.id).sizes || [];
    const onlineLines = JSON.stringify([{ productId: tacos.id, quantity: 2, sizeId: tacoSizes.length === 1 ? tacoSizes[0].id : null, options: null, ingredients: [], notes: null, name: 'Tacos' }]);
    for (const [id, number, name] of [['01JTABLETONLINE000000001', 31, 'Lupe'], ['01JTABLETONLINE000000002', 32, 'Rafa']]) {
      sql(`INSERT INTO plugin_kelpo_online_order (id, number, customer_name, customer_phone, customer_email, pickup_at, notes, lines, total_cents, placed_at, received_at, updated_at)
           VALUES ('${id}', ${number}, '${name}', '555-01${number}', '${name.toLowerCase()}@example.com', NULL, NULL, '${onlineLines}', 900, ${now - 120000}, ${now - 120000}, ${now - 120000})`);
    }
    await register.click('nav [data-path="/requests"]');
    await register.waitForSelector('[data-test="online-order"][data-online-id="01JTABLETONLINE000000002"]');
    const cards = await register.$$eval('[data-test="online-order"]', (els) => els.map((e) => [e.querySelector('header strong').textContent, e.querySelector('header .muted').textContent, e.querySelector('[data-test="online-total"]').textContent]));
    check('the pending pre-orders are listed with their guest, wait and total', JSON.stringify(cards) === JSON.stringify([['#31 · Lupe', '2 min ago', '€9,00'], ['#32 · Rafa', '2 min ago', '€9,00']]), cards);
    await register.click('[data-online-id="01JTABLETONLINE000000001"] [data-test="online-accept"]');
    await register.waitForSelector('[data-test="online-answered"][data-online-id="01JTABLETONLINE000000001"]', { timeout: 10000 });
    const online = (await call('GET', '/online-orders')).orders.find((o) => o.id === '01JTABLETONLINE000000001');
    const takeout = online.orderId ? await call('GET', `/orders/${online.orderId}`) : null;
    check('the accepted pre-order becomes a takeaway order of two tacos', online.status === 'accepted' && takeout && takeout.type === 'takeout' && takeout.totalCents === 900 && (await text(register, '[data-test="online-answered"][data-online-id="01JTABLETONLINE000000001"]')).endsWith('Accepted'), [online, takeout && takeout.type]);
    await register.click('[data-online-id="01JTABLETONLINE000000002"] [data-test="online-reject"]');
    await register.waitForSelector('[data-test="reject-dialog"]');
    await register.click('[data-test="reject-submit"]');
    await textIs(register, '[data-test="reject-dialog"] [data-error-for="reason"]', 'Say why');
    check('a rejection without a reason is refused beside the field', true);
    await tapText(register, '[data-test="reject-dialog"] .choice-chip', 'too busy');
    await register.click('[data-test="reject-submit"]');
    await gone(register, '[data-test="reject-dialog"]');
    await register.waitForSelector('[data-test="online-answered"][data-online-id="01JTABLETONLINE000000002"]', { timeout: 10000 });
    check('the rejected pre-order keeps the reason the guest sees', sql(`SELECT status || '|' || reject_reason FROM plugin_kelpo_online_order WHERE id = '01JTABLETONLINE000000002'`) === "rejected|We're too busy right now" &&
      (await text(register, '[data-test="online-answered"][data-online-id="01JTABLETONLINE000000002"]')).endsWith("Rejected: We're too busy right now"));
    await screenshot(register, 'online-answered');

    // --- the floor: T3 pushed against T1 for the party, then split off again
    await register.click('nav [data-path="/floor"]');
    await register.waitForSelector('[data-test="join-mode"]');
    await register.click('[data-test="join-mode"]');
    await textIs(register, '[data-test="join-hint"]', 'Tap the table the party sits at. A tap on a joined table splits it off.');
    await register.click(`[data-test="table"][data-table-id="${t1.id}"]`);
    await textIs(register, '[data-test="join-hint"]', 'Now tap the table to push against T1, or T1 again to choose another.');
    await register.click(`[data-test="table"][data-table-id="${t3.id}"]`);
    await register.waitForSelector(`[data-test="table"][data-table-id="${t3.id}"][data-joined-to="${t1.id}"]`, { timeout: 10000 });
    const joined = (await call('GET', '/floor')).tables.find((t) => t.id === t3.id);
    check('T3 is joined to T1 at the hub and shown so', joined.joinedTo === t1.id && (await text(register, `[data-table-id="${t3.id}"] .state`)) === 'Joined to T1', joined);
    await screenshot(register, 'joined');
    await register.click(`[data-test="table"][data-table-id="${t3.id}"]`);
    await register.waitForSelector('[data-test="split-confirm"]');
    check('the split asks first, saying the order stays', (await text(register, '[data-test="split-confirm"] .dialog-body p')) === 'T3 leaves T1. The order stays at T1.');
    await register.click('[data-test="confirm-yes"]');
    await register.waitForSelector(`[data-test="table"][data-table-id="${t3.id}"][data-joined-to=""]`, { timeout: 10000 });
    const split = (await call('GET', '/floor')).tables.find((t) => t.id === t3.id);
    check('T3 is split off, free again', !split.joinedTo && (await text(register, `[data-table-id="${t3.id}"] .state`)) === 'Free · 2 seats', split);
    await register.click('[data-test="join-mode"]');

    // --- T1's bill, T2's order merged in, and the quesadilla paid on its own
    const t2Order = await call('POST', '/orders', { type: 'dine_in', tableId: t2.id, covers: 2, lines: [{ productId: quesadilla.id, quantity: 1 }] });
    await register.waitForSelector(`[data-test="table"][data-table-id="${t2.id}"][data-occupied="true"]`, { timeout: 10000 });
    await register.click(`[data-test="table"][data-table-id="${t1.id}"]`);
    await register.waitForFunction((n) => { const t = document.querySelector('[data-test="order-title"]'); return t && t.textContent === `Order ${n} · T1`; }, { timeout: 10000 }, t1Order.number);
    const beforeBill = printed().length;
    await register.click('[data-test="print-bill"]');
    await register.waitForSelector('[data-test="printed"]', { timeout: 10000 });
    const bill = printedText(await waitPrinted(beforeBill + 1));
    check('the bill prints with the dishes and the total', bill.includes('BILL') && /2 Tacos +.9,00/.test(bill) && /1 Latte +.4,50/.test(bill) && /TOTAL +.13,50/.test(bill), bill);
    await register.click('[data-test="merge"]');
    await register.waitForSelector(`[data-test="merge-from"][data-order-id="${t2Order.id}"]`, { timeout: 10000 });
    await register.click(`[data-test="merge-from"][data-order-id="${t2Order.id}"]`);
    await gone(register, '[data-test="merge-dialog"]');
    await textIs(register, '[data-test="total"]', '€26,00');
    const merged = await call('GET', `/orders/${t1Order.id}`);
    const from = await call('GET', `/orders/${t2Order.id}`);
    check('T2\'s quesadilla is merged into T1\'s order', merged.totalCents === 2600 && merged.items.some((i) => i.name === 'Quesadilla') && from.status === 'merged', [merged.totalCents, from.status]);
    const quesadillaItem = merged.items.find((i) => i.name === 'Quesadilla');
    // The merge redrew the ticket's buttons; the tap goes to the one now on screen.
    await register.waitForSelector('[data-test="pay"]:not([disabled])');
    await register.$eval('[data-test="pay"]', (b) => b.click());
    await register.waitForSelector('[data-test="pay-dialog"] details.split summary');
    await register.click('[data-test="pay-dialog"] details.split summary');
    await register.click(`[data-test="split-item"][data-item-id="${quesadillaItem.id}"]`);
    await textIs(register, '[data-test="pay-submit"]', 'Take €12,50 in cash');
    await register.$eval('[data-test="pay-submit"]', (b) => b.click());
    await register.waitForFunction(() => document.querySelector('[data-test="pay-next"]') || document.querySelector('[data-test="pay-dialog"] .message.error:not([hidden])'), { timeout: 10000 });
    const refused = await register.$eval('[data-test="pay-dialog"]', (d) => { const m = d.querySelector('.message.error:not([hidden])'); return m ? m.textContent : ''; });
    check('the payment for the one dish is taken', refused === '', refused);
    const part = await call('GET', `/orders/${t1Order.id}`);
    check('the quesadilla is paid on its own; the rest stays open', part.status === 'open' && part.paidCents === 1250 && part.balanceCents === 1350 &&
      part.items.find((i) => i.id === quesadillaItem.id).paid && part.items.filter((i) => i.paid).length === 1 && (await text(register, '[data-test="pay-dialog"] [data-test="paid"]')).includes('Left to pay: €13,50'), [part.paidCents, part.balanceCents]);
    await screenshot(register, 'split-by-item');
    await register.click('[data-test="pay-dialog"] [data-test="dialog-close"]');

    // The tablet is revoked while guests have a dish chosen: without a reload they see a neutral
    // word at once, never the hub's refusal; staff take it out of the hub and pair it again from
    // the same page, which comes back to the menu at its new table without a reload.
    await tablet.evaluate(() => { window.roadMark = 'not reloaded'; });
    await tablet.click(`[data-category-id="${food.id}"]`);
    await tablet.click(`[data-screen="tablet"] [data-product-id="${tacos.id}"]`);
    await tablet.waitForSelector('[data-test="guest-line"]');
    await call('DELETE', `/devices/${paired.id}`);
    await tablet.waitForSelector('[data-test="tablet-lost"]', { timeout: 15000 });
    const lostText = await text(tablet, '#root');
    check('a tablet revoked in use shows guests the neutral word by itself, without the hub\'s refusal', lostText.includes('Ask a member of staff') && !/could not start|device token|Try again|Send my order/.test(lostText) &&
      (await tablet.evaluate(() => window.roadMark)) === 'not reloaded', lostText);
    await screenshot(tablet, 'tablet-lost');
    await tablet.click('[data-test="tablet-staff"]');
    // The app leaves the hub and starts again on its first-start screen, at the same address.
    const left = tablet.waitForRequest((r) => r.url().endsWith('/__bridge/leave_hub'), { timeout: 15000 });
    tabletLeft = true;
    await tablet.click('[data-test="tablet-pair-again"] [data-test="confirm-yes"]');
    check('staff take the revoked tablet out of the hub, to pair it again', Boolean(await left));
    await tablet.waitForSelector('[data-screen="start"] [data-test="join-hub"]', { timeout: 60000 });
    const shownWhileLeaving = await text(tablet, '#root');
    check('once out of the hub the same page offers to join again, with no error shown', (await tablet.evaluate(() => window.roadMark)) === 'not reloaded' && !/Failed to fetch|cannot be reached/.test(shownWhileLeaving), shownWhileLeaving);
    const again = await call('POST', '/devices/pairing-code');
    await tablet.click('[data-test="join-hub"]');
    await tablet.waitForSelector('input[name="address"]');
    await tablet.type('input[name="address"]', `127.0.0.1:${again.port}`);
    await tablet.type('input[name="code"]', again.code);
    await tablet.select('select[name="kind"]', 'table');
    await tablet.click('form button[type="submit"]');
    await tablet.waitForSelector('[data-screen="tablet"] [data-test="tablet-unassigned"]', { timeout: 30000 });
    tabletLeft = false;
    await moveTo(t3, false);
    await tablet.waitForSelector(`[data-screen="tablet"] [data-test="guest-products"] [data-test="product"]`, { timeout: 10000 });
    const back = (await call('GET', '/devices')).find((d) => d.kind === 'table' && d.id !== paired.id);
    check('the tablet paired again reaches the menu at its table without a reload', Boolean(back) && back.tableId === t3.id && (await tablet.evaluate(() => window.roadMark)) === 'not reloaded', back);
    await screenshot(tablet, 'tablet-paired-again');

    check('no console error or policy violation on the road', problems.length === 0, problems);
    // The app away while it starts again refuses connections; those carry no status.
    const statuses = [...new Set(refusals.map((r) => road.failedStatus(r)))].filter((s) => s && s !== '400').sort();
    check('each refusal the road asked for reached the browser: the wrong PIN and the missing reason', statuses.join() === '401,422', refusals);
  } catch (error) {
    for (const [name, page] of pages) await screenshot(page, `failed-${name}`).catch(() => {});
    throw error;
  } finally {
    await browser.close();
  }
}

road.runRoad(main, problems);
