// The register's questions whose other answer ends or destroys something, in Spanish at
// 1280×800: closing the shift, voiding a sent line and a whole order, refunding a payment,
// discarding a guests' order, rejecting an online pre-order, revoking a device, archiving a
// dish, restoring a backup, splitting joined tables and leaving a ticket with unsent lines, and
// the list of orders to merge, which has no safe answer of its own. Each opens with its safe
// answer holding the focus, ringed so a person sees it after a tap, and an Enter, the key a count
// or a reason was just confirmed with, keeps everything as it was: the shift open, the line and
// the order as they were, the payment whole, the guests' order and the pre-order pending, the
// device paired, the dish on the menu, no restore staged, the tables joined, no order merged and
// no second merge list, the draft kept. Then a void refused for
// want of the kitchen's "already made?" answer marks that question beside the refusal, the kept
// draft shows on its table's floor tile at 1280×800, 1024×768 and 390×844 instead of the free
// seats, and a send whose printer does not answer says so in Spanish with the work area, from
// the order and from Requests. A printer's removal asks first naming the work areas that lose
// it, and a printer's name and address change in place; a void with neither a reason nor the
// kitchen's answer marks both at once; the lines whose ticket did not print and their table's
// tile say so, through a reload, until the order is sent again and prints, and no success note
// sits above the failure; a dish whose required choice has no option left shows as sold out.
// Any console error or policy violation fails the run.
'use strict';
const { args, check } = require('../peers/peer_checks.cjs');
const road = require('./app_road_lib.cjs');

const ORIGIN = args.url.replace(/\/$/, '');
const SIZES = [[1280, 800], [1024, 768], [390, 844]];

const { problems, refusals, watch } = road.watcher((text, url) => road.failedStatus(text) === '422' && url.includes('/void'));
const screenshot = road.screenshots(args.artifacts);

