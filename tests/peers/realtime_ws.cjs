// Drives the hub's realtime WebSocket with the npm client `ws`: hello, welcome, live frames,
// replay, resync, pong and the refusals. Events are written into kelpo.db with sqlite3.
'use strict';
const { execFileSync } = require('child_process');
const http = require('http');
const crypto = require('crypto');
const WebSocket = require('ws');
const { args, check, finish } = require('./peer_checks.cjs');

const URL = `ws://${args.address}/api/v1/ws`;
let finished = false;
// A hub that dies leaves promises that never settle; node would then end quietly with 0.
process.on('beforeExit', () => { if (!finished) { console.log('not ok - the run stopped early'); process.exit(1); } });

let serial = 0;
// Appends `count` events of one type in a single transaction, as a writer on the hub would.
function append(count, type = 'order.updated', entity = 'order') {
  let sql = 'BEGIN IMMEDIATE;\n';
  for (let i = 0; i < count; i++) {
    serial++;
    sql += `INSERT INTO event (id, type, entity, entity_id, payload, created_at) VALUES ('peer-${serial}', '${type}', '${entity}', 'x-${serial}', '{"n":${serial},"a":true}', 1700000000000);\n`;
  }
  sql += 'COMMIT;\n';
  execFileSync('sqlite3', ['-cmd', '.timeout 5000', args.db], { input: sql });
}
function sql(text) {
  execFileSync('sqlite3', ['-cmd', '.timeout 5000', args.db], { input: text });
}
function latest() {
  return Number(execFileSync('sqlite3', [args.db, 'SELECT COALESCE(MAX(seq), 0) FROM event']).toString().trim());
}

// A client that records every text message and how the connection ended.
function open(options = {}, url = URL) {
  const ws = new WebSocket(url, options);
  const client = { ws, messages: [], closed: null, waiters: [] };
  ws.on('message', (data, isBinary) => {
    client.messages.push(isBinary ? '<binary>' : data.toString());
    client.waiters.forEach((w) => w());
  });
  ws.on('close', (code) => { client.closed = code; client.waiters.forEach((w) => w()); });
  ws.on('error', () => {});
  client.opened = new Promise((resolve) => ws.on('open', resolve));
  // Resolves when `predicate` holds over the messages, or after `ms` with false.
  client.until = (predicate, ms = 5000) => new Promise((resolve) => {
    const test = () => predicate(client.messages, client.closed);
    if (test()) return resolve(true);
    const timer = setTimeout(() => { resolve(test()); }, ms);
    client.waiters.push(() => { if (test()) { clearTimeout(timer); resolve(true); } });
  });
  client.send = (value) => ws.send(typeof value === 'string' ? value : JSON.stringify(value));
  return client;
}

const frames = (messages) => messages.map((m) => JSON.parse(m)).filter((m) => m.type === 'event');

