// The owner's first day in Spanish, in Debian's chromium through puppeteer-core: on a computer
// set to Spanish the setup speaks Spanish before any locale is saved, offers the tz database's
// zone names to search, and the restaurant is set up in `es`; the owner goes into the back
// office without opening a shift (the register says where one is needed, with its button),
// builds the floor — two areas, tables with their limits said in words, a reorder, an archive
// that asks first — and two work areas with a printer each, one closed and reopened, one making
// a category, while a second window's register floor shows every change as it is saved. Then
// the drawer opens without a sale (its pulse reaches the printer), the shift opens from the
// bar, and closing it first shows the expected cash, the count and the open order (with a way
// to go to it). The restaurant is in Mexico (MXN, America/Mexico_City, IVA 16 % included): money
// reads "$1,500.50" on every screen as on paper; the register holds up on a phone and without the
// hub; the reports say which figures are net and which were charged; a second app joins as a
// table's tablet and the guests order in Spanish until the tablet is revoked. Every screen walked
// is checked for texts of the English table and for the English and Spain's words once seen on
// these screens. Screenshots at 1024×768, 1280×800 and 390×844. Any console error or policy
// violation fails the run.
'use strict';
const fs = require('fs');
const path = require('path');
const { args, check } = require('../peers/peer_checks.cjs');
const road = require('./app_road_lib.cjs');
const { SPAIN_PATTERN } = require('./spain_words.cjs');

const ORIGIN = args.url.replace(/\/$/, '');
const TABLET = args['tablet-url'].replace(/\/$/, '');
// The refusals the road asks for: the limits tried on purpose (422), and the app command that
// opens a native window, which the headless app answers with an error (400 from the bridge).
// The revoked tablet's calls are refused (401) until it shows the neutral screen.
const { problems, watch } = road.watcher((text, url) => road.failedStatus(text) === '422' || (road.failedStatus(text) === '400' && url.includes('/__bridge/')) || (road.failedStatus(text) === '401' && url.startsWith(TABLET)));
const shot = road.screenshots(args.artifacts);
const { text } = road;
const SIZES = [[1024, 768], [1280, 800], [390, 844]];

// The texts of a table module (`export default {...}`).
function table(name) {
  const source = fs.readFileSync(path.join(args.interface, 'assets/text', name), 'utf8');
  return Function(`return (${source.slice(source.indexOf('export default') + 14).replace(/;\s*$/, '')});`)();
}
const en = table('en.js');
const es = table('es.js');
// Each English text that Spanish says otherwise, as a pattern over a whole text (a `{value}`
// stands for anything).
const pattern = (text) => '^' + text.replace(/[.*+?^$()|[\]\\]/g, '\\$&').replace(/\\?\{\w+\\?\}/g, '.+?') + '$';
const englishPatterns = Object.keys(en)
  .filter((k) => en[k] !== es[k] && /[A-Za-z]{2}/.test(en[k]))
  .map((k) => ({ key: k, source: pattern(en[k]) }));
// A text that reads as one of the Spanish table's is Spanish, even where an English pattern with
// a value in it would take it too ("No {name}" and "No hay turno abierto").
const spanishPatterns = Object.keys(es).map((k) => pattern(es[k]));

// Texts once seen on these Spanish screens that no table holds (the browser's, the host's, built
// from data) or that are Spain's Spanish rather than the one the restaurant speaks.
const ONCE_SEEN = [
  ['yes or no', '^[●○] (Yes|No)$'], ['a unit', '\\b(grams|millilitres|pieces) \\('], ['a page', '^Page \\d+$'], ['a change', '^Change \\S'],
  ['an example', '^e\\.g\\. '], ['new product', '^New product$'], ['a price', '^\\+ price$'], ['a size', '^Size \\d+$'], ['every area', 'All areas'],
  ['a device name', '^(Register|Table tablet) ?\\d*$'], ['a code', "That code doesn't match"], ['the browser', 'Failed to fetch'], ['a port', '\\bport\\b'],
  ['a count', '^\\d+ of \\d+$'], ['audit details', '\\b(name|role|reason|amount): '], ['a printer', '\\(printer\\)'],
  ['one of many', '(^|\\D)1 (artículos|pedidos|líneas|comensales)\\b'],
];
// The English texts on screen: every text node, label, placeholder and title that reads as one
// of the English table's texts or as one of those once seen.
async function englishOn(page, scope) {
  return page.evaluate((patterns, spanish, scope, seenOnce) => {
    const res = patterns.map((p) => ({ key: p.key, re: new RegExp(p.source) }));
    const es = spanish.map((p) => new RegExp(p));
    const seen = new Set();
    const texts = [];
    const roots = [...document.querySelectorAll(scope)];
    const inScope = (el) => roots.some((r) => r.contains(el));
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const el = n.parentElement;
      if (!el || !inScope(el) || el.closest('[hidden], script, style, datalist') || !el.checkVisibility()) continue;
      texts.push(n.textContent.trim());
    }
    for (const el of document.body.querySelectorAll('[aria-label], [placeholder], [title]')) {
      if (!inScope(el) || el.closest('[hidden]') || !el.checkVisibility()) continue;
      for (const a of ['aria-label', 'placeholder', 'title']) if (el.getAttribute(a)) texts.push(el.getAttribute(a).trim());
    }
    texts.push(document.title);
    for (const s of texts) {
      if (!s) continue;
      const once = seenOnce.find(([, source]) => new RegExp(source, 'u').test(s));
      if (once) seen.add(`${once[0]}: ${s}`);
      const hit = res.find((r) => r.re.test(s));
      if (hit && es.some((r) => r.test(s))) continue;
      if (hit) seen.add(`${hit.key}: ${s}`);
    }
    return [...seen];
  }, englishPatterns, spanishPatterns, scope, [...ONCE_SEEN, ['Spain', SPAIN_PATTERN], ['a decimal comma in Mexico', 'Coma decimal']]);
}
const walked = [];
// `scope` narrows the walk to a part of the page.
async function noEnglish(page, where, scope = 'body') {
  const found = await englishOn(page, scope);
  walked.push(where);
  check(`${where}: no text of the English table`, found.length === 0, found);
}

async function everySize(page, name) {
  for (const [width, height] of SIZES) {
    await page.setViewport({ width, height });
    await shot(page, `${name}-${width}x${height}`);
  }
  await page.setViewport({ width: 1280, height: 800 });
  // The top bar folds and unfolds on the resize; taps wait until it has.
  await new Promise((r) => setTimeout(r, 300));
}

