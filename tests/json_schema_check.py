#!/usr/bin/env python3
"""Checks JSON documents against cmp-pack's schemas.

json_schema_check.py SCHEMAS NAME FILE...: each FILE against SCHEMAS/NAME.json,
with every schema of SCHEMAS there for the references between them. Prints
one line per fault (the file, where in the document, what is amiss) and exits
with 1 when there is any, 2 when a schema itself is no schema.
"""
import json
import pathlib
import sys

import jsonschema

Validator = jsonschema.Draft202012Validator


def validator_for(schemas, name):
    loaded = {path.name: json.loads(path.read_text()) for path in schemas.glob("*.json")}
    for schema in loaded.values():
        Validator.check_schema(schema)
    root = loaded[name + ".json"]
    try:  # jsonschema 4.18 and later resolve references through referencing
        from referencing import Registry, Resource
        from referencing.jsonschema import DRAFT202012
    except ImportError:
        resolver = jsonschema.RefResolver(base_uri=name + ".json", referrer=root, store=loaded)
        return Validator(root, resolver=resolver)
    registry = Registry().with_resources(
        (file, Resource.from_contents(schema, default_specification=DRAFT202012))
        for file, schema in loaded.items())
    return Validator(root, registry=registry)


def faults(error, depth=0):
    where = "/".join(str(part) for part in error.absolute_path) or "(the document)"
    yield "  " * depth + where + ": " + error.message
    # A oneOf or anyOf that no branch meets: what each branch found amiss.
    if depth < 3:
        for inner in sorted(error.context, key=lambda e: list(e.absolute_path)):
            yield from faults(inner, depth + 1)


def main(arguments):
    try:
        validator = validator_for(pathlib.Path(arguments[0]), arguments[1])
    except jsonschema.SchemaError as error:
        print("a schema is no schema:", error.message)
        return 2
    failed = False
    for file in arguments[2:]:
        document = json.loads(pathlib.Path(file).read_bytes())
        for error in sorted(validator.iter_errors(document), key=lambda e: list(e.absolute_path)):
            for line in faults(error):
                print(file + ": " + line)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
