#!/usr/bin/env python3
"""Compares duplicate groups printed one path a line, groups separated by an
empty line (the layout of pelagrin-cli dups, jdupes and fdupes), with the
corpus's known answer. Exit 0 when they are equal.

usage: check_groups.py CORPUS OUTPUT_FILE LABEL
"""
import json
import os
import sys

corpus, output, label = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
tree = os.path.join(corpus, "tree") + "/"
with open(os.path.join(corpus, "answer.json")) as f:
    answer = {frozenset(g) for g in json.load(f)}
found, group = set(), []
for line in open(output, encoding="utf-8", errors="surrogateescape").read().split("\n") + [""]:
    if line.strip():
        p = os.path.abspath(line.strip())
        group.append(p[len(tree):] if p.startswith(tree) else p)
    elif group:
        found.add(frozenset(group))
        group = []
missing, extra = answer - found, found - answer
print("%s: %d groups, %d missing, %d not in the answer" % (label, len(found), len(missing), len(extra)))
for g in list(missing)[:3]:
    print("  missing:", sorted(g)[:4])
for g in list(extra)[:3]:
    print("  extra:  ", sorted(g)[:4])
sys.exit(0 if not missing and not extra else 1)
