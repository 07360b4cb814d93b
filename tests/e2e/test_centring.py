"""Every window and box is centred on its monitor frame and all, under the
window managers of the big and the small desktops, with and without EWMH, on
plain and scaled screens and on two monitors, and is drawn nowhere but where
it ends; the opening still starts on screen where the placement learns the
first frame from a window of its own."""

import shutil
import unittest

import desktop
from desktop import CONTINUE, MENU, TAKES, DesktopTest
from test_game import Opening


class Centring:
    """The main window, the rules window and the About box on their first
    showing, and a message box, each seen only where it ends."""

    # The windows (of 'main', 'rules', 'About', 'box') that this window manager
    # still shows at a first place before they move to the centre; why, in
    # docs/DEVELOPING.md. Under it only their final place is checked.
    seen_elsewhere = ()
    # Those whose frame this window manager moves before it draws it.
    moved_undrawn = ()

    def test_windows_and_boxes_are_centred_with_their_frames(self):
        game = self.main_window_centred()
        self.side_windows_centred(game, self.desktop.monitors[0])

    def main_window_centred(self):
        """The game started, its main window centred once the menu shows."""
        self.watch()
        game = self.start()
        self.main_window(game)
        self.wait_for_screen(lambda p: all(self.shows_text(p, self.client(game.main), self.scaled(area))
                                           for area in MENU.values()), 20, 'the menu after the opening')
        self.centred(game.main, self.shot())
        self.shown_only_where_it_ends('main', game.main)
        return game

    def watch(self):
        """From now on, where the frames go and what is drawn."""
        self.frames = self.desktop.watch_frames()
        self.drawing = self.desktop.watch_drawing()

    def shown_only_where_it_ends(self, kind, window):
        """Nothing of the window was drawn at any place its frame took before
        its last, however briefly: compositing window managers move a frame
        before they draw it, so a frame's places alone do not tell."""
        frame = self.desktop.outermost(window)
        now = self.desktop.geometry(frame)
        places = self.frames.rectangles_while_shown(frame)
        seen, count = self.drawing.shown_elsewhere(now, places)
        self.drawing.stop()
        if kind not in self.seen_elsewhere:
            self.check(count == 0, f'the {kind} window drawn only at {now}, where it ends',
                       f'{count} pixels drawn elsewhere (e.g. {seen}) among its places {places}', self.shot())
        # What is drawn is read back only once the damage is reported: a frame
        # mapped at one place and moved at once (pekwm did so with a box)
        # shows there for an instant all the same, so the frame's places are
        # checked too, where frames are not moved before they are drawn.
        if kind not in self.seen_elsewhere + self.moved_undrawn:
            self.check(all(place[:2] == now[:2] for place in places), f'the {kind} frame only ever at {now[:2]}',
                       f'its places {places}', self.shot())

    def side_windows_centred(self, game, monitor):
        origin = self.client(game.main)
        self.watch()
        self.click_in(game.main, MENU['Pravidla'])
        rules = self.window(game, '^Pravidla$')
        self.centred(rules, self.shot(), monitor)
        self.shown_only_where_it_ends('rules', rules)
        self.click_in(rules, (56, 168, 75, 25))
        self.wait(lambda: not game.windows('^Pravidla$'), 10, 'the rules window to close')

        self.watch()
        self.click_in(game.main, MENU['O hře'])
        about = self.window(game, '^O hře$')
        self.centred(about, self.shot(), monitor)
        self.shown_only_where_it_ends('About', about)
        self.desktop.key(about, 'Return')
        self.wait(lambda: not game.windows('^O hře$'), 10, 'the About box to close')

        self.click_in(game.main, MENU['Nová hra'])
        self.wait_for_screen(lambda p: self.shows_text(p, origin, self.scaled(TAKES[1])), 10, 'the take labels')
        self.click_in(game.main, TAKES[1])
        self.wait_for_screen(lambda p: self.shows_text(p, origin, self.scaled(CONTINUE)), 10, '"POKRAČUJ"')
        self.watch()
        self.click_in(game.main, CONTINUE)
        box = self.wait(game.boxes, 10, 'the message box')[0]
        self.centred(box, self.shot(), monitor)
        self.shown_only_where_it_ends('box', box)
        self.desktop.key(box, 'Return')
        self.wait(lambda: not game.boxes(), 10, 'the message box to close')


class TwoMonitors(Centring):
    """One X screen, two monitors side by side, the right one primary: the
    main window opens on it; moved to the other one, the side windows and the
    boxes open there."""

    screen = (3200, 900)
    monitors = [('RIGHT', 1600, 0, 1600, 900), ('LEFT', 0, 0, 1600, 900)]

    def test_windows_and_boxes_are_centred_with_their_frames(self):
        game = self.main_window_centred()
        x, y = self.client(game.main)
        self.desktop.xdotool('windowmove', '--sync', self.desktop.outermost(game.main), str(x - 1600), str(y))
        self.wait(lambda: self.client(game.main)[0] < 1600, 10, 'the main window on the left monitor')
        self.side_windows_centred(game, self.desktop.monitors[1])


class NoPrimaryMonitor(DesktopTest):
    """Two monitors, neither of them primary: the main window opens on the
    one under the pointer."""

    screen = TwoMonitors.screen
    monitors = [('LEFT', 0, 0, 1600, 900), ('RIGHT', 1600, 0, 1600, 900)]
    primary = False

    def test_main_window_opens_under_the_pointer(self):
        for pointer, monitor in (((2400, 450), self.desktop.monitors[1]), ((800, 450), self.desktop.monitors[0])):
            self.desktop.move_to(*pointer)
            game = self.start()
            self.main_window(game)
            self.wait_for_screen(lambda p: all(self.shows_text(p, self.client(game.main), area)
                                               for area in MENU.values()), 20, 'the menu after the opening')
            self.centred(game.main, self.shot(), monitor)
            game.stop()


