#!/usr/bin/env python3
"""Figures of the real program under Xvfb (a bench, not a test), all from one run:

  - start-up: process start until the main window is on screen (median of
    --runs), and a bare Qt Widgets window of the same size started the same
    way on the same display just before each run; their ratio; and beside
    them the main window's layout alone (bench/gui/layout_window.cpp: the
    same window through the same window services, no program behind it),
    which tells the window's own cost from the program's start-up work;
  - memory: after 10 s idle, of the program and of the browser's helper
    processes (RSS and PSS);
  - a large catalog (--catalog-lines, made by bench/catalog/make_catalog.py
    and served by the demo server in place of the "jar" catalog): the longest
    freeze of the window while it loads, the memory it adds, the search that
    leaves 10 rows (how long the window is busy with it) and the memory
    after it;
  - CPU: while a download runs, watched by the program's 1 ms monitor timer
    (the demo server sends the package slowly), and while idle; beside it the
    bare window with an empty timer of the monitor's period;
  - saving a 5,000-row list: the close button answered 是, until the list
    file is replaced and until the program is gone.

  measure.py --build-dir BUILD [--runs N] [--catalog-lines N]

BUILD is a build with the smoke-test hook (-DRB_TEST_HOOKS=ON, as build-test).

Freezes are timed from outside with _NET_WM_PING (tests/gui/xping.py).
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import smoke  # noqa: E402
import xping  # noqa: E402

CLK_TCK = os.sysconf("SC_CLK_TCK")
REPO = os.path.dirname(os.path.dirname(HERE))
BARE_TITLE = "bare Qt window"
SEARCH_KEY = "res012345"  # 10 lines of make_catalog.py's catalog


def family(pid):
    """pid and all its descendants."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
                parents[int(entry)] = int(stat[stat.rfind(")") + 2:].split()[1])
            except OSError:
                pass
    found = {pid}
    grew = True
    while grew:
        grew = False
        for child, parent in parents.items():
            if parent in found and child not in found:
                found.add(child)
                grew = True
    return sorted(found)


