// The register and a table's tablet fitted to a Mexican restaurant's service, in Spanish (MXN,
// America/Mexico_City, IVA 16 % included), in Debian's chromium through puppeteer-core, at
// 1024×768, 1280×800 and 390×844:
// - the cash chips offer the notes a guest hands over ($500, $1,000) for a few totals;
// - on a touch screen (`pointer: coarse`) no text field takes the focus when a dialog opens, on
//   the register and on the tablet; with a mouse the line's note still does;
// - the payment of nine items opens with every control whole and found at its centre;
// - dates read as the printed report has them ("29/12/2026 06:16"), discounts and refunds carry
//   their minus on the X report as on paper, and the report's days are typed in that form;
// - the words a Mexican restaurant says ("platillo", "Salón", "Dueño", "Aplicar a", "Costo de
//   alimentos"), and an approval that says who was allowed what;
// - the narrow layouts: "Nuevo para llevar", the void's answers, a work area's "Si está cerrada",
//   a long dish on the ticket, the tablet's send button and its message after a discard;
// - the tablet without the hub (the road closes the door between them): a state in the guests'
//   words, the dishes kept, and a word when it is back; it is named in the restaurant's language
//   though it joined from an English computer, and says no English word once it has joined.
// Any console error or policy violation fails the run.
'use strict';
const fs = require('fs');
const net = require('net');
const { args, check } = require('../peers/peer_checks.cjs');
const road = require('./app_road_lib.cjs');

const ORIGIN = args.url.replace(/\/$/, '');
const TABLET = args['tablet-url'].replace(/\/$/, '');
const SIZES = [[1024, 768], [1280, 800], [390, 844]];

// While the door to the hub is closed the tablet's calls and its stream meet no hub: its app
// answers 503, and the stream's socket fails. A first-start screen's app commands may be
// answered 400 by the headless app.
let hubAway = false;
const { problems, watch } = road.watcher((text, url) => {
  const status = road.failedStatus(text);
  // The tablet's app answers a request's preflight too without the hub, so the browser names it
  // a refused cross-origin call.
  if (hubAway && (status === '503' || status === '502' || /WebSocket|blocked by CORS policy|net::ERR_FAILED/.test(text))) return true;
  return status === '400' && url.includes('/__bridge/');
});
const shot = road.screenshots(args.artifacts);
const { text } = road;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const until = (page, fn, ...values) => page.waitForFunction(fn, { timeout: 30000, polling: 100 }, ...values);
const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));

// Two pages share one window and the one behind paints nothing: every call on a page first
// brings it to the front.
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

// A door in front of the hub's port for paired devices: the tablet joins through it, and the
// road closes it (every connection dropped, new ones refused) and opens it again on the same
// port, as a hub that went away and came back.
function hubDoor(hubPort) {
  const sockets = new Set();
  let server = null;
  let port = 0;
  const open = () => new Promise((resolve, reject) => {
    server = net.createServer((inside) => {
      const outside = net.connect(hubPort, '127.0.0.1');
      sockets.add(inside);
      sockets.add(outside);
      const drop = () => {
        inside.destroy();
        outside.destroy();
        sockets.delete(inside);
        sockets.delete(outside);
      };
      for (const s of [inside, outside]) {
        s.on('error', drop);
        s.on('close', drop);
      }
      inside.pipe(outside);
      outside.pipe(inside);
    });
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      port = server.address().port;
      resolve(port);
    });
  });
  const close = () => new Promise((resolve) => {
    server.close(() => resolve());
    for (const s of sockets) s.destroy();
    sockets.clear();
  });
  return { open, close };
}

// The controls matched by `selector` that are not whole where a finger finds them: outside the
// screen, or another element at their centre. Nothing is scrolled. Answers {count, missed}.
const unreachable = (page, selector) =>
  page.evaluate((s) => {
    const name = (el) => el.dataset.test || el.dataset.key || el.getAttribute('aria-label') || el.placeholder || el.textContent.trim() || el.tagName;
    const controls = [...document.querySelectorAll(s)].filter((e) => e.checkVisibility());
    const missed = [];
    for (const el of controls) {
      const r = el.getBoundingClientRect();
      if (r.top < 0 || r.left < 0 || r.bottom > innerHeight + 0.5 || r.right > innerWidth + 0.5) {
        missed.push(`${name(el)} outside ${Math.round(r.left)},${Math.round(r.top)}-${Math.round(r.right)},${Math.round(r.bottom)}`);
        continue;
      }
      // Whole: its top and bottom edges, just inside, are its own too (a pinned foot over its
      // lower edge or a clipping box is found there; the corners are rounded off).
      const cx = r.left + r.width / 2;
      const points = [[cx, r.top + r.height / 2], [cx, r.top + 3], [cx, r.bottom - 3]];
      const under = points.map(([x, y]) => document.elementFromPoint(x, y)).find((hit) => !hit || !(hit === el || el.contains(hit)));
      if (under !== undefined) missed.push(`${name(el)} under ${under ? name(under) : 'nothing'}`);
    }
    return { count: controls.length, missed };
  }, selector);

// The payment dialog's controls that are not whole where a finger finds them: on a large screen
// as it opens, nothing scrolled; on a phone, whose dialog body scrolls, each once scrolled to.
// Answers {count, missed}.
const payControlsWhole = (page, asOpened) =>
  page.evaluate((asOpened) => {
    const controls = [...document.querySelectorAll('[data-test="pay-dialog"] :is(button, input, summary)')].filter((e) => e.checkVisibility());
    const missed = [];
    for (const el of controls) {
      if (!asOpened) el.scrollIntoView({ block: 'nearest' });
      const r = el.getBoundingClientRect();
      const cx = r.left + r.width / 2;
      const outside = r.top < 0 || r.left < 0 || r.bottom > innerHeight + 0.5 || r.right > innerWidth + 0.5;
      const hits = [[cx, r.top + r.height / 2], [cx, r.top + 3], [cx, r.bottom - 3]].map(([x, y]) => document.elementFromPoint(x, y));
      const under = hits.find((hit) => !hit || !(hit === el || el.contains(hit)));
      if (outside || under !== undefined) missed.push(`${el.dataset.test || el.dataset.key || el.textContent.trim()} ${outside ? 'outside' : `under ${under ? under.dataset.test || under.tagName : 'nothing'}`} ${Math.round(r.top)}-${Math.round(r.bottom)}`);
    }
    if (!asOpened) document.querySelector('[data-test="pay-dialog"] .dialog-body').scrollTop = 0;
    return { count: controls.length, missed };
  }, asOpened);