async function main() {
  append(5);
  const start = latest();

  // Hello without since: welcome at latest, then only new events.
  const a = open();
  await a.opened;
  a.send({ type: 'hello', token: args.token });
  await a.until((m) => m.length >= 1);
  const welcome = a.messages[0] || '';
  check('welcome is compact with members in name order', /^\{"hubId":"[0-9a-f-]{36}","seq":\d+,"type":"welcome"\}$/.test(welcome), welcome);
  check('welcome carries the latest sequence number', JSON.parse(welcome).seq === start, welcome);
  append(1, 'order.paid');
  await a.until((m) => frames(m).length >= 1);
  const live = frames(a.messages)[0];
  check('a new event arrives live as its frame', live && live.seq === start + 1 && live.event === 'order.paid' && live.topic === 'orders', live);
  check('the frame text is sorted and compact', a.messages[1] === `{"alert":null,"data":{"a":true,"n":${serial}},"entity":"order","event":"order.paid","id":"x-${serial}","seq":${start + 1},"topic":"orders","type":"event"}`, a.messages[1]);
  a.send({ type: 'ping' });
  await a.until((m) => m.includes('{"type":"pong"}'));
  check('ping is answered with pong', a.messages.includes('{"type":"pong"}'));

  // Replay of missed events, in order, then live.
  const b = open();
  await b.opened;
  b.send({ type: 'hello', token: args.token, since: start - 2 });
  await b.until((m) => frames(m).length >= 3);
  check('missed events are replayed in order', JSON.stringify(frames(b.messages).map((f) => f.seq)) === JSON.stringify([start - 1, start, start + 1]), b.messages);

  // since beyond latest, and more than 1000 behind: resync.
  const c = open();
  await c.opened;
  c.send({ type: 'hello', token: args.token, since: latest() + 1 });
  await c.until((m) => m.length >= 2);
  check('since beyond latest gets resync gap_too_large', c.messages[1] === '{"reason":"gap_too_large","type":"resync"}', c.messages);
  append(1100);
  const top = latest();
  const d = open();
  await d.opened;
  d.send({ type: 'hello', token: args.token, since: top - 1001 });
  await d.until((m) => m.length >= 2);
  check('1001 behind gets resync gap_too_large', d.messages[1] === '{"reason":"gap_too_large","type":"resync"}', d.messages.slice(0, 3));
  const e = open({ maxPayload: 0 });
  await e.opened;
  e.send({ type: 'hello', token: args.token, since: top - 1000 });
  await e.until((m) => frames(m).length >= 1000, 15000);
  const replayed = frames(e.messages).map((f) => f.seq);
  check('1000 behind gets exactly the 1000 missed frames', replayed.length === 1000 && replayed[0] === top - 999 && replayed[999] === top, [replayed.length, replayed[0], replayed[replayed.length - 1]]);

  // Topics filter.
  const f = open();
  await f.opened;
  f.send({ type: 'hello', token: args.token, topics: ['menu'] });
  await f.until((m) => m.length >= 1);
  append(1, 'order.paid');
  append(1, 'product.availability', 'product');
  await f.until((m) => frames(m).length >= 1);
  await new Promise((r) => setTimeout(r, 300));
  check('a session following menu gets only menu frames', JSON.stringify(frames(f.messages).map((x) => x.event)) === '["product.availability"]', f.messages);

  // Refusals.
  const g = open();
  await g.opened;
  g.send({ type: 'ping' });
  await g.until((m, closed) => closed !== null);
  check('a ping before hello gets error hello_required and the end', g.closed !== null && g.messages.length === 1 && g.messages[0] === '{"code":"hello_required","type":"error"}', [g.messages, g.closed]);
  const h = open();
  await h.opened;
  h.send({ type: 'hello', token: 'not-the-token' });
  await h.until((m, closed) => closed !== null);
  check('a wrong token gets error unauthorized and the end', h.closed !== null && h.messages.length === 1 && h.messages[0] === '{"code":"unauthorized","type":"error"}', [h.messages, h.closed]);
  const i = open();
  await i.opened;
  i.send({ type: 'hello', token: args.token, pad: 'x'.repeat(70 * 1024) });
  await i.until((m, closed) => closed !== null);
  check('a message above 64 KiB before the hello ends the session unanswered', i.closed !== null && i.messages.length === 0, [i.messages, i.closed]);
  const j = open();
  await j.opened;
  // Written as text: JSON.stringify would turn 5.0 into 5.
  j.send(`{"type":"hello","token":"${args.token}","since":5.0}`);
  await j.until((m, closed) => closed !== null);
  check('a fractional since makes the hello invalid and ends the session', j.closed !== null && j.messages[0] === '{"code":"hello_required","type":"error"}', [j.messages, j.closed]);

  const refusal = await new Promise((resolve) => {
    const [host, port] = args.address.split(':');
    http.get({ host, port, path: '/api/v1/ws' }, (res) => {
      let body = '';
      res.on('data', (chunk) => { body += chunk; });
      res.on('end', () => resolve({ status: res.statusCode, body }));
    }).on('error', (err) => resolve({ status: 0, body: String(err) }));
  });
  check('a plain GET of the socket path gets the plain-text refusal', refusal.status === 400 && refusal.body === "Connection header did not include 'upgrade'", refusal);


  // Paired devices over the network listener (TLS, certificate pinned elsewhere; not checked here).
  const NET = `wss://127.0.0.1:${args['network-port']}/api/v1/ws`;
  const tls = { rejectUnauthorized: false };
  const token = (name) => crypto.createHash('sha256').update(name).digest('hex');
  const hash = (t) => crypto.createHash('sha256').update(t).digest('hex');
  const regToken = token('register'), tabToken = token('tablet');
  sql(`INSERT INTO area (id, name) VALUES ('a', 'Patio');
INSERT INTO dining_table (id, area_id, name) VALUES ('T', 'a', 'T1'), ('U', 'a', 'U1');
INSERT INTO device (id, name, kind, token_hash, created_at, updated_at) VALUES ('reg', 'Register', 'register', '${hash(regToken)}', 0, 0);
INSERT INTO device (id, name, kind, token_hash, created_at, updated_at, table_id) VALUES ('tab', 'Tablet', 'table', '${hash(tabToken)}', 0, 0, 'T');
INSERT INTO orders (id, number, type, status, table_id, created_at, updated_at) VALUES ('oT', '1', 'dine_in', 'open', 'T', 0, 0), ('oU', '2', 'dine_in', 'open', 'U', 0, 0);`);
  const reg = open(tls, NET);
  await reg.opened;
  reg.send({ type: 'hello', token: regToken });
  await reg.until((m) => m.length >= 1);
  check('a paired device says hello over the network', /"type":"welcome"/.test(reg.messages[0] || ''), reg.messages);
  const tab = open(tls, NET);
  await tab.opened;
  tab.send({ type: 'hello', token: tabToken });
  await tab.until((m) => m.length >= 1);
  const wrongPlaces = [open(tls, NET), open()];
  await Promise.all(wrongPlaces.map((c) => c.opened));
  wrongPlaces[0].send({ type: 'hello', token: args.token });
  wrongPlaces[1].send({ type: 'hello', token: regToken });
  await Promise.all(wrongPlaces.map((c) => c.until((m, closed) => closed !== null)));
  check('the local token over the network is unauthorized and the end', wrongPlaces[0].closed !== null && wrongPlaces[0].messages[0] === '{"code":"unauthorized","type":"error"}', [wrongPlaces[0].messages, wrongPlaces[0].closed]);
  check('a device token on loopback is unauthorized and the end', wrongPlaces[1].closed !== null && wrongPlaces[1].messages[0] === '{"code":"unauthorized","type":"error"}', [wrongPlaces[1].messages, wrongPlaces[1].closed]);

  sql(`INSERT INTO event (id, type, entity, entity_id, payload, created_at) VALUES ('t-1', 'order.paid', 'order', 'oU', '{"x":1}', 1), ('t-2', 'order.paid', 'order', 'oT', '{"x":2}', 2);`);
  const paidT = latest();
  await tab.until((m) => frames(m).length >= 1);
  await reg.until((m) => frames(m).length >= 2);
  await new Promise((r) => setTimeout(r, 300));
  check('a table tablet gets only its own table, reduced', JSON.stringify(tab.messages.slice(1)) === JSON.stringify([`{"entity":"order","event":"order.paid","id":"oT","seq":${paidT},"topic":"orders","type":"event"}`]), tab.messages);
  check('a register gets both orders with their data', frames(reg.messages).map((f) => f.id).join() === 'oU,oT' && frames(reg.messages)[1].data.x === 2, reg.messages);

  sql(`UPDATE device SET revoked_at = 1 WHERE id = 'reg';
INSERT INTO event (id, type, entity, entity_id, payload, created_at) VALUES ('t-3', 'device.revoked', 'device', 'reg', '{}', 3);`);
  await reg.until((m, closed) => closed !== null);
  check('its own revocation ends the session with error revoked', reg.closed !== null && reg.messages[reg.messages.length - 1] === '{"code":"revoked","type":"error"}', [reg.messages.slice(-2), reg.closed]);
  const again = open(tls, NET);
  await again.opened;
  again.send({ type: 'hello', token: regToken });
  await again.until((m, closed) => closed !== null);
  check('a revoked token is unauthorized and the end', again.closed !== null && again.messages[0] === '{"code":"unauthorized","type":"error"}', [again.messages, again.closed]);
  tab.ws.terminate();
  for (const client of [a, b, c, d, e, f]) client.ws.terminate();
  finished = true;
  finish();
}

main().catch((err) => { console.error(err); process.exit(1); });
