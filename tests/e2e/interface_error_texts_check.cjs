// The interface's words for the hub's errors against the hub's API document: every error code an
// error answer of the document names, and every field-error code it names, has a text of its
// own in both tables (a code the document does not name is said in the generic words of its
// status, or by the hub's message). Runs on the sources and a saved document, without a browser.
// Usage: node interface_error_texts_check.cjs --interface <interface folder> --openapi <file>
'use strict';
const fs = require('fs');
const path = require('path');
const { args, check, finish } = require('../peers/peer_checks.cjs');

function table(file) {
  const text = fs.readFileSync(file, 'utf8');
  return Function(`return (${text.slice(text.indexOf('export default') + 'export default'.length).replace(/;\s*$/, '')});`)();
}
const assets = path.join(args.interface, 'assets');
const tables = { en: table(path.join(assets, 'text/en.js')), es: table(path.join(assets, 'text/es.js')) };
const doc = JSON.parse(fs.readFileSync(args.openapi, 'utf8'));

// Words in backticks in an error answer's description that are not error codes: a request
// member and a field the description names beside the code, and the permissions a refusal names.
const NOT_CODES = new Set(['force', 'reason', ...doc.components.schemas.Permission.enum]);

// Error codes: the backticked words of every 4xx/5xx answer, and the codes every answer shares
// (its error detail's example). Field codes: those the field error's schema names, and those an
// answer lists in parentheses after the fields they fail.
const codes = new Set();
const fieldCodes = new Set();
const backticked = (text) => [...String(text || '').matchAll(/`([a-z][a-z0-9_]*)`/g)].map((m) => m[1]);
for (const operations of Object.values(doc.paths)) {
  for (const operation of Object.values(operations)) {
    for (const [status, answer] of Object.entries((operation && operation.responses) || {})) {
      if (!/^[45]\d\d$/.test(status)) continue;
      const description = answer.description || '';
      const [codePart, ...fieldParts] = description.split(/:\s/);
      for (const code of backticked(codePart)) if (!NOT_CODES.has(code)) codes.add(code);
      for (const code of backticked(fieldParts.join(': '))) if (!NOT_CODES.has(code)) fieldCodes.add(code);
    }
  }
}
const schemas = doc.components.schemas;
for (const code of backticked(schemas.ErrorDetail.properties.code.description)) codes.add(code);
for (const code of backticked(schemas.FieldError.properties.code.description)) fieldCodes.add(code);
check(`the document names error codes (${codes.size}) and field codes (${fieldCodes.size})`, codes.size > 20 && fieldCodes.size > 2, [...codes, ...fieldCodes]);

// A field code is said by its own text or by a text for one field's code ("field.x:code").
const said = (language, key, fieldCode) =>
  key in tables[language] || (fieldCode && Object.keys(tables[language]).some((k) => k.startsWith('field.') && k.endsWith(`:${fieldCode}`)));
for (const language of ['en', 'es']) {
  const unsaid = [...codes].filter((c) => !said(language, `error.${c}`));
  check(`the ${language} table has a text for every error code the document names`, unsaid.length === 0, unsaid);
  const unsaidFields = [...fieldCodes].filter((c) => !said(language, `field.${c}`, c));
  check(`the ${language} table has a text for every field code the document names`, unsaidFields.length === 0, unsaidFields);
}
finish();
