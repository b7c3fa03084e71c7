// Browses for _kelpo._tcp with bonjour-service and asks a legacy unicast question with
// dns-packet, checking what the hub's responder announces, renames and withdraws.
'use strict';
const fs = require('fs');
const dgram = require('dgram');
const { Bonjour } = require('bonjour-service');
const dnsPacket = require('dns-packet');
const { args, check, finish, next } = require('./peer_checks.cjs');

const HUB_ID = '0190f1e2-aaaa-7bbb-8ccc-00000c2f9e41';
const FP16 = 'ab12cd34ef56ab78';

function legacyQuery() {
  return new Promise((resolve) => {
    const socket = dgram.createSocket('udp4');
    const timer = setTimeout(() => { socket.close(); resolve(null); }, 3000);
    socket.on('message', (msg) => {
      clearTimeout(timer);
      socket.close();
      resolve(dnsPacket.decode(msg));
    });
    socket.bind(0, args['own-address'], () => {
      const query = dnsPacket.encode({ type: 'query', id: 4321, questions: [{ type: 'PTR', name: '_kelpo._tcp.local' }] });
      socket.send(query, 5353, args['hub-address']);
    });
  });
}

function expectedTxt(name) {
  return { v: '1', id: HUB_ID, name, api: '1', fp: FP16 };
}

async function main() {
  const bonjour = new Bonjour({ interface: args['own-address'], bind: '0.0.0.0' });
  const browser = bonjour.find({ type: 'kelpo' });

  const first = await next(browser, 'up', (s) => s.name === 'Casa Luna (0c2f9e41)');
  check('browser resolves the announced hub', first !== null);
  if (first) {
    check('SRV names host kelpo-<suffix>.local and port 7420', first.host === 'kelpo-0c2f9e41.local' && first.port === 7420, first);
    check('A record carries the hub address on this link', first.addresses.includes(args['hub-address']), first.addresses);
    check('TXT carries v, id, name, api and fp', JSON.stringify(first.txt) === JSON.stringify(expectedTxt('Casa Luna')), first.txt);
  }

  const renamed = 'Café Ñandú';
  const gone = next(browser, 'down', (s) => s.name === 'Casa Luna (0c2f9e41)');
  const back = next(browser, 'up', (s) => s.name === `${renamed} (0c2f9e41)`);
  fs.writeFileSync(args['name-file'], renamed + '\n');
  check('renaming withdraws the old instance', (await gone) !== null);
  const second = await back;
  check('renaming announces the new UTF-8 instance', second !== null);
  if (second) check('TXT name follows the rename', second.txt && second.txt.name === renamed, second.txt);

  const answer = await legacyQuery();
  check('a legacy unicast question is answered by unicast', answer !== null);
  if (answer) {
    const ptr = answer.answers.find((a) => a.type === 'PTR');
    check('legacy answer echoes the id and the question', answer.id === 4321 && answer.questions.length === 1, answer);
    check('legacy answer names the current instance', ptr && ptr.data === `${renamed} (0c2f9e41)._kelpo._tcp.local`, ptr);
    check('legacy answer lifetimes are at most 10 s', answer.answers.concat(answer.additionals).every((r) => r.ttl <= 10), answer);
  }

  const bye = next(browser, 'down', (s) => s.name === `${renamed} (0c2f9e41)`);
  process.kill(Number(args['helper-pid']), 'SIGTERM');
  check('stopping the hub sends a goodbye the browser sees', (await bye) !== null);

  bonjour.destroy();
  finish();
}

main().catch((e) => { console.error(e); process.exit(1); });
