#!/usr/bin/env python3
"""Writes the duplicate benchmark's corpus and its known answer.

The corpus holds groups of identical files of many sizes, many same-sized
files that differ, pairs that differ only in their last byte, one group of
more than 1,000 identical small files, empty files, hard links and a symbolic
link to a folder. answer.json lists the duplicate groups (paths relative to
the corpus, each group sorted) that a correct duplicate finder reports:
empty files are never duplicates, hard links are one file, and the files
under the linked folder are unique, so seeing them twice adds no group.

usage: gen_corpus.py FOLDER [SCALE] [KIND]
  KIND 1 (default): SCALE 1.0 = about 20,000 files, 2 GB.
  KIND 2: the larger corpus, SCALE 1.0 = about 50,000 files, 2.7 GB and
  3,722 groups: 3,509 small groups of 2 to 5 files, 200 medium, 12 big, one
  group of 1,200 identical small files, same-sized files that differ, pairs
  that differ only in their last byte, hard links, 350 empty files and a
  linked folder.
"""
import json
import os
import random
import sys

root = os.path.abspath(sys.argv[1])
scale = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
kind = int(sys.argv[3]) if len(sys.argv) > 3 else 1
rng = random.Random(20261220)
groups = []
written = 0


tags = 0


def unique(size):
    """Random bytes that begin with a tag no other call gives, so that small
    files differ unless they are written as copies."""
    global tags
    tags += 1
    data = tags.to_bytes(8, "little") + rng.randbytes(max(size - 8, 0))
    return data[:size]


def n(count):
    return max(1, int(count * scale))


def put(rel, data):
    global written
    path = os.path.join(root, "tree", rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    written += len(data)
    return rel


def folder(i):
    return "d%02d/s%03d" % (i % 37, i % 211)


os.makedirs(os.path.join(root, "tree"), exist_ok=True)
counter = 0


def name(prefix):
    global counter
    counter += 1
    return "%s/%s%06d.bin" % (folder(counter), prefix, counter)


def second_kind():
    """The larger corpus: more files, more small groups, longer runs."""
    for g in range(n(3509)):
        data = unique(int(10 ** rng.uniform(0.91, 4.8)))
        groups.append(sorted(put(name("g"), data) for _ in range(rng.randint(2, 5))))
    for g in range(n(200)):
        data = unique(int(10 ** rng.uniform(4.8, 6.9)))
        groups.append(sorted(put(name("mid"), data) for _ in range(rng.randint(2, 3))))
    for g in range(max(1, n(12))):
        data = rng.randbytes(rng.randint(20, 60) << 20)
        groups.append(sorted(put(name("big"), data) for _ in range(2)))
    for p in range(n(200)):
        size = (60 << 20) + p if p < 2 else int(10 ** rng.uniform(1, 5.5))
        data = bytearray(rng.randbytes(size))
        put(name("last"), bytes(data))
        data[-1] ^= 0xFF
        put(name("last"), bytes(data))
    for size, count in ((4096, n(3000)), (100000, n(400)), (1 << 20, n(40))):
        for _ in range(count):
            put(name("same"), rng.randbytes(size))
    data = rng.randbytes(700)
    groups.append(sorted(put("many/m%05d.dat" % i, data) for i in range(max(n(1200), 1001))))
    for i in range(n(350)):
        put(name("empty"), b"")
    for i in range(n(60)):
        rel = put(name("hard"), unique(rng.randint(100, 50000)))
        os.link(os.path.join(root, "tree", rel), os.path.join(root, "tree", rel + ".link"))
    for i in range(n(31500)):
        put(name("u"), unique(int(10 ** rng.uniform(0.91, 4.5))))
    for i in range(n(100)):
        put("linked/l%04d.bin" % i, unique(rng.randint(8, 20000)))
    os.symlink("../linked", os.path.join(root, "tree", "d00", "to-linked"))


if kind == 2:
    second_kind()
# Groups of identical files, sizes from 8 bytes to about 2 MB.
for g in range(n(2000) if kind == 1 else 0):
    size = int(10 ** rng.uniform(0.91, 6.3))
    data = unique(size)
    groups.append(sorted(put(name("g"), data) for _ in range(rng.randint(2, 4))))
if kind == 1:
    # A few large groups, 20 to 60 MB.
    for g in range(n(8)):
        data = rng.randbytes(rng.randint(20, 60) << 20)
        groups.append(sorted(put(name("big"), data) for _ in range(2)))
    # Pairs that differ only in their last byte, two of them above 50 MiB.
    for p in range(n(200)):
        size = (60 << 20) + p if p < 2 else int(10 ** rng.uniform(1, 5.5))
        data = bytearray(rng.randbytes(size))
        put(name("last"), bytes(data))
        data[-1] ^= 0xFF
        put(name("last"), bytes(data))
    # Many same-sized files that differ.
    for size, count in ((4096, n(3000)), (100000, n(400)), (1 << 20, n(40))):
        for _ in range(count):
            put(name("same"), rng.randbytes(size))
    # One group of more than 1,000 identical small files.
    data = rng.randbytes(700)
    groups.append(sorted(put("many/m%05d.dat" % i, data) for i in range(max(n(1200), 1001))))
    # Empty files.
    for i in range(n(300)):
        put(name("empty"), b"")
    # Hard links: one file under two names is no duplicate.
    for i in range(n(60)):
        rel = put(name("hard"), unique(rng.randint(100, 50000)))
        os.link(os.path.join(root, "tree", rel), os.path.join(root, "tree", rel + ".link"))
    # Unique files, and a folder of unique files that a symbolic link leads to as well.
    for i in range(n(8400)):
        put(name("u"), unique(int(10 ** rng.uniform(0.91, 4.5))))
    for i in range(n(100)):
        put("linked/l%04d.bin" % i, unique(rng.randint(8, 20000)))
    os.symlink("../linked", os.path.join(root, "tree", "d00", "to-linked"))

groups.sort()
with open(os.path.join(root, "answer.json"), "w") as f:
    json.dump(groups, f)
files = sum(len(fs) for _, _, fs in os.walk(os.path.join(root, "tree")))
print("corpus: %d files, %.2f GB, %d groups" % (files, written / 1e9, len(groups)))
