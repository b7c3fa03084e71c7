// The interface's text tables against each other and against the screens that use them: both
// languages hold the same keys with the same `{placeholders}`, every key a screen names is in
// the tables, every key is a short name rather than a sentence, and no Spanish text was left as
// its English one (but for words both languages share, listed here). Runs on the sources, without a browser.
// Usage: node interface_texts_check.cjs --interface <interface folder>
'use strict';
const fs = require('fs');
const path = require('path');
const { args, check, finish } = require('../peers/peer_checks.cjs');

// A table module is `export default { ... }` of plain literals.
function table(file) {
  const text = fs.readFileSync(file, 'utf8');
  return Function(`return (${text.slice(text.indexOf('export default') + 'export default'.length).replace(/;\s*$/, '')});`)();
}
const assets = path.join(args.interface, 'assets');
const en = table(path.join(assets, 'text/en.js'));
const es = table(path.join(assets, 'text/es.js'));
// Words that are the same in both languages.
const SHARED = new Set(['common.extra_ingredient', 'print.printer_missed', 'unit.short.g', 'unit.short.ml', 'currency.EUR', 'report.total', 'tablet.menu_prices', 'printers.bluetooth', 'kitchen.minutes', 'order.subtotal', 'order.total', 'line.extra', 'signin.wait_min', 'signin.wait_s', 'field.between']);

const missingInEs = Object.keys(en).filter((k) => !(k in es));
const missingInEn = Object.keys(es).filter((k) => !(k in en));
check('the Spanish table has every key of the English one', missingInEs.length === 0, missingInEs);
check('the English table has every key of the Spanish one', missingInEn.length === 0, missingInEn);

// A key names what its text says, short and in the code's own style: no sentence of the text
// itself (no spaces, at most 40 characters), and never a hub message after a code ("|").
const KEY = /^[a-z][a-z0-9_]*(\.[a-zA-Z0-9_]+)+(:[a-z_]+)?$/;
const sentences = Object.keys(en).filter((k) => k.length > 40 || !KEY.test(k));
check('every key is a short name, not a sentence of its text', sentences.length === 0, sentences);
const phrases = Object.keys(en).filter((k) => k.split(/[.:]/).some((part) => part.split('_').length > 5));
check('no part of a key is a phrase of more than five words', phrases.length === 0, phrases);

const holes = (text) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort().join(',');
const unlike = Object.keys(en).filter((k) => k in es && holes(en[k]) !== holes(es[k]));
check('each text has the same placeholders in both languages', unlike.length === 0, unlike);

const untranslated = Object.keys(en).filter((k) => es[k] === en[k] && !SHARED.has(k) && /[a-z]{3}/.test(en[k]));
check('no Spanish text is its English text', untranslated.length === 0, untranslated);

// The Spanish table speaks as a Mexican restaurant does: none of Spain's own words.
const { SPAIN_PATTERN } = require('./spain_words.cjs');
const spain = Object.keys(es).filter((k) => new RegExp(SPAIN_PATTERN, 'u').test(es[k])).map((k) => `${k}: ${es[k]}`);
check('no Spanish text uses a word of Spain\'s Spanish', spain.length === 0, spain);

// Words a Mexican restaurant says otherwise: a dish is a "platillo", the dining room the
// "salón", the owner the "dueño"; an approval says who was allowed, never that they approved.
const OTHERWISE = /(^|[^\p{L}])(plato|platos|sala|salas|Sala|Salas|Titular|titular|titulares|Sobre|Autorizó)(?![\p{L}])|Precios del menú|Hacer de reserva|de reserva|[Cc]osto de comida/u;
const otherwise = Object.keys(es).filter((k) => OTHERWISE.test(es[k])).map((k) => `${k}: ${es[k]}`);
check('no Spanish text uses a word a Mexican restaurant says otherwise', otherwise.length === 0, otherwise);

// Every key-shaped literal in the screens ("office.menu", t("floor_admin.add_area")) whose
// prefix is a table's must be in the table; a count's key is looked up with ".one"/".other".
const prefixes = new Set(Object.keys(en).map((k) => k.split('.')[0]));
const sources = [];
(function walk(dir) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) { if (entry.name !== 'text' && entry.name !== 'vendor') walk(full); } else if (entry.name.endsWith('.js')) sources.push(full);
  }
})(assets);
const unknown = [];
let named = 0;
for (const file of sources) {
  const text = fs.readFileSync(file, 'utf8');
  for (const m of text.matchAll(/(\btn\(\s*)?"([a-z_]+)\.([a-zA-Z0-9_.]+)"/g)) {
    if (!prefixes.has(m[2])) continue;
    const key = `${m[2]}.${m[3]}`;
    named++;
    const ok = m[1] ? `${key}.one` in en && `${key}.other` in en : key in en;
    if (!ok) unknown.push(`${path.relative(assets, file)}: ${key}`);
  }
}
check(`every key the screens name is in the tables (${named} named)`, named > 0 && unknown.length === 0, unknown);
finish();
