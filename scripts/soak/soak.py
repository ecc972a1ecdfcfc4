#!/usr/bin/env python3
"""Soak test of the program's scripting: random scripts through the remote-control file against a
loaded mesh for a number of minutes, with quits at random times.

Each session starts the program unattended on a virtual screen with the mesh and `-cf rc.lua`,
standard input a pipe that never delivers. The soak then writes one random script after another
into the remote-control file: prints of every size and floods of lines, commands with huge
arguments, failing commands and Lua errors, runaway loops and memory bombs that the caps end,
reads of standard input, C-level loops and finalizers; now and then it quits the session, by a
script (JixQuit) or by closing the window while a script runs, and starts the next one.

Checked: no session ends by a signal, a sanitizer report or a hang; the process's resident
memory stays under the limit (default 2 GB); the last session saves the loaded mesh, and the saved
file holds the same vertices, UVs and faces as the mesh that was loaded.

Usage: soak.py --program build/release/app/TalvoUV --mesh mesh.obj [--minutes 30] [--seed N]
"""

import argparse
import math
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

LIMIT_BYTES = 2 << 30


def log(text):
    print(time.strftime("%H:%M:%S ") + text, flush=True)


# --- the random scripts

def lua_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def random_script(rng, marker):
    """A random script and what it is (for the log). Every script ends by writing `marker`, when it
    gets that far, so that the soak knows the program took it."""
    size = 10 ** rng.randint(0, 7)
    kinds = [
        ("print", "print(string.rep('p', %d))" % size),
        ("print flood", "for i = 1, %d do print('flood ' .. i .. string.rep('.', %d)) end"
         % (rng.choice([1000, 20000, 200000]), rng.randint(0, 200))),
        ("print numbers", "for i = 1, 1000 do print(i * 1.5) end print(nil) print({})"),
        ("set huge value", "JixSet({Path = 'Vars.Soak.Value', Value = string.rep('v', %d)})" % size),
        ("set huge table", "local t = {} for i = 1, %d do t['k' .. i] = string.rep('x', %d) end "
         "JixSet({Path = 'Vars.Soak.Table', Value = t})" % (rng.randint(1, 2000), rng.randint(1, 5000))),
        ("get", "local v = JixGet('Prefs.UndoHistorySize') print('undo ' .. tostring(v))"),
        ("get huge path", "pcall(JixGet, string.rep('Lib.', %d))" % rng.randint(1, 100000)),
        ("failed load", "local ok, m = pcall(JixLoad, {File = {Path = '/nonexistent/' .. string.rep('n', %d) .. "
         "'.obj', XYZ = true}}) print('load ' .. tostring(ok))" % rng.randint(1, 5000)),
        ("failed save", "local ok = pcall(JixSave, {File = {Path = '/nonexistent/dir/out.obj'}}) "
         "print('save ' .. tostring(ok))"),
        ("bad parameter", "pcall(JixSet, {Nonsense = string.rep('z', %d)})" % size),
        ("lua error", "error('soak error ' .. string.rep('e', %d))" % rng.randint(0, 100000)),
        ("runaway loop", "local i = 0 while true do i = i + 1 end"),
        ("memory bomb", "local t = {} for i = 1, 1e9 do t[i] = tostring(i) .. 'x' end"),
        ("string growth", "local s = 'x' while true do s = s .. s end"),
        ("string.rep", "for i = 1, 1e9 do string.rep('', 2147483647) end"),
        ("string.rep long", "local s = string.rep('ab', 2e8, ',') print(#s)"),
        ("finalizer", "setmetatable({}, {__gc = function() while true do end end})"),
        ("read stdin", "print(tostring(io.read()))"),
        ("pattern", "string.find(string.rep('a', 1e6), string.rep('a*', 30) .. 'b')"),
        ("coroutines", "for i = 1, 1000 do coroutine.wrap(function() print(i) end)() end"),
    ]
    name, body = rng.choice(kinds)
    script = body + "\nlocal f = io.open(%s, 'w') if f then f:write('done') f:close() end\n" % lua_string(marker)
    return name, script


def write_script(path, text):
    """Writes the file as a whole (a new inode), readable only by us, as the watcher asks."""
    temporary = path + ".tmp"
    with open(temporary, "w") as handle:
        handle.write(text)
    os.chmod(temporary, 0o600)
    os.replace(temporary, path)


# --- the program

