// A paired device's realtime socket over the hub's TLS listener, with the npm client `ws`: it
// trusts only the hub's certificate (by the name kelpo-hub), says hello with its device token,
// prints every text message on its own line and, when the hub ends the socket, "closed".
// Usage: node device_socket.cjs <cert file> <tls port> <device token>
'use strict';
const fs = require('fs');
const WebSocket = require('ws');

const [cert, port, token] = process.argv.slice(2);
const ws = new WebSocket(`wss://127.0.0.1:${port}/api/v1/ws`, {
  ca: fs.readFileSync(cert),
  servername: 'kelpo-hub',
});
ws.on('open', () => ws.send(JSON.stringify({ type: 'hello', token })));
ws.on('message', (data) => console.log(data.toString()));
ws.on('close', () => { console.log('closed'); process.exit(0); });
ws.on('error', (err) => { console.log(`error ${err.message}`); process.exit(1); });
