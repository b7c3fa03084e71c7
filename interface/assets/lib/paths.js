// Every path of the hub's API that the interface calls, below the endpoint's /api/v1 address:
// a plain path is a string, a path with an id a function of it, a list that takes a filter a
// function of its query ({status: "open", limit: 100}, or URLSearchParams).
const listed = (path) => (query) => {
  const text = query ? new URLSearchParams(query).toString() : "";
  return text ? `${path}?${text}` : path;
};

export const paths = {
  health: "/health",
  ws: "/ws",
  setup: "/setup",

  // sessions, staff, approvals
  sessions: "/sessions",
  screenSession: "/sessions/screen",
  currentSession: "/sessions/current",
  overrides: "/overrides",
  staff: "/staff",
  staffDirectory: "/staff/directory",
  person: (id) => `/staff/${id}`,
  audit: listed("/audit"),

  // the menu
  menu: "/menu",
  categories: "/categories",
  category: (id) => `/categories/${id}`,
  product: (id) => `/products/${id}`,
  newProductPage: "/products/page",
  productPage: (id) => `/products/${id}/page`,
  productPhoto: (id) => `/products/${id}/photo`,
  productDuplicate: (id) => `/products/${id}/duplicate`,
  taxRates: "/tax-rates",
  taxRate: (id) => `/tax-rates/${id}`,

  // orders and payments
  orders: listed("/orders"),
  orderQuote: "/orders/quote",
  order: (id) => `/orders/${id}`,
  orderSend: (id) => `/orders/${id}/send`,
  orderReceipt: (id) => `/orders/${id}/receipt`,
  orderPayments: (id) => `/orders/${id}/payments`,
  orderDiscounts: (id) => `/orders/${id}/discounts`,
  orderMerge: (id) => `/orders/${id}/merge`,
  orderVoid: (id) => `/orders/${id}/void`,
  orderItemVoid: (orderId, itemId) => `/orders/${orderId}/items/${itemId}/void`,
  paymentRefunds: (id) => `/payments/${id}/refunds`,
  drawerOpen: "/drawer/open",

  // the floor
  floor: "/floor",
  areas: "/areas",
  area: (id) => `/areas/${id}`,
  tables: "/tables",
  table: (id) => `/tables/${id}`,
  tableSplit: (id) => `/tables/${id}/split`,
  tableJoin: (id) => `/tables/${id}/join`,

  // the kitchen and its stations
  kitchen: listed("/kitchen"),
  kitchenItems: "/kitchen/items",
  stations: "/stations",
  station: (id) => `/stations/${id}`,
  stationOpen: (id) => `/stations/${id}/open`,
  stationClose: (id) => `/stations/${id}/close`,

  // shifts
  shifts: listed("/shifts"),
  currentShift: "/shifts/current",
  shiftClose: (id) => `/shifts/${id}/close`,
  shiftCashMovements: (id) => `/shifts/${id}/cash-movements`,
  shiftReport: (id) => `/shifts/${id}/report`,
  shiftReportPrint: (id) => `/shifts/${id}/report/print`,

  // inventory
  ingredients: "/ingredients",
  ingredient: (id) => `/ingredients/${id}`,
  ingredientCategories: "/ingredient-categories",
  ingredientCategory: (id) => `/ingredient-categories/${id}`,
  purchases: "/inventory/purchases",
  counts: "/inventory/counts",
  waste: "/inventory/waste",
  movements: listed("/inventory/movements"),

  // reports
  dashboard: "/reports/dashboard",
  sales: listed("/reports/sales"),
  salesExport: listed("/reports/sales/export"),
  foodCost: "/reports/food-cost",
  stock: "/reports/inventory/stock",
  usage: listed("/reports/inventory/usage"),

  // printers and settings
  printers: "/printers",
  printer: (id) => `/printers/${id}`,
  printerTest: (id) => `/printers/${id}/test`,
  printersStatus: "/printers/status",
  bluetoothPrinters: "/printers/bluetooth",
  receiptSettings: "/settings/receipt",
  inventorySettings: "/settings/inventory",
  backupSettings: "/settings/backup",

  // devices: the back office's list, and the tablet's own
  devices: "/devices",
  device: (id) => `/devices/${id}`,
  pairingCode: "/devices/pairing-code",
  thisDevice: "/devices/me",
  thisDeviceOrder: "/devices/me/order",
  thisDeviceUnpair: "/devices/me/unpair",
  thisDeviceManagerPin: "/devices/me/manager-pin",

  // backups
  backups: "/backups",
  backupRestore: "/backups/restore",

  // online ordering and guests' requests
  plugins: "/plugins",
  plugin: (id) => `/plugins/${id}`,
  pluginConnect: (id) => `/plugins/${id}/connect`,
  pluginDisconnect: (id) => `/plugins/${id}/disconnect`,
  pluginDeadLetters: (id, query) => listed(`/plugins/${id}/dead-letters`)(query),
  pluginDeadLetter: (id, letterId) => `/plugins/${id}/dead-letters/${encodeURIComponent(letterId)}`,
  onlineOrders: "/online-orders",
  onlineOrderAccept: (id) => `/online-orders/${id}/accept`,
  onlineOrderReject: (id) => `/online-orders/${id}/reject`,
  serviceRequests: listed("/service-requests"),
  serviceRequestAccept: (id) => `/service-requests/${id}/accept`,
  serviceRequestDismiss: (id) => `/service-requests/${id}/dismiss`,
};
