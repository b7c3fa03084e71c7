// An HTTP/2 client (node's own) that sends large bodies on requests the hub refuses on their head
// (POST /api/v1/orders without a device token), and reports what it was let send.
//   node h2_refused_uploads.cjs URL one   one refused upload of up to 64 MiB
//   node h2_refused_uploads.cjs URL many  up to 64 refused uploads of up to 1 MiB, one after
//                                         another on one connection, until the hub ends it
// Prints one JSON line: the statuses, the stream close codes, the body bytes the connection took
// (a write counts once its callback reports it taken), and the GOAWAY code (null when none).
'use strict';
const http2 = require('node:http2');

const [url, mode] = process.argv.slice(2);
const chunk = Buffer.alloc(16 * 1024, 0x7b);
const result = { statuses: [], closeCodes: [], sentBytes: 0, goaway: null };

function upload(session, most) {
  return new Promise((resolve) => {
    const stream = session.request({
      ':method': 'POST', ':path': '/api/v1/orders', 'content-type': 'application/json',
    });
    let closed = false;
    stream.on('response', (headers) => result.statuses.push(headers[':status']));
    stream.on('data', () => {});
    stream.on('error', () => {});
    stream.on('close', () => {
      closed = true;
      result.closeCodes.push(stream.rstCode);
      resolve();
    });
    let queued = 0;
    const pump = () => {
      while (!closed && queued < most) {
        queued += chunk.length;
        const more = stream.write(chunk, (err) => {
          if (!err) result.sentBytes += chunk.length;
        });
        if (!more) return stream.once('drain', pump);
      }
      if (!closed) stream.end();
    };
    pump();
  });
}

async function main() {
  const session = http2.connect(url);
  session.on('error', () => {});
  session.on('goaway', (code) => { result.goaway = code; });
  const ended = new Promise((resolve) => session.on('close', resolve));
  if (mode === 'one') {
    await upload(session, 64 * 1024 * 1024);
  } else {
    for (let i = 0; i < 64 && result.goaway === null && !session.destroyed; i++) {
      await upload(session, 1024 * 1024);
    }
  }
  session.close();
  await ended;
  console.log(JSON.stringify(result));
}

// A bound against a hang only: a hub that never answers fails the test here.
setTimeout(() => { console.log(JSON.stringify({ ...result, hung: true })); process.exit(1); }, 60000).unref();
main();
