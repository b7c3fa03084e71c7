// Drives the hub's realtime WebSocket with the npm client `ws`: hello, welcome, live frames,
// replay, resync, pong and the refusals. Events are written into kelpo.db with sqlite3.
'use strict';
const { execFileSync } = require('child_process');
const http = require('http');
const WebSocket = require('ws');

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].slice(2)] = process.argv[i + 1];
const URL = `ws://${args.address}/api/v1/ws`;
let passed = 0;
let finished = false;
// A hub that dies leaves promises that never settle; node would then end quietly with 0.
process.on('beforeExit', () => { if (!finished) { console.log('not ok - the run stopped early'); process.exit(1); } });
let failed = 0;

function check(what, ok, detail) {
  if (ok) { passed++; console.log(`ok - ${what}`); } else {
    failed++;
    console.log(`not ok - ${what}${detail === undefined ? '' : ': ' + JSON.stringify(detail)}`);
  }
}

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
function latest() {
  return Number(execFileSync('sqlite3', [args.db, 'SELECT COALESCE(MAX(seq), 0) FROM event']).toString().trim());
}

// A client that records every text message and how the connection ended.
function open(options = {}) {
  const ws = new WebSocket(URL, options);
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
  check('a ping before hello gets error hello_required and the end', g.messages.length === 1 && g.messages[0] === '{"code":"hello_required","type":"error"}', g.messages);
  const h = open();
  await h.opened;
  h.send({ type: 'hello', token: 'not-the-token' });
  await h.until((m, closed) => closed !== null);
  check('a wrong token gets error unauthorized and the end', h.messages.length === 1 && h.messages[0] === '{"code":"unauthorized","type":"error"}', h.messages);
  const i = open();
  await i.opened;
  i.send({ type: 'hello', token: args.token, pad: 'x'.repeat(70 * 1024) });
  await i.until((m, closed) => closed !== null);
  check('a message above 64 KiB before the hello ends the session unanswered', i.messages.length === 0, i.messages);
  const j = open();
  await j.opened;
  // Written as text: JSON.stringify would turn 5.0 into 5.
  j.send(`{"type":"hello","token":"${args.token}","since":5.0}`);
  await j.until((m, closed) => closed !== null);
  check('a fractional since makes the hello invalid', j.messages[0] === '{"code":"hello_required","type":"error"}', j.messages);

  const refusal = await new Promise((resolve) => {
    const [host, port] = args.address.split(':');
    http.get({ host, port, path: '/api/v1/ws' }, (res) => {
      let body = '';
      res.on('data', (chunk) => { body += chunk; });
      res.on('end', () => resolve({ status: res.statusCode, body }));
    }).on('error', (err) => resolve({ status: 0, body: String(err) }));
  });
  check('a plain GET of the socket path gets the plain-text refusal', refusal.status === 400 && refusal.body === "Connection header did not include 'upgrade'", refusal);

  for (const client of [a, b, c, d, e, f]) client.ws.terminate();
  finished = true;
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

main().catch((err) => { console.error(err); process.exit(1); });
