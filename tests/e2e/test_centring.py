"""Every window and box is centred on the screen frame and all, under the
window managers of the big and the small desktops, with and without EWMH, on
plain and scaled screens."""

import desktop
from desktop import CONTINUE, MENU, TAKES, DesktopTest


class Centring:
    """The main window, the rules window and the About box on their first
    showing, and a message box."""

    def test_windows_and_boxes_are_centred_with_their_frames(self):
        game = self.start()
        self.main_window(game)
        self.wait_for_screen(lambda p: all(self.shows_text(p, self.client(game.main), self.scaled(area))
                                           for area in MENU.values()), 20, 'the menu after the opening')
        self.centred(game.main, self.shot())
        origin = self.client(game.main)

        self.click_in(game.main, MENU['Pravidla'])
        rules = self.window(game, '^Pravidla$')
        self.centred(rules, self.shot())
        self.click_in(rules, (56, 168, 75, 25))
        self.wait(lambda: not game.windows('^Pravidla$'), 10, 'the rules window to close')

        self.click_in(game.main, MENU['O hře'])
        about = self.window(game, '^O hře$')
        self.centred(about, self.shot())
        self.desktop.key(about, 'Return')
        self.wait(lambda: not game.windows('^O hře$'), 10, 'the About box to close')

        self.click_in(game.main, MENU['Nová hra'])
        self.wait_for_screen(lambda p: self.shows_text(p, origin, self.scaled(TAKES[1])), 10, 'the take labels')
        self.click_in(game.main, TAKES[1])
        self.wait_for_screen(lambda p: self.shows_text(p, origin, self.scaled(CONTINUE)), 10, '"POKRAČUJ"')
        self.click_in(game.main, CONTINUE)
        box = self.wait(game.boxes, 10, 'the message box')[0]
        self.centred(box, self.shot())
        self.desktop.key(box, 'Return')
        self.wait(lambda: not game.boxes(), 10, 'the message box to close')


# The desktops, one test class each: every window manager of the tests, and
# at scale 2 one that tells the frame before the map (openbox) and one whose
# frame is found only after it, in the window tree (twm). kwin tells no frame
# before the map, fluxbox offers to and never does, twm knows no EWMH.
DESKTOPS = [('openbox', 1), ('metacity', 1), ('xfwm4', 1), ('icewm', 1), ('mutter', 1), ('kwin_x11', 1),
            ('fluxbox', 1), ('twm', 1), ('openbox', 2), ('twm', 2)]

for wm, scale in DESKTOPS:
    name = f'Under_{wm}' + (f'_scaled_by_{scale}' if scale != 1 else '')
    globals()[name] = type(name, (Centring, DesktopTest), {'wm': wm, 'scale': scale})


if __name__ == '__main__':
    desktop.main()
