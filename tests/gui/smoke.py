#!/usr/bin/env python3
"""Smoke checks of the real program in a real window.

Starts a private virtual display (Xvfb), a tray host (wmdocker, an XEmbed
tray; or for the StatusNotifier checks sni_watcher.py on the session bus,
which CTest makes a private one with dbus-run-session; or none at all), the
demo content server on the ports the build was configured for (not for the
check of the error page), and then build/bin/resourcebox. The program needs
a build with the test hook (RB_TEST_HOOKS=ON). The program's state is read through its test hook:
the file .rb-dump-request.<pid> in the program's directory asks it to write
.rb-dump.<pid>.txt there (see host/qt/qt_host.h). The pointer and keyboard
are driven with xdotool at the screen places the dump reports. A stand-in
xdg-open records the addresses the program hands to the desktop.

  smoke.py --build-dir BUILD --check NAME [--keep DIR]

Each check is one function below (CHECKS); every check starts a fresh
program and ends it through its own tray menu. Exit status 0: passed,
1: failed, 77: skipped (a tool or the ports are missing).
"""

import argparse
import http.client
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

SKIP = 77
MAIN_TITLE = "Kovrin宝盒 V1.0"
ABOUT_TITLE = "关于作者"
# Debian's python3 with its python3-gi, whichever python3 runs this script.
SYSTEM_PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable


class Skip(Exception):
    pass


class Failure(Exception):
    pass


def log(msg):
    print("smoke: " + msg, flush=True)


