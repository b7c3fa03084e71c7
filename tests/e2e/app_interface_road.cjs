// The interface's road in Debian's chromium through puppeteer-core: first start, becoming the
// hub, setup (every field error at once, then success), sign-in with a staff tile and the PIN
// pad, a shift with a float, the floor kept live, the menu with a photo, and a kitchen window
// whose board follows the hub. Any console error or policy violation fails the run; the hub's
// refusals that the road provokes on purpose are the only network errors let through.
'use strict';
const fs = require('fs');
const { args, check, finish } = require('../peers/peer_checks.cjs');
const road = require('./app_road_lib.cjs');

const ORIGIN = args.url.replace(/\/$/, '');
let finished = false;
process.on('beforeExit', () => { if (!finished) { console.log('not ok - the run stopped early'); process.exit(1); } });

// The refusals the road asks for: a wrong PIN (401), the setup with errors (422), the lockout
// (429), and the app commands this build answers with an error (400 from the bridge). The
// browser reports each as a failed resource load.
function expected(text, url) {
  const status = road.failedStatus(text);
  return ['401', '422', '429'].includes(status) || (status === '400' && url.includes('/__bridge/'));
}
const { problems, refusals, watch } = road.watcher(expected);
const screenshot = road.screenshots(args.artifacts);
const sql = road.sqlOn(args.db);
const endpoint = () => road.endpoint(ORIGIN);
const api = road.api;
const { text, errorFor } = road;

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
      return {
        format: [
          money.formatMoney(15050, { currency: 'EUR', digits: 2, locale: 'en' }),
          money.formatMoney(15050, { currency: 'CLP', digits: 0, locale: 'en' }),
          money.formatMoney(-5, { currency: 'USD', digits: 2, locale: 'en' }),
          money.formatMoney(123456, { currency: 'MXN', digits: 2, locale: 'en' }),
        ],
        parse: ['150.50', '150,5', '0', '12.345', 'abc', '', '7.'].map((t) => money.parseMoney(t, 2)).concat([money.parseMoney('990', 0), money.parseMoney('9.5', 0)]),
        labels: [null, 'all', 'St 1/ä', '%%', 'a-b_C9'].map(areas.areaLabel),
      };
    });
    check('money is formatted by the currency and its digits', JSON.stringify(table.format) === JSON.stringify(['€150.50', 'CLP\u00a015,050', '-$0.05', 'MX$1,234.56']), table.format);
    check('typed amounts become minor units, refusing extra decimals', JSON.stringify(table.parse) === JSON.stringify([15050, 15050, 0, null, null, null, 700, 990, null]), table.parse);
    check('a station gives its window label', JSON.stringify(table.labels) === JSON.stringify(['area-all', 'area-all', 'area-St1', 'area-', 'area-a-b_C9']), table.labels);
    await page.waitForFunction(() => document.querySelector('[data-test="firewall"]').textContent.length > 0);
    check('first start offers both roles', (await text(page, '[data-test="become-hub"]')).startsWith('This PC is the main POS') && (await text(page, '[data-test="join-hub"]')).startsWith('Join the main POS'));
    check('the firewall state is shown', (await text(page, '[data-test="firewall"]')).includes('linux'), await text(page, '[data-test="firewall"]'));
    await page.click('[data-test="join-hub"]');
    // The browse takes about 3 s; other tests' hubs may answer it, so any of its outcomes will do.
    await page.waitForFunction(() => {
      const found = document.querySelector('form ul.list');
      return found && found.children.length > 0;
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
    for (const k of ['1', '5', '0', '.']) await page.click(`.keypad [data-key="${k}"]`);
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
    await call('POST', '/categories', { name: 'Drinks' });
    const tacos = await call('POST', '/products', { categoryId: food.id, name: 'Tacos', priceCents: 450 });
    const quesadilla = await call('POST', '/products', { categoryId: food.id, name: 'Quesadilla', priceCents: 1250 });
    const jpeg = await page.screenshot({ type: 'jpeg', quality: 60, clip: { x: 0, y: 0, width: 200, height: 150 } });
    await call('PUT', `/products/${tacos.id}/photo`, jpeg, 'image/jpeg');
    const luis = await call('POST', '/staff', { name: 'Luis', role: 'cashier', pin: '8642' });
    const stations = await call('GET', '/stations');
    const grill = stations.find((s) => s.isFallback);
    const sentAt = Date.now() - 60000;
    sql(`INSERT INTO orders (id, number, type, status, table_id, covers, staff_id, subtotal_cents, total_cents, created_at, updated_at)
         VALUES ('o1', '7', 'dine_in', 'open', '${t1.id}', 2, '${session.staff.id}', 900, 900, 1, 1);
         INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, unit_price_cents, subtotal_cents, tax_cents, sort, sent_at, station_id, kitchen_status, kitchen_status_at)
         VALUES ('i1', 'o1', '${tacos.id}', 'Tacos', 2, 450, 900, 0, 0, ${sentAt}, '${grill.id}', 'new', ${sentAt});
         INSERT INTO event (id, type, entity, entity_id, payload, created_at) VALUES ('road-sent-o1', 'order.sent', 'order', 'o1', '{}', ${sentAt});`);

    // --- the floor: areas, tables, occupancy; a table added elsewhere appears live
    await page.waitForFunction(() => document.querySelector('[data-test="table"][data-occupied="true"]'), { timeout: 10000 });
    const tiles = await page.$$eval('[data-test="table"]', (els) => els.map((e) => [e.querySelector('.name').textContent, e.dataset.occupied, e.querySelector('.state').textContent]));
    check('the floor shows the hall\'s tables and who sits where', JSON.stringify(tiles) === JSON.stringify([['T1', 'true', 'Order 7 · €9.00 · Sent to the kitchen'], ['T2', 'false', 'Free · 2 seats']]), tiles);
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
    check('the first category\'s products with their prices', cards.join('|') === 'Tacos€4.50|Quesadilla€12.50', cards);
    check('the photo is shown from a blob: URL', (await page.$eval(`[data-product-id="${tacos.id}"] img`, (img) => img.complete && img.naturalWidth > 0)));
    await screenshot(page, 'menu');

    // --- the shift page
    await page.click('nav [data-path="/shift"]');
    await page.waitForSelector('[data-test="shift-float"]');
    check('the current shift shows its float in the location\'s currency', (await text(page, '[data-test="shift-float"]')) === '€150.50');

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
    check('the board shows the sent ticket', (await text(kitchen, '[data-test="ticket"] header')).startsWith('#7 · Table T1'));
    await kitchen.waitForFunction(() => document.querySelector('[data-test="live"]').classList.contains('on'));
    await screenshot(kitchen, 'kitchen');
    await kitchen.click('[data-test="item"][data-item-id="i1"]');
    await kitchen.waitForSelector('[data-test="item"][data-item-id="i1"][data-status="preparing"]');
    check('a tap moves the item to preparing', sql("SELECT kitchen_status FROM order_item WHERE id = 'i1'") === 'preparing');
    // The board's connection drops; a second order reaches the hub meanwhile, and the board
    // catches up when the connection is back.
    await kitchen.emulateNetworkConditions({ offline: true, download: -1, upload: -1, latency: 0 });
    await kitchen.evaluate(() => window.roadSockets.forEach((socket) => socket.close()));
    await kitchen.waitForFunction(() => !document.querySelector('[data-test="live"]').classList.contains('on'), { timeout: 10000 });
    const later = Date.now();
    sql(`INSERT INTO orders (id, number, type, status, table_id, covers, staff_id, subtotal_cents, total_cents, created_at, updated_at)
         VALUES ('o2', '8', 'takeout', 'open', NULL, NULL, '${session.staff.id}', 1250, 1250, 1, 1);
         INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, unit_price_cents, subtotal_cents, tax_cents, sort, sent_at, station_id, kitchen_status, kitchen_status_at)
         VALUES ('i2', 'o2', '${quesadilla.id}', 'Quesadilla', 1, 1250, 1250, 0, 0, ${later}, '${grill.id}', 'new', ${later});
         INSERT INTO event (id, type, entity, entity_id, payload, created_at) VALUES ('road-sent-o2', 'order.sent', 'order', 'o2', '{}', ${later});`);
    await kitchen.emulateNetworkConditions(null);
    await kitchen.waitForFunction(() => document.querySelectorAll('[data-test="ticket"]').length === 2 && document.querySelector('[data-test="live"]').classList.contains('on'), { timeout: 15000 });
    const hellos = (await kitchen.evaluate(() => window.roadSent)).map((m) => JSON.parse(m)).filter((m) => m.type === 'hello');
    check('after a dropped connection the board says where it stopped and catches up', hellos.length >= 2 && hellos[0].since === undefined && Number.isInteger(hellos[hellos.length - 1].since), hellos.map((m) => m.since));

    // Too much happened while the board was away to replay: the hub asks it to start over, and
    // it reloads its state.
    await kitchen.emulateNetworkConditions({ offline: true, download: -1, upload: -1, latency: 0 });
    await kitchen.evaluate(() => window.roadSockets.forEach((socket) => socket.close()));
    await kitchen.waitForFunction(() => !document.querySelector('[data-test="live"]').classList.contains('on'), { timeout: 10000 });
    const third = Date.now();
    let burst = 'BEGIN IMMEDIATE;\n';
    for (let i = 0; i < 1001; i++) burst += `INSERT INTO event (id, type, entity, entity_id, payload, created_at) VALUES ('road-burst-${i}', 'order.updated', 'order', 'o-elsewhere', '{}', ${third});\n`;
    sql(`${burst}
         INSERT INTO orders (id, number, type, status, table_id, covers, staff_id, subtotal_cents, total_cents, created_at, updated_at)
         VALUES ('o3', '9', 'takeout', 'open', NULL, NULL, '${session.staff.id}', 450, 450, 1, 1);
         INSERT INTO order_item (id, order_id, product_id, name_snapshot, quantity, unit_price_cents, subtotal_cents, tax_cents, sort, sent_at, station_id, kitchen_status, kitchen_status_at)
         VALUES ('i3', 'o3', '${tacos.id}', 'Tacos', 1, 450, 450, 0, 0, ${third}, '${grill.id}', 'new', ${third});
         COMMIT;`);
    await kitchen.emulateNetworkConditions(null);
    await kitchen.waitForFunction(() => document.querySelectorAll('[data-test="ticket"]').length === 3 && document.querySelector('[data-test="live"]').classList.contains('on'), { timeout: 15000 });
    check('after a gap too large to replay the board reloads its state', (await kitchen.evaluate(() => window.roadReceived)).includes('{"reason":"gap_too_large","type":"resync"}'));

    await kitchen.click('[data-test="item"][data-item-id="i1"]');
    await kitchen.waitForFunction(() => document.querySelectorAll('.board [data-test="ticket"]').length === 3 && document.querySelector('.done-list [data-item-id="i1"][data-status="ready"]'), { timeout: 10000 });
    check('the ready ticket moves to the done list', sql("SELECT kitchen_status FROM order_item WHERE id = 'i1'") === 'ready');
    await screenshot(kitchen, 'kitchen-live');

    // --- the floor follows the kitchen; then lock, and the lockout after wrong PINs
    await page.bringToFront();
    await page.click('nav [data-path="/floor"]');
    await page.waitForFunction(() => [...document.querySelectorAll('[data-test="table"] .state')].some((e) => e.textContent.includes('Food ready')), { timeout: 10000 });
    check('the floor shows the food is ready', true);
    check('the register shows the kitchen\'s ready alert', (await text(page, '[data-test="ready-alert"]')) === 'Order 7 · T1 is ready2 × Tacos', await text(page, '[data-test="ready-alert"]'));
    await screenshot(page, 'ready-alert');
    await page.click('[data-test="ready-alert"]');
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
    const luisSession = JSON.parse(await page.evaluate(() => localStorage.getItem('kelpo.session')));
    await page.click('[data-test="sign-out"]');
    await page.waitForSelector('[data-screen="sign-in"] [data-test="staff-tile"]');
    check('signing out marks nobody\'s tile and forgets the session', (await page.$('.tile.last')) === null && (await page.evaluate(() => localStorage.getItem('kelpo.session'))) === null);
    check('signing out ends the session at the hub', (await fetch(hub.url + '/sessions/current', { headers: { authorization: `Bearer ${hub.token}`, 'x-staff-session': luisSession.token } })).status === 401);

    console.log(`# road time ${((Date.now() - started) / 1000).toFixed(1)} s; policy ${hostPolicy() ? 'from the host' : 'added by the test'}; ${refusals.length} refusals on purpose`);
    check('no console error or policy violation on the road', problems.length === 0, problems);
    const statuses = [...new Set(refusals.map((r) => /status of (\d+)/.exec(r)[1]))].sort();
    check('each refusal the road asked for reached the browser: bridge, PIN, setup, lockout', statuses.join() === '400,401,422,429', refusals);
  } finally {
    await browser.close();
  }
  finished = true;
  finish();
}

main().catch((error) => {
  console.log(`not ok - ${error.stack}`);
  console.log(`problems: ${JSON.stringify(problems)}`);
  finished = true;
  process.exit(1);
});
