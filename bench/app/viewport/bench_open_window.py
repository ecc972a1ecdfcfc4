#!/usr/bin/env python3
# Opening a mesh as a user meets it (run under xvfb-run with a 1600 x 1000 screen): for each
# program given, in turn, and each run, the program is started on the mesh with a -cfit script
# that writes a marker file as soon as it runs (the script runs once the commands queued at the
# start, the load among them, are done), then waits for a stop file. Measured per run:
#   loaded  launch to the marker, s;
#   drawn   launch to the mesh drawn in the 3D view (the view's middle leaves the background and
#           stays still for 0.5 s), s; "-" with no mesh;
#   rss     resident memory once drawn (the first paints' uploads included), MB;
#   peak    the process's peak resident memory up to then, MB.
# With several programs the runs alternate between them, and the medians are printed per program.
#
# Usage: xvfb-run -a -s "-screen 0 1600x1000x24" bench_open_window.py RUNS MESH|- PROGRAM...
# (MESH "-" starts with no mesh: the empty start; a fresh HOME per run, the first-start layout).
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_orbit_window as window  # noqa: E402


def status_mb(pid, key):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def run_once(screen, program, mesh):
    home = tempfile.mkdtemp(prefix="bench-open-window-")
    marker, stop = os.path.join(home, "loaded"), os.path.join(home, "stop")
    script = os.path.join(home, "open.lua")
    with open(script, "w") as out:
        out.write('local f = io.open("%s", "w") f:write("1") f:close()\n' % marker)
        out.write('local t = os.time()\n')
        out.write('while os.time() - t < 60 do local g = io.open("%s") if g then g:close() break end end\n' % stop)
        out.write('JixQuit()\n')
    env = dict(os.environ, HOME=home, TALVO_UNATTENDED="1")
    args = [program] + ([mesh] if mesh != "-" else []) + ["-cfit", script]
    start = time.time()
    app = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    loaded = drawn = None
    rss = peak = float("nan")
    try:
        while time.time() - start < 120 and app.poll() is None:
            if os.path.exists(marker):
                loaded = time.time() - start
                break
            time.sleep(0.002)
        if loaded is not None:
            if mesh != "-":
                drawn = window.wait_for_mesh(screen, start)
            else:
                time.sleep(0.5)
            rss, peak = status_mb(app.pid, "VmRSS"), status_mb(app.pid, "VmHWM")
        open(stop, "w").close()
        app.wait(timeout=30)
    except subprocess.TimeoutExpired:
        app.terminate()
        app.wait()
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return loaded, drawn, rss, peak


def main():
    if len(sys.argv) < 4:
        sys.exit("usage: bench_open_window.py RUNS MESH|- PROGRAM...")
    runs, mesh, programs = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    screen = window.Screen()
    print("%s, %s" % (mesh, os.popen("uptime").read().strip()))
    print("  %-4s %-40s %8s %8s %8s %8s" % ("run", "program", "loaded", "drawn", "rss MB", "peak MB"))
    results = {program: [] for program in programs}
    for run in range(runs):
        for program in programs:
            row = run_once(screen, program, mesh)
            results[program].append(row)
            text = ["%.2f" % v if v is not None else "-" for v in row[:2]] + ["%.0f" % v for v in row[2:]]
            print("  %-4d %-40s %8s %8s %8s %8s" % (run + 1, program[-40:], *text), flush=True)
    print("medians")
    for program, rows in results.items():
        columns = []
        for i in range(4):
            values = [row[i] for row in rows if row[i] is not None and row[i] == row[i]]
            columns.append(("%.2f" if i < 2 else "%.0f") % statistics.median(values) if values else "-")
        print("  %-45s %8s %8s %8s %8s" % (program[-45:], *columns))


if __name__ == "__main__":
    main()
