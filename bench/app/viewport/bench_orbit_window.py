#!/usr/bin/env python3
# The program's own window as a user meets it, on a screen (run under xvfb-run with a 1600 x 1000
# screen): the time from launch until the mesh is drawn in the 3D view, then the frames seen
# while an orbit is driven by real input events (XTest: Alt + left drag, 49 moves a second),
# counted from the screen's pixels (a patch of the 3D view read every 2 ms; a frame is a change
# of the patch), not from the program's own counter.
#
# Usage: xvfb-run -a -s "-screen 0 1600x1000x24" bench_orbit_window.py PROGRAM MESH [RUNS]
# (a fresh HOME per run, so that the window has its first-start layout).
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

# The middle of the 3D view in the first-start layout of a 1600 x 1000 screen.
VIEW_X, VIEW_Y = 440, 560

x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                          ctypes.c_ulong, ctypes.c_int]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int)]


class Screen:
    def __init__(self):
        self.display = ctypes.c_void_p(x11.XOpenDisplay(None))
        if not self.display:
            sys.exit("no screen: run under xvfb-run")
        self.root = x11.XDefaultRootWindow(self.display)

    def patch(self, half):
        image = x11.XGetImage(self.display, self.root, VIEW_X - half, VIEW_Y - half, 2 * half, 2 * half,
                              0xFFFFFFFF, 2)
        contents = ctypes.cast(image, ctypes.POINTER(XImage)).contents
        data = ctypes.string_at(contents.data, contents.bytes_per_line * contents.height)
        x11.XFree(ctypes.cast(contents.data, ctypes.c_void_p))
        x11.XFree(image)
        return data

    def move(self, px, py):
        xtst.XTestFakeMotionEvent(self.display, -1, px, py, 0)
        x11.XFlush(self.display)


def wait_for_mesh(screen, start):
    """Seconds from start until the view's middle leaves the empty background and stays still."""
    seen, since = None, 0.0
    while time.time() - start < 120:
        pixels = screen.patch(4)
        if any(b > 40 for b in pixels[:3]):
            if pixels != seen:
                seen, since = pixels, time.time()
            elif time.time() - since > 0.5:
                return since - start
        time.sleep(0.005)
    return None


def orbit(screen, seconds):
    alt = x11.XKeysymToKeycode(screen.display, 0xffe9)
    screen.move(VIEW_X, VIEW_Y)
    time.sleep(0.5)
    xtst.XTestFakeKeyEvent(screen.display, alt, 1, 0)
    xtst.XTestFakeButtonEvent(screen.display, 1, 1, 0)
    x11.XFlush(screen.display)
    time.sleep(0.3)
    last = zlib.crc32(screen.patch(80))
    changes, moves = 0, 0
    start = time.time()
    next_move = start
    while time.time() - start < seconds:
        if time.time() >= next_move:
            moves += 1
            # Back and forth over 120 pixels, a little down each time.
            phase = (moves % 80) / 40.0
            screen.move(VIEW_X - 60 + int(60 * (phase if phase <= 1 else 2 - phase) * 2), VIEW_Y + moves % 20)
            next_move += 1.0 / 49
        now = zlib.crc32(screen.patch(80))
        if now != last:
            changes, last = changes + 1, now
        time.sleep(0.002)
    elapsed = time.time() - start
    xtst.XTestFakeButtonEvent(screen.display, 1, 0, 0)
    xtst.XTestFakeKeyEvent(screen.display, alt, 0, 0)
    x11.XFlush(screen.display)
    return changes / elapsed


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__ or "usage: bench_orbit_window.py PROGRAM MESH [RUNS]")
    program, mesh = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    screen = Screen()
    print("%s, %s" % (mesh, os.popen("uptime").read().strip()))
    print("  %-52s %s" % ("run", "launch to the mesh drawn   orbit, frames seen / s (goal >= 15)"))
    for run in range(runs):
        home = tempfile.mkdtemp(prefix="bench-orbit-window-")
        env = dict(os.environ, HOME=home, TALVO_UNATTENDED="1")
        start = time.time()
        app = subprocess.Popen([program, mesh], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            drawn = wait_for_mesh(screen, start)
            fps = orbit(screen, 5.0) if drawn is not None else 0.0
        finally:
            app.terminate()
            app.wait()
            shutil.rmtree(home, ignore_errors=True)
        print("  %-52s %8s s %20.1f" % (run + 1, "%.2f" % drawn if drawn is not None else "never", fps))


if __name__ == "__main__":
    main()