class CSession:
    def __init__(self, program, mesh, home, display, cap):
        self.home = home
        self.rc = os.path.join(home, "rc.lua")
        write_script(self.rc, "-- nothing yet\n")
        self.read_end, self.write_end = os.pipe()
        environment = dict(os.environ, HOME=home, DISPLAY=display, TALVO_UNATTENDED="1",
                           TALVO_SCRIPT_INSTRUCTION_CAP=str(cap))
        self.errors = open(os.path.join(home, "stderr.txt"), "wb")
        self.process = subprocess.Popen([program, mesh, "-cf", self.rc], stdin=self.read_end,
                                        stdout=subprocess.DEVNULL, stderr=self.errors, env=environment,
                                        cwd=home)
        os.close(self.read_end)
        self.peak = 0

    def sample(self):
        """The peak resident size so far, from the kernel's own high-water mark."""
        try:
            with open("/proc/%d/status" % self.process.pid) as status:
                for line in status:
                    if line.startswith("VmHWM:"):
                        self.peak = max(self.peak, int(line.split()[1]) * 1024)
        except OSError:
            pass
        return self.peak

    def alive(self):
        return self.process.poll() is None

    def wait(self, seconds):
        end = time.time() + seconds
        while time.time() < end:
            self.sample()
            if not self.alive():
                return True
            time.sleep(0.1)
        return not self.alive()

    def run(self, script, seconds, marker=None, rewrite=None):
        """Writes the script and waits until it has written its marker (or the time is up). With
        `rewrite`, writes it again every that many seconds: the watcher takes the file it first sees
        as the one already there, and runs only what changes after it."""
        if marker is not None and os.path.exists(marker):
            os.remove(marker)
        write_script(self.rc, script)
        end = time.time() + seconds
        written = time.time()
        while time.time() < end and self.alive():
            self.sample()
            if marker is not None and os.path.exists(marker):
                return True
            if rewrite is not None and time.time() - written > rewrite:
                write_script(self.rc, script + "-- %f\n" % time.time())
                written = time.time()
            time.sleep(0.05)
        return False

    def kill(self):
        if self.alive():
            self.process.kill()
            self.process.wait()

    def finish(self):
        os.close(self.write_end)
        self.errors.close()
        with open(os.path.join(self.home, "stderr.txt"), "rb") as handle:
            return handle.read().decode("utf-8", "replace")


def failure_in(errors, code):
    """Why a session's end is a failure, or None."""
    if code is not None and code < 0:
        return "ended by signal %d" % -code
    for sign in ("AddressSanitizer", "LeakSanitizer", "runtime error:", "terminate called", "Aborted",
                 "Segmentation fault", "Internal error"):
        if sign in errors:
            return "its standard error holds '%s'" % sign
    return None


# --- the mesh check

def read_obj(path):
    vertices, uvs, faces = [], [], 0
    with open(path) as handle:
        for line in handle:
            parts = line.split()
            if not parts:
                continue
            if parts[0] == "v":
                vertices.append(tuple(float(x) for x in parts[1:4]))
            elif parts[0] == "vt":
                uvs.append(tuple(float(x) for x in parts[1:3]))
            elif parts[0] == "f":
                faces += 1
    return vertices, uvs, faces


