#!/usr/bin/env python3
"""Writes one UV island of an OBJ (v, vt, f v/vt) as an OBJ of its own, so that a fault of one
island of a large seamed mesh can be unfolded alone in seconds. The islands are the faces joined
by shared UV ids, as the import makes them; the island is picked by its triangle count. Files
ending in .xz are read and written compressed, so the result can go to bench_unfold as it is:

  extract_island.py ../shared/meshes/seamed/nefertiti-1m.obj.xz 124817 /tmp/one/island.obj.xz
  BENCH_UNFOLD_ROAD=1 build/release/bench/bench_unfold /tmp/one island
"""
import lzma
import sys


def main():
    source, triangles, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    opener = lzma.open if source.endswith(".xz") else open
    vs, vts, faces = [], [], []
    with opener(source, "rt") as f:
        for line in f:
            if line.startswith("v "):
                vs.append(line)
            elif line.startswith("vt "):
                vts.append(line)
            elif line.startswith("f "):
                corners = [c.split("/") for c in line.split()[1:]]
                faces.append([(int(c[0]) - 1, int(c[1]) - 1) for c in corners])
    parent = list(range(len(vts)))

    def find(a):
        while parent[a] != a:
            parent[a] = parent[parent[a]]
            a = parent[a]
        return a

    for face in faces:
        r = find(face[0][1])
        for _, t in face[1:]:
            s = find(t)
            if s != r:
                parent[s] = r
    counts = {}
    for face in faces:
        r = find(face[0][1])
        counts[r] = counts.get(r, 0) + len(face) - 2
    roots = [r for r, c in counts.items() if c == triangles]
    if len(roots) != 1:
        sys.exit(f"{len(roots)} islands of {triangles} triangles")
    kept = [face for face in faces if find(face[0][1]) == roots[0]]
    vmap, tmap = {}, {}
    with (lzma.open if out.endswith(".xz") else open)(out, "wt") as f:
        for face in kept:
            for v, t in face:
                if v not in vmap:
                    vmap[v] = len(vmap)
                    f.write(vs[v])
        for face in kept:
            for v, t in face:
                if t not in tmap:
                    tmap[t] = len(tmap)
                    f.write(vts[t])
        for face in kept:
            f.write("f " + " ".join(f"{vmap[v] + 1}/{tmap[t] + 1}" for v, t in face) + "\n")
    print(f"{len(kept)} faces, {len(vmap)} positions, {len(tmap)} UVs")


main()
