"""In a Wayland session (weston's headless backend): with an X server at
hand too, the game uses X11, where its windows are centred and fixed;
without one it runs natively and its windows carry the program's own title
bar, with the whole caption and no minimise or maximise button."""

import glob
import os
import shutil
import subprocess
import tempfile
import time

import desktop
from desktop import MENU, DesktopTest, wait_until

BAR = 24  # the height of the program's own title bar


class Weston:
    """A headless Wayland compositor with its own runtime folder."""

    def __init__(self, processes):
        self.runtime = tempfile.mkdtemp(prefix='pelmora-wayland-')
        os.chmod(self.runtime, 0o700)
        self.socket = 'pelmora-e2e'
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.socket)
        for name in ('DISPLAY', 'QT_QPA_PLATFORM', 'XDG_SESSION_TYPE'):
            self.env.pop(name, None)
        # The game keeps a runtime folder of its own, so it is given the socket's full path.
        self.game_env = dict(self.env, WAYLAND_DISPLAY=os.path.join(self.runtime, self.socket))
        # --debug lets weston-screenshooter take screenshots.
        self.process = processes.start(
            ['weston', '--backend=headless-backend.so', '--use-pixman', '--debug', f'--socket={self.socket}',
             f'--width={desktop.SCREEN[0]}', f'--height={desktop.SCREEN[1]}'], env=self.env)
        wait_until(lambda: os.path.exists(os.path.join(self.runtime, self.socket)), 20, 'weston to open its socket')

    def shot(self, path):
        """A screenshot of the compositor's screen, written to path (PNG)."""
        folder = tempfile.mkdtemp(prefix='pelmora-wayland-shot-')
        subprocess.run(['weston-screenshooter'], cwd=folder, env=self.env, capture_output=True, timeout=30)
        made = wait_until(lambda: glob.glob(os.path.join(folder, 'wayland-screenshot*.png')), 10, 'a screenshot')[0]
        shutil.move(made, path)
        os.rmdir(folder)
        picture = desktop.read_png(path)
        picture.path = path
        return picture

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        shutil.rmtree(self.runtime, ignore_errors=True)


class WaylandSession(DesktopTest):

    def setUp(self):
        super().setUp()
        self.weston = Weston(self.desktop.processes)
        self.addCleanup(self.weston.stop)

    def test_with_an_x_server_at_hand_the_game_uses_x11(self):
        env = dict(self.weston.game_env, DISPLAY=self.desktop.display)
        game = self.start(env=env)
        self.main_window(game)
        self.wait_for_menu(game)
        self.centred(game.main, self.shot())
        self.click_in(game.main, MENU['Konec'])
        self.ends_with(game, 0)

    def test_natively_the_windows_draw_their_own_title_bar(self):
        game = self.start(env=self.weston.game_env)
        key = self.data.background.at(0, 0)
        samples = [(x, y) for x in (0, 57, 133, 250, 399) for y in (0, 40, 100, 299)]  # beside the matches

        def found(picture):
            """The window's client area: where the background picture is."""
            for y in range(picture.height - 300):
                for x in range(picture.width - 400):
                    if picture.at(x, y) == key and all(
                            picture.at(x + sx, y + sy) == self.data.background.at(sx, sy) for sx, sy in samples):
                        return x, y
            return None

        deadline = time.monotonic() + 30
        while True:
            self.assertIsNone(game.process.poll(), 'the game ended on Wayland')
            picture = self.weston.shot(os.path.join(self.scratch, self.shot_name() + '.png'))
            origin = found(picture)
            if origin and self.shows_text(picture, origin, MENU['Konec']):
                break
            if time.monotonic() > deadline:
                self.fail(f'expected the game window after its opening, never saw it; screenshot: {desktop.kept(picture)}')
        self.assertEqual(self.matches(picture, origin), 30)

        x, y = origin
        face = picture.at(x + 60, y - BAR + 2)
        self.check(picture.at(x + 399, y - BAR) == face and picture.at(x, y - BAR) == face,
                   f'a title bar of {BAR} px above the window', 'none', picture)
        self.check(picture.at(x + 60, y - BAR - 1) != face, f'the title bar {BAR} px high, no frame above it',
                   'more bar above', picture)
        inked = [c for c in range(400) if any(picture.at(x + c, y - BAR + r) != face for r in range(1, BAR - 1))]
        icon = [c for c in inked if c < 24]
        caption = [c for c in inked if 24 <= c < 400 - 24]
        close = [c for c in inked if c >= 400 - 24]
        self.check(icon and close, 'the program icon at the left and the close box at the right',
                   f'ink at {inked[:5]} … {inked[-5:]}', picture)
        self.check(caption and abs((min(caption) + max(caption)) / 2 - 200) <= 4 and max(caption) < 300,
                   'the caption alone, whole and centred, with no buttons beside the close box',
                   f'ink from {min(caption, default=None)} to {max(caption, default=None)}', picture)


if __name__ == '__main__':
    desktop.main()
