// The back office's road in Debian's chromium through puppeteer-core: the owner sets the
// restaurant up, opens the shift, adds and archives a tax rate, backs up, adds a receipt printer
// for a work area and a counter printer that gets a test page (one that does not answer, and
// the Bluetooth search without a radio, are refused in words), and tries to link the online
// plugin with its service out of reach; a manager then adds and edits ingredients, buys stock
// twice (the weighted cost shown), counts, records waste, sees another device's delivery on the
// open list, makes a category and a product with two sizes, a recipe line and a choice group
// (its cost per size from the recipe) while another window's register menu shows it as it is
// saved, gives it a photo, takes it off sale and back, duplicates it, reads today's figures,
// the sales report (and downloads its CSV), food cost, usage and stock after a sale, adds a
// person and changes their PIN (both in the audit log), sees another device's new person on the
// open list, pairs a table tablet and revokes it, takes cash out and closes the shift into the
// Z report. A cashier is not offered the back office. Last, the owner restores the first
// backup: the app restarts at its address and serves the data of the backup. Any console
// error or policy violation fails the run.
'use strict';
const fs = require('fs');
const path = require('path');
const https = require('https');
const crypto = require('crypto');
const { execFileSync } = require('child_process');
const { args, check } = require('../peers/peer_checks.cjs');
const road = require('./app_road_lib.cjs');

const ORIGIN = args.url.replace(/\/$/, '');

// The refusals the road asks for: the product saved without a name (422), the app commands
// this build answers with an error (400 from the bridge), the Bluetooth search on a machine
// without a radio (503), a test page to a printer that does not answer (503) and the plugin's
// connect with its service out of reach (502). While the app restarts for the restore, the old
// page loses its host: its failed loads and socket retries are expected then too. The page comes
// back at its own address, whose storage still holds the session of the data before the restore:
// the restored hub refuses it once (401 on the current session) and the page asks for a sign-in.
let restarting = false;
let afterRestore = false;
function expected(text, url) {
  const status = road.failedStatus(text);
  if (restarting && /net::ERR_|WebSocket connection/.test(text)) return true;
  if (afterRestore && status === '401' && url.endsWith('/sessions/current')) return true;
  return status === '422' || (status === '400' && url.includes('/__bridge/')) ||
    (status === '503' && /\/printers\/(bluetooth|[^/]+\/test)$/.test(url)) ||
    (status === '502' && url.endsWith('/plugins/kelpo_online/connect'));
}
const { problems, refusals, watch } = road.watcher(expected);
const screenshot = road.screenshots(args.artifacts);
const { text } = road;

