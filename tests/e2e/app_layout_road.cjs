// The register's layout in Spanish (a restaurant in Mexico: MXN, IVA 16 % included), in Debian's
// chromium through puppeteer-core, at 1024×768, 1280×800 and 390×844:
// - a long ticket (7 lines sent, 2 new) shows eight lines or more beside the menu, with every
//   action whole and in view whether or not a shift is open, and no note ("Cuenta impresa",
//   "Pedido N enviado a General") over an action while it shows;
// - the card payment of a split by item opens with every field and key in view, each found at
//   its own centre before anything scrolls; on a phone each is reached by scrolling, never under
//   the pinned button; the button says what goes on the card, tip included;
// - the back office's dashboard on a phone never scrolls sideways, its low stock is whole and its
//   charts' labels are at least 11 px;
// - a table's tablet keeps its staff button's word whole and the restaurant's long name to two
//   lines.
// Any console error or policy violation fails the run.
'use strict';
const { args, check } = require('../peers/peer_checks.cjs');
const road = require('./app_road_lib.cjs');

const ORIGIN = args.url.replace(/\/$/, '');
const TABLET = args['tablet-url'].replace(/\/$/, '');
const SIZES = [[1024, 768], [1280, 800], [390, 844]];
const NAME = 'Taquería La Esquina de Doña Lupita — Cocina Tradicional Mexicana';
// The app command that opens a native window is answered with an error by the headless app (400
// from the bridge) on a first-start screen.
const { problems, watch } = road.watcher((text, url) => road.failedStatus(text) === '400' && url.includes('/__bridge/'));
const shot = road.screenshots(args.artifacts);
const { text } = road;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const until = (page, fn, ...values) => page.waitForFunction(fn, { timeout: 10000, polling: 100 }, ...values);
const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));

// Which of the controls matched by `selector` are not where a finger finds them: outside the
// screen, or another element at their centre (a pinned button, a note, a clipping box). Nothing
// is scrolled; with `onScreen` only the controls the screen shows whole are looked at. Answers
// {count, missed: [...]}.
const unreachable = (page, selector, onScreen = false) =>
  page.evaluate((s, onScreen) => {
    const name = (el) => el.dataset.test || el.dataset.key || el.getAttribute('aria-label') || el.textContent.trim() || el.tagName;
    const outside = (r) => r.top < 0 || r.left < 0 || r.bottom > innerHeight + 0.5 || r.right > innerWidth + 0.5;
    const controls = [...document.querySelectorAll(s)].filter((e) => e.checkVisibility() && !(onScreen && outside(e.getBoundingClientRect())));
    const missed = [];
    for (const el of controls) {
      const r = el.getBoundingClientRect();
      if (outside(r)) {
        missed.push(`${name(el)} outside ${Math.round(r.left)},${Math.round(r.top)}-${Math.round(r.right)},${Math.round(r.bottom)}`);
        continue;
      }
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (!hit || !(hit === el || el.contains(hit))) missed.push(`${name(el)} under ${hit ? name(hit) : 'nothing'}`);
    }
    return { count: controls.length, missed };
  }, selector, onScreen);

// Which buttons matched by `selector` do not hold their whole text: text running past the
// button's padding box, or a word broken over more than two lines. Answers [...].
const cutWords = (page, selector) =>
  page.evaluate((s) => [...document.querySelectorAll(s)].filter((e) => e.checkVisibility()).flatMap((b) => {
    const box = b.getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(b);
    const rects = [...range.getClientRects()].filter((r) => r.width > 0);
    const lines = new Set(rects.map((r) => Math.round(r.top))).size;
    const spill = rects.some((r) => r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.top < box.top - 0.5 || r.bottom > box.bottom + 0.5);
    return spill || lines > 2 || b.scrollWidth > b.clientWidth + 1 ? [`${b.textContent.trim()}: ${lines} lines in ${Math.round(box.width)}×${Math.round(box.height)}`] : [];
  }), selector);

