// Words of Spain's Spanish that a Mexican restaurant says otherwise, as one pattern: the Spanish
// table and the screens walked in Spanish must hold none of them ("TPV" is "caja", "Copias" of
// the data are "Respaldos", a piece is "pza", "añadir" is "agregar", a PC is a "computadora").
'use strict';
const SPAIN_WORDS = [
  'ordenador', 'camarero', 'sois', 'vosotros', 'Propietario', 'TPV', 'PC', 'pc', 'Copias?', 'copias?', 'Añadir', 'añadir', 'Añade', 'añade', 'Añadido',
  'Añadiendo', 'Comprueba', 'Comprobando', 'Fijado', 'Ha vuelto', 'Plazas', 'Informes?', 'informe', 'Recuento', 'recuento', 'Caducado',
  'Arrancando', 'arrancar', 'Ajustes', 'ajustes', 'Ticket medio', 'muy hecho', 'Cliente habitual', 'coste', 'vale',
];
const SPAIN_PATTERN = `(^|[^\\p{L}])(${SPAIN_WORDS.join('|')})(?![\\p{L}])`;
module.exports = { SPAIN_WORDS, SPAIN_PATTERN };