class ScaleChange(DesktopTest):
    """Two monitors of different scales: the main window keeps all of its
    content as it moves from one to the other and back."""

    screen = TwoMonitors.screen
    monitors = TwoMonitors.monitors

    def test_fixed_size_follows_the_monitors_scale(self):
        game = self.start(env=dict(self.desktop.env, QT_SCREEN_SCALE_FACTORS='LEFT=1.25;RIGHT=2'))
        self.main_window(game)
        self.scale = 2
        self.menu_shown(game)
        frame = self.desktop.outermost(game.main)
        for scale, shift in ((1.25, -1600), (2, 1600)):
            x, y = self.client(game.main)
            self.desktop.xdotool('windowmove', '--sync', frame, str(x + shift), str(y))
            size = (round(400 * scale), round(300 * scale))
            self.wait(lambda: self.desktop.geometry(game.main)[2:] == size, 10, f'the window at {size} on scale {scale}')
            self.scale = scale
            self.menu_shown(game)

    def menu_shown(self, game):
        self.wait_for_screen(lambda p: all(self.shows_text(p, self.client(game.main), self.scaled(area))
                                           for area in MENU.values()), 20, f'the whole menu at scale {self.scale}')


class SmallScreen(DesktopTest):
    """A screen smaller than the scaled main window: the frame's corner, and
    with it the title bar, at the screen's corner."""

    screen = (640, 480)
    scale = 1.75

    def test_title_bar_on_screen(self):
        game = self.start()
        self.main_window(game)
        self.wait(lambda: self.desktop.geometry(game.main)[2:] == (700, 525), 10, 'the window scaled')
        def corner():
            x, y, _, _ = self.desktop.geometry(game.main)
            left, _, top, _ = self.desktop.frame_extents(game.main)
            return x - left, y - top

        # openbox keeps a window larger than the screen a pixel off the corner.
        self.wait(lambda: max(map(abs, corner())) <= 2, 5, 'the frame at the corner')


# The desktops, one test class each: every window manager of the tests, and
# at scale 2 one that tells the frame before the map (openbox), one whose
# frame is found only after it, in the window tree (twm), and those that put
# a frame elsewhere than asked. kwin tells no frame before the map, fluxbox
# offers to and never does, twm and ctwm know no EWMH; awesome and i3 (its
# windows floating) place windows by their own rules first.
DESKTOPS = [('openbox', 1), ('metacity', 1), ('xfwm4', 1), ('icewm', 1), ('mutter', 1), ('kwin_x11', 1),
            ('fluxbox', 1), ('twm', 1), ('wmaker', 1), ('fvwm3', 1), ('pekwm', 1), ('i3', 1), ('awesome', 1),
            ('ctwm', 1), ('blackbox', 1), ('jwm', 1),
            ('openbox', 2), ('twm', 2), ('ctwm', 2), ('wmaker', 2), ('fvwm3', 2), ('pekwm', 2), ('i3', 2), ('fluxbox', 2)]
# The windows that a window manager still shows at a first place before they
# end at the centre (see docs/DEVELOPING.md, "Placing the windows"): awesome
# places every new window by its own rules (no overlap) before it maps it,
# whatever the window asks for, so the side windows are seen where it put
# them; i3 shows a window as soon as it maps it, minimised or not, so the
# probe that tells the main window's frame is seen before the main window.
SEEN_ELSEWHERE = {'awesome': ('rules', 'About', 'box'), 'i3': ('main',)}
# The windows whose frame a window manager maps at one place and moves before
# it draws anything there: mutter maps every frame at the client's place and
# draws only after the move; awesome adds its title bar to the main window's
# frame after the map.
MOVED_UNDRAWN = {'mutter': ('main', 'rules', 'About', 'box'), 'awesome': ('main',)}

# Run where they are installed; tools/ensure-packages leaves them out, as
# not every Debian release has them.
OPTIONAL = {'blackbox', 'jwm'}

NAMES = []
for wm, scale in DESKTOPS:
    name = f'Under_{wm}' + (f'_scaled_by_{scale}' if scale != 1 else '')
    case = type(name, (Centring, DesktopTest), {'wm': wm, 'scale': scale, 'seen_elsewhere': SEEN_ELSEWHERE.get(wm, ()),
                                                'moved_undrawn': MOVED_UNDRAWN.get(wm, ())})
    if wm in OPTIONAL:
        case = unittest.skipUnless(shutil.which(wm), f'{wm} is not installed')(case)
    globals()[name] = case
    NAMES.append(name)
for wm in ('openbox', 'twm'):
    name = f'Two_monitors_under_{wm}'
    globals()[name] = type(name, (TwoMonitors, DesktopTest), {'wm': wm})
    NAMES.append(name)
NAMES += ['NoPrimaryMonitor', 'ScaleChange', 'SmallScreen']
# The opening's first frame, whatever the placement waits for before the map:
# where the first window's frame comes from a probe, told (Window Maker) or
# read from the window tree (ctwm, which showed 6 matches at the first paint
# under load once).
for wm in ('wmaker', 'ctwm'):
    name = f'Opening_under_{wm}'
    globals()[name] = type(name, (Opening,), {'wm': wm})
    NAMES.append(name)


if __name__ == '__main__':
    desktop.main_concurrently(NAMES)
