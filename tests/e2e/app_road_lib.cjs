// What the interface's road scripts share: chromium with the app's window policy on every
// document, a watch that fails the road on any console error or policy violation (letting
// through only the refusals a road provokes on purpose), numbered screenshots, and the hub's
// API as the page reaches it (endpoint from the host's bridge, a staff session).
'use strict';
const path = require('path');
const crypto = require('crypto');
const { execFileSync } = require('child_process');
const puppeteer = require('puppeteer-core');

// An image by address from the loopback: the roads' own check that the policy holds.
const PROBE = 'http://127.0.0.1:9/policy-probe.png';

// The window policy of the app, with the page's inline scripts by hash, for a host that does
// not send one itself.
function policyFor(html) {
  const hashes = [...html.matchAll(/<script(?![^>]*\ssrc=)[^>]*>([\s\S]*?)<\/script>/g)].map(
    (m) => `'sha256-${crypto.createHash('sha256').update(m[1], 'utf8').digest('base64')}'`);
  return [
    "base-uri 'self'",
    'connect-src ipc: http://ipc.localhost http://127.0.0.1:* ws://127.0.0.1:*',
    "default-src 'self' customprotocol: asset:",
    `script-src 'self' ${hashes.join(' ')}`,
    "font-src 'self'",
    "img-src 'self' asset: http://asset.localhost blob: data:",
    "object-src 'none'",
    "style-src 'self' 'unsafe-inline'",
  ].join('; ');
}

// `expected(text, url)` says which failed loads a road asks for; those are kept in `refusals`,
// every other console error or page error in `problems`.
// A screen may redraw between the moment a tap finds its element and the tap itself (a keypad
// redraws its dialog on every key, a board on its live catch-up). The browser refuses such a tap
// before it happens, so it is made again on the element the redraw put in its place.
// A control of the top bar that did not fit the screen is folded into its "More" menu: the tap
// opens the menu and taps its entry there, as a person would.
function tapsAfterRedraws(page) {
  const click = page.click.bind(page);
  page.click = async (selector, options) => {
    const entry = await page.evaluate((s) => {
      const el = document.querySelector(s);
      if (!el || !el.classList.contains('folded') || !el.closest('.topbar')) return null;
      return el.dataset.path ? `[data-test="more-entry"][data-path="${el.dataset.path}"]` : `[data-test="more-entry"][data-of="${el.dataset.test}"]`;
    }, selector).catch(() => null);
    if (entry) {
      await click('[data-test="more"]');
      await page.waitForSelector(entry);
      selector = entry;
    }
    for (let attempt = 1; ; attempt++) {
      try {
        return await click(selector, options);
      } catch (error) {
        if (attempt >= 5 || !/detached|not clickable/i.test(error.message)) throw error;
        await page.waitForSelector(selector);
      }
    }
  };
}

function watcher(expected) {
  const problems = [];
  const refusals = [];
  const watch = (page, name) => {
    page.on('console', (m) => {
      if (m.type() !== 'error') return;
      if (m.text().includes(PROBE)) return;
      if (m.text().includes('net::ERR_INTERNET_DISCONNECTED')) return; // the road took the window offline
      if (expected(m.text(), m.location().url || '')) refusals.push(`${m.text()} ${m.location().url}`);
      else problems.push(`${name}: ${m.text()}`);
    });
    page.on('pageerror', (e) => problems.push(`${name}: ${e.message}`));
    tapsAfterRedraws(page);
    return page.evaluateOnNewDocument(() => {
      document.addEventListener('securitypolicyviolation', (e) => console.error(`policy violation: ${e.violatedDirective} ${e.blockedURI}`));
    });
  };
  return { problems, refusals, watch };
}

// The failed load of an HTTP status, or null for any other console text.
function failedStatus(text) {
  const status = /^Failed to load resource: the server responded with a status of (\d+)/.exec(text);
  return status ? status[1] : null;
}

