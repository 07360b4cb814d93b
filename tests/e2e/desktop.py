"""A person's desktop for the end-to-end tests: an X server of its own
(Xvfb) with a real window manager, the built game started in a fresh working
directory with its own copy of soubory/, the mouse and keyboard through
xdotool and the screen through screenshots (ImageMagick's import).

What the screen must show is worked out from the data files themselves (a
match slot is the match picture over the background picture), never from
stored screenshots. A failing check says what it expected and what it saw and
keeps the screenshot it looked at.

Set by the test command (CTest): PELMORA_GAME, the built program;
PELMORA_SOURCE_DIR, the repository with soubory/ and app/pelmora.ico;
PELMORA_SHOTS, where the screenshots of failed checks are kept.
"""

import ctypes
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

GAME = os.environ.get('PELMORA_GAME', '')
SOURCE_DIR = os.environ.get('PELMORA_SOURCE_DIR', '')
SHOTS = os.environ.get('PELMORA_SHOTS', os.path.join(tempfile.gettempdir(), 'pelmora-e2e-shots'))
SCREEN = (1024, 768)

# Layout of the main window's client area.
SLOT_TOP, SLOT_WIDTH, SLOT_HEIGHT = 120, 12, 132
MENU = {'Nová hra': (16, 272, 59, 16), 'Pravidla': (136, 272, 54, 16),
        'O hře': (248, 272, 36, 16), 'Konec': (344, 272, 40, 16)}
TAKES = {1: (368, 8, 11, 22), 2: (368, 40, 11, 22), 3: (368, 72, 11, 22)}
CONTINUE = (136, 8, 105, 22)
COUNT = (0, 0, 54, 55)
WHITE, LIME, BLACK = (255, 255, 255), (0, 255, 0), (0, 0, 0)


