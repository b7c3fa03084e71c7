// The register as staff use it, in Debian's chromium through puppeteer-core: every role's pages
// fit 1024×768, 1280×800 and 390×844 (the bar folds into "More", Send and Pay and the payment's
// submit stay in view); text typed right after a product tap is kept whole; an unsent ticket
// survives a reload and is not dropped without a question; the open register and kitchen
// window come back by themselves after the app is killed and started again; the kitchen sounds
// and colours its tickets by age. Any console error or policy violation fails the run, apart
// from the failed loads the road provokes on purpose.
'use strict';
const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');
const { args, check } = require('../peers/peer_checks.cjs');
const road = require('./app_road_lib.cjs');

const ORIGIN = args.url.replace(/\/$/, '');
const SIZES = [[1024, 768], [1280, 800], [390, 844]];

// The refusals the road asks for (the bridge's unsupported commands), and the loads that fail
// while the app is down between its kill and its new start.
let appDown = false;
function expected(text, url) {
  const status = road.failedStatus(text);
  if (status === '400' && url.includes('/__bridge/')) return true;
  return appDown || /ERR_CONNECTION_REFUSED|ERR_CONNECTION_RESET|ERR_EMPTY_RESPONSE|WebSocket/.test(text) && restarted;
}
let restarted = false;
const { problems, watch } = road.watcher(expected);
const screenshot = road.screenshots(args.artifacts);
const { text } = road;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function printed() {
  return fs.existsSync(args.printed) ? fs.readFileSync(args.printed, 'utf8').split('\n').filter(Boolean) : [];
}
async function waitPrinted(count) {
  for (let i = 0; i < 200 && printed().length < count; i++) await sleep(50);
  return printed()[count - 1] || '';
}
const printedText = (job) => Buffer.from(job, 'hex').toString('latin1');

// Whether the page is no wider than its viewport, and which of `selectors` lie outside it (or are
// missing): {width, inner, outside: [...]}.
const fits = (page, selectors) =>
  page.evaluate((wanted) => {
    const outside = [];
    for (const s of wanted) {
      const el = [...document.querySelectorAll(s)].find((e) => e.offsetParent !== null || getComputedStyle(e).position === 'fixed');
      if (!el) { outside.push(`${s} (none shown)`); continue; }
      const r = el.getBoundingClientRect();
      if (r.left < 0 || r.top < 0 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5) outside.push(`${s} ${Math.round(r.left)},${Math.round(r.top)}-${Math.round(r.right)},${Math.round(r.bottom)}`);
    }
    return { width: document.documentElement.scrollWidth, inner: innerWidth, outside };
  }, selectors);

// Keeps every tone the page starts (the oscillator's frequency) in window.roadTones.
function recordTones() {
  window.roadTones = [];
  const Native = window.AudioContext;
  if (!Native) return;
  const start = OscillatorNode.prototype.start;
  OscillatorNode.prototype.start = function (...a) {
    window.roadTones.push(this.frequency.value);
    return start.apply(this, a);
  };
}

