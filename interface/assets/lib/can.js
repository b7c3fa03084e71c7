// What the signed-in person may do, from the permissions the hub handed out with the session.
// Screens hide what the role cannot do; the hub refuses it anyway, so this is only courtesy.

export function can(api, permission) {
  const held = (api.session && api.session.permissions) || [];
  return held.includes(permission);
}

export function canAny(api, permissions) {
  return permissions.some((p) => can(api, p));
}
