// Drives the terminal relay's realtime bridge with the npm client `ws`, as the interface would:
// the hello with the local token gets the hub's welcome and then live events; a hello with
// another token gets the bridge's unauthorized error; a first message that is not JSON closes
// the socket without an answer. Events are written into the hub's kelpo.db with sqlite3.
'use strict';
const { execFileSync } = require('child_process');
const WebSocket = require('ws');
const { args, check, finish } = require('./peer_checks.cjs');

const URL = `ws://${args.relay}/api/v1/ws`;

function open() {
  const ws = new WebSocket(URL);
  const client = { ws, messages: [], closed: null, waiters: [] };
  ws.on('message', (data, isBinary) => {
    client.messages.push(isBinary ? '<binary>' : data.toString());
    client.waiters.forEach((w) => w());
  });
  ws.on('close', (code) => { client.closed = code; client.waiters.forEach((w) => w()); });
  ws.on('error', () => {});
  client.opened = new Promise((resolve) => ws.on('open', resolve));
  client.until = (predicate, ms = 8000) => new Promise((resolve) => {
    const test = () => predicate(client.messages, client.closed);
    if (test()) return resolve(true);
    const timer = setTimeout(() => resolve(test()), ms);
    client.waiters.push(() => { if (test()) { clearTimeout(timer); resolve(true); } });
  });
  return client;
}

function append(id) {
  execFileSync('sqlite3', ['-cmd', '.timeout 5000', args.db], {
    input: `INSERT INTO event (id, type, entity, entity_id, payload, created_at) VALUES ('${id}', 'order.updated', 'order', '${id}', '{"n":1}', 1700000000000);\n`,
  });
}

async function main() {
  const good = open();
  await good.opened;
  good.ws.send(JSON.stringify({ type: 'hello', token: args.token, since: 0, topics: ['orders'] }));
  const welcomed = await good.until((m) => m.some((x) => JSON.parse(x).type === 'welcome'));
  check('the hello with the local token gets the hub\'s welcome', welcomed, good.messages);
  const welcome = welcomed ? JSON.parse(good.messages.find((x) => JSON.parse(x).type === 'welcome')) : {};
  check('the welcome names the hub', welcome.hubId === args['hub-id'], welcome);
  append('bridge-live-1');
  const live = await good.until((m) => m.some((x) => {
    const f = JSON.parse(x);
    return f.type === 'event' && f.id === 'bridge-live-1';
  }));
  check('a live event reaches the interface through the bridge', live, good.messages);
  good.ws.close();

  const wrong = open();
  await wrong.opened;
  wrong.ws.send(JSON.stringify({ type: 'hello', token: args['device-token'], since: 0, topics: [] }));
  const refused = await wrong.until((m, closed) => closed !== null);
  check('a hello with the device token itself is refused and closed', refused, wrong.closed);
  check('the refusal is the unauthorized error, exactly',
    wrong.messages.length === 1 && wrong.messages[0] === '{"type":"error","code":"unauthorized"}',
    wrong.messages);

  const junk = open();
  await junk.opened;
  junk.ws.send('not json');
  const closed = await junk.until((m, c) => c !== null);
  check('a first message that is not JSON closes the socket', closed, junk.closed);
  check('... without an answer', junk.messages.length === 0, junk.messages);
  finish();
}

main().catch((e) => { console.log(`not ok - ${e}`); process.exit(1); });
