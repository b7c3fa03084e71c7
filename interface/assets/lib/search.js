// How a typed search meets a name: case and accents do not count, so "cafe" finds "Café" and
// "JALAPENO" finds "jalapeño" (the staff type fast, often without accents). Each typed word is
// looked for on its own, in any order, and a plural and its singular meet: "enchilada suiza"
// finds "Enchiladas suizas con pollo y crema", "tacos" finds "Taco al pastor".
export function searchKey(text) {
  return String(text || "")
    .normalize("NFD")
    .replace(/\p{Mn}/gu, "")
    .toLocaleLowerCase()
    .trim();
}

// A word without its plural ending, as Spanish and English write it: "tacos" -> "taco",
// "limones" -> "limon", "lapices" -> "lapiz", "flores" -> "flor". Short words stay whole.
export function singular(word) {
  if (word.length <= 3) return word;
  if (word.endsWith("ces")) return `${word.slice(0, -3)}z`;
  if (/[^aeiou]es$/.test(word) && /[lnrdjy]es$/.test(word)) return word.slice(0, -2);
  if (word.endsWith("s") && !word.endsWith("ss")) return word.slice(0, -1);
  return word;
}

const words = (key) => key.split(/[^\p{L}\p{N}]+/u).filter(Boolean);

// Whether `name` holds every word of the typed `query`, as searchKey reads both; a word meets
// the name where it is part of one of its words (or of the name itself), plurals aside.
export function nameMatches(name, query) {
  const key = searchKey(name);
  const own = words(key).map(singular);
  return words(searchKey(query)).every((typed) => {
    const stem = singular(typed);
    return key.includes(typed) || own.some((word) => word.includes(stem));
  });
}
