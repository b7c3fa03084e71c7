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
// the order and from Requests. Any console error or policy violation fails the run.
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

    // --- every final question: its safe answer focused, Enter keeps everything
    const questions = [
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
      // The question has set its focus once an answer holds it; which one is the check.
      const focusSet = await page.waitForFunction(() => document.activeElement && document.activeElement.dataset.test !== undefined).then(() => true, () => false);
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
    // The guests' order kept above, accepted and sent from Requests: the same words.
    await page.goto(`${ORIGIN}/requests`, { waitUntil: 'domcontentloaded' });
    await page.waitForSelector('[data-test="service-request"][data-kind="order"] [data-test="accept-send"]');
    await page.click('[data-test="service-request"][data-kind="order"] [data-test="accept-send"]');
    const fromRequests = await page.waitForSelector('[data-test="print-error"]', { timeout: 15000 }).then((e) => e.evaluate((n) => n.textContent), () => null);
    await screenshot(page, 'print-failure-requests');
    check("a guests' order sent from Requests whose printer does not answer names the work area too", fromRequests === missed, fromRequests);
    check('no console error or policy violation', problems.length === 0, problems);
  } finally {
    await browser.close();
  }
}

road.runRoad(main, problems);