// Types into an input after emptying it, so the page hears every keystroke.
async function fill(page, selector, value) {
  await page.$eval(selector, (el) => {
    el.value = '';
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await page.type(selector, value);
}
// The first shown message line under `scope` that reads other than `before`, once there is one.
async function nextMessage(page, scope, before = '') {
  const find = (els, before) => (els.find((m) => !m.hidden && m.textContent !== before) || {}).textContent;
  await page.waitForFunction((scope, before) => [...document.querySelectorAll(`${scope} .message`)].some((m) => !m.hidden && m.textContent !== before), {}, scope, before);
  return page.$$eval(`${scope} .message`, find, before);
}
const visibleError = (page, scope, field) => page.$eval(`${scope} [data-error-for="${field}"]`, (el) => (el.hidden ? '' : el.textContent));
const rowOf = (page, table, name) => page.$$eval(`[data-test="${table}"] tbody tr`, (rows, name) => {
  const row = rows.find((r) => r.cells[0].textContent.trim() === name);
  return row ? [...row.cells].map((c) => c.textContent.trim()) : null;
}, name);
const section = async (page, key, ready) => {
  await page.click(`.office-tabs [data-section="${key}"]`);
  await page.waitForSelector(ready);
};

// At a phone's width every office section offered to the one signed in shows its lists whole,
// each row's actions in view without scrolling sideways; `expected` sections must have such
// actions.
async function listsAt390(register, who, expected) {
  // A page of its own at a phone's size, signed in as the register is (they share the browser's
  // storage), so the register's page keeps its own size and state.
  const page = await register.browser().newPage();
  await page.setViewport({ width: 390, height: 844 });
  await page.goto(new URL('/office', register.url()).href, { waitUntil: 'domcontentloaded' });
  await page.waitForSelector('.office-tabs');
  const lists = {};
  for (const key of await page.$$eval('.office-tabs [data-section]', (tabs) => tabs.map((b) => b.dataset.section))) {
    await section(page, key, `.office-body [data-section="${key}"]`);
    // Loaded: its list drawn (or said empty), or nothing left saying it is loading ("…").
    await page.waitForFunction((k) => { const s = document.querySelector(`.office-body [data-section="${k}"]`); return s && s.querySelector('.panel') && (s.querySelector('table.data, p.empty') || !/…/.test(s.innerText)); }, { timeout: 20000, polling: 250 }, key).catch(() => {});
    lists[key] = await page.$eval(`.office-body [data-section="${key}"]`, (s) => {
      // The lists whose rows have actions; a list of figures alone may scroll sideways.
      const tables = [...s.querySelectorAll('table.data')].filter((tb) => tb.checkVisibility() && tb.querySelector('td button'));
      const wide = tables.filter((tb) => tb.scrollWidth > tb.clientWidth + 1).length;
      const actions = tables.flatMap((tb) => [...tb.querySelectorAll('button')].filter((b) => b.checkVisibility()));
      const out = actions.filter((b) => { const r = b.getBoundingClientRect(); return r.left < 0 || r.right > innerWidth + 0.5 || r.width === 0; }).map((b) => b.textContent.trim());
      return { tables: tables.length, actions: actions.length, wide, out, page: document.documentElement.scrollWidth <= innerWidth };
    });
    await screenshot(page, `office-${key}-390x844`);
  }
  const withActions = Object.entries(lists).filter(([, l]) => l.actions > 0).map(([k]) => k);
  check(`at 390×844 every office list ${who} sees fits the screen with each row's actions in view (${expected.join(', ')} among them)`, expected.every((k) => withActions.includes(k)) && Object.values(lists).every((l) => l.wide === 0 && l.out.length === 0 && l.page), lists);
  await page.close();
}

async function signIn(page, staffId, pin) {
  await page.waitForSelector(`[data-test="staff-tile"][data-staff-id="${staffId}"]`);
  await page.click(`[data-test="staff-tile"][data-staff-id="${staffId}"]`);
  await page.waitForSelector('.pin-pad');
  await page.keyboard.type(pin);
}

// A new device's pairing request. The test trusts the hub's own certificate without pinning it:
// the pinning is the pairing tests' subject, not this road's.
function pairOverTls(port, body) {
  return new Promise((resolve) => {
    const request = https.request({ host: '127.0.0.1', port, path: '/api/v1/pair', method: 'POST', rejectUnauthorized: false, headers: { 'content-type': 'application/json' } }, (response) => {
      let text = '';
      response.on('data', (chunk) => (text += chunk));
      response.on('end', () => resolve({ status: response.statusCode, text }));
    });
    request.on('error', (error) => resolve({ status: 0, text: error.message }));
    request.end(JSON.stringify(body));
  });
}

// Every QR code Debian's zbarimg reads in a PNG, sorted; none when it reads nothing.
function decodeQr(file) {
  try {
    return execFileSync('zbarimg', ['--raw', '-q', '-Sdisable', '-Sqrcode.enable', file]).toString().split('\n').filter(Boolean).sort();
  } catch (error) {
    return [];  // zbarimg exits 4 when it finds no code
  }
}
// The texts the pairing panel must show as QR codes, written here from the hub's answer and its
// certificate file: one per LAN address, "kelpo://pair?h=<host:port>&fp=<fingerprint>&c=<code>".
function expectedPairingTexts(answer) {
  return answer.addresses.map((a) => `kelpo://pair?h=${a.includes(':') ? `[${a}]` : a}:${answer.port}&fp=${answer.fingerprint}&c=${answer.code}`).sort();
}
// Shows a new pairing code from the panel and answers the hub's answer to it.
async function showPairingCode(page) {
  const answered = page.waitForResponse((r) => r.url().endsWith('/devices/pairing-code') && r.request().method() === 'POST');
  await page.click('[data-test="show-code"]');
  const answer = await (await answered).json();
  await page.waitForFunction((code) => (document.querySelector('[data-test="pairing-code"]') || {}).textContent === code, {}, answer.code);
  return answer;
}
// Screenshots the pairing panel at each of the three screen sizes and reads its QR codes back.
async function checkPairingQr(page, answer, what) {
  const wanted = expectedPairingTexts(answer);
  for (const [width, height] of [[1024, 768], [1280, 800], [390, 844]]) {
    await page.setViewport({ width, height });
    const panel = await page.evaluateHandle(() => document.querySelector('[data-test="pairing-code"]').closest('.panel') || document.querySelector('[data-test="pairing-code"]').parentElement);
    await panel.evaluate((el) => el.scrollIntoView({ block: 'start' }));
    const file = path.join(args.artifacts, `pairing-qr-${what.replace(/\W+/g, "-")}-${width}x${height}.png`);
    await panel.screenshot({ path: file });
    const read = decodeQr(file);
    check(`${what}: at ${width}×${height} the pairing panel's QR codes read exactly the pairing texts, one per address`, read.length > 0 && JSON.stringify(read) === JSON.stringify(wanted), { read, wanted });
  }
  await page.setViewport({ width: 1280, height: 800 });
}

async function main() {
  const { browser, cdp } = await road.openBrowser({ chromium: args.chromium, profile: args.profile, origin: ORIGIN, problems });
  try {
    const downloads = path.join(args.artifacts, 'downloads');
    fs.mkdirSync(downloads, { recursive: true });
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    const page = await browser.newPage();
    await watch(page, 'main');
    const started = Date.now();

    // --- the owner makes this PC the hub, sets up the restaurant and opens the shift
    await page.goto(ORIGIN + '/', { waitUntil: 'load' });
    await page.waitForSelector('[data-screen="start"]');
    check('the window policy is in force on the page', (await road.policyHolds(page)) === 'img-src');
    await page.click('[data-test="become-hub"]');
    await page.waitForSelector('[data-screen="setup"]', { timeout: 30000 });
    await page.type('[data-field="restaurantName"]', 'Casa Kelpo');
    await page.select('[data-field="currency"]', 'EUR');
    await fill(page, '[data-field="timezone"]', 'Europe/Madrid');
    await fill(page, '[data-field="taxRates.0.rateBp"]', '10');
    await page.type('[data-field="ownerName"]', 'Ana');
    await page.type('[data-field="ownerPin"]', '2468');
    await page.click('[data-test="setup-submit"]');
    await page.waitForSelector('[data-test="setup-confirm"] [data-test="confirm-yes"]');
    await page.click('[data-test="setup-confirm"] [data-test="confirm-yes"]');
    await page.waitForSelector('[data-screen="sign-in"] [data-test="staff-tile"]', { timeout: 20000 });
    await page.click('[data-test="staff-tile"]');
    await page.waitForSelector('.pin-pad');
    await page.keyboard.type('2468');
    await page.waitForSelector('[data-screen="open-shift"]', { timeout: 20000 });
    await page.type('[data-test="float"]', '100');
    await page.click('[data-test="open-shift"]');
    await page.waitForSelector('[data-screen="floor"]');

    const hub = await road.endpoint(ORIGIN);
    const owner = JSON.parse(await page.evaluate(() => localStorage.getItem('kelpo.session')));
    const marta = await road.api(hub, owner.token, 'POST', '/staff', { name: 'Marta', role: 'manager', pin: '1357' });

    // The owner's back office has the tax rates; the manager's will not.
    await page.click('nav [data-path="/office"]');
    await page.waitForSelector('[data-screen="office"] [data-test="tax-rates"]');
    check('the owner is offered the tax rates, with the default marked', (await text(page, '[data-test="tax-rates"] tbody')).includes('Default'));
    // A second tax rate, not the default, and archived again.
    await page.type('[data-section="menu"] form [data-field="rateBp"]', '5');
    await page.$eval('[data-section="menu"] form [data-field="rateBp"]', (el) => el.closest('form').querySelector('[data-field="name"]').focus());
    await page.keyboard.type('Reducido');
    await page.$eval('[data-section="menu"] form [data-field="rateBp"]', (el) => el.closest('form').querySelector('button[type="submit"]').click());
    await page.waitForFunction(() => document.querySelectorAll('[data-test="tax-rates"] tbody tr').length === 2);
    const rates = await page.$$eval('[data-test="tax-rates"] tbody tr', (rows) => rows.map((r) => [...r.cells].slice(0, 3).map((c) => c.textContent).join(' ')));
    check('the new rate is listed beside the default one', rates.join('|') === 'IVA 10 Default|Reducido 5 Make default', rates);
    await page.$$eval('[data-test="tax-rates"] tbody tr', (rows) => rows[1].querySelector('button.danger').click());
    await page.waitForFunction(() => document.querySelectorAll('[data-test="tax-rates"] tbody tr').length === 1);

    // The owner backs up now and sees the snapshot listed.
    await section(page, 'backups', '[data-test="backup-now"]');
    await page.click('[data-test="backup-now"]');
    await page.waitForSelector('[data-test="backups"] tbody tr');
    check('a backup made now is listed', (await page.$$('[data-test="backups"] tbody tr')).length === 1);
    const firstBackup = await text(page, '[data-test="backups"] tbody tr td');
    await screenshot(page, 'owner-backups');

    // The owner adds a receipt printer, sends the grill's tickets to it, and sees the receipt's
    // header in the preview as it is typed.
    await section(page, 'printers', '[data-test="add-printer"]');
    await page.type('[data-section="printers"] [data-field="name"]', 'Caja');
    await page.select('[data-section="printers"] [data-field="kind"]', 'network');
    await page.type('[data-section="printers"] [data-field="address"]', '127.0.0.1:9');
    await page.click('[data-test="add-printer"]');
    await page.waitForFunction(() => [...document.querySelectorAll('[data-test="printers"] tbody tr')].some((r) => r.cells[0].textContent === 'Caja'));
    await page.click('[data-section="printers"] input[aria-label$="prints on Caja"]');
    const printer = (await road.api(hub, owner.token, 'GET', '/printers')).find((p) => p.name === 'Caja');
    let routed = [];
    for (let i = 0; i < 50 && !routed.length; i++) {
      routed = (await road.api(hub, owner.token, 'GET', '/stations')).filter((s) => s.printerIds.includes(printer.id));
      if (!routed.length) await new Promise((r) => setTimeout(r, 100));
    }
    check('a work area ticked on the printer\'s column prints there', routed.length === 1, routed);
    // The counter's printer answers (the loopback printer): its test page arrives, with the
    // printer's name and a ruler as wide as 80 mm paper prints (48 characters).
    await page.type('[data-section="printers"] [data-field="name"]', 'Counter');
    await page.select('[data-section="printers"] [data-field="kind"]', 'network');
    await page.type('[data-section="printers"] [data-field="address"]', `127.0.0.1:${args['printer-port']}`);
    await page.click('[data-test="add-printer"]');
    await page.waitForFunction(() => [...document.querySelectorAll('[data-test="printers"] tbody tr')].some((r) => r.cells[0].textContent === 'Counter'));
    const testPage = (name) => page.$$eval('[data-test="printers"] tbody tr', (rows, name) => [...rows.find((r) => r.cells[0].textContent === name).querySelectorAll('button')].find((b) => b.textContent === 'Test page').click(), name);
    const listPanel = '[data-section="printers"] > .panel:nth-child(1)';
    await testPage('Counter');
    const sent = await nextMessage(page, listPanel);
    check('the screen says the test page was sent', sent === 'Test page sent to Counter.', sent);
    let printed = [];
    for (let i = 0; i < 100 && !printed.length; i++) {
      printed = fs.existsSync(args.printed) ? fs.readFileSync(args.printed, 'utf8').split('\n').filter(Boolean) : [];
      if (!printed.length) await new Promise((r) => setTimeout(r, 100));
    }
    const ruler = Buffer.from('0123456789'.repeat(5).slice(0, 48)).toString('hex');
    check('the test page reaches the counter\'s printer with its name and a full-width ruler', printed.length === 1 && printed[0].includes(Buffer.from('Counter').toString('hex')) && printed[0].includes(ruler), printed.map((p) => p.length));
    // Caja's address answers nothing: the refusal is said in words on the screen.
    await testPage('Caja');
    const unanswered = await nextMessage(page, listPanel, sent);
    check('a test page to a printer that does not answer says so, naming it', unanswered.startsWith('Caja didn\'t print: '), unanswered);
    // No Bluetooth radio on this machine: the search says so in words.
    await page.$$eval('[data-section="printers"] button', (buttons) => buttons.find((b) => b.textContent === 'Find Bluetooth printers').click());
    const radio = await nextMessage(page, '[data-section="printers"] > .panel:nth-child(2)');
    check('the Bluetooth search on a machine without a radio says so in words', radio === 'This computer has no Bluetooth, or it\'s turned off', radio);
    await page.type('[data-section="printers"] [data-field="header"]', 'Casa Kelpo');
    // The restaurant's name prints first, centred, then the header.
    const preview = (await page.$eval('[data-test="receipt-preview"]', (e) => e.textContent)).split('\n');
    check('the receipt preview starts with the restaurant\'s name, then the header as typed', preview[0].trim() === 'Casa Kelpo' && preview[0].startsWith('  ') && preview[1] === 'Casa Kelpo' && preview[2].startsWith('----'), preview.slice(0, 3));
    await screenshot(page, 'owner-printers');
    // The online plugin: switched on, then linking it: its service (a closed port here) cannot
    // be reached, and the screen says so in words; switched off again.
    // A pre-order the hub could not read waits in the panel, with its reason and raw message,
    // until the owner dismisses it.
    const sql = road.sqlOn(args.db);
    sql(`INSERT OR IGNORE INTO plugin (id, installed_at, updated_at) VALUES ('kelpo_online', 1, 1);
         INSERT INTO plugin_kv (plugin_id, key, value) VALUES ('kelpo_online', 'dead_letter/m9',
           '{"id":"m9","keptAt":1700000000000,"reason":"unreadable order: missing field","message":"{\\"id\\":\\"m9\\"}"}');`);
    await section(page, 'plugins', '[data-section="plugins"] [data-letter="m9"]');
    const letter = await text(page, '[data-section="plugins"] [data-letter="m9"]');
    check('the plugin panel lists the unreadable message with its reason and the message as it came', letter.includes('unreadable order: missing field') && letter.includes('{"id":"m9"}'), letter);
    await screenshot(page, 'owner-plugins-dead-letter');
    await page.click('[data-section="plugins"] [data-letter="m9"] button');
    await page.waitForFunction(() => !document.querySelector('[data-section="plugins"] [data-letter]'));
    check('dismissing it forgets it', sql("SELECT COUNT(*) FROM plugin_kv WHERE key LIKE 'dead_letter/%'") === '0');
    // A reason with its code is said in the screen's language, naming the field as the service
    // wrote it; the hub's English words stay for a letter without one.
    sql(`INSERT INTO plugin_kv (plugin_id, key, value) VALUES
           ('kelpo_online', 'dead_letter/q1', '{"id":"q1","keptAt":1700000000002,"reason":"unreadable order: lines[0].quantity is not a whole number within range","reasonCode":"not_a_whole_number","reasonDetails":{"field":"lines[0].quantity","subject":"order"},"message":"{}"}'),
           ('kelpo_online', 'dead_letter/q2', '{"id":"q2","keptAt":1700000000001,"reason":"unreadable order: the order is missing","reasonCode":"missing","reasonDetails":{"field":"","subject":"order"},"message":"{}"}'),
           ('kelpo_online', 'dead_letter/q3', '{"id":"q3","keptAt":1700000000000,"reason":"unreadable order: an older hub said so","message":"{}"}');`);
    const reasons = () => page.$$eval('[data-section="plugins"] [data-test="dead-letter-reason"]', (spans) => spans.map((s) => s.textContent));
    await section(page, 'printers', '[data-section="printers"] > .panel:nth-child(2)');
    await section(page, 'plugins', '[data-section="plugins"] [data-letter="q1"]');
    const english = await reasons();
    check('the reasons are said by their codes, naming the field', english.join('|') === 'Unreadable order: lines[0].quantity is not a whole number within range|Unreadable order: the order is missing|unreadable order: an older hub said so', english);
    await page.evaluate(async () => (await import('/assets/lib/i18n.js')).setLanguage('es'));
    await section(page, 'printers', '[data-section="printers"] > .panel:nth-child(2)');
    await section(page, 'plugins', '[data-section="plugins"] [data-letter="q1"]');
    await page.waitForFunction(() => [...document.querySelectorAll('[data-test="dead-letter-reason"]')].some((s) => s.textContent.startsWith('Pedido')));
    const spanish = await reasons();
    check('and in Spanish on a Spanish screen', spanish.join('|') === 'Pedido ilegible: lines[0].quantity no es un número entero dentro del rango|Pedido ilegible: falta el pedido|unreadable order: an older hub said so', spanish);
    await screenshot(page, 'owner-plugins-dead-letter-reasons-es');
    await page.evaluate(async () => (await import('/assets/lib/i18n.js')).setLanguage('en'));
    sql("DELETE FROM plugin_kv WHERE key LIKE 'dead_letter/%'");
    // The letters come a page of 20 at a time, the older ones a tap away, and the letters the hub
    // dropped to keep the newest 100 are counted.
    const many = Array.from({ length: 25 }, (_, i) => {
      const id = `n${String(i + 1).padStart(2, '0')}`;
      return `('kelpo_online', 'dead_letter/${id}', '{"id":"${id}","keptAt":${1700000001000 + i},"reason":"unreadable order: customer.email is given twice","message":"{}"}')`;
    });
    sql(`INSERT INTO plugin_kv (plugin_id, key, value) VALUES ${many.join(',')}, ('kelpo_online', 'dead_letters_dropped', '3');`);
    await section(page, 'printers', '[data-section="printers"] > .panel:nth-child(2)');
    await section(page, 'plugins', '[data-section="plugins"] [data-letter="n25"]');
    const shownLetters = () => page.$$eval('[data-section="plugins"] [data-letter]', (letters) => letters.map((l) => l.dataset.letter));
    const firstPage = await shownLetters();
    check('the dead letters come 20 to a page, newest first', firstPage.length === 20 && firstPage[0] === 'n25' && firstPage[19] === 'n06', firstPage);
    const dropped = await text(page, '[data-test="dead-letters-dropped"]');
    check('the letters dropped to keep the newest are counted', dropped === '3 older messages were dropped to keep the newest 100.', dropped);
    await page.click('[data-test="dead-letters-older"]');
    await page.waitForSelector('[data-section="plugins"] [data-letter="n05"]');
    const secondPage = await shownLetters();
    check('the next page holds the five older letters', secondPage.join() === 'n05,n04,n03,n02,n01', secondPage);
    await screenshot(page, 'owner-plugins-dead-letters-older');
    // The pager fits each screen size, its buttons inside the window.
    for (const [width, height] of [[1024, 768], [1280, 800], [390, 844]]) {
      await page.setViewport({ width, height });
      const pager = await page.evaluateHandle(() => document.querySelector('[data-test="dead-letters-older"]').closest('.pager'));
      await pager.evaluate((el) => el.scrollIntoView({ block: 'center' }));
      await page.screenshot({ path: path.join(args.artifacts, `dead-letters-pager-${width}x${height}.png`) });
      const boxes = await page.$$eval('[data-test="dead-letters-newer"], [data-test="dead-letters-older"]', (buttons) => buttons.map((b) => b.getBoundingClientRect()).map((r) => [r.left, r.right]));
      check(`at ${width}×${height} both buttons of the dead letters' pager are inside the window`, boxes.length === 2 && boxes.every(([left, right]) => left >= 0 && right <= width), boxes);
    }
    await page.setViewport({ width: 1280, height: 800 });
    await page.click('[data-test="dead-letters-newer"]');
    await page.waitForSelector('[data-section="plugins"] [data-letter="n25"]');
    check('and the first page comes back', (await shownLetters()).length === 20);
    sql("DELETE FROM plugin_kv WHERE key LIKE 'dead_letter%'");
    const pluginButton = (label) => page.$$eval('[data-section="plugins"] button', (buttons, label) => buttons.find((b) => b.textContent === label).click(), label);
    await page.click('[data-section="plugins"] label.check input');
    await page.waitForFunction(() => [...document.querySelectorAll('[data-section="plugins"] button')].some((b) => b.textContent === 'Connect' && !b.disabled));
    await pluginButton('Connect');
    const unreachable = await nextMessage(page, '[data-section="plugins"]');
    check('linking the plugin without its service says so in words', unreachable === 'Couldn\'t reach the plugin\'s service. Check the internet connection and try again', unreachable);
    await page.click('[data-section="plugins"] label.check input');
    await page.waitForFunction(() => [...document.querySelectorAll('[data-section="plugins"] button')].some((b) => b.textContent === 'Connect' && b.disabled));
    const plugin = (await road.api(hub, owner.token, 'GET', '/plugins')).find((p) => p.id === 'kelpo_online');
    check('the plugin is off again and not linked', plugin && plugin.enabled === false && plugin.connected === false && !plugin.pending, plugin);
    // --- at a phone's width the owner's lists show their rows whole, actions in view
    await listsAt390(page, 'the owner', ['printers']);
    await page.click('[data-test="lock"]');
    await signIn(page, marta.id, '1357');
    await page.waitForSelector('[data-screen="floor"], [data-screen="office"]', { timeout: 20000 });
    check('the manager signs in', (await text(page, '[data-test="who"]')) === 'Marta');
    const manager = JSON.parse(await page.evaluate(() => localStorage.getItem('kelpo.session')));
    const call = (method, p, body) => road.api(hub, manager.token, method, p, body);

    // The pure modules, in the browser that runs them: stock amounts, costs, percentages and
    // the restaurant's midnights. Expected values worked out by hand.
    const table = await page.evaluate(async () => {
      const q = await import('/assets/lib/quantity.js');
      const zone = await import('/assets/lib/zone.js');
      const menu = await import('/assets/screens/office/menu_admin.js');
      const iso = (ms) => new Date(ms).toISOString();
      return {
        parse: ['1.5', '2000', '0.001', '1,5', '-100', '1.2345', 'abc', ''].map(q.parseQuantity),
        format: [q.formatQuantity(2900000, 'g'), q.formatQuantity(-250, 'ml'), q.formatQuantity(1, 'pc'), q.formatQuantity(0)],
        cost: [q.formatUnitCost(1200000, 'g'), q.formatUnitCost(250000000, 'pc'), q.formatUnitCost(null, 'g')],
        percent: ['16', '8.5', '10.25', '0', '1.234', 'ten'].map(menu.percentToBp),
        midnight: [zone.startOfDay('2026-07-01', 'Europe/Madrid'), zone.startOfDay('2026-03-29', 'Europe/Madrid'), zone.startOfDay('2026-10-25', 'Europe/Madrid'), zone.startOfDay('2026-01-15', 'America/Mexico_City')].map(iso),
        days: [zone.addDays('2026-02-28', 1), zone.addDays('2026-12-31', 1), zone.dateIn(Date.UTC(2026, 5, 30, 22, 30), 'Europe/Madrid')],
      };
    });
    check('typed stock amounts become thousandths by the euro\'s rule, refusing a fourth decimal and a point that groups no thousands', JSON.stringify(table.parse) === JSON.stringify([null, 2000000, null, 1500, -100000, null, null, null]), table.parse);
    check('stock amounts are written in their unit by the euro\'s rule', JSON.stringify(table.format) === JSON.stringify(['2.900 g', '-0,25 ml', '0,001 pc', '0']), table.format);
    check('costs are written per kilo, litre or piece', JSON.stringify(table.cost) === JSON.stringify(['€12,00 / kg', '€2,50 / pc', '—']), table.cost);
    check('percentages become basis points', JSON.stringify(table.percent) === JSON.stringify([1600, 850, 1025, 0, null, null]), table.percent);
    // Madrid is UTC+2 in summer, UTC+1 in winter: 29 March 2026 starts in winter time, 25 October
    // in summer time; Mexico City is UTC−6.
    check('a local day starts at the zone\'s midnight, also on clock-change days', JSON.stringify(table.midnight) === JSON.stringify(['2026-06-30T22:00:00.000Z', '2026-03-28T23:00:00.000Z', '2026-10-24T22:00:00.000Z', '2026-01-15T06:00:00.000Z']), table.midnight);
    check('calendar days move across month and year ends', JSON.stringify(table.days) === JSON.stringify(['2026-03-01', '2027-01-01', '2026-07-01']), table.days);

    // A live section in the browser, on data of its own: a refresh with nothing changed redraws
    // nothing; with a change it redraws the panels nobody typed in and keeps the one someone did;
    // refreshes asked while one waits its turn read the hub once.
    const liveCase = await page.evaluate(async () => {
      const { liveSection, holdWhenUsed } = await import('/assets/screens/office/parts.js');
      const host = document.createElement('div');
      let data = { a: 1, b: 1 };
      let reads = 0;
      const draw = (d) => [['a', d.a], ['b', d.b]].map(([name, value]) => {
        const node = document.createElement('section');
        node.append(`${name}${value}`, document.createElement('input'));
        return holdWhenUsed(node);
      });
      const section = liveSection(host, async () => { reads++; return { ...data }; }, draw);
      await section.reload();
      const first = [...host.children];
      await section.refresh();
      const untouched = host.children[0] === first[0] && host.children[1] === first[1];
      first[0].querySelector('input').dispatchEvent(new Event('input', { bubbles: true }));
      data = { a: 2, b: 2 };
      await section.refresh();
      const afterChange = [host.children[0] === first[0], host.children[1] === first[1], [...host.children].map((c) => c.textContent).join()];
      const readsBefore = reads;
      section.refresh();
      section.refresh();
      await section.refresh();
      return { untouched, afterChange, reads: [readsBefore, reads] };
    });
    check('a live refresh with nothing changed redraws nothing', liveCase.untouched === true, liveCase);
    check('a change redraws the untouched panel and keeps the one typed in', JSON.stringify(liveCase.afterChange) === JSON.stringify([true, false, 'a1,b2']), liveCase.afterChange);
    check('three refreshes asked at once read the hub once', JSON.stringify(liveCase.reads) === JSON.stringify([3, 4]), liveCase.reads);

    await page.click('nav [data-path="/office"]');
    await page.waitForSelector('[data-screen="office"] [data-test="add-category"]');
    const sections = await page.$$eval('.office-tabs button', (els) => els.map((e) => e.dataset.section));
    // What a manager's permissions must show and what only the owner's settings do: a section
    // added later passes as long as it is offered by the right permission.
    const managers = ['menu', 'floor', 'inventory', 'shifts', 'reports', 'staff', 'devices'];
    const ownersOnly = ['printers', 'backups', 'plugins', 'updates'];
    check('the manager is offered menu, floor, inventory, shifts, reports, staff and devices, none of the owner\'s settings',
      managers.every((s) => sections.includes(s)) && !ownersOnly.some((s) => sections.includes(s)), sections);
    check('the manager is not offered the owner\'s tax rates', (await page.$('[data-test="tax-rates"]')) === null);

    // --- inventory: two ingredients, two deliveries, a count
    await section(page, 'inventory', '[data-test="add-ingredient"]');
    for (const [name, unit, low] of [['Beef', 'g', '500'], ['Tortilla', 'pc', '']]) {
      await fill(page, '[data-test="ingredient-name"]', name);
      await page.select('[data-test="ingredient-unit"]', unit);
      await fill(page, '[data-field="lowStockMilli"]', low);
      await page.click('[data-test="add-ingredient"]');
      await page.waitForFunction((n) => [...document.querySelectorAll('[data-test="ingredients"] tbody tr')].some((r) => r.cells[0].textContent === n), {}, name);
    }
    const beef = await page.$eval('[data-test="ingredients"] tbody tr:first-child', (r) => r.dataset.ingredientId);
    // Tortillas come in bags of 30 and may never be sold short.
    await page.click('[data-test="ingredients"] tbody tr:nth-child(2) [data-test="edit-ingredient"]');
    await page.waitForSelector('form[data-form="ingredient"]');
    await page.type('form[data-form="ingredient"] [data-field="purchaseUnit"]', 'bag');
    await page.type('form[data-form="ingredient"] [data-field="purchaseFactorMilli"]', '30');
    await page.select('form[data-form="ingredient"] [data-field="stockPolicy"]', 'block');
    await page.click('[data-test="save-ingredient"]');
    await page.waitForFunction(() => !document.querySelector('form[data-form="ingredient"]') && document.querySelector('[data-test="ingredients"] tbody tr:nth-child(2)').cells[5].textContent === 'Block');
    const tortilla = (await call('GET', '/ingredients')).find((i) => i.name === 'Tortilla');
    check('an ingredient\'s purchase unit and policy are changed', tortilla && [tortilla.purchaseUnit, tortilla.purchaseFactorMilli, tortilla.stockPolicy, tortilla.baseUnit].join() === 'bag,30000,block,pc', tortilla);
    const receive = async (grams, paid, onHand) => {
      await page.select('form[data-form="purchase"] [data-field="lines.0.ingredientId"]', beef);
      await fill(page, 'form[data-form="purchase"] [data-field="lines.0.qtyMilli"]', grams);
      await fill(page, 'form[data-form="purchase"] [data-field="lines.0.totalCostCents"]', paid);
      await page.click('[data-test="purchase-submit"]');
      await page.waitForFunction((text) => document.querySelector('[data-test="inventory-notice"]').textContent.includes(text), {}, `Beef: ${onHand} on hand`);
    };
    // 2000 g for €20,00 is 1.0 cent a gram; 1000 g more for €16,00 is 1.6; together
    // (2000 × 1.0 + 1000 × 1.6) / 3000 = 1.2 cents a gram, €12,00 a kilo.
    await receive('2000', '20', '2.000 g');
    await receive('1000', '16', '3.000 g');
    check('the delivery shows the weighted cost it leaves', (await text(page, '[data-test="inventory-notice"]')) === 'Received. Beef: 3.000 g on hand, weighted cost €12,00 / kg', await text(page, '[data-test="inventory-notice"]'));
    check('the ingredient list carries the weighted cost', (await page.$eval(`tr[data-ingredient-id="${beef}"] [data-test="unit-cost"]`, (e) => e.dataset.microcents)) === '1200000');
    await screenshot(page, 'inventory-purchase');
    await page.select('form[data-form="count"] [data-field="lines.0.ingredientId"]', beef);
    await fill(page, 'form[data-form="count"] [data-field="lines.0.countedMilli"]', '2900');
    await page.click('[data-test="count-submit"]');
    await page.waitForFunction((id) => document.querySelector(`tr[data-ingredient-id="${id}"] [data-test="on-hand"]`).dataset.milli === '2900000', {}, beef);
    // 50 g dropped on the floor.
    await page.select('form[data-form="waste"] [data-field="lines.0.ingredientId"]', beef);
    await fill(page, 'form[data-form="waste"] [data-field="lines.0.qtyMilli"]', '50');
    await fill(page, 'form[data-form="waste"] [data-field="reason"]', 'dropped');
    await page.click('[data-test="waste-submit"]');
    await page.waitForFunction((id) => document.querySelector(`tr[data-ingredient-id="${id}"] [data-test="on-hand"]`).dataset.milli === '2850000', {}, beef);
    await page.waitForFunction(() => document.querySelectorAll('[data-test="movements"] tbody tr').length === 4);
    const movements = await page.$$eval('[data-test="movements"] tbody tr', (rows) => rows.map((r) => [...r.cells].slice(1, 4).map((c) => c.textContent)));
    check('the movements list the waste, the count, then both deliveries, newest first', JSON.stringify(movements) === JSON.stringify([['Beef', '-50 g', 'Waste'], ['Beef', '-100 g', 'Count'], ['Beef', '1.000 g', 'Purchase'], ['Beef', '2.000 g', 'Purchase']]), movements);
    await screenshot(page, 'inventory-count');

    // Another device's stock changes (made through the API here) show on the open screen: a new
    // ingredient and its delivery, 1000 g for €1,50, are on the list and first in the movements,
    // with no reload, and a reason half typed in the waste form is still there.
    await page.evaluate(() => { window.roadMark = 'inventory'; });
    await fill(page, 'form[data-form="waste"] [data-field="reason"]', 'half typed');
    const onion = await call('POST', '/ingredients', { name: 'Onion', baseUnit: 'g' });
    await call('POST', '/inventory/purchases', { lines: [{ ingredientId: onion.id, qtyMilli: 1000000, totalCostCents: 150 }] });
    await page.waitForFunction((id) => { const c = document.querySelector(`tr[data-ingredient-id="${id}"] [data-test="on-hand"]`); return c && c.dataset.milli === '1000000'; }, {}, onion.id);
    const onionRow = await rowOf(page, 'ingredients', 'Onion');
    check('another device\'s ingredient and delivery show on the open list', onionRow && onionRow[2] === '1.000 g' && onionRow[3] === '€1,50 / kg', onionRow);
    await page.waitForFunction(() => (document.querySelector('[data-test="movements"] tbody tr') || { cells: [{}, {}] }).cells[1].textContent === 'Onion');
    const newest = await page.$eval('[data-test="movements"] tbody tr', (r) => [...r.cells].slice(1, 4).map((c) => c.textContent));
    check('the delivery is first in the movements', newest.join('|') === 'Onion|1.000 g|Purchase', newest);
    check('the screen was not reloaded, and the half-typed reason is kept', (await page.evaluate(() => window.roadMark)) === 'inventory' && (await page.$eval('form[data-form="waste"] [data-field="reason"]', (e) => e.value)) === 'half typed');

    // --- menu: a category, and a product with two sizes and a recipe line, while another
    // window shows the register's menu
    const register = await browser.newPage();
    await watch(register, 'register');
    await register.goto(ORIGIN + '/menu', { waitUntil: 'load' });
    await register.waitForSelector('[data-screen="menu"] > *');
    await register.waitForFunction(() => document.querySelector('[data-test="live"]').classList.contains('on'));
    await register.evaluate(() => { window.roadMark = 'register'; });
    await page.bringToFront();
    await section(page, 'menu', '[data-test="add-category"]');
    await page.type('[data-test="category-name"]', 'Tacos');
    await page.click('[data-test="add-category"]');
    await page.waitForFunction(() => [...document.querySelectorAll('[data-test="categories"] input[aria-label="Category name"]')].some((i) => i.value === 'Tacos'));
    await page.click('[data-test="new-product"]');
    await page.waitForSelector('[data-screen="product-editor"] [data-test="add-size"]');
    await page.type('[data-field="sizes.0.name"]', 'Small');
    await page.type('[data-field="pricesCents.0"]', '3');
    await page.click('[data-test="add-size"]');
    await page.type('[data-field="sizes.1.name"]', 'Large');
    await page.type('[data-field="pricesCents.1"]', '5');
    await page.click('[data-test="add-line"]');
    await page.select('[data-field="lines.0.ingredientId"]', beef);
    await page.type('[data-field="lines.0.qtys.0"]', '80');
    await page.type('[data-field="lines.0.qtys.1"]', '150');
    // A choice of salsas: up to two, the first one free, each 50 cents.
    await page.click('[data-test="add-group"]');
    await fill(page, '[data-field="groups.0.name"]', 'Salsa');
    await fill(page, '[data-field="groups.0.minSelect"]', '0');
    await fill(page, '[data-field="groups.0.maxSelect"]', '2');
    await fill(page, '[data-field="groups.0.freeCount"]', '1');
    for (const [i, label] of ['Verde', 'Roja'].entries()) {
      await page.click('[data-test="add-option"]');
      await page.type(`[data-field="groups.0.options.${i}.label"]`, label);
      await page.type(`[data-field="groups.0.options.${i}.priceDeltaCents"]`, '0,50');
    }
    // Saved without a name first: the hub's refusal lands beside the field.
    await page.click('[data-test="save-product"]');
    await page.waitForFunction(() => !document.querySelector('[data-screen="product-editor"] [data-error-for="name"]').hidden);
    check('a product without a name is refused beside its field', (await visibleError(page, '[data-screen="product-editor"]', 'name')) === 'Required');
    await page.type('[data-test="product-name"]', 'Taco de res');
    await page.click('[data-test="save-product"]');
    await page.waitForSelector('[data-test="costing"]');
    // 80 g and 150 g of beef at 1.2 cents a gram.
    const costs = await page.$$eval('[data-test="cost-cents"]', (els) => els.map((e) => e.dataset.cents));
    check('each size costs its recipe: 96 and 180 cents', costs.join() === '96,180', costs);
    const sizes = await page.$$eval('[data-test="size-row"] input', (els) => els.map((e) => e.value));
    check('the saved page keeps both sizes and prices', sizes.join('|') === 'Small|3,00|Large|5,00', sizes);

    check('the editor goes on with the saved product', (await text(page, '[data-screen="product-editor"] h1')) === 'Taco de res');
    // The register's menu follows the hub's events: the new product is there, priced from its
    // smaller size, in the window that was not reloaded.
    // (Polled by time: a window in the background paints no frames.)
    await register.waitForFunction(() => [...document.querySelectorAll('[data-test="product"]')].some((p) => p.textContent.includes('Taco de res')), { polling: 100 });
    const live = await register.evaluate(() => [window.roadMark, [...document.querySelectorAll('[data-test="product"]')].map((p) => p.textContent)]);
    check('the new product appears on the open register without a reload', live[0] === 'register' && live[1].some((t) => t.endsWith('Taco de resfrom €3,00')), live);
    await register.close();
    const stored = (await call('GET', '/menu')).products.find((p) => p.name === 'Taco de res');
    const group = stored && stored.choiceGroups[0];
    check('the choice group is stored with its limits, free count and options', group && [group.name, group.minSelect, group.maxSelect, group.freeCount, group.options.map((o) => `${o.name}+${o.priceDeltaCents}`).join()].join('|') === 'Salsa|0|2|1|Verde+50,Roja+50', group);

    // The fields the page does not show, set through the API, survive a save of the page that
    // changes only the price.
    const station = (await call('GET', '/stations'))[0];
    await call('PATCH', `/products/${stored.id}`, { sku: 'TR-1', barcode: '7501234567890', description: 'Con cebolla y cilantro', stationId: station.id });
    const pageBefore = await call('GET', `/products/${stored.id}/page`);
    await page.click('[data-test="back-to-menu"]');
    await page.waitForSelector('[data-test="edit-product"]');
    await page.click('[data-test="edit-product"]');
    await page.waitForSelector('[data-screen="product-editor"] [data-field="pricesCents.0"]');
    await fill(page, '[data-field="pricesCents.0"]', '3,50');
    const put = page.waitForResponse((r) => r.url().endsWith(`/products/${stored.id}/page`) && r.request().method() === 'PUT');
    await page.click('[data-test="save-product"]');
    check('the page is saved', (await put).status() === 200);
    await page.waitForSelector('[data-test="costing"]');
    const pageAfter = await call('GET', `/products/${stored.id}/page`);
    const unshown = (p) => { const { priceCents, sizes, updatedAt, ...rest } = p.product; return JSON.stringify({ ...rest, prepNotes: p.recipe.prepNotes }); };
    check('a product holding every field keeps the ones its page does not show when only its price is saved', pageBefore.product.description === 'Con cebolla y cilantro' && pageBefore.product.stationId === station.id && unshown(pageAfter) === unshown(pageBefore) && pageAfter.product.priceCents === 350, [unshown(pageBefore), unshown(pageAfter), pageAfter.product.priceCents]);
    // The price goes back to what the rest of the road reckons with.
    await fill(page, '[data-field="pricesCents.0"]', '3,00');
    const putBack = page.waitForResponse((r) => r.url().endsWith(`/products/${stored.id}/page`) && r.request().method() === 'PUT');
    await page.click('[data-test="save-product"]');
    await putBack;
    await page.waitForSelector('[data-test="costing"]');

    // A photo, sent with its progress shown.
    const jpeg = path.join(args.work, 'taco.jpg');
    fs.writeFileSync(jpeg, await page.screenshot({ type: 'jpeg', quality: 70, clip: { x: 0, y: 0, width: 320, height: 240 } }));
    const file = await page.$('[data-test="photo-file"]');
    await file.uploadFile(jpeg);
    await page.waitForSelector('img[data-test="photo"]', { timeout: 20000 });
    check('the photo upload shows its progress to the end', (await page.$eval('[data-test="photo-progress"]', (e) => [e.hidden, e.value])).join() === 'false,1');
    await page.$eval('[data-test="costing"]', (e) => e.scrollIntoView());
    await screenshot(page, 'product-editor');

    // Taken off sale by hand and put back.
    const toggle = `[data-test="product-row"] [data-test="toggle-available"]`;
    await page.click('[data-test="back-to-menu"]');
    await page.waitForSelector(toggle);
    await page.click(toggle);
    await page.waitForFunction((t) => document.querySelector(t).textContent === 'Sold out', {}, toggle);
    check('a product taken off sale is sold out at the hub', (await call('GET', '/menu')).products.find((p) => p.name === 'Taco de res').available === false);
    await page.click(toggle);
    await page.waitForFunction((t) => document.querySelector(t).textContent === 'On sale', {}, toggle);

    // Duplicated (the copy opens in the editor with its recipe), then the copy archived.
    await page.$$eval('[data-test="product-row"] button', (buttons) => buttons.find((b) => b.textContent === 'Duplicate').click());
    await page.waitForFunction(() => { const t = document.querySelector('[data-screen="product-editor"] h1'); return t && t.textContent !== 'Taco de res'; });
    const copyName = await text(page, '[data-screen="product-editor"] h1');
    await page.waitForSelector('[data-test="costing"]');
    const copyCosts = await page.$$eval('[data-test="cost-cents"]', (els) => els.map((e) => e.dataset.cents));
    check('the copy has its own name and the same recipe costs', copyName.startsWith('Taco de res') && copyCosts.join() === '96,180', [copyName, copyCosts]);
    await page.click('[data-test="back-to-menu"]');
    await page.waitForFunction(() => document.querySelectorAll('[data-test="product-row"]').length === 2);
    await page.$$eval('[data-test="product-row"]', (rows, name) => rows.find((r) => r.cells[0].textContent === name).querySelector('button.danger').click(), copyName);
    await page.waitForSelector('[data-test="archive-confirm"]');
    check('archiving a product first asks, naming it', (await text(page, '[data-test="archive-confirm"] h2')) === `Archive ${copyName}?`);
    await page.click('[data-test="confirm-yes"]');
    await page.waitForFunction(() => document.querySelectorAll('[data-test="product-row"]').length === 1);
    check('the archived copy leaves the menu', (await call('GET', '/menu')).products.filter((p) => p.name.startsWith('Taco de res')).map((p) => p.name).join() === 'Taco de res');

    // The register's menu has it.
    await page.click('nav [data-path="/menu"]');
    await page.waitForFunction(() => [...document.querySelectorAll('[data-test="product"]')].some((p) => p.textContent.includes('Taco de res')));
    check('the product is on the register\'s menu from its smaller size', (await text(page, '[data-test="product"]')) === `TTaco de resfrom €3,00` || (await text(page, '[data-test="product"]')).endsWith('Taco de resfrom €3,00'), await text(page, '[data-test="product"]'));

    // --- a sale (through the API: the register's order screens are another road), then reports
    const menu = await call('GET', '/menu');
    const taco = menu.products.find((p) => p.name === 'Taco de res');
    const large = taco.sizes.find((s) => s.name === 'Large');
    const order = await call('POST', '/orders', { type: 'takeout', lines: [{ productId: taco.id, quantity: 1, sizeId: large.id }] });
    check('the sale is €5,00 and 10% tax', order.totalCents === 550, order.totalCents);
    await call('POST', `/orders/${order.id}/send`, {});
    await call('POST', `/orders/${order.id}/payments`, { method: 'cash', tenderedCents: 550 });

    await page.click('nav [data-path="/office"]');
    await page.waitForSelector('.office-tabs');
    await section(page, 'reports', '[data-test="today-total"]');
    check('today\'s dashboard has the sale', (await text(page, '[data-test="today-total"] .value')) === '€5,50');
    await page.click('[data-view="sales"]');
    await page.waitForSelector('[data-test="report"] [data-test="total"]');
    check('the sales report for today has the sale', (await text(page, '[data-test="report"] [data-test="total"] .value')) === '€5,50' && (await text(page, '[data-test="report"] [data-test="net"] .value')) === '€5,00');
    const bars = await page.$$eval('svg.chart rect.bar', (els) => els.map((e) => e.dataset.value));
    check('the charts by day and by hour each have one bar of the net sales', bars.join() === '500,500', bars);
    await screenshot(page, 'sales-report');
    await page.click('[data-test="export-csv"]');
    let csv = null;
    for (let i = 0; i < 100 && !csv; i++) {
      const done = fs.readdirSync(downloads).find((f) => f.startsWith('kelpo-orders-') && f.endsWith('.csv'));
      if (done) csv = fs.readFileSync(path.join(downloads, done), 'utf8');
      else await new Promise((r) => setTimeout(r, 100));
    }
    const rows = csv ? csv.split('\r\n') : [];
    check('the CSV download starts with the byte order mark and the orders header', rows[0] === '\ufefforder,closed_at,status,type,table,staff,subtotal,discount,tax,total,tip,refunded,cash,card', rows[0]);
    const sale = (rows[1] || '').split(',');
    check('the CSV has the sale: paid takeout, 5.00 + 0.50 tax, 5.50 in cash', rows.length === 3 && rows[2] === '' && [sale[2], sale[3], sale[5], sale[6], sale[8], sale[9], sale[12], sale[13]].join() === 'paid,takeout,Marta,5.00,0.50,5.50,5.50,0.00', rows);

    // Food cost: 96 cents of beef in a €3,00 taco is 32%.
    await page.click('[data-view="food-cost"]');
    await page.waitForSelector('[data-test="food-cost"]');
    const small = await page.$$eval('[data-test="food-cost"] tbody tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)).find((c) => c[0] === 'Taco de res' && c[1] === 'Small'));
    check('the food cost report has the small taco at 32%', small && small[4] === '€0,96' && small[5] === '32.0%', small);
    // Usage today: opened at 0, bought 3000 g, sold 150 g, wasted 50 g, 100 g missing at the
    // count, 2700 g left.
    await page.click('[data-view="usage"]');
    await page.waitForSelector('[data-test="usage"]');
    const used = await rowOf(page, 'usage', 'Beef');
    check('the usage report has what came in and went out today', used && used.slice(1, 7).join('|') === '0 g|3.000 g|-150 g|-50 g|-100 g|2.700 g', used);

    // Stock: 2900 g counted, 50 g wasted, 150 g sold: 2700 g at 1.2 cents a gram; with the
    // 1000 g of onion at 0.15 cents a gram (€1,50), €33,90 in all.
    await page.click('[data-view="stock"]');
    await page.waitForSelector('[data-test="stock"]');
    const stockRow = await rowOf(page, 'stock', 'Beef');
    check('the stock report has what is left and its value', stockRow && stockRow[2] === '2.700 g' && stockRow[3] === '€32,40', stockRow);
    check('the stock value adds up', (await text(page, '[data-test="stock-value"] .value')) === '€33,90');
    await screenshot(page, 'stock-report');

    // --- staff: a new person, and the audit row it leaves
    await section(page, 'staff', '[data-test="new-staff"]');
    await page.click('[data-test="new-staff"]');
    await page.type('[data-test="staff-name"]', 'Luis');
    await page.select('[data-test="staff-role"]', 'cashier');
    await page.type('[data-test="staff-pin"]', '8642');
    await page.click('[data-test="save-staff"]');
    await page.waitForFunction(() => [...document.querySelectorAll('[data-test="staff"] tbody tr')].some((r) => r.cells[0].textContent === 'Luis'));
    const luis = await page.$$eval('[data-test="staff"] tbody tr', (rows) => rows.find((r) => r.cells[0].textContent === 'Luis').dataset.staffId);
    await page.waitForFunction((id) => document.querySelector(`[data-test="audit"] tbody tr[data-entity-id="${id}"]`), {}, luis);
    const audit = await page.$eval('[data-test="audit"] tbody tr', (r) => [r.dataset.action, ...[...r.cells].slice(1).map((c) => c.textContent)]);
    check('the newest audit row is the person added, by the manager', JSON.stringify(audit) === JSON.stringify(['staff.created', 'Marta', 'Added Luis as Cashier', '']), audit);
    // A new PIN for Luis: the change is logged, and the new PIN is the one that signs in below.
    await page.click(`[data-test="staff"] tr[data-staff-id="${luis}"] [data-test="edit-staff"]`);
    await page.waitForFunction(() => document.querySelector('form[data-form="staff"] h3').textContent === 'Change Luis');
    await page.type('[data-test="staff-pin"]', '9753');
    await page.click('[data-test="save-staff"]');
    await page.waitForFunction(() => (document.querySelector('[data-test="audit"] tbody tr') || { dataset: {} }).dataset.action === 'staff.updated');
    const changed = await page.$eval('[data-test="audit"] tbody tr', (r) => [...r.cells].slice(1).map((c) => c.textContent));
    check('the PIN change is in the audit log as a sentence', JSON.stringify(changed) === JSON.stringify(['Marta', 'Changed Luis: role Cashier, new PIN', '']), changed);
    await screenshot(page, 'staff-audit');

    // Another device adds a person while the list is open: the row and the audit entry show
    // with no reload.
    await page.evaluate(() => { window.roadMark = 'staff'; });
    const rosa = await call('POST', '/staff', { name: 'Rosa', role: 'waiter', pin: '4826' });
    await page.waitForFunction((id) => document.querySelector(`[data-test="staff"] tr[data-staff-id="${id}"]`) && document.querySelector(`[data-test="audit"] tbody tr[data-entity-id="${id}"]`), {}, rosa.id);
    const rosaRow = await page.$eval(`[data-test="staff"] tr[data-staff-id="${rosa.id}"]`, (r) => [...r.cells].slice(0, 4).map((c) => c.textContent));
    const rosaAudit = await page.$eval('[data-test="audit"] tbody tr', (r) => [r.dataset.action, r.dataset.entityId]);
    check('another device\'s new person is listed, and first in the audit log', rosaRow.join('|') === 'Rosa|Waiter|—|Yes' && rosaAudit.join() === `staff.created,${rosa.id}`, [rosaRow, rosaAudit]);
    check('the staff screen was not reloaded', (await page.evaluate(() => window.roadMark)) === 'staff');
    // With an editor open here, another device's change leaves the list as it is (the audit log
    // still shows it): nothing being typed is lost.
    await page.click(`[data-test="staff"] tr[data-staff-id="${luis}"] [data-test="edit-staff"]`);
    await fill(page, '[data-test="staff-name"]', 'Luis M');
    await call('DELETE', `/staff/${rosa.id}`);
    await page.waitForFunction(() => (document.querySelector('[data-test="audit"] tbody tr') || { dataset: {} }).dataset.action === 'staff.archived');
    const held = await page.evaluate((id) => [document.querySelector('[data-test="staff-name"]').value, document.querySelector(`[data-test="staff"] tr[data-staff-id="${id}"]`).cells[3].textContent], rosa.id);
    check('an open editor keeps what is typed and the list it was opened on', held.join('|') === 'Luis M|Yes', held);

    // --- devices: a pairing code, a device pairing with it over the network listener, revoked
    await section(page, 'devices', '[data-test="show-code"]');
    const first = await showPairingCode(page);
    const certificate = new crypto.X509Certificate(fs.readFileSync(path.join(path.dirname(args.db), 'hub-cert.pem')));
    check('the code carries the hub certificate\'s fingerprint and at least one LAN address', first.fingerprint === certificate.fingerprint256.replace(/:/g, '').toLowerCase() && first.addresses.length > 0, first);
    await checkPairingQr(page, first, 'a new code');
    // Withdrawn, the code takes its QR codes with it; a new one is drawn with the new code.
    await page.click('[data-test="stop-code"]');
    await page.waitForSelector('[data-test="show-code"]');
    check('a withdrawn code leaves no QR code', (await page.$$('[data-test="pairing-qr"]')).length === 0);
    const second = await showPairingCode(page);
    check('the new code differs from the withdrawn one', second.code !== first.code || second.expiresAt !== first.expiresAt, [first, second]);
    await checkPairingQr(page, second, 'the code shown again');
    const code = await text(page, '[data-test="pairing-code"]');
    check('the pairing code is shown with the time it has left', /^\d{6}$/.test(code) && /^Valid for [45]:\d\d more$/.test(await text(page, '[data-test="code-expiry"]')), [code, await text(page, '[data-test="code-expiry"]')]);
    await screenshot(page, 'pairing-code');
    const shown = await call('GET', '/devices');
    check('no device is paired before the code is used', shown.length === 0, shown);
    // The code names the network listener's port, where devices pair over TLS.
    const port = Number(await page.$eval('[data-test="pairing-code"]', (e) => e.dataset.port));
    const paired = await pairOverTls(port, { code, name: 'Tablet', kind: 'table' });
    check('a table tablet pairs with the code shown', paired.status === 201, paired);
    // Once the code's time is up its QR codes go: the page's clock is moved past the expiry.
    await page.evaluate((expiresAt) => {
      window.realNow = Date.now;
      Date.now = () => expiresAt + 1000;
    }, second.expiresAt);
    await page.waitForFunction(() => document.querySelector('[data-test="code-expiry"]').textContent === 'Expired: show a new code.');
    check('an expired code shows no QR code', (await page.$$('[data-test="pairing-qr"]')).length === 0);
    await screenshot(page, 'pairing-code-expired');
    await page.evaluate(() => { Date.now = window.realNow; });
    const hall = await call('POST', '/areas', { name: 'Hall', sort: 0 });
    const t1 = await call('POST', '/tables', { areaId: hall.id, name: 'T1', seats: 4, sort: 0 });
    await section(page, 'inventory', '[data-test="add-ingredient"]');
    await section(page, 'devices', '[data-test="devices"]');
    check('the paired device is listed', (await page.$eval('[data-test="devices"] tbody tr input', (e) => e.value)) === 'Tablet');
    // Renamed, and stood on table T1.
    await fill(page, '[data-test="devices"] tbody tr input', 'Tablet T1');
    await page.$$eval('[data-test="devices"] tbody tr button', (buttons) => buttons.find((b) => b.textContent === 'Rename').click());
    await page.waitForFunction(() => document.querySelector('[data-test="devices"] tbody tr input').value === 'Tablet T1' && document.querySelector('[data-test="devices"] tbody tr select'));
    await page.select('[data-test="devices"] tbody tr select', t1.id);
    let tablet = null;
    for (let i = 0; i < 50 && !(tablet && tablet.tableId); i++) {
      tablet = (await call('GET', '/devices'))[0];
      if (!tablet.tableId) await new Promise((r) => setTimeout(r, 100));
    }
    check('the tablet is renamed and stands on its table', tablet && tablet.name === 'Tablet T1' && tablet.tableId === t1.id && tablet.kind === 'table', tablet);
    await page.waitForFunction((id) => document.querySelector('[data-test="devices"] tbody tr select').value === id && document.body.getAttribute('aria-busy') === 'false', {}, t1.id);
    // Revoking asks first, and Enter answers with the safe choice: the device stays.
    await page.click('[data-test="revoke"]');
    await page.waitForSelector('[data-test="revoke-confirm"]');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => !document.querySelector('[data-test="revoke-confirm"]'));
    check('revoking a device asks first; Enter keeps the device', (await call('GET', '/devices')).length === 1);
    await page.click('[data-test="revoke"]');
    await page.waitForSelector('[data-test="revoke-confirm"]');
    await page.click('[data-test="revoke-confirm"] [data-test="confirm-yes"]');
    await page.waitForFunction(() => !document.querySelector('[data-test="devices"]'));
    check('a revoked device leaves the list', (await call('GET', '/devices')).length === 0);

    // --- at a phone's width the manager's lists show their rows whole, actions in view
    await listsAt390(page, 'the manager', ['inventory', 'staff']);

    // --- the shift: €10 taken out, the X report, then closed with €95,00 counted against
    // €100 + €5,50 − €10 expected
    await section(page, 'shifts', '[data-test="x-report"]');
    await page.select('[data-field="kind"]', 'out');
    await page.type('[data-field="amountCents"]', '10');
    await page.type('[data-field="reason"]', 'ice');
    await page.click('[data-test="cash-submit"]');
    await page.waitForFunction(() => document.querySelector('[data-test="cash-movements"] tbody tr'));
    const cash = await page.$eval('[data-test="cash-movements"] tbody tr', (r) => [...r.cells].slice(1).map((c) => c.textContent));
    check('the cash taken out is listed', cash.join('|') === 'Out|€10,00|ice|Marta', cash);
    await page.click('[data-test="x-report"]');
    await page.waitForSelector('[data-test="report"] [data-test="expected"]');
    check('the X report expects the float and the cash sale, less the cash out', (await text(page, '[data-test="expected"] .value')) === '€95,50');
    // Counted note by note: 1 × €50, 2 × €20, 1 × €5 fills in €95,00.
    await page.click('[data-section="shifts"] details summary');
    for (const [value, count] of [['5000', '1'], ['2000', '2'], ['500', '1']]) await page.type(`[data-section="shifts"] details input[data-value="${value}"]`, count);
    check('the quick count fills in the counted cash', (await page.$eval('[data-test="counted-cash"]', (e) => e.value)) === '95,00');
    // A takeout rung up and left unpaid and unsent, to be voided from the last look itself.
    const leftOver = await call('POST', '/orders', { type: 'takeout', lines: [{ productId: stored.id, sizeId: stored.sizes[0].id, quantity: 1 }] });
    await page.click('[data-test="close-shift"]');
    // Nothing closes before the last look: what the drawer should hold, the count, the
    // difference and the orders still open.
    await page.waitForSelector('[data-test="close-confirm"]');
    const look = await page.$eval('[data-test="close-confirm"]', (d) => ['close-expected', 'close-counted', 'close-difference-label', 'close-difference'].map((k) => d.querySelector(`[data-test="${k}"]`).textContent).concat(d.querySelector('[data-test="close-open-orders"]').dataset.count));
    const openNow = (await call('GET', '/orders?status=open&limit=100')).length;
    check('closing the shift first shows the expected cash, the count, the shortfall and the open orders', look.join('|') === `€95,50|€95,00|Short by|€0,50|${openNow}`, look);
    await screenshot(page, 'close-confirm');
    await page.click(`[data-test="close-order"][data-order-id="${leftOver.id}"] [data-test="close-void-order"]`);
    await page.waitForSelector('[data-test="void-dialog"]');
    await page.$$eval('[data-test="void-dialog"] .choice-chip', (chips) => chips.find((c) => c.textContent === 'Wrong order').click());
    await page.click('[data-test="void-submit"]');
    await page.waitForFunction((id) => !document.querySelector(`[data-test="close-order"][data-order-id="${id}"]`), { timeout: 20000, polling: 100 }, leftOver.id);
    const afterVoid = await page.$eval('[data-test="close-open-orders"]', (p) => Number(p.dataset.count));
    const voided = await call('GET', `/orders/${leftOver.id}`);
    await screenshot(page, 'close-confirm-voided');
    check('the last look before the close voids a left-over order in place, and counts one order fewer', voided.status === 'voided' && afterVoid === openNow - 1 && Boolean(await page.$('[data-test="close-confirm-yes"]')), { status: voided.status, afterVoid, openNow });
    await page.click('[data-test="close-confirm-yes"]');
    await page.waitForSelector('[data-test="z-report"]');
    const zSeen = await page.$eval('[data-test="z-title"]', (e) => { const r = e.getBoundingClientRect(); return { title: e.textContent, top: r.top >= 0 && r.bottom <= innerHeight }; });
    await screenshot(page, 'z-report-opened');
    check('after the close the page opens on the Z report\'s title, which names the shift and its date', zSeen.top && /^Z report · shift \d+ · .*\d/.test(zSeen.title), zSeen);
    await page.$eval('[data-test="z-report"]', (e) => e.scrollIntoView());
    check('the Z report says the drawer is short by €0,50', (await text(page, '[data-test="z-report"] [data-test="over-short"] .value')) === 'Short €0,50');
    await screenshot(page, 'z-report');

    // --- a cashier is not offered the back office
    await page.click('[data-test="lock"]');
    await page.click('[aria-label="Back to the staff list"]').catch(() => {});
    await signIn(page, luis, '9753');
    await page.waitForSelector('[data-screen="open-shift"]', { timeout: 20000 });
    await page.type('[data-test="float"]', '50');
    await page.click('[data-test="open-shift"]');
    // The register returns to the page it was locked on: the back office, which has nothing for
    // this role.
    await page.waitForSelector('[data-screen="office"] .empty');
    check('the back office has no section for a cashier', (await text(page, '[data-screen="office"]')) === 'Your role has no back-office pages.');
    check('a cashier is not offered the back office', await page.$eval('nav [data-path="/office"]', (b) => b.hidden));

    // --- the owner restores the backup made at the start. The app replaces itself and serves
    // the interface at the address it keeps; the road follows it there.
    await page.click('[data-test="lock"]');
    await page.click('[aria-label="Back to the staff list"]').catch(() => {});
    await signIn(page, owner.staff.id, '2468');
    await page.waitForSelector('[data-screen="office"] .office-tabs', { timeout: 20000 });
    await section(page, 'backups', '[data-test="backups"] tbody tr');
    await page.$$eval('[data-test="backups"] tbody tr', (rows, name) => rows.find((r) => r.cells[0].textContent === name).querySelector('[data-test="restore"]').click(), firstBackup);
    await page.click('[data-test="confirm-restore"]');
    await page.waitForSelector('[data-test="restart"]');
    const ready = await page.$eval('[data-test="restart"]', (b) => b.previousElementSibling.textContent);
    check('the staged restore names the restaurant and the restart it needs', ready === 'The backup of “Casa Kelpo” is ready to restore. kelpo restarts to put it in place.', ready);
    const addresses = () => fs.readFileSync(args.out, 'utf8').split('\n').filter((l) => l.startsWith('interface on ')).map((l) => l.slice('interface on '.length).replace(/\/$/, ''));
    const before = addresses().length;
    restarting = true;
    await page.click('[data-test="restart"]');
    check('the screen says the app restarts', (await text(page, '[data-test="restarting"]')) === 'kelpo is restarting with the restored data…');
    for (let i = 0; i < 300 && addresses().length === before; i++) await new Promise((r) => setTimeout(r, 100));
    check('the app came back at the same interface address', addresses().length === before + 1 && addresses().pop() === addresses()[before - 1], addresses());
    afterRestore = true;
    const origin = addresses().pop();
    await road.followOrigins(cdp, [ORIGIN, origin]);
    await page.goto(origin + '/', { waitUntil: 'load' });
    restarting = false;
    await signIn(page, owner.staff.id, '2468').catch(async (error) => {
      await screenshot(page, 'after-restart');
      console.log(`# the screen after the restart: ${JSON.stringify(await page.evaluate(() => document.body.innerText))}`);
      throw error;
    });
    await page.waitForSelector('[data-screen="floor"], [data-screen="open-shift"]', { timeout: 20000 });
    const after = { hub: await road.endpoint(origin), session: JSON.parse(await page.evaluate(() => localStorage.getItem('kelpo.session'))) };
    const restored = (method, p) => road.api(after.hub, after.session.token, method, p);
    // The backup was made before anyone but Ana and Marta existed and before the menu had a
    // product; the person added after it is gone, and so is the taco.
    await page.click('nav [data-path="/office"]');
    await section(page, 'staff', '[data-test="staff"]');
    const names = await page.$$eval('[data-test="staff"] tbody tr', (rows) => rows.map((r) => r.cells[0].textContent).sort());
    check('the restored data is served to the screen: the people of the backup', names.join() === 'Ana,Marta', names);
    check('and the menu of the backup, with no products', (await restored('GET', '/menu')).products.length === 0);
    await section(page, 'backups', '[data-test="backups"] tbody tr');
    const kept = await page.$$eval('[data-test="backups"] tbody tr', (rows) => rows.map((r) => r.cells[0].textContent));
    // Beside those two, only a scheduled backup of the restored data, made once the hub is back
    // (the restored file's last backup is the copy's own, older): its stamp follows the
    // before-restore copy's.
    const setAside = kept.filter((n) => n.includes('before-restore-'));
    const stampOf = (n) => n.replace(/^kelpo-(before-restore-)?/, '');
    const others = kept.filter((n) => n !== firstBackup && !setAside.includes(n));
    check('the data from before the restore is kept as a backup of its own',
      kept.includes(firstBackup) && setAside.length === 1 && others.length <= 1 &&
        others.every((n) => stampOf(n) > stampOf(setAside[0])), kept);
    check('no restore waits any more', (await page.$('[data-test="restart"]')) === null);
    await screenshot(page, 'restored');

    console.log(`# road time ${((Date.now() - started) / 1000).toFixed(1)} s; ${refusals.length} refusals on purpose`);
    check('no console error or policy violation on the road', problems.length === 0, problems);
    check('the product refused without a name reached the browser', refusals.some((r) => r.includes('status of 422')), refusals);
  } finally {
    await browser.close();
  }
}

road.runRoad(main, problems);
