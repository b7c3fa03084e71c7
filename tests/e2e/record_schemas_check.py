#!/usr/bin/env python3
"""Compares the component schemas of an API document with the table of promised schemas.

Usage: record_schemas_check.py <table.json> <document.json>
Each table entry is one component's whole schema: properties with their types, formats and
texts, `required` in declaration order, enumeration values in their order, nullable members as
["type", "null"] or a `oneOf` of the reference and null. Key order inside a schema does not
matter; the order of arrays does. Prints one "ok:" or "FAIL:" line per component and, at the end,
every `$ref` of the document that names no component.
"""
import json
import sys


def compact(value):
    return json.dumps(value, sort_keys=True, ensure_ascii=False)


def compare(name, want, have):
    problems = []
    want_props = want.get("properties")
    have_props = have.get("properties")
    if isinstance(want_props, dict) and isinstance(have_props, dict):
        for prop, schema in want_props.items():
            if prop not in have_props:
                problems.append(f"property {prop} is missing")
            elif compact(have_props[prop]) != compact(schema):
                problems.append(f"property {prop}: expected {compact(schema)}, got {compact(have_props[prop])}")
        for prop in have_props:
            if prop not in want_props:
                problems.append(f"unexpected property {prop}: {compact(have_props[prop])}")
        want = {k: v for k, v in want.items() if k != "properties"}
        have = {k: v for k, v in have.items() if k != "properties"}
    if compact(want) != compact(have):
        problems.append(f"expected {compact(want)}, got {compact(have)}")
    return problems


def references(value, out):
    if isinstance(value, dict):
        for key, member in value.items():
            if key == "$ref" and isinstance(member, str):
                out.append(member)
            else:
                references(member, out)
    elif isinstance(value, list):
        for item in value:
            references(item, out)


def main():
    table_path, document_path = sys.argv[1:3]
    with open(table_path, encoding="utf-8") as f:
        table = json.load(f)
    with open(document_path, encoding="utf-8") as f:
        document = json.load(f)
    schemas = document["components"]["schemas"]
    failures = 0
    for name, want in table.items():
        if name not in schemas:
            print(f"FAIL: {name} is not among the components")
            failures += 1
            continue
        problems = compare(name, want, schemas[name])
        if problems:
            failures += 1
            for problem in problems:
                print(f"FAIL: {name}: {problem}")
        else:
            print(f"ok: {name}")
    refs = []
    references(document, refs)
    prefix = "#/components/schemas/"
    dangling = sorted({r for r in refs if not r.startswith(prefix) or r[len(prefix):] not in schemas})
    if not refs:
        print("FAIL: the document holds no reference at all")
        failures += 1
    for ref in dangling:
        print(f"FAIL: {ref} names no component")
        failures += 1
    if not dangling and refs:
        print(f"ok: all {len(refs)} references resolve")
    print(f"{failures} components differ" if failures else f"ok: {len(table)} components as promised")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
