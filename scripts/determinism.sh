#!/usr/bin/env bash
# Same input, same bytes: runs each road three times under different loads (calm, beside a CPU hog
# on every processor, on two processors only), replays each run's CommandLog.lua, and compares every
# saved OBJ with the first run's, byte for byte (and by the largest UV difference where they differ).
#
#   bash scripts/determinism.sh [road:mesh ...]
#
# Roads: unfold (select all islands, Unfold, Optimize, Pack with the panels' default lines) and
# unfold-watched (the same with "Prevent T. Flips" and "Overlaps" on) on the seamed meshes;
# seams (the automatic seams panel's Full AUTO sequence with its default options) on the plain
# meshes. Without arguments every row of the table: both unfold roads on seamed nefertiti-1m,
# seams on skull and nefertiti-280k, and all three on the five smaller shared meshes.
# TALVO_PROGRAM names the program to run (else build/release is built); TALVO_MESHES the shared
# meshes folder (else ../shared/meshes beside the clone); TALVO_HOGS the busy loops of the hog (else
# one per processor). Not part of CI: the large rows take minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

meshes=${TALVO_MESHES:-$root/../shared/meshes}
program=${TALVO_PROGRAM:-}
if [ -z "$program" ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVO_BUILD_APP=ON >/dev/null
  cmake --build build/release --target TalvoUV -j "$(nproc)" >/dev/null
  program=$root/build/release/app/TalvoUV
fi

if [ $# -gt 0 ]; then rows=("$@"); else
  rows=(unfold:nefertiti-1m unfold-watched:nefertiti-1m seams:skull seams:nefertiti-280k)
  for mesh in armadillo boat spot_low_resolution torus wingnut; do
    rows+=("unfold:$mesh" "unfold-watched:$mesh" "seams:$mesh")
  done
fi

work=$(mktemp -d)
hogs=()
stop_hogs() {
  for pid in "${hogs[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${hogs[@]}"; do wait "$pid" 2>/dev/null || true; done
  hogs=()
}
trap 'stop_hogs; rm -rf "$work"' EXIT

# The mesh file of a row, decompressed once into the work folder.
mesh_file() { # road mesh
  local folder=$meshes name=$2
  [ "$1" = seams ] || folder=$meshes/seamed
  local out=$work/$( [ "$1" = seams ] || echo seamed-)$name.obj
  if [ ! -f "$out" ]; then
    if [ -f "$folder/$name.obj" ]; then cp "$folder/$name.obj" "$out"
    elif [ -f "$folder/$name.obj.xz" ]; then xz -dc "$folder/$name.obj.xz" >"$out"
    else echo "no mesh $folder/$name.obj[.xz]" >&2; return 1; fi
  fi
  echo "$out"
}

# The script of a road: its lines as the panels send them, then the save.
road_script() { # road mesh-file out-file
  echo "JixSet({Path='Prefs.Log.WriteCommandLog', Value=true})"
  case $1 in
  unfold | unfold-watched)
    local switches=""
    [ "$1" = unfold-watched ] && switches="BorderIntersections=true, TriangleFlips=true, "
    echo "JixLoad({File={Path='$2', XYZUVW=true}})"
    echo "JixSelect({PrimType=\"Island\", All=true, Select=true})"
    echo "JixUnfold({PrimType=\"Island\", WorkingSet=\"Visible\", StopIfZeroMix=false, Mix=1, RoomSpace=0, MinAngle=1e-05, PreIterations=5, StopIfOutOFDomain=false, PinMapName=\"Pin\", ${switches}ProcessSelection=true})"
    echo "JixOptimize({PrimType=\"Island\", WorkingSet=\"Visible\", Mix=1, AngleDistanceMix=1, RoomSpace=0, MinAngle=1e-05, ${switches}KeepMetric=true, ProcessSelection=true, PinMapName=\"Pin\"})"
    echo "JixPack({RootGroup=\"RootGroup\", WorkingSet=\"Visible&Selected\", ProcessTileSelection=false, RecursionDepth=1, Translate=true, LayoutScalingMode=0, Scaling={Mode=2}})"
    ;;
  seams)
    echo "JixLoad({File={Path='$2', XYZ=true}})"
    echo "JixSelect({PrimType=\"Edge\", WorkingSet=\"Visible\", Select=true, ResetBefore=true, ProtectMapName=\"Protect\", FilterIslandVisible=true, Auto={Skeleton={Open=true}, HandleCutter=true, QuadLoopCutter=true, StretchLimiter={}, Quality=0.5, ReWeld={Threshold=0.01, PolyMax=30, LenghtMax=1}, StoreCoordsUVW=true, FlatteningMode=0, FlatteningUnfoldParams={StopIfZeroMix=true, BorderIntersections=true, TriangleFlips=true}}})"
    echo "JixCut({PrimType=\"Edge\", WorkingSet=\"Visible\"})"
    echo "JixLoad({Data={CoordsUVWInternalPath=\"Mesh.Tmp.AutoSelect.UVW\"}})"
    echo "JixIslandGroups({Mode=\"DistributeInTilesByBBox\", WorkingSet=\"Visible\", MergingPolicyString=\"A_ADD|AIB_ADD_A_VALUE_B|B_CLONE\"})"
    echo "JixIslandGroups({Mode=\"DistributeInTilesEvenly\", WorkingSet=\"Visible\", MergingPolicyString=\"A_ADD|AIB_ADD_A_VALUE_B|B_CLONE\", UseTileLocks=true, UseIslandLocks=true})"
    echo "JixPack({RootGroup=\"RootGroup\", WorkingSet=\"Visible\", ProcessTileSelection=false, RecursionDepth=1, Translate=true, LayoutScalingMode=0, Scaling={Mode=2}})"
    ;;
  *) echo "unknown road $1" >&2; return 1 ;;
  esac
  echo "JixSave({File={Path='$3'}})"
  echo "JixQuit()"
}

