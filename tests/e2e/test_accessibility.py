"""The game as a blind player meets it: through the desktop's accessibility
layer (AT-SPI), read and played with pyatspi as a screen reader does, on an X
desktop with openbox.

Run inside a session bus of its own (dbus-run-session), with Debian's
/usr/bin/python3, which has pyatspi. The test starts the accessibility bus
(at-spi2-core's launcher) in that session and the game with Qt's
accessibility always on.
"""

import os
import time

import desktop
from desktop import MENU, DesktopTest

LAUNCHER = '/usr/libexec/at-spi-bus-launcher'

pyatspi = None  # imported once the accessibility bus is up
GLib = None


def name_has_owner(name):
    from gi.repository import Gio
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = bus.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus', 'NameHasOwner',
                          GLib.Variant('(s)', (name,)), None, Gio.DBusCallFlags.NONE, 5000, None)
    return reply.unpack()[0]


def role_name(role):
    """Our name for a role: AT-SPI's own names differ between its versions
    (Debian 13's calls a push button "button"), so roles are compared as
    values and named here."""
    names = {pyatspi.ROLE_FRAME: 'frame', pyatspi.ROLE_DIALOG: 'dialog', pyatspi.ROLE_ALERT: 'alert',
             pyatspi.ROLE_PUSH_BUTTON: 'push button', pyatspi.ROLE_LABEL: 'label', pyatspi.ROLE_IMAGE: 'image',
             pyatspi.ROLE_TEXT: 'text', pyatspi.ROLE_NOTIFICATION: 'notification', pyatspi.ROLE_STATUS_BAR: 'status bar'}
    return names.get(role, f'role {int(role)}')


def describe(accessible):
    return f'{role_name(accessible.getRole())} {accessible.name!r}'


def identity(accessible):
    """An object as the tests compare it: its role (by value) and its name."""
    return accessible.getRole(), accessible.name


def showing(accessible):
    """Shown, as a screen reader asks: both visible and showing."""
    state = accessible.getState()
    return state.contains(pyatspi.STATE_VISIBLE) and state.contains(pyatspi.STATE_SHOWING)


def actions(accessible):
    action = accessible.queryAction()
    return [action.getName(i) for i in range(action.nActions)]


def extents(accessible):
    box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def matches(count):
    """A number of matches in Czech number agreement."""
    return f'{count} ' + ('sirka' if count == 1 else 'sirky' if 2 <= count <= 4 else 'sirek')


# What the game says at each step, and what its status bar holds.
NO_GAME = 'Žádná hra. Nová hra začne hru.'
NEW_GAME = 'Nová hra, na stole 30 sirek. Vezmi 1 až 3.'
LOST = 'Konec hry, prohrál jsi. Nová hra začne další.'
WON = 'Konec hry, vyhrál jsi. Nová hra začne další.'


def took(taken, left):
    return f'Vzal jsi {taken}, na stole {matches(left)}. POKRAČUJ: tah počítače.'


def computer_took(taken, left):
    return f'Počítač vzal {taken}, na stole {matches(left)}. Jsi na tahu.'


