// What the npm peer tests share: their `--name value` arguments, counted checks printed one per
// line, the summary that sets the exit status, and waiting for one event of a DNS-SD browser.
'use strict';

const args = {};
for (let i = 2; i + 1 < process.argv.length; i += 2) args[process.argv[i].slice(2)] = process.argv[i + 1];

let passed = 0;
let failed = 0;

function check(what, ok, detail) {
  if (ok) { passed++; console.log(`ok - ${what}`); } else {
    failed++;
    console.log(`not ok - ${what}${detail === undefined ? '' : ': ' + JSON.stringify(detail)}`);
  }
}

// Prints the summary and exits, failing when any check failed.
function finish() {
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}

// Resolves with the first event of `kind` for which `match` holds, or null after `ms`.
function next(browser, kind, match, ms = 15000) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => { browser.off(kind, on); resolve(null); }, ms);
    function on(service) {
      if (!match(service)) return;
      clearTimeout(timer);
      browser.off(kind, on);
      resolve(service);
    }
    browser.on(kind, on);
  });
}

module.exports = { args, check, finish, next };
