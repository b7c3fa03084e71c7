// The interface's own rules that need no browser, run on its modules under Node: the words
// picked by language and by error or field code, numbers written and read by the location's
// rule, an empty or tiny chart's axis, the new order of a list when one item moves, and which
// dishes open their dialog on the register and on the guests' tablet, when a second tap adds
// to a line, how the shift close names the count against the expected cash, which lines of a
// send keep the mark of a ticket that did not print, and which dishes can be ordered at all.
// Usage: node interface_units_check.cjs --interface <interface folder>
'use strict';
const path = require('path');
const { pathToFileURL } = require('url');
const { args, check, finish } = require('../peers/peer_checks.cjs');

const load = (file) => import(pathToFileURL(path.join(args.interface, 'assets', file)).href);

async function main() {
  const i18n = await load('lib/i18n.js');
  const chart = await load('components/bar_chart.js');
  const floor = await load('screens/office/floor_admin.js');
  const search = await load('lib/search.js');
  const menu = await load('screens/menu.js');
  const lineDialog = await load('components/line_dialog.js');
  const orderLines = await load('lib/order_lines.js');

  for (const [given, wanted] of [['es', 'es'], ['es-MX', 'es'], ['ES', 'es'], ['en-US', 'en'], ['fr-FR', 'en'], ['', 'en'], [undefined, 'en']]) {
    check(`the locale ${JSON.stringify(given)} picks the ${wanted} table`, i18n.pickLanguage(given) === wanted);
  }

  // A module's table of words made while the computer's language held, as every screen module's
  // is, then read after the restaurant's language was picked and again after it changed: it says
  // each read in the language of that moment.
  i18n.setLanguage('en');
  const states = i18n.wordsWhenDrawn(() => ({ ready: i18n.t('common.ready'), sent: i18n.t('common.sent') }));
  const said = [];
  for (const language of ['es', 'es', 'en', 'es']) {
    i18n.setLanguage(language);
    said.push(`${states().ready}/${states().sent}`);
  }
  const wantedStates = ['Listo/Enviado', 'Listo/Enviado', 'Ready/Sent', 'Listo/Enviado'];
  check('a table of words follows the language picked after it was made', said.join(' ') === wantedStates.join(' '), said);

  // [language, code, the hub's message, status, details, path asked, wanted]: another language
  // says a code in its own words whatever the message, and a `not_found` names what the path
  // asked about.
  const errors = [
    ['en', 'area_not_empty', 'Move or remove its tables first', 409, {}, '/areas/a1', 'Move or remove its tables first'],
    ['en', 'printer_error', "Caja didn't print: connection refused", 503, {}, '/orders/o1/send', "Caja didn't print: connection refused"],
    ['es', 'area_not_empty', 'Move or remove its tables first', 409, {}, '/areas/a1', 'Primero mueve o quita sus mesas'],
    ['es', 'forbidden', "Your role doesn't allow this", 403, {}, '/staff', 'Tu rol no permite esto'],
    ['es', 'forbidden', 'Only an owner can manage owners', 403, {}, '/staff/s1', 'Tu rol no permite esto'],
    ['es', 'not_found', 'No such work area', 404, {}, '/stations/w1', 'No existe: zona de trabajo'],
    ['es', 'not_found', 'No such work area', 404, {}, '/orders/o1/items/i1/void', 'No existe: pedido'],
    ['es', 'not_found', 'No such gadget', 404, {}, '/gadgets/g1', 'Ya no existe: puede que lo hayan quitado'],
    ['es', 'pairing_failed', 'The code expired. Show a new one on the main POS.', 403, {}, '/pairing', 'Ese código no sirve: revisa el de la caja principal o muestra uno nuevo ahí.'],
    ['es', 'printer_error', "Caja didn't print: connection refused", 503, { printErrors: [{ printerName: 'Caja' }] }, '/orders/o1/send', 'Caja no imprimió. Revisa que esté encendida y tenga papel.'],
    ['es', 'some_new_code', 'A message no table knows', 409, {}, '/orders', 'A message no table knows'],
    ['es', null, null, 0, {}, '/orders', 'No se puede llegar al servidor. Revisa que la caja principal esté encendida.'],
  ];
  for (const [language, code, message, status, details, asked, wanted] of errors) {
    i18n.setLanguage(language);
    const got = i18n.errorText(code, message, status, details, asked);
    check(`${language}: ${code || `status ${status}`} for ${asked} reads "${wanted}"`, got === wanted, got);
  }
  // [language, the refusal's code, the cases the screen knows, wanted]: a case the screen names
  // is said in its words, and another code keeps the words it has.
  const refusals = [
    ['es', 'forbidden', { forbidden: 'error.self_remove' }, 'No puedes darte de baja a ti mismo'],
    ['es', 'forbidden', { forbidden: 'error.owner_only' }, 'Solo un dueño puede gestionar a los dueños'],
    ['en', 'invalid_pin', { invalid_pin: 'error.not_manager_pin' }, "That isn't a manager's PIN"],
    ['es', 'last_owner', { forbidden: 'error.owner_only' }, 'as the hub said it'],
  ];
  for (const [language, code, cases, wanted] of refusals) {
    i18n.setLanguage(language);
    const got = i18n.sayCase(Object.assign(new Error('as the hub said it'), { code }), cases).message;
    check(`${language}: ${code} with the cases ${JSON.stringify(cases)} reads "${wanted}"`, got === wanted, got);
  }

  // [who is signed in, the person changed, what is done, the case the staff screen names]: the
  // hub's one `forbidden` for oneself and for an owner, told apart as the hub tells them.
  const staff = await load('screens/office/staff.js');
  const manager = { id: 's1', role: 'manager' };
  const owner = { id: 's2', role: 'owner' };
  const waiter = { id: 's3', role: 'waiter' };
  const staffCases = [
    [manager, manager, { archiving: true }, 'error.self_remove'],
    [owner, owner, { archiving: true }, 'error.self_remove'],
    [manager, owner, { archiving: true }, 'error.owner_only'],
    [manager, owner, {}, 'error.owner_only'],
    [manager, waiter, { role: 'owner' }, 'error.owner_only'],
    [manager, null, { role: 'owner' }, 'error.owner_only'],
    [owner, waiter, { role: 'owner' }, undefined],
    [manager, waiter, { archiving: true }, undefined],
    [manager, manager, {}, undefined],
  ];
  for (const [me, person, doing, wanted] of staffCases) {
    const got = staff.refusalCases({ session: { staff: me } }, person, doing).forbidden;
    check(`signed in as ${me.role}, a change to ${person ? (person.id === me.id ? 'oneself' : `the ${person.role}`) : 'a new person'} ${JSON.stringify(doing)} is told ${wanted || 'the generic words'}`, got === wanted, got);
  }

  // [expected cash, counted cash, wanted label, wanted amount]: the shift close's last look, for
  // an expected 365.00 (float 100.00 + sales 250.00 + tips 15.00 − refunds 20.00 + in 50.00 −
  // out 30.00): 360.00 counted is short by 5.00, 370.00 over by 5.00, 365.00 exact (over by
  // nothing, never short); without an expected cash there is only the difference, unknown.
  const close = await load('screens/office/close_confirm.js');
  const closeCases = [
    [36500, 36000, 'close.short', 500],
    [36500, 37000, 'close.over', 500],
    [36500, 36500, 'close.over', 0],
    [36500, 36499, 'close.short', 1],
    [36500, 0, 'close.short', 36500],
    [null, 36000, 'close.difference', null],
  ];
  for (const [expected, counted, label, cents] of closeCases) {
    const got = close.countDifference(expected, counted);
    check(`${counted} counted against ${expected} expected reads ${label} ${cents}`, got.label === label && got.cents === cents, got);
  }
  i18n.setLanguage('en');
  check('the close says over and short in words', i18n.t('close.over') === 'Over by' && i18n.t('close.short') === 'Short by');

  // [language, table name, wanted]: a name that already says "table" is not prefixed again,
  // as the tickets print it.
  for (const [language, name, wanted] of [
    ['es', 'Mesa 1', 'Mesa 1'], ['es', '5', 'Mesa 5'], ['en', '5', 'Table 5'], ['en', 'Mesa 1', 'Mesa 1'],
    ['es', 'table 4', 'table 4'], ['es', 'MESA', 'MESA'], ['es', 'Mesanine', 'Mesa Mesanine'],
    ['es', 'Mesaña', 'Mesa Mesaña'], ['en', 'Terrace 2', 'Table Terrace 2'],
  ]) {
    i18n.setLanguage(language);
    const got = i18n.tableLabel(name);
    check(`${language}: the table ${JSON.stringify(name)} reads "${wanted}"`, got === wanted, got);
  }

  // [language, field, code, limits, wanted]
  const fields = [
    ['es', 'name', 'too_long', { limit: 40 }, 'Como mucho 40 caracteres'],
    ['en', 'name', 'too_long', { limit: 20 }, 'At most 20 characters'],
    ['en', 'name', 'too_long', {}, 'Too long'],
    ['es', 'seats', 'out_of_range', { min: '1', max: '50' }, 'De 1 a 50 lugares'],
    ['es', 'warnMinutes', 'out_of_range', { min: '1', max: '240' }, 'De 1 a 240 minutos'],
    ['en', 'amount', 'out_of_range', { min: '0', max: '9' }, 'From 0 to 9'],
    ['es', 'value', 'percent_over', {}, 'Como mucho 100%'],
    ['es', 'taxRates.1.rateBp', 'invalid', {}, 'Escribe un porcentaje, p. ej. 16'],
    ['es', 'anything', 'brand_new_code', {}, 'brand new code'],
  ];
  for (const [language, field, code, limits, wanted] of fields) {
    i18n.setLanguage(language);
    const got = i18n.fieldErrorText(field, code, limits);
    check(`${language}: ${field} ${code} reads "${wanted}"`, got === wanted, got);
  }
  i18n.setLanguage('es');
  check('a count picks its form', i18n.tn('close.open_orders', 1) === 'Queda 1 pedido abierto. Sigue abierto en el próximo turno.' && i18n.tn('close.open_orders', 3).startsWith('Quedan 3 pedidos'));
  // [count key, count, wanted]: Spanish counts by their form, one and more alike.
  const counts = [
    ['orders.n_items', 1, '1 artículo'],
    ['orders.n_items', 2, '2 artículos'],
    ['orders.n_items', 0, '0 artículos'],
    ['floor.free_seats', 1, 'Libre · 1 lugar'],
    ['inbox.n_guests', 1, '1 comensal'],
    ['inbox.n_guests', 4, '4 comensales'],
    ['order.n_unsent_lines', 1, '1 línea sin enviar'],
    ['order.n_unsent_lines', 5, '5 líneas sin enviar'],
  ];
  for (const [key, n, wanted] of counts) check(`${key} of ${n} reads "${wanted}"`, i18n.tn(key, n) === wanted, i18n.tn(key, n));
  // [what the app's host answers a command with, wanted text in Spanish]: its English texts are
  // said in the interface's words where the code is known, and an unreachable host is said so.
  const bridge = await load('lib/bridge.js');
  const hostAnswers = [
    [{ code: 'pairing_failed', message: "That code doesn't match the one on the main POS." }, i18n.t('error.pairing_failed')],
    [{ code: 'pairing_failed', message: 'The code expired. Show a new one on the main POS.' }, 'Ese código no sirve: revisa el de la caja principal o muestra uno nuevo ahí.'],
    [new TypeError('Failed to fetch'), i18n.t('error.unreachable')],
    [{ message: 'Some host text with no code' }, 'Some host text with no code'],
  ];
  for (const [answer, wanted] of hostAnswers) {
    globalThis.window = { kelpo: { invoke: async () => { throw answer; } } };
    const got = await bridge.invoke('join_hub').then(() => 'answered', (error) => error.message);
    check(`the host's ${JSON.stringify(answer.message)} reads "${wanted}"`, got === wanted, got);
  }
  delete globalThis.window;
  check('a key no table has reads as itself, not as nothing', i18n.t('no.such_key') === 'no.such_key');

  // Numbers by the location's rule, as its printed receipts write them, and read back the same
  // way: what is shown, typed again, is what was stored; an entry readable two ways is refused.
  const numbers = await load('lib/numbers.js');
  const moneyLib = await load('lib/money.js');
  const quantity = await load('lib/quantity.js');
  // [currency, cents or thousandths, how it is shown]
  const shown = [
    ['MXN', 'money', 150050, '$1,500.50'],
    ['MXN', 'money', -5, '-$0.05'],
    ['MXN', 'quantity', 9945000, '9,945'],
    ['MXN', 'quantity', 994500, '994.5'],
    ['MXN', 'quantity', -250, '-0.25'],
    ['EUR', 'money', 150050, '€1.500,50'],
    ['EUR', 'quantity', 9945000, '9.945'],
    ['CLP', 'money', 1505000, '$1.505.000'],
  ];
  for (const [currency, kind, value, wanted] of shown) {
    moneyLib.setCurrency({ currency, currencyDigits: currency === 'CLP' ? 0 : 2 });
    const got = kind === 'money' ? moneyLib.formatMoney(value) : quantity.formatQuantity(value);
    check(`${currency}: ${kind} ${value} is shown "${wanted}"`, got === wanted, got);
    const back = kind === 'money' ? moneyLib.parseMoney(got.replace('-', '')) * Math.sign(value) : quantity.parseQuantity(got);
    check(`${currency}: "${got}" typed back is ${value} again`, back === value, back);
  }
  moneyLib.setCurrency({ currency: 'MXN', currencyDigits: 2 });
  check('a stock count is shown with its unit', quantity.formatQuantity(9945000, 'g') === '9,945 g', quantity.formatQuantity(9945000, 'g'));
  // [currency, typed, decimals, wanted (null: refused)]
  const typed = [
    ['MXN', '9,945', 3, 9945000],
    ['MXN', '9945', 3, 9945000],
    ['MXN', '1,500.5', 2, 150050],
    ['MXN', '$1,500.50', 2, 150050],
    ['MXN', '9.945', 3, 9945],
    ['MXN', '1,5', 3, null],
    ['MXN', '12,34', 2, null],
    ['MXN', '1.500,50', 2, null],
    ['MXN', '1,50,000', 2, null],
    ['MXN', '12.345', 2, null],
    ['MXN', 'abc', 2, null],
    ['MXN', '', 2, null],
    ['EUR', '9.945', 3, 9945000],
    ['EUR', '9,945', 3, 9945],
    ['EUR', '1.500,50', 2, 150050],
    ['EUR', '1.5', 3, null],
    ['EUR', '0.001', 3, null],
    ['MXN', '0,001', 3, null],
    ['EUR', '1,500.50', 2, null],
    ['CLP', '990', 0, 990],
    ['CLP', '9,5', 0, null],
  ];
  for (const [currency, text, scale, wanted] of typed) {
    const got = numbers.readNumber(text, scale, { rule: numbers.ruleFor(currency) });
    check(`${currency}: "${text}" with ${scale} decimals reads ${wanted === null ? 'as refused' : wanted}`, got === wanted, got);
  }
  check('an amount goes into its field without thousands marks', moneyLib.moneyInput(150050) === '1500.50' && quantity.quantityInput(9945000) === '9945', [moneyLib.moneyInput(150050), quantity.quantityInput(9945000)]);

  const money = (c) => `€${(c / 100).toFixed(2)}`;
  // [largest value, wanted lines as "label@height"]
  const axes = [
    [0, ['€0.00@0']],
    [1, ['€0.00@0', '€0.01@1']],
    [3, ['€0.00@0', '€0.01@0.3333333333333333', '€0.02@0.6666666666666666', '€0.03@1']],
    [1000, ['€0.00@0', '€5.00@0.5', '€10.00@1']],
    [16621, ['€0.00@0', '€50.00@0.3008242584682029', '€100.00@0.6016485169364058', '€150.00@0.9024727754046086']],
    [1200, ['€0.00@0', '€5.00@0.4166666666666667', '€10.00@0.8333333333333334']],
  ];
  for (const [max, wanted] of axes) {
    const got = chart.axisSteps(max, money).map((s) => `${s.label}@${s.step}`);
    check(`a chart whose top is ${max} has the axis ${wanted.join(', ')}`, JSON.stringify(got) === JSON.stringify(wanted), got);
  }

  // [name, typed, found]: a search finds a name whatever its case and accents, every typed
  // word on its own and in any order, a plural or a singular alike.
  const searches = [
    ['Enchiladas suizas con pollo y crema', 'enchilada suiza', true],
    ['Enchiladas suizas con pollo y crema', 'suiza enchiladas', true],
    ['Enchiladas suizas con pollo y crema', 'POLLO  crema', true],
    ['Enchiladas suizas con pollo y crema', 'enchilada mole', false],
    ['Taco al pastor', 'tacos pastor', true],
    ['Agua de limón', 'limones', true],
    ['Café de olla', 'cafés', true],
    ['Tacos de pescado', 'pescados tacos', true],
    ['Tacos de pescado', 'taco pollo', false],
    ['Café de olla', 'cafe', true],
    ['Café de olla', 'CAFÉ', true],
    ['cafe', 'Café', true],
    ['Jalapeño relleno', 'jalapeno', true],
    ['Agua de jamaica', ' jamaica ', true],
    ['Crème brûlée', 'creme brulee', true],
    ['Café', 'té', false],
    ['Té verde', 'cafe', false],
  ];
  for (const [name, typed, found] of searches) check(`"${typed}" ${found ? 'finds' : 'does not find'} "${name}"`, search.nameMatches(name, typed) === found);
  const shelf = { products: [{ name: 'Café', categoryId: 1, sort: 0 }, { name: 'Cafetera', categoryId: 2, sort: 0 }, { name: 'Té', categoryId: 1, sort: 1 }] };
  const found = menu.shownProducts(shelf, 2, 'cafe').map((p) => p.name);
  check('the menu\'s search finds an accented product in every category', JSON.stringify(found) === JSON.stringify(['Café', 'Cafetera']), found);

  // [the hub's audit entry, the Spanish sentence in pesos]: each action said in words, money in
  // the location's format, orders by number and the rest by name, never an id or a cent.
  const auditWords = await load('lib/audit_words.js');
  i18n.setLanguage('es');
  moneyLib.setCurrency({ currency: 'MXN', currencyDigits: 2 });
  const names = {
    orders: new Map([['o7', 7]]), stations: new Map([['w1', 'Barra']]), tables: new Map([['t5', '5']]),
    devices: new Map([['d1', 'Tableta terraza']]), staff: new Map([['s9', 'Luis']]),
  };
  const entries = [
    [{ action: 'shift.closed', entity: 'shift', entityId: 'sh1', details: { number: 3, countedCents: 113000, expectedCents: 113500, overShortCents: -500 } },
      'Cerró el turno 3: contó $1,130.00, se esperaban $1,135.00 (Faltan $5.00)'],
    [{ action: 'shift.closed', entity: 'shift', entityId: 'sh1', details: { number: 4, countedCents: null, expectedCents: 50000, overShortCents: null } },
      'Cerró el turno 4 sin contar el efectivo (se esperaban $500.00)'],
    [{ action: 'payment.refunded', entity: 'order', entityId: 'o9', details: { paymentId: 'p1', number: 12, amountCents: 2050, reason: 'Cobrado dos veces' } },
      'Reembolsó $20.50 del pedido 12 — motivo: Cobrado dos veces'],
    [{ action: 'order.discount', entity: 'order', entityId: 'o7', details: { itemId: null, discount: { kind: 'percent', value: 1000, reason: 'Cliente habitual' } } },
      'Descuento de 10% en el pedido 7 — motivo: Cliente habitual'],
    [{ action: 'order.discount', entity: 'order', entityId: 'o7', details: { itemId: 'i1', discount: { kind: 'fixed', value: 1790, reason: 'Queja' } } },
      'Descuento de $17.90 en una línea del pedido 7 — motivo: Queja'],
    [{ action: 'order.discount', entity: 'order', entityId: 'o7', details: { itemId: null, discount: null } }, 'Quitó el descuento del pedido 7'],
    [{ action: 'order.item_voided', entity: 'order', entityId: 'o7', details: { itemId: 'i1', name: 'Tacos al pastor', reason: 'Pedido equivocado', wasMade: true } },
      'Anuló Tacos al pastor del pedido 7 — motivo: Pedido equivocado; ya estaba preparado'],
    [{ action: 'order.voided', entity: 'order', entityId: 'o8', details: { number: 8, reason: 'Queja', wasMade: false, totalCents: 8950 } },
      'Anuló el pedido 8 de $89.50 — motivo: Queja'],
    [{ action: 'override.granted', details: { permission: 'void_items', reason: null } }, 'Recibió autorización para anular artículos'],
    [{ action: 'order.merged', entity: 'order', entityId: 'o7', details: { fromOrderId: 'o2', fromNumber: 2, fromTable: '4', intoNumber: 7, intoTable: '5', itemIds: ['a', 'b'] } },
      'Juntó el pedido 2 (4) con el pedido 7 (5) (2 líneas)'],
    [{ action: 'stock.sold_short', entity: 'order', entityId: 'o7', details: { shortages: [{ ingredientId: 'g1', name: 'Tortilla', baseUnit: 'pc', onHandMilli: 2000, neededMilli: 3000, policy: 'block' }] } },
      'Vendió el pedido 7 sin existencias suficientes: Tortilla (había 2 pza, hacían falta 3 pza)'],
    [{ action: 'session.screen_opened', entity: 'station', entityId: 'w1', details: { stationId: 'w1' } }, 'Abrió la pantalla de Barra'],
    [{ action: 'device.table_changed', entity: 'device', entityId: 'd1', details: { tableId: 't5' } }, 'Pasó Tableta terraza a la Mesa 5'],
    // A revoked device is no longer listed: its row's own name, then the listing, then a word.
    [{ action: 'device.revoked', entity: 'device', entityId: 'd-gone', details: { name: 'Caja vieja' } }, 'Revocó Caja vieja'],
    [{ action: 'device.revoked', entity: 'device', entityId: 'd1', details: {} }, 'Revocó Tableta terraza'],
    [{ action: 'staff.updated', entity: 'staff', entityId: 's9', details: { active: null, area: null, name: null, pinChanged: true, role: 'manager' } }, 'Cambió a Luis: rol Gerente, PIN nuevo'],
    [{ action: 'staff.created', entity: 'staff', entityId: 's9', details: { name: 'Luis', role: 'cashier' } }, 'Dio de alta a Luis como Cajero/a'],
    [{ action: 'drawer.opened', details: { reason: 'cambio para el fondo' } }, 'Abrió el cajón sin venta — motivo: cambio para el fondo'],
  ];
  for (const [entry, wanted] of entries) {
    const got = auditWords.auditSentence(entry, names);
    check(`the audit row ${entry.action} reads "${wanted}"`, got === wanted, got);
  }
  check('only the orders named without their number are looked up', JSON.stringify(auditWords.ordersToLookUp(entries.map(([e]) => e))) === '["o7"]', auditWords.ordersToLookUp(entries.map(([e]) => e)));

  // [the hub's print failure, wanted]: a failed print in Spanish by its code, naming the work
  // areas printing on that printer, whatever English the hub wrote.
  const printFailures = await load('lib/print_failures.js');
  const areas = [{ name: 'Barra', printerIds: ['p2'] }, { name: 'Cocina', printerIds: ['p1'] }, { name: 'Postres', printerIds: ['p1'] }];
  const failures = [
    [{ printerId: 'p2', printerName: 'Impresora barra', code: 'unreachable', message: "couldn't reach the printer: Connection refused" },
      'Barra no recibió su comanda: Impresora barra no responde; revisa que esté encendida y conectada.'],
    [{ printerId: 'p1', printerName: 'Cocina 1', code: 'timeout', message: 'timed out' },
      'Cocina, Postres no recibió su comanda: Cocina 1 tardó demasiado en responder; revisa que esté encendida y tenga papel.'],
    [{ printerId: 'p9', printerName: 'Caja', code: 'a_new_code', message: 'something new' }, 'Caja no imprimió; revisa que esté encendida y tenga papel.'],
  ];
  for (const [failure, wanted] of failures) {
    const got = printFailures.printFailureText(failure, areas);
    check(`the print failure ${failure.code} on ${failure.printerName} reads "${wanted}"`, got === wanted, got);
  }

  // [failed printers, wanted marks]: which lines of a send keep the mark of a ticket that did not
  // print, by the printers their work area prints on; a work area without printers prints on the
  // receipt printer (the one marked, else the only one), and a line sent before is not this send's.
  const store = new Map();
  globalThis.localStorage = { getItem: (k) => (store.has(k) ? store.get(k) : null), setItem: (k, v) => store.set(k, String(v)), removeItem: (k) => store.delete(k), key: (i) => [...store.keys()][i] ?? null, get length() { return store.size; } };
  const unprinted = await load('lib/unprinted.js');
  const kitchenAreas = [{ id: 'bar', name: 'Barra', printerIds: ['p2'] }, { id: 'hot', name: 'Cocina', printerIds: ['p1', 'p2'] }, { id: 'cold', name: 'Postres', printerIds: [] }];
  const live = [{ id: 'p1', name: 'Cocina 1', isReceipt: false }, { id: 'p2', name: 'Barra 1', isReceipt: false }, { id: 'p3', name: 'Caja', isReceipt: true }];
  const order = { id: 'o1', tableId: 't1', items: [{ id: 'beer', stationId: 'bar' }, { id: 'soup', stationId: 'hot' }, { id: 'flan', stationId: 'cold' }, { id: 'old', stationId: 'bar' }] };
  const sentNow = ['beer', 'soup', 'flan'];
  for (const [failed, printers, wanted] of [
    [['p2'], live, { beer: 'Barra', soup: 'Cocina' }],
    [['p1'], live, { soup: 'Cocina' }],
    [['p3'], live, { flan: 'Postres' }],
    [['p9'], live, {}],
    [['p1'], [live[0]], { soup: 'Cocina', flan: 'Postres' }],
  ]) {
    store.clear();
    unprinted.keepUnprinted({ order, sentItemIds: sentNow, printErrors: failed.map((printerId) => ({ printerId })) }, kitchenAreas, printers);
    const got = unprinted.unprintedItems('o1');
    check(`printers ${failed} failing mark ${JSON.stringify(wanted)} among ${printers.length} printers`, JSON.stringify(got) === JSON.stringify(wanted), got);
  }
  // A line is never sent again, so a later send's outcome adds to the marks and takes none away;
  // telling one work area marks its lines handled and leaves the other's waiting, and a later
  // failure there waits again.
  store.clear();
  unprinted.keepUnprinted({ order, sentItemIds: ['soup'], printErrors: [{ printerId: 'p1' }] }, kitchenAreas, live);
  unprinted.keepUnprinted({ order, sentItemIds: ['flan'], printErrors: [] }, kitchenAreas, live);
  const afterCleanSend = JSON.stringify(unprinted.unprintedItems('o1'));
  unprinted.keepUnprinted({ order, sentItemIds: ['beer'], printErrors: [{ printerId: 'p2' }] }, kitchenAreas, live);
  unprinted.markUnprintedHandled('o1', 'Cocina');
  const told = [JSON.stringify(unprinted.unprintedItems('o1')), JSON.stringify(unprinted.handledItems('o1'))];
  unprinted.keepUnprinted({ order, sentItemIds: ['old'], printErrors: [{ printerId: 'p2' }] }, kitchenAreas, live);
  unprinted.markUnprintedHandled('o1', 'Barra');
  unprinted.keepUnprinted({ order: { ...order, items: [...order.items, { id: 'beer2', stationId: 'bar' }] }, sentItemIds: ['beer2'], printErrors: [{ printerId: 'p2' }] }, kitchenAreas, live);
  const again = JSON.stringify(unprinted.unprintedItems('o1'));
  check("a later send keeps the earlier marks, a told work area's lines read as handled and a new failure there waits again",
    afterCleanSend === '{"soup":"Cocina"}' && told[0] === '{"beer":"Barra"}' && told[1] === '{"soup":"Cocina"}' && again === '{"beer2":"Barra"}' && unprinted.unprintedAreas('o1').join() === 'Barra', { afterCleanSend, told, again });
  store.clear();
  unprinted.keepUnprinted({ order, sentItemIds: sentNow, printErrors: [{ printerId: 'p2' }] }, kitchenAreas, live);
  unprinted.forgetClosedAtTables([{ id: 't1', openOrderId: 'o1' }]);
  const keptWhileOpen = unprinted.unprintedAreas('o1').join();
  unprinted.forgetClosedAtTables([{ id: 't1', openOrderId: 'o2' }]);
  check("a table's marks stay while its order is the open one there and go once another is", keptWhileOpen === 'Barra,Cocina' && unprinted.unprintedAreas('o1').length === 0, keptWhileOpen);

  // [the lines' work areas, what the send says]: each work area the lines sent now went to, named
  // once; a line sent before is not this send's, and lines with no known area say the kitchen.
  const sentAreas = await load('lib/sent_areas.js');
  i18n.setLanguage('es');
  const areasKnown = [{ id: 'hot', name: 'Cocina' }, { id: 'bar', name: 'Barra' }, { id: 'cold', name: 'Postres' }];
  for (const [stationsOf, wanted] of [
    [['hot', 'hot', 'bar'], 'Pedido 7 enviado a Cocina y Barra'],
    [['bar', 'bar', 'hot'], 'Pedido 7 enviado a Barra y Cocina'],
    [['hot', 'bar', 'cold'], 'Pedido 7 enviado a Cocina, Barra y Postres'],
    [['bar', 'bar', 'bar'], 'Pedido 7 enviado a Barra'],
    [[null, 'gone', null], 'Pedido 7 enviado a cocina'],
  ]) {
    const items = [...stationsOf.map((stationId, i) => ({ id: `i${i}`, stationId })), { id: 'before', stationId: 'cold' }];
    const said = sentAreas.sentText({ order: { number: 7, items }, sentItemIds: ['i0', 'i1', 'i2'] }, areasKnown);
    check(`lines sent to ${stationsOf} say "${wanted}"`, said === wanted, said);
  }

  // [a dish's choice groups, whether it can be ordered]: a required group needs as many options
  // left as its minimum; an optional group never stops a dish.
  const pick = (available) => ({ id: available ? 'left' : 'out', available });
  for (const [what, groups, wanted] of [
    ['no groups', [], true],
    ['a required group with one option left', [{ minSelect: 1, options: [pick(false), pick(true)] }], true],
    ['a required group with every option sold out', [{ minSelect: 1, options: [pick(false), pick(false)] }], false],
    ['a group of two picks with one option left', [{ minSelect: 2, options: [pick(true), pick(false)] }], false],
    ['an optional group with every option sold out', [{ minSelect: 0, options: [pick(false)] }], true],
  ]) {
    check(`a dish with ${what} ${wanted ? 'can' : 'cannot'} be ordered`, menu.orderable({ available: true, choiceGroups: groups }) === wanted);
  }
  check('a dish taken off sale cannot be ordered', menu.orderable({ available: false, choiceGroups: [] }) === false);

  // [characters typed of 80, the note under the field]: silent while the limit is far, then
  // counting down, then saying the field is full.
  const limits = await load('lib/limit_note.js');
  for (const [length, wanted] of [[10, ''], [64, ''], [65, 'Quedan 15 caracteres'], [79, 'Queda 1 carácter'], [80, 'Máximo 80 caracteres: ya no cabe más']]) {
    const got = limits.limitText(length, 80);
    check(`${length} of 80 characters note "${wanted}"`, got === wanted, got);
  }

  // [language, a day of the sales by day, its label on the chart]
  const reports = await load('screens/office/reports.js');
  for (const [language, day, wanted] of [['es', '2026-12-22', '22 dic'], ['es', '2027-01-05', '5 ene'], ['en', '2026-12-22', 'Dec 22']]) {
    i18n.setLanguage(language);
    const got = reports.dayLabel(day);
    check(`${language}: the day ${day} is labelled "${wanted}"`, got === wanted, got);
  }
  i18n.setLanguage('es');

  // [currency, basis points, the percentage written]: one rule for every percentage, the tax
  // rates on paper included ("16%"), with the location's decimal mark.
  const numbersLib = await load('lib/numbers.js');
  for (const [currency, bp, wanted] of [['MXN', 1600, '16%'], ['MXN', 1050, '10.5%'], ['EUR', 1050, '10,5%'], ['MXN', 0, '0%']]) {
    const got = numbersLib.formatPercent(bp, { rule: numbersLib.ruleFor(currency) });
    check(`${bp} basis points in ${currency} read "${wanted}"`, got === wanted, got);
  }

  // [sorts of the list, index moved, step, wanted "name:new sort" of the items that change]
  const moves = [
    [[0, 1, 2], 2, -1, ['c:1', 'b:2']],
    [[0, 0, 0], 1, -1, ['a:1', 'c:2']],
    [[5, 9, 20], 0, 1, ['b:0', 'a:1', 'c:2']],
    [[0, 1, 2], 0, -1, []],
    [[0, 1, 2], 2, 1, []],
  ];
  for (const [sorts, index, step, wanted] of moves) {
    const list = sorts.map((sort, i) => ({ name: 'abc'[i], sort }));
    const got = floor.reorder(list, index, step).map(({ item, sort }) => `${item.name}:${sort}`);
    check(`moving item ${index} of sorts ${sorts} by ${step} renumbers ${wanted.join(' ') || 'nothing'}`, JSON.stringify(got) === JSON.stringify(wanted), got);
  }

  // [dish, its sizes, groups, ingredients, the register opens its dialog, the tablet does]: the
  // register asks only for a choice nothing answers; the tablet, whose lines cannot be opened
  // again, shows every dish with a choice.
  let options = 0;
  const option = (isDefault, available = true) => ({ id: `o${++options}`, isDefault, available });
  const group = (minSelect, ...options) => ({ minSelect, options });
  const onion = [{ ingredientId: 'onion', removable: true }];
  const dishes = [
    ['nothing to choose', [], [], [], false, false],
    ['one size', [{ id: 's' }], [], [], false, false],
    ['two sizes', [{ id: 's' }, { id: 'l' }], [], [], true, true],
    ['an ingredient to leave out', [], [], onion, false, true],
    ['a required group with its default', [], [group(1, option(true), option(false))], onion, false, true],
    ['a required group without a default', [], [group(1, option(false), option(false))], [], true, true],
    ['two to pick, one default', [], [group(2, option(true), option(false), option(false))], [], true, true],
    ['an optional group without a default', [], [group(0, option(false))], [], false, true],
    ['a default sold out', [], [group(1, option(true, false), option(false))], [], true, true],
    ['an optional default sold out', [], [group(0, option(true, false))], [], true, true],
  ];
  for (const [name, sizes, choiceGroups, ingredientOptions, register, tablet] of dishes) {
    const product = { id: 'p', sizes, choiceGroups, ingredientOptions };
    const got = [lineDialog.needsDialog(product), lineDialog.offersChoices(product)];
    check(`a dish with ${name}: the register ${register ? 'opens' : 'skips'} its dialog, the tablet ${tablet ? 'opens' : 'skips'} it`, JSON.stringify(got) === JSON.stringify([register, tablet]), got);
  }

  // A tap on a dish with a required default names the default, as its dialog would: a line
  // opened and left as it was is still the same dish as the next tap.
  const combo = { id: 'combo', sizes: [{ id: 's' }], choiceGroups: [{ minSelect: 1, options: [{ id: 'cola', isDefault: true, available: true }, { id: 'lima', isDefault: false, available: true }] }, { minSelect: 0, options: [{ id: 'ice', isDefault: true, available: true }] }], ingredientOptions: [] };
  const tapped = lineDialog.plainLine(combo);
  check('a tap on a dish names its size and its default picks', JSON.stringify(tapped) === JSON.stringify({ productId: 'combo', quantity: 1, sizeId: 's', options: [{ lineId: 'cola' }, { lineId: 'ice' }] }), tapped);
  // [what, line a, line b, the same dish]
  const line = (more) => ({ productId: 'combo', quantity: 1, sizeId: 's', ...more });
  const pairs = [
    ['a tap and the same line left unchanged in its dialog', tapped, line({ options: [{ lineId: 'cola' }, { lineId: 'ice' }], ingredients: [] }), true],
    ['picks in another order', line({ options: [{ lineId: 'ice' }, { lineId: 'cola' }] }), line({ options: [{ lineId: 'cola' }, { lineId: 'ice' }] }), true],
    ['a pick without extra, said or not', line({ options: [{ lineId: 'cola', extra: false }] }), line({ options: [{ lineId: 'cola' }] }), true],
    ['changes in another order', line({ ingredients: [{ ingredientId: 'a', change: 'remove' }, { ingredientId: 'b', change: 'extra' }] }), line({ ingredients: [{ ingredientId: 'b', change: 'extra' }, { ingredientId: 'a', change: 'remove' }] }), true],
    ['one pick extra', line({ options: [{ lineId: 'cola', extra: true }] }), line({ options: [{ lineId: 'cola' }] }), false],
    ['another pick', line({ options: [{ lineId: 'lima' }] }), line({ options: [{ lineId: 'cola' }] }), false],
    ['no picks against the defaults', line({ options: [] }), line({}), false],
    ['a removal and an extra of one ingredient', line({ ingredients: [{ ingredientId: 'a', change: 'remove' }] }), line({ ingredients: [{ ingredientId: 'a', change: 'extra' }] }), false],
  ];
  for (const [what, a, b, same] of pairs) {
    const got = orderLines.sameDish(a, b);
    check(`${what}: ${same ? 'the same dish' : 'another dish'}`, got === same, got);
  }

  // [currency, digits, cents due, the sums offered after the exact amount]: the notes a guest
  // hands over, the due rounded up to each, smallest first and at most five.
  const bills = await load('lib/bills.js');
  for (const [currency, digits, due, wanted] of [
    ['MXN', 2, 17820, [18000, 20000, 50000, 100000]],
    ['MXN', 2, 4500, [5000, 6000, 10000, 20000, 50000]],
    ['MXN', 2, 20000, [50000, 100000]],
    ['USD', 2, 1737, [1800, 2000, 5000, 10000]],
    ['EUR', 2, 4210, [4500, 5000, 6000, 10000, 20000]],
    ['CLP', 0, 12300, [13000, 14000, 15000, 20000]],
    ['COP', 2, 3850000, [4000000, 5000000, 10000000]],
  ]) {
    const got = bills.tenderedGuesses(due, currency, digits);
    check(`cash due ${due} in ${currency}: the notes offer ${wanted.join(', ')}`, JSON.stringify(got) === JSON.stringify(wanted), got);
  }

  // [ms, with the date, the screen's text]: the form of the printed documents, day first and
  // 24-hour, in the restaurant's zone whatever this computer's; and the report's typed days.
  const zone = await load('lib/zone.js');
  zone.setPlace({ timezone: 'America/Mexico_City', locale: 'es' });
  const morning = Date.UTC(2026, 11, 29, 12, 16); // 06:16 in Mexico City
  for (const [ms, date, wanted] of [[morning, true, '29/12/2026 06:16'], [morning, false, '06:16'], [Date.UTC(2027, 0, 1, 5, 59), true, '31/12/2026 23:59']]) {
    const got = zone.formatWhen(ms, { date });
    check(`${new Date(ms).toISOString()} reads "${wanted}" on screen as on paper`, got === wanted, got);
  }
  const days = [['29/12/2026', '2026-12-29'], ['1/2/2026', '2026-02-01'], ['31/02/2026', null], ['12/29/2026', null], ['2026-12-29', null], ['', null]].map(([typed]) => zone.readDay(typed));
  check('the report reads typed days as day/month/year and refuses what is no day', JSON.stringify(days) === JSON.stringify(['2026-12-29', '2026-02-01', null, null, null, null]), days);
  check('the report writes a day as the restaurant does', zone.writeDay('2026-12-29') === '29/12/2026', zone.writeDay('2026-12-29'));

  // A device still named as the join form offered it, in any language, is named in the
  // restaurant's; a name someone gave it stays.
  i18n.setLanguage('es');
  const deviceNames = ['Table tablet', 'Tableta de mesa', 'Register 2', 'Barra'].map((n) => i18n.deviceName(n));
  check('a device named as the join form offered it reads in the restaurant\'s language', JSON.stringify(deviceNames) === JSON.stringify(['Tableta de mesa', 'Tableta de mesa', 'Caja 2', 'Barra']), deviceNames);
}

main().then(finish, (error) => {
  console.log(`not ok - ${error.stack}`);
  process.exit(1);
});