class Accessibility(DesktopTest):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        global pyatspi, GLib
        from gi.repository import GLib
        if 'DBUS_SESSION_BUS_ADDRESS' not in os.environ:
            raise SystemExit('run this test inside a session bus of its own: dbus-run-session -- /usr/bin/python3 ...')
        # The launcher, its bus and its registry end with the test, however it ends.
        cls.services = desktop.ProcessGroup()
        cls.services.start([LAUNCHER, '--launch-immediately'])
        try:
            desktop.wait_until(lambda: name_has_owner('org.a11y.Bus'), 30, 'the accessibility bus')
            import pyatspi as atspi
        except BaseException:
            cls.services.stop()
            raise
        pyatspi = atspi
        cls.events = []
        cls.spoken = []  # what the game's notification said, in order
        # What a screen reader listens to; Qt tells of a child's removal only
        # to those that also listen to changes of showing.
        for kind in ('object:text-changed', 'object:property-change:accessible-name', 'object:children-changed',
                     'object:state-changed:showing', 'object:announcement'):
            pyatspi.Registry.registerEventListener(cls.heard, kind)

    @classmethod
    def tearDownClass(cls):
        cls.services.stop()

    @classmethod
    def heard(cls, event):
        try:
            data = event.any_data  # the text inserted or deleted, the child added or removed
            data = data if isinstance(data, str) else identity(data) if hasattr(data, 'getRole') else None
            cls.events.append((event.type, identity(event.source), data))
            # A screen reader speaks a notification that becomes showing, focus
            # or not, and an announcement (Qt 6.8 on).
            if (event.type == 'object:state-changed:showing' and event.detail1
                    and event.source.getRole() == pyatspi.ROLE_NOTIFICATION):
                cls.spoken.append(event.source.name)
            elif event.type == 'object:announcement':
                cls.spoken.append(data)
        except Exception as failure:  # the source may be gone already
            cls.events.append((event.type, f'gone: {failure}', None))

    # --- Reading the tree ----------------------------------------------------

    def pumped(self, condition):
        """Delivers the events that arrived, then asks condition()."""
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)
        return condition()

    def until(self, condition, what, timeout=30):
        """Waits until condition() holds; what tells what was awaited, or is
        a function that tells it with what was seen last."""
        deadline = time.monotonic() + timeout
        while True:
            result = self.pumped(condition)
            if result:
                return result
            if time.monotonic() > deadline:
                self.fail(f'waited {timeout} s in vain for {what() if callable(what) else what}; '
                          f'screenshot: {desktop.kept(self.shot())}')
            time.sleep(0.05)

    def application(self, game):
        def ours():
            for application in pyatspi.Registry.getDesktop(0):
                if application is not None and application.get_process_id() == game.process.pid:
                    return application
        return self.until(ours, 'the game in the accessibility tree')

    def shown_window(self, application, role, name):
        """The shown window of this role and name."""
        return self.until(lambda: next((w for w in application if w.getRole() == role and w.name == name
                                        and showing(w)), None),
                          lambda: f'a shown window {name!r} of role {role}; the application holds '
                                  f'{self.contents(application)}')

    def find(self, parent, role, name=None):
        """The child of this role (and name) anywhere below parent."""
        found = pyatspi.findDescendant(parent, lambda a: a.getRole() == role and (name is None or a.name == name))
        if found is None:
            self.fail(f'no {role_name(role)} named {name!r} in {describe(parent)}; it holds: {self.contents(parent)}')
        return found

    def contents(self, parent):
        """The children, each as its role, its name and whether it shows."""
        return [(c.getRole(), c.name, showing(c)) for c in parent]

    def wait_for_contents(self, parent, expected, what):
        """Waits for parent to hold, all shown, the children given as (role, name)."""
        expected = [(role, name, True) for role, name in expected]
        self.until(lambda: self.contents(parent) == expected,
                   lambda: f'{what}: {describe(parent)} holding {expected}, last seen holding {self.contents(parent)}')

    def press(self, accessible):
        """Presses through the object's action, which must return at once:
        the click runs afterwards, as the next event."""
        what = describe(accessible)
        offered = actions(accessible)
        self.assertIn('Press', offered, f'the actions of {what}')
        started = time.monotonic()
        try:
            accessible.queryAction().doAction(offered.index('Press'))
        except GLib.Error as failure:
            self.fail(f'pressing {what} did not return at once ({failure.message})')
        self.assertLess(time.monotonic() - started, 5, f'pressing {what} took that long to return')

    def heard_since(self, mark, kind, source, data=None):
        return any(k == kind and s == source and (data is None or d == data) for k, s, d in self.events[mark:])

    def wait_to_hear(self, mark, kind, source, data=None):
        self.until(lambda: self.heard_since(mark, kind, source, data),
                   lambda: f'{kind} from {source}' + (f' with {data!r}' if data else '')
                   + f'; heard: {self.events[mark:]}')

    def hear_said(self, mark, step, sentence):
        """Waits for the notification to say sentence, the only one said since mark."""
        self.until(lambda: self.spoken[mark:] == [sentence],
                   lambda: f'{step}: to hear {sentence!r} once; heard since: {self.spoken[mark:]}, '
                           f'last heard: {self.spoken[-1] if self.spoken else "nothing"!r}')

    def box_message(self, box):
        return ' '.join(label.name for label in
                        pyatspi.findAllDescendants(box, lambda a: a.getRole() == pyatspi.ROLE_LABEL)).strip()

    # --- The game --------------------------------------------------------------

    def test_a_game_through_the_tree(self):
        """Finds and presses the menu by name and role, takes two and hears the
        count and the board change, reads the computer's move from its box,
        plays the game to its end hearing each step said, reads the outcome
        from the status bar, reads the About box, and ends the game with
        "Konec"."""
        # The desktop keeps its programs off the test's session bus; the game
        # needs it to find the accessibility bus.
        game = self.start(env=dict(self.desktop.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON='1',
                                   DBUS_SESSION_BUS_ADDRESS=os.environ['DBUS_SESSION_BUS_ADDRESS']))
        main = self.main_window(game)
        application = self.application(game)
        frame = self.shown_window(application, pyatspi.ROLE_FRAME, 'Pelmora')

        button, label = pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_LABEL
        menu = [(button, 'Nová hra'), (button, 'Pravidla'), (button, 'O hře'), (button, 'Konec')]
        takes = [(button, '1'), (button, '2'), (button, '3')]

        def board(count):
            return [(pyatspi.ROLE_IMAGE, matches(count))] + menu

        def voices(said, status):
            return [(pyatspi.ROLE_NOTIFICATION, said), (pyatspi.ROLE_STATUS_BAR, status)]

        self.wait_for_contents(frame, board(30) + [(pyatspi.ROLE_STATUS_BAR, NO_GAME)],
                               'the board, the menu and the status after the opening, the hidden labels left out')

        # Each menu label where it shows on the screen, frame and all.
        x, y = self.client(main)
        for text, (left, top, width, height) in MENU.items():
            item = self.find(frame, button, text)
            seen = extents(item)
            self.assertEqual(seen[:2], (x + left, y + top), f'the place of {describe(item)}')
            self.assertTrue(abs(seen[2] - width) <= 4 and abs(seen[3] - height) <= 4,
                            f'the size of {describe(item)}: {seen[2:]} for about {width} x {height}')

        mark, said = len(self.events), len(self.spoken)
        self.press(self.find(frame, button, 'Nová hra'))
        self.hear_said(said, 'the new game', NEW_GAME)
        self.wait_for_contents(frame, board(30) + [(label, '30')] + takes
                               + voices(NEW_GAME, 'Na stole 30 sirek. Jsi na tahu, vezmi 1 až 3.'), 'a new game')
        for child in [(label, '30')] + takes:
            self.wait_to_hear(mark, 'object:children-changed:add', (pyatspi.ROLE_FRAME, 'Pelmora'), child)
        count = self.find(frame, label)
        self.assertEqual(count.queryText().getText(0, -1), '30')

        mark, said = len(self.events), len(self.spoken)
        self.press(self.find(frame, button, '2'))
        self.hear_said(said, 'the take of two', took(2, 28))
        self.wait_to_hear(mark, 'object:property-change:accessible-name', (label, '28'))
        self.wait_to_hear(mark, 'object:text-changed:insert', (label, '28'), '28')
        self.wait_to_hear(mark, 'object:property-change:accessible-name', (pyatspi.ROLE_IMAGE, '28 sirek'))
        self.wait_to_hear(mark, 'object:children-changed:remove', (pyatspi.ROLE_FRAME, 'Pelmora'), (button, '2'))
        self.wait_for_contents(frame, board(28) + [(label, '28'), (button, 'POKRAČUJ')]
                               + voices(took(2, 28), 'Na stole 28 sirek. POKRAČUJ: tah počítače.'), 'the take of two')
        self.assertEqual(count.queryText().getText(0, -1), '28')
        self.wait_for_screen(lambda picture: self.slots(picture, (x, y)).count('match') == 28, 20,
                             'the screen to show the 28 matches that the board is named after')

        # The rest of the game: the computer's moves, each heard once its box
        # is closed, and the player's takes, until the outcome.
        left, heard_all = 28, [NEW_GAME, took(2, 28)]
        while True:
            said = len(self.spoken)
            self.press(self.find(frame, button, 'POKRAČUJ'))
            box = self.shown_window(application, pyatspi.ROLE_ALERT, 'Pelmora')
            message = self.box_message(box)
            self.assertEqual(self.spoken[said:], [], f'said while the box {message!r} was open')
            self.press(self.find(box, button, 'OK'))
            if not message.startswith('Počítač vzal sirek: '):
                break
            taken = message.removeprefix('Počítač vzal sirek: ')
            self.assertIn(taken, ('1', '2', '3'), f'the message of the computer\'s move: {message!r}')
            left -= int(taken)
            heard_all.append(computer_took(int(taken), left))
            self.hear_said(said, f'the computer\'s move to {left} after its box', heard_all[-1])
            self.assertEqual(count.name, str(left), 'the count after the box')
            self.wait_for_contents(frame, board(left) + [(label, str(left))] + takes
                                   + voices(heard_all[-1], f'Na stole {matches(left)}. Jsi na tahu, vezmi 1 až 3.'),
                                   'the take labels back after the box')
            # Leave one more than a multiple of four where that can be done.
            take = (left - 1) % 4 or 1
            said = len(self.spoken)
            self.press(self.find(frame, button, str(take)))
            left -= take
            heard_all.append(took(take, left))
            self.hear_said(said, f'the take of {take} leaving {left}', heard_all[-1])
            self.until(lambda: count.name == str(left), f'the count after taking {take}')

        outcome = WON if message.startswith('Vyhrál') else LOST
        self.assertEqual(message, 'Vyhrál si, počítač musel vzít poslední sirku.' if left == 1 else
                         f'Prohrál jsi. Počítač vzal {["sirku", "2 sirky", "3 sirky"][left - 2]} a na tebe zbyla '
                         'poslední.', f'the outcome with {left} left')
        heard_all.append(outcome)
        self.hear_said(said, 'the outcome after its box', outcome)
        self.assertEqual(self.spoken, heard_all, 'all that was said in the game, each once and in order')
        status = self.find(frame, pyatspi.ROLE_STATUS_BAR)
        self.assertEqual(status.name, outcome, 'the status bar after the game')
        self.wait_for_contents(frame, board(left) + voices(outcome, outcome), 'the board after the game')

        # A click synthesised in the middle of the object lands on it.
        about_label = self.find(frame, button, 'O hře')
        left, top, width, height = extents(about_label)
        self.desktop.click(left + width // 2, top + height // 2)
        about = self.shown_window(application, pyatspi.ROLE_DIALOG, 'O hře')
        texts = [item.name for item in pyatspi.findAllDescendants(about, lambda a: a.getRole() == label)]
        self.assertEqual(texts[:2], ['Pelmora', 'Dravelin'], f'the labels of the About box: {texts}')
        self.assertEqual(len(texts), 3, f'the labels of the About box: {texts}')
        self.assertIn('zdarma', texts[2])
        # What a screen reader sums the box up with, the labels being the panel's.
        self.assertEqual(about.description, f'{texts[0]}, {texts[1]}. {texts[2]}', 'the About box\'s description')
        for item in pyatspi.findAllDescendants(about, lambda a: a.getRole() == label):
            self.assertEqual([r.getRelationType() for r in item.getRelationSet()], [pyatspi.RELATION_LABEL_FOR],
                             f'the relations of {describe(item)}')
        self.press(self.find(about, button, 'OK'))
        self.until(lambda: not showing(about), 'the About box to close')
        self.assertEqual(status.name, outcome, 'the status bar until a new game')

        self.press(self.find(frame, button, 'Konec'))
        self.ends_with(game, 0)

    def hostile_call(self, what, call):
        """Calls as a careless screen reader might: the game answers or refuses
        at once (an error, never the bus's timeout), and lives on."""
        try:
            call()
        except (GLib.Error, RuntimeError) as refusal:  # an error reply, in gi's or pyatspi's words
            said = getattr(refusal, 'message', str(refusal))
            self.assertFalse('Did not receive a reply' in said or 'imeout' in said, f'{what}: no answer ({said})')

    def test_hostile_calls_hold(self):
        """Text calls with offsets and ranges beyond any text, on a label and on
        the rules box, and on the rules box after its window closed, get an
        answer or a refusal at once, and the game plays on; the rules box
        offers no editing to a screen reader."""
        game = self.start(env=dict(self.desktop.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON='1',
                                   DBUS_SESSION_BUS_ADDRESS=os.environ['DBUS_SESSION_BUS_ADDRESS']))
        self.main_window(game)
        application = self.application(game)
        frame = self.shown_window(application, pyatspi.ROLE_FRAME, 'Pelmora')
        end = self.until(lambda: next((c for c in frame if c.name == 'Konec' and showing(c)), None), 'the menu')
        label = end.queryText()
        most, least = 2 ** 31 - 1, -2 ** 31
        for boundary in (pyatspi.TEXT_BOUNDARY_WORD_START, pyatspi.TEXT_BOUNDARY_SENTENCE_START,
                         pyatspi.TEXT_BOUNDARY_LINE_START):
            for offset in (-1, 5, least, most):
                self.hostile_call(f'the piece of Konec at {offset}',
                                  lambda: label.getTextAtOffset(offset, boundary))
        self.assertEqual(label.getTextAtOffset(-1, pyatspi.TEXT_BOUNDARY_WORD_START)[0], 'Konec')
        self.assertEqual(label.getText(least, -1), 'Konec')
        for start, stop in ((0, most), (least, 0), (least, most)):
            self.hostile_call(f'the extents of Konec from {start} to {stop}',
                              lambda: label.getRangeExtents(start, stop, pyatspi.DESKTOP_COORDS))

        self.press(self.find(frame, pyatspi.ROLE_PUSH_BUTTON, 'Pravidla'))
        rules = self.shown_window(application, pyatspi.ROLE_DIALOG, 'Pravidla')
        box = self.find(rules, pyatspi.ROLE_TEXT, 'Pravidla')
        self.assertNotIn('EditableText', box.get_interfaces(), 'the rules box offers editing')
        text = box.queryText()
        self.until(lambda: text.characterCount > 0, 'the rules in their box')
        shown = text.getText(0, -1)
        for start, stop in ((0, most), (least, -1)):
            self.hostile_call(f'the extents of the rules from {start} to {stop}',
                              lambda: text.getRangeExtents(start, stop, pyatspi.WINDOW_COORDS))
        self.press(self.find(rules, pyatspi.ROLE_PUSH_BUTTON, 'OK'))
        self.until(lambda: not showing(rules), 'the rules window to close')
        for coordinates in (pyatspi.WINDOW_COORDS, pyatspi.DESKTOP_COORDS):
            self.hostile_call('the offset at a point of the closed rules',
                              lambda: text.getOffsetAtPoint(10, 10, coordinates))
        self.hostile_call('the extents in the closed rules', lambda: text.getRangeExtents(0, 5, pyatspi.WINDOW_COORDS))

        # The game plays on, and the rules come back as they were.
        self.press(self.find(frame, pyatspi.ROLE_PUSH_BUTTON, 'Pravidla'))
        rules = self.shown_window(application, pyatspi.ROLE_DIALOG, 'Pravidla')
        self.assertEqual(self.find(rules, pyatspi.ROLE_TEXT, 'Pravidla').queryText().getText(0, -1), shown)
        self.press(self.find(rules, pyatspi.ROLE_PUSH_BUTTON, 'OK'))
        self.until(lambda: not showing(rules), 'the rules window to close')
        self.press(self.find(frame, pyatspi.ROLE_PUSH_BUTTON, 'Konec'))
        self.ends_with(game, 0)


if __name__ == '__main__':
    desktop.main()