def wait_until(what, predicate, timeout=20.0, step=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(step)


# ---- the dump --------------------------------------------------------------

ATTR = re.compile(r'(\w+)=("(?:[^"\\]|\\.)*"|\S+)')


def parse_attrs(text):
    attrs = {}
    for key, value in ATTR.findall(text):
        if value.startswith('"'):
            value = value[1:-1]
        attrs[key] = value
    return attrs


def rect_centre(value):
    x, y, w, h = (int(v) for v in value.split(","))
    return x + w // 2, y + h // 2


class Dump:
    """The program's state as the test hook wrote it."""

    def __init__(self, text):
        self.text = text
        self.windows = {}    # name -> attrs
        self.controls = {}   # "Window/control" -> attrs (+ "rows", "items", "buttons")
        self.menus = {}      # "Window/menu" -> {"open": bool, "items": {text: attrs}}
        self.tray = {}
        self.tray_message = {}  # the latest tray notice, with its balloon's screen place
        self.tooltip = None
        self.boxes = []      # message boxes: attrs + "buttons": {text: attrs}
        current = None
        for line in text.splitlines():
            if line.startswith("window "):
                name, rest = line[7:].split(" ", 1)
                self.windows[name] = parse_attrs(rest)
            elif line.startswith("control "):
                name, rest = line[8:].split(" ", 1)
                current = parse_attrs(rest)
                current.update(rows=[], items=[], buttons=[])
                self.controls[name] = current
            elif line.startswith("menu "):
                name, rest = line[5:].split(" ", 1)
                attrs = parse_attrs(rest)
                current = {"open": attrs.get("open") == "1", "screen": attrs.get("screen"),
                           "items": {}}
                self.menus[name] = current
            elif line.startswith("tray "):
                self.tray = parse_attrs(line[5:])
            elif line.startswith("traymessage "):
                self.tray_message = parse_attrs(line[12:])
            elif line.startswith("tooltip "):
                self.tooltip = parse_attrs(line[8:]).get("text")
            elif line.startswith("messagebox "):
                current = parse_attrs(line[11:])
                current["buttons"] = {}
                self.boxes.append(current)
            elif line.startswith("  row ") and current is not None:
                m = re.match(r"  row (\d+)( selected)? \|(.*)\|(?: screen=(\S+))?$", line)
                if m:
                    current["rows"].append({"cells": m.group(3).split("|"),
                                            "selected": bool(m.group(2)),
                                            "screen": m.group(4)})
            elif line.startswith("  item ") and current is not None:
                if "open" in current:  # a menu item
                    m = re.match(r'  item "(.*?)" (.*)$', line)
                    if m:
                        current["items"][m.group(1)] = parse_attrs(m.group(2))
                else:  # a tree item
                    attrs = parse_attrs(line[7:].split(" ", 1)[1])
                    current["items"].append(attrs)
            elif line.startswith("  button ") and current is not None:
                if "title" in current:  # a message box button
                    m = re.match(r'  button "(.*?)" (.*)$', line)
                    if m:
                        current["buttons"][m.group(1)] = parse_attrs(m.group(2))
                else:
                    current["buttons"].append(parse_attrs(line[9:].split(" ", 1)[1]))

    def control(self, name):
        if name not in self.controls:
            raise Failure("no control " + name + " in the dump")
        return self.controls[name]


# ---- the session -----------------------------------------------------------

class Session:
    """Display, tray host, content server and the program, all ours."""

    def __init__(self, build_dir, keep_dir):
        self.build = os.path.abspath(build_dir)
        self.repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        self.program = os.path.join(self.build, "bin", "resourcebox")
        self.bin_dir = os.path.dirname(self.program)
        self.keep_dir = keep_dir
        self.tmp = tempfile.mkdtemp(prefix="rb-gui-")
        os.chmod(self.tmp, 0o700)
        self.procs = []      # (name, Popen), stopped newest first
        self.server_dir = None
        self.env = None
        self.prog = None
        self.started_at = None
        self.shown_after = None
        self.resource_before = None
        self.serve_args = []  # more options for demo/serve.sh (e.g. a rate)
        self.tray = "xembed"  # the tray host: "xembed", "sni" or "none"
        self.serve = True     # start the content server
        self.sni_items = None  # file of the items registered with our watcher
        self.record_edit = None  # edits update.txt before the program starts

    # -- set-up --------------------------------------------------------------

    def start(self):
        tools = ["Xvfb", "xdotool", "import"]
        if self.tray == "xembed":
            tools.append("wmdocker")
        if self.tray == "sni":
            tools.append("dbus-send")
            if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
                raise Skip("no session bus (run under dbus-run-session)")
            if subprocess.run([SYSTEM_PYTHON, "-c", "import gi"],
                              capture_output=True).returncode != 0:
                raise Skip("python3-gi is not installed")
        for tool in tools:
            if shutil.which(tool) is None:
                raise Skip(tool + " is not installed")
        if not os.access(self.program, os.X_OK):
            raise Skip("no program at " + self.program)
        self.start_display()
        if self.tray == "xembed":
            self.start_tray_host()
        elif self.tray == "sni":
            self.start_sni_host()
        if self.serve:
            self.start_content_server()
            if self.record_edit:
                edit_update_record(self, self.record_edit)
        else:
            for port in self.ports():
                with socket.socket() as sock:
                    if sock.connect_ex(("127.0.0.1", port)) == 0:
                        raise Skip("port %d is served by someone else" % port)
        self.launch_program()

    def try_display(self, number):
        """Starts Xvfb on :number; the display number once it is ready, else None."""
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", ":%d" % number, "-displayfd", str(write_fd), "-screen", "0",
             "1280x800x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        ready = b""
        deadline = time.monotonic() + 15
        while not ready.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_fd, 16)
            if not chunk:  # Xvfb ended: the display is taken
                break
            ready += chunk
        os.close(read_fd)
        if ready.strip():
            self.procs.append(("Xvfb", xvfb))
            return ready.decode().strip()
        if xvfb.poll() is None:
            xvfb.kill()
        xvfb.wait()
        return None

    def start_display(self):
        # The first free display from :90 on; Xvfb itself refuses a taken one.
        for number in range(90, 200):
            found = self.try_display(number)
            if found:
                break
        else:
            raise Failure("no free display between :90 and :199")
        display = ":" + found
        runtime = os.path.join(self.tmp, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ)
        env.update({
            "DISPLAY": display,
            "XDG_RUNTIME_DIR": runtime,
            # The program's own files (download list, browser profile) go
            # into the test's folder, not the user's.
            "XDG_CONFIG_HOME": os.path.join(self.tmp, "config"),
            "XDG_DATA_HOME": os.path.join(self.tmp, "data"),
            "XDG_CACHE_HOME": os.path.join(self.tmp, "cache"),
            "LANG": "C.UTF-8",
        })
        env.pop("WAYLAND_DISPLAY", None)
        # Addresses opened on the desktop are written down, not opened.
        tools = os.path.join(self.tmp, "tools")
        os.mkdir(tools)
        self.opened_log = os.path.join(self.tmp, "opened.txt")
        # Its exit status comes from the file xdg-open-status (0 without):
        # 3 is the opener's "no program for this".
        self.opener_status = os.path.join(self.tmp, "xdg-open-status")
        with open(os.path.join(tools, "xdg-open"), "w") as f:
            f.write('#!/bin/sh\nprintf \'%%s\\n\' "$*" >> "%s"\n'
                    'exit $(cat "%s" 2>/dev/null || echo 0)\n'
                    % (self.opened_log, self.opener_status))
        os.chmod(os.path.join(tools, "xdg-open"), 0o755)
        env["PATH"] = tools + os.pathsep + env.get("PATH", "")
        self.env = env
        log("display " + display)

    def start_tray_host(self):
        dock = subprocess.Popen(["wmdocker", "-iconsize", "32"], env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(("wmdocker", dock))
        window = wait_until("the tray host's window",
                            lambda: self.xdotool("search", "--name", "^Docker$", check=False),
                            timeout=10)
        # Without a window manager the tray host's window stays unmapped.
        self.xdotool("windowmap", window.split()[0])

    def start_sni_host(self):
        self.sni_items = os.path.join(self.tmp, "sni-items.txt")
        watcher = subprocess.Popen(
            [SYSTEM_PYTHON, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                         "sni_watcher.py"), self.sni_items],
            env=self.env, stdout=subprocess.DEVNULL)
        self.procs.append(("sni_watcher", watcher))
        # The file appears once the watcher owns its name.
        wait_until("the StatusNotifier watcher", lambda: watcher.poll() is not None
                   or os.path.exists(self.sni_items), timeout=10)
        if watcher.poll() is not None:
            raise Failure("the StatusNotifier watcher ended (status %s)" % watcher.returncode)

    def sni_item(self):
        """Bus name of the program's StatusNotifier item."""
        def registered():
            with open(self.sni_items) as f:
                names = f.read().split()
            return names[-1] if names else None
        return wait_until("the tray item to register", registered, timeout=20)

    def sni_call(self, method):
        """Calls a method of the tray item as a StatusNotifier panel does."""
        subprocess.run(["dbus-send", "--session", "--type=method_call",
                        "--dest=" + self.sni_item(), "/StatusNotifierItem",
                        "org.kde.StatusNotifierItem." + method, "int32:600", "int32:400"],
                       env=self.env, check=True)

    def ports(self):
        cache = os.path.join(self.build, "CMakeCache.txt")
        urls = {}
        with open(cache, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = re.match(r"(RB_\w+_BASE_URL):\w+=(.*)$", line.strip())
                if m:
                    urls[m.group(1)] = m.group(2)
        ports = []
        for var in ("RB_CONTENT_BASE_URL", "RB_COMMUNITY_BASE_URL", "RB_FORUM_BASE_URL",
                    "RB_TASK_PAGE_BASE_URL"):
            m = re.match(r"^http://127\.0\.0\.1:(\d+)/$", urls.get(var, ""))
            if not m:
                raise Skip(var + " is not a loopback demo address: " + urls.get(var, "?"))
            ports.append(int(m.group(1)))
        return ports

    def start_content_server(self):
        ports = self.ports()
        for port in ports:
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", port)) == 0:
                    raise Skip("port %d is already served by someone else" % port)
        serve = os.path.join(self.repo, "demo", "serve.sh")
        if not os.access(serve, os.X_OK) or shutil.which("lighttpd") is None:
            raise Skip("the demo content server (demo/serve.sh, lighttpd) is missing")
        self.server_dir = os.path.join(self.tmp, "site")
        subprocess.run([serve, "start", "--dir", self.server_dir,
                        "--ports", ",".join(str(p) for p in ports)] + self.serve_args,
                       check=True, stdout=subprocess.DEVNULL)
        log("content server on ports " + ",".join(str(p) for p in ports))

    def launch_program(self):
        self.resource_before = set(self.resource_files())
        self.bin_before = set(os.listdir(self.bin_dir))
        self.output = open(os.path.join(self.tmp, "program.log"), "wb")
        self.prog, self.shown_after = self.start_until_shown(
            [self.program], MAIN_TITLE, "the main window",
            stdout=self.output, stderr=subprocess.STDOUT)
        self.procs.append(("resourcebox", self.prog))
        if self.prog.poll() is not None:
            raise Failure("the program ended at start (status %s)" % self.prog.returncode)
        log("main window shown after %.2f s" % self.shown_after)

    def start_until_shown(self, argv, title, what, **popen_args):
        """Starts argv and waits until its window titled `title` is on screen
        (or the process ends): the process and the seconds that took. Timed
        by the map watcher of the build when there is one (the X server's own
        map event), else by looking every 20 ms."""
        watcher = os.path.join(self.build, "bench", "rb_map_watch")
        watch = None
        if os.access(watcher, os.X_OK):
            watch = subprocess.Popen([watcher, title, "60"], env=self.env, text=True,
                                     stdout=subprocess.PIPE)
            if watch.stdout.readline().strip() != "ready":
                watch.wait()
                watch = None
        started = time.monotonic()
        proc = subprocess.Popen(argv, env=self.env, cwd=self.tmp, **popen_args)
        self.started_at = started
        try:
            if watch:
                deadline = started + 60
                while time.monotonic() < deadline:
                    if select.select([watch.stdout], [], [], 0.1)[0]:
                        mapped = watch.stdout.readline().split()[:1]
                        watch.wait()
                        if mapped:
                            return proc, float(mapped[0]) - started
                        break
                    if proc.poll() is not None:
                        break
                watch.kill()
                watch.wait()
            wait_until(what, lambda: proc.poll() is not None or self.xdotool(
                "search", "--onlyvisible", "--name", "^" + re.escape(title) + "$",
                check=False), timeout=60, step=0.02)
        except BaseException:
            proc.kill()
            proc.wait()
            raise
        return proc, time.monotonic() - started

    # -- tools ---------------------------------------------------------------

    def xdotool(self, *args, check=True):
        r = subprocess.run(["xdotool"] + list(args), env=self.env, capture_output=True,
                           text=True)
        if check and r.returncode != 0:
            raise Failure("xdotool %s failed: %s" % (" ".join(args), r.stderr.strip()))
        return r.stdout.strip() if r.returncode == 0 else ""

    def opened(self):
        """Addresses the program has opened on the desktop so far."""
        try:
            with open(self.opened_log, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def dump(self, pid=None):
        pid = pid or self.prog.pid
        request = os.path.join(self.bin_dir, ".rb-dump-request.%d" % pid)
        result = os.path.join(self.bin_dir, ".rb-dump.%d.txt" % pid)
        try:
            os.remove(result)
        except FileNotFoundError:
            pass
        open(request, "w").close()
        wait_until("the state dump", lambda: not os.path.exists(request) and os.path.exists(result),
                   timeout=10, step=0.05)
        with open(result, encoding="utf-8") as f:
            text = f.read()
        os.remove(result)
        return Dump(text)

    def wait_dump(self, what, predicate, timeout=20.0, pid=None):
        """The first dump for which predicate(dump) holds."""
        last = [None]

        def probe():
            last[0] = self.dump(pid)
            return predicate(last[0])
        try:
            wait_until(what, probe, timeout=timeout, step=0.2)
        except Failure:
            if last[0] is not None:
                self.save_text("last-dump.txt", last[0].text)
            raise
        return last[0]

    def click(self, x, y, button=1, repeat=1):
        args = ["mousemove", str(x), str(y), "click"]
        if repeat > 1:
            args += ["--repeat", str(repeat), "--delay", "80"]
        self.xdotool(*(args + [str(button)]))

    def click_at(self, screen, button=1, repeat=1):
        x, y = rect_centre(screen)
        self.click(x, y, button, repeat)

    def screenshot(self, name):
        path = os.path.join(self.keep_dir or self.tmp, name)
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True)
        log("screenshot " + path)
        return path

    def save_text(self, name, text):
        path = os.path.join(self.keep_dir or self.tmp, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        log("wrote " + path)

    def resource_files(self):
        folder = os.path.join(self.bin_dir, "Kovrin宝盒资源")
        return os.listdir(folder) if os.path.isdir(folder) else []

    # -- ending --------------------------------------------------------------

    def open_tray_menu(self):
        """Opens the tray menu as the tray host does; the dump with it open."""
        d = self.dump()
        if self.tray == "sni":
            # The panel asks for the menu; it opens at the pointer.
            self.xdotool("mousemove", "1200", "700")
            self.sni_call("ContextMenu")
        else:
            if d.tray.get("visible") != "1" or "screen" not in d.tray:
                raise Failure("no tray icon to open the menu of: " + str(d.tray))
            self.click_at(d.tray["screen"], button=3)
        return self.wait_dump("the tray menu", lambda d: d.menus["MainWindow/TrayMenu"]["open"])

    def quit_through_tray(self):
        """Ends the program with the tray menu's "退出程序"."""
        d = self.open_tray_menu()
        item = d.menus["MainWindow/TrayMenu"]["items"]["退出程序"]
        self.click_at(item["screen"])
        self.expect_clean_end("退出程序")

    def expect_clean_end(self, what):
        try:
            code = self.prog.wait(timeout=15)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end after " + what)
        if code != 0:
            raise Failure("the program ended with status %d" % code)
        # The browser's helper processes end with it.
        leftovers = wait_until_gone(self.prog.pid)
        if leftovers:
            raise Failure("processes left behind: " + ", ".join(leftovers))
        log("program ended with status 0")

    def stop(self):
        for name, proc in reversed(self.procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        if self.server_dir:
            subprocess.run([os.path.join(self.repo, "demo", "serve.sh"), "stop", "--dir",
                            self.server_dir], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        # Files this run left beside the program: packages, an updater's
        # download, answered or unanswered dump requests.
        if self.resource_before is not None:
            for name in set(os.listdir(self.bin_dir)) - self.bin_before:
                path = os.path.join(self.bin_dir, name)
                if os.path.isfile(path):
                    try:
                        os.remove(path)
                    except OSError:
                        pass
            folder = os.path.join(self.bin_dir, "Kovrin宝盒资源")
            for name in set(self.resource_files()) - self.resource_before:
                try:
                    os.remove(os.path.join(folder, name))
                except OSError:
                    pass
        if self.prog is not None:
            self.output.close()
            with open(os.path.join(self.tmp, "program.log"), encoding="utf-8",
                      errors="replace") as f:
                output = f.read()
            if self.keep_dir:
                self.save_text("program.log", output)
        shutil.rmtree(self.tmp, ignore_errors=True)


def wait_until_gone(pid, timeout=10.0):
    """Names of processes whose parent is (or was) pid, still there after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        left = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
            except OSError:
                continue
            fields = stat[stat.rfind(")") + 2:].split()
            if len(fields) > 1 and int(fields[1]) == pid:
                left.append(stat[stat.find("(") + 1:stat.rfind(")")])
        if not left or time.monotonic() > deadline:
            return left
        time.sleep(0.2)


# ---- the checks ------------------------------------------------------------

def check_startup(s):
    """The main window opens with its title, layout and tray icon; it ends cleanly."""
    title = s.xdotool("getwindowname", s.xdotool(
        "search", "--onlyvisible", "--name", "^" + re.escape(MAIN_TITLE) + "$").split()[0])
    if title != MAIN_TITLE:
        raise Failure("window title is %r" % title)
    d = s.wait_dump("the tray icon", lambda d: d.tray.get("visible") == "1"
                    and d.tray.get("available") == "1")
    if d.tray.get("tip") != "Kovrin宝盒 V2.0":
        raise Failure("tray tip is %r" % d.tray.get("tip"))
    main = d.windows["MainWindow"]
    if main["visible"] != "1" or not main["bounds"].endswith(",860,540"):
        raise Failure("main window: " + str(main))
    expect = {
        "MainWindow/透明标签1": ("18,6,224,24", "1"),
        "MainWindow/工具条1": ("11,38,592,89", "1"),
        "MainWindow/选择夹1": ("7,133,847,385", "1"),
        "MainWindow/超级列表框2": ("176,4,666,373", "1"),
        "MainWindow/进度条1": ("442,521,179,16", "0"),
        "MainWindow/编辑框2": ("448,8,133,25", "0"),
        "MainWindow/图形按钮2": ("830,1,29,18", "1"),
    }
    for name, (rect, visible) in expect.items():
        c = d.control(name)
        if c.get("rect") != rect or c.get("visible") != visible:
            raise Failure("%s: rect %s visible %s" % (name, c.get("rect"), c.get("visible")))
    if d.control("MainWindow/图形按钮4").get("enabled") != "0":
        raise Failure("the maximise button is enabled")
    toolbar = d.control("MainWindow/工具条1")
    if toolbar.get("checked") != "0" or len(toolbar["buttons"]) != 8:
        raise Failure("toolbar: " + str(toolbar))
    task = d.menus["MainWindow/TaskMenu"]["items"]
    enabled = {k: v["enabled"] for k, v in task.items()}
    if enabled != {"开始任务": "1", "继续任务": "0", "暂停任务": "0", "全部任务下载": "1",
                   "强行停止任务": "0"}:
        raise Failure("TaskMenu states: " + str(enabled))
    # The community home page waits in the browser box, whose page is not
    # on view: the web engine is not loaded yet.
    browser = d.control("MainWindow/超文本浏览框1")
    if not browser.get("url", "").endswith("/ekovrin/"):
        raise Failure("browser box shows %r" % browser.get("url"))
    with open("/proc/%d/maps" % s.prog.pid) as f:
        if "WebEngine" in f.read():
            raise Failure("the web engine was loaded with no page on view")
    time.sleep(1.0)
    s.screenshot("gui-main-window.png")
    s.quit_through_tray()


def open_catalog(s, group_index, item_index):
    """Expands a group of the category tree and double-clicks one of its catalogs."""
    d = s.dump()
    tree = d.control("MainWindow/树型框1")
    s.click_at(tree["items"][group_index]["screen"], repeat=2)
    d = s.wait_dump("the group to expand", lambda d: d.control("MainWindow/树型框1")["items"]
                    [group_index].get("expanded") == "1")
    s.click_at(d.control("MainWindow/树型框1")["items"][item_index]["screen"], repeat=2)
    return s.wait_dump("catalog rows", lambda d: d.control("MainWindow/超级列表框1")["rows"])


def check_catalog(s):
    """Double-clicking a catalog item fills the catalog list and shows the catalog page."""
    d = open_catalog(s, 2, 3)  # "Kovrin接口资源" > "KovrinJAR包"
    rows = d.control("MainWindow/超级列表框1")["rows"]
    for row in rows:
        if len(row["cells"]) != 4 or not row["cells"][1].endswith("KB"):
            raise Failure("catalog row: " + str(row["cells"]))
    if d.control("MainWindow/工具条1").get("checked") != "2":
        raise Failure("the toolbar does not mark the catalog page")
    if d.control("MainWindow/超级列表框2")["rect"] == "176,4,666,373":
        raise Failure("the download list still covers the catalog list")
    log("catalog list: %d rows" % len(rows))
    s.screenshot("gui-catalog.png")
    s.quit_through_tray()


def answer_box(s, button):
    d = s.wait_dump("a message box", lambda d: d.boxes)
    s.click_at(d.boxes[0]["buttons"][button]["screen"])
    s.wait_dump("the message box to close", lambda d: not d.boxes)
    return d.boxes[0]


def download_row(d, name):
    """The last row of the download list named name, or None."""
    rows = [r for r in d.control("MainWindow/超级列表框2")["rows"] if r["cells"][0] == name]
    return rows[-1] if rows else None


def start_task(s, row):
    """Double-clicks a download row and chooses "开始任务" in its task menu."""
    s.click_at(row["screen"], repeat=2)
    d = s.wait_dump("the task menu", lambda d: d.menus["MainWindow/TaskMenu"]["open"])
    s.click_at(d.menus["MainWindow/TaskMenu"]["items"]["开始任务"]["screen"])


def wait_row_state(s, name, states, what, timeout=60):
    """The first dump in which the row named name is in one of states."""
    return s.wait_dump(what, lambda d: (download_row(d, name) or {"cells": [""] * 4})["cells"][3]
                       in states, timeout=timeout)


def check_download(s):
    """A catalog entry goes onto the download list and downloads to completion."""
    d = open_catalog(s, 2, 3)
    row = d.control("MainWindow/超级列表框1")["rows"][0]
    name, size = row["cells"][0], row["cells"][1]
    s.click_at(row["screen"], repeat=2)
    box = answer_box(s, "确定")
    log("added: " + box["text"])
    # Back to the download page, then the task menu of the new row.
    d = s.dump()
    s.click_at(d.control("MainWindow/工具条1")["buttons"][0]["screen"])
    d = s.wait_dump("the download row", lambda d: (download_row(d, name) or {}).get("screen"))
    start_task(s, download_row(d, name))
    d = wait_row_state(s, name, ("已下载完毕",), "the download to complete")
    done = download_row(d, name)
    if done["cells"][2] != size + "/" + size:
        raise Failure("progress text at completion: %r" % done["cells"][2])
    package = os.path.join(s.bin_dir, "Kovrin宝盒资源", name + ".zip")
    if not os.path.exists(package) or os.path.getsize(package) == 0:
        raise Failure("no package at " + package)
    log("downloaded %s (%d bytes)" % (name, os.path.getsize(package)))
    s.screenshot("gui-download.png")
    # "打开文件" hands the package to the desktop.
    s.click_at(done["screen"], button=3)
    d = s.wait_dump("the list menu", lambda d: d.menus["MainWindow/ListMenu"]["open"])
    s.click_at(d.menus["MainWindow/ListMenu"]["items"]["打开文件"]["screen"])
    opened = wait_until("the package to be opened", lambda: [
        u for u in s.opened() if urllib.parse.unquote(u).endswith("/" + name + ".zip")])
    log("opened " + opened[0])
    s.quit_through_tray()


def check_restored(s):
    """A saved list comes back after a restart and its row downloads from the folder
    it was added from, to a whole package."""
    d = open_catalog(s, 2, 3)  # folder "jar"
    row = d.control("MainWindow/超级列表框1")["rows"][1]
    name = row["cells"][0]
    package = os.path.join(s.bin_dir, "Kovrin宝盒资源", name + ".zip")
    if os.path.exists(package):
        os.remove(package)  # left by an earlier check: this one must fetch it
    s.click_at(row["screen"], repeat=2)
    answer_box(s, "确定")
    d = s.dump()
    s.click_at(d.control("MainWindow/图形按钮2")["screen"])
    d = s.wait_dump("the save question", lambda d: d.boxes)
    s.click_at(d.boxes[0]["buttons"]["是(&Y)"]["screen"])
    try:
        s.prog.wait(timeout=15)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end after saving")
    wait_until_gone(s.prog.pid)
    log("saved and ended; starting again")

    before = (s.resource_before, s.bin_before)
    s.launch_program()
    s.resource_before, s.bin_before = before
    d = s.wait_dump("the restored row", lambda d: (download_row(d, name) or {}).get("screen"))
    target = download_row(d, name)
    if target["cells"][3] != "未完成":
        raise Failure("restored row: %s" % target["cells"])
    start_task(s, target)
    d = wait_row_state(s, name, ("已下载完毕", "下载失败"), "the download to end")
    done = download_row(d, name)
    if done["cells"][3] != "已下载完毕":
        raise Failure("restored row ended as %s: %s" % (
            done["cells"], d.control("MainWindow/标签4").get("text")))
    served = os.path.join(s.server_dir.encode(), b"content", b"jar", name.encode("gbk") + b".zip")
    with open(package, "rb") as got, open(served, "rb") as want:
        if got.read() != want.read():
            raise Failure("the package differs from the served file")
    log("restored row downloaded %s (%d bytes)" % (name, os.path.getsize(package)))
    s.screenshot("gui-restored.png")
    s.quit_through_tray()


# ---- the files of download rows: extra served packages, the server's log,
# the saved list ------------------------------------------------------------

RESOURCE_FOLDER = "Kovrin宝盒资源"


def demo_layout(s):
    """demo/layout_site.py as a module: its package maker makes real zips of an
    exact size."""
    demo = os.path.join(s.repo, "demo")
    if demo not in sys.path:
        sys.path.insert(0, demo)
    import layout_site
    return layout_site


def served_package(s, folder, name):
    return os.path.join(s.server_dir.encode(), b"content", folder.encode(),
                        name.encode("gbk") + b".zip")


def package_path(folder, name):
    """The address path of a package, as the server sees it (undecoded)."""
    return "/%s/%s.zip" % (folder, urllib.parse.quote(name.encode("gbk")))


def serve_extra_entry(s, folder, name, kb, note, texts):
    """Adds a catalog line and its package to the copy of the site this check's
    server serves (the demo sources stay as they are); the package's bytes."""
    date = "2013-07-05"
    data = demo_layout(s).make_package(name, kb, texts, date)
    catalog = os.path.join(s.server_dir, "content", folder, "123.txt")
    with open(catalog, "rb") as f:
        text = f.read()
    if not text.endswith(b"\r\n"):
        raise Failure("the served catalog %s does not end with CR LF" % catalog)
    with open(catalog, "ab") as f:  # name|size in KB|date|note, GBK, CR LF
        f.write(("%s|%d|%s|%s\r\n" % (name, kb, date, note)).encode("gbk"))
    with open(served_package(s, folder, name), "wb") as f:
        f.write(data)
    return data


def forget_resource_files(s, name):
    """Removes packages and parts of this name that an earlier run left in the
    folder; this run's own are removed at its end."""
    folder = os.path.join(s.bin_dir, RESOURCE_FOLDER)
    for file in s.resource_files():
        if re.fullmatch(re.escape(name) + r"(\(\d+\))?\.zip(\.part)?", file):
            os.remove(os.path.join(folder, file))
            s.resource_before.discard(file)


def head(s, path):
    """Status and headers of a HEAD request to the content server."""
    conn = http.client.HTTPConnection("127.0.0.1", s.ports()[0], timeout=10)
    try:
        conn.request("HEAD", path)
        response = conn.getresponse()
        return response.status, {k.lower(): v for k, v in response.getheaders()}
    finally:
        conn.close()


def access_log(s, path):
    """(method, status, body bytes) of each request for path in the server's
    access log, oldest first."""
    want = urllib.parse.unquote_to_bytes(path)
    found = []
    try:
        with open(os.path.join(s.server_dir, "run", "access.log"), "rb") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return found
    for line in lines:
        m = re.search(rb'"([A-Z]+) (\S+) HTTP/[\d.]+" (\d{3}) (\d+|-)', line)
        if m and urllib.parse.unquote_to_bytes(m.group(2)) == want:
            found.append((m.group(1).decode(), int(m.group(3)),
                          0 if m.group(4) == b"-" else int(m.group(4))))
    return found


def wait_request(s, path, since, status, what, length=None):
    """Waits for the server's log (written with a delay) to show a GET for path
    answered with status (and length body bytes), after its first since lines."""
    def found():
        return [r for r in access_log(s, path)[since:] if r[0] == "GET" and r[1] == status
                and length in (None, r[2])]
    try:
        return wait_until(what + " in the server's log", found, timeout=20)
    except Failure:
        raise Failure("no GET answered %d for %s; the server's log has %s" % (
            status, what, access_log(s, path)[since:]))


def saved_row(s, name):
    """The keys of the saved list's section for the row named name (the
    INI is GBK; 文件 and 校验 carry %XX escapes)."""
    path = os.path.join(s.env["XDG_CONFIG_HOME"], "resourcebox", "情况.ini")
    if not os.path.exists(path):
        raise Failure("no saved list at " + path)
    with open(path, "rb") as f:
        text = f.read().decode("gbk")
    sections, current = {}, None
    for line in text.splitlines():
        line = line.strip()
        m = re.fullmatch(r"\[(.*)\]", line)
        if m:
            current = sections.setdefault(m.group(1), {})
        elif current is not None and "=" in line:
            key, value = line.split("=", 1)
            current[key.strip()] = value.strip()
    rows = [v for k, v in sections.items() if k.startswith("资源表") and v.get("内容") == name]
    if len(rows) != 1:
        raise Failure("%d saved rows named %s in:\n%s" % (len(rows), name, text))
    row = rows[0]
    for key in ("文件", "校验"):
        row[key] = urllib.parse.unquote(row.get(key, ""))
    return row


def list_row(d, name, folder):
    """The download row of name that came from folder, or None."""
    for r in d.control("MainWindow/超级列表框2")["rows"]:
        if r["cells"][0] == name and r["cells"][4] == folder:
            return r
    return None


def received_kb(row):
    """The kilobytes the progress cell ("size/receivedKB") says have arrived."""
    m = re.fullmatch(r".*/(\d+)KB", row["cells"][2]) if row else None
    return int(m.group(1)) if m else -1


def add_from_catalog(s, group_index, item_index, name, size):
    """Opens a catalog and adds its row name (of size) to the download list."""
    open_catalog(s, group_index, item_index)
    # The list may still show the catalog before until this one arrives.
    d = s.wait_dump("%s in the catalog" % name, lambda d: any(
        r["cells"][:2] == [name, size] and r["screen"]
        for r in d.control("MainWindow/超级列表框1")["rows"]))
    row = [r for r in d.control("MainWindow/超级列表框1")["rows"] if r["cells"][:2] == [name, size]]
    s.click_at(row[0]["screen"], repeat=2)
    answer_box(s, "确定")


def show_download_page(s):
    d = s.dump()
    s.click_at(d.control("MainWindow/工具条1")["buttons"][0]["screen"])


def check_same_name(s):
    """Two resources of the same name from two catalog folders download into two
    files, each the package of its own folder; 打开文件 opens the row's own."""
    folder_a, folder_b = "jar", "guanfanglicheng"  # tree items 3 and 5
    with open(os.path.join(s.server_dir, "content", folder_a, "123.txt"), "rb") as f:
        fields = f.read().decode("gbk").split("\r\n")[3].split("|")
    name, size_a = fields[0], fields[1] + "KB"
    kb_b = int(fields[1]) + 40
    want_b = serve_extra_entry(s, folder_b, name, kb_b, "同名资源 官方例程版", [
        ("说明.txt", "官方例程目录中的%s，与接口资源中的同名包内容不同。" % name)])
    with open(served_package(s, folder_a, name), "rb") as f:
        want_a = f.read()
    if want_a == want_b:
        raise Failure("the two served packages are the same")
    forget_resource_files(s, name)

    add_from_catalog(s, 2, 3, name, size_a)
    add_from_catalog(s, 4, 5, name, "%dKB" % kb_b)
    show_download_page(s)
    d = s.wait_dump("both rows", lambda d: all(
        (list_row(d, name, f) or {}).get("screen") for f in (folder_a, folder_b)))
    folder = os.path.join(s.bin_dir, RESOURCE_FOLDER)
    expect = [(folder_a, name + ".zip", want_a), (folder_b, name + "(1).zip", want_b)]
    for source, file, want in expect:
        start_task(s, list_row(d, name, source))
        d = s.wait_dump("the row from %s to end" % source, lambda d: list_row(
            d, name, source)["cells"][3] in ("已下载完毕", "下载失败"), timeout=60)
        row = list_row(d, name, source)
        if row["cells"][3] != "已下载完毕":
            raise Failure("the row from %s ended as %s: %s" % (
                source, row["cells"], d.control("MainWindow/标签4").get("text")))
        if row["cells"][5] != file:
            raise Failure("the row from %s records the file %r, not %r" % (
                source, row["cells"][5], file))
        d = s.wait_dump("the idle menus", lambda d: d.menus["MainWindow/TaskMenu"]["items"]
                        ["开始任务"].get("enabled") == "1")
    for source, file, want in expect:
        with open(os.path.join(folder, file), "rb") as f:
            if f.read() != want:
                raise Failure("%s is not the package served from %s" % (file, source))
    mine = sorted(f for f in s.resource_files() if f.startswith(name))
    if mine != sorted(file for _, file, _ in expect):
        raise Failure("files of %s in the folder: %s" % (name, mine))
    log("two packages: %s" % ", ".join("%s (%d bytes)" % (file, len(want))
                                      for _, file, want in expect))
    s.screenshot("gui-same-name.png")
    # 打开文件 on the second row hands its own file to the desktop.
    s.click_at(list_row(d, name, folder_b)["screen"], button=3)
    d = s.wait_dump("the list menu", lambda d: d.menus["MainWindow/ListMenu"]["open"])
    s.click_at(d.menus["MainWindow/ListMenu"]["items"]["打开文件"]["screen"])
    opened = wait_until("the second package to be opened", lambda: s.opened())
    if len(opened) != 1 or not urllib.parse.unquote(opened[0]).endswith(
            "/%s/%s(1).zip" % (RESOURCE_FOLDER, name)):
        raise Failure("打开文件 on the second row opened %s" % opened)
    log("opened " + opened[0])
    s.quit_through_tray()


def check_damaged(s):
    """A package that is not a zip (a server's error page sent with status 200,
    of the announced size) ends its row 下载失败 with 文件已损坏; the bytes are
    kept aside as <file>.damaged, and nothing is left under the package's name."""
    folder, name, kb = "guanfanglicheng", "损坏的例程包", 8  # tree group 4, item 5
    serve_extra_entry(s, folder, name, kb, "服务器错误页", [("说明.txt", "不会送出的包")])
    page = b"<html><head><title>500 Internal Server Error</title></head><body>"
    page = (page + b" " * (kb * 1024))[:kb * 1024 - len(b"</body></html>")] + b"</body></html>"
    with open(served_package(s, folder, name), "wb") as f:
        f.write(page)
    for file in s.resource_files():  # an earlier run's, .damaged ones too
        if file.startswith(name):
            os.remove(os.path.join(s.bin_dir, RESOURCE_FOLDER, file))
            s.resource_before.discard(file)

    add_from_catalog(s, 4, 5, name, "%dKB" % kb)
    show_download_page(s)
    d = s.wait_dump("the row", lambda d: (list_row(d, name, folder) or {}).get("screen"))
    start_task(s, list_row(d, name, folder))
    d = wait_row_state(s, name, ("下载失败", "已下载完毕"), "the download to end")
    row = download_row(d, name)
    label = d.control("MainWindow/标签4")
    if row["cells"][3] != "下载失败" or label.get("text") != "下载失败：文件已损坏":
        raise Failure("the error page ended as %s, label %s" % (row["cells"], label))
    mine = sorted(f for f in s.resource_files() if f.startswith(name))
    if mine != [name + ".zip.damaged"]:
        raise Failure("files of %s in the folder: %s" % (name, mine))
    with open(os.path.join(s.bin_dir, RESOURCE_FOLDER, mine[0]), "rb") as f:
        if f.read() != page:
            raise Failure("the file kept aside is not the bytes served")
    log("kept aside: %s (%d bytes)" % (mine[0], len(page)))
    s.screenshot("gui-damaged.png")
    s.quit_through_tray()


def close_and_save(s):
    """The close button, answered 是: the list is saved and the program ends."""
    d = s.dump()
    s.click_at(d.control("MainWindow/图形按钮2")["screen"])
    d = s.wait_dump("the save question", lambda d: d.boxes)
    if d.boxes[0]["text"] != "是否保存下载页面的资源信息":
        raise Failure("message box %s" % d.boxes[0])
    s.click_at(d.boxes[0]["buttons"]["是(&Y)"]["screen"])
    try:
        code = s.prog.wait(timeout=30)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end after saving")
    if code != 0:
        raise Failure("the program ended with status %d after saving" % code)
    leftovers = wait_until_gone(s.prog.pid)
    if leftovers:
        raise Failure("processes left behind: " + ", ".join(leftovers))


def restart(s):
    """Starts the program again; files it leaves are still this check's."""
    before = (s.resource_before, s.bin_before)
    s.launch_program()
    s.resource_before, s.bin_before = before


def catch_part_way(s, name, folder, above_kb):
    """Waits until the row has more than above_kb but not all of its package,
    then closes with saving; the saved row."""
    def past(d):
        row = list_row(d, name, folder)
        # Not yet started still reads 未完成: only an end stops the wait early.
        return (row["cells"][3] == "正在下载" and received_kb(row) > above_kb
                or row["cells"][3] in ("已下载完毕", "下载失败"))
    d = s.wait_dump("the transfer past %d KB" % above_kb, past, timeout=60)
    row = list_row(d, name, folder)
    if row["cells"][3] != "正在下载":
        raise Failure("the row is no longer downloading: %s" % row["cells"])
    close_and_save(s)
    log("closed with %s" % row["cells"][2])
    return saved_row(s, name)


def check_part(s, part, served, saved):
    """The part left beside the package holds the counted bytes, all of them
    the served file's."""
    if not os.path.exists(part):
        raise Failure("no partial file at " + part)
    with open(part, "rb") as f:
        got = f.read()
    counted = int(saved.get("已下载字节") or 0)
    if not 0 < counted <= len(got) < len(served):
        raise Failure("saved count %s, part of %d bytes, package of %d" % (
            saved.get("已下载字节"), len(got), len(served)))
    if got != served[:len(got)]:
        raise Failure("the part is not the start of the served package")
    return counted


def check_changed_file(s):
    """A transfer saved part-way by the close button continues after a restart
    with only the rest while the server's file is the same, and starts over
    with the whole new file once it has changed, even at the same size."""
    folder = "kovrinjichushenru"  # tree: group 12, item 13
    name = "Kovrin基础第03课 综合项目实战"
    kb = 6144  # 12 s at the server's 512 KB/s: time to catch it part-way
    old = serve_extra_entry(s, folder, name, kb, "视频教程 配套课件", [
        ("说明.txt", "综合项目实战：第一版课件。")])
    path = package_path(folder, name)
    status, headers = head(s, path)
    if status != 200 or not headers.get("etag"):
        raise Failure("HEAD %s: %d %s" % (path, status, headers))
    old_tag = headers["etag"]
    forget_resource_files(s, name)
    package = os.path.join(s.bin_dir, RESOURCE_FOLDER, name + ".zip")
    part = package + ".part"

    add_from_catalog(s, 12, 13, name, "%dKB" % kb)
    show_download_page(s)
    d = s.wait_dump("the download row", lambda d: (list_row(d, name, folder) or {}).get("screen"))
    start_task(s, list_row(d, name, folder))
    saved = catch_part_way(s, name, folder, 256)
    if saved.get("文件") != name + ".zip" or saved.get("校验") != old_tag:
        raise Failure("saved row %s; the server's tag is %s" % (saved, old_tag))
    first = check_part(s, part, old, saved)
    log("saved %d bytes with validator %s" % (first, saved["校验"]))

    # The same file: the transfer goes on from the counted bytes.
    asked = len(access_log(s, path))
    restart(s)
    d = s.wait_dump("the restored row", lambda d: (list_row(d, name, folder) or {}).get("screen"))
    row = list_row(d, name, folder)
    if row["cells"][3] != "未完成" or row["cells"][5:8] != [name + ".zip", str(first), old_tag]:
        raise Failure("restored row %s" % row["cells"])
    start_task(s, row)
    saved = catch_part_way(s, name, folder, first // 1024 + 256)
    second = check_part(s, part, old, saved)
    if second <= first or saved.get("校验") != old_tag:
        raise Failure("after continuing: saved %s, first count %d" % (saved, first))
    # A range answered (206), and the part still the file's start: the
    # request asked for the rest from the counted bytes on.
    wait_request(s, path, asked, 206, "the request for the rest")
    log("continued from %d to %d bytes: %s" % (first, second, access_log(s, path)[asked:]))

    # A new file of the same size, of another time: its validator changes.
    new = demo_layout(s).make_package(name, kb, [
        ("说明.txt", "综合项目实战：第二版课件，服务器上已更新。"),
        ("更新记录.txt", "第二版：重录了全部视频，修正了课件中的错误。\n" * 20)], "2013-08-20")
    middle = len(old) // 2
    if len(new) != len(old) or new[middle:middle + 4096] == old[middle:middle + 4096]:
        raise Failure("the replacement package does not differ throughout")
    served = served_package(s, folder, name)
    mtime = os.stat(served).st_mtime
    with open(served + b".new", "wb") as f:
        f.write(new)
    os.utime(served + b".new", (mtime - 86400, mtime - 86400))
    os.replace(served + b".new", served)
    def changed_tag():
        # The server keeps what it knows of a file for about a second.
        status, headers = head(s, path)
        tag = headers.get("etag") if status == 200 else None
        return tag if tag != old_tag else None
    new_tag = wait_until("the server to tell the new file", changed_tag)
    log("replaced the served package: tag %s -> %s" % (old_tag, new_tag))

    asked = len(access_log(s, path))
    restart(s)
    d = s.wait_dump("the restored row", lambda d: (list_row(d, name, folder) or {}).get("screen"))
    row = list_row(d, name, folder)
    if row["cells"][3] != "未完成" or row["cells"][6] != str(second):
        raise Failure("restored row %s" % row["cells"])
    start_task(s, row)
    d = s.wait_dump("the download to end", lambda d: list_row(d, name, folder)["cells"][3]
                    in ("已下载完毕", "下载失败"), timeout=120)
    row = list_row(d, name, folder)
    if row["cells"][3] != "已下载完毕":
        raise Failure("the row ended as %s: %s" % (
            row["cells"], d.control("MainWindow/标签4").get("text")))
    with open(package, "rb") as f:
        got = f.read()
    if got != new:
        same_old = sum(1 for a, b in zip(got, old) if a == b)
        raise Failure("the package (%d bytes) is not the new served file; %d bytes agree "
                      "with the old one" % (len(got), same_old))
    if os.path.exists(part):
        raise Failure("the partial file is still there")
    # The server sent the whole new file (its If-Range no longer matched).
    wait_request(s, path, asked, 200, "the whole new file", len(new))
    log("whole new package (%d bytes); requests since the change: %s" % (
        len(got), access_log(s, path)[asked:]))
    s.screenshot("gui-changed-file.png")
    s.quit_through_tray()


def check_failed(s):
    """A download whose server is gone ends as failed and says why; the menus are
    idle again."""
    d = open_catalog(s, 2, 3)
    row = d.control("MainWindow/超级列表框1")["rows"][2]
    name = row["cells"][0]
    s.click_at(row["screen"], repeat=2)
    answer_box(s, "确定")
    d = s.dump()
    s.click_at(d.control("MainWindow/工具条1")["buttons"][0]["screen"])
    d = s.wait_dump("the download row", lambda d: (download_row(d, name) or {}).get("screen"))
    subprocess.run([os.path.join(s.repo, "demo", "serve.sh"), "stop", "--dir", s.server_dir],
                   check=True, stdout=subprocess.DEVNULL)
    with socket.socket() as probe:
        if probe.connect_ex(("127.0.0.1", s.ports()[0])) == 0:
            raise Skip("another content server took the port")
    start_task(s, download_row(d, name))
    d = wait_row_state(s, name, ("下载失败",), "the download to fail", timeout=90)
    label = d.control("MainWindow/标签4")
    if label.get("text") != "下载失败：无法连接服务器，请检查网络" or label.get("visible") != "1":
        raise Failure("progress label: %s" % label)
    d = s.wait_dump("the idle menus", lambda d: d.menus["MainWindow/TaskMenu"]["items"]
                    ["开始任务"].get("enabled") == "1")
    s.screenshot("gui-failed.png")
    s.quit_through_tray()


def check_offline(s):
    """A catalog seen once comes back from the cache when the server is gone:
    the same rows at once, and the offline note in the title strip, clear of
    the caption."""
    d = open_catalog(s, 2, 3)
    rows = [r["cells"] for r in d.control("MainWindow/超级列表框1")["rows"]]
    cache = os.path.join(s.env["XDG_CACHE_HOME"], "resourcebox")
    wait_until("the catalog kept on disk", lambda: os.path.isdir(cache) and os.listdir(cache))
    subprocess.run([os.path.join(s.repo, "demo", "serve.sh"), "stop", "--dir", s.server_dir],
                   check=True, stdout=subprocess.DEVNULL)
    with socket.socket() as probe:
        if probe.connect_ex(("127.0.0.1", s.ports()[0])) == 0:
            raise Skip("another content server took the port")
    if d.control("MainWindow/标签6").get("visible") == "1":
        raise Failure("the offline note shows while the catalog is fresh")
    s.click_at(d.control("MainWindow/树型框1")["items"][3]["screen"], repeat=2)
    d = s.wait_dump("the offline note", lambda d: d.control("MainWindow/标签6").get(
        "visible") == "1")
    note = d.control("MainWindow/标签6").get("text", "")
    if not note.startswith("离线内容，更新于 "):
        raise Failure("offline note %r" % note)
    d = s.wait_dump("the kept rows", lambda d: d.control("MainWindow/超级列表框1")["rows"])
    kept = [r["cells"] for r in d.control("MainWindow/超级列表框1")["rows"]]
    if kept != rows:
        raise Failure("kept rows %s, first seen %s" % (kept, rows))
    log("offline: %d kept rows, note %r" % (len(kept), note))
    s.screenshot("gui-offline.png")
    s.quit_through_tray()


def check_tray(s):
    """The window moves when dragged by its background; minimising hides it to the
    tray; a double-click on the icon brings it back centred; the system's close
    command ends it as its close box does."""
    d = s.wait_dump("the tray icon", lambda d: d.tray.get("visible") == "1")
    x0, y0 = (int(v) for v in d.windows["MainWindow"]["bounds"].split(",")[:2])
    grab = (x0 + 400, y0 + 20)  # caption band, between the caption and the buttons
    s.xdotool("mousemove", str(grab[0]), str(grab[1]), "mousedown", "1")
    for step in range(1, 6):
        s.xdotool("mousemove", str(grab[0] + 12 * step), str(grab[1] + 8 * step))
        time.sleep(0.05)
    s.xdotool("mouseup", "1")
    d = s.wait_dump("the window to move", lambda d: d.windows["MainWindow"]["bounds"].startswith(
        "%d,%d," % (x0 + 60, y0 + 40)))
    for _ in range(2):  # the way back must also work a second time
        s.click_at(d.control("MainWindow/图形按钮3")["screen"])
        s.wait_dump("the window to hide", lambda d: d.windows["MainWindow"]["visible"] == "0")
        if s.xdotool("search", "--onlyvisible", "--name", "^" + re.escape(MAIN_TITLE) + "$",
                     check=False):
            raise Failure("the main window is still on screen")
        s.click_at(d.tray["screen"], repeat=2)
        d = s.wait_dump("the window to come back",
                        lambda d: d.windows["MainWindow"]["visible"] == "1"
                        and d.windows["MainWindow"]["state"] == "0")
        x, y, w, h = (int(v) for v in d.windows["MainWindow"]["bounds"].split(","))
        if (x, y) != ((1280 - w) // 2, (800 - h) // 2):
            raise Failure("restored at %d,%d, not centred" % (x, y))
    # The system's close command (Alt+F4, the taskbar's close) goes where the
    # caption's close box goes: with an empty list the program ends at once,
    # through its own exit routine.
    if close_box(s, window_id(s, MAIN_TITLE)):
        s.expect_clean_end("the system's close command")
    else:
        s.quit_through_tray()


def check_close(s):
    """The close button asks about saving a non-empty list; No ends the program
    without writing the list."""
    d = open_catalog(s, 2, 3)
    s.click_at(d.control("MainWindow/超级列表框1")["rows"][0]["screen"], repeat=2)
    answer_box(s, "确定")
    d = s.dump()
    s.click_at(d.control("MainWindow/图形按钮2")["screen"])
    d = s.wait_dump("the save question", lambda d: d.boxes)
    box = d.boxes[0]
    if box["title"] != "保存" or box["text"] != "是否保存下载页面的资源信息":
        raise Failure("message box %s" % box)
    s.click_at(box["buttons"]["否(&N)"]["screen"])
    try:
        code = s.prog.wait(timeout=15)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end after the close button")
    if code != 0:
        raise Failure("the program ended with status %d" % code)
    ini = os.path.join(s.env["XDG_CONFIG_HOME"], "resourcebox", "情况.ini")
    if os.path.exists(ini):
        raise Failure("the list was saved although the answer was No")
    leftovers = wait_until_gone(s.prog.pid)
    if leftovers:
        raise Failure("processes left behind: " + ", ".join(leftovers))


def check_search(s):
    """Enter in the search box narrows the catalog list to the names that begin with it."""
    d = open_catalog(s, 2, 3)
    before = [r["cells"] for r in d.control("MainWindow/超级列表框1")["rows"]]
    keyword = "json"  # Latin letters match without regard to case
    expect = [cells for cells in before if cells[0].lower().startswith(keyword)]
    if not expect or len(expect) == len(before):
        raise Failure("the demo catalog does not suit the keyword: " + str(before))
    s.click_at(d.control("MainWindow/编辑框1")["screen"])
    s.xdotool("type", "--delay", "40", keyword)
    s.xdotool("key", "Return")
    d = s.wait_dump("the narrowed list", lambda d: len(
        d.control("MainWindow/超级列表框1")["rows"]) == len(expect))
    rows = [r["cells"] for r in d.control("MainWindow/超级列表框1")["rows"]]
    if rows != expect:
        raise Failure("after the search: %s, expected %s" % (rows, expect))
    if d.control("MainWindow/编辑框1").get("text") != keyword:
        raise Failure("the search box holds %r" % d.control("MainWindow/编辑框1").get("text"))
    s.quit_through_tray()


# The folders of the category tree, in its order.
TREE_FOLDERS = ["jar", "guanfanglicheng", "jingpinlicheng", "jingpinbianchenggongju",
                "jisuanjikaoti", "kovkaoti", "kovrinjichushenru", "kovrinxiangguanshiping"]


def search_all_and_time(s, keyword, expect):
    """Types keyword into the search box and presses Enter; waits for every hit.
    Seconds to the first hit and to the last."""
    d = s.dump()
    s.click_at(d.control("MainWindow/编辑框1")["screen"])
    s.xdotool("key", "ctrl+a", "BackSpace")
    s.xdotool("type", "--delay", "40", keyword)
    start = time.monotonic()
    s.xdotool("key", "Return")
    first = None
    deadline = start + 30
    while time.monotonic() < deadline:
        rows = s.dump().control("MainWindow/超级列表框3").get("rows", [])
        if rows and first is None:
            first = time.monotonic() - start
        if len(rows) == len(expect):
            return first, time.monotonic() - start
        time.sleep(0.02)
    raise Failure("the hits did not arrive: %s" % s.dump().control("MainWindow/超级列表框3"))


def check_search_all(s):
    """With 全部分类 ticked the search runs through every category's catalog,
    lists each hit with its category, and a hit goes to its own folder."""
    keyword = "kovrin"
    expect = []
    for folder in TREE_FOLDERS:
        path = os.path.join(s.repo, "demo", "content", "resources", folder, "123.txt")
        with open(path, encoding="utf-8") as f:
            for line in f.read().splitlines():
                cells = line.split("|")
                if cells[0].lower().startswith(keyword):
                    expect.append((cells[0], folder))
    if len({folder for _, folder in expect}) < 2:
        raise Failure("the demo catalogs do not suit the keyword: %s" % expect)
    d = s.dump()
    box = d.control("MainWindow/选择框1")
    if box.get("text") != "全部分类" or box.get("checked") != "0" or box.get("visible") != "1":
        raise Failure("the check box: %s" % box)
    # It sits below the search box, within the tree's column, and moves nothing.
    if d.control("MainWindow/编辑框1").get("rect") != "1,4,133,25" or \
            d.control("MainWindow/树型框1").get("rect") != "1,30,175,347":
        raise Failure("the search box or the tree moved")
    s.click_at(box["screen"])
    s.wait_dump("the box ticked", lambda d: d.control("MainWindow/选择框1").get("checked") == "1")

    cold_first, cold_all = search_all_and_time(s, keyword, expect)
    d = s.dump()
    hits = d.control("MainWindow/超级列表框3")
    if hits.get("visible") != "1":
        raise Failure("the hits are not shown")
    got = [(r["cells"][0], r["cells"][5]) for r in hits["rows"]]
    if got != expect:
        raise Failure("hits %s, expected %s" % (got, expect))
    time.sleep(0.5)
    s.screenshot("gui-search-all.png")
    # Again, now that every catalog is kept.
    warm_first, warm_all = search_all_and_time(s, keyword, expect)
    log("first hit: cold %.3fs (all %.3fs), warm %.3fs (all %.3fs)"
        % (cold_first, cold_all, warm_first, warm_all))
    cache = os.path.join(s.env["XDG_CACHE_HOME"], "resourcebox")
    size = sum(os.path.getsize(os.path.join(cache, f)) for f in os.listdir(cache))
    log("cache: %d files, %d bytes" % (len(os.listdir(cache)), size))

    # A hit of a category other than the first goes to that category's folder.
    d = s.dump()
    rows = d.control("MainWindow/超级列表框3")["rows"]
    pick = next(i for i, (_, folder) in enumerate(expect) if folder != expect[0][1])
    s.click_at(rows[pick]["screen"], repeat=2)
    answer_box(s, "确定")
    d = s.wait_dump("the download row", lambda d: d.control("MainWindow/超级列表框2")["rows"])
    row = d.control("MainWindow/超级列表框2")["rows"][-1]["cells"]
    if row[0] != expect[pick][0] or row[4] != expect[pick][1]:
        raise Failure("download row %s, expected %s" % (row, expect[pick]))
    s.quit_through_tray()


def check_lists(s):
    """The catalog list's hover hint; Enter and a right click on the download list."""
    d = open_catalog(s, 2, 3)
    rows = d.control("MainWindow/超级列表框1")["rows"]
    x, y = rect_centre(rows[-1]["screen"])
    s.xdotool("mousemove", str(x), str(y + 40))
    s.xdotool("mousemove", str(x + 5), str(y + 45))
    s.wait_dump("the hint", lambda d: d.tooltip and "双击添加资源" in d.tooltip)
    s.click_at(rows[0]["screen"], repeat=2)
    answer_box(s, "确定")
    d = s.dump()
    s.click_at(d.control("MainWindow/工具条1")["buttons"][0]["screen"])
    d = s.wait_dump("the download row", lambda d: d.control("MainWindow/超级列表框2")["rows"]
                    and d.control("MainWindow/超级列表框2")["rows"][0]["screen"])
    row = d.control("MainWindow/超级列表框2")["rows"][0]
    s.click_at(row["screen"])
    s.xdotool("key", "Return")
    d = s.wait_dump("the task menu", lambda d: d.menus["MainWindow/TaskMenu"]["open"])
    s.xdotool("key", "Escape")
    s.wait_dump("the task menu to close", lambda d: not d.menus["MainWindow/TaskMenu"]["open"])
    x, y = rect_centre(row["screen"])
    s.click(x, y, button=3)
    d = s.wait_dump("the list menu", lambda d: d.menus["MainWindow/ListMenu"]["open"])
    mx, my = (int(v) for v in d.menus["MainWindow/ListMenu"]["screen"].split(",")[:2])
    if (mx, my) != (x + 3, y + 3):
        raise Failure("the list menu opened at %d,%d, the pointer is at %d,%d" % (mx, my, x, y))
    s.xdotool("key", "Escape")
    s.wait_dump("the list menu to close", lambda d: not d.menus["MainWindow/ListMenu"]["open"])
    s.quit_through_tray()


RATE_TEXT = re.compile(r"^(\d+(?:\.\d)?) (B|KB|MB)/s，剩余 (\d+:)?\d+:\d\d$")


def process_cpu_seconds(pid):
    """User and system CPU time of a process so far, in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def check_rate(s):
    """While a download runs (the server slowed to 128 KB/s), 标签5 beside the
    progress bar shows its rate and time left; it goes when the download ends.
    RB_SMOKE_CPU_SECONDS (default 3) is how long the program's CPU use is
    measured meanwhile; it is reported, not judged."""
    measure = int(os.environ.get("RB_SMOKE_CPU_SECONDS", "3"))
    folder = "kovrinjichushenru"  # tree: group 12, item 13
    name = "Kovrin基础第04课 速度演示"
    kb = 128 * (measure + 14)
    serve_extra_entry(s, folder, name, kb, "视频教程 配套课件", [("说明.txt", "速度演示。")])
    forget_resource_files(s, name)
    add_from_catalog(s, 12, 13, name, "%dKB" % kb)
    show_download_page(s)
    d = s.wait_dump("the download row", lambda d: (list_row(d, name, folder) or {}).get("screen"))
    start_task(s, list_row(d, name, folder))

    def rate_shown(d):
        label = d.control("MainWindow/标签5")
        return label.get("visible") == "1" and RATE_TEXT.match(label.get("text", ""))
    d = s.wait_dump("the rate and time left", rate_shown, timeout=30)
    text = d.control("MainWindow/标签5")["text"]
    m = RATE_TEXT.match(text)
    per_second = float(m.group(1)) * {"B": 1 / 1024, "KB": 1, "MB": 1024}[m.group(2)]
    # The server's limit is an average too: well around it.
    if not 64 <= per_second <= 256:
        raise Failure("rate shown %r, the server sends 128 KB/s" % text)
    log("shown: " + text)
    s.screenshot("gui-rate.png")

    before, start = process_cpu_seconds(s.prog.pid), time.monotonic()
    time.sleep(measure)
    used, spent = process_cpu_seconds(s.prog.pid) - before, time.monotonic() - start
    d = s.dump()
    row = list_row(d, name, folder)
    if row["cells"][3] != "正在下载":
        raise Failure("the download ended before the measurement did: %s" % row["cells"])
    log("CPU while monitoring: %.2f s in %.1f s (%.2f %%), label %r" % (
        used, spent, 100 * used / spent, d.control("MainWindow/标签5").get("text")))

    d = wait_row_state(s, name, ("已下载完毕",), "the download to complete", timeout=60)
    d = s.wait_dump("the rate to go", lambda d: d.control("MainWindow/标签5").get("visible") == "0")
    s.quit_through_tray()


def check_tray_notice(s):
    """A download that ends while the window hides in the tray is told by a
    tray balloon; a click on it brings the window back with the row selected."""
    folder = "kovrinjichushenru"  # tree: group 12, item 13
    name = "Kovrin基础第06课 托盘通知"
    kb = 640  # 5 s at the server's 128 KB/s: time to hide the window
    serve_extra_entry(s, folder, name, kb, "视频教程 配套课件", [("说明.txt", "托盘通知。")])
    forget_resource_files(s, name)
    add_from_catalog(s, 12, 13, name, "%dKB" % kb)
    show_download_page(s)
    d = s.wait_dump("the download row", lambda d: (list_row(d, name, folder) or {}).get("screen"))
    start_task(s, list_row(d, name, folder))
    d = s.wait_dump("the download to run", lambda d: received_kb(list_row(d, name, folder)) > 0)
    if d.tray_message:
        raise Failure("a notice while the window is on view: %s" % d.tray_message)
    s.click_at(d.control("MainWindow/图形按钮3")["screen"])
    s.wait_dump("the window to hide", lambda d: d.windows["MainWindow"].get("visible") == "0")
    d = s.wait_dump("the tray notice", lambda d: d.tray_message.get("screen"), timeout=60)
    if d.tray_message.get("text") != "资源已下载完毕：" + name:
        raise Failure("the notice says %r" % d.tray_message.get("text"))
    log("notice: %s %s" % (d.tray_message.get("title"), d.tray_message.get("text")))
    s.screenshot("gui-tray-notice.png")
    s.click_at(d.tray_message["screen"])
    d = s.wait_dump("the window back with the row selected", lambda d: d.windows["MainWindow"].get(
        "visible") == "1" and (list_row(d, name, folder) or {}).get("selected"))
    s.quit_through_tray()


def check_multi_delete(s):
    """Ctrl-click selects a second download row; 删除任务 asks once for both and
    deletes both, leaving the row between them."""
    d = open_catalog(s, 2, 3)
    rows = d.control("MainWindow/超级列表框1")["rows"]
    if len(rows) < 3:
        raise Failure("the catalog has %d rows, three are needed" % len(rows))
    names = [r["cells"][0] for r in rows[:3]]
    for r in rows[:3]:
        s.click_at(r["screen"], repeat=2)
        answer_box(s, "确定")
    show_download_page(s)
    d = s.wait_dump("three download rows", lambda d: len(
        [r for r in d.control("MainWindow/超级列表框2")["rows"] if r["screen"]]) == 3)
    listed = d.control("MainWindow/超级列表框2")["rows"]
    s.click_at(listed[0]["screen"])
    x, y = rect_centre(listed[2]["screen"])
    s.xdotool("mousemove", str(x), str(y))
    s.xdotool("keydown", "ctrl")
    s.xdotool("click", "1")
    s.xdotool("keyup", "ctrl")
    s.wait_dump("rows 0 and 2 selected", lambda d: [
        r["selected"] for r in d.control("MainWindow/超级列表框2")["rows"]] == [True, False, True])
    s.screenshot("gui-multi-select.png")
    s.click(x, y, button=3)
    d = s.wait_dump("the list menu", lambda d: d.menus["MainWindow/ListMenu"]["open"])
    s.click_at(d.menus["MainWindow/ListMenu"]["items"]["删除任务"]["screen"])
    box = answer_box(s, "是(&Y)")
    if box["text"] != "是否删除选中的2个任务":
        raise Failure("the question was %r" % box["text"])
    d = s.wait_dump("one row left", lambda d: len(d.control("MainWindow/超级列表框2")["rows"]) == 1)
    left = [r["cells"][0] for r in d.control("MainWindow/超级列表框2")["rows"]]
    if left != [names[1]]:
        raise Failure("rows left %s, expected %s" % (left, names[1:2]))
    log("deleted %s and %s, kept %s" % (names[0], names[2], names[1]))
    s.quit_through_tray()


def find_process(path):
    """Id of a running process whose executable is path, or None."""
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % entry) == path:
                    return int(entry)
            except OSError:
                pass
    return None


def check_updater(s):
    """A newer version announced: balloon, community page, then the updater, or
    without it a message from the version check's thread while the main window
    stays usable."""
    d = s.wait_dump("the version balloon", lambda d: d.control(
        "MainWindow/气球提示框2").get("shown") == "1")
    balloon = d.control("MainWindow/气球提示框2")
    if "版本更新" not in balloon.get("text", ""):
        raise Failure("balloon text %r" % balloon.get("text"))
    page = "thread-2775-1-1.html"
    wait_until("the community page", lambda: any(u.endswith(page) for u in s.opened()))
    updater = os.path.join(s.bin_dir, "update")
    if os.access(updater, os.X_OK):
        pid = wait_until("the updater to start", lambda: find_process(updater))
        d = s.wait_dump("the updater's window", lambda d: d.windows or d.boxes, pid=pid,
                        timeout=30)
        log("updater started: " + ", ".join(list(d.windows) + [b["text"] for b in d.boxes]))
        os.kill(pid, signal.SIGTERM)  # it would go on downloading
    else:
        d = s.wait_dump("the updater message", lambda d: d.boxes)
        box = d.boxes[0]
        if box["text"] != "自动更新程序已损坏，请手动官方下载" or box["title"] != "信息：":
            raise Failure("message box %s" % box)
        # The box waits on the worker thread: the main window still works.
        d = s.dump()
        s.click_at(d.control("MainWindow/工具条1")["buttons"][1]["screen"])
        s.wait_dump("the home page", lambda d: d.control("MainWindow/选择夹1")["page"] == "1")
        s.click_at(box["buttons"]["确定"]["screen"])
        wait_until("the community page again",
                   lambda: sum(u.endswith(page) for u in s.opened()) == 2)
    s.quit_through_tray()


UPDATE_PACKAGE = "Kovrin宝盒V2.0.zip"
UPDATE_DONE = "Kovrin宝盒已经更新完毕"


def updater_message(s):
    """The updater the version check starts, up to its message box: its pid
    and the dump showing the box."""
    updater = os.path.join(s.bin_dir, "update")
    if not os.access(updater, os.X_OK):
        raise Skip("no updater at " + updater)
    pid = wait_until("the updater to start", lambda: find_process(updater), timeout=30)
    d = s.wait_dump("the updater's message", lambda d: d.boxes, pid=pid, timeout=90)
    box = d.boxes[0]
    log("the updater says (%s): %s" % (box["title"], box["text"]))
    return pid, box


def answer_updater(s, pid, box):
    """OK on the updater's box: it closes its window and ends."""
    s.click_at(box["buttons"]["确定"]["screen"])
    wait_until("the updater to end", lambda: not os.path.exists("/proc/%d" % pid), timeout=20)


def package_files(s):
    """Names of update packages (whole or partial) beside the program."""
    return sorted(n for n in os.listdir(s.bin_dir) if n.startswith(UPDATE_PACKAGE))


def edit_update_record(s, edit):
    """Rewrites the content server's update.txt (GBK bytes) with edit(fields)."""
    path = os.path.join(s.server_dir, "content", "update.txt")
    with open(path, "rb") as f:
        fields = f.read().split(b"|")
    with open(path, "wb") as f:
        f.write(b"|".join(edit(fields)))


def check_update_signed(s):
    """A record signed with the build's key: the updater downloads the
    package, checks it against the signed digest, places it and says the
    update is done."""
    pid, box = updater_message(s)
    s.screenshot("gui-update-signed.png")
    if box["text"] != UPDATE_DONE or box["title"] != "信息：":
        raise Failure("message box %s" % box)
    package = os.path.join(s.bin_dir, UPDATE_PACKAGE)
    # The site names its files in GBK, as the server sends them.
    site_package = os.path.join(s.server_dir.encode(), b"content", UPDATE_PACKAGE.encode("gbk"))
    with open(package, "rb") as placed, open(site_package, "rb") as served:
        if placed.read() != served.read():
            raise Failure("the placed package is not the one served")
    answer_updater(s, pid, box)
    if package_files(s) != [UPDATE_PACKAGE]:
        raise Failure("packages beside the program: %s" % package_files(s))
    s.quit_through_tray()


def check_update_unsigned(s):
    """An unsigned three-field record (as servers wrote before signatures):
    the package is saved, and the user is told plainly where and that it
    could not be verified; never that the update is done."""
    pid, box = updater_message(s)
    s.screenshot("gui-update-unsigned.png")
    package = os.path.join(s.bin_dir, UPDATE_PACKAGE)
    if UPDATE_DONE in box["text"] or "更新完毕" in box["text"] or box["title"] != "更新":
        raise Failure("an unverified package told as the update: %s" % box)
    for words in (package, "无法确认它来自官方", "没有有效的签名"):
        if words not in box["text"]:
            raise Failure("%r not in the message %r" % (words, box["text"]))
    if not os.path.isfile(package):
        raise Failure("the message names %s, which is not there" % package)
    answer_updater(s, pid, box)
    s.quit_through_tray()


def check_update_bad_signature(s):
    """A record whose signature does not verify (the announced digest
    changed on the way): nothing is downloaded or placed, and the user is
    told the update stopped."""
    pid, box = updater_message(s)
    s.screenshot("gui-update-bad-signature.png")
    if (box["text"] != "更新信息的签名无效，已停止更新，请到官方论坛手动下载宝盒" or
            box["title"] != "更新"):
        raise Failure("message box %s" % box)
    if package_files(s):
        raise Failure("packages beside the program: %s" % package_files(s))
    answer_updater(s, pid, box)
    if package_files(s):
        raise Failure("packages beside the program: %s" % package_files(s))
    s.quit_through_tray()


def wrong_digest(fields):
    """Another package's digest under the original signature."""
    digest = fields[3]
    fields[3] = (b"0" if digest[:1] != b"0" else b"1") + digest[1:]
    return fields


def window_id(s, title):
    found = s.xdotool("search", "--onlyvisible", "--name", "^" + re.escape(title) + "$",
                      check=False)
    return found.split()[0] if found else None


def close_box(s, window):
    """Sends the window the close command of a window manager's close box."""
    tool = os.path.join(s.build, "tests", "close_window")
    if not os.access(tool, os.X_OK):
        return False
    subprocess.run([tool, window], env=s.env, check=True)
    return True


def check_video(s):
    """The video window lists a course; a video opens in the player window,
    which its close box destroys; the video window's own close button returns
    to the main window."""
    d = s.dump()
    s.click_at(d.control("MainWindow/工具条1")["buttons"][7]["screen"])
    answer_box(s, "否(&N)")
    d = s.wait_dump("the video window", lambda d: "VideoCatalogWindow" in d.windows)
    s.click_at(d.control("VideoCatalogWindow/树型框1")["items"][1]["screen"], repeat=2)
    d = s.wait_dump("the video list", lambda d: d.control("VideoCatalogWindow/超级列表框2")["rows"])
    row = d.control("VideoCatalogWindow/超级列表框2")["rows"][0]
    address = row["cells"][2]
    s.click_at(row["screen"], repeat=2)
    d = s.wait_dump("the player", lambda d: "VideoPlayerWindow" in d.windows and d.control(
        "VideoPlayerWindow/超文本浏览框1").get("url") == address)
    player = d.windows["VideoPlayerWindow"]
    log("player %s shows %s" % (player["bounds"], address))
    box = d.control("VideoPlayerWindow/超文本浏览框1")
    w, h = (int(v) for v in player["bounds"].split(",")[2:])
    if box["rect"] != "0,0,%d,%d" % (w, h):
        raise Failure("browser box %s in a window of %dx%d" % (box["rect"], w, h))
    time.sleep(1.5)
    s.screenshot("gui-video-player.png")
    wid = window_id(s, player["title"])
    if wid and close_box(s, wid):
        s.wait_dump("the player to close", lambda d: "VideoPlayerWindow" not in d.windows)
        log("the player's close box destroyed it")
    else:
        log("note: no close_window tool (build the tests); the player stays open")
    d = s.dump()
    s.click_at(d.control("VideoCatalogWindow/图形按钮2")["screen"])
    d = s.wait_dump("the video window to close", lambda d: "VideoCatalogWindow" not in d.windows)
    if d.windows["MainWindow"]["visible"] != "1":
        raise Failure("the main window did not come back")
    s.quit_through_tray()


def minimise_and_restore(s, restore, label):
    """Minimises the main window with its own button and brings it back with
    restore(); twice, the way back must also work a second time."""
    for round_ in range(2):
        d = s.dump()
        s.click_at(d.control("MainWindow/图形按钮3")["screen"])
        s.wait_dump("the window to hide", lambda d: d.windows["MainWindow"]["visible"] == "0")
        if s.xdotool("search", "--onlyvisible", "--name", "^" + re.escape(MAIN_TITLE) + "$",
                     check=False):
            raise Failure("the main window is still on screen")
        if round_ == 0:
            s.screenshot("gui-%s-minimised.png" % label)
        restore(d)
        d = s.wait_dump("the window to come back",
                        lambda d: d.windows["MainWindow"]["visible"] == "1"
                        and d.windows["MainWindow"]["state"] == "0")
        x, y, w, h = (int(v) for v in d.windows["MainWindow"]["bounds"].split(","))
        if (x, y) != ((1280 - w) // 2, (800 - h) // 2):
            raise Failure("restored at %d,%d, not centred" % (x, y))
    time.sleep(1.0)
    s.screenshot("gui-%s-restored.png" % label)


def check_tray_sni(s):
    """With a StatusNotifier panel (activation, no double-click), the panel's
    Activate brings the minimised window back and its ContextMenu opens the
    tray menu."""
    d = s.wait_dump("the tray icon", lambda d: d.tray.get("visible") == "1")
    if d.tray.get("kind") != "sni" or d.tray.get("available") != "1":
        raise Failure("the icon is not in the StatusNotifier panel: " + str(d.tray))
    log("tray item " + s.sni_item())
    minimise_and_restore(s, lambda d: s.sni_call("Activate"), "tray-sni")
    s.quit_through_tray()


def check_tray_none(s):
    """Without any tray, minimising minimises the window and nothing hides it;
    the close button still ends the program."""
    d = s.dump()
    if d.tray.get("available") != "0":
        raise Failure("a tray is available: " + str(d.tray))
    s.click_at(d.control("MainWindow/图形按钮3")["screen"])
    s.wait_dump("the window to minimise", lambda d: d.windows["MainWindow"]["state"] == "2")
    time.sleep(1.0)  # a hide would follow the state change at once
    d = s.dump()
    if d.windows["MainWindow"]["visible"] != "1" or not window_id(s, MAIN_TITLE):
        raise Failure("the main window was hidden with no tray to come back from")
    s.screenshot("gui-tray-none-minimised.png")
    # Without a window manager nothing takes the minimised window off the
    # screen: its close button is still there to click.
    s.click_at(d.control("MainWindow/图形按钮2")["screen"])
    s.expect_clean_end("the close button")


def stacked_above(s, upper, lower):
    """Whether the top-level window titled upper is stacked above the one
    titled lower (the root's children as xwininfo lists them, top-most
    first; a title may also name windows inside them, which are skipped)."""
    out = subprocess.run(["xwininfo", "-root", "-children"], env=s.env, capture_output=True,
                         text=True, check=True).stdout
    order = [int(m.group(1), 16) for m in re.finditer(r"^\s+(0x[0-9a-f]+)", out, re.M)]

    def place(title):
        ids = s.xdotool("search", "--onlyvisible", "--name", "^" + re.escape(title) + "$",
                        check=False).split()
        places = [order.index(int(i)) for i in ids if int(i) in order]
        if not places:
            raise Failure("no window titled %r on screen" % title)
        return min(places)
    return place(upper) < place(lower)


def check_window_order(s):
    """Windows the user asks for come to the front: the About window from the
    tray menu, and the main window from the video window's "主窗口"."""
    if shutil.which("xwininfo") is None:
        raise Skip("xwininfo is not installed")
    d = s.open_tray_menu()
    s.click_at(d.menus["MainWindow/TrayMenu"]["items"][ABOUT_TITLE]["screen"])
    s.wait_dump("the About window", lambda d: "AboutWindow" in d.windows
                or any(w.get("title") == ABOUT_TITLE for w in d.windows.values()))
    about = wait_until("the About window on screen", lambda: window_id(s, ABOUT_TITLE))
    time.sleep(1.0)  # anything that would push it back has happened by now
    if not stacked_above(s, ABOUT_TITLE, MAIN_TITLE):
        raise Failure("the About window opened behind the main window")
    s.screenshot("gui-about-front.png")
    close_box(s, about)
    d = s.dump()
    s.click_at(d.control("MainWindow/工具条1")["buttons"][7]["screen"])
    answer_box(s, "否(&N)")
    d = s.wait_dump("the video window", lambda d: "VideoCatalogWindow" in d.windows)
    video = d.windows["VideoCatalogWindow"]["title"]
    if not stacked_above(s, video, MAIN_TITLE):
        raise Failure("the video window opened behind the main window")
    s.click_at(d.control("VideoCatalogWindow/工具条1")["buttons"][0]["screen"])
    time.sleep(1.0)
    if not stacked_above(s, MAIN_TITLE, video):
        raise Failure("主窗口 left the main window behind the video window")
    s.screenshot("gui-main-front.png")
    s.quit_through_tray()


def check_error_page(s):
    """With the content servers down, the browser box shows the program's own
    Chinese page, not the engine's English one."""
    # The browser box is on the home page; its page loads once it is shown.
    d = s.dump()
    s.click_at(d.control("MainWindow/工具条1")["buttons"][1]["screen"])
    s.wait_dump("the home page", lambda d: d.control("MainWindow/选择夹1")["page"] == "1")
    d = s.wait_dump("the error page", lambda d: d.control("MainWindow/超文本浏览框1").get(
        "title") == "无法打开网页", timeout=60)
    url = d.control("MainWindow/超文本浏览框1").get("url", "")
    if not url.endswith("/ekovrin/"):
        raise Failure("the page stands for %r, not the address asked for" % url)
    time.sleep(1.0)
    s.screenshot("gui-error-page.png")
    # Boxes about what else could not be fetched are answered first.
    for _ in range(5):
        d = s.dump()
        if not d.boxes:
            break
        s.click_at(list(d.boxes[0]["buttons"].values())[0]["screen"])
        time.sleep(0.5)
    s.quit_through_tray()


HOSTILE_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>hostile</title>
</head><body><p>opens windows on its own</p><a id="a" target="_blank" href="smb://127.0.0.1/share">x</a>
<script>
for (const a of ["smb://127.0.0.1/share", "sftp://127.0.0.1/x", "foo://bar",
                 "http://127.0.0.1:1/popup", "file:///etc/hostname"]) {
  try { window.open(a); } catch (e) {}
}
document.getElementById("a").click();
</script></body></html>"""


def check_hostile_pages(s):
    """Pages and video addresses from a server (or whoever is on the way)
    cannot reach local files or other programs: a file: clip address is
    refused with the program's own page, and a page that opens windows on
    its own gets none, whatever their scheme."""
    port = s.ports()[0]
    content = os.path.join(s.server_dir, "content")
    with open(os.path.join(content, "shipin", "hostile.html"), "w", encoding="utf-8") as f:
        f.write(HOSTILE_PAGE)
    # The first course's catalog, as a hostile server would serve it.
    with open(os.path.join(content, "zaixianshiping", "tamskjichupeixun.txt"), "wb") as f:
        f.write(("本地文件|读本机的文件|file:///etc/hostname\r\n"
                 "弹窗|自己开窗口|http://127.0.0.1:%d/shipin/hostile.html\r\n" % port)
                .encode("gbk"))
    d = s.dump()
    s.click_at(d.control("MainWindow/工具条1")["buttons"][7]["screen"])
    answer_box(s, "否(&N)")
    d = s.wait_dump("the video window", lambda d: "VideoCatalogWindow" in d.windows)
    s.click_at(d.control("VideoCatalogWindow/树型框1")["items"][1]["screen"], repeat=2)
    d = s.wait_dump("the video list", lambda d: len(
        d.control("VideoCatalogWindow/超级列表框2")["rows"]) == 2)
    rows = d.control("VideoCatalogWindow/超级列表框2")["rows"]
    s.click_at(rows[0]["screen"], repeat=2)
    d = s.wait_dump("the refusal page", lambda d: "VideoPlayerWindow" in d.windows and d.control(
        "VideoPlayerWindow/超文本浏览框1").get("title") == "无法打开网页", timeout=60)
    log("file: address refused: %s" % d.control("VideoPlayerWindow/超文本浏览框1").get("url"))
    s.screenshot("gui-hostile-file.png")
    # The player covers the list: closed, the next address opens it anew.
    wid = window_id(s, d.windows["VideoPlayerWindow"]["title"])
    if not (wid and close_box(s, wid)):
        raise Skip("no close_window tool (build the tests) to close the player")
    d = s.wait_dump("the player to close", lambda d: "VideoPlayerWindow" not in d.windows)
    s.click_at(d.control("VideoCatalogWindow/超级列表框2")["rows"][1]["screen"], repeat=2)
    s.wait_dump("the hostile page", lambda d: d.control(
        "VideoPlayerWindow/超文本浏览框1").get("title") == "hostile", timeout=60)
    # Its script has run once the title is there; windows it asked for
    # would be handed to the desktop within moments.
    time.sleep(2.0)
    if s.opened():
        raise Failure("a page opened windows on its own: %s" % s.opened())
    log("the page's own windows were not opened")
    s.quit_through_tray()


def check_open_failed(s):
    """When the desktop has no program for the download folder, a box says so
    and shows the path."""
    with open(s.opener_status, "w") as f:
        f.write("3\n")
    d = open_catalog(s, 2, 3)
    s.click_at(d.control("MainWindow/超级列表框1")["rows"][0]["screen"], repeat=2)
    answer_box(s, "确定")
    d = s.dump()
    s.click_at(d.control("MainWindow/工具条1")["buttons"][0]["screen"])
    d = s.wait_dump("the download row", lambda d: d.control("MainWindow/超级列表框2")["rows"]
                    and d.control("MainWindow/超级列表框2")["rows"][0]["screen"])
    s.click_at(d.control("MainWindow/超级列表框2")["rows"][0]["screen"], button=3)
    d = s.wait_dump("the list menu", lambda d: d.menus["MainWindow/ListMenu"]["open"])
    s.click_at(d.menus["MainWindow/ListMenu"]["items"]["打开下载目录"]["screen"])
    folder = os.path.join(s.bin_dir, "Kovrin宝盒资源")
    d = s.wait_dump("the box about the folder", lambda d: d.boxes)
    box = d.boxes[0]
    if "无法打开" not in box["text"] or folder not in box["text"]:
        raise Failure("message box %s" % box)
    if not any(folder in u for u in s.opened()):
        raise Failure("the folder was not handed to the desktop: %s" % s.opened())
    s.screenshot("gui-open-failed.png")
    s.click_at(box["buttons"]["确定"]["screen"])
    s.wait_dump("the box to close", lambda d: not d.boxes)
    s.quit_through_tray()


CHECKS = {
    "startup": check_startup,
    "catalog": check_catalog,
    "download": check_download,
    "restored": check_restored,
    "failed": check_failed,
    "tray": check_tray,
    "search": check_search,
    "search_all": check_search_all,
    "offline": check_offline,
    "lists": check_lists,
    "updater": check_updater,
    "close": check_close,
    "video": check_video,
    "tray_sni": check_tray_sni,
    "tray_none": check_tray_none,
    "window_order": check_window_order,
    "error_page": check_error_page,
    "open_failed": check_open_failed,
    "same_name": check_same_name,
    "damaged": check_damaged,
    "changed_file": check_changed_file,
    "hostile_pages": check_hostile_pages,
    "rate": check_rate,
    "multi_delete": check_multi_delete,
    "tray_notice": check_tray_notice,
    "update_signed": check_update_signed,
    "update_unsigned": check_update_unsigned,
    "update_bad_signature": check_update_bad_signature,
}

# The tray host a check runs with (else wmdocker's XEmbed tray).
TRAY = {
    "tray_sni": "sni",
    "tray_none": "none",
}

# Demo server options a check needs.
SERVE_ARGS = {
    "updater": ["--announce", "V2.1"],
    "rate": ["--rate", "128"],
    "tray_notice": ["--rate", "128"],
    "update_signed": ["--announce", "V2.1", "--rate", "0"],
    "update_unsigned": ["--announce", "V2.1", "--rate", "0"],
    "update_bad_signature": ["--announce", "V2.1", "--rate", "0"],
}

# How a check changes the served version record before the program starts.
RECORD_EDITS = {
    "update_unsigned": lambda fields: fields[:3],
    "update_bad_signature": wrong_digest,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--check", choices=sorted(CHECKS), required=True)
    parser.add_argument("--keep", help="folder for screenshots, the last dump and the output")
    args = parser.parse_args()
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    session = Session(args.build_dir, args.keep)
    session.serve_args = SERVE_ARGS.get(args.check, [])
    session.tray = TRAY.get(args.check, "xembed")
    session.serve = args.check != "error_page"
    session.record_edit = RECORD_EDITS.get(args.check)
    try:
        session.start()
        CHECKS[args.check](session)
    except Skip as e:
        log("SKIP: " + str(e))
        return SKIP
    except Failure as e:
        log("FAIL: " + str(e))
        try:
            session.screenshot("failure-%s.png" % args.check)
        except Exception:  # the display may be gone
            pass
        return 1
    finally:
        session.stop()
    log("PASS: " + args.check)
    return 0


if __name__ == "__main__":
    sys.exit(main())