def slot_left(k):
    """The left edge of match slot k (1 ... 30)."""
    return 128 * ((k - 1) // 10) + 12 * ((k - 1) % 10)


def wait_until(condition, timeout, what):
    """Polls until condition() gives something true and returns it."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f'waited {timeout} s in vain for {what}')
        time.sleep(0.05)


def run(*command, env=None, check=True):
    done = subprocess.run(command, env=env, capture_output=True, text=True, timeout=60)
    if check and done.returncode != 0:
        raise AssertionError(f'{" ".join(command)} failed: {done.stderr.strip()}')
    return done.stdout


# --- Pictures ------------------------------------------------------------

class Picture:
    """RGB pixels, rows from the top."""

    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.pixels[i:i + 3])

    def region(self, left, top, width, height):
        """Every pixel of a rectangle, row by row."""
        return [self.at(x, y) for y in range(top, top + height) for x in range(left, left + width)]


def read_bmp(path):
    """A 24-bit bottom-up Windows bitmap, as make_data writes them."""
    with open(path, 'rb') as file:
        data = file.read()
    offset, = struct.unpack_from('<I', data, 10)
    width, height, _, bits = struct.unpack_from('<iiHH', data, 18)
    assert bits == 24 and height > 0, f'{path}: not a 24-bit bottom-up bitmap'
    row = (3 * width + 3) & ~3
    pixels = bytearray()
    for y in range(height):
        start = offset + (height - 1 - y) * row
        for x in range(width):
            b, g, r = data[start + 3 * x:start + 3 * x + 3]
            pixels += bytes((r, g, b))
    return Picture(width, height, bytes(pixels))


def read_icon_over(path, under):
    """The 32 x 32 16-colour icon drawn over a plain colour."""
    with open(path, 'rb') as file:
        data = file.read()
    offset, = struct.unpack_from('<I', data, 18)
    palette = [tuple(data[offset + 40 + 4 * i:offset + 40 + 4 * i + 3][::-1]) for i in range(16)]
    colours = offset + 40 + 64
    mask = colours + 32 * 16
    pixels = bytearray()
    for y in range(32):
        row = 31 - y
        for x in range(32):
            index = data[colours + 16 * row + x // 2] >> (4 if x % 2 == 0 else 0) & 0x0F
            clear = data[mask + 4 * row + x // 8] >> (7 - x % 8) & 1
            pixels += bytes(under if clear else palette[index])
    return Picture(32, 32, bytes(pixels))


def read_ppm(path):
    with open(path, 'rb') as file:
        data = file.read()
    fields = re.match(rb'P6\s+(\d+)\s+(\d+)\s+(\d+)\s', data)
    assert fields and fields.group(3) == b'255', f'{path}: not an 8-bit PPM'
    return Picture(int(fields.group(1)), int(fields.group(2)), data[fields.end():])


def read_png(path):
    """An 8-bit RGB or RGBA PNG (weston's screenshots), alpha dropped."""
    with open(path, 'rb') as file:
        data = file.read()
    chunks, at = {}, 8
    while at < len(data):
        length, kind = struct.unpack_from('>I4s', data, at)
        chunks.setdefault(kind, []).append(data[at + 8:at + 8 + length])
        at += 12 + length
    width, height, depth, colour = struct.unpack_from('>IIBB', chunks[b'IHDR'][0])
    assert depth == 8 and colour in (2, 6), f'{path}: not 8-bit RGB(A)'
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(b''.join(chunks[b'IDAT']))
    stride = width * step
    previous, pixels, at = bytearray(stride), bytearray(), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        for x in range(width):
            pixels += line[step * x:step * x + 3]
        previous = line
    return Picture(width, height, bytes(pixels))


class Data:
    """What the game's data files make the screen show."""

    def __init__(self, folder):
        self.background = read_bmp(os.path.join(folder, 'pozadi.bmp'))
        self.match = read_bmp(os.path.join(folder, 'sirka.bmp'))
        key = self.match.at(0, self.match.height - 1)  # the bottom-left pixel is transparent
        self.slots = {}
        for k in range(1, 31):
            left = slot_left(k)
            empty = self.background.region(left, SLOT_TOP, SLOT_WIDTH, SLOT_HEIGHT)
            drawn = [m if m != key else b for m, b in zip(self.match.region(0, 0, SLOT_WIDTH, SLOT_HEIGHT), empty)]
            self.slots[k] = (empty, drawn)


# --- The desktop ------------------------------------------------------------

# Ends the processes of a desktop when the test that started them ends, however
# it ends: it waits for its pipe from the test to close, which happens when the
# test process ends, even when it is killed (as CTest does on a time-out). It
# then asks every process of its group to end, and forces those that do not.
KEEPER = r"""
import os, signal, sys, time
signal.signal(signal.SIGTERM, signal.SIG_IGN)
sys.stdin.buffer.read()
group, me = os.getpgid(0), os.getpid()
def others():
    left = []
    for pid in filter(str.isdigit, os.listdir('/proc')):
        try:
            with open(f'/proc/{pid}/stat') as stat:
                fields = stat.read().rsplit(')', 1)[1].split()
        except OSError:
            continue
        if int(fields[2]) == group and int(pid) != me and fields[0] != 'Z':
            left.append(int(pid))
    return left
os.killpg(group, signal.SIGTERM)
deadline = time.monotonic() + 5
while others() and time.monotonic() < deadline:
    time.sleep(0.02)
for pid in others():
    os.kill(pid, signal.SIGKILL)
"""


class ProcessGroup:
    """Processes that end together: at stop(), or when the test process ends."""

    def __init__(self):
        self.keeper = subprocess.Popen([sys.executable, '-c', KEEPER], stdin=subprocess.PIPE, process_group=0)
        self.processes = []
        self.stoppers = []  # what else ends with them

    def start(self, command, **arguments):
        arguments.setdefault('stdout', subprocess.DEVNULL)
        arguments.setdefault('stderr', subprocess.DEVNULL)
        process = subprocess.Popen(command, process_group=self.keeper.pid, **arguments)
        self.processes.append(process)
        return process

    def stop(self):
        if self.keeper.stdin.closed:
            return
        for stop in self.stoppers:
            stop()
        self.keeper.stdin.close()
        self.keeper.wait()
        for process in self.processes:
            process.wait()


# The window managers the tests run: how each is started headless, with a home
# folder of its own. Some need a session bus; kwin draws frames only with its
# Breeze decoration installed and compositing off.
WINDOW_MANAGERS = {
    'openbox': ['openbox'],
    'metacity': ['metacity'],
    'xfwm4': ['dbus-run-session', '--', 'xfwm4', '--compositor=off'],
    'icewm': ['icewm'],
    'mutter': ['dbus-run-session', '--', 'mutter', '--x11'],
    'kwin_x11': ['dbus-run-session', '--', 'kwin_x11'],
    'fluxbox': ['fluxbox'],
    'twm': ['twm'],
    'wmaker': ['wmaker', '--no-dock', '--no-clip', '--no-autolaunch', '--dont-restore'],
    'fvwm3': ['fvwm3'],
    'pekwm': ['pekwm'],
    'i3': ['i3'],
    'awesome': ['awesome'],
    'ctwm': ['ctwm'],
    'blackbox': ['blackbox'],
    'jwm': ['jwm'],
}


def window_manager_home(wm, folder):
    """Settings a window manager reads from its home folder."""
    if wm == 'fluxbox':
        # Without a background setter, fluxbox's wallpaper helper shows an error window.
        os.makedirs(os.path.join(folder, '.fluxbox'))
        with open(os.path.join(folder, '.fluxbox', 'init'), 'w') as init:
            init.write(f'session.styleOverlay: {folder}/.fluxbox/overlay\n')
        with open(os.path.join(folder, '.fluxbox', 'overlay'), 'w') as overlay:
            overlay.write('background: none\n')
    if wm == 'i3':
        # Windows float, as on a desktop that stacks them; without a
        # configuration of its own i3 would ask for one in a window.
        os.makedirs(os.path.join(folder, '.config', 'i3'))
        with open(os.path.join(folder, '.config', 'i3', 'config'), 'w') as config:
            config.write('font pango:monospace 8\nfor_window [class=".*"] floating enable\n')


class Desktop:
    """An X server with a window manager; stop() ends both and all that was
    started on it."""

    def __init__(self, wm='openbox', screen=SCREEN, monitors=None, primary=True):
        """monitors: RandR monitors made on the one screen, (name, left, top,
        width, height) each, the first of them primary unless primary is
        false; else the screen is the one monitor."""
        self.processes = ProcessGroup()
        self.monitors = [(left, top, width, height) for _, left, top, width, height in monitors or []]
        self.monitors = self.monitors or [(0, 0) + tuple(screen)]
        try:
            self.start(wm, screen)
            if monitors:
                self.make_monitors(monitors, primary)
        except BaseException:
            self.processes.stop()
            raise

    def make_monitors(self, monitors, primary=True):
        """A window manager already runs: the monitors would vanish when the
        server resets as its last client leaves."""
        for i, (name, left, top, width, height) in enumerate(monitors):
            run('xrandr', '--setmonitor', ('*' if i == 0 and primary else '') + name,
                f'{width}/{width // 4}x{height}/{height // 4}+{left}+{top}', 'none', env=self.env)
        wait_until(lambda: run('xrandr', '--listmonitors', env=self.env).count('/') >= 2 * len(monitors), 10,
                   'the monitors')

    def start(self, wm, screen):
        self.home = tempfile.mkdtemp(prefix='pelmora-e2e-home-')
        read_end, write_end = os.pipe()
        self.xvfb = self.processes.start(
            ['Xvfb', '-displayfd', str(write_end), '-screen', '0', f'{screen[0]}x{screen[1]}x24', '-nolisten', 'tcp'],
            pass_fds=(write_end,))
        os.close(write_end)
        number = b''
        deadline = time.monotonic() + 30
        while not number.endswith(b'\n') and time.monotonic() < deadline:
            if select.select([read_end], [], [], 1)[0]:
                number += os.read(read_end, 16) or b'\n'
        os.close(read_end)
        if not number.strip():
            raise AssertionError('Xvfb did not say which display it took')
        self.display = ':' + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display, HOME=self.home, KWIN_COMPOSE='N')
        for name in ('QT_QPA_PLATFORM', 'WAYLAND_DISPLAY', 'XDG_SESSION_TYPE', 'XDG_CONFIG_HOME', 'XDG_DATA_HOME',
                     'XDG_CACHE_HOME', 'DBUS_SESSION_BUS_ADDRESS', 'QT_SCALE_FACTOR'):
            self.env.pop(name, None)
        self.wm = None
        if wm:
            window_manager_home(wm, self.home)
            self.wm = self.processes.start(WINDOW_MANAGERS[wm], env=self.env)
            self.wait_for_window_manager(wm)
        self.ewmh = 'window id' in run('xprop', '-root', '_NET_SUPPORTING_WM_CHECK', env=self.env)

    def wait_for_window_manager(self, wm):
        """Waits until the window manager manages a window that a client maps.
        openbox loses the windows mapped while it is still starting, so a
        window that stays unmanaged is mapped anew by a new client, waiting
        twice as long each time."""
        patience, deadline = 1, time.monotonic() + 60
        while True:
            probe = self.processes.start(['xmessage', '-name', 'pelmora-probe', '-geometry', '+0+0', 'probe'],
                                         env=self.env)
            try:
                wait_until(lambda: self.managed_probe(wm), min(patience, max(deadline - time.monotonic(), 0)),
                           f'{wm} to manage a window')
                return
            except AssertionError:
                if time.monotonic() >= deadline:
                    raise
                patience *= 2
            finally:
                probe.kill()
                probe.wait()

    def managed_probe(self, wm):
        if self.wm.poll() is not None:
            raise AssertionError(f'{wm} ended with exit code {self.wm.returncode}')
        found = subprocess.run(['xdotool', 'search', '--classname', '^pelmora-probe$'], env=self.env,
                               capture_output=True, text=True, timeout=30).stdout.split()
        return any('WM_STATE(WM_STATE)' in self.property(w, 'WM_STATE') for w in found)

    def stop(self):
        self.processes.stop()
        shutil.rmtree(self.home, ignore_errors=True)

    def xdotool(self, *arguments):
        return run('xdotool', *arguments, env=self.env)

    def windows(self, name, pid=None, mapped=True):
        """The ids of the (mapped) windows whose title matches name."""
        criteria = ['--all', '--pid', str(pid)] if pid else []
        if mapped:
            criteria.insert(0, '--onlyvisible')
        done = subprocess.run(['xdotool', 'search', *criteria, '--name', name],
                              env=self.env, capture_output=True, text=True, timeout=30)
        return done.stdout.split()

    def geometry(self, window):
        """The client area on the screen: left, top, width, height."""
        info = run('xwininfo', '-id', window, env=self.env)
        value = lambda label: int(re.search(label + r':\s+(-?\d+)', info).group(1))
        return (value('Absolute upper-left X'), value('Absolute upper-left Y'), value('Width'), value('Height'))

    def frame_extents(self, window):
        """The window manager's frame: left, right, top, bottom. Where it
        publishes none (twm), the frame is the window's outermost ancestor
        below the root."""
        found = re.search(r'= (\d+), (\d+), (\d+), (\d+)', self.property(window, '_NET_FRAME_EXTENTS'))
        if found:
            return tuple(int(v) for v in found.groups())
        outermost = self.outermost(window)
        if outermost == window:
            return (0, 0, 0, 0)
        x, y, width, height = self.geometry(window)
        info = run('xwininfo', '-id', outermost, env=self.env)
        value = lambda label: int(re.search(label + r':\s+(-?\d+)', info).group(1))
        # xwininfo gives the outer corner of the border and the size inside it.
        border = value('Border width')
        left, top = value('Absolute upper-left X'), value('Absolute upper-left Y')
        right, bottom = left + value('Width') + 2 * border, top + value('Height') + 2 * border
        return (x - left, right - x - width, y - top, bottom - y - height)

    def property(self, window, name):
        return run('xprop', '-id', window, name, env=self.env)

    def outermost(self, window):
        """The window's frame: its outermost ancestor below the root, or itself."""
        while True:
            parent = re.search(r'Parent window id: (0x[0-9a-f]+)', run('xwininfo', '-children', '-id', window,
                                                                         env=self.env)).group(1)
            if '(the root window)' in run('xwininfo', '-id', parent, env=self.env):
                return window
            window = parent

    def watch_frames(self):
        """From now on, every place each window on the root takes, as the
        root's substructure events tell; see FrameWatcher."""
        return FrameWatcher(self)

    def watch_drawing(self):
        """From now on, everything drawn on the screen; see DrawingWatcher."""
        watcher = DrawingWatcher(self.display)
        self.processes.stoppers.append(watcher.stop)
        return watcher

    def move_to(self, x, y):
        self.xdotool('mousemove', '--sync', str(x), str(y))

    def click(self, x, y):
        self.move_to(x, y)
        self.xdotool('click', '1')

    def key(self, window, key):
        # Without EWMH (twm) a window cannot be activated, only given the focus.
        self.xdotool('windowactivate' if self.ewmh else 'windowfocus', '--sync', window)
        self.xdotool('key', key)

    def shot(self, path):
        """A screenshot of the whole screen, written to path (a PPM file)."""
        run('/usr/bin/import', '-display', self.display, '-window', 'root', '-depth', '8', 'ppm:' + path)
        picture = read_ppm(path)
        picture.path = path
        return picture


class FrameWatcher:
    """The root's children as the X server reports them: where each was when
    mapped and every place it took while shown."""

    EVENT = re.compile(r'^(CreateNotify|ConfigureNotify|MapNotify|UnmapNotify) event.*\n'
                       r'.*?\bwindow (0x[0-9a-f]+)(?:, \((-?\d+),(-?\d+)\), width (\d+), height (\d+))?', re.M)

    def __init__(self, desktop):
        self.process = desktop.processes.start(['stdbuf', '-oL', 'xev', '-root', '-event', 'substructure',
                                                '-event', 'property'],
                                               env=desktop.env, stdout=subprocess.PIPE, text=True)
        self.text = []
        self.ready = threading.Event()
        threading.Thread(target=self.read, daemon=True).start()
        # A property set on the root shows when xev listens.
        def listening():
            run('xprop', '-root', '-f', 'PELMORA_WATCH', '8s', '-set', 'PELMORA_WATCH', 'x', env=desktop.env)
            return self.ready.wait(0.1)
        wait_until(listening, 10, 'xev to listen on the root')

    def read(self):
        for line in self.process.stdout:
            if line.startswith('PropertyNotify'):
                self.ready.set()
            self.text.append(line)

    def places_while_shown(self, window):
        """The places window took from its first map on, the first included."""
        return [rectangle[:2] for rectangle in self.rectangles_while_shown(window)]

    def rectangles_while_shown(self, window):
        """The rectangles (left, top, width, height) window took from its
        first map on, the first included, but for those a pixel wide or high:
        kwin makes its frame 1 x 1 at the screen's corner before it sizes and
        places it."""
        rectangle, shown = None, []
        for kind, which, x, y, width, height in self.EVENT.findall(''.join(self.text)):
            if int(which, 16) != int(window, 16):
                continue
            if x:
                rectangle = (int(x), int(y), int(width), int(height))
                if shown and rectangle[:2] != shown[-1][:2]:
                    shown.append(rectangle)
            if kind == 'MapNotify' and not shown:
                shown.append(rectangle)
        return [rectangle for rectangle in shown if min(rectangle[2:]) > 1]


class XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                ('format', ctypes.c_int), ('data', ctypes.c_void_p), ('byte_order', ctypes.c_int),
                ('bitmap_unit', ctypes.c_int), ('bitmap_bit_order', ctypes.c_int), ('bitmap_pad', ctypes.c_int),
                ('depth', ctypes.c_int), ('bytes_per_line', ctypes.c_int), ('bits_per_pixel', ctypes.c_int)]