// Chromium at 1280×800 whose documents from `origin` (and each of `moreOrigins`, a second app's
// pages) all carry the app's window policy (the host's own when it sends one). Answers
// {browser, cdp, hostPolicy()}.
async function openBrowser({ chromium, profile, origin, problems, moreOrigins = [] }) {
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    userDataDir: profile,
    args: ['--no-sandbox', '--disable-gpu', '--window-size=1280,800', '--no-first-run'],
    defaultViewport: { width: 1280, height: 800 },
  });
  let hostPolicy = null;
  const cdp = await browser.target().createCDPSession();
  // A document answered through the interception carries no server address, so the browser's
  // local-network rules would count the page as public; the grant gives it back the standing of
  // the 127.0.0.1 page it is. Browsers name this permission differently by version.
  for (const permission of ['localNetworkAccess', 'localNetwork', 'loopbackNetwork']) {
    for (const each of [origin, ...moreOrigins]) await cdp.send('Browser.grantPermissions', { origin: each, permissions: [permission] }).catch(() => {});
  }
  cdp.on('Fetch.requestPaused', async (e) => {
    try {
      const headers = e.responseHeaders || [];
      const own = headers.find((h) => h.name.toLowerCase() === 'content-security-policy');
      if (own) {
        hostPolicy = own.value;
        return await cdp.send('Fetch.continueRequest', { requestId: e.requestId });
      }
      const { body, base64Encoded } = await cdp.send('Fetch.getResponseBody', { requestId: e.requestId });
      const html = base64Encoded ? Buffer.from(body, 'base64').toString('utf8') : body;
      headers.push({ name: 'Content-Security-Policy', value: policyFor(html) });
      await cdp.send('Fetch.fulfillRequest', { requestId: e.requestId, responseCode: e.responseStatusCode, responseHeaders: headers, body: Buffer.from(html, 'utf8').toString('base64') });
    } catch (error) {
      problems.push(`policy step: ${error.message}`);
    }
  });
  await cdp.send('Fetch.enable', { patterns: [origin, ...moreOrigins].map((each) => ({ urlPattern: `${each}/*`, resourceType: 'Document', requestStage: 'Response' })) });
  return { browser, cdp, hostPolicy: () => hostPolicy };
}

// Whether the policy is in force on `page`: a loopback image by address must be refused.
function policyHolds(page) {
  return page.evaluate((url) => new Promise((resolve) => {
    document.addEventListener('securitypolicyviolation', (e) => resolve(e.violatedDirective), { once: true });
    const probe = document.createElement('img');
    probe.src = url;
    setTimeout(() => resolve('none'), 2000);
  }), PROBE);
}

function screenshots(dir) {
  let shot = 0;
  return async (page, name) => {
    shot++;
    await page.screenshot({ path: path.join(dir, `${String(shot).padStart(2, '0')}-${name}.png`) });
  };
}

function sqlOn(db) {
  return (text) => execFileSync('sqlite3', ['-cmd', '.timeout 5000', db], { input: text }).toString().trim();
}

// The hub's endpoint through the host's bridge, as the page gets it.
async function endpoint(origin) {
  const r = await fetch(`${origin}/__bridge/get_hub_endpoint`, { method: 'POST', headers: { origin, 'content-type': 'application/json' }, body: '{}' });
  return r.json();
}