// Types into an input after emptying it, so the page hears every keystroke.
async function fill(page, selector, value) {
  await page.$eval(selector, (el) => {
    el.value = '';
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await page.type(selector, value);
}
// The error shown beside the field of `selector`.
const errorBeside = (page, selector) => page.$eval(selector, (el) => { const slot = el.closest('label, .stack').querySelector('.field-error'); return slot.hidden ? '' : slot.textContent; });
const floorOn = (page) => page.$$eval('[data-screen="floor"] [data-test="table"]', (tiles) => tiles.map((t) => t.querySelector('.name').textContent));
const areaTabs = (page) => page.$$eval('[data-screen="floor"] [role="tab"]', (tabs) => tabs.map((t) => t.textContent));
const until = (page, fn, ...values) => page.waitForFunction(fn, { timeout: 10000, polling: 100 }, ...values);

async function main() {
  const { browser } = await road.openBrowser({ chromium: args.chromium, profile: args.profile, origin: ORIGIN, problems });
  try {
    const page = await browser.newPage();
    await watch(page, 'office');
    // The computer's language is Spanish, before the hub knows any locale.
    const cdp = await page.target().createCDPSession();
    await cdp.send('Emulation.setLocaleOverride', { locale: 'es-ES' });
    await page.evaluateOnNewDocument(() => Object.defineProperty(navigator, 'language', { get: () => 'es-ES' }));

    // --- setup, in the computer's language
    await page.goto(ORIGIN + '/', { waitUntil: 'load' });
    await page.waitForSelector('[data-screen="start"]');
    await page.waitForFunction(() => document.querySelector('[data-test="firewall"]') && document.querySelector('[data-test="firewall"]').textContent, { polling: 100 });
    await noEnglish(page, 'start');
    // The join form names this device in Spanish, for a register and for a table's tablet.
    await page.click('[data-test="join-hub"]');
    await page.waitForSelector('[data-screen="start"] input[name="name"]');
    const deviceName = () => page.$eval('input[name="name"]', (el) => el.value);
    check('the join form names a register in Spanish', (await deviceName()) === es['start.register_2'], await deviceName());
    await page.select('select[name="kind"]', 'table');
    check('the join form names a table\'s tablet in Spanish', (await deviceName()) === es['common.table_tablet'], await deviceName());
    await noEnglish(page, 'join form');
    await page.reload({ waitUntil: 'load' });
    await page.waitForSelector('[data-test="become-hub"]');
    await page.click('[data-test="become-hub"]');
    await page.waitForSelector('[data-screen="setup"]', { timeout: 30000 });
    check('before setup, the setup screen speaks the computer\'s language', (await text(page, '[data-screen="setup"] h1')) === es['setup.title'] && (await page.$eval('[data-field="locale"]', (s) => s.value)) === 'es');
    await noEnglish(page, 'setup');
    // The time zone: the tz database's names, found by a part of the name.
    const zones = await page.$eval('[data-field="timezone"]', (input) => [...input.list.options].map((o) => o.value));
    check('the time zone field offers the tz database\'s names to search', zones.length > 300 && zones.includes('Europe/Madrid') && zones.includes('America/Mexico_City'), zones.length);
    await fill(page, '[data-field="timezone"]', 'America/Mexico_City');
    await page.type('[data-field="restaurantName"]', 'Casa Kelpo');
    await page.select('[data-field="currency"]', 'MXN');
    await fill(page, '[data-field="taxRates.0.rateBp"]', '16');
    await page.$$eval('[data-screen="setup"] label.check', (labels, wanted) => labels.find((l) => l.textContent === wanted).querySelector('input').click(), es['setup.tax_inclusive']);
    await page.type('[data-field="ownerName"]', 'Ana');
    await page.type('[data-field="ownerPin"]', '2468');
    await everySize(page, 'setup');
    // What cannot be changed afterwards is shown to confirm first, on the way back to the form;
    // an Enter there keeps the form and makes nothing.
    await page.click('[data-test="setup-submit"]');
    await page.waitForSelector('[data-test="setup-confirm"]');
    const chosen = await page.$$eval('[data-test="setup-confirm"] dd', (dds) => Object.fromEntries(dds.map((d) => [d.dataset.test, d.textContent])));
    const confirmFocus = await page.evaluate(() => document.activeElement.dataset.test);
    check('before the restaurant is made, its fixed choices are shown to confirm, the way back focused', JSON.stringify(chosen) === JSON.stringify({ 'chosen-restaurantName': 'Casa Kelpo', 'chosen-locale': 'Español', 'chosen-currency': `MXN — ${es['currency.MXN']}`, 'chosen-timezone': 'Mexico City · hora estándar central', 'chosen-taxInclusive': es['setup.tax_inclusive'] }) && (await text(page, '[data-test="setup-confirm"] p')) === es['setup.confirm_fixed'] && confirmFocus === 'confirm-no', { chosen, confirmFocus });
    await noEnglish(page, 'setup confirmation');
    for (const [width, height] of SIZES) {
      await page.setViewport({ width, height });
      const whole = await page.$$eval('[data-test="setup-confirm"] [data-test^="confirm-"]', (buttons) => buttons.every((b) => { const r = b.getBoundingClientRect(); return r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth && document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === b; }));
      // Each choice reads whole: no line of the list runs past its box (the zone once read "America/Mexico_C").
      const cut = await page.$$eval('[data-test="setup-confirm"] dd', (dds) => dds.filter((d) => d.scrollWidth > d.clientWidth + 1 || d.getBoundingClientRect().right > innerWidth).map((d) => d.textContent));
      check(`${width}×${height}: both answers of the setup confirmation are whole on screen, and every choice whole`, whole && cut.length === 0, cut);
      await shot(page, `setup-confirm-${width}x${height}`);
    }
    await page.setViewport({ width: 1280, height: 800 });
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-test="setup-confirm"]', { hidden: true });
    const notYet = await road.endpoint(ORIGIN).then((hub) => fetch(hub.url + '/setup', { headers: { authorization: `Bearer ${hub.token}` } })).then((r) => r.json());
    const backIn = await page.evaluate(() => document.activeElement.closest('form') !== null && document.activeElement.dataset.field);
    check('going back from the confirmation keeps the form as typed, puts the focus on its first field, and makes no restaurant', notYet.completed === false && backIn === 'restaurantName' && (await page.$eval('[data-field="restaurantName"]', (el) => el.value)) === 'Casa Kelpo', { notYet, backIn });
    await page.click('[data-test="setup-submit"]');
    await page.waitForSelector('[data-test="setup-confirm"] [data-test="confirm-yes"]');
    await page.click('[data-test="setup-confirm"] [data-test="confirm-yes"]');

    // --- sign-in, and the shift offered but not forced
    await page.waitForSelector('[data-screen="sign-in"] [data-test="staff-tile"]', { timeout: 20000 });
    check('the sign-in screen is in Spanish', (await text(page, '[data-screen="sign-in"] h1')) === 'Casa Kelpo — entrar');
    await noEnglish(page, 'sign-in');
    await page.click('[data-test="staff-tile"]');
    await page.waitForSelector('.pin-pad');
    await page.keyboard.type('2468');
    await page.waitForSelector('[data-screen="open-shift"] [data-test="shift-later"]', { timeout: 20000 });
    await noEnglish(page, 'open shift');
    await page.click('[data-test="shift-later"]');
    await page.waitForSelector('[data-test="no-shift"]:not([hidden]) [data-test="banner-open-shift"]');
    check('without a shift the register says so, with the button that opens one', (await text(page, '[data-test="no-shift"] span')) === es['shift.none_open']);
    const hub = await road.endpoint(ORIGIN);
    const location = (await fetch(hub.url + '/setup', { headers: { authorization: `Bearer ${hub.token}` } }).then((r) => r.json())).location;
    check('the restaurant is set up in Mexico: pesos, its zone, IVA 16 % included', location.currency === 'MXN' && location.timezone === 'America/Mexico_City' && location.taxInclusive === true, location);
    const owner = JSON.parse(await page.evaluate(() => localStorage.getItem('kelpo.session')));
    const call = (method, p, body) => road.api(hub, owner.token, method, p, body);

    // A second register window on the floor, which must follow the back office's changes.
    const register = await browser.newPage();
    await watch(register, 'register');
    // While `roadAway` is set the hub is out of reach: every socket opened closes at once.
    await register.evaluateOnNewDocument(() => {
      const Native = window.WebSocket;
      window.roadSockets = [];
      window.WebSocket = class extends Native {
        constructor(...given) {
          super(...given);
          window.roadSockets.push(this);
          if (window.roadAway) setTimeout(() => this.close(), 0);
        }
      };
    });
    await register.goto(ORIGIN + '/floor', { waitUntil: 'load' });
    await register.waitForSelector('[data-screen="floor"]');
    await register.evaluate(() => { window.roadMark = 'floor'; });
    await register.waitForFunction(() => document.querySelector('[data-test="live"]').classList.contains('on'), { timeout: 10000, polling: 100 });

    // --- the back office with no shift: the Floor section
    await page.bringToFront();
    await page.click('nav [data-path="/office"]');
    await page.click('.office-tabs [data-section="floor"]');
    await page.waitForSelector('[data-section="floor"] [data-test="add-area"]');
    await noEnglish(page, 'back office, empty floor');
    await page.type('[data-test="new-area-name"]', 'Comedor');
    await page.click('[data-test="add-area"]');
    await until(page, () => document.querySelectorAll('[data-test="area-row"]').length === 1);
    await page.type('[data-test="new-area-name"]', 'Terraza');
    await page.click('[data-test="add-area"]');
    await until(page, () => document.querySelectorAll('[data-test="area-row"]').length === 2);
    // A name over the limit (typing stops at it; a pasted one does not) is refused in words.
    await page.$eval('[data-test="new-area-name"]', (el) => { el.value = 'x'.repeat(41); });
    await page.click('[data-test="add-area"]');
    await until(page, () => !document.querySelector('[data-test="new-area-name"]').closest('label').querySelector('.field-error').hidden);
    check('an area name over the limit says the limit', (await errorBeside(page, '[data-test="new-area-name"]')) === 'Como mucho 40 caracteres', await errorBeside(page, '[data-test="new-area-name"]'));
    await fill(page, '[data-test="new-area-name"]', '');

    await until(register, () => document.querySelectorAll('[data-screen="floor"] [role="tab"]').length === 2);
    check('the register\'s floor shows the new areas live', (await areaTabs(register)).join() === 'Comedor,Terraza');

    // Tables of the first area; seats outside 1–50 are refused in words.
    const addTable = async (name, seats) => {
      const before = await page.$$eval('[data-test="table-row"]', (rows) => rows.length);
      await fill(page, '[data-test="new-table-name"]', name);
      await fill(page, '[data-test="new-table-seats"]', String(seats));
      await page.click('[data-test="add-table"]');
      await until(page, (n) => document.querySelectorAll('[data-test="table-row"]').length === n + 1, before);
    };
    await addTable('M1', 4);
    await addTable('M2', 2);
    await addTable('M3', 6);
    await fill(page, '[data-test="new-table-name"]', 'M4');
    await fill(page, '[data-test="new-table-seats"]', '0');
    await page.click('[data-test="add-table"]');
    await until(page, () => !document.querySelector('[data-test="new-table-seats"]').closest('label').querySelector('.field-error').hidden);
    check('seats outside the limits say them', (await errorBeside(page, '[data-test="new-table-seats"]')) === 'De 1 a 50 lugares', await errorBeside(page, '[data-test="new-table-seats"]'));
    await until(register, () => document.querySelectorAll('[data-screen="floor"] [data-test="table"]').length === 3);
    check('the register\'s floor shows the new tables live, in their order', (await floorOn(register)).join() === 'M1,M2,M3');

    // M3 up one place: the order changes on the register's floor too.
    await page.$$eval('[data-test="table-row"]', (rows) => rows[2].closest('tr').querySelector('[data-test="move-up"]').click());
    await until(register, () => [...document.querySelectorAll('[data-screen="floor"] [data-test="table"] .name')].map((n) => n.textContent).join() === 'M1,M3,M2');
    check('a table moved up shows in its new place on the register', (await floorOn(register)).join() === 'M1,M3,M2');
    // M2 moves to the terrace.
    const m2 = (await call('GET', '/floor')).tables.find((x) => x.name === 'M2');
    const terrace = (await call('GET', '/floor')).areas.find((a) => a.name === 'Terraza');
    await page.select(`[data-test="table-row"][data-table-id="${m2.id}"] [data-field="areaId"]`, terrace.id);
    await page.click(`[data-test="table-row"][data-table-id="${m2.id}"] button[type="submit"]`);
    await until(register, () => document.querySelectorAll('[data-screen="floor"] [data-test="table"]').length === 2);
    check('a table moved to another area leaves this area on the register', (await floorOn(register)).join() === 'M1,M3');
    // M3 is archived only after a question that names it.
    const m3 = (await call('GET', '/floor')).tables.find((x) => x.name === 'M3');
    await page.click(`[data-test="table-row"][data-table-id="${m3.id}"]`).catch(() => {});
    await page.$eval(`[data-test="table-row"][data-table-id="${m3.id}"]`, (f) => f.closest('tr').querySelector('[data-test="archive-table"]').click());
    await page.waitForSelector('[data-test="archive-confirm"]');
    check('archiving a table first asks, naming it', (await text(page, '[data-test="archive-confirm"] h2')) === '¿Archivar la mesa M3?');
    await noEnglish(page, 'archive question');
    await page.click('[data-test="confirm-no"]');
    check('a table is kept when the question is answered no', (await call('GET', '/floor')).tables.some((x) => x.id === m3.id));
    await page.$eval(`[data-test="table-row"][data-table-id="${m3.id}"]`, (f) => f.closest('tr').querySelector('[data-test="archive-table"]').click());
    await page.waitForSelector('[data-test="archive-confirm"]');
    await page.click('[data-test="confirm-yes"]');
    await until(register, () => document.querySelectorAll('[data-screen="floor"] [data-test="table"]').length === 1);
    check('an archived table leaves the register\'s floor', (await floorOn(register)).join() === 'M1');

    // --- two work areas, each with its printer
    const kitchenPrinter = await call('POST', '/printers', { name: 'Impresora cocina', kind: 'network', address: `127.0.0.1:${args['printer-port']}`, opensDrawer: true });
    const barPrinter = await call('POST', '/printers', { name: 'Impresora barra', kind: 'network', address: '127.0.0.1:9' });
    const drinks = await call('POST', '/categories', { name: 'Bebidas' });
    const agua = await call('POST', '/products', { categoryId: drinks.id, name: 'Agua', priceCents: 200 });
    const platos = await call('POST', '/categories', { name: 'Platos' });
    const enchiladas = await call('POST', '/products', { categoryId: platos.id, name: 'Enchiladas suizas con pollo y crema', priceCents: 150050 });
    await page.click('.office-tabs [data-section="menu"]');
    await page.click('.office-tabs [data-section="floor"]');
    await page.waitForSelector('[data-test="new-station"]');
    const addStation = async (name, printerName) => {
      const before = await page.$$eval('[data-test="station"]', (s) => s.length);
      await fill(page, '[data-test="new-station-name"]', name);
      await page.$$eval('[data-test="new-station"] label.check', (labels, p) => labels.find((l) => l.textContent === p).querySelector('input').click(), printerName);
      await page.click('[data-test="add-station"]');
      await until(page, (n) => document.querySelectorAll('[data-test="station"]').length === n + 1, before);
    };
    const stationsBefore = (await call('GET', '/stations')).length;
    await addStation('Cocina', 'Impresora cocina');
    await addStation('Barra', 'Impresora barra');
    const stations = await call('GET', '/stations');
    const cocina = stations.find((s) => s.name === 'Cocina');
    const barra = stations.find((s) => s.name === 'Barra');
    check('two work areas are made, each printing on its own printer', stations.length === stationsBefore + 2 && cocina.printerIds.join() === kitchenPrinter.id && barra.printerIds.join() === barPrinter.id, stations);
    // The bar makes the drinks, and is closed and opened again.
    await page.$$eval(`[data-test="station"][data-station-id="${barra.id}"] [data-test="station-makes"] label`, (labels) => labels.find((l) => l.textContent === 'Bebidas').querySelector('input').click());
    for (let i = 0; i < 50 && (await call('GET', '/menu')).categories.find((c) => c.id === drinks.id).stationId !== barra.id; i++) await new Promise((r) => setTimeout(r, 100));
    check('a category ticked under a work area is made there', (await call('GET', '/menu')).categories.find((c) => c.id === drinks.id).stationId === barra.id);
    await page.click(`[data-test="station"][data-station-id="${barra.id}"] [data-test="close-station"]`);
    await until(page, (id) => document.querySelector(`[data-test="station"][data-station-id="${id}"] [data-test="open-station"]`), barra.id);
    check('a work area closed shows closed', (await text(page, `[data-test="station"][data-station-id="${barra.id}"] [data-test="station-state"]`)) === 'Cerrada' && !(await call('GET', '/stations')).find((s) => s.id === barra.id).isOpen);
    await page.click(`[data-test="station"][data-station-id="${barra.id}"] [data-test="open-station"]`);
    await until(page, (id) => document.querySelector(`[data-test="station"][data-station-id="${id}"] [data-test="close-station"]`), barra.id);
    await noEnglish(page, 'back office, floor and work areas');
    await page.$eval('[data-test="stations"]', (e) => e.scrollIntoView());
    await everySize(page, 'office-floor');
    await register.bringToFront();
    await everySize(register, 'register-floor');

    // --- the drawer without a sale, from the register's Shift page
    await register.click('nav [data-path="/shift"]');
    await register.waitForSelector('[data-test="open-drawer"]');
    await register.click('[data-test="open-drawer"]');
    await register.waitForSelector('[data-test="drawer"]');
    await register.type('[data-test="drawer-reason"]', 'cambio');
    await noEnglish(register, 'open drawer');
    await everySize(register, 'drawer');
    const printedBefore = fs.existsSync(args.printed) ? fs.readFileSync(args.printed, 'utf8') : '';
    await register.click('[data-test="drawer-open"]');
    await register.waitForSelector('[data-test="drawer-opened"]');
    let printed = '';
    for (let i = 0; i < 50 && !printed.includes('1b700019fa'); i++) {
      printed = (fs.existsSync(args.printed) ? fs.readFileSync(args.printed, 'utf8') : '').slice(printedBefore.length);
      if (!printed.includes('1b700019fa')) await new Promise((r) => setTimeout(r, 100));
    }
    check('"Open drawer / No sale" sends the drawer\'s pulse to the printer that opens it', printed.includes('1b700019fa'), printed.slice(0, 80));
    const audit = await call('GET', '/audit?limit=5');
    const rows = audit;
    check('the drawer opened without a sale is in the audit log with its reason', rows.some((r) => r.action === 'drawer.opened' && JSON.stringify(r.details || {}).includes('cambio')), rows.slice(0, 2));

    // --- an order on M1 shows live; the shift opens from the bar
    const m1 = (await call('GET', '/floor')).tables.find((x) => x.name === 'M1');
    const order = await call('POST', '/orders', { type: 'dine_in', tableId: m1.id, lines: [{ productId: agua.id, quantity: 2 }] });
    await register.click('nav [data-path="/floor"]');
    await until(register, () => document.querySelector('[data-screen="floor"] [data-test="table"][data-occupied="true"]'));
    check('the register\'s floor shows the new order on its table', (await text(register, '[data-test="table"][data-occupied="true"] .state')).startsWith(`Pedido ${order.number}`) || (await text(register, '[data-test="table"][data-occupied="true"] .state')).includes(order.number));
    check('the register was never reloaded', (await register.evaluate(() => window.roadMark)) === 'floor');
    await register.click('[data-test="banner-open-shift"]');
    await register.waitForSelector('[data-screen="open-shift"]');
    check('the bar\'s button opens the shift screen, with no "not now" there', !(await register.$('[data-test="shift-later"]')));
    await register.type('[data-test="float"]', '100');
    await register.click('[data-test="open-shift"]');
    await register.waitForSelector('[data-screen="floor"]');
    await until(register, () => document.querySelector('[data-test="no-shift"]').hidden);
    check('with a shift open the bar no longer asks for one', await register.$eval('[data-test="no-shift"]', (b) => b.hidden));


    // --- every screen of the register and the back office, in Spanish
    const settle = () => new Promise((r) => setTimeout(r, 400));
    for (const path of ['/floor', '/menu', '/orders', '/requests', '/areas', '/shift']) {
      await register.click(`nav [data-path="${path}"]`);
      await register.waitForFunction((p) => location.pathname === p, { polling: 100 }, path);
      await settle();
      await noEnglish(register, `register ${path}`);
    }
    // A work area's kitchen board, in its own window, speaks the restaurant's language too.
    await register.click('nav [data-path="/areas"]');
    await register.waitForSelector('[data-test="open-area"]');
    await register.click('[data-test="open-area"]');
    const kitchenTarget = await browser.waitForTarget((target) => target.url().includes('/area?label='), { timeout: 10000 });
    const kitchen = await kitchenTarget.page();
    await watch(kitchen, 'kitchen');
    await kitchen.bringToFront();
    await kitchen.setViewport({ width: 1280, height: 800 });
    await kitchen.waitForSelector('[data-screen="kitchen"]');
    await settle();
    await noEnglish(kitchen, 'kitchen board');
    await everySize(kitchen, 'kitchen');
    await kitchen.close();
    // The board of every area names itself in Spanish, in its window's title too.
    await register.bringToFront();
    await register.click('[data-test="open-area-all"]');
    const allTarget = await browser.waitForTarget((target) => target !== kitchenTarget && target.url().includes('/area?label='), { timeout: 10000 });
    const allBoard = await allTarget.page();
    await watch(allBoard, 'kitchen, all areas');
    await allBoard.waitForSelector('[data-screen="kitchen"]');
    const boardTitle = await allBoard.title();
    check('the board of every area is titled in Spanish', boardTitle === `kelpo — ${es['floor.all_areas']}`, boardTitle);
    await noEnglish(allBoard, 'kitchen board, all areas');
    await allBoard.close();
    await register.bringToFront();
    await register.click('nav [data-path="/floor"]');
    await register.waitForSelector('[data-test="table"][data-occupied="true"]');
    await register.click('[data-test="table"][data-occupied="true"]');
    await register.waitForSelector('[data-test="pay"]');
    await settle();
    await noEnglish(register, 'the order on a table');
    await everySize(register, 'order');
    // A dish with no choices goes on the ticket at a tap, unsent.
    await register.click('[data-test="product"]');
    await settle();
    await noEnglish(register, 'the order with an unsent line');
    await register.click('[data-test="discount"]');
    await register.waitForSelector('[data-test="discount-dialog"]');
    await noEnglish(register, 'the discount');
    // A discount over 100 % says the limit in words.
    await register.type('[data-test="discount-value"]', '150');
    await register.type('[data-test="discount-dialog"] [data-test="reason"]', 'promo');
    await register.click('[data-test="discount-submit"]');
    await register.waitForFunction(() => { const d = document.querySelector('[data-test="discount-dialog"]'); return d && [...d.querySelectorAll('.field-error, .message')].some((e) => !e.hidden && e.textContent); }, { polling: 100 });
    const over = await register.$eval('[data-test="discount-dialog"]', (d) => [...d.querySelectorAll('.field-error, .message')].filter((e) => !e.hidden).map((e) => e.textContent).join(' | '));
    check('a discount over 100 % says "at most 100 %"', over.includes('Como mucho 100%'), over);
    await register.click('[data-test="discount-dialog"] [data-test="dialog-close"]');
    await register.click('[data-test="pay"]');
    await register.waitForSelector('[data-test="pay-dialog"]');
    await noEnglish(register, 'payment');
    await everySize(register, 'pay');
    await register.click('[data-test="pay-dialog"] [data-test="dialog-close"]');

    // --- the hub out of reach at 1024 px: the bar still fits with its "Más", and once the hub is
    // back the error and the missing total clear by themselves
    await register.setViewport({ width: 1024, height: 768 });
    await settle();
    await register.evaluate(() => { window.roadAway = true; window.roadSockets.forEach((s) => s.close()); });
    await register.setOfflineMode(true);
    await until(register, () => !document.querySelector('[data-test="live"]').classList.contains('on'));
    await register.click(`[data-screen="order"] [data-category-id="${drinks.id}"]`);
    await register.click(`[data-screen="order"] [data-product-id="${agua.id}"]`);
    await until(register, () => [...document.querySelectorAll('[data-screen="order"] .message.error')].some((m) => !m.hidden && m.textContent));
    await settle();
    const away = await register.evaluate(() => {
      const more = document.querySelector('[data-test="more"]').getBoundingClientRect();
      return { bar: document.querySelector('.topbar').scrollWidth, width: innerWidth, more: !document.querySelector('[data-test="more"]').hidden && more.left >= 0 && more.right <= innerWidth, total: Boolean(document.querySelector('[data-test="total"]')) };
    });
    // A pixel over is the rounding of widths in fractions of a pixel, not a control cut off.
    check('without the hub at 1024 px the top bar fits the screen with "Más" in view', away.bar <= away.width + 1 && away.more, away);
    await shot(register, 'order-hub-away-1024x768');
    await noEnglish(register, 'the order without the hub');
    await register.setOfflineMode(false);
    await register.evaluate(() => { window.roadAway = false; });
    const clearedAlone = await register.waitForFunction(() => document.querySelector('[data-test="live"]').classList.contains('on') && document.querySelector('[data-test="total"]') &&
      ![...document.querySelectorAll('[data-screen="order"] .message.error')].some((m) => !m.hidden && m.textContent), { timeout: 20000, polling: 100 }).then(() => true, () => false);
    check('once the hub is back the error clears and the total shows, with no tap', clearedAlone, await register.evaluate(() => [...document.querySelectorAll('[data-screen="order"] .message')].map((m) => m.textContent)));
    await shot(register, 'order-hub-back-1024x768');
    // The paper writes the total as the screen does.
    const onScreen = ((await text(register, '[data-test="total"]')).match(/\$[\d,.]+$/) || [''])[0];
    const paperBefore = fs.existsSync(args.printed) ? fs.readFileSync(args.printed, 'utf8') : '';
    await register.click('[data-test="print-bill"]');
    let paper = '';
    for (let i = 0; i < 100 && !paper.includes(onScreen); i++) {
      const jobs = (fs.existsSync(args.printed) ? fs.readFileSync(args.printed, 'utf8') : '').slice(paperBefore.length).split('\n').filter(Boolean);
      paper = jobs.map((job) => Buffer.from(job, 'hex').toString('latin1')).join('\n');
      if (!paper.includes(onScreen)) await new Promise((r) => setTimeout(r, 100));
    }
    check('the bill on paper writes the total as the screen does, "$8.00"', onScreen === '$8.00' && paper.includes('$8.00'), [onScreen, paper.slice(0, 400)]);

    // --- a phone: a long dish's name never runs under its price; the Menú cards and the orders'
    // totals stay inside the screen (a takeaway for a named guest, of a hundred enchiladas)
    const takeaway = await call('POST', '/orders', { type: 'takeout', customer: { name: 'María Guadalupe Hernández' }, lines: [{ productId: enchiladas.id, quantity: 100 }] });
    await register.setViewport({ width: 390, height: 844 });
    await settle();
    await register.click(`[data-screen="order"] [data-category-id="${platos.id}"]`);
    await register.click(`[data-screen="order"] [data-product-id="${enchiladas.id}"]`);
    await until(register, () => { const lines = [...document.querySelectorAll('[data-test="ticket-line"]')]; return lines.some((l) => l.textContent.includes('Enchiladas')) && lines.every((l) => l.querySelector('.amount').textContent); });
    const clash = await register.evaluate(() => {
      const meets = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
      return [...document.querySelectorAll('[data-test="ticket-line"]')].flatMap((line) => {
        const name = line.querySelector('.line-name').getBoundingClientRect();
        const side = [...line.querySelectorAll('.amount, .line-state, .line-controls')].map((e) => e.getBoundingClientRect());
        const out = line.getBoundingClientRect().right > innerWidth + 0.5;
        return side.some((r) => meets(name, r)) || out ? [line.querySelector('.line-name').textContent] : [];
      });
    });
    check('on a phone no line\'s name runs under its price or off the screen', clash.length === 0, clash);
    // A note after an action ("Cuenta impresa") never lies over Send and Pay, pinned at the bottom.
    // The note comes from the interface's own module, so the unsent lines stay as they are.
    await register.evaluate(() => import('/assets/components/toast.js').then((m) => { m.toast('Cuenta impresa'); }));
    await register.waitForSelector('#toasts .toast');
    const covered = await register.evaluate(() => {
      const meets = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
      const notes = [...document.querySelectorAll('#toasts .toast')].map((t) => t.getBoundingClientRect());
      return ['send', 'pay'].filter((name) => { const button = document.querySelector(`[data-test="${name}"]`); return button && notes.some((n) => meets(n, button.getBoundingClientRect())); });
    });
    check('on a phone a note never lies over Send and Pay', covered.length === 0, covered);
    await shot(register, 'order-phone-390x844');
    const cutOff = (selector) => register.evaluate((s) => [...document.querySelectorAll(s)].filter((e) => { const r = e.getBoundingClientRect(); return r.width && (r.left < -0.5 || r.right > innerWidth + 0.5); }).map((e) => e.textContent), selector);
    await register.evaluate(() => document.querySelector('nav [data-path="/menu"]').click());
    // The unsent lines are kept for later.
    await register.waitForSelector('[data-test="draft-leave"] [data-test="confirm-no"]');
    await register.click('[data-test="draft-leave"] [data-test="confirm-no"]');
    await register.waitForSelector('[data-screen="menu"] [data-test="product"]');
    await register.click(`[data-screen="menu"] [data-category-id="${platos.id}"]`).catch(() => {});
    await settle();
    const menuCut = await cutOff('[data-screen="menu"] [data-test="product"], [data-screen="menu"] [data-test="product"] .price');
    check('on a phone every Menú card is inside the screen', menuCut.length === 0, menuCut);
    await shot(register, 'menu-phone-390x844');
    await register.evaluate(() => document.querySelector('nav [data-path="/orders"]').click());
    await register.waitForSelector('[data-test="order-row"]');
    await settle();
    const ordersCut = await cutOff('[data-test="order-row"], [data-test="order-row"] > *');
    const squeezed = await register.$$eval('[data-test="order-row"] .grow', (names) => names.filter((n) => n.getBoundingClientRect().width < 160).map((n) => n.textContent));
    check('on a phone every order\'s total is inside the screen, beside a readable name', ordersCut.length === 0 && squeezed.length === 0, [ordersCut, squeezed]);
    await shot(register, 'orders-phone-390x844');
    await register.setViewport({ width: 1280, height: 800 });
    await page.bringToFront();
    // The takeaway of a hundred enchiladas is paid by card: $150,050.00 charged, IVA included, so
    // $129,353.45 net (150,050.00 / 1.16, to the cent).
    await call('POST', `/orders/${takeaway.id}/payments`, { method: 'card', amountCents: takeaway.totalCents, reference: 'T-100' });
    check('the takeaway is charged $150,050.00, IVA included', takeaway.totalCents === 15005000, takeaway.totalCents);
    await page.click('nav [data-path="/office"]');
    for (const key of ['menu', 'floor', 'inventory', 'shifts', 'reports', 'staff', 'devices', 'printers', 'backups', 'plugins', 'updates']) {
      await page.click(`.office-tabs [data-section="${key}"]`);
      await page.waitForSelector(`[data-section="${key}"] .panel, [data-section="${key}"] .tabs`);
      await settle();
      await noEnglish(page, `back office: ${key}`);
      if (key === 'reports') {
        // The tiles say which figure was charged and which is net; the chart says it adds net.
        const tiles = await page.$$eval('[data-section="reports"] .figure', (figures) => Object.fromEntries(figures.map((f) => [f.dataset.test || f.querySelector('.label').textContent, [f.querySelector('.label').textContent, f.querySelector('.value').textContent]])));
        const captions = await page.$$eval('[data-section="reports"] [data-test="chart"] figcaption', (c) => c.map((x) => x.textContent));
        check('the dashboard names the charged total and the net one, in pesos', JSON.stringify(tiles['today-total']) === JSON.stringify([es['report.charged_with_tax'], '$150,050.00']) &&
          JSON.stringify(tiles['today-net']) === JSON.stringify([es['report.net_sales_before_tax'], '$129,353.45']), tiles);
        check('each chart says it adds net sales before tax', captions.length === 2 && captions.every((c) => c.startsWith('Ventas netas') && c.endsWith('sin impuestos')), captions);
        for (const [width, height] of SIZES) {
          await page.setViewport({ width, height });
          await settle();
          const clipped = await page.$$eval('[data-section="reports"] svg.chart', (charts) => charts.flatMap((svg) => {
            const box = svg.getBoundingClientRect();
            return [...svg.querySelectorAll('text.axis')].filter((t) => t.getBoundingClientRect().left < box.left - 0.5).map((t) => t.textContent);
          }));
          check(`at ${width}×${height} no label of a chart's axis is cut at the left`, clipped.length === 0, clipped);
          await page.$eval('[data-section="reports"] [data-test="chart"]', (c) => c.scrollIntoView());
          await shot(page, `dashboard-${width}x${height}`);
        }
        await page.setViewport({ width: 1280, height: 800 });
        for (const view of await page.$$eval('[data-section="reports"] [role="tab"][data-view]', (tabs) => tabs.map((b) => b.dataset.view))) {
          await page.click(`[data-section="reports"] [role="tab"][data-view="${view}"]`);
          await settle();
          await noEnglish(page, `back office: reports, ${view}`);
        }
        await everySize(page, 'reports');
      }
      if (key === 'inventory') {
        await page.type('[data-test="ingredient-name"]', 'Cebolla');
        await page.click('[data-test="add-ingredient"]');
        await page.waitForSelector('[data-test="edit-ingredient"]');
        await page.click('[data-test="edit-ingredient"]');
        await page.waitForSelector('[data-test="save-ingredient"]');
        await settle();
        await noEnglish(page, 'back office: an ingredient changed');
        const units = await page.$$eval('[data-test="ingredient-unit"] option', (options) => options.map((o) => o.textContent));
        check('the units are named in Spanish', units.join('|') === ['unit.grams', 'unit.millilitres', 'unit.pieces'].map((k) => es[k]).join('|'), units);
      }
      if (key === 'staff') {
        await page.click('[data-test="edit-staff"]');
        await page.waitForSelector('[data-test="staff-name"]');
        await settle();
        await noEnglish(page, 'back office: a person changed');
        const details = await page.$$eval('[data-test="audit"] td', (cells) => cells.map((c) => c.textContent).filter((c) => /\b\w+: /.test(c)));
        check('the audit log names its details in Spanish', details.length > 0 && !details.some((d) => /\b(name|role|reason|amount|method|stationId|whenClosed): /.test(d)), details);
      }
      if (key === 'devices') {
        await page.click('[data-test="show-code"]');
        await page.waitForSelector('[data-test="pairing-code"]');
        await settle();
        await noEnglish(page, 'back office: a pairing code');
        const captions = await page.$$eval('[data-test="pairing-qr"] figcaption', (c) => c.map((x) => x.textContent));
        check('the pairing code\'s addresses say "puerto"', captions.every((c) => c.includes(' puerto ')), captions);
        await page.click('[data-test="stop-code"]');
      }
    }
    // A new product with a second size, a recipe line and a choice group with an option.
    await page.click('.office-tabs [data-section="menu"]');
    await page.waitForSelector('[data-test="new-product"]');
    await page.click('[data-test="new-product"]');
    await page.waitForSelector('[data-test="add-size"]');
    // On one size, the recipe's amounts are headed as amounts, and every number of a choice
    // group and of its option says over it what it is.
    await page.click('[data-test="add-line"]');
    await page.click('[data-test="add-group"]');
    await page.waitForSelector('[data-test="add-option"]');
    await page.click('[data-test="add-option"]');
    await settle();
    const heads = await page.$$eval('[data-screen="product-editor"] .cells.muted span', (s) => s.map((x) => x.textContent));
    check('a one-size recipe heads its amounts "Cantidad", not "Precio"', heads.includes('Cantidad') && !heads.includes('Precio'), heads);
    const bare = await page.$$eval('[data-test="group"] input[inputmode]', (inputs) => inputs.filter((i) => { const l = i.closest('label.captioned'); return !l || !l.querySelector('.caption').textContent.trim(); }).map((i) => i.dataset.field));
    check('every number of a choice group and its option is captioned with its meaning', bare.length === 0, bare);
    await page.click('[data-test="add-size"]');
    await settle();
    await noEnglish(page, 'back office: a new product');
    await page.click('[data-test="back-to-menu"]');
    // --- a table's tablet, in Spanish: joined with the pairing code, put at M1 by a manager's
    // PIN, the guests' order readable at every size, and the neutral word once it is revoked
    const pairing = await call('POST', '/devices/pairing-code');
    const tablet = await browser.newPage();
    await watch(tablet, 'tablet');
    const tabletCdp = await tablet.target().createCDPSession();
    await tabletCdp.send('Emulation.setLocaleOverride', { locale: 'es-MX' });
    await tablet.evaluateOnNewDocument(() => Object.defineProperty(navigator, 'language', { get: () => 'es-MX' }));
    await tablet.goto(TABLET + '/', { waitUntil: 'load' });
    await tablet.waitForSelector('[data-test="join-hub"]');
    await tablet.click('[data-test="join-hub"]');
    await tablet.waitForSelector('input[name="address"]');
    await tablet.type('input[name="address"]', `127.0.0.1:${pairing.port}`);
    await tablet.type('input[name="code"]', pairing.code);
    await tablet.select('select[name="kind"]', 'table');
    await tablet.click('form button[type="submit"]');
    await tablet.waitForSelector('[data-screen="tablet"] [data-test="tablet-unassigned"]', { timeout: 30000 });
    await noEnglish(tablet, 'tablet at no table');
    await tablet.click('[data-test="tablet-staff"]');
    await tablet.waitForSelector('[data-test="tablet-manager"] .pin-pad');
    await noEnglish(tablet, 'tablet, a manager\'s PIN');
    await tablet.keyboard.type('2468');
    await tablet.keyboard.press('Enter');
    await tablet.waitForSelector(`[data-test="move-to"][data-table-id="${m1.id}"]`, { timeout: 10000 });
    await noEnglish(tablet, 'tablet, its tables');
    await tablet.click(`[data-test="move-to"][data-table-id="${m1.id}"]`);
    await tablet.waitForSelector(`[data-screen="tablet"] [data-category-id="${platos.id}"]`, { timeout: 10000 });
    await tablet.click(`[data-screen="tablet"] [data-category-id="${platos.id}"]`);
    await tablet.click(`[data-screen="tablet"] [data-product-id="${enchiladas.id}"]`);
    await tablet.click(`[data-screen="tablet"] [data-category-id="${drinks.id}"]`);
    await tablet.click(`[data-screen="tablet"] [data-product-id="${agua.id}"]`);
    await until(tablet, () => document.querySelectorAll('[data-test="guest-line"]').length === 2);
    check('the guests\' order adds up in pesos as the receipt writes them', (await text(tablet, '[data-test="guest-sum"]')) === '$1,502.50', await text(tablet, '[data-test="guest-sum"]'));
    await noEnglish(tablet, 'tablet, the guests\' order');
    for (const [width, height] of SIZES) {
      await tablet.setViewport({ width, height });
      await settle();
      await road.openGuestCart(tablet);
      const unreadable = await tablet.evaluate(() => {
        const meets = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
        return [...document.querySelectorAll('[data-test="guest-line"]')].flatMap((line) => {
          const name = line.querySelector('.dish').getBoundingClientRect();
          const others = [...line.querySelectorAll('.amount, .step, .qty')].map((e) => e.getBoundingClientRect());
          // The name's column, not the name: a short name is narrow and still reads whole.
          return line.querySelector('.grow').getBoundingClientRect().width < 120 || others.some((r) => meets(name, r)) || line.getBoundingClientRect().right > innerWidth + 0.5 ? [line.querySelector('.dish').textContent] : [];
        });
      });
      check(`at ${width}×${height} each of the guests' dishes reads whole, clear of its price and steps`, unreadable.length === 0, unreadable);
      await shot(tablet, `tablet-order-${width}x${height}`);
    }
    const device = (await call('GET', '/devices')).find((d) => d.kind === 'table');
    await call('DELETE', `/devices/${device.id}`);
    await tablet.waitForSelector('[data-test="tablet-lost"]', { timeout: 15000 });
    await noEnglish(tablet, 'tablet, revoked');
    await everySize(tablet, 'tablet-revoked');
    await tablet.close();
    await page.bringToFront();

    // --- closing the shift: the last look, the way to the open order, then the Z
    await page.bringToFront();
    await page.click('.office-tabs [data-section="shifts"]');
    await page.waitForSelector('[data-test="counted-cash"]');
    await page.type('[data-test="counted-cash"]', '98');
    await page.click('[data-test="close-shift"]');
    await page.waitForSelector('[data-test="close-confirm"]');
    const look = await page.$eval('[data-test="close-confirm"]', (d) => ['close-expected', 'close-counted', 'close-difference-label', 'close-difference'].map((k) => d.querySelector(`[data-test="${k}"]`).textContent.replace(/\s/g, ' ')).concat(d.querySelector('[data-test="close-open-orders"]').dataset.count));
    check('closing first shows the expected cash, the count, the shortfall named as one and the open order', look.join('|') === '$100.00|$98.00|Faltan|$2.00|1', look);
    await noEnglish(page, 'closing the shift');
    await everySize(page, 'close-confirm');
    await page.click('[data-test="close-confirm-orders"]');
    await page.waitForSelector('[data-screen="orders"], [data-test="orders-open"]');
    check('the way to the open orders leaves the shift open', (await call('GET', '/shifts/current')).shift !== null);
    await page.click('nav [data-path="/office"]');
    await page.click('.office-tabs [data-section="shifts"]');
    await page.waitForSelector('[data-test="counted-cash"]');
    await page.type('[data-test="counted-cash"]', '98');
    await page.click('[data-test="close-shift"]');
    await page.waitForSelector('[data-test="close-confirm-yes"]');
    await page.click('[data-test="close-confirm-yes"]');
    await page.waitForSelector('[data-test="z-report"]');
    await until(register, () => !document.querySelector('[data-test="no-shift"]').hidden);
    check('after the Z the register says a shift must be opened, with its button', Boolean(await register.$('[data-test="no-shift"]:not([hidden]) [data-test="banner-open-shift"]')));

    // --- the audit log reads as sentences in pesos: the Z, a discount on the order still open
    // and the drawer, with the order by its number and never an id, a cent or an action's name
    await call('POST', `/orders/${order.id}/discounts`, { kind: 'percent', value: 1000, reason: 'Cliente frecuente' });
    await page.click('.office-tabs [data-section="staff"]');
    await page.waitForSelector('[data-test="audit"] tbody tr[data-action="order.discount"]');
    const said = await page.$$eval('[data-test="audit"] tbody tr', (rows) => rows.map((r) => [r.dataset.action, r.cells[2].textContent]));
    const sentence = (action) => (said.find(([a]) => a === action) || [])[1];
    check('the audit log says the Z in pesos', sentence('shift.closed') === 'Cerró el turno 1: contó $98.00, se esperaban $100.00 (Faltan $2.00)', said);
    check('the audit log says the discount with its order\'s number', sentence('order.discount') === `Descuento de 10% en el pedido ${order.number} — motivo: Cliente frecuente`, said);
    check('the audit log says the drawer opened without a sale', sentence('drawer.opened') === 'Abrió el cajón sin venta — motivo: cambio', said);
    const raw = said.filter(([, s]) => /Cents|[{}"]|\b[a-z]+\.[a-z_]+\b|[0-9a-f]{8}-[0-9a-f]{4}|_/.test(s));
    check('no audit row shows an id, a cent, a JSON or an action\'s name', said.length >= 3 && raw.length === 0, raw);
    await noEnglish(page, 'the audit log');
    await everySize(page, 'audit');
    check('no console errors or policy violations', problems.length === 0, problems);
    console.log(`walked in Spanish: ${walked.join(', ')}`);
  } finally {
    await browser.close();
  }
}

road.runRoad(main, problems);