async function main() {
  const { browser } = await road.openBrowser({ chromium: args.chromium, profile: args.profile, origin: ORIGIN, problems });
  try {
    // --- the hub, its setup, a menu, a shift and orders, made without the screens this road is
    // not about
    const { hub, bare } = await road.becomeHub(ORIGIN);
    const session = await road.setUp(bare, { ...road.MEXICO, restaurantName: 'La Milpa' });
    const call = (method, p, body) => road.api(hub, session.token, method, p, body);
    await call('POST', '/shifts', { openingFloatCents: 50000 });
    const hall = await call('POST', '/areas', { name: 'Salón', sort: 0 });
    const tables = [];
    for (let i = 1; i <= 6; i++) tables.push(await call('POST', '/tables', { areaId: hall.id, name: `M${i}`, seats: 4, sort: i }));
    const food = await call('POST', '/categories', { name: 'Comida', color: '#e8452c' });
    const dish = async (name, cents) => (await call('POST', '/products/page', { name, categoryId: food.id, sizes: [{ name: '' }], lines: [], groups: [], pricesCents: [cents] })).product;
    const tacos = await dish('Tacos al pastor', 8500);
    const flan = await dish('Flan', 4500);
    // Salsas not delivered yet: a dish that must have one cannot be ordered, one that may have
    // one can.
    const salsa = async (name) => call('POST', '/ingredients', { name, baseUnit: 'g' });
    const [verde, roja, chile] = [await salsa('Salsa verde'), await salsa('Salsa roja'), await salsa('Chile de árbol')];
    const quesadilla = (await call('POST', '/products/page', { name: 'Quesadilla', categoryId: food.id, sizes: [{ name: '' }], lines: [], groups: [{ name: 'Salsa', minSelect: 1, maxSelect: 1, options: [{ ingredientId: verde.id, label: 'Verde', qtys: [20000], isDefault: true }, { ingredientId: roja.id, label: 'Roja', qtys: [20000] }] }], pricesCents: [6000] })).product;
    const sope = (await call('POST', '/products/page', { name: 'Sope', categoryId: food.id, sizes: [{ name: '' }], lines: [], groups: [{ name: 'Picante', minSelect: 0, maxSelect: 1, options: [{ ingredientId: chile.id, label: 'Chile de árbol', qtys: [5000] }] }], pricesCents: [5000] })).product;
    const line = (p) => ({ productId: p.id, sizeId: p.sizes[0].id, quantity: 1 });
    const sentOrder = async (table, products) => {
      const order = await call('POST', '/orders', { type: 'dine_in', tableId: table.id, covers: 2, lines: products.map(line) });
      await call('POST', `/orders/${order.id}/send`, {});
      return call('GET', `/orders/${order.id}`);
    };
    const atM1 = await sentOrder(tables[0], [tacos, flan]);
    const atM2 = await sentOrder(tables[1], [tacos]);
    const takeaway = await call('POST', '/orders', { type: 'takeout', lines: [line(tacos)] });
    await call('POST', `/orders/${takeaway.id}/send`, {});
    await call('POST', `/orders/${takeaway.id}/payments`, { method: 'cash', tenderedCents: 10000 });
    await call('POST', '/backups');
    await call('POST', `/tables/${tables[4].id}/join`, { tableId: tables[5].id });
    // A second register, a guests' order from a table's tablet and an online pre-order, written
    // as the hub keeps them: pairing a device and the online service are other roads', and only
    // their questions matter here.
    const sql = road.sqlOn(args.db);
    const now = Date.now();
    const deviceId = require('crypto').randomUUID();
    const requestId = require('crypto').randomUUID();
    sql(`INSERT INTO device (id, name, kind, token_hash, created_at, updated_at) VALUES ('${deviceId}', 'Caja 2', 'register', 'not-a-token', ${now}, ${now})`);
    const onlineId = `road-${require('crypto').randomUUID()}`;
    sql(`INSERT INTO plugin_kelpo_online_order (id, number, customer_name, customer_phone, customer_email, lines, total_cents, placed_at, received_at, updated_at) VALUES ('${onlineId}', 7, 'Lucía', '5550001111', 'lucia@example.com', '[]', 8500, ${now}, ${now}, ${now})`);
    sql(`INSERT INTO service_request (id, table_id, kind, lines, items, created_at) VALUES ('${requestId}', '${tables[4].id}', 'order', '${JSON.stringify([line(flan)])}', '[]', ${now})`);

    const page = await browser.newPage();
    await watch(page, 'register');
    // The page's writes to the hub not answered yet.
    let writesInFlight = 0;
    const isWrite = (request) => !['GET', 'HEAD', 'OPTIONS'].includes(request.method());
    page.on('request', (request) => { if (isWrite(request)) writesInFlight += 1; });
    for (const ended of ['requestfinished', 'requestfailed']) page.on(ended, (request) => { if (isWrite(request)) writesInFlight -= 1; });
    const writesAnswered = async () => {
      for (let waited = 0; waited < 15000; waited += 50) {
        if (writesInFlight === 0) return true;
        await new Promise((r) => setTimeout(r, 50));
      }
      return false;
    };
    page.setDefaultTimeout(15000);
    await page.setViewport({ width: 1280, height: 800 });
    await page.goto(ORIGIN + '/floor', { waitUntil: 'domcontentloaded' });
    await page.evaluate((s) => localStorage.setItem('kelpo.session', s), JSON.stringify(session));
    const lineBodyNamed = (name) => road.lineBodyNamed(page, name);
    const clickLineNamed = (name) => road.clickLineNamed(page, name);
    const openOrder = async (order, name) => {
      await page.goto(`${ORIGIN}/order?id=${order.id}`, { waitUntil: 'domcontentloaded' });
      await page.waitForFunction((n) => [...document.querySelectorAll('[data-test="ticket-line"] .line-name')].some((e) => e.textContent === n), {}, name);
    };
    const itemNamed = async (order, name) => (await call('GET', `/orders/${order.id}`)).items.find((i) => i.name === name);

    // A kitchen printer for the work area, whose removal is asked below.
    const kitchenPrinter = await call('POST', '/printers', { name: 'Impresora cocina', kind: 'network', address: '127.0.0.1:9', paperMm: 80 });
    const [kitchenArea] = await call('GET', '/stations');
    await call('PATCH', `/stations/${kitchenArea.id}`, { printerIds: [kitchenPrinter.id] });
    const printerNamed = async (id) => (await call('GET', '/printers')).find((p) => p.id === id);
    const openPrinters = async () => {
      await page.goto(`${ORIGIN}/office?s=printers`, { waitUntil: 'domcontentloaded' });
      await page.waitForSelector(`[data-test="remove-printer"][data-printer-id="${kitchenPrinter.id}"]`);
    };

    // --- every final question: its safe answer focused, Enter keeps everything
    const questions = [
      {
        what: 'removing a printer',
        question: '[data-test="remove-printer-confirm"]',
        safe: 'confirm-no',
        open: async () => {
          await openPrinters();
          await page.click(`[data-test="remove-printer"][data-printer-id="${kitchenPrinter.id}"]`);
        },
        kept: async () => Boolean(await printerNamed(kitchenPrinter.id)) && (await call('GET', '/stations')).find((a) => a.id === kitchenArea.id).printerIds.includes(kitchenPrinter.id),
      },
      {
        what: 'closing the shift with its Z',
        question: '[data-test="close-confirm"]',
        safe: 'close-confirm-no',
        open: async () => {
          await page.goto(`${ORIGIN}/office?s=shifts`, { waitUntil: 'domcontentloaded' });
          await page.waitForSelector('[data-test="counted-cash"]');
          await page.type('[data-test="counted-cash"]', '500');
          await page.click('[data-test="close-shift"]');
        },
        kept: async () => (await call('GET', '/shifts/current')).shift !== null,
      },
      {
        what: 'voiding a line the kitchen has',
        question: '[data-test="void-dialog"]',
        safe: 'void-cancel',
        open: async () => {
          await openOrder(atM1, 'Flan');
          await clickLineNamed('Flan');
        },
        kept: async () => !(await itemNamed(atM1, 'Flan')).voidedAt,
      },
      {
        what: 'voiding the whole order',
        question: '[data-test="void-dialog"]',
        safe: 'void-cancel',
        open: async () => {
          await openOrder(atM1, 'Tacos al pastor');
          await page.click('[data-test="void-order"]');
        },
        kept: async () => (await call('GET', `/orders/${atM1.id}`)).status === 'open',
      },
      {
        what: 'choosing an order to merge into this one',
        question: '[data-test="merge-dialog"]',
        safe: 'dialog-close',
        open: async () => {
          await openOrder(atM2, 'Tacos al pastor');
          await page.click('[data-test="merge"]');
          await page.waitForSelector(`[data-test="merge-from"][data-order-id="${atM1.id}"]`);
        },
        kept: async () => {
          const [into, from] = [await call('GET', `/orders/${atM2.id}`), await call('GET', `/orders/${atM1.id}`)];
          return into.status === 'open' && into.items.length === 1 && from.status === 'open';
        },
      },
      {
        what: 'refunding a payment',
        question: '[data-test="refund-dialog"]',
        safe: 'refund-cancel',
        open: async () => {
          await openOrder(takeaway, 'Tacos al pastor');
          await page.click('[data-test="refund"]');
        },
        kept: async () => !(await call('GET', `/orders/${takeaway.id}`)).refundedCents,
      },
      {
        what: "discarding a guests' order from a tablet",
        question: '[data-test="dismiss-confirm"]',
        safe: 'confirm-no',
        open: async () => {
          await page.goto(`${ORIGIN}/requests`, { waitUntil: 'domcontentloaded' });
          await page.waitForSelector('[data-test="service-request"][data-kind="order"] [data-test="dismiss"]');
          await page.click('[data-test="service-request"][data-kind="order"] [data-test="dismiss"]');
        },
        kept: async () => sql(`SELECT status FROM service_request WHERE id = '${requestId}'`) === 'pending',
      },
      {
        what: 'rejecting an online pre-order',
        question: '[data-test="reject-dialog"]',
        safe: 'reject-cancel',
        open: async () => {
          await page.goto(`${ORIGIN}/requests`, { waitUntil: 'domcontentloaded' });
          await page.waitForSelector(`[data-test="online-order"][data-online-id="${onlineId}"] [data-test="online-reject"]`);
          await page.click(`[data-test="online-order"][data-online-id="${onlineId}"] [data-test="online-reject"]`);
        },
        kept: async () => sql(`SELECT status FROM plugin_kelpo_online_order WHERE id = '${onlineId}'`) === 'pending',
      },
      {
        what: 'revoking a device',
        question: '[data-test="revoke-confirm"]',
        safe: 'confirm-no',
        open: async () => {
          await page.goto(`${ORIGIN}/office?s=devices`, { waitUntil: 'domcontentloaded' });
          await page.waitForSelector('[data-test="revoke"]');
          await page.click('[data-test="revoke"]');
        },
        kept: async () => sql(`SELECT revoked_at IS NULL FROM device WHERE id = '${deviceId}'`) === '1',
      },
      {
        what: 'archiving a dish',
        question: '[data-test="archive-confirm"]',
        safe: 'confirm-no',
        open: async () => {
          await page.goto(`${ORIGIN}/office?s=menu`, { waitUntil: 'domcontentloaded' });
          await page.waitForSelector('[data-test="product-row"]');
          await page.$$eval('[data-test="product-row"]', (rows) => rows.find((r) => r.cells[0].textContent === 'Flan').querySelector('button.danger').click());
        },
        kept: async () => (await call('GET', '/menu')).products.some((p) => p.id === flan.id),
      },
      {
        what: 'restoring a backup',
        question: '[data-test="confirm-restore"]',
        safe: 'cancel-restore',
        open: async () => {
          await page.goto(`${ORIGIN}/office?s=backups`, { waitUntil: 'domcontentloaded' });
          await page.waitForSelector('[data-test="backups"] [data-test="restore"]');
          await page.click('[data-test="backups"] [data-test="restore"]');
        },
        kept: async () => !(await call('GET', '/backups')).restorePending,
      },
      {
        what: 'splitting a joined table',
        question: '[data-test="split-confirm"]',
        safe: 'confirm-no',
        open: async () => {
          await page.goto(`${ORIGIN}/floor`, { waitUntil: 'domcontentloaded' });
          await page.waitForSelector('[data-test="join-mode"]');
          await page.click('[data-test="join-mode"]');
          await page.click(`[data-test="table"][data-table-id="${tables[5].id}"]`);
        },
        kept: async () => (await call('GET', '/floor')).tables.find((t) => t.id === tables[5].id).joinedTo === tables[4].id,
      },
      {
        what: 'leaving a ticket with an unsent line',
        question: '[data-test="draft-leave"]',
        safe: 'confirm-no',
        open: async () => {
          await page.goto(`${ORIGIN}/order?table=${tables[2].id}`, { waitUntil: 'domcontentloaded' });
          await page.waitForSelector(`[data-screen="order"] [data-product-id="${tacos.id}"]`);
          await page.click(`[data-screen="order"] [data-product-id="${tacos.id}"]`);
          await page.waitForSelector('[data-test="ticket-line"]');
          await page.click('nav [data-path="/floor"]');
        },
        kept: async () => page.evaluate(() => Object.keys(localStorage).some((k) => k.startsWith('kelpo.draft'))),
      },
    ];
    for (const q of questions) {
      await q.open();
      await page.waitForSelector(q.question);
      // The question has set its focus once one of its answers holds it (inside it, or beside a
      // question given by its own answer); which one is the check.
      const focusSet = await page.waitForFunction((question) => {
        const [asked, held] = [document.querySelector(question), document.activeElement];
        return held !== null && held.dataset.test !== undefined && (asked.contains(held) || held.parentElement === asked.parentElement);
      }, {}, q.question).then(() => true, () => false);
      const focused = await page.evaluate(() => (document.activeElement && document.activeElement.dataset.test) || document.activeElement.tagName);
      const ring = await page.evaluate(() => {
        const style = getComputedStyle(document.activeElement);
        return { style: style.outlineStyle, width: parseFloat(style.outlineWidth), color: style.outlineColor };
      });
      await screenshot(page, `question-${q.safe}`);
      await page.keyboard.press('Enter');
      const gone = await page.waitForSelector(q.question, { hidden: true }).then(() => true, () => false);
      // What the Enter asked of the hub, if anything, has been answered before the hub is read: a
      // frame passes for a write it started to be seen, then no write is left in flight.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
      const settled = await writesAnswered();
      const kept = await q.kept();
      check(`${q.what}: the question opens on its safe answer, and Enter closes it keeping everything`, focusSet && focused === q.safe && gone && settled && kept, { focusSet, focused, gone, settled, kept });
      check(`${q.what}: the focused answer shows a ring at least 2 px wide`, ring.style !== 'none' && ring.width >= 2 && ring.color !== 'rgba(0, 0, 0, 0)', ring);
    }

    // --- the printer's question names the work area that loses it, whole at every size; its
    // name and address change in place, keeping its work area; a confirmed removal removes it
    await openPrinters();
    for (const [width, height] of SIZES) {
      await page.setViewport({ width, height });
      await page.click(`[data-test="remove-printer"][data-printer-id="${kitchenPrinter.id}"]`);
      await page.waitForSelector('[data-test="remove-printer-confirm"]');
      const asked = await page.$eval('[data-test="remove-printer-confirm"]', (d) => {
        const whole = [...d.querySelectorAll('[data-test^="confirm-"]')].every((b) => { const r = b.getBoundingClientRect(); return r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth && document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === b; });
        return { title: d.querySelector('h2').textContent, areas: d.querySelector('[data-test="remove-printer-areas"]').textContent, whole };
      });
      await screenshot(page, `printer-remove-question-${width}x${height}`);
      check(`${width}×${height}: removing a printer asks first, naming the work area that loses it, both answers whole`, asked.title === '¿Quitar Impresora cocina?' && asked.areas === `Zonas de trabajo que la pierden: ${kitchenArea.name}.` && asked.whole, asked);
      await page.click('[data-test="confirm-no"]');
      await page.waitForSelector('[data-test="remove-printer-confirm"]', { hidden: true });
    }
    await page.setViewport({ width: 1280, height: 800 });
    await page.click(`[data-test="edit-printer"][data-printer-id="${kitchenPrinter.id}"]`);
    await page.waitForSelector('[data-test="edit-printer-dialog"] [data-field="address"]');
    for (const [selector, value] of [['[data-test="edit-printer-dialog"] [data-field="name"]', 'Impresora caliente'], ['[data-test="edit-printer-dialog"] [data-field="address"]', '127.0.0.1:9101']]) {
      await page.$eval(selector, (el) => { el.value = ''; });
      await page.type(selector, value);
    }
    await screenshot(page, 'printer-edit');
    await page.click('[data-test="edit-printer-save"]');
    await page.waitForSelector('[data-test="edit-printer-dialog"]', { hidden: true });
    await page.waitForFunction((id) => [...document.querySelectorAll('[data-test="printers"] tr')].some((r) => r.querySelector(`[data-printer-id="${id}"]`) && r.cells[0].textContent === 'Impresora caliente'), {}, kitchenPrinter.id);
    const edited = await printerNamed(kitchenPrinter.id);
    const stillPrints = (await call('GET', '/stations')).find((a) => a.id === kitchenArea.id).printerIds.includes(kitchenPrinter.id);
    check("a printer's name and address change in place, and its work area still prints on it", edited.name === 'Impresora caliente' && edited.address === '127.0.0.1:9101' && edited.kind === 'network' && stillPrints, { edited, stillPrints });
    await page.click(`[data-test="remove-printer"][data-printer-id="${kitchenPrinter.id}"]`);
    await page.waitForSelector('[data-test="remove-printer-confirm"] [data-test="confirm-yes"]');
    await page.click('[data-test="remove-printer-confirm"] [data-test="confirm-yes"]');
    await page.waitForFunction((id) => !document.querySelector(`[data-test="remove-printer"][data-printer-id="${id}"]`), {}, kitchenPrinter.id);
    check('a printer removed after its question is gone', !(await printerNamed(kitchenPrinter.id)));

    // --- a void with neither a reason nor the kitchen's answer marks both at the first try
    await openOrder(atM2, 'Tacos al pastor');
    await clickLineNamed('Tacos al pastor');
    await page.waitForSelector('[data-test="void-dialog"] [data-test="made-question"]');
    await page.click('[data-test="void-submit"]');
    await page.waitForFunction(() => !document.querySelector('[data-test="void-dialog"] [data-error-for="reason"]').hidden).catch(() => {});
    const both = await page.$eval('[data-test="void-dialog"]', (d) => {
      const said = (path) => { const e = d.querySelector(`[data-error-for="${path}"]`); return e && !e.hidden ? e.textContent : null; };
      return { reason: said('reason'), made: said('wasMade'), question: d.querySelector('[data-test="made-question"]').classList.contains('invalid') };
    });
    await screenshot(page, 'void-both-marked');
    check('a void with neither a reason nor "¿Ya preparado?" marks both at the first try', both.reason !== null && both.made === 'Elige si ya estaba preparado.' && both.question && refusals.length === 0 && !(await itemNamed(atM2, 'Tacos al pastor')).voidedAt, { both, refusals });
    await page.click('[data-test="void-cancel"]');

    // --- a void the hub refuses for want of the kitchen's answer marks that question
    await openOrder(atM2, 'Tacos al pastor');
    await clickLineNamed('Tacos al pastor');
    await page.waitForSelector('[data-test="void-dialog"] [data-test="made-question"]');
    await page.click('[data-test="void-dialog"] .chips button');
    await page.click('[data-test="void-submit"]');
    await page.waitForFunction(() => document.querySelector('[data-test="made-question"]').classList.contains('invalid')).catch(() => {});
    const marked = await page.$eval('[data-test="void-dialog"]', (d) => {
      const question = d.querySelector('[data-test="made-question"]');
      const error = question.querySelector('[data-error-for="wasMade"]');
      return { invalid: question.classList.contains('invalid'), said: error && !error.hidden ? error.textContent : null, message: d.querySelector('.message').textContent };
    });
    await screenshot(page, 'void-marked');
    check('a void refused for want of "¿Ya preparado?" marks that question beside the refusal', marked.invalid && marked.said === 'Elige si ya estaba preparado.' && marked.message.includes('Revisa los campos marcados.') && !(await itemNamed(atM2, 'Tacos al pastor')).voidedAt && refusals.length === 1, { marked, refusals });
    await page.click('[data-test="void-cancel"]');

    // --- the draft kept above shows on its table's tile, not as a free table
    for (const [width, height] of SIZES) {
      await page.setViewport({ width, height });
      await page.goto(ORIGIN + '/floor', { waitUntil: 'domcontentloaded' });
      await page.waitForSelector(`[data-test="table"][data-table-id="${tables[2].id}"]`);
      const tiles = await page.$$eval('[data-test="table"]', (els) => Object.fromEntries(els.map((e) => [e.querySelector('.name').textContent, e.querySelector('.state').textContent])));
      await screenshot(page, `floor-draft-${width}x${height}`);
      check(`${width}×${height}: the table whose ticket waits unsent here says so on its tile; a free table says its seats`, tiles.M3 === 'Sin enviar · 1 platillo' && tiles.M4 === 'Libre · 4 lugares', tiles);
    }
    // --- a send whose printer does not answer says so in Spanish, naming the work area
    await page.setViewport({ width: 1280, height: 800 });
    const bar = await call('POST', '/printers', { name: 'Impresora barra', kind: 'network', address: '127.0.0.1:9', paperMm: 80 });
    const [area] = await call('GET', '/stations');
    await call('PATCH', `/stations/${area.id}`, { name: 'Barra', printerIds: [bar.id] });
    await page.goto(`${ORIGIN}/order?table=${tables[3].id}`, { waitUntil: 'domcontentloaded' });
    await page.waitForSelector(`[data-screen="order"] [data-product-id="${flan.id}"]`);
    await page.click(`[data-screen="order"] [data-product-id="${flan.id}"]`);
    await page.waitForSelector('[data-test="send"]:not(:disabled)');
    await page.click('[data-test="send"]');
    const note = await page.waitForSelector('[data-test="print-error"]', { timeout: 15000 }).then((e) => e.evaluate((n) => n.textContent), () => null);
    await screenshot(page, 'print-failure');
    const missed = 'Barra no recibió su comanda: Impresora barra no responde; revisa que esté encendida y conectada.';
    check('a send whose printer does not answer says so in Spanish, naming the work area that missed its ticket', note === missed, note);
    const shelf = await page.$$eval('#toasts .toast', (notes) => notes.map((n) => ({ test: n.dataset.test, text: n.textContent, top: n.getBoundingClientRect().top })));
    const failureTop = Math.min(...shelf.filter((n) => n.test === 'print-error').map((n) => n.top));
    check('no success note sits above the send\'s print failure', !shelf.some((n) => n.test !== 'print-error' && n.top < failureTop), shelf);
    // Read, it leaves by itself: the next tap anywhere (here on the screen's bare edge) starts its
    // few seconds, so it does not lie over the dishes for the rest of the service.
    const bareEdge = await page.evaluate(() => {
      const x = innerWidth - 3;
      for (let y = 80; y < innerHeight; y += 20) if (!document.elementFromPoint(x, y).closest('button, a, input, select, textarea, #toasts')) return { x, y };
      return null;
    });
    if (bareEdge) await page.mouse.click(bareEdge.x, bareEdge.y);
    const left = await page.waitForFunction(() => !document.querySelector('[data-test="print-error"]'), { timeout: 60000, polling: 250 }).then(() => true, () => false);
    check('the print failure\'s note leaves by itself after the next tap, the marks say the rest', Boolean(bareEdge) && left, bareEdge);
    // The ticket that did not print stays in sight on the table's tile and the order's line,
    // through a reload, at every size.
    const atM4 = (await call('GET', '/floor')).tables.find((x) => x.id === tables[3].id).openOrderId;
    const unprinted = 'No se imprimió en Barra: avísale a Barra';
    const told = 'No se imprimió; ya se avisó a Barra';
    // The mark's place on screen: whole, on top at its centre, with its "Ya avisé" in reach.
    const markSeen = (selector) => page.$eval(selector, (el) => {
      el.scrollIntoView({ block: 'center' });
      const onTop = (e) => {
        const r = e.getBoundingClientRect();
        const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return r.width > 0 && r.left >= 0 && r.right <= innerWidth && r.top >= 0 && r.bottom <= innerHeight && (at === e || e.contains(at));
      };
      const button = el.closest('.unprinted-row').querySelector('[data-test="unprinted-told"]');
      return { text: el.textContent, line: el.closest('[data-test="ticket-line"]').querySelector('.line-name').textContent, whole: onTop(el), told: button ? { text: button.textContent, whole: onTop(button) } : null };
    }).catch(() => null);
    const floorTiles = () => page.$$eval('[data-test="table"]', (els) => Object.fromEntries(els.map((e) => [e.querySelector('.name').textContent.replace('⚠', ''), { state: e.querySelector('.state').textContent, marked: e.dataset.unprinted, icon: Boolean(e.querySelector('.unprinted-icon')), fill: getComputedStyle(e).backgroundColor }])));
    for (const [width, height] of SIZES) {
      await page.setViewport({ width, height });
      await page.goto(ORIGIN + '/floor', { waitUntil: 'domcontentloaded' });
      await page.waitForSelector(`[data-test="table"][data-table-id="${tables[3].id}"]`);
      const tiles = await floorTiles();
      await screenshot(page, `floor-unprinted-${width}x${height}`);
      check(`${width}×${height}: the table whose ticket did not print says what to do on its tile, with its own icon and fill; a busy one whose ticket printed does not`, tiles.M4.state.includes(unprinted) && !tiles.M4.state.includes('Enviado a cocina') && tiles.M4.marked === 'true' && tiles.M4.icon && tiles.M4.fill !== tiles.M2.fill && !tiles.M2.state.includes('No se imprimió') && tiles.M2.marked === 'false' && !tiles.M2.icon, tiles);
      await page.goto(`${ORIGIN}/order?id=${atM4}`, { waitUntil: 'domcontentloaded' });
      await page.waitForSelector('[data-test="ticket-line"] [data-test="unprinted"]', { timeout: 5000 }).catch(() => null);
      const seen = await markSeen('[data-test="ticket-line"] [data-test="unprinted"]');
      await screenshot(page, `order-unprinted-${width}x${height}`);
      check(`${width}×${height}: the order's line whose ticket did not print says what to do, whole on screen, with "Ya avisé" beside it`, seen && seen.text === unprinted && seen.line === 'Flan' && seen.whole && seen.told && seen.told.text === 'Ya avisé' && seen.told.whole, seen);
    }
    // Staff tell the bar in person and say so: the line keeps a quiet trace, the tile its usual look.
    await page.click('[data-test="unprinted-told"]');
    await page.waitForSelector('[data-test="ticket-line"] [data-test="unprinted-handled"]');
    for (const [width, height] of SIZES) {
      await page.setViewport({ width, height });
      await page.goto(`${ORIGIN}/order?id=${atM4}`, { waitUntil: 'domcontentloaded' });
      const handled = await page.waitForSelector('[data-test="ticket-line"] [data-test="unprinted-handled"]', { timeout: 5000 }).then((e) => e.evaluate((el) => el.textContent), () => null);
      const waiting = await page.$$eval('[data-test="unprinted"], [data-test="unprinted-told"]', (els) => els.length);
      await screenshot(page, `order-unprinted-handled-${width}x${height}`);
      await page.goto(ORIGIN + '/floor', { waitUntil: 'domcontentloaded' });
      await page.waitForSelector(`[data-test="table"][data-table-id="${tables[3].id}"]`);
      const tiles = await floorTiles();
      await screenshot(page, `floor-unprinted-handled-${width}x${height}`);
      check(`${width}×${height}: once the bar is told, through a reload, the line says so and the tile looks like any busy table`, handled === told && waiting === 0 && tiles.M4.marked === 'false' && !tiles.M4.icon && !tiles.M4.state.includes('No se imprimió') && tiles.M4.fill === tiles.M2.fill, { handled, waiting, tiles });
    }
    await page.setViewport({ width: 1280, height: 800 });
    // The guests' order kept above, accepted and sent from Requests: the same words.
    await page.goto(`${ORIGIN}/requests`, { waitUntil: 'domcontentloaded' });
    await page.waitForSelector('[data-test="service-request"][data-kind="order"] [data-test="accept-send"]');
    await page.click('[data-test="service-request"][data-kind="order"] [data-test="accept-send"]');
    const fromRequests = await page.waitForSelector('[data-test="print-error"]', { timeout: 15000 }).then((e) => e.evaluate((n) => n.textContent), () => null);
    await screenshot(page, 'print-failure-requests');
    check("a guests' order sent from Requests whose printer does not answer names the work area too", fromRequests === missed, fromRequests);
    // --- the printer answers again and more is sent: that ticket prints, the told line keeps its trace
    await call('PUT', `/printers/${bar.id}`, { name: bar.name, kind: 'network', address: `127.0.0.1:${args['printer-port']}`, paperMm: 80 });
    await page.goto(`${ORIGIN}/order?id=${atM4}`, { waitUntil: 'domcontentloaded' });
    await page.waitForSelector(`[data-screen="order"] [data-product-id="${tacos.id}"]`);
    await page.click(`[data-screen="order"] [data-product-id="${tacos.id}"]`);
    await page.waitForSelector('[data-test="send"]:not(:disabled)');
    await page.click('[data-test="send"]');
    await page.waitForSelector('#toasts [data-test="sent"]', { timeout: 15000 });
    await page.waitForSelector(`[data-screen="floor"] [data-test="table"][data-table-id="${tables[3].id}"]`);
    const again = await page.$eval(`[data-test="table"][data-table-id="${tables[3].id}"]`, (e) => ({ state: e.querySelector('.state').textContent, marked: e.dataset.unprinted }));
    await page.goto(`${ORIGIN}/order?id=${atM4}`, { waitUntil: 'domcontentloaded' });
    await page.waitForFunction(() => document.querySelectorAll('[data-test="ticket-line"]').length === 2);
    const marksLeft = await page.$$eval('[data-test="unprinted"]', (els) => els.length);
    const tracesLeft = await page.$$eval('[data-test="unprinted-handled"]', (els) => els.map((e) => e.closest('[data-test="ticket-line"]').querySelector('.line-name').textContent));
    await screenshot(page, 'order-printed-again');
    check('a later send that prints leaves the tile unmarked and only the told line with its trace', !again.state.includes('No se imprimió') && again.marked === 'false' && marksLeft === 0 && tracesLeft.join() === 'Flan', { again, marksLeft, tracesLeft });
    // --- a dish whose required salsa has none left shows as sold out; one whose salsa is optional does not
    for (const [width, height] of SIZES) {
      await page.setViewport({ width, height });
      await page.goto(`${ORIGIN}/order?table=${tables[0].id}`, { waitUntil: 'domcontentloaded' });
      await page.waitForSelector(`[data-screen="order"] [data-product-id="${quesadilla.id}"]`);
      const tile = (id) => page.$eval(`[data-screen="order"] [data-product-id="${id}"]`, (b) => ({ disabled: b.disabled, price: b.querySelector('.price').textContent }));
      const [q, o] = [await tile(quesadilla.id), await tile(sope.id)];
      await page.$eval(`[data-screen="order"] [data-product-id="${quesadilla.id}"]`, (b) => b.scrollIntoView({ block: 'center' }));
      await screenshot(page, `sold-out-choice-${width}x${height}`);
      check(`${width}×${height}: a dish whose required choice has no option left shows as sold out; an optional one does not stop a dish`, q.disabled && q.price === 'Agotado' && !o.disabled && o.price === '$50.00', { q, o });
    }
    check('no console error or policy violation', problems.length === 0, problems);
  } finally {
    await browser.close();
  }
}

road.runRoad(main, problems);
