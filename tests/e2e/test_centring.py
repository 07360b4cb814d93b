"""Every window and box is centred on the screen frame and all, under the
window managers of two desktops."""

import desktop
from desktop import CONTINUE, MENU, TAKES, DesktopTest, wait_until


class Centring:
    """The main window, the rules window and the About box on their first
    showing, and a message box."""

    def test_windows_and_boxes_are_centred_with_their_frames(self):
        game = self.started()
        self.centred(game.main, self.shot())

        self.click_in(game.main, MENU['Pravidla'])
        rules = game.window('^Pravidla$')
        self.centred(rules, self.shot())
        self.click_in(rules, (56, 168, 75, 25))
        wait_until(lambda: not self.desktop.windows('^Pravidla$', game.process.pid), 10, 'the rules window to close')

        self.click_in(game.main, MENU['O hře'])
        about = game.window('^O hře$')
        self.centred(about, self.shot())
        self.desktop.key(about, 'Return')
        wait_until(lambda: not self.desktop.windows('^O hře$', game.process.pid), 10, 'the About box to close')

        self.click_in(game.main, MENU['Nová hra'])
        origin = self.client(game.main)
        self.wait_for_screen(lambda p: self.shows_text(p, origin, TAKES[1]), 10, 'the take labels')
        self.click_in(game.main, TAKES[1])
        self.wait_for_screen(lambda p: self.shows_text(p, origin, CONTINUE), 10, '"POKRAČUJ"')
        self.click_in(game.main, CONTINUE)
        box = wait_until(game.boxes, 10, 'the message box')[0]
        self.centred(box, self.shot())
        self.desktop.key(box, 'Return')
        wait_until(lambda: not game.boxes(), 10, 'the message box to close')


class UnderOpenbox(Centring, DesktopTest):
    wm = 'openbox'


class UnderMetacity(Centring, DesktopTest):
    wm = 'metacity'


if __name__ == '__main__':
    desktop.main()
