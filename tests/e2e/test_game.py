"""The game as a person sees and plays it on an X desktop with openbox."""

import os
import re
import signal
import time

import desktop
from desktop import CONTINUE, COUNT, MENU, TAKES, DesktopTest


class Opening(DesktopTest):

    def test_the_opening_starts_on_screen(self):
        """The first frame shows the background and at most one match; from
        then on the matches arrive one by one from the left, and the menu
        comes after the thirtieth. The window manager is held while the game
        starts, as on a busy desktop, so the window is mapped late; then the
        game is held (SIGSTOP) between screenshots, so that each screenshot
        shows a frame the game really drew."""
        self.desktop.wm.send_signal(signal.SIGSTOP)
        game = self.start()
        self.wait(lambda: self.desktop.windows('^Pelmora$', game.process.pid, mapped=False), 20,
                  'the game to make its window')
        game.process.send_signal(signal.SIGSTOP)
        self.desktop.wm.send_signal(signal.SIGCONT)
        counts = []
        try:
            # A game slower to start than that reaches its window in steps.
            deadline = time.monotonic() + 20
            while not self.desktop.windows('^Pelmora$', game.process.pid) and time.monotonic() < deadline:
                game.process.send_signal(signal.SIGCONT)
                time.sleep(0.02)
                game.process.send_signal(signal.SIGSTOP)
            self.main_window(game)
            for _ in range(400):
                origin = self.client(game.main)  # the window may be moved into its place after it shows
                picture = self.shot()
                if self.bare(picture, origin, (250, 40, 100, 60)):  # the background is painted
                    counts.append(self.matches(picture, origin))
                    if len(counts) == 1:
                        self.check(counts[0] <= 1, 'the first painted frame to show at most one match',
                                   f'{counts[0]} matches', picture)
                    if counts[-1] == 30:
                        break
                game.process.send_signal(signal.SIGCONT)
                time.sleep(0.01)
                game.process.send_signal(signal.SIGSTOP)
        finally:
            game.process.send_signal(signal.SIGCONT)
        self.assertEqual(counts, sorted(counts), f'matches only ever arrive: {counts}')
        self.assertEqual(counts[-1:], [30], f'the frames seen: {counts}')
        self.wait_for_menu(game)


