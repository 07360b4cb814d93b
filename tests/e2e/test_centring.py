"""Every window and box is centred on the screen frame and all, under the
window managers of two desktops."""

import desktop
from desktop import CONTINUE, MENU, TAKES, DesktopTest


class Centring:
    """The main window, the rules window and the About box on their first
    showing, and a message box."""

    def test_windows_and_boxes_are_centred_with_their_frames(self):
        game = self.started()
        self.centred(game.main, self.shot())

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
        origin = self.client(game.main)
        self.wait_for_screen(lambda p: self.shows_text(p, origin, TAKES[1]), 10, 'the take labels')
        self.click_in(game.main, TAKES[1])
        self.wait_for_screen(lambda p: self.shows_text(p, origin, CONTINUE), 10, '"POKRAČUJ"')
        self.click_in(game.main, CONTINUE)
        box = self.wait(game.boxes, 10, 'the message box')[0]
        self.centred(box, self.shot())
        self.desktop.key(box, 'Return')
        self.wait(lambda: not game.boxes(), 10, 'the message box to close')


class UnderOpenbox(Centring, DesktopTest):
    wm = 'openbox'


class UnderMetacity(Centring, DesktopTest):
    wm = 'metacity'


if __name__ == '__main__':
    desktop.main()