class DamageNotify(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('drawable', ctypes.c_ulong), ('damage', ctypes.c_ulong),
                ('level', ctypes.c_int), ('more', ctypes.c_int), ('timestamp', ctypes.c_ulong),
                ('x', ctypes.c_short), ('y', ctypes.c_short), ('width', ctypes.c_ushort), ('height', ctypes.c_ushort)]


def xlib():
    """libX11 and libXdamage, with the few calls the drawing watcher makes."""
    x11, damage = ctypes.CDLL('libX11.so.6'), ctypes.CDLL('libXdamage.so.1')
    p, ul = ctypes.c_void_p, ctypes.c_ulong
    for name, result, arguments in (('XOpenDisplay', p, [ctypes.c_char_p]), ('XCloseDisplay', ctypes.c_int, [p]),
                                    ('XDefaultRootWindow', ul, [p]), ('XDisplayWidth', ctypes.c_int, [p, ctypes.c_int]),
                                    ('XDisplayHeight', ctypes.c_int, [p, ctypes.c_int]),
                                    ('XGetImage', ctypes.POINTER(XImage),
                                     [p, ul, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ul, ctypes.c_int]),
                                    ('XFree', ctypes.c_int, [p]), ('XPending', ctypes.c_int, [p]),
                                    ('XNextEvent', ctypes.c_int, [p, p]), ('XConnectionNumber', ctypes.c_int, [p]),
                                    ('XSync', ctypes.c_int, [p, ctypes.c_int])):
        getattr(x11, name).restype, getattr(x11, name).argtypes = result, arguments
    damage.XDamageQueryExtension.argtypes = [p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
    damage.XDamageCreate.restype, damage.XDamageCreate.argtypes = ul, [p, ul, ctypes.c_int]
    return x11, damage


class DrawingWatcher:
    """What the screen showed wherever it was drawn, as the X server's damage
    reports tell: each rectangle drawn is read back at once (a few ms at
    most), so even a frame shown for a moment at a place it then leaves is
    caught, where screenshots taken every 20 ms miss it. Works under
    compositing window managers too: their painting is drawing on the
    screen like any other."""

    def __init__(self, display):
        self.x11, damage = xlib()
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise AssertionError(f'cannot open {display}')
        self.root = self.x11.XDefaultRootWindow(self.display)
        self.size = self.x11.XDisplayWidth(self.display, 0), self.x11.XDisplayHeight(self.display, 0)
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not damage.XDamageQueryExtension(self.display, ctypes.byref(event_base), ctypes.byref(error_base)):
            raise AssertionError('the X server has no damage extension')
        self.notify = event_base.value  # XDamageNotify is the first of its events
        raw_rectangles = 0
        damage.XDamageCreate(self.display, self.root, raw_rectangles)
        self.x11.XSync(self.display, 0)
        self.before = self.read(0, 0, *self.size)
        self.drawn = []  # (x, y, width, height, pixels) as soon as drawn
        self.running = True
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def read(self, x, y, width, height):
        """Rows of 4-byte pixels of a rectangle of the screen."""
        image = self.x11.XGetImage(self.display, self.root, x, y, width, height, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        line = image.contents.bytes_per_line
        data = ctypes.string_at(image.contents.data, line * height)
        self.x11.XFree(image.contents.data)
        self.x11.XFree(image)
        return [data[line * row:line * row + 4 * width] for row in range(height)]

    def watch(self):
        event = (ctypes.c_char * 192)()
        while self.running:
            if not self.x11.XPending(self.display):
                select.select([self.x11.XConnectionNumber(self.display)], [], [], 0.05)
                continue
            self.x11.XNextEvent(self.display, event)
            notify = DamageNotify.from_buffer(event)
            if notify.type == self.notify and notify.width and notify.height:
                x, y = max(notify.x, 0), max(notify.y, 0)
                width, height = min(notify.width, self.size[0] - x), min(notify.height, self.size[1] - y)
                if width > 0 and height > 0:
                    self.drawn.append((x, y, width, height, self.read(x, y, width, height)))

    def stop(self):
        if self.running:
            self.running = False
            self.thread.join()
            self.x11.XCloseDisplay(self.display)

    def shown_elsewhere(self, within, places):
        """Where the screen showed, for a moment, something it shows neither
        before nor now, inside a rectangle a window took (places: left, top,
        width, height) but outside the rectangle it is in now (within): the
        pixels of a frame seen at a place it left. A few of them, with their
        count."""
        after = self.read(0, 0, *self.size)
        wx, wy, ww, wh = within
        seen, count = [], 0
        for x, y, width, height, rows in list(self.drawn):
            for px, py, pw, ph in places:
                left, right = max(x, px), min(x + width, px + pw, self.size[0])
                for row in range(max(y, py), min(y + height, py + ph, self.size[1])):
                    shown = rows[row - y][4 * (left - x):4 * (right - x)]
                    if shown == self.before[row][4 * left:4 * right] or shown == after[row][4 * left:4 * right]:
                        continue
                    for column in range(left, right):
                        if wx <= column < wx + ww and wy <= row < wy + wh:
                            continue
                        pixel = shown[4 * (column - left):4 * (column - left) + 3]
                        if pixel not in (self.before[row][4 * column:4 * column + 3], after[row][4 * column:4 * column + 3]):
                            count += 1
                            if len(seen) < 5:
                                seen.append((column, row))
        return seen, count


def kept(picture):
    """Keeps a screenshot as a PNG among the failed checks' screenshots."""
    os.makedirs(SHOTS, exist_ok=True)
    png = os.path.join(SHOTS, os.path.splitext(os.path.basename(picture.path))[0] + '.png')
    subprocess.run(['/usr/bin/convert', picture.path, png], capture_output=True)
    return png if os.path.exists(png) else picture.path


class Game:
    """The built game, started in a fresh working directory with its own copy
    of the data (or none)."""

    def __init__(self, desktop, data=True, program=None, cwd=None, env=None):
        self.desktop = desktop
        self.folder = tempfile.mkdtemp(prefix='pelmora-e2e-')
        if data:
            shutil.copytree(os.path.join(SOURCE_DIR, 'soubory'), os.path.join(self.folder, 'soubory'))
        runtime = os.path.join(self.folder, 'runtime')
        os.mkdir(runtime, 0o700)
        self.env = dict(env or desktop.env, SDL_AUDIODRIVER='dummy', XDG_RUNTIME_DIR=runtime)
        self.process = desktop.processes.start([program or GAME], cwd=cwd or self.folder, env=self.env,
                                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.main = None

    def windows(self, name):
        """The game's mapped windows titled name; asking a game that has ended fails."""
        if self.process.poll() is not None:
            raise AssertionError(f'the game ended with exit code {self.process.returncode}: '
                                 f'{self.process.stderr.read().decode().strip()}')
        return self.desktop.windows(name, self.process.pid)

    def boxes(self):
        """The game's message boxes on screen (titled like the main window)."""
        return [w for w in self.windows('^Pelmora$') if w != self.main]

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class DesktopTest(unittest.TestCase):
    """Each test gets its own desktop; failures keep their screenshots."""

    wm = 'openbox'
    scale = 1  # the game's QT_SCALE_FACTOR
    screen = SCREEN
    monitors = None  # see Desktop
    primary = True  # whether the first monitor is primary

    @classmethod
    def setUpClass(cls):
        cls.data = Data(os.path.join(SOURCE_DIR, 'soubory'))

    def setUp(self):
        self.desktop = Desktop(self.wm, self.screen, self.monitors, self.primary)
        self.addCleanup(self.desktop.stop)
        self.scratch = tempfile.mkdtemp(prefix='pelmora-e2e-shots-')
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)
        self.shots = 0

    def start(self, **arguments):
        if self.scale != 1:
            arguments['env'] = dict(arguments.get('env') or self.desktop.env, QT_SCALE_FACTOR=str(self.scale))
        game = Game(self.desktop, **arguments)
        self.addCleanup(game.stop)
        return game

    def shot_name(self):
        """A name for the next screenshot: the test's, numbered."""
        self.shots += 1
        return f'{self.id().split(".", 1)[1]}-{self.shots:02d}'

    def shot(self):
        """A screenshot; kept as a PNG only when a check fails on it."""
        return self.desktop.shot(os.path.join(self.scratch, self.shot_name() + '.ppm'))

    def wait(self, condition, timeout, what):
        """Waits until condition() gives something true and returns it; when
        it waits in vain, the screen is kept."""
        try:
            return wait_until(condition, timeout, what)
        except AssertionError as failure:
            self.fail(f'{failure}; screenshot: {kept(self.shot())}')

    def window(self, game, name):
        """Waits for a window of the game with this title and returns its id."""
        return self.wait(lambda: game.windows(name), 20, f'a window titled {name}')[-1]

    def main_window(self, game):
        game.main = self.window(game, '^Pelmora$')
        return game.main

    def ends_with(self, game, code):
        """Waits for the game to end and checks its exit code."""
        try:
            seen = game.process.wait(15)
        except subprocess.TimeoutExpired:
            seen = 'the game still running 15 s later'
        self.check(seen == code, f'the game to end with exit code {code}', seen, self.shot())

    def wait_for_screen(self, shows, timeout, what):
        """Takes screenshots until shows(picture) holds and returns that one."""
        deadline = time.monotonic() + timeout
        while True:
            picture = self.shot()
            if shows(picture):
                return picture
            if time.monotonic() > deadline:
                self.fail(f'expected {what} within {timeout} s, never saw it; last screenshot: {kept(picture)}')

    def check(self, condition, expected, seen, picture):
        if not condition:
            self.fail(f'expected {expected}, saw {seen}; screenshot: {kept(picture)}')

    # --- Reading the main window -------------------------------------------

    def client(self, window):
        return self.desktop.geometry(window)[:2]

    def slots(self, picture, origin):
        """What each match slot shows: 'match', 'empty' or 'neither'."""
        x0, y0 = origin
        states = []
        for k in range(1, 31):
            seen = picture.region(x0 + slot_left(k), y0 + SLOT_TOP, SLOT_WIDTH, SLOT_HEIGHT)
            empty, drawn = self.data.slots[k]
            states.append('match' if seen == drawn else 'empty' if seen == empty else 'neither')
        return states

    def matches(self, picture, origin):
        """The number of matches the board shows, checking that they are the
        leftmost ones and that every other slot shows bare background."""
        states = self.slots(picture, origin)
        count = states.count('match')
        self.check(states == ['match'] * count + ['empty'] * (30 - count),
                   'the leftmost slots showing the match picture and the rest the bare background',
                   ' '.join(f'{k}:{s}' for k, s in enumerate(states, 1) if s != 'empty'), picture)
        return count

    def colours(self, picture, origin, area):
        """How many pixels of an area of the client are exactly white and lime."""
        x, y, w, h = area
        pixels = picture.region(origin[0] + x, origin[1] + y, w, h)
        return pixels.count(WHITE), pixels.count(LIME)

    def shows_text(self, picture, origin, area):
        """Whether a label shows its text there, white or lime."""
        return sum(self.colours(picture, origin, area)) > 15

    def bare(self, picture, origin, area):
        """Whether an area of the client shows only the background picture."""
        x, y, w, h = area
        return picture.region(origin[0] + x, origin[1] + y, w, h) == self.data.background.region(x, y, w, h)

    def scaled(self, area):
        """An area of a window's layout in the screen's pixels."""
        return tuple(round(value * self.scale) for value in area)

    def click_in(self, window, area):
        """Clicks the middle of an area of a window's client."""
        x, y = self.client(window)
        left, top, width, height = self.scaled(area)
        self.desktop.click(x + left + width // 2, y + top + height // 2)

    def wait_for_menu(self, game):
        """Waits for the menu; the window may still be moved into its place
        when it first shows (under window managers that tell its frame only
        then)."""
        def shown(picture):
            nonlocal origin
            origin = self.client(game.main)
            return all(self.shows_text(picture, origin, area) for area in MENU.values())

        origin = None
        picture = self.wait_for_screen(shown, 20, 'the menu after the opening')
        self.check(self.matches(picture, origin) == 30, 'thirty matches with the menu',
                   f'{self.matches(picture, origin)}', picture)
        return picture

    def started(self):
        """A game whose opening has ended."""
        game = self.start()
        self.main_window(game)
        self.wait_for_menu(game)
        return game

    def centred(self, window, picture, monitor=None):
        """Checks that the whole window, frame included, is centred on the
        monitor (the first of the desktop's, the primary one, unless named)."""
        x, y, width, height = self.desktop.geometry(window)
        left, right, top, bottom = self.desktop.frame_extents(window)
        frame = (x - left, y - top, width + left + right, height + top + bottom)
        mx, my, mw, mh = monitor or self.desktop.monitors[0]
        expected = (mx + (mw - frame[2]) // 2, my + (mh - frame[3]) // 2)
        self.check(abs(frame[0] - expected[0]) <= 2 and abs(frame[1] - expected[1]) <= 2,
                   f'the frame of {window} at {expected} (within 2 px)',
                   f'frame {frame[2]} x {frame[3]} at {frame[:2]}, extents {left, right, top, bottom}', picture)
        return frame


def main():
    if not (GAME and SOURCE_DIR):
        raise SystemExit('PELMORA_GAME and PELMORA_SOURCE_DIR must name the built game and the repository')
    unittest.main(module='__main__', verbosity=2)


def main_concurrently(names, jobs=6):
    """Runs the named test classes of the calling script side by side, each in
    a process of its own (each has its own X server), and reports them one
    after another. With arguments, runs what they name as unittest does."""
    if len(sys.argv) > 1:
        return main()
    if not (GAME and SOURCE_DIR):
        raise SystemExit('PELMORA_GAME and PELMORA_SOURCE_DIR must name the built game and the repository')
    from concurrent.futures import ThreadPoolExecutor

    def one(name):
        return subprocess.run([sys.executable, sys.argv[0], name], capture_output=True, text=True)

    failed = []
    with ThreadPoolExecutor(jobs) as pool:
        for name, done in zip(names, pool.map(one, names)):
            sys.stdout.write(done.stdout + done.stderr)
            sys.stdout.flush()
            if done.returncode != 0:
                failed.append(name)
    print(f'{len(names) - len(failed)} of {len(names)} desktops passed' + (f'; failed: {", ".join(failed)}' if failed else ''))
    raise SystemExit(1 if failed else 0)
