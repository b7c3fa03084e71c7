// How a typed search meets a name: case and accents do not count, so "cafe" finds "Café" and
// "JALAPENO" finds "jalapeño" (the staff type fast, often without accents).
export function searchKey(text) {
  return String(text || "")
    .normalize("NFD")
    .replace(/\p{Mn}/gu, "")
    .toLocaleLowerCase()
    .trim();
}

// Whether `name` holds the typed `query`, as searchKey reads both.
export function nameMatches(name, query) {
  return searchKey(name).includes(searchKey(query));
}