class Games(DesktopTest):

    @staticmethod
    def winning_take(count):
        """Leaves the computer a count of the form 4n + 1."""
        return (count - 1) % 4 or 1

    @staticmethod
    def losing_take(count):
        """Leaves the computer 2, 3 or 4 as soon as possible, never 5."""
        for take in (1, 2, 3):
            if 2 <= count - take <= 4:
                return take
        return 3 if count - 3 != 5 else 1

    def play(self, choose, answer):
        """Plays one game from "Nová hra" on and returns the matches left
        when "POKRAČUJ" ended it. Boxes are answered by `answer`."""
        game = self.started()
        self.click_in(game.main, MENU['Nová hra'])
        origin = self.client(game.main)
        picture = self.wait_for_screen(lambda p: self.shows_text(p, origin, TAKES[1]), 10, 'the take labels')
        count = self.matches(picture, origin)
        self.assertEqual(count, 30)
        while True:
            take = choose(count)
            self.click_in(game.main, TAKES[take])
            count -= take
            picture = self.wait_for_screen(lambda p: self.shows_text(p, origin, CONTINUE), 10, '"POKRAČUJ"')
            self.check(self.matches(picture, origin) == count, f'{count} matches after taking {take}',
                       f'{self.matches(picture, origin)}', picture)
            self.check(not any(self.shows_text(picture, origin, TAKES[n]) for n in TAKES),
                       'the take labels hidden while "POKRAČUJ" is shown', 'a take label', picture)
            self.click_in(game.main, CONTINUE)
            box = self.wait(game.boxes, 10, 'the message box')[0]
            self.centred(box, self.shot())
            answer(box)
            self.wait(lambda: not game.boxes(), 10, 'the message box to close')
            if count <= 4:
                break
            picture = self.wait_for_screen(lambda p: self.shows_text(p, origin, TAKES[1]), 10,
                                           'the take labels after the computer\'s move')
            left = self.matches(picture, origin)
            self.check(count - 3 <= left <= count - 1, f'the computer to take 1 to 3 of {count}', f'{left} left', picture)
            count = left
        picture = self.shot()
        self.check(self.matches(picture, origin) == count, f'the board to keep its {count} matches',
                   f'{self.matches(picture, origin)}', picture)
        for area in (COUNT, CONTINUE, *TAKES.values()):
            self.check(self.bare(picture, origin, area), f'the count, take and continue labels hidden at {area}',
                       'something over the background', picture)
        self.click_in(game.main, MENU['Konec'])
        self.ends_with(game, 0)
        return count

    def press_enter(self, box):
        self.desktop.key(box, 'Return')

    def click_ok(self, box):
        """Clicks the box's only button, found as what stands out from the
        box's face in its lower half."""
        picture = self.shot()
        x, y, width, height = self.desktop.geometry(box)
        face = picture.at(x + 2, y + height - 2)
        inked = [(px, py) for py in range(y + height // 2, y + height - 1) for px in range(x + 1, x + width - 1)
                 if picture.at(px, py) != face]
        self.check(inked, 'an "OK" button in the lower half of the box', 'nothing but its face', picture)
        xs, ys = [p[0] for p in inked], [p[1] for p in inked]
        self.desktop.click((min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2)

    def test_a_game_won_with_enter(self):
        self.assertEqual(self.play(self.winning_take, self.press_enter), 1)

    def test_a_game_lost_by_clicking_ok(self):
        self.assertIn(self.play(self.losing_take, self.click_ok), (2, 3, 4))


class Pointer(DesktopTest):

    def test_labels_light_up_under_the_pointer(self):
        game = self.started()
        x, y = self.client(game.main)
        self.desktop.move_to(x + 300, y + 100)
        label = MENU['Nová hra']
        self.desktop.move_to(x + label[0] + 10, y + label[1] + 8)
        picture = self.wait_for_screen(lambda p: self.colours(p, (x, y), label)[1] > 15, 10, '"Nová hra" lime')
        white, lime = self.colours(picture, (x, y), label)
        self.check(white == 0, '"Nová hra" all lime under the pointer', f'{white} white pixels', picture)
        others = [name for name, area in MENU.items() if name != 'Nová hra' and self.colours(picture, (x, y), area)[1]]
        self.check(not others, 'the other menu labels still white', f'{others} lime', picture)
        # Over a match nothing changes: once "Pravidla", reached after the
        # match, is lit, the move over the match has been dealt with. Over the
        # bare background all turn white.
        self.desktop.move_to(x + 6, y + 200)
        other = MENU['Pravidla']
        self.desktop.move_to(x + other[0] + 10, y + other[1] + 8)
        picture = self.wait_for_screen(lambda p: self.colours(p, (x, y), other)[1] > 15, 10, '"Pravidla" lime')
        self.check(self.colours(picture, (x, y), label)[1] > 15, '"Nová hra" to stay lime over a match',
                   'it turned white', picture)
        self.desktop.move_to(x + 300, y + 100)
        picture = self.wait_for_screen(lambda p: self.colours(p, (x, y), label)[1] == 0, 10,
                                       '"Nová hra" white again over the background')
        self.check(self.shows_text(picture, (x, y), label), '"Nová hra" white', 'no text', picture)


class SideWindows(DesktopTest):

    def test_rules_window(self):
        """Opened from "Pravidla": transient for the main window, with the
        whole rules text in its box; closed by "OK"."""
        game = self.started()
        self.click_in(game.main, MENU['Pravidla'])
        rules = self.window(game, '^Pravidla$')
        self.assertEqual(self.transient_for(rules), int(game.main), 'transient for the main window')
        self.assertIn('Icon (32 x 32)', self.desktop.property(rules, '_NET_WM_ICON'))
        x, y, _, _ = self.desktop.geometry(rules)
        box = (x + 8 + 2, y + 8 + 2, 185 - 4, 153 - 4)
        before = self.wait_for_screen(lambda p: self.ink(p, box) > 300, 10, 'the rules text')
        self.centred(rules, before)
        # Ctrl+End moves the caret to the end of the text: a text taller than
        # the box would scroll. Tab then gives "OK" the focus: once it shows,
        # Ctrl+End has been dealt with. Only the caret may differ.
        button = (x + 56, y + 168, 75, 25)
        self.desktop.key(rules, 'ctrl+End')
        self.desktop.key(rules, 'Tab')
        after = self.wait_for_screen(lambda p: p.region(*button) != before.region(*button), 10, '"OK" focused')
        changed = sum(1 for a, b in zip(before.region(*box), after.region(*box)) if a != b)
        self.check(changed < 100, 'the box to stay as it was, the whole text in view', f'{changed} pixels changed', after)
        self.desktop.click(x + 56 + 37, y + 168 + 12)
        self.wait(lambda: not game.windows('^Pravidla$'), 10, 'the rules window to close')

    def transient_for(self, window):
        """The window that WM_TRANSIENT_FOR names, if any."""
        found = re.search(r'window id # (0x[0-9a-f]+)', self.desktop.property(window, 'WM_TRANSIENT_FOR'))
        return int(found.group(1), 16) if found else None

    def ink(self, picture, box):
        """The dark pixels of text in an area of the screen."""
        return sum(1 for p in picture.region(*box) if sum(p) < 200)

    def test_about_box(self):
        """Opened from "O hře": no window icon of its own, the program icon in
        its panel; closed by Enter."""
        game = self.started()
        self.click_in(game.main, MENU['O hře'])
        about = self.window(game, '^O hře$')
        self.assertIn('not found', self.desktop.property(about, '_NET_WM_ICON'))
        self.assertEqual(self.transient_for(about), int(game.main), 'transient for the main window')
        x, y, _, _ = self.desktop.geometry(about)
        icon = desktop.read_icon_over(os.path.join(desktop.SOURCE_DIR, 'app', 'pelmora.ico'), desktop.BLACK)
        expected = icon.region(0, 0, 32, 32)
        picture = self.wait_for_screen(lambda p: p.region(x + 16, y + 16, 32, 32) == expected, 10,
                                       'the program icon in the About box')
        self.centred(about, picture)
        self.desktop.key(about, 'Return')
        self.wait(lambda: not game.windows('^O hře$'), 10, 'the About box to close')
        self.click_in(game.main, MENU['Konec'])
        self.ends_with(game, 0)


class Ending(DesktopTest):

    def test_konec_ends_with_code_zero(self):
        game = self.started()
        self.centred(game.main, self.shot())
        self.click_in(game.main, MENU['Konec'])
        self.ends_with(game, 0)

    def test_the_window_managers_close_ends_with_code_zero(self):
        """The close button in openbox's title bar, at the right end."""
        game = self.started()
        x, y, width, _ = self.desktop.geometry(game.main)
        left, right, top, _ = self.desktop.frame_extents(game.main)
        self.desktop.click(x + width + right - 10, y - top // 2)
        self.ends_with(game, 0)

    def test_missing_data_ends_with_code_one(self):
        """Without soubory/ the "Application Error" box comes before any
        window; once it is dismissed the program ends with exit code 1."""
        game = self.start(data=False)
        box = self.window(game, '^Application Error$')
        self.assertEqual(game.windows('^Pelmora$'), [])
        self.centred(box, self.shot())
        self.desktop.key(box, 'Return')
        self.ends_with(game, 1)


if __name__ == '__main__':
    desktop.main()