// The lines the text of `selector`'s first visible element takes.
const linesOf = (page, selector) =>
  page.evaluate((s) => {
    const el = [...document.querySelectorAll(s)].find((e) => e.checkVisibility());
    if (!el) return -1;
    const range = document.createRange();
    range.selectNodeContents(el);
    return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
  }, selector);

// The focused element, and whether focusing it raised a keyboard to type with.
const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    const typing = el.tagName === 'TEXTAREA' || (el.tagName === 'INPUT' && !['button', 'checkbox', 'radio', 'range', 'submit'].includes(el.type));
    return { test: el.dataset.test || el.tagName, typing };
  });

// Words the Spanish screens say otherwise in Mexico, and sentences they no longer say.
const OTHER_WORDS = /(^|[^\p{L}])(plato|platos|sala|salas|Sala|Salas|Titular|titular|titulares|Sobre|Autorizó)(?![\p{L}])|Precios del menú|Hacer de reserva|Costo de comida|costo de comida/u;
const otherWords = (page) =>
  page.evaluate((source) => {
    const pattern = new RegExp(source, 'u');
    const seen = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (n.parentElement && n.parentElement.checkVisibility() && pattern.test(n.textContent)) seen.push(n.textContent.trim());
    }
    for (const el of document.querySelectorAll('input[placeholder], [aria-label], option')) if (pattern.test(el.placeholder || el.getAttribute('aria-label') || el.textContent)) seen.push(el.placeholder || el.getAttribute('aria-label') || el.textContent);
    return seen;
  }, OTHER_WORDS.source);

const PAPER_DATE = /\d{2}\/\d{2}\/\d{4} \d{2}:\d{2}/;

function printedJobs() {
  return fs.existsSync(args.printed) ? fs.readFileSync(args.printed, 'utf8').split('\n').filter(Boolean).map((hex) => Buffer.from(hex, 'hex').toString('latin1')) : [];
}