def cpu_ticks(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return 0
    fields = stat[stat.rfind(")") + 2:].split()
    return int(fields[11]) + int(fields[12])


def status_kb(pid, key):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def rss_kb(pid):
    return status_kb(pid, "VmRSS")


def pss_kb(pid):
    """Proportional set size: shared pages counted once across the processes."""
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_over(pids_of, seconds):
    """CPU use in % of one core of the program and of its helpers over `seconds`."""
    main, *helpers = pids_of()
    t0 = time.monotonic()
    a_main, a_help = cpu_ticks(main), sum(cpu_ticks(p) for p in helpers)
    time.sleep(seconds)
    main2, *helpers2 = pids_of()
    b_main, b_help = cpu_ticks(main2), sum(cpu_ticks(p) for p in helpers2)
    dt = time.monotonic() - t0
    return (100.0 * (b_main - a_main) / CLK_TCK / dt,
            100.0 * max(0, b_help - a_help) / CLK_TCK / dt)


class MeasuredSession(smoke.Session):
    """A smoke session that starts the bare window and the layout alone on
    its display first."""

    bare = None
    bare_shown = None
    layout = None
    layout_shown = None

    def baseline(self, argv, title, what):
        """Starts a baseline, times it to its window, ends it: the seconds
        (None when it ended first)."""
        proc, shown = self.start_until_shown(argv, title, what, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL)
        ran = proc.poll() is None
        proc.terminate()
        proc.wait()
        return shown if ran else None

    def launch_program(self):
        if self.bare:
            self.bare_shown = self.baseline([self.bare, BARE_TITLE], BARE_TITLE,
                                            "the bare window")
        if self.layout:
            # Titled like the program: gone (with its window) before it starts.
            self.layout_shown = self.baseline([self.layout], smoke.MAIN_TITLE,
                                              "the layout alone")
        super().launch_program()

    def main_window_id(self):
        found = self.xdotool("search", "--onlyvisible", "--name",
                             "^" + smoke.re.escape(smoke.MAIN_TITLE) + "$")
        return int(found.split()[0])


def wait_settled(pid, pinger, since, timeout=300.0):
    """Waits until the program has been answering pings and its memory has
    stayed put for 2 s; the time that took."""
    start = time.monotonic()
    last = rss_kb(pid)
    steady_since = time.monotonic()
    while time.monotonic() - start < timeout:
        time.sleep(0.2)
        now = rss_kb(pid)
        age = pinger.last_answer_age()
        if abs(now - last) > 1024 or age is None or age > 0.1:
            steady_since = time.monotonic()
        last = now
        if time.monotonic() - steady_since >= 2.0 and pinger.longest(since) >= 0:
            return time.monotonic() - start
    raise smoke.Failure("the program did not settle")


def measure_startup(args, bare, layout):
    shown, bare_shown, layout_shown = [], [], []
    for _ in range(args.runs):
        s = MeasuredSession(args.build_dir, None)
        s.bare = bare
        s.layout = layout
        try:
            s.start()
            shown.append(s.shown_after)
            if s.bare_shown is not None:
                bare_shown.append(s.bare_shown)
            if s.layout_shown is not None:
                layout_shown.append(s.layout_shown)
            s.quit_through_tray()
        finally:
            s.stop()
    print("start-up to window shown: median %.2f s, min %.2f s, max %.2f s (%d runs)" % (
        statistics.median(shown), min(shown), max(shown), len(shown)))
    if bare_shown:
        print("bare Qt window of the same size: median %.2f s, min %.2f s, max %.2f s" % (
            statistics.median(bare_shown), min(bare_shown), max(bare_shown)))
        print("start-up ratio to a bare Qt window: %.2f" % (
            statistics.median(shown) / statistics.median(bare_shown)))
    if layout_shown:
        print("the main window's layout alone: median %.2f s, min %.2f s, max %.2f s" % (
            statistics.median(layout_shown), min(layout_shown), max(layout_shown)))
        print("start-up ratio to the layout alone: %.2f" % (
            statistics.median(shown) / statistics.median(layout_shown)))


def measure_memory_and_catalog(args):
    """Idle memory, then the large catalog: load, search."""
    catalog = os.path.join(smoke.tempfile.gettempdir(), "rb-measure-catalog-%d.txt" % os.getpid())
    subprocess.run([sys.executable, os.path.join(REPO, "bench", "catalog", "make_catalog.py"),
                    "--lines", str(args.catalog_lines), "--out", catalog], check=True)
    s = MeasuredSession(args.build_dir, None)
    s.serve_args = ["--rate", "0"]
    pinger = None
    try:
        s.start()
        time.sleep(10)
        pids = family(s.prog.pid)
        print("memory after 10 s idle: PSS of program and helpers %.0f MB (program RSS %.0f MB,"
              " %d helpers RSS %.0f MB)" % (
                  sum(pss_kb(p) for p in pids) / 1024, rss_kb(pids[0]) / 1024, len(pids) - 1,
                  sum(rss_kb(p) for p in pids[1:]) / 1024))
        idle = cpu_over(lambda: family(s.prog.pid), 5)
        print("CPU idle: program %.1f%%, helpers %.1f%%" % idle)

        # The served "jar" catalog becomes the large one.
        served = os.path.join(s.server_dir, "content", "jar", "123.txt")
        if not os.path.exists(served):
            raise smoke.Failure("no served catalog at " + served)
        os.replace(catalog, served)
        d = s.dump()
        search_box = d.control("MainWindow/编辑框1")["screen"]
        search_button = d.control("MainWindow/按钮1")["screen"]
        tree = d.control("MainWindow/树型框1")
        pinger = xping.Pinger(s.env["DISPLAY"], s.main_window_id()).start()
        time.sleep(0.5)
        before = rss_kb(s.prog.pid)
        s.click_at(tree["items"][2]["screen"], repeat=2)
        time.sleep(1)
        d = s.dump()
        since = time.monotonic()
        s.click_at(d.control("MainWindow/树型框1")["items"][3]["screen"], repeat=2)
        took = wait_settled(s.prog.pid, pinger, since)
        loaded = rss_kb(s.prog.pid)
        print("%d-line catalog (%.0f MB): longest freeze while it loads %.2f s (settled after"
              " %.1f s); memory added %.0f MB (%.2f KB a row)" % (
                  args.catalog_lines, os.path.getsize(served) / 1e6, pinger.longest(since), took,
                  (loaded - before) / 1024, (loaded - before) / args.catalog_lines))

        s.click_at(search_box)
        s.xdotool("type", "--delay", "20", SEARCH_KEY)
        time.sleep(1)
        since = time.monotonic()
        s.click_at(search_button)
        wait_settled(s.prog.pid, pinger, since)
        searched = rss_kb(s.prog.pid)
        rows = len(s.dump().control("MainWindow/超级列表框1")["rows"])
        print("search leaving %d rows: window busy %.2f s; memory added after it %.0f MB" % (
            rows, pinger.longest(since), (searched - before) / 1024))
        pinger.stop()
        pinger = None
        s.quit_through_tray()
    finally:
        if pinger:
            pinger.stop()
        s.stop()
        if os.path.exists(catalog):
            os.remove(catalog)


def timer_baseline_cpu(s, bare, period_ms, seconds):
    """CPU of the bare window with an empty timer of period_ms, on the same
    display: what the wake-ups alone cost on this machine."""
    proc = subprocess.Popen([bare, BARE_TITLE, str(period_ms)], env=s.env, cwd=s.tmp,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(1)
        return cpu_over(lambda: [proc.pid], seconds)[0]
    finally:
        proc.terminate()
        proc.wait()


def measure_download_cpu(args, bare):
    """CPU while the 1 ms monitor watches a download, packages sent at 40 KB/s,
    beside a bare window whose empty timer has the monitor's period."""
    s = MeasuredSession(args.build_dir, None)
    s.serve_args = ["--rate", "40"]
    try:
        s.start()
        d = smoke.open_catalog(s, 2, 3)
        rows = d.control("MainWindow/超级列表框1")["rows"]
        big = max(rows, key=lambda r: int(r["cells"][1].rstrip("KB") or 0))
        s.click_at(big["screen"], repeat=2)
        smoke.answer_box(s, "确定")
        d = s.dump()
        s.click_at(d.control("MainWindow/工具条1")["buttons"][0]["screen"])
        d = s.wait_dump("the row", lambda d: any(r["cells"][0] == big["cells"][0] and r["screen"]
                                                 for r in d.control("MainWindow/超级列表框2")["rows"]))
        row = [r for r in d.control("MainWindow/超级列表框2")["rows"]
               if r["cells"][0] == big["cells"][0]][-1]
        s.click_at(row["screen"], repeat=2)
        d = s.wait_dump("the task menu", lambda d: d.menus["MainWindow/TaskMenu"]["open"])
        s.click_at(d.menus["MainWindow/TaskMenu"]["items"]["开始任务"]["screen"])
        s.wait_dump("the monitor timer", lambda d: d.control("MainWindow/时钟1").get("period") != "0")
        time.sleep(1)
        busy = cpu_over(lambda: family(s.prog.pid), 10)
        d = s.dump()
        print("CPU during a download (%s, 1 ms monitor -> period %s ms): program %.1f%%, "
              "helpers %.1f%%" % (big["cells"][1], d.control("MainWindow/时钟1").get("period"),
                                  busy[0], busy[1]))
        if bare:
            period = int(d.control("MainWindow/时钟1").get("period"))
            print("CPU of a bare Qt window with an empty %d ms timer, same run: %.1f%%"
                  % (period, timer_baseline_cpu(s, bare, period, 10)))
        s.wait_dump("completion", lambda d: any(
            r["cells"][3] == "已下载完毕" for r in d.control("MainWindow/超级列表框2")["rows"]),
            timeout=120)
        s.quit_through_tray()
    finally:
        s.stop()


def list_file(rows):
    """A download list of `rows` unfinished rows, as an earlier run saves it."""
    lines = ["[记录1]", "记录=%d" % rows]
    for i in range(1, rows + 1):
        lines += ["[资源表%d]" % i, "内容=资源%05d" % i, "大小=100KB", "进度=0/0",
                  "下载状态=未完成", "目录=jar"]
    return ("\r\n".join(lines) + "\r\n").encode("gbk")


class ListSession(MeasuredSession):
    """A session whose program starts with a saved list of `rows` rows."""

    rows = 0

    def list_path(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], "resourcebox", "情况.ini")

    def launch_program(self):
        os.makedirs(os.path.dirname(self.list_path()), exist_ok=True)
        with open(self.list_path(), "wb") as f:
            f.write(list_file(self.rows))
        super().launch_program()


def measure_save(args, rows=5000):
    """The close button answered 是 with a list of `rows` rows: when the list
    file is replaced and when the program is gone, from the click."""
    s = ListSession(args.build_dir, None)
    s.rows = rows
    try:
        s.start()
        s.wait_dump("the restored rows", lambda d: len(
            d.control("MainWindow/超级列表框2")["rows"]) == rows, timeout=60)
        path = s.list_path()
        before = os.stat(path)
        d = s.dump()
        s.click_at(d.control("MainWindow/图形按钮2")["screen"])
        d = s.wait_dump("the save question", lambda d: d.boxes)
        start = time.monotonic()
        s.click_at(d.boxes[0]["buttons"]["是(&Y)"]["screen"])
        written = gone = None
        while time.monotonic() - start < 30 and gone is None:
            now = os.stat(path)
            if written is None and (now.st_ino, now.st_mtime_ns) != (before.st_ino,
                                                                      before.st_mtime_ns):
                written = time.monotonic() - start
            if s.prog.poll() is not None:
                gone = time.monotonic() - start
            time.sleep(0.002)
        with open(path, "rb") as f:
            sections = sum(1 for line in f if line.startswith(b"["))
        print("save of a %d-row list: written %.2f s after 是, program gone after %.2f s "
              "(%d sections saved)" % (rows, written or 0, gone or 0, sections))
    finally:
        s.stop()


def has_test_hook(build_dir):
    """Whether the build was configured with the smoke-test hook the figures
    are read through (True when its cache cannot be read: the session says)."""
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
            return any(line.strip() == "RB_TEST_HOOKS:BOOL=ON" for line in f)
    except OSError:
        return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--catalog-lines", type=int, default=1000000)
    parser.add_argument("--skip", default="",
                        help="comma-separated: startup,catalog,download,save")
    args = parser.parse_args()
    skip = set(filter(None, args.skip.split(",")))
    if not has_test_hook(args.build_dir):
        print("%s is built without the test hook (RB_TEST_HOOKS=OFF): use the build with it,"
              " e.g. build-test" % args.build_dir)
        return 2
    bare = os.path.join(os.path.abspath(args.build_dir), "bench", "rb_bare_window")
    if not os.access(bare, os.X_OK):
        print("no bare window at %s (build the target rb_bare_window): no baseline" % bare)
        bare = None
    layout = os.path.join(os.path.abspath(args.build_dir), "bench", "rb_layout_window")
    if not os.access(layout, os.X_OK):
        print("no layout window at %s (build the target rb_layout_window)" % layout)
        layout = None

    if "startup" not in skip:
        measure_startup(args, bare, layout)
    if "catalog" not in skip:
        measure_memory_and_catalog(args)
    if "download" not in skip:
        measure_download_cpu(args, bare)
    if "save" not in skip:
        measure_save(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