async function api(hub, session, method, p, body, type = 'application/json') {
  const headers = { authorization: `Bearer ${hub.token}`, 'x-staff-session': session, 'idempotency-key': crypto.randomUUID() };
  if (body !== undefined) headers['content-type'] = type;
  const r = await fetch(hub.url + p, { method, headers, body: body === undefined ? undefined : type === 'application/json' ? JSON.stringify(body) : body });
  const text = await r.text();
  if (!r.ok) throw new Error(`${method} ${p}: ${r.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

const text = (page, selector) => page.$eval(selector, (el) => el.textContent.trim());
const errorFor = (page, field) => page.$eval(`[data-error-for="${field}"]`, (el) => (el.hidden ? '' : el.textContent));

module.exports = { PROBE, policyFor, watcher, failedStatus, openBrowser, policyHolds, screenshots, sqlOn, endpoint, api, text, errorFor };

// The app's interface moved (the headless host restarted on another port): documents from every
// one of `origins` carry the window policy, with the standing of the loopback pages they are.
async function followOrigins(cdp, origins) {
  for (const origin of origins) {
    for (const permission of ['localNetworkAccess', 'localNetwork', 'loopbackNetwork']) {
      await cdp.send('Browser.grantPermissions', { origin, permissions: [permission] }).catch(() => {});
    }
  }
  await cdp.send('Fetch.enable', { patterns: origins.map((o) => ({ urlPattern: `${o}/*`, resourceType: 'Document', requestStage: 'Response' })) });
}
module.exports.followOrigins = followOrigins;

// Runs a road to its end and says how it ended: the checks' summary when `main` finishes; "not ok"
// with the stack and the problems seen when it throws; "not ok" when the process would stop
// before either (a promise nobody settles leaves nothing for Node to wait on).
function runRoad(main, problems) {
  const { finish } = require('../peers/peer_checks.cjs');
  let finished = false;
  process.on('beforeExit', () => { if (!finished) { console.log('not ok - the run stopped early'); process.exit(1); } });
  main().then(() => {
    finished = true;
    finish();
  }, (error) => {
    console.log(`not ok - ${error.stack}`);
    console.log(`problems: ${JSON.stringify(problems)}`);
    finished = true;
    process.exit(1);
  });
}
module.exports.runRoad = runRoad;

// The body of the ticket line named `name` (its tap opens the line's dialog).
const lineBodyNamed = (page, name) =>
  page.evaluateHandle((n) => [...document.querySelectorAll('[data-test="ticket-line"]')].find((e) => e.querySelector('.line-name').textContent === n).querySelector('.line-body'), name);

// A ticket line's tap, once the line is in the page and laid out (a box to tap): the ticket may
// be drawing itself again (an answer of the hub coming in, a dialog closing, the screen turning
// to touch), and a line found detached or without its box then is waited for again.
async function clickLineNamed(page, name) {
  for (let attempt = 1; ; attempt++) {
    const body = await page.waitForFunction((n) => {
      const line = [...document.querySelectorAll('[data-test="ticket-line"]')].find((e) => e.querySelector('.line-name').textContent === n);
      const found = line && line.querySelector('.line-body');
      if (!found || !found.isConnected) return null;
      const box = found.getBoundingClientRect();
      return box.width > 0 && box.height > 0 ? found : null;
    }, { timeout: 30000, polling: 100 }, name);
    try {
      return await body.asElement().click();
    } catch (e) {
      if (attempt >= 5 || !/detached|not clickable/i.test(String(e && e.message))) throw e;
    }
  }
}
module.exports.lineBodyNamed = lineBodyNamed;
module.exports.clickLineNamed = clickLineNamed;

// This PC made the hub through the page's bridge, as its first-start button does, once the
// bridge gives the hub's endpoint and the hub answers its health check. Answers {hub, bare}:
// `bare(method, path, body)` calls the hub with its token and no staff session.
async function becomeHub(origin) {
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  await fetch(`${origin}/__bridge/become_hub`, { method: 'POST', headers: { origin, 'content-type': 'application/json' }, body: '{}' }).then((r) => r.text());
  let hub = null;
  for (let i = 0; i < 100 && !(hub && hub.url); i++) {
    hub = await endpoint(origin).catch(() => null);
    if (!(hub && hub.url)) await sleep(100);
  }
  for (let i = 0; i < 100 && !(await fetch(hub.url + '/health').then((r) => r.ok, () => false)); i++) await sleep(100);
  const bare = async (method, p, body) => {
    const r = await fetch(hub.url + p, { method, headers: { authorization: `Bearer ${hub.token}`, 'content-type': 'application/json', 'idempotency-key': crypto.randomUUID() }, body: body && JSON.stringify(body) });
    if (!r.ok) throw new Error(`${method} ${p}: ${r.status} ${await r.text()}`);
    return r.json();
  };
  return { hub, bare };
}

// A restaurant in Mexico: pesos, its zone, Spanish, IVA 16 % included, Ana its owner.
const MEXICO = { currency: 'MXN', timezone: 'America/Mexico_City', locale: 'es', taxInclusive: true, taxRates: [{ name: 'IVA', rateBp: 1600, isDefault: true }], ownerName: 'Ana', ownerPin: '2468' };

// The session of the staff member named `name` in the sign-in directory, signed in with `pin`.
async function signIn(bare, name, pin) {
  const person = (await bare('GET', '/staff/directory')).find((s) => s.name === name);
  return bare('POST', '/sessions', { staffId: person.id, pin });
}

// The hub set up with `settings` and its owner signed in: answers the owner's session.
async function setUp(bare, settings) {
  await bare('POST', '/setup', settings);
  return signIn(bare, settings.ownerName, settings.ownerPin);
}
Object.assign(module.exports, { becomeHub, MEXICO, signIn, setUp });

// On a narrow tablet the guests' dishes sit behind the order's bar: opens them over the menu
// (nothing to do where they are always beside it, or already open).
async function openGuestCart(page) {
  const toggle = await page.$('[data-test="guest-cart-toggle"]');
  const closed = toggle && (await toggle.evaluate((b) => b.checkVisibility() && b.getAttribute('aria-expanded') === 'false'));
  if (!closed) return;
  await toggle.click();
  await page.waitForSelector('[data-test="guest-cart-toggle"][aria-expanded="true"]');
}
module.exports.openGuestCart = openGuestCart;