async function main() {
  const { browser } = await road.openBrowser({ chromium: args.chromium, profile: args.profile, origin: ORIGIN, moreOrigins: [TABLET], problems });
  try {
    // --- the hub in Mexico with a shift, a floor, a printer and a menu, made through the API
    const { hub, bare } = await road.becomeHub(ORIGIN);
    const session = await road.setUp(bare, { ...road.MEXICO, restaurantName: 'La Esquina' });
    const call = (method, p, body) => road.api(hub, session.token, method, p, body);
    await call('POST', '/shifts', { openingFloatCents: 50000 });
    const hall = await call('POST', '/areas', { name: 'Comedor', sort: 0 });
    const m1 = await call('POST', '/tables', { areaId: hall.id, name: 'M1', seats: 4, sort: 0 });
    await call('POST', '/tables', { areaId: hall.id, name: 'M2', seats: 4, sort: 1 });
    await call('POST', '/printers', { name: 'Caja', kind: 'network', address: `127.0.0.1:${args['printer-port']}`, paperMm: 80, isReceipt: true, opensDrawer: false });
    const food = await call('POST', '/categories', { name: 'Comida' });
    const ingredient = (name) => call('POST', '/ingredients', { name, baseUnit: 'g', initialStockMilli: 100000000 });
    const [cheese, verde, roja] = await Promise.all(['Queso', 'Salsa verde', 'Salsa roja'].map(ingredient));
    const dish = async (body) => (await call('POST', '/products/page', { lines: [], groups: [], categoryId: food.id, sizes: [{ name: '' }], ...body })).product;
    const quesadilla = await dish({ name: 'Quesadilla', groups: [{ name: 'Salsa', minSelect: 1, maxSelect: 1, options: [{ ingredientId: verde.id, label: 'Verde', qtys: [20000], isDefault: true }, { ingredientId: roja.id, label: 'Roja', qtys: [20000] }] }], lines: [{ ingredientId: cheese.id, qtys: [30000], removable: true }], pricesCents: [6000] });
    const dishes = [];
    for (const [name, cents] of [['Enchiladas suizas con pollo y crema', 17820], ['Tacos al pastor', 4500], ['Banquete para doce', 123450], ['Sopa de tortilla', 5800], ['Pozole rojo', 9500],
      ['Mole poblano', 12000], ['Flan napolitano', 4500], ['Agua de jamaica', 2500], ['Café de olla', 3000]]) {
      dishes.push(await dish({ name, pricesCents: [cents] }));
    }
    const [enchiladas, tacos, banquete] = dishes;
    const order = (lines, extra = {}) => call('POST', '/orders', { type: 'takeout', lines: lines.map((d) => ({ productId: d.id, quantity: 1 })), ...extra });

    // Each part of the road runs to its end or fails on its own, so one fault hides no other.
    const part = async (name, run) => {
      try {
        await run();
      } catch (error) {
        check(`${name}: the part ran to its end`, false, String(error.stack).split('\n').slice(0, 3).join(' '));
        await page.keyboard.press('Escape').catch(() => {});
      }
    };
    const seen = [];
    let withChoices = null;

    const registerPage = await browser.newPage();
    await watch(registerPage, 'register');
    const page = fronted(registerPage);
    page.setDefaultTimeout(30000);
    await page.goto(ORIGIN + '/floor', { waitUntil: 'domcontentloaded' });
    await page.evaluate((s) => localStorage.setItem('kelpo.session', s), JSON.stringify(session));
    await page.setViewport({ width: 1280, height: 800 });
    const openOrder = async (id) => {
      await page.goto(`${ORIGIN}/order?id=${id}`, { waitUntil: 'domcontentloaded' });
      await page.waitForSelector('[data-test="ticket-line"]');
    };
    const openPay = async () => {
      await page.waitForSelector('[data-test="pay"]:not([disabled])');
      await page.click('[data-test="pay"]');
      await page.waitForSelector('[data-test="pay-dialog"] [data-test="pay-submit"]');
      await settle(page);
    };
    const closeDialog = async () => {
      await page.click('.dialog [data-test="dialog-close"]');
      await until(page, () => !document.querySelector('.overlay'));
    };

    // --- the cash chips: the due, then the sums of the notes a guest hands over
    await part('the cash chips', async () => {
      const CHIPS = [
        [[enchiladas], 'Exacto $178.20 · $180.00 · $200.00 · $500.00 · $1,000.00'],
        [[tacos], 'Exacto $45.00 · $50.00 · $60.00 · $100.00 · $200.00 · $500.00'],
        [[banquete], 'Exacto $1,234.50 · $1,240.00 · $1,250.00 · $1,300.00 · $1,400.00 · $1,500.00'],
      ];
      for (const [lines, wanted] of CHIPS) {
        const o = await order(lines);
        await openOrder(o.id);
        await openPay();
        const chips = (await page.$$eval('[data-test="quick-cash"] button', (bs) => bs.map((b) => b.textContent.trim()))).join(' · ');
        check(`the cash chips for ${wanted.split(' · ')[0].replace('Exacto ', '')}: ${wanted}`, chips === wanted, chips);
        if (lines[0] === enchiladas) {
          for (const [width, height] of SIZES) {
            await page.setViewport({ width, height });
            await settle(page);
            const reach = await unreachable(page, '[data-test="quick-cash"] button');
            check(`at ${width}×${height} each cash chip for $178.20 is whole in view`, reach.count === 5 && reach.missed.length === 0, reach);
            await shot(page, `cash-chips-${width}x${height}`);
          }
          await page.setViewport({ width: 1280, height: 800 });
        }
        await closeDialog();
      }

    });
    // --- the payment of nine items at open: every control whole and found at its centre
    await part('the payment of nine items at open', async () => {
      const nine = await order(dishes.slice(0, 9).map((d, i) => (i === 2 ? dishes[3] : d)));
      for (const [width, height] of SIZES) {
        await page.setViewport({ width, height });
        await openOrder(nine.id);
        await openPay();
        // Cash, then card, then card for one dish picked of the nine (their chips all shown).
        for (const way of ['cash', 'card', 'card for one dish']) {
          if (way === 'card') {
            await page.click('[data-test="method-card"]');
            await page.waitForSelector('[data-test="reference"]');
          }
          if (way === 'card for one dish') {
            await page.click('[data-test="pay-dialog"] .split summary');
            await page.click('[data-test="split-item"]');
            await until(page, () => document.querySelector('[data-test="split-item"][aria-pressed="true"]'));
          }
          await settle(page);
          const reach = await payControlsWhole(page, width > 900);
          check(`the payment of nine items by ${way} at ${width}×${height}: ${width > 900 ? 'every control whole as it opens, found at its centre and both edges' : 'each control scrolled to is whole, never under the pinned button'}`, reach.count >= 20 && reach.missed.length === 0, reach);
          await shot(page, `pay-nine-${way.replace(/ /g, '-')}-${width}x${height}`);
        }
        await closeDialog();
      }

    });
    // --- "Cobrar" on a new takeout makes no order until a payment is taken
    await part('paying a new takeout', async () => {
      const openOrders = async () => (await call('GET', '/orders?status=open')).length;
      const before = await openOrders();
      for (const [width, height] of SIZES) {
        await page.setViewport({ width, height });
        // Each size starts a new takeout: the one left at the last size is a draft on this device.
        await page.evaluate(() => { for (const k of Object.keys(localStorage)) if (k.startsWith('kelpo.draft')) localStorage.removeItem(k); });
        await page.goto(`${ORIGIN}/order`, { waitUntil: 'domcontentloaded' });
        for (const d of [tacos, enchiladas]) {
          await page.waitForSelector(`[data-screen="order"] [data-product-id="${d.id}"]`);
          await page.click(`[data-screen="order"] [data-product-id="${d.id}"]`);
        }
        await until(page, () => document.querySelectorAll('[data-test="ticket-line"]').length === 2);
        await openPay();
        const seen = await page.$eval('[data-test="pay-dialog"]', (d) => ({ title: d.querySelector('h2').textContent, balance: d.querySelector('[data-test="balance"]').textContent }));
        await shot(page, `pay-new-takeout-${width}x${height}`);
        await closeDialog();
        const open = await openOrders();
        check(`at ${width}×${height} "Cobrar" on a new takeout shows its quoted total ($223.20) and, closed unpaid, leaves no open order`, seen.title === 'Cobrar el pedido nuevo' && seen.balance === '$223.20' && open === before, { seen, open, before });
      }
      // Paid at once: the order is made with the payment, and closes paid.
      await page.setViewport({ width: 1280, height: 800 });
      await openPay();
      await page.click('[data-test="method-card"]');
      await page.waitForSelector('[data-test="reference"]');
      await page.click('[data-test="pay-submit"]');
      await page.waitForSelector('[data-test="pay-done"]');
      const paid = (await call('GET', '/orders?status=paid')).find((o) => o.totalCents === 22320 && o.type === 'takeout');
      check('a new takeout paid by card from "Cobrar" is made with its payment and closes paid, leaving no open order', Boolean(paid) && (await openOrders()) === before, { paid: paid && paid.number, open: await openOrders(), before });
      await page.click('[data-test="pay-done"]');
      await until(page, () => !document.querySelector('.overlay'));
    });
    // --- touch: no text field takes the focus when a dialog opens
    await part('touch', async () => {
      withChoices = await order([quesadilla]);
      await openOrder(withChoices.id);
      await road.clickLineNamed(page, 'Quesadilla');
      await page.waitForSelector('[data-test="line-dialog"]');
      const mouseFocus = await focused(page);
      check('with a mouse the line\'s dialog opens on its note for the kitchen', mouseFocus.test === 'line-notes', mouseFocus);
      await closeDialog();
      const touch = await registerPage.createCDPSession();
      await touch.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
      check('the register is a touch screen now', await page.evaluate(() => matchMedia('(pointer: coarse)').matches));
      await road.clickLineNamed(page, 'Quesadilla');
      await page.waitForSelector('[data-test="line-dialog"]');
      const lineFocus = await focused(page);
      check('on a touch screen the line\'s dialog focuses no text field ("Notas para la cocina" waits for a tap)', !lineFocus.typing, lineFocus);
      await shot(page, 'touch-line-dialog');
      await closeDialog();
      await openPay();
      const payFocus = await focused(page);
      check('on a touch screen the payment focuses no text field (its keypad types the cash given)', !payFocus.typing, payFocus);
      await page.click('[data-key="5"]');
      const typed = await page.$eval('[data-test="tendered"]', (i) => i.value);
      check('on a touch screen the payment\'s keypad still types into the cash given', typed === '5', typed);
      await closeDialog();
      await touch.send('Emulation.setTouchEmulationEnabled', { enabled: false });

    });
    // --- the X report: a discount of $19.80 and a refund of $28.00, with their minus as on paper
    await part('the X report', async () => {
      const marked = await order([dishes[5]]);
      await call('POST', `/orders/${marked.id}/discounts`, { kind: 'fixed', value: 1980, reason: 'Queja' });
      const paid = await call('POST', `/orders/${marked.id}/payments`, { method: 'cash', tenderedCents: 20000 });
      await call('POST', `/payments/${paid.payment.id}/refunds`, { amountCents: 2800, reason: 'Platillo frío' });
      // Carlos, a cashier, is allowed a refund by Marco, a manager.
      const carlos = await call('POST', '/staff', { name: 'Carlos', role: 'cashier', pin: '1357' });
      const marco = await call('POST', '/staff', { name: 'Marco', role: 'manager', pin: '8642' });
      const carlosSession = await road.signIn(bare, 'Carlos', '1357');
      await road.api(hub, carlosSession.token, 'POST', '/overrides', { approverId: marco.id, pin: '8642', permission: 'refund' });
      check('Carlos and Marco are on the staff', Boolean(carlos.id && marco.id));

      await page.setViewport({ width: 1280, height: 800 });
      await page.goto(ORIGIN + '/office', { waitUntil: 'domcontentloaded' });
      await page.waitForSelector('.office-tabs [data-section="shifts"]');
      await page.click('.office-tabs [data-section="shifts"]');
      await page.waitForSelector('[data-test="x-report"]');
      await page.click('[data-test="x-report"]');
      await page.waitForSelector('[data-test="report"]');
      const xView = await page.evaluate(() => {
        const panel = document.querySelector('[data-test="report"]').parentElement;
        const figure = (label) => [...panel.querySelectorAll('.figure')].find((f) => f.querySelector('.label').textContent === label);
        const refundedColumn = [...panel.querySelectorAll('th')].findIndex((th) => th.textContent === 'Reembolsado');
        const cashRow = [...panel.querySelectorAll('tbody tr')].find((tr) => tr.cells[0].textContent === 'Efectivo');
        return {
          title: panel.querySelector('h3').textContent,
          discounts: figure('Descuentos') && figure('Descuentos').querySelector('.value').textContent,
          refunded: cashRow && refundedColumn >= 0 ? cashRow.cells[refundedColumn].textContent : null,
        };
      });
      check('the X report shows the discounts as the paper prints them: "-$19.80"', xView.discounts === '-$19.80', xView);
      check('the X report shows the cash refunded as the paper prints it: "-$28.00"', xView.refunded === '-$28.00', xView);
      const screenDate = (xView.title.match(/\d[\d/:, .]*\d/) || [''])[0];
      check(`the X report's time is in the paper's form, day first and 24-hour ("${screenDate}")`, PAPER_DATE.test(screenDate) && screenDate.length === 16, xView.title);
      const before = printedJobs().length;
      const { shift } = await call('GET', '/shifts/current');
      await call('POST', `/shifts/${shift.id}/report/print`);
      for (let i = 0; i < 100 && printedJobs().length === before; i++) await sleep(100);
      const paper = printedJobs().slice(before).join('\n');
      const paperDate = (paper.match(PAPER_DATE) || [''])[0];
      check(`the printed X report and the screen write the time one way ("${paperDate}" on paper)`, paperDate !== '' && paperDate.slice(0, 10) === screenDate.slice(0, 10), { paperDate, screenDate });
      check('the printed X report prints the discount as "-$19.80"', paper.includes('-$19.80'), paper.slice(0, 400));
      await shot(page, 'x-report-1280x800');

      // The report's days: typed as the restaurant writes them, whatever the browser's language.
      await page.click('.office-tabs [data-section="reports"]');
      await page.waitForSelector('[data-section="reports"] [data-view="sales"]');
      await page.click('[data-section="reports"] [data-view="sales"]');
      await page.waitForSelector('[data-test="from"]');
      const fields = await page.$$eval('[data-test="from"], [data-test="to"]', (els) => els.map((e) => ({ type: e.type, value: e.value })));
      const today = screenDate.slice(0, 10);
      check(`the report's days are text in the restaurant's form, today "${today}" (not the browser's "12/29/2026")`, fields.length === 2 && fields.every((f) => f.type === 'text' && f.value === today), fields);
      await page.$eval('[data-test="from"]', (i) => { i.value = ''; });
      await page.type('[data-test="from"]', '31/02/2026');
      await page.click('[data-test="run-report"]');
      await page.waitForFunction(() => { const e = document.querySelector('[data-error-for="from"]'); return e && !e.hidden; });
      check('a day that does not exist is refused in words', (await road.errorFor(page, 'from')) === 'Escribe el día como 29/12/2026', await road.errorFor(page, 'from'));
      await page.$eval('[data-test="from"]', (i) => { i.value = ''; });
      await page.type('[data-test="from"]', today);
      await page.click('[data-test="run-report"]');
      await page.waitForSelector('[data-section="reports"] [data-test="report"]');
      const periodDiscount = await page.$eval('[data-section="reports"] [data-test="discounts"] .value', (v) => v.textContent);
      check('today\'s sales, asked for by the typed day, show the discount "-$19.80"', periodDiscount === '-$19.80', periodDiscount);
      await shot(page, 'report-days-1280x800');

    });
    // --- the words: the audit's approval, the office's pages, the discount's field
    await part('the words', async () => {
      await page.click('.office-tabs [data-section="staff"]');
      await page.waitForSelector('[data-test="audit"] [data-action="override.granted"]');
      const approval = await page.$eval('[data-test="audit"] [data-action="override.granted"]', (tr) => [...tr.cells].map((c) => c.textContent));
      check('the approval says Carlos was allowed the refund and Marco approved it', approval[1] === 'Carlos' && approval[2] === 'Recibió autorización para hacer un reembolso' && approval[3] === 'Marco', approval);
      check(`the audit's time is in the paper's form ("${approval[0]}")`, /^\d{2}\/\d{2}\/\d{4} \d{2}:\d{2}$/.test(approval[0]), approval[0]);
      const seen = [];
      const look = async (where) => {
        await settle(page);
        seen.push(...(await otherWords(page)).map((w) => `${where}: ${w}`));
      };
      await look('staff');
      await page.click('.office-tabs [data-section="floor"]');
      await page.waitForSelector('[data-test="make-fallback"], [data-test="fallback-badge"]');
      await look('floor and work areas');
      const floorWords = await page.evaluate(() => ({
        tab: document.querySelector('.office-tabs [data-section="floor"]').textContent.trim(),
        fallback: [...document.querySelectorAll('[data-test="make-fallback"]')].map((b) => b.textContent)[0] || null,
      }));
      for (const view of ['food-cost', 'stock']) {
        await page.click('.office-tabs [data-section="reports"]');
        await page.waitForSelector(`[data-section="reports"] [data-view="${view}"]`);
        await page.click(`[data-section="reports"] [data-view="${view}"]`);
        await sleep(300);
        await look(`reports ${view}`);
      }
      const foodCost = await text(page, '[data-section="reports"] [data-view="food-cost"]');
      await page.goto(ORIGIN + '/floor', { waitUntil: 'domcontentloaded' });
      await page.waitForSelector('[data-screen="floor"]');
      await look('floor');
      await openOrder(withChoices.id);
      await page.click('[data-test="discount"]');
      await page.waitForSelector('[data-test="discount-scope"]');
      const scopeLabel = await page.$eval('[data-test="discount-scope"]', (s) => s.closest('label').firstChild.textContent.trim());
      await look('discount');
      await closeDialog();
      check('the office\'s floor is the "Salón", the fallback area is offered as "Usar como zona de respaldo", food cost is "Costo de alimentos", the discount goes "Aplicar a"',
        floorWords.tab === 'Salón' && floorWords.fallback === 'Usar como zona de respaldo' && foodCost === 'Costo de alimentos' && scopeLabel === 'Aplicar a', { floorWords, foodCost, scopeLabel });

    });
    // --- narrow layouts on the register
    await part('narrow layouts on the register', async () => {
      const sent = await order([enchiladas, tacos]);
      await call('POST', `/orders/${sent.id}/send`, {});
      for (const [width, height] of SIZES) {
        await page.setViewport({ width, height });
        await page.goto(ORIGIN + '/floor', { waitUntil: 'domcontentloaded' });
        await page.waitForSelector('[data-screen="floor"] [data-test="new-takeaway"]');
        await settle(page);
        const takeaway = await linesOf(page, '[data-screen="floor"] [data-test="new-takeaway"]');
        check(`at ${width}×${height} "Nuevo para llevar" takes at most two lines`, takeaway >= 1 && takeaway <= 2, takeaway);
        await shot(page, `floor-${width}x${height}`);
        await openOrder(sent.id);
        await settle(page);
        const name = await page.evaluate(() => {
          const el = [...document.querySelectorAll('[data-test="ticket-line"] .line-name')].find((n) => n.textContent.startsWith('Enchiladas'));
          const range = document.createRange();
          range.selectNodeContents(el);
          const rects = [...range.getClientRects()].filter((r) => r.width > 0);
          const box = el.getBoundingClientRect();
          return { cut: el.scrollWidth > el.clientWidth + 1 || rects.some((r) => r.right > box.right + 0.5 || r.bottom > box.bottom + 0.5), lines: new Set(rects.map((r) => Math.round(r.top))).size };
        });
        check(`at ${width}×${height} the ticket's "Enchiladas suizas con pollo y crema" reads whole, in at most two lines`, !name.cut && name.lines <= 2, name);
        await shot(page, `ticket-long-name-${width}x${height}`);
        await page.evaluate(() => [...document.querySelectorAll('[data-test="ticket-line"]')].find((l) => l.querySelector('.line-name').textContent.startsWith('Enchiladas')).querySelector('.line-body').click());
        await page.waitForSelector('[data-test="line-menu"], [data-test="line-void"], [data-test="void-item"]').catch(() => null);
        const voidButton = await page.$('[data-test="void-item"], [data-test="line-void"]');
        if (voidButton) await voidButton.click();
        await page.waitForSelector('[data-test="void-dialog"] [data-test="made-question"]');
        await settle(page);
        const answers = await unreachable(page, '[data-test="void-dialog"] .dialog-actions button');
        check(`at ${width}×${height} the void's answers are whole in view as it opens`, answers.count === 2 && answers.missed.length === 0, answers);
        // Refused for want of a reason, the dialog grows by its marks: its answers stay in view.
        await page.click('[data-test="void-submit"]');
        await page.waitForSelector('[data-test="void-dialog"] [data-error-for="reason"]:not([hidden])');
        await settle(page);
        const refused = await unreachable(page, '[data-test="void-dialog"] .dialog-actions button');
        check(`at ${width}×${height} the void's answers stay whole in view once it refuses`, refused.count === 2 && refused.missed.length === 0, refused);
        await shot(page, `void-${width}x${height}`);
        await closeDialog();
      }
      await page.goto(ORIGIN + '/office', { waitUntil: 'domcontentloaded' });
      await page.waitForSelector('.office-tabs [data-section="floor"]');
      await page.click('.office-tabs [data-section="floor"]');
      await page.waitForSelector('[data-test="make-fallback"], [data-test="fallback-badge"]');
      for (const [width, height] of SIZES) {
        await page.setViewport({ width, height });
        await settle(page);
        // The select of "Si está cerrada" shows its chosen words whole.
        const closed = await page.evaluate(() => [...document.querySelectorAll('select[data-field="whenClosed"]')].filter((s) => s.checkVisibility()).map((s) => {
          const probe = document.createElement('span');
          const style = getComputedStyle(s);
          probe.style.cssText = `position:absolute;visibility:hidden;white-space:nowrap;font:${style.font};letter-spacing:${style.letterSpacing}`;
          probe.textContent = s.selectedOptions[0].textContent;
          document.body.append(probe);
          const needed = probe.getBoundingClientRect().width + parseFloat(style.paddingLeft) + parseFloat(style.paddingRight) + 20;
          probe.remove();
          const r = s.getBoundingClientRect();
          return { text: s.selectedOptions[0].textContent, width: Math.round(r.width), needed: Math.round(needed), inView: r.right <= innerWidth + 0.5 };
        }));
        check(`at ${width}×${height} a work area's "Si está cerrada" shows its choice whole`, closed.length >= 1 && closed.every((c) => c.width >= c.needed && c.inView), closed);
        await page.evaluate(() => { const s = document.querySelector('select[data-field="whenClosed"]'); if (s) s.scrollIntoView({ block: 'center' }); });
        await shot(page, `work-area-${width}x${height}`);
      }

    });
    // --- the tablet, joined from an English computer through the door to the hub
    await part('the tablet, joined from an English computer through the door to the hub', async () => {
      const pairing = await call('POST', '/devices/pairing-code');
      const door = hubDoor(pairing.port);
      const doorPort = await door.open();
      const tabletPage = await browser.newPage();
      await watch(tabletPage, 'tablet');
      const tablet = fronted(tabletPage);
      tablet.setDefaultTimeout(30000);
      await tablet.setViewport({ width: 1280, height: 800 });
      await tablet.goto(TABLET + '/', { waitUntil: 'load' });
      await tablet.waitForSelector('[data-test="join-hub"]');
      await tablet.click('[data-test="join-hub"]');
      await tablet.waitForSelector('input[name="address"]');
      const fills = await tablet.evaluate(() => Object.fromEntries(['become-hub', 'join-hub'].map((k) => [k, getComputedStyle(document.querySelector(`[data-test="${k}"]`)).backgroundColor])));
      const panel = await tablet.evaluate(() => getComputedStyle(document.querySelector('.card')).backgroundColor);
      await shot(tablet, 'start-join-chosen');
      check('on the first start, once "Join" is chosen it is the one filled, and "This PC is the main POS" is not', fills['become-hub'] === panel && fills['join-hub'] !== panel, { fills, panel });
      await tablet.type('input[name="address"]', `127.0.0.1:${doorPort}`);
      await tablet.type('input[name="code"]', pairing.code);
      await tablet.select('select[name="kind"]', 'table');
      const offeredName = await tablet.$eval('input[name="name"]', (i) => i.value);
      await tablet.click('form button[type="submit"]');
      await tablet.waitForSelector('[data-screen="tablet"] [data-test="tablet-unassigned"]', { timeout: 30000 });
      const english = await tablet.evaluate(() => [document.getElementById('busy').textContent, document.body.innerText].filter((s) => /Looking for|main POS|Connecting|Loading/.test(s)));
      check(`the tablet joined from an English computer (named "${offeredName}") says no English word once it has joined`, offeredName === 'Table tablet' && english.length === 0, english);
      const devices = await call('GET', '/devices');
      const joined = devices.find((d) => d.kind === 'table');
      await call('PATCH', `/devices/${joined.id}`, { tableId: m1.id });
      await tablet.waitForSelector('[data-test="tablet-table"]');
      await page.setViewport({ width: 1280, height: 800 });
      await page.goto(ORIGIN + '/office', { waitUntil: 'domcontentloaded' });
      await page.waitForSelector('.office-tabs [data-section="devices"]');
      await page.click('.office-tabs [data-section="devices"]');
      await page.waitForFunction(() => [...document.querySelectorAll('[data-section="devices"] input')].some((i) => i.value));
      const named = await page.$$eval('[data-section="devices"] input', (is) => is.map((i) => i.value).filter(Boolean));
      await page.click('.office-tabs [data-section="staff"]');
      await page.waitForSelector('[data-test="audit"] [data-action="device.table_changed"]');
      const moved = await page.$eval('[data-test="audit"] [data-action="device.table_changed"]', (tr) => tr.cells[2].textContent);
      check('the tablet is named in the restaurant\'s language on its screens: "Tableta de mesa"', named.includes('Tableta de mesa') && moved === 'Pasó Tableta de mesa a la Mesa M1', { named, moved });

      // The guests' order on the tablet: a dish with choices (touch: the note is not focused), two more.
      const tabletTouch = await tabletPage.createCDPSession();
      await tabletTouch.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
      await tablet.click(`[data-test="guest-products"] [data-product-id="${quesadilla.id}"]`);
      await tablet.waitForSelector('[data-test="line-dialog"]');
      const guestFocus = await focused(tablet);
      check('on the tablet\'s touch screen the dish\'s dialog focuses no text field', !guestFocus.typing, guestFocus);
      await tablet.click('[data-test="line-add"]');
      await until(tablet, () => !document.querySelector('.overlay'));
      await tabletTouch.send('Emulation.setTouchEmulationEnabled', { enabled: false });
      for (const d of [enchiladas, tacos]) {
        await tablet.click(`[data-test="guest-products"] [data-product-id="${d.id}"]`);
        await until(tablet, (id) => document.querySelector(`[data-test="guest-line"][data-product-id="${id}"]`), d.id);
      }
      const totalWord = await tablet.$eval('[data-test="guest-sum"]', (s) => s.previousElementSibling.textContent);
      check('the tablet\'s sum of the guests\' dishes is the "Total"', totalWord === 'Total', totalWord);
      seen.push(...(await otherWords(tablet)).map((w) => `tablet: ${w}`));
      check('no screen walked says a word a Mexican restaurant says otherwise (plato, Sala, Titular, Sobre, Autorizó, Precios del menú, Hacer de reserva, Costo de comida)', seen.length === 0, seen);
      for (const [width, height] of SIZES) {
        await tablet.setViewport({ width, height });
        await settle(tablet);
        if (width > 900) {
          const send = await unreachable(tablet, '[data-test="guest-send"]');
          const inPanel = await tablet.$eval('[data-test="guest-send"]', (b) => { const r = b.getBoundingClientRect(); const p = b.closest('.tablet-order').getBoundingClientRect(); return r.bottom <= p.bottom + 0.5 && r.top >= p.top - 0.5; });
          check(`the tablet at ${width}×${height}: "Enviar mi pedido" whole in its panel and in view`, send.count === 1 && send.missed.length === 0 && inPanel, { send, inPanel });
        }
        await shot(tablet, `tablet-order-${width}x${height}`);
      }

      // Without the hub: the door closes; the guests read it in their words and keep their dishes.
      await part('the tablet without the hub', async () => {
        try {
          await tablet.setViewport({ width: 1280, height: 800 });
          hubAway = true;
          await door.close();
          await tablet.waitForSelector('[data-test="guest-offline"]:not([hidden])', { timeout: 20000 });
          const offline = await text(tablet, '[data-test="guest-offline"]');
          check('without the hub the tablet says so in the guests\' words', offline === 'Esta tableta perdió la conexión con el restaurante. Tu pedido sigue aquí; puedes seguir eligiendo.', offline);
          await tablet.click('[data-test="guest-send"]');
          await until(tablet, () => { const m = document.querySelector('[data-test="guest-message"]'); return m && !m.hidden; });
          const sendWords = await text(tablet, '[data-test="guest-message"]');
          const cart = await tablet.$$eval('[data-test="guest-line"]', (ls) => ls.length);
          check('"Enviar mi pedido" without the hub says it in the guests\' words, and keeps the three dishes', sendWords === 'Tu pedido no se envió porque la tableta no tiene conexión. Sigue aquí: inténtalo en un momento o avisa a un mesero.' && cart === 3, { sendWords, cart });
          await tablet.click('[data-test="guest-call"]');
          await until(tablet, () => document.querySelector('[data-test="guest-message"]').textContent.startsWith('No pudimos avisar'));
          const callWords = await text(tablet, '[data-test="guest-message"]');
          check('"Llamar al mesero" without the hub says it in the guests\' words', callWords === 'No pudimos avisar al mesero porque la tableta no tiene conexión. Haz una seña a un mesero o inténtalo en un momento.', callWords);
          const staffWords = await tablet.evaluate(() => document.body.innerText.includes('caja principal') || document.body.innerText.includes('servidor'));
          check('the guests never read the staff\'s words about the main register or the server', !staffWords);
          // With the hub away and a message shown, the cart's count, total and send, and the calls,
          // stay where a finger finds them; the messages sit above the calls, never beside them.
          // The dishes' list shows two at least and brings each one's −/+ into reach: beside the menu
          // when wide, once the bar opens it when narrow.
          const cartParts = '[data-test="guest-count"], [data-test="guest-sum"], [data-test="guest-send"], [data-test="guest-call"], [data-test="guest-bill"]';
          for (const [width, height] of SIZES) {
            await tablet.setViewport({ width, height });
            await settle(tablet);
            const bar = await unreachable(tablet, cartParts);
            const stacked = await tablet.evaluate(() => {
              const calls = [...document.querySelectorAll('[data-test="guest-call"], [data-test="guest-bill"]')].map((b) => b.getBoundingClientRect());
              const notes = [...document.querySelectorAll('[data-test="guest-offline"], [data-test="guest-message"]')].filter((n) => !n.hidden).map((n) => n.getBoundingClientRect());
              return { notes: notes.length, above: notes.every((n) => calls.every((c) => n.bottom <= c.top + 0.5)) };
            });
            const narrow = await tablet.$eval('[data-test="guest-cart-toggle"]', (b) => b.checkVisibility());
            await shot(tablet, `tablet-offline-${width}x${height}`);
            if (narrow) await tablet.click('[data-test="guest-cart-toggle"]');
            await settle(tablet);
            // Each dish's −/+ is found at its centre once its list (not the page) brings it into view.
            const steps = await tablet.evaluate(() => [...document.querySelectorAll('[data-test="guest-line"] .step')].filter((b) => {
              b.scrollIntoView({ block: 'nearest' });
              const r = b.getBoundingClientRect();
              const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
              return r.top >= 0 && r.bottom <= innerHeight && (hit === b || b.contains(hit));
            }).length);
            // The dishes seen at once between the panel's head and its bar, scrolled to its top.
            const shown = await tablet.evaluate(() => {
              document.querySelector('.tablet-order').scrollTop = 0;
              const [head, bar] = ['.guest-head', '.guest-bar'].map((k) => document.querySelector(k).getBoundingClientRect());
              return [...document.querySelectorAll('[data-test="guest-line"]')].filter((l) => { const r = l.getBoundingClientRect(); return r.top >= head.bottom - 0.5 && r.bottom <= bar.top + 0.5; }).length;
            });
            const dishes = await unreachable(tablet, '[data-test="guest-send"], [data-test="guest-sum"]');
            if (narrow) {
              await shot(tablet, `tablet-offline-cart-${width}x${height}`);
              await tablet.click('[data-test="guest-cart-toggle"]');
            }
            check(`the tablet at ${width}×${height} without the hub: count, total, send and calls in reach, the messages above the calls, every dish's −/+ in reach${narrow ? ' once the bar opens the dishes' : ''}`,
              bar.count === 5 && bar.missed.length === 0 && stacked.notes === 2 && stacked.above && steps === 6 && shown >= 2 && dishes.count === 2 && dishes.missed.length === 0 && narrow === (width < 700), { bar, stacked, steps, shown, dishes, narrow });
          }
          await tablet.setViewport({ width: 1280, height: 800 });
          await door.open();
          await tablet.waitForSelector('[data-test="guest-offline"][hidden]', { timeout: 30000 });
          hubAway = false;
          const back = await text(tablet, '[data-test="guest-notice"]');
          check('with the hub back the tablet says so, and its dishes are still there', back === 'La tableta tiene conexión otra vez: ya puedes enviar tu pedido.' && (await tablet.$$eval('[data-test="guest-line"]', (ls) => ls.length)) === 3, back);
          await shot(tablet, 'tablet-back-1280x800');
          // Reloaded without its hub, the tablet (joined from an English computer) still speaks
          // to guests in Spanish, never of the hub or the server, and comes back with its dishes.
          hubAway = true;
          await door.close();
          await tablet.reload({ waitUntil: 'domcontentloaded' });
          await tablet.waitForSelector('[data-test="tablet-waiting"]', { timeout: 30000 });
          const waiting = await tablet.evaluate(() => ({ words: document.body.innerText, busy: document.getElementById('busy').textContent, lang: document.documentElement.lang }));
          for (const [width, height] of SIZES) {
            await tablet.setViewport({ width, height });
            await settle(tablet);
            await shot(tablet, `tablet-reloaded-offline-${width}x${height}`);
          }
          await tablet.setViewport({ width: 1280, height: 800 });
          const said = `${waiting.words} ${waiting.busy}`;
          check('reloaded without its hub, the tablet greets guests in Spanish with the restaurant\'s name, not in staff words', waiting.lang === 'es' && said.includes('Conectando con el restaurante…') && said.includes('La Esquina') && !/Connecting|Loading|hub|servidor|caja principal/i.test(said), waiting);
          await door.open();
          await tablet.waitForSelector('[data-test="tablet-table"]', { timeout: 30000 });
          hubAway = false;
          await until(tablet, () => document.querySelectorAll('[data-test="guest-line"]').length === 3);
          await tablet.click('[data-test="guest-send"]');
          await until(tablet, () => document.querySelectorAll('[data-test="guest-line"]').length === 0);
        } finally {
          if (hubAway) await door.open().catch(() => {});
          hubAway = false;
        }
      });

      // The register discards the guests' order: the tablet's message keeps its calls whole.
      await part('the tablet after a discard', async () => {
        if (await tablet.$('[data-test="guest-line"]')) {
          await tablet.click('[data-test="guest-send"]');
          await until(tablet, () => document.querySelectorAll('[data-test="guest-line"]').length === 0);
        }
        const requests = await call('GET', '/service-requests');
        const filed = requests.find((r) => r.kind === 'order' && r.status === 'pending');
        await call('POST', `/service-requests/${filed.id}/dismiss`, {});
        await until(tablet, () => { const m = document.querySelector('[data-test="guest-message"]'); return m && !m.hidden && m.textContent.startsWith('Tu pedido no se tomó'); });
        for (const [width, height] of SIZES) {
          await tablet.setViewport({ width, height });
          await settle(tablet);
          const foot = await tablet.evaluate(() => {
            const lines = (el) => {
              const range = document.createRange();
              range.selectNodeContents(el);
              return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
            };
            return { message: lines(document.querySelector('[data-test="guest-message"]')), call: lines(document.querySelector('[data-test="guest-call"]')), bill: lines(document.querySelector('[data-test="guest-bill"]')) };
          });
          check(`the tablet at ${width}×${height} after a discard: the message in at most three lines, "Llamar al mesero" and "Pedir la cuenta" on one line each`, foot.message <= 3 && foot.call === 1 && foot.bill === 1, foot);
          const calls = await unreachable(tablet, '[data-test="guest-call"], [data-test="guest-bill"]');
          check(`the tablet at ${width}×${height} after a discard: both calls whole in view`, calls.count === 2 && calls.missed.length === 0, calls);
          await shot(tablet, `tablet-discarded-${width}x${height}`);
        }
      });
    });
    check('no console errors or policy violations', problems.length === 0, problems);
  } finally {
    await browser.close();
  }
}

road.runRoad(main, problems);
