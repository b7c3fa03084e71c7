// A register's realtime WebSocket for hub_kitchen_test.sh: says hello over the network listener
// with its device token, writes "welcome" to --ready once the hub has answered, then prints
// every event frame (one JSON text per line) until a kitchen.item_status frame carrying the
// ready alert arrives, or --wait-ms pass as a guard against a hub that never sends it.
'use strict';
const fs = require('fs');
const WebSocket = require('ws');

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].slice(2)] = process.argv[i + 1];

// The certificate is pinned by the curl calls of the test; this client only needs the stream.
const ws = new WebSocket(`wss://127.0.0.1:${args.port}/api/v1/ws`, { rejectUnauthorized: false });
const guard = setTimeout(() => { console.log('no ready alert'); process.exit(1); }, Number(args['wait-ms']));
ws.on('open', () => ws.send(JSON.stringify({ type: 'hello', token: args.token, topics: ['orders', 'tables'] })));
ws.on('message', (data) => {
  const text = data.toString();
  const message = JSON.parse(text);
  if (message.type === 'welcome') fs.writeFileSync(args.ready, 'welcome');
  if (message.type !== 'event') return;
  console.log(text);
  if (message.event === 'kitchen.item_status' && message.alert !== null) {
    clearTimeout(guard);
    ws.close();
    process.exit(0);
  }
});
ws.on('error', (e) => { console.log(`socket error: ${e.message}`); process.exit(1); });
