// Browses for the real `kelpo hub` with bonjour-service: its first announcement (name, TXT id and
// fp, port, address) and the goodbye when it stops.
'use strict';
const { Bonjour } = require('bonjour-service');
const { args, check, finish, next } = require('./peer_checks.cjs');

async function main() {
  const bonjour = new Bonjour({ interface: args['own-address'], bind: '0.0.0.0' });
  const browser = bonjour.find({ type: 'kelpo' });
  const suffix = args['hub-id'].slice(-8);
  const hub = await next(browser, 'up', (s) => s.txt && s.txt.id === args['hub-id']);
  check('the running hub is found by its id', hub !== null);
  if (hub) {
    check('before setup it is announced as kelpo (suffix)', hub.name === `kelpo (${suffix})`, hub.name);
    check('TXT fp is the first 16 hex of the certificate fingerprint', hub.txt.fp === args.fp, hub.txt);
    check('TXT v, name and api', hub.txt.v === '1' && hub.txt.name === 'kelpo' && hub.txt.api === '1', hub.txt);
    check('SRV carries the network port', hub.port === Number(args.port), hub.port);
    check('A record carries the hub address', hub.addresses.includes(args['hub-address']), hub.addresses);
  }
  const bye = next(browser, 'down', (s) => s.txt && s.txt.id === args['hub-id']);
  process.kill(Number(args['hub-pid']), 'SIGTERM');
  check('stopping the hub withdraws the announcement', (await bye) !== null);
  bonjour.destroy();
  finish();
}
main().catch((e) => { console.error(e); process.exit(1); });
