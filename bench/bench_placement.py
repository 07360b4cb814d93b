"""Where the game's windows land and how soon the main window maps, under
each window manager the end-to-end tests run and at three scale factors, and
on two monitors (the right one primary, or neither, the main window opening
under the pointer): the offset of each window's frame from its monitor's
centre (device pixels; * where anything of it was drawn at another place
before its last), and the main window's map time (median of runs, from the
start of the process to the map of its frame), against openbox at scale 1 in
the same run.

Usage: bench_placement.py GAME SOURCE_DIR [RUNS]"""

import os
import select
import shutil
import statistics
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'e2e'))
os.environ['PELMORA_GAME'], os.environ['PELMORA_SOURCE_DIR'] = map(os.path.abspath, sys.argv[1:3])
import desktop  # noqa: E402
import test_centring  # noqa: E402

RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
SCALES = (1, 1.5, 2)
KINDS = ('main', 'rules', 'About', 'box')


def read_some(process):
    """What a process wrote within a tenth of a second."""
    if select.select([process.stdout], [], [], 0.1)[0]:
        return os.read(process.stdout.fileno(), 65536)
    return b''


def map_ms(wm, scale, screen_size=desktop.SCREEN, monitors=None, primary=True):
    """Milliseconds from starting the game to the map of its main window's
    frame, as the root window sees it."""
    times = []
    screen = desktop.Desktop(wm, screen_size, monitors, primary)
    try:
        for _ in range(RUNS):
            watcher = subprocess.Popen(['stdbuf', '-oL', 'xev', '-root', '-event', 'substructure', '-event', 'property'],
                                       env=screen.env, stdout=subprocess.PIPE)
            # A property set on the root shows when xev listens.
            while b'PropertyNotify' not in read_some(watcher):
                desktop.run('xprop', '-root', '-f', 'PELMORA_BENCH', '8s', '-set', 'PELMORA_BENCH', 'x', env=screen.env)
            started = time.monotonic()
            game = desktop.Game(screen, env=dict(screen.env, QT_SCALE_FACTOR=str(scale)))
            while b'MapNotify' not in read_some(watcher):
                pass
            times.append(1000 * (time.monotonic() - started))
            watcher.kill()
            watcher.wait()
            game.stop()
    finally:
        screen.stop()
    return statistics.median(times)


def offsets(wm, scale, case=test_centring.Centring, kinds=KINDS):
    """The frame's offset from its monitor's centre for each window the
    test checks, named by kinds, and whether it was drawn anywhere but where
    it ends."""
    seen = {}

    class Measure(case, desktop.DesktopTest):
        def centred(self, window, picture, monitor=None):
            frame = super().centred(window, picture, monitor)
            x, y, width, height = frame
            mx, my, mw, mh = monitor or self.desktop.monitors[0]
            seen[kinds[len(seen)]] = [x - mx - (mw - width) / 2, y - my - (mh - height) / 2, '']
            return frame

        def shown_only_where_it_ends(self, kind, window):
            frame = self.desktop.outermost(window)
            count = self.drawing.shown_elsewhere(self.desktop.geometry(frame),
                                                 self.frames.rectangles_while_shown(frame))[1]
            self.drawing.stop()
            seen[kinds[len(seen) - 1]][2] = '*' if count else ''

    Measure.wm, Measure.scale = wm, scale
    result = unittest.TextTestRunner(stream=open(os.devnull, 'w')).run(
        unittest.defaultTestLoader.loadTestsFromTestCase(Measure))
    return {kind: tuple(figures) for kind, figures in seen.items()}, result.wasSuccessful()


def main():
    baseline = map_ms('openbox', 1)
    print(f'Frame offsets from the centre (x, y, device pixels) and the main window\'s map time '
          f'(median of {RUNS}) against openbox at scale 1 ({baseline:.0f} ms)')
    print(f'{"window manager":16}{"set-up":>8}' + ''.join(f'{k:>15}' for k in KINDS) + f'{"map ms":>9}{"ratio":>7}')

    def row(wm, setup, seen, passed, ms):
        cells = ''.join(f'{"%+.1f, %+.1f%s" % seen[k]:>15}' if k in seen else f'{"-":>15}' for k in KINDS)
        print(f'{wm:16}{setup:>8}{cells}{ms:>9.0f}{ms / baseline:>7.2f}' + ('' if passed else '  (failed)'), flush=True)

    for wm in desktop.WINDOW_MANAGERS:
        if not shutil.which(next(a for a in desktop.WINDOW_MANAGERS[wm] if a not in ('dbus-run-session', '--'))):
            continue
        for scale in SCALES:
            seen, passed = offsets(wm, scale)
            row(wm, scale, seen, passed, map_ms(wm, scale))
    two = test_centring.TwoMonitors
    for wm in ('openbox', 'twm'):
        seen, passed = offsets(wm, 1, two)
        row(wm, '2 mon.', seen, passed, map_ms(wm, 1, two.screen, two.monitors))
    pointed = test_centring.NoPrimaryMonitor
    print('No monitor primary: the main window on the monitor under the pointer (right, then left)')
    for wm in ('openbox', 'twm'):
        seen, passed = offsets(wm, 1, pointed, ('right', 'left'))
        print(f'{wm:16}' + ''.join(f'{k:>7}{"%+.1f, %+.1f%s" % seen[k]:>15}' if k in seen else f'{k:>7}{"-":>15}'
                                   for k in ('right', 'left'))
              + f'{map_ms(wm, 1, pointed.screen, pointed.monitors, False):>9.0f} ms' + ('' if passed else '  (failed)'),
              flush=True)


if __name__ == '__main__':
    main()
