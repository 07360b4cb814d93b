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


class UnderOpenbox(Centring, DesktopTest):
    wm = 'openbox'


class UnderMetacity(Centring, DesktopTest):
    wm = 'metacity'


class UnderXfwm4(Centring, DesktopTest):
    wm = 'xfwm4'


class UnderIceWM(Centring, DesktopTest):
    wm = 'icewm'


class UnderMutter(Centring, DesktopTest):
    wm = 'mutter'


class UnderKwin(Centring, DesktopTest):
    """KDE's window manager tells no frame before a window is mapped."""
    wm = 'kwin_x11'


class UnderFluxbox(Centring, DesktopTest):
    """fluxbox offers to tell the frame beforehand and never does."""
    wm = 'fluxbox'


class UnderTwm(Centring, DesktopTest):
    """twm knows no EWMH: the frame is the window's parent."""
    wm = 'twm'


class UnderOpenboxScaledBy2(Centring, DesktopTest):
    """The frame is told in the screen's pixels, the game places in Qt's."""
    wm = 'openbox'
    scale = 2


class UnderTwmScaledBy2(Centring, DesktopTest):
    wm = 'twm'
    scale = 2


if __name__ == '__main__':
    desktop.main()