# Runs a script unattended from a fresh home (prefix: what to run the program under).
run_script() { # home script prefix...
  local home=$1 script=$2
  shift 2
  mkdir -p "$home"
  (cd "$home" && HOME=$home TALVO_UNATTENDED=1 "$@" xvfb-run -a -s "-screen 0 1600x1000x24" \
    "$program" -cfit "$script" >"$home/out.txt" 2>&1) || true
}

# "same", or the largest UV difference, of an OBJ against the first run's.
compare() { # first other
  if [ ! -s "$2" ]; then echo "no file"; return; fi
  if cmp -s "$1" "$2"; then echo "same"; return; fi
  python3 - "$1" "$2" <<'EOF'
import sys
def uvs(path):
    with open(path) as f:
        return [tuple(map(float, l.split()[1:3])) for l in f if l.startswith('vt ')]
a, b = uvs(sys.argv[1]), uvs(sys.argv[2])
if len(a) != len(b):
    print("%d/%d UVs" % (len(a), len(b)))
else:
    print("max %.2g" % max((max(abs(p[0] - q[0]), abs(p[1] - q[1])) for p, q in zip(a, b)), default=0.0))
EOF
}

printf '| road | mesh | run 2 (CPU hog) | run 3 (2 processors) | replay 1 | replay 2 | replay 3 | all |\n'
printf '|---|---|---|---|---|---|---|---|\n'
for row in "${rows[@]}"; do
  road=${row%%:*} mesh=${row#*:}
  file=$(mesh_file "$road" "$mesh")
  dir=$work/$road-$mesh
  mkdir -p "$dir"
  for k in 1 2 3; do
    road_script "$road" "$file" "$dir/run$k.obj" >"$dir/run$k.lua"
    case $k in
    1) run_script "$dir/home$k" "$dir/run$k.lua" ;;
    2)
      for _ in $(seq "${TALVO_HOGS:-$(nproc)}"); do sh -c 'while :; do :; done' & hogs+=($!); done
      run_script "$dir/home$k" "$dir/run$k.lua"
      stop_hogs
      ;;
    3) run_script "$dir/home$k" "$dir/run$k.lua" taskset -c 0,1 ;;
    esac
  done
  for k in 1 2 3; do
    # The log saves where its run saved: the replay's save goes to a file of its own.
    sed "s#$dir/run$k.obj#$dir/replay$k.obj#" "$dir/home$k/CommandLog.lua" >"$dir/replay$k.lua" 2>/dev/null || true
    run_script "$dir/replayhome$k" "$dir/replay$k.lua"
  done
  cells=()
  verdict=identical
  for other in run2 run3 replay1 replay2 replay3; do
    cell=$(compare "$dir/run1.obj" "$dir/$other.obj")
    [ "$cell" = same ] || verdict=DIFFERS
    cells+=("$cell")
  done
  [ -s "$dir/run1.obj" ] || verdict="run 1 saved nothing"
  printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$road" "$mesh" "${cells[@]}" "$verdict"
done