def same_points(a, b):
    if len(a) != len(b):
        return False
    ordered_a, ordered_b = sorted(a), sorted(b)
    for p, q in zip(ordered_a, ordered_b):
        for x, y in zip(p, q):
            if not math.isclose(x, y, rel_tol=1e-5, abs_tol=1e-6):
                return False
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--mesh", required=True)
    parser.add_argument("--minutes", type=float, default=30.0)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--xclose", required=True, help="the helper that closes a window by its title")
    parser.add_argument("--display", required=True)
    parser.add_argument("--cap", type=int, default=200000000, help="the lowered instruction cap of the scripts")
    arguments = parser.parse_args()
    # Each session runs in a folder of its own.
    arguments.program = os.path.abspath(arguments.program)
    arguments.mesh = os.path.abspath(arguments.mesh)
    arguments.xclose = os.path.abspath(arguments.xclose)

    seed = arguments.seed if arguments.seed is not None else int(time.time())
    rng = random.Random(seed)
    log("seed %d, %.1f minutes, program %s, mesh %s" % (seed, arguments.minutes, arguments.program, arguments.mesh))
    work = tempfile.mkdtemp(prefix="talvo-soak-")
    end = time.time() + arguments.minutes * 60
    failures = []
    peak = 0
    sessions = scripts = 0
    kinds = {}

    def start():
        home = tempfile.mkdtemp(dir=work)
        session = CSession(arguments.program, arguments.mesh, home, arguments.display, arguments.cap)
        marker = os.path.join(home, "ready")
        # The first script runs once the program is up with its mesh.
        if not session.run("local f = io.open(%s, 'w') f:write('ready') f:close()\n" % lua_string(marker), 120,
                           marker, rewrite=3):
            failures.append("session %s did not start (alive: %s)" % (home, session.alive()))
        return session

    def end_session(session, how):
        nonlocal peak
        ended = session.wait(20)
        if not ended:
            session.errors.flush()
            with open(os.path.join(session.home, "stderr.txt"), "rb") as handle:
                asked = b"Save changes before quit ?" in handle.read()
            # Unattended, the question about unsaved work answers Cancel: the window stays. A
            # script's quit does not ask; it runs once the script before it has ended (a read
            # waiting for input gets a line).
            how += ", kept for unsaved work" if asked else ", still open"
            how += ", then JixQuit"
            try:
                os.write(session.write_end, b"quit input\n")
            except OSError:
                pass
            session.run("JixQuit()\n", 60, rewrite=3)
            ended = session.wait(30)
        if not ended:
            failures.append("%s: the program did not end within 30 s after %s" % (session.home, how))
            session.kill()
        errors = session.finish()
        if "did not stop within" in errors:
            log("note: a script did not stop within the quit's wait; the program quit without it")
        reason = failure_in(errors, session.process.returncode)
        if reason:
            failures.append("%s: after %s the program %s" % (session.home, how, reason))
        peak = max(peak, session.peak)
        log("session ended (%s), status %s, peak %.0f MB" % (how, session.process.returncode, session.peak / 2**20))
        # The command log of a session holds every huge argument: a session that went well goes.
        if not any(failure.startswith(session.home) for failure in failures) and how != "the final save":
            shutil.rmtree(session.home, ignore_errors=True)

    session = start()
    sessions += 1
    while time.time() < end and len(failures) < 5:
        session.sample()
        if session.peak > LIMIT_BYTES:
            failures.append("%s: peak memory %.0f MB" % (session.home, session.peak / 2**20))
        if not session.alive():
            end_session(session, "an unexpected end")
            session = start()
            sessions += 1
            continue
        roll = rng.random()
        if roll < 0.03:
            # A quit by script, or the window closed while a script may still run.
            if rng.random() < 0.5:
                # A script's quit runs once the script before it has ended (a flood of lines takes a
                # while to show; a read waiting for input gets a line).
                try:
                    os.write(session.write_end, b"quit input\n")
                except OSError:
                    pass
                session.run("JixQuit()\n", 150, rewrite=2)
                how = "JixQuit"
            else:
                name, script = random_script(rng, os.path.join(session.home, "never"))
                session.run(script, 0)
                time.sleep(rng.uniform(0, 3))
                subprocess.run([arguments.xclose, "TalvoUV"], env=dict(os.environ, DISPLAY=arguments.display))
                how = "a window close during '%s'" % name
            end_session(session, how)
            session = start()
            sessions += 1
            continue
        # Now and then a line on standard input, so that a script waiting for one goes on.
        if rng.random() < 0.2:
            try:
                os.write(session.write_end, b"soak input\n")
            except OSError:
                pass
        marker = os.path.join(session.home, "done")
        name, script = random_script(rng, marker)
        kinds[name] = kinds.get(name, 0) + 1
        scripts += 1
        # Not every script is waited for: the next one may come while it still runs.
        session.run(script, rng.choice([0.2, 1, 5]), marker)

    # The last session saves the mesh it loaded.
    if not session.alive():
        session = start()
        sessions += 1
    saved = os.path.join(session.home, "saved.obj")
    marker = os.path.join(session.home, "saved")
    time.sleep(1)
    # Written again until it runs: a script still running keeps the watcher busy.
    took = session.run("JixSave({File = {Path = %s}})\nlocal f = io.open(%s, 'w') f:write('saved') f:close()\n"
                       % (lua_string(saved), lua_string(marker)), 180, marker, rewrite=5)
    session.run("JixQuit()\n", 60, rewrite=2)
    end_session(session, "the final save")
    if not took or not os.path.exists(saved):
        failures.append("the final save did not happen")
    else:
        original, written = read_obj(arguments.mesh), read_obj(saved)
        if not same_points(original[0], written[0]):
            failures.append("the saved mesh's vertices differ (%d, %d)" % (len(original[0]), len(written[0])))
        if not same_points(original[1], written[1]):
            failures.append("the saved mesh's UVs differ (%d, %d)" % (len(original[1]), len(written[1])))
        if original[2] != written[2]:
            failures.append("the saved mesh's faces differ (%d, %d)" % (original[2], written[2]))

    log("%d sessions, %d scripts, peak memory %.0f MB (limit %.0f MB)" % (sessions, scripts, peak / 2**20,
                                                                        LIMIT_BYTES / 2**20))
    log("scripts by kind: " + ", ".join("%s %d" % item for item in sorted(kinds.items())))
    if failures:
        for failure in failures:
            log("FAILED: " + failure)
        log("kept for a look: " + work)
        return 1
    shutil.rmtree(work, ignore_errors=True)
    log("PASSED")
    return 0


if __name__ == "__main__":
    sys.exit(main())
