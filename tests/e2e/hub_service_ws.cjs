// A paired device's realtime socket for hub_service_requests_test.sh, with the npm client `ws`:
// it trusts only the hub's certificate (by the name kelpo-hub), says hello with its device token,
// pings every 15 s so that the hub's idle limit never ends a long test, and prints every text
// message on its own line until it is stopped.
// Usage: node hub_service_ws.cjs <cert file> <tls port> <device token>
'use strict';
const fs = require('fs');
const WebSocket = require('ws');

const [cert, port, token] = process.argv.slice(2);
const ws = new WebSocket(`wss://127.0.0.1:${port}/api/v1/ws`, {
  ca: fs.readFileSync(cert),
  servername: 'kelpo-hub',
});
let pinger = null;
ws.on('open', () => {
  ws.send(JSON.stringify({ type: 'hello', token }));
  pinger = setInterval(() => ws.send(JSON.stringify({ type: 'ping' })), 15000);
});
ws.on('message', (data) => console.log(data.toString()));
ws.on('close', () => { clearInterval(pinger); console.log('closed'); process.exit(0); });
ws.on('error', (err) => { console.log(`error ${err.message}`); process.exit(1); });