// The contrast of each selector's text against its own background (the first non-clear one up
// the tree), by the WCAG formula: {selector: ratio}.
function contrastOf(selectors) {
  const rgb = (text) => (text.match(/[\d.]+/g) || []).map(Number);
  const lum = ([r, g, b]) => {
    const f = (c) => { c /= 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
  };
  const out = {};
  for (const s of selectors) {
    const el = document.querySelector(s);
    if (!el) { out[s] = 0; continue; }
    let bg = null;
    for (let at = el; at && !bg; at = at.parentElement) {
      const c = rgb(getComputedStyle(at).backgroundColor);
      if (c.length === 3 || (c.length === 4 && c[3] > 0)) bg = c.slice(0, 3);
    }
    const fg = lum(rgb(getComputedStyle(el).color).slice(0, 3));
    const back = lum(bg || [255, 255, 255]);
    out[s] = Math.round(((Math.max(fg, back) + 0.05) / (Math.min(fg, back) + 0.05)) * 100) / 100;
  }
  return out;
}

async function main() {
  const { browser } = await road.openBrowser({ chromium: args.chromium, profile: args.profile, origin: ORIGIN, problems });
  let secondApp = null;
  try {
    // --- the hub, its setup, staff and a small menu, made without the screens this road is not about
    const { hub, bare } = await road.becomeHub(ORIGIN);
    await bare('POST', '/setup', { restaurantName: 'Casa Kelpo', currency: 'EUR', timezone: 'Europe/Madrid', locale: 'es', taxInclusive: false, taxRates: [{ name: 'IVA', rateBp: 1000, isDefault: true }], ownerName: 'Ana', ownerPin: '2468' });
    const directory = await bare('GET', '/staff/directory');
    const owner = directory.find((s) => s.name === 'Ana');
    const signIn = (staffId, pin) => bare('POST', '/sessions', { staffId, pin });
    const ownerSession = await signIn(owner.id, '2468');
    const call = (method, p, body) => road.api(hub, ownerSession.token, method, p, body);
    await call('POST', '/shifts', { openingFloatCents: 10000 });
    const people = {};
    for (const [name, role, pin] of [['Marco', 'manager', '1357'], ['Luis', 'cashier', '8642'], ['Rosa', 'waiter', '9753']]) {
      const made = await call('POST', '/staff', { name, role, pin });
      people[role] = { ...made, pin };
    }
    const hall = await call('POST', '/areas', { name: 'Hall', sort: 0 });
    const t1 = await call('POST', '/tables', { areaId: hall.id, name: 'T1', seats: 4, sort: 0 });
    const t2 = await call('POST', '/tables', { areaId: hall.id, name: 'T2', seats: 2, sort: 1 });
    const food = await call('POST', '/categories', { name: 'Food', color: '#e8452c' });
    const drinks = await call('POST', '/categories', { name: 'Drinks' });
    const tacos = await call('POST', '/products', { categoryId: food.id, name: 'Tacos', priceCents: 450 });
    const soup = await call('POST', '/products', { categoryId: food.id, name: 'Sopa de tortilla', priceCents: 700 });
    const platos = [];
    for (let i = 1; i <= 8; i++) platos.push(await call('POST', '/products', { categoryId: food.id, name: `Plato ${i}`, priceCents: 500 + i * 100 }));
    const water = await call('POST', '/products', { categoryId: drinks.id, name: 'Agua', priceCents: 200 });
    await call('POST', '/printers', { name: 'Counter', kind: 'network', address: `127.0.0.1:${args['printer-port']}`, paperMm: 80, opensDrawer: true });
    const sessions = { owner: ownerSession };
    for (const role of ['manager', 'cashier', 'waiter']) sessions[role] = await signIn(people[role].id, people[role].pin);

    const page = await browser.newPage();
    await watch(page, 'register');
    await page.evaluateOnNewDocument(recordTones);
    page.setDefaultNavigationTimeout(60000);
    page.setDefaultTimeout(60000);
    // Opens the register signed in as `role`, at `path`.
    const openAs = async (role, where) => {
      await page.goto(ORIGIN + '/floor', { waitUntil: 'domcontentloaded' });
      await page.evaluate((s) => { localStorage.setItem('kelpo.session', s); }, JSON.stringify(sessions[role]));
      await page.goto(ORIGIN + where, { waitUntil: 'domcontentloaded' });
      await page.waitForSelector('.topbar');
    };

    // --- 1. every role's pages fit each screen; the bar folds; Send and Pay stay in view
    const ROLES = ['owner', 'manager', 'cashier', 'waiter'];
    for (const [width, height] of SIZES) {
      await page.setViewport({ width, height });
      for (const role of ROLES) {
        await openAs(role, '/floor');
        await page.waitForSelector('[data-screen="floor"] [data-test="table"]');
        const floor = await fits(page, ['nav [data-path="/requests"]', '[data-test="live"]', '.topbar .brand']);
        check(`${role} at ${width}×${height}: the floor is no wider than the screen, Requests in view`, floor.width <= floor.inner && floor.outside.length === 0, floor);
        // Whatever folded is one tap away, Sign out among it or in the bar.
        const signOut = await fits(page, ['[data-test="sign-out"]']);
        if (signOut.outside.length) {
          await page.click('[data-test="more"]');
          const entries = await page.$$eval('[data-test="more-entry"]', (els) => els.map((e) => e.dataset.of || e.dataset.path));
          const menu = await fits(page, ['[data-test="more-menu"]']);
          check(`${role} at ${width}×${height}: Sign out is in the More menu, which fits`, entries.includes('sign-out') && menu.outside.length === 0, { entries, menu });
          if (role === 'owner') await screenshot(page, `floor-more-${width}x${height}`);
          await page.keyboard.press('Escape');
        } else check(`${role} at ${width}×${height}: Sign out is in the bar`, true);
        if (role === 'owner' || role === 'waiter') await screenshot(page, `floor-${role}-${width}x${height}`);

        await openAs(role, `/order?table=${t1.id}`);
        await page.waitForSelector(`[data-screen="order"] [data-product-id="${tacos.id}"]`);
        for (let i = 0; i < 6; i++) {
          await page.click(`[data-screen="order"] [data-product-id="${i % 2 ? tacos.id : soup.id}"]`);
        }
        await page.click(`[data-screen="order"] [data-category-id="${drinks.id}"]`);
        await page.click(`[data-screen="order"] [data-product-id="${water.id}"]`);
        await page.waitForFunction(() => document.querySelector('[data-test="total"]'), { timeout: 10000 });
        const order = await fits(page, ['[data-test="send"]', '[data-test="pay"]', 'nav [data-path="/requests"]']);
        check(`${role} at ${width}×${height}: the order screen fits, Send and Pay in view`, order.width <= order.inner && order.outside.length === 0, order);
        if (role === 'owner' || role === 'waiter') await screenshot(page, `order-${role}-${width}x${height}`);
        // Leaves the ticket without a trace for the next role.
        await page.evaluate(() => { for (const k of Object.keys(localStorage)) if (k.startsWith('kelpo.draft')) localStorage.removeItem(k); });
      }
    }
    await page.setViewport({ width: 1280, height: 800 });

    // --- the payment's submit in view with the split open, its Amount the picked items' sum
    for (const [width, height] of SIZES) {
      await page.setViewport({ width, height });
      await openAs('cashier', '/order');
      await page.waitForSelector(`[data-screen="order"] [data-product-id="${tacos.id}"]`);
      for (const id of [tacos.id, soup.id, ...Array(5).fill(0).map((_, i) => null)].filter(Boolean)) await page.click(`[data-screen="order"] [data-product-id="${id}"]`);
      await page.click(`[data-screen="order"] [data-category-id="${food.id}"]`);
      for (const name of ['Plato 1', 'Plato 2', 'Plato 3', 'Plato 4', 'Plato 5', 'Plato 6']) {
        await page.evaluate((n) => [...document.querySelectorAll('[data-screen="order"] [data-test="product"]')].find((b) => b.querySelector('.body').textContent.startsWith(n)).click(), name);
      }
      await page.waitForFunction(() => document.querySelectorAll('[data-test="ticket-line"]').length === 8 && document.querySelector('[data-test="total"]'), { timeout: 10000 });
      await page.click('[data-test="pay"]');
      await page.waitForSelector('[data-test="pay-dialog"] .split summary');
      await page.click('[data-test="pay-dialog"] .split summary');
      await page.click(`[data-test="split-item"]`);
      await page.waitForFunction(() => document.querySelector('[data-test="pay-amount"]').value === '4,95', { timeout: 5000 }).catch(() => {});
      const amount = await page.$eval('[data-test="pay-amount"]', (e) => e.value);
      const submit = await fits(page, ['[data-test="pay-submit"]']);
      // Tacos 4.50 and 10 % tax: 4.95.
      check(`the payment at ${width}×${height}: Amount follows the picked dish, submit in view`, amount === '4,95' && submit.outside.length === 0 && submit.width <= submit.inner, { amount, submit });
      await screenshot(page, `pay-split-${width}x${height}`);
      // By card: every control of the dialog, brought into view, is the one found at its centre,
      // so a tap meant for a field or a key never lands on the submit lying over it.
      await page.click('[data-test="method-card"]');
      await page.waitForSelector('[data-test="reference"]');
      const covered = await page.evaluate(() => {
        const out = [];
        const controls = [...document.querySelectorAll('[data-test="pay-dialog"] :is(button, input, summary)')].filter((e) => e.offsetParent !== null);
        for (const el of controls) {
          el.scrollIntoView({ block: 'nearest' });
          const r = el.getBoundingClientRect();
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          if (!hit || !(hit === el || el.contains(hit))) out.push(`${el.dataset.test || el.dataset.key || el.textContent.trim()} under ${hit ? hit.dataset.test || hit.tagName : 'nothing'}`);
        }
        return { controls: controls.length, out };
      });
      check(`the card payment at ${width}×${height}: each control is found at its own centre`, covered.controls >= 15 && covered.out.length === 0, covered);
      const submitReach = await fits(page, ['[data-test="pay-submit"]']);
      check(`the card payment at ${width}×${height}: the submit stays in view`, submitReach.outside.length === 0, submitReach);
      if (width === 1024) await screenshot(page, 'pay-card-1024x768');
      await page.keyboard.press('Escape');
      await page.evaluate(() => { for (const k of Object.keys(localStorage)) if (k.startsWith('kelpo.draft')) localStorage.removeItem(k); });
    }
    await page.setViewport({ width: 1280, height: 800 });

    // --- 2. text typed right after a product tap is kept whole, in the field and the order
    const TYPED = 'Lucía Ñandú Río';
    check('the typed text is 15 characters with accents', [...TYPED].length === 15);
    const latte = (await call('POST', '/products/page', { name: 'Café', categoryId: drinks.id, sizes: [{ name: 'Small' }, { name: 'Large' }], lines: [], groups: [], pricesCents: [200, 300] })).product;
    const typing = [
      { field: 'customer', selector: '[data-test="customer"]', saved: (o) => o.customer && o.customer.name },
      { field: 'order notes', selector: '[data-test="order-notes"]', saved: (o) => o.notes },
      { field: 'menu search', selector: '[data-test="order-search"]', saved: null },
      { field: 'line note', selector: '[data-test="line-notes"]', saved: (o) => (o.items.find((i) => i.productId === latte.id) || {}).notes, dialog: true },
    ];
    for (const row of typing) {
      await openAs('owner', '/order');
      await page.waitForSelector(`[data-screen="order"] [data-product-id="${tacos.id}"]`);
      if (row.dialog) {
        await page.click(`[data-screen="order"] [data-category-id="${drinks.id}"]`);
        await page.click(`[data-screen="order"] [data-product-id="${latte.id}"]`);
        await page.waitForSelector('[data-test="line-dialog"] [data-test="line-notes"]');
      } else await page.click(`[data-screen="order"] [data-product-id="${tacos.id}"]`);
      await page.click(row.selector);
      await page.keyboard.type(TYPED, { delay: 25 });
      const kept = await page.$eval(row.selector, (e) => e.value);
      let saved = null;
      // The size is the dialog's one choice: its tap adds the line with the note typed.
      if (row.dialog) {
        await page.click('[data-test="size"]');
        await page.waitForSelector('[data-test="line-dialog"]', { hidden: true });
      }
      if (row.saved) {
        await page.waitForSelector('[data-test="send"]:not(:disabled)');
        const answered = page.waitForResponse((r) => /\/orders\/[^/]+\/send$/.test(r.url()) && r.request().method() === 'POST', { timeout: 10000 });
        await page.click('[data-test="send"]');
        const sent = await (await answered).json();
        saved = row.saved(sent.order);
      }
      check(`${row.field}: the whole text typed right after a tap stays in the field${row.saved ? ' and the order' : ''}`, kept === TYPED && (!row.saved || saved === TYPED), { kept, saved });
      if (row.field === 'order notes') await screenshot(page, 'typed-notes');
    }
    // The customer's name holds as many characters as the hub takes, counted as the hub counts
    // them, accented ones included; a longer one put in by other means is refused in its field.
    await openAs('owner', '/order');
    await page.waitForSelector(`[data-screen="order"] [data-product-id="${tacos.id}"]`);
    await page.click(`[data-screen="order"] [data-product-id="${tacos.id}"]`);
    await page.click('[data-test="customer"]');
    await page.keyboard.type('é'.repeat(98));
    const held = await page.$eval('[data-test="customer"]', (e) => [...e.value].length);
    await page.waitForSelector('[data-test="send"]:not(:disabled)');
    const accepted = page.waitForResponse((r) => /\/orders(\/[^/]+\/send)?$/.test(r.url()) && r.request().method() === 'POST', { timeout: 10000 });
    await page.click('[data-test="send"]');
    check('the customer field holds the hub\'s 80 accented characters, and the hub takes them', held === 80 && (await accepted).ok(), held);
    await openAs('owner', '/order');
    await page.waitForSelector(`[data-screen="order"] [data-product-id="${tacos.id}"]`);
    await page.click(`[data-screen="order"] [data-product-id="${tacos.id}"]`);
    await page.$eval('[data-test="customer"]', (e) => { e.value = 'é'.repeat(90); e.dispatchEvent(new Event('input', { bubbles: true })); });
    await page.waitForSelector('[data-test="send"]:not(:disabled)');
    await page.click('[data-test="send"]');
    const markedNow = () => [document.querySelector('[data-test="customer"]').getAttribute('aria-invalid'), [...document.querySelectorAll('[data-screen="order"] .message.error')].map((m) => (m.hidden ? '' : m.textContent)).join('')];
    await page.waitForFunction(() => { const e = document.querySelector('[data-test="customer"]'); const said = [...document.querySelectorAll('[data-screen="order"] .message.error')].some((m) => !m.hidden && m.textContent.includes('80')); return e.getAttribute('aria-invalid') === 'true' && said; }, { timeout: 10000 }).catch(() => {});
    const marked = await page.evaluate(markedNow);
    check('a customer name the hub refuses marks the field and says its limit', marked[0] === 'true' && marked[1].includes('80'), marked);
    // A quote the hub answers only after a send was refused leaves the refusal said: the quote of a
    // second taco is held until the refusal shows, then let go.
    let letQuoteGo;
    const quoteHeld = new Promise((resolve) => { letQuoteGo = resolve; });
    const holdQuote = (request) => {
      if (request.url().endsWith('/orders/quote')) quoteHeld.then(() => request.continue());
      else request.continue();
    };
    await page.setRequestInterception(true);
    page.on('request', holdQuote);
    const quoteAsked = page.waitForRequest((r) => r.url().endsWith('/orders/quote'), { timeout: 10000 });
    await page.click(`[data-screen="order"] [data-product-id="${tacos.id}"]`);
    await quoteAsked;
    const quoteAnswered = page.waitForResponse((r) => r.url().endsWith('/orders/quote'), { timeout: 20000 });
    await page.click('[data-test="send"]');
    await page.waitForFunction(() => [...document.querySelectorAll('[data-screen="order"] .message.error')].some((m) => !m.hidden && m.textContent.includes('80')), { timeout: 10000 }).catch(() => {});
    letQuoteGo();
    await quoteAnswered;
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50))));
    const afterQuote = await page.evaluate(markedNow);
    check('a quote answered after the refusal leaves the refusal said', afterQuote[1].includes('80'), afterQuote);
    page.off('request', holdQuote);
    await page.setRequestInterception(false);
    await page.evaluate(() => { for (const k of Object.keys(localStorage)) if (k.startsWith('kelpo.draft')) localStorage.removeItem(k); });

    // --- 3. the unsent ticket is a draft: it survives a reload, and leaving asks first
    const lineCount = () => page.$$eval('[data-test="ticket-line"]', (els) => els.length);
    const ringUp = async (tableId) => {
      await page.goto(`${ORIGIN}/order?table=${tableId}`, { waitUntil: 'load' });
      await page.waitForSelector(`[data-screen="order"] [data-product-id="${tacos.id}"]`);
      await page.click(`[data-screen="order"] [data-product-id="${tacos.id}"]`);
      await page.click(`[data-screen="order"] [data-product-id="${soup.id}"]`);
      await page.click('[data-test="order-notes"]');
      await page.keyboard.type('sin cebolla');
      await page.waitForFunction(() => document.querySelectorAll('[data-test="ticket-line"]').length === 2);
    };
    await openAs('waiter', '/floor');
    await ringUp(t2.id);
    await page.reload({ waitUntil: 'load' });
    await page.waitForSelector('[data-test="draft-restored"]', { timeout: 10000 });
    check('after a reload the unsent lines and notes are back', (await lineCount()) === 2 && (await page.$eval('[data-test="order-notes"]', (e) => e.value)) === 'sin cebolla');
    await screenshot(page, 'draft-restored');
    const leaving = [
      { how: 'Floor', tap: 'nav [data-path="/floor"]', answer: 'confirm-no', back: true },
      { how: 'Lock', tap: '[data-test="lock"]', answer: 'confirm-no', back: true },
      { how: 'Floor, answering with Enter', tap: 'nav [data-path="/floor"]', answer: 'Enter', back: true },
      { how: 'Floor, discarding', tap: 'nav [data-path="/floor"]', answer: 'confirm-yes', back: false },
    ];
    for (const row of leaving) {
      await openAs('waiter', `/order?table=${t2.id}`);
      await page.waitForSelector(`[data-screen="order"] [data-product-id="${tacos.id}"]`);
      if ((await lineCount()) !== 2) await ringUp(t2.id);
      const visible = await fits(page, [row.tap]);
      if (visible.outside.length) await page.click('[data-test="more"]');
      await page.click(visible.outside.length ? `[data-test="more-entry"][data-${row.tap.includes('lock') ? 'of="lock"' : 'path="/floor"'}]` : row.tap);
      await page.waitForSelector('[data-test="draft-leave"]', { timeout: 5000 });
      if (row.how === 'Floor') await screenshot(page, 'draft-leave');
      if (row.answer === 'Enter') await page.keyboard.press('Enter');
      else await page.click(`[data-test="draft-leave"] [data-test="${row.answer}"]`);
      await page.waitForSelector('[data-screen="floor"], [data-screen="sign-in"]', { timeout: 10000 });
      if (row.how === 'Lock') sessions.waiter = await signIn(people.waiter.id, people.waiter.pin); // the lock ended the session
      await openAs('waiter', `/order?table=${t2.id}`);
      await page.waitForSelector(`[data-screen="order"] [data-product-id="${tacos.id}"]`);
      await sleep(300);
      const count = await lineCount();
      check(`leaving by ${row.how} asks first, then ${row.back ? 'keeps' : 'drops'} the ticket`, row.back ? count === 2 : count === 0, count);
    }

    // --- 4. the app is killed and started again: the register and the kitchen window come back
    await openAs('owner', '/areas');
    await page.waitForSelector('[data-test="open-area"]');
    await page.click('[data-test="open-area"]');
    const target = await browser.waitForTarget((t) => t.url().includes('/area?label='), { timeout: 10000, polling: 250 });
    const kitchen = await target.page();
    await watch(kitchen, 'kitchen');
    kitchen.setDefaultTimeout(60000);
    await kitchen.setViewport({ width: 1280, height: 800 });
    await kitchen.evaluateOnNewDocument(recordTones);
    await kitchen.reload({ waitUntil: 'domcontentloaded' });
    await kitchen.waitForSelector('[data-screen="kitchen"]');
    await kitchen.waitForFunction(() => document.querySelector('[data-test="live"]').classList.contains('on'), { timeout: 10000, polling: 250 });
    await kitchen.evaluate(() => { window.roadMarker = 'kept'; });
    await page.bringToFront();
    await ringUp(t2.id);
    await page.reload({ waitUntil: 'domcontentloaded' });
    await page.waitForSelector('[data-test="draft-restored"]', { timeout: 10000, polling: 250 });
    await page.evaluate(() => { window.roadMarker = 'kept'; });
    await page.waitForFunction(() => document.querySelector('[data-test="live"]').classList.contains('on'), { timeout: 10000, polling: 250 });

    appDown = true;
    process.kill(Number(args['app-pid']), 'SIGKILL');
    await page.waitForFunction(() => !document.querySelector('[data-test="live"]').classList.contains('on'), { timeout: 10000, polling: 250 });
    const log = fs.openSync(args['app-log'], 'w');
    // Started again as staff start it, with no port named: the interface is back at its address.
    secondApp = spawn(args.kelpo, ['--headless', '--data-dir', args.data, '--lan-port', '0', '--no-announce'], { stdio: ['ignore', log, log], env: process.env });
    fs.writeFileSync(args['pid-file'], String(secondApp.pid));
    const since = Date.now();
    for (let i = 0; i < 200 && !/^interface on /m.test(fs.readFileSync(args['app-log'], 'utf8')); i++) await sleep(50);
    restarted = true;
    appDown = false;
    const back = await Promise.all([page, kitchen].map((p) => p.waitForFunction(() => document.querySelector('[data-test="live"]').classList.contains('on'), { timeout: 10000, polling: 250 }).then(() => Date.now() - since, () => null)));
    check('after the restart the register and the kitchen window are live again within 10 s, without a reload',
      back.every((ms) => ms !== null) && (await page.evaluate(() => window.roadMarker)) === 'kept' && (await kitchen.evaluate(() => window.roadMarker)) === 'kept', back);
    check('the draft is intact after the restart', (await lineCount()) === 2 && (await page.$eval('[data-test="order-notes"]', (e) => e.value)) === 'sin cebolla');
    await screenshot(page, 'after-restart');
    const secondAddress = (/^interface on (\S+)/m.exec(fs.readFileSync(args['app-log'], 'utf8')) || [])[1];
    check('started again without a port named, the app serves the interface at the same address', secondAddress === `${ORIGIN}/`, [secondAddress, ORIGIN]);
    // A reload there finds the staff still signed in and the draft kept: the page's storage is the same.
    await page.reload({ waitUntil: 'domcontentloaded' });
    const reloaded = await page.waitForSelector('[data-screen="order"] [data-test="ticket-line"], [data-screen="sign-in"]', { timeout: 15000 }).then(() => page.evaluate(() => Boolean(document.querySelector('[data-screen="sign-in"]'))), () => null);
    await page.waitForFunction(() => document.querySelectorAll('[data-test="ticket-line"]').length === 2, { timeout: 10000, polling: 250 }).catch(() => {});
    check('after the restart a reload at that address is still signed in, with the draft', reloaded === false && (await lineCount()) === 2 && (await page.$eval('[data-test="order-notes"]', (e) => e.value)) === 'sin cebolla', reloaded);
    await screenshot(page, 'after-restart-reload');
    const newHub = await road.endpoint(ORIGIN);
    check('the hub listens at a new address after the restart', newHub.url !== hub.url, [hub.url, newHub.url]);
    Object.assign(hub, newHub);

    // --- 6. the kitchen hears a new ticket, colours by age, never a done ticket; undo of ready
    const tonesBefore = await kitchen.evaluate(() => window.roadTones.length);
    await page.click('[data-test="send"]');
    await page.waitForSelector('[data-screen="floor"]', { timeout: 10000 });
    await kitchen.bringToFront();
    await kitchen.waitForSelector('[data-test="ticket"]', { timeout: 10000 });
    await kitchen.waitForFunction((n) => window.roadTones.length > n, { timeout: 5000, polling: 250 }, tonesBefore).catch(() => {});
    check('a new ticket on the board sounds a tone made with Web Audio', (await kitchen.evaluate(() => window.roadTones.length)) > tonesBefore, await kitchen.evaluate(() => window.roadTones));
    const style = await kitchen.$eval('[data-test="ticket"] .notes', (el) => {
      const item = el.closest('[data-test="ticket"]').querySelector('[data-test="item"] span');
      return { weight: Number(getComputedStyle(el).fontWeight), size: parseFloat(getComputedStyle(el).fontSize), itemSize: parseFloat(getComputedStyle(item).fontSize) };
    }).catch(() => null);
    check('the order note on the board is bold and at least the dish\'s size', style && style.weight >= 700 && style.size >= style.itemSize, style);
    // The ticket was sent a minute past its station's late mark, as far as the board can tell.
    const sql = road.sqlOn(args.db);
    const opened = (await call('GET', '/orders?status=open')).find((o) => o.tableName === 'T2');
    const fallback = (await call('GET', '/stations')).find((st) => st.isFallback);
    sql(`UPDATE order_item SET sent_at = sent_at - ${(fallback.lateMinutes + 1) * 60000} WHERE order_id = '${opened.id}'`);
    await kitchen.reload({ waitUntil: 'load' });
    await kitchen.waitForSelector('[data-test="ticket"]');
    const late = await kitchen.$eval('[data-test="ticket"]', (e) => e.className);
    check('the All areas board colours a late ticket by its station\'s minutes', /\blate\b/.test(late), late);
    // The work area's minutes changed in the back office reach the open board without a reload:
    // later marks turn the late ticket amber; the old marks put back turn it red again.
    await kitchen.evaluate(() => { window.roadMark = 'not reloaded'; });
    const marks = { warnMinutes: fallback.warnMinutes, lateMinutes: fallback.lateMinutes };
    const ticketClass = (wanted) => kitchen.waitForFunction((w) => { const e = document.querySelector('[data-test="board"] [data-test="ticket"]'); return e && new RegExp(`\\b${w}\\b`).test(e.className); }, { timeout: 10000, polling: 250 }, wanted).then(() => true, () => false);
    await call('PATCH', `/stations/${fallback.id}`, { warnMinutes: 1, lateMinutes: fallback.lateMinutes + 30 });
    const amber = await ticketClass('warn');
    await call('PATCH', `/stations/${fallback.id}`, marks);
    const red = await ticketClass('late');
    check('an open board applies a work area\'s new amber and red minutes live', amber && red && (await kitchen.evaluate(() => window.roadMark)) === 'not reloaded', { amber, red });
    const contrast = await kitchen.evaluate(contrastOf, ['.ticket.late header', '[data-test="ticket-ready"]']);
    await screenshot(kitchen, 'kitchen-late');
    await kitchen.click('[data-test="ticket-ready"]');
    await kitchen.waitForSelector('.done-list [data-test="ticket"]', { timeout: 10000, polling: 250 });
    const done = await kitchen.$eval('.done-list [data-test="ticket"]', (e) => e.className);
    check('a done ticket is never coloured late', !/\b(late|warn)\b/.test(done), done);
    await kitchen.$eval('.done-list [data-test="item"]', (el) => el.click());
    await kitchen.waitForFunction(() => document.querySelector('[data-test="board"] [data-test="item"][data-status="preparing"]'), { timeout: 10000, polling: 250 }).catch(() => {});
    check('a ready dish can be taken back to preparing', sql(`SELECT group_concat(kitchen_status) FROM order_item WHERE order_id = '${opened.id}' AND kitchen_status = 'preparing'`) === 'preparing');
    await screenshot(kitchen, 'kitchen-undo');
    // A warn ticket: its header's text against its colour.
    await kitchen.evaluate(() => document.querySelector('[data-test="ticket"]').classList.replace('late', 'warn'));
    const warnContrast = await kitchen.evaluate(contrastOf, ['.ticket.warn header']);
    await page.bringToFront();
    const registerContrast = await page.evaluate(contrastOf, ['nav button[aria-current="page"]']);
    for (const [what, ratio] of Object.entries({ ...contrast, ...warnContrast, ...registerContrast })) check(`text on ${what} has at least 4.5:1 contrast`, ratio >= 4.5, ratio);

    // --- 8. what a person trips on
    const offered = {};
    for (const role of ['owner', 'cashier']) {
      await openAs(role, '/floor');
      offered[role] = await page.$eval('nav [data-path="/areas"]', (b) => !b.hidden);
    }
    check('Kitchen screens are offered to the owner and not to a cashier without a work area', offered.owner === true && offered.cashier === false, offered);
    // The ready alert names the dish: one of the two is ready.
    await openAs('owner', `/order?table=${t1.id}`);
    await page.waitForSelector(`[data-screen="order"] [data-product-id="${tacos.id}"]`);
    await page.click(`[data-screen="order"] [data-product-id="${tacos.id}"]`);
    await page.click(`[data-screen="order"] [data-product-id="${soup.id}"]`);
    await page.waitForSelector('[data-test="send"]:not(:disabled)');
    await page.click('[data-test="send"]');
    await page.waitForSelector('[data-screen="floor"]', { timeout: 10000 });
    const t1Order = (await call('GET', '/orders?status=open')).find((o) => o.tableName === 'T1');
    const t1Full = await call('GET', `/orders/${t1Order.id}`);
    const soupItem = t1Full.items.find((i) => i.productId === soup.id);
    const tonesAtRegister = await page.evaluate(() => window.roadTones.length);
    await call('POST', '/kitchen/items', { itemIds: [soupItem.id], status: 'ready' });
    await page.waitForSelector('[data-test="ready-alert"]', { timeout: 10000 });
    const alertText = await text(page, '[data-test="ready-alert"]');
    // The restaurant speaks Spanish (its locale is `es`).
    check('the ready alert says which dish is ready, then the order', alertText === `Listo: 1 × Sopa de tortillaPedido ${t1Order.number} · T1`, alertText);
    check('ready food sounds a tone on the register', (await page.evaluate(() => window.roadTones.length)) > tonesAtRegister);
    await screenshot(page, 'ready-alert');
    // The ticket beside the menu shows eight lines or more with its totals and every action in
    // view, and ready alerts never lie over an action; a dish made ready again after an undo is
    // said once. [width, height] of the screens beside the menu.
    const long = await call('POST', '/orders', { type: 'takeout', lines: [tacos, soup, ...platos].map((p) => ({ productId: p.id, quantity: 1 })) });
    await page.setViewport({ width: 1280, height: 800 });
    await openAs('owner', `/order?id=${long.id}`);
    await page.waitForSelector('[data-test="ticket-line"]');
    await page.waitForFunction(() => document.querySelector('[data-test="live"]').classList.contains('on'), { timeout: 10000, polling: 100 });
    const tacosItem = t1Full.items.find((i) => i.productId === tacos.id);
    for (const [itemId, status] of [[soupItem.id, 'preparing'], [soupItem.id, 'ready'], [soupItem.id, 'preparing'], [soupItem.id, 'ready'], [tacosItem.id, 'ready']]) {
      await call('POST', '/kitchen/items', { itemIds: [itemId], status });
    }
    await page.waitForFunction(() => [...document.querySelectorAll('[data-test="ready-alert"]')].some((a) => a.textContent.includes('Tacos')), { timeout: 10000, polling: 100 });
    const said = await page.$$eval('[data-test="ready-alert"] strong', (alerts) => alerts.map((a) => a.textContent));
    check('a dish made ready again after an undo is said once', JSON.stringify(said) === JSON.stringify(['Listo: 1 × Sopa de tortilla', 'Listo: 1 × Tacos']), said);
    for (const [width, height] of [[1024, 768], [1280, 800]]) {
      await page.setViewport({ width, height });
      await page.waitForFunction(() => new Promise((r) => requestAnimationFrame(() => r(true))));
      const view = await page.evaluate(() => {
        const inView = (r) => r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth;
        const list = document.querySelector('[data-test="ticket-lines"]').getBoundingClientRect();
        const lines = [...document.querySelectorAll('[data-test="ticket-line"]')].filter((l) => { const r = l.getBoundingClientRect(); return inView(r) && r.top >= list.top - 1 && r.bottom <= list.bottom + 1; }).length;
        const hidden = [];
        for (const el of [document.querySelector('[data-test="total"]'), ...document.querySelectorAll('.ticket-actions button')]) {
          const r = el.getBoundingClientRect();
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          if (!inView(r) || !hit || !el.contains(hit)) hidden.push(el.dataset.test);
        }
        return { lines, hidden };
      });
      check(`at ${width}×${height} the ticket shows eight lines or more with its totals and actions in view, no alert over them`, view.lines >= 8 && view.hidden.length === 0, view);
      await screenshot(page, `ticket-${width}x${height}`);
    }
    await page.setViewport({ width: 1280, height: 800 });
    // Times in the restaurant's zone, in the form its receipts print, whatever this computer's own.
    await page.emulateTimezone('America/New_York');
    await openAs('owner', '/shift');
    await page.waitForSelector('[data-test="shift-opened"]');
    const shown = await text(page, '[data-test="shift-opened"]');
    const openedAt = (await call('GET', '/shifts/current')).shift.openedAt;
    const part = Object.fromEntries(new Intl.DateTimeFormat('en-US', { timeZone: 'Europe/Madrid', hourCycle: 'h23', year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit' }).formatToParts(new Date(openedAt)).map((p) => [p.type, p.value]));
    const madrid = `${part.day}/${part.month}/${part.year} ${part.hour}:${part.minute}`;
    check('the shift\'s opening shows in the restaurant\'s zone, day first and 24-hour as on paper', shown === madrid, [shown, madrid]);
    await page.emulateTimezone(undefined);
    // A search result is rung up from the keyboard; Tab stays inside a dialog.
    await openAs('owner', '/order');
    await page.waitForSelector('[data-test="order-search"]');
    await page.click('[data-test="order-search"]');
    await page.keyboard.type('taco');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => [...document.querySelectorAll('[data-test="ticket-line"] .line-name')].some((e) => e.textContent === 'Tacos'), { timeout: 5000 }).catch(() => {});
    check('Enter in the search adds the dish found', await page.$$eval('[data-test="ticket-line"] .line-name', (els) => els.map((e) => e.textContent).join() === 'Tacos'));
    await page.click(`[data-screen="order"] [data-category-id="${drinks.id}"]`);
    await page.click(`[data-screen="order"] [data-product-id="${latte.id}"]`);
    await page.waitForSelector('[data-test="line-dialog"]');
    const outside = [];
    for (let i = 0; i < 14; i++) {
      await page.keyboard.press('Tab');
      if (!(await page.evaluate(() => Boolean(document.activeElement.closest('[data-test="line-dialog"]'))))) outside.push(i);
    }
    await page.keyboard.down('Shift');
    for (let i = 0; i < 14; i++) {
      await page.keyboard.press('Tab');
      if (!(await page.evaluate(() => Boolean(document.activeElement.closest('[data-test="line-dialog"]'))))) outside.push(-i);
    }
    await page.keyboard.up('Shift');
    check('Tab and Shift+Tab stay inside a dialog', outside.length === 0, outside);
    await page.keyboard.press('Escape');
  } finally {
    if (process.exitCode === undefined) await browser.close();
    else await browser.close();
    if (secondApp) secondApp.unref();
  }
}

road.runRoad(main, problems);
