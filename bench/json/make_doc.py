#!/usr/bin/env python3
"""Writes the benchmark's JSON document: about SIZE bytes (default 5 MiB) of
records of every JSON kind (numbers whole and not, strings with escapes and
non-ASCII letters, booleans, null, nested objects and arrays). The same
document every time."""
import json
import random
import sys

size = int(sys.argv[2]) if len(sys.argv) > 2 else 5 << 20
rng = random.Random(2101988)
words = ["alpha", "beta", "gamma", "delta", "\u00e9t\u00e9", "quote\"d", "tab\tbed", "line\nbreak", "path/to"]


def record(i):
    return {
        "id": i,
        "name": "%s %d" % (rng.choice(words), i),
        "x": round(rng.uniform(-1000, 1000), 3),
        "y": rng.random(),
        "alive": rng.random() < 0.5,
        "owner": None if i % 7 == 0 else "player%d" % (i % 13),
        "tags": [rng.randrange(100) for _ in range(rng.randrange(1, 6))],
        "stats": {"hp": rng.randrange(1, 500), "mp": rng.randrange(0, 200), "speed": rng.uniform(0, 10)},
    }


items = []
text = ""
length = 0
while length < size:
    items.append(record(len(items)))
    length += len(json.dumps(items[-1])) + 2
doc = {"version": 3, "title": "benchmark", "items": items}
with open(sys.argv[1], "w", encoding="utf-8") as out:
    json.dump(doc, out, ensure_ascii=False)