async function main() {
  const { browser } = await road.openBrowser({ chromium: args.chromium, profile: args.profile, origin: ORIGIN, moreOrigins: [TABLET], problems });
  try {
    // --- the hub, set up in Mexico, with its menu, made without the screens this road is not about
    const { hub, bare } = await road.becomeHub(ORIGIN);
    const session = await road.setUp(bare, { ...road.MEXICO, restaurantName: NAME });
    const call = (method, p, body) => road.api(hub, session.token, method, p, body);
    const platos = await call('POST', '/categories', { name: 'Platos' });
    const dishes = [];
    for (const [name, priceCents] of [['Enchiladas suizas', 8950], ['Tacos al pastor', 6500], ['Quesadilla de flor de calabaza', 7200], ['Sopa de tortilla', 5800],
      ['Chilaquiles verdes con pollo', 7900], ['Pozole rojo', 9500], ['Mole poblano', 12000], ['Flan napolitano', 4500], ['Agua de jamaica', 2500], ['Café de olla', 3000]]) {
      dishes.push(await call('POST', '/products', { categoryId: platos.id, name, priceCents }));
    }
    await call('POST', '/printers', { name: 'Caja', kind: 'network', address: `127.0.0.1:${args['printer-port']}`, paperMm: 80, opensDrawer: false });
    await call('POST', '/ingredients', { name: 'Tortilla de maíz', baseUnit: 'pc', initialStockMilli: 5000, lowStockMilli: 20000 });

    const page = await browser.newPage();
    await watch(page, 'register');
    await page.goto(ORIGIN + '/floor', { waitUntil: 'domcontentloaded' });
    await page.evaluate((s) => { localStorage.setItem('kelpo.session', s); }, JSON.stringify(session));

    // --- the ticket: 7 lines sent and 2 new, with no shift open and then with one
    // Two of the sent lines carry a note, which keeps to the line's second row.
    const NOTES = { 1: 'sin cebolla, con piña extra', 4: 'salsa aparte' };
    const long = await call('POST', '/orders', { type: 'takeout', lines: dishes.slice(0, 7).map((d, i) => ({ productId: d.id, quantity: 1, ...(NOTES[i] ? { notes: NOTES[i] } : {}) })) });
    await call('POST', `/orders/${long.id}/send`, {});
    await page.setViewport({ width: 1024, height: 768 });
    await page.goto(`${ORIGIN}/order?id=${long.id}`, { waitUntil: 'domcontentloaded' });
    await page.waitForSelector('[data-test="ticket-line"]');
    for (const d of dishes.slice(7, 9)) await page.click(`[data-screen="order"] [data-product-id="${d.id}"]`);
    await until(page, () => document.querySelectorAll('[data-test="ticket-line"]').length === 9 && document.querySelector('[data-test="total"]'));
    await page.waitForSelector('[data-test="no-shift"]:not([hidden])');
    const ACTIONS = '[data-test="ticket-panel"] .ticket-actions button';
    // Lines whole in the list's box and on the screen.
    const linesInView = () => page.evaluate(() => {
      const list = document.querySelector('[data-test="ticket-lines"]').getBoundingClientRect();
      return [...document.querySelectorAll('[data-test="ticket-line"]')].filter((l) => {
        const r = l.getBoundingClientRect();
        return r.top >= Math.max(0, list.top - 1) && r.bottom <= Math.min(innerHeight, list.bottom + 1);
      }).length;
    });
    const ticketRows = async (shift) => {
      for (const [width, height] of SIZES) {
        await page.setViewport({ width, height });
        await sleep(300);
        await page.evaluate(() => window.scrollTo(0, 0));
        await settle(page);
        const words = await cutWords(page, ACTIONS);
        check(`${shift} at ${width}×${height}: every action of the ticket holds its whole word`, words.length === 0, words);
        if (width > 900) {
          const lines = await linesInView();
          // Send, Pay, the bill, Discount, Merge, Void, Save and the total; the screen never
          // scrolls as a whole, so nothing goes below its foot.
          const reach = await unreachable(page, `${ACTIONS}, [data-test="total"]`);
          const tall = await page.evaluate(() => document.scrollingElement.scrollHeight - innerHeight);
          check(`${shift} at ${width}×${height}: eight lines or more of the nine in view, the total and every action in view`, lines >= 8 && reach.count === 8 && reach.missed.length === 0 && tall <= 0, { lines, reach, tall });
        } else {
          // On a phone the ticket follows the menu: Send and Pay stay pinned at the screen's foot.
          const reach = await unreachable(page, '[data-test="send"], [data-test="pay"]');
          check(`${shift} at ${width}×${height}: Send and Pay in view`, reach.count === 2 && reach.missed.length === 0, reach);
        }
        await shot(page, `ticket-${shift.replace(/ /g, '-')}-${width}x${height}`);
      }
    };
    await ticketRows('no shift open');
    await call('POST', '/shifts', { openingFloatCents: 50000 });
    await page.waitForSelector('[data-test="no-shift"][hidden]', { timeout: 10000 });
    await ticketRows('a shift open');

    // Each note, while it shows, leaves every action where a finger finds it.
    for (const [width, height] of SIZES) {
      await page.setViewport({ width, height });
      await sleep(300);
      await page.click('[data-test="print-bill"]');
      await page.waitForSelector('[data-test="printed"]');
      check(`at ${width}×${height} the note says the bill was printed`, (await text(page, '[data-test="printed"]')) === 'Cuenta impresa');
      // On a phone the ticket scrolls under the pinned Send and Pay: the actions it shows whole
      // (the bill's among them, just tapped) are looked at.
      const under = await unreachable(page, ACTIONS, width <= 900);
      check(`at ${width}×${height} "Cuenta impresa" lies over no action`, under.count >= (width > 900 ? 6 : 4) && under.missed.length === 0, under);
      await shot(page, `note-printed-${width}x${height}`);
      await page.$$eval('#toasts .toast', (notes) => notes.forEach((n) => n.click()));
    }
    for (const [width, height] of SIZES) {
      await page.setViewport({ width, height });
      await sleep(300);
      if (await page.$eval('[data-test="send"]', (b) => b.disabled)) {
        await page.click(`[data-screen="order"] [data-product-id="${dishes[9].id}"]`);
        await until(page, () => !document.querySelector('[data-test="send"]').disabled);
      }
      await page.click('[data-test="send"]');
      await page.waitForSelector('[data-test="sent"]');
      // The lines went to the hub's one work area, "General", which the note names.
      check(`at ${width}×${height} the note says the order went to its work area`, (await text(page, '[data-test="sent"]')) === `Pedido ${long.number} enviado a General`, await text(page, '[data-test="sent"]'));
      const under = await unreachable(page, ACTIONS, width <= 900);
      check(`at ${width}×${height} "Pedido ${long.number} enviado a General" lies over no action`, under.count >= (width > 900 ? 6 : 2) && under.missed.length === 0, under);
      await shot(page, `note-sent-${width}x${height}`);
      await page.$$eval('#toasts .toast', (notes) => notes.forEach((n) => n.click()));
    }

    // --- the card payment of a split by item: Enchiladas suizas, $89.50, and a 10 % tip of $8.95
    const lunch = await call('POST', '/orders', { type: 'takeout', lines: [dishes[0], dishes[8], dishes[9]].map((d) => ({ productId: d.id, quantity: 1 })) });
    const enchiladas = lunch.items.find((i) => i.productId === dishes[0].id);
    // 1024×700 is the smallest the app's window can be made; the phone comes last, where the
    // payment is taken.
    for (const [width, height] of [[1024, 768], [1280, 800], [1024, 700], [390, 844]]) {
      await page.setViewport({ width, height });
      await page.goto(`${ORIGIN}/order?id=${lunch.id}`, { waitUntil: 'domcontentloaded' });
      await page.waitForSelector('[data-test="pay"]:not([disabled])');
      await page.click('[data-test="pay"]');
      await page.waitForSelector('[data-test="pay-dialog"] .split summary');
      await page.click('[data-test="pay-dialog"] .split summary');
      await page.click(`[data-test="split-item"][data-item-id="${enchiladas.id}"]`);
      await page.click('[data-test="method-card"]');
      await page.waitForSelector('[data-test="reference"]');
      await settle(page);
      const scrolled = await page.$eval('[data-test="pay-dialog"]', (d) => [d, ...d.querySelectorAll('*')].some((e) => e.scrollTop > 0));
      const CONTROLS = '[data-test="pay-dialog"] :is(button, input, summary)';
      const reach = await unreachable(page, CONTROLS);
      const keys = await page.$$eval('[data-test="pay-dialog"] [data-key]', (k) => k.map((e) => e.dataset.key).join(' '));
      if (width > 900) {
        // The close, two tabs, the split, three dishes, amount, tip, four tips, reference, twelve keys, the submit.
        check(`the card payment at ${width}×${height}: every field and key in view as it opens, each found at its centre`, !scrolled && reach.count === 27 && reach.missed.length === 0 && keys === '1 2 3 4 5 6 7 8 9 . 0 back', { scrolled, reach, keys });
      } else {
        // A phone scrolls the dialog's body: each control brought into view is the one at its
        // centre, never the pinned button.
        const covered = await page.evaluate((s) => {
          const out = [];
          const controls = [...document.querySelectorAll(s)].filter((e) => e.checkVisibility());
          for (const el of controls) {
            el.scrollIntoView({ block: 'nearest' });
            const r = el.getBoundingClientRect();
            const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
            if (!hit || !(hit === el || el.contains(hit))) out.push(`${el.dataset.test || el.dataset.key || el.textContent.trim()} under ${hit ? hit.dataset.test || hit.tagName : 'nothing'}`);
          }
          return { controls: controls.length, out };
        }, CONTROLS);
        check(`the card payment at ${width}×${height}: each control scrolled to is found at its centre, never under the pinned button`, covered.controls === 27 && covered.out.length === 0, covered);
        await page.$eval('[data-test="pay-dialog"] .dialog-body', (b) => { b.scrollTop = 0; });
      }
      await shot(page, `pay-card-${width}x${height}`);
      await page.click('[data-test="tip-10"]');
      const button = await text(page, '[data-test="pay-submit"]');
      check(`the card payment at ${width}×${height}: the button says the dish and its tip, $89.50 + $8.95`, button === 'Cobrar $98.45 con tarjeta', button);
      if (width === 390) {
        // The phone's payment is taken: the dish by card with its tip.
        await page.type('[data-test="reference"]', '4417');
        await page.click('[data-test="pay-submit"]');
        await page.waitForSelector('[data-test="paid"]');
        // The rest in cash, so the order closes and counts in today's sales.
        const rest = await call('GET', `/orders/${lunch.id}`);
        await call('POST', `/orders/${lunch.id}/payments`, { method: 'cash', amountCents: rest.balanceCents });
      } else await page.click('[data-test="pay-dialog"] [data-test="dialog-close"]');
    }

    // --- the back office's dashboard: today's sale, its charts and the low stock
    await page.goto(ORIGIN + '/office', { waitUntil: 'domcontentloaded' });
    await page.waitForSelector('.office-tabs [data-section="reports"]');
    await page.click('.office-tabs [data-section="reports"]');
    await page.waitForSelector('[data-section="reports"] [data-test="chart"] svg.chart');
    for (const [width, height] of SIZES) {
      await page.setViewport({ width, height });
      await sleep(300);
      await settle(page);
      const view = await page.evaluate(() => {
        const low = [...document.querySelectorAll('[data-section="reports"] .panel')].find((p) => p.querySelector('h2').textContent === 'Existencias bajas');
        const box = low.getBoundingClientRect();
        const table = low.querySelector('table');
        const cells = [...low.querySelectorAll('h2, th, td')].filter((c) => { const r = c.getBoundingClientRect(); return r.left < box.left - 0.5 || r.right > box.right + 0.5 || c.scrollWidth > c.clientWidth + 1; }).map((c) => c.textContent);
        const small = [...document.querySelectorAll('[data-section="reports"] svg.chart text')].map((t) => ({ text: t.textContent, px: parseFloat(getComputedStyle(t).fontSize) * t.ownerSVGElement.getScreenCTM().a })).filter((t) => t.px < 11);
        const sideways = [document.scrollingElement, document.querySelector('main.page')].filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => `${e.tagName} ${e.scrollWidth} in ${e.clientWidth}`);
        return { sideways, panel: box.right <= innerWidth + 0.5 && box.left >= 0, table: table.scrollWidth <= table.clientWidth + 1, cells, row: low.querySelector('td') ? low.querySelector('td').textContent : '', small: small.slice(0, 4), smallCount: small.length };
      });
      check(`the dashboard at ${width}×${height} does not scroll sideways`, view.sideways.length === 0, view);
      check(`the dashboard at ${width}×${height} shows "Existencias bajas" whole, its tortillas among them`, view.panel && view.table && view.cells.length === 0 && view.row === 'Tortilla de maíz', view);
      check(`the dashboard at ${width}×${height}: every label of its charts is 11 px or more`, view.smallCount === 0, view);
      await page.$eval('[data-section="reports"] [data-test="chart"]', (c) => c.scrollIntoView());
      await shot(page, `dashboard-${width}x${height}`);
      await page.evaluate(() => [...document.querySelectorAll('[data-section="reports"] .panel')].find((p) => p.querySelector('h2').textContent === 'Existencias bajas').scrollIntoView());
      await shot(page, `dashboard-low-stock-${width}x${height}`);
    }

    // --- a table's tablet: joined with the pairing code, first at no table, then at M1
    const area = await call('POST', '/areas', { name: 'Comedor', sort: 0 });
    const m1 = await call('POST', '/tables', { areaId: area.id, name: 'M1', seats: 4, sort: 0 });
    const pairing = await call('POST', '/devices/pairing-code');
    const tablet = await browser.newPage();
    await watch(tablet, 'tablet');
    await tablet.goto(TABLET + '/', { waitUntil: 'load' });
    await tablet.waitForSelector('[data-test="join-hub"]');
    await tablet.click('[data-test="join-hub"]');
    await tablet.waitForSelector('input[name="address"]');
    await tablet.type('input[name="address"]', `127.0.0.1:${pairing.port}`);
    await tablet.type('input[name="code"]', pairing.code);
    await tablet.select('select[name="kind"]', 'table');
    await tablet.click('form button[type="submit"]');
    await tablet.waitForSelector('[data-screen="tablet"] [data-test="tablet-unassigned"]', { timeout: 30000 });
    const head = async (where) => {
      for (const [width, height] of SIZES) {
        await tablet.setViewport({ width, height });
        await sleep(200);
        await settle(tablet);
        const staff = await cutWords(tablet, '[data-test="tablet-staff"]');
        const one = await tablet.$eval('[data-test="tablet-staff"]', (b) => {
          const range = document.createRange();
          range.selectNodeContents(b);
          return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
        });
        check(`the tablet ${where} at ${width}×${height}: "Personal" fits its button on one line`, (await text(tablet, '[data-test="tablet-staff"]')) === 'Personal' && staff.length === 0 && one === 1, { staff, one });
        const title = await tablet.$eval('.tablet-head h1', (h) => ({ lines: Math.round(h.getBoundingClientRect().height / parseFloat(getComputedStyle(h).lineHeight)), text: h.textContent, title: h.title, right: h.getBoundingClientRect().right <= innerWidth }));
        check(`the tablet ${where} at ${width}×${height}: the restaurant's name takes at most two lines, whole in its title`, title.lines <= 2 && title.text === NAME && title.title === NAME && title.right, title);
        await shot(tablet, `tablet-${where.replace(/ /g, '-')}-${width}x${height}`);
      }
    };
    await head('at no table');
    await tablet.setViewport({ width: 1280, height: 800 });
    await tablet.click('[data-test="tablet-staff"]');
    await tablet.waitForSelector('[data-test="tablet-manager"] .pin-pad');
    await tablet.keyboard.type('2468');
    await tablet.keyboard.press('Enter');
    await tablet.waitForSelector(`[data-test="move-to"][data-table-id="${m1.id}"]`, { timeout: 10000 });
    await tablet.click(`[data-test="move-to"][data-table-id="${m1.id}"]`);
    await tablet.waitForSelector('[data-test="tablet-table"]', { timeout: 10000 });
    await head('at its table');
    check('no console errors or policy violations', problems.length === 0, problems);
  } finally {
    await browser.close();
  }
}

road.runRoad(main, problems);
