"""How long a program's UI thread is unresponsive, seen from outside.

Sends _NET_WM_PING to one of its windows over and over (as a window manager
does) and times each answer: the toolkit answers pings on its UI thread, so
the longest wait is the longest freeze, to within the probe interval.
Plain libX11 through ctypes: nothing to install.
"""

import ctypes
import struct
import threading
import time

_x11 = ctypes.CDLL("libX11.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XDefaultRootWindow.restype = ctypes.c_ulong
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
_x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                            ctypes.c_void_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XPending.argtypes = [ctypes.c_void_p]
_x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

_CLIENT_MESSAGE = 33
_STRUCTURE_NOTIFY = 1 << 17
_SUBSTRUCTURE_NOTIFY = 1 << 19


class Pinger:
    """Pings `window` every `interval` s on a thread of its own."""

    def __init__(self, display, window, interval=0.005):
        self.dpy = _x11.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + display)
        self.window = window
        self.interval = interval
        self.root = _x11.XDefaultRootWindow(self.dpy)
        self.protocols = _x11.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        self.ping = _x11.XInternAtom(self.dpy, b"_NET_WM_PING", 0)
        _x11.XSelectInput(self.dpy, self.root, _STRUCTURE_NOTIFY | _SUBSTRUCTURE_NOTIFY)
        self.lock = threading.Lock()
        self.waits = []   # (sent at, seconds until the answer)
        self.stop_flag = False
        self.thread = threading.Thread(target=self.run, daemon=True)

    def start(self):
        self.thread.start()
        return self

    def stop(self):
        self.stop_flag = True
        self.thread.join()
        _x11.XCloseDisplay(self.dpy)

    def longest(self, since=0.0):
        with self.lock:
            return max([w for t, w in self.waits if t >= since], default=0.0)

    def last_answer_age(self):
        with self.lock:
            if not self.waits:
                return None
            t, w = self.waits[-1]
            return time.monotonic() - (t + w)

    def _send(self, stamp):
        ev = ctypes.create_string_buffer(192)
        # XClientMessageEvent: type, serial, send_event, display, window,
        # message_type, format, data.l[5]
        struct.pack_into("=i4xQi4xQQQi4x5q", ev, 0, _CLIENT_MESSAGE, 0, 1, 0, self.window,
                         self.protocols, 32, self.ping, stamp, self.window, 0, 0)
        _x11.XSendEvent(self.dpy, self.window, 0, 0, ev)
        _x11.XFlush(self.dpy)

    def _answered(self, stamp, deadline):
        ev = ctypes.create_string_buffer(192)
        while time.monotonic() < deadline and not self.stop_flag:
            while _x11.XPending(self.dpy):
                _x11.XNextEvent(self.dpy, ev)
                kind = struct.unpack_from("=i", ev, 0)[0]
                if kind != _CLIENT_MESSAGE:
                    continue
                data = struct.unpack_from("=5q", ev, 56)
                if data[0] == self.ping and data[1] == stamp:
                    return True
            time.sleep(0.0005)
        return False

    def run(self):
        stamp = 1
        while not self.stop_flag:
            sent = time.monotonic()
            self._send(stamp)
            if self._answered(stamp, sent + 30):
                with self.lock:
                    self.waits.append((sent, time.monotonic() - sent))
            stamp += 1
            time.sleep(self.interval)
