// Validates an API document with an OpenAPI schema validator that no one here wrote.
// Usage: node validate_openapi.mjs <folder holding node_modules> <document.json>
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [peers, file] = process.argv.slice(2);
const entry = join(peers, "node_modules/@seriousme/openapi-schema-validator/index.js");
const { Validator } = await import(pathToFileURL(entry).href);

const validator = new Validator();
const result = await validator.validate(JSON.parse(await readFile(file, "utf8")));
if (validator.version !== "3.1") {
  console.log(`FAIL: validated as OpenAPI ${validator.version}, not 3.1`);
  process.exit(1);
}
if (!result.valid) {
  console.log(JSON.stringify(result.errors, null, 2));
  console.log("FAIL: the API document is not valid OpenAPI 3.1");
  process.exit(1);
}
console.log("ok: the API document is valid OpenAPI 3.1");
