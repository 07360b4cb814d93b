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
             pyatspi.ROLE_PUSH_BUTTON: 'push button', pyatspi.ROLE_LABEL: 'label', pyatspi.ROLE_IMAGE: 'image'}
    return names.get(role, f'role {int(role)}')


def describe(accessible):
    return f'{role_name(accessible.getRole())} {accessible.name!r}'


class Later:
    """A text made when it is shown: what a failed wait last saw."""

    def __init__(self, text):
        self.text = text

    def __str__(self):
        return self.text()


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
        # What a screen reader listens to; Qt tells of a child's removal only
        # to those that also listen to changes of showing.
        for kind in ('object:text-changed', 'object:property-change:accessible-name', 'object:children-changed',
                     'object:state-changed:showing'):
            pyatspi.Registry.registerEventListener(cls.heard, kind)

    @classmethod
    def tearDownClass(cls):
        cls.services.stop()

    @classmethod
    def heard(cls, event):
        try:
            data = event.any_data  # the text inserted or deleted, the child added or removed
            data = data if isinstance(data, str) else describe(data) if hasattr(data, 'getRoleName') else None
            cls.events.append((event.type, describe(event.source), data))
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
        """`what` may be a function, asked only when the wait has failed."""
        return self.wait(lambda: self.pumped(condition), timeout, Later(what) if callable(what) else what)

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
                          lambda: f'a shown {role_name(role)} named {name!r}; the game has: {self.contents(application)}')

    def find(self, parent, role, name=None):
        """The child of this role (and name) anywhere below parent."""
        found = pyatspi.findDescendant(parent, lambda a: a.getRole() == role and (name is None or a.name == name))
        if found is None:
            self.fail(f'no {role_name(role)} named {name!r} in {describe(parent)}; it holds: {self.contents(parent)}')
        return found

    def contents(self, parent):
        return [f'{describe(c)}{"" if showing(c) else " (not shown)"}' for c in parent]

    def wait_for_contents(self, parent, expected, what):
        seen = []

        def holds():
            seen[:] = [self.contents(parent)]
            return seen[0] == expected
        self.until(holds, lambda: f'{what}: {describe(parent)} holding {expected}; it last held {seen[0]}')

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

    # --- The game --------------------------------------------------------------

    def test_a_game_through_the_tree(self):
        """Finds and presses the menu by name and role, takes two and hears the
        count and the board change, reads the computer's move from its box,
        reads the About box, and ends the game with "Konec"."""
        # The desktop keeps its programs off the test's session bus; the game
        # needs it to find the accessibility bus.
        game = self.start(env=dict(self.desktop.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON='1',
                                   DBUS_SESSION_BUS_ADDRESS=os.environ['DBUS_SESSION_BUS_ADDRESS']))
        main = self.main_window(game)
        application = self.application(game)
        frame = self.shown_window(application, pyatspi.ROLE_FRAME, 'Pelmora')

        menu = ["push button 'Nová hra'", "push button 'Pravidla'", "push button 'O hře'", "push button 'Konec'"]
        takes = ["push button '1'", "push button '2'", "push button '3'"]
        self.wait_for_contents(frame, ["image '30 sirek'"] + menu,
                               'the board and the menu after the opening, the hidden labels left out')

        # Each menu label where it shows on the screen, frame and all.
        x, y = self.client(main)
        for text, (left, top, width, height) in MENU.items():
            button = self.find(frame, pyatspi.ROLE_PUSH_BUTTON, text)
            seen = extents(button)
            self.assertEqual(seen[:2], (x + left, y + top), f'the place of {describe(button)}')
            self.assertTrue(abs(seen[2] - width) <= 4 and abs(seen[3] - height) <= 4,
                            f'the size of {describe(button)}: {seen[2:]} for about {width} x {height}')

        mark = len(self.events)
        self.press(self.find(frame, pyatspi.ROLE_PUSH_BUTTON, 'Nová hra'))
        self.wait_for_contents(frame, ["image '30 sirek'"] + menu + ["label '30'"] + takes, 'a new game')
        for child in ["label '30'"] + takes:
            self.wait_to_hear(mark, 'object:children-changed:add', "frame 'Pelmora'", child)
        count = self.find(frame, pyatspi.ROLE_LABEL)
        self.assertEqual(count.queryText().getText(0, -1), '30')

        mark = len(self.events)
        self.press(self.find(frame, pyatspi.ROLE_PUSH_BUTTON, '2'))
        self.wait_to_hear(mark, 'object:property-change:accessible-name', "label '28'")
        self.wait_to_hear(mark, 'object:text-changed:insert', "label '28'", '28')
        self.wait_to_hear(mark, 'object:property-change:accessible-name', "image '28 sirek'")
        self.wait_to_hear(mark, 'object:children-changed:remove', "frame 'Pelmora'", "push button '2'")
        self.wait_for_contents(frame, ["image '28 sirek'"] + menu + ["label '28'", "push button 'POKRAČUJ'"],
                               'the take of two')
        self.assertEqual(count.queryText().getText(0, -1), '28')
        self.wait_for_screen(lambda picture: self.slots(picture, (x, y)).count('match') == 28, 20,
                             'the screen to show the 28 matches that the board is named after')

        self.press(self.find(frame, pyatspi.ROLE_PUSH_BUTTON, 'POKRAČUJ'))
        box = self.shown_window(application, pyatspi.ROLE_ALERT, 'Pelmora')
        message = ' '.join(label.name for label in pyatspi.findAllDescendants(box, lambda a: a.getRole() == pyatspi.ROLE_LABEL))
        taken = message.strip().removeprefix('Počítač vzal sirek: ')
        self.assertIn(taken, ('1', '2', '3'), f'the message of the computer\'s move: {message!r}')
        left = 28 - int(taken)
        self.assertEqual(count.name, str(left), 'the count behind the box')
        self.press(self.find(box, pyatspi.ROLE_PUSH_BUTTON, 'OK'))
        self.wait_for_contents(frame, [f"image '{left} sirek'"] + menu + [f"label '{left}'"] + takes,
                               'the take labels back after the box')
        self.press(self.find(frame, pyatspi.ROLE_PUSH_BUTTON, '1'))
        self.until(lambda: count.name == str(left - 1), f'the count after taking one of {left}')

        # A click synthesised in the middle of the object lands on it.
        about_label = self.find(frame, pyatspi.ROLE_PUSH_BUTTON, 'O hře')
        left, top, width, height = extents(about_label)
        self.desktop.click(left + width // 2, top + height // 2)
        about = self.shown_window(application, pyatspi.ROLE_DIALOG, 'O hře')
        texts = [label.name for label in pyatspi.findAllDescendants(about, lambda a: a.getRole() == pyatspi.ROLE_LABEL)]
        self.assertEqual(texts[:2], ['Pelmora', 'Dravelin'], f'the labels of the About box: {texts}')
        self.assertEqual(len(texts), 3, f'the labels of the About box: {texts}')
        self.assertIn('zdarma', texts[2])
        self.press(self.find(about, pyatspi.ROLE_PUSH_BUTTON, 'OK'))
        self.until(lambda: not showing(about), 'the About box to close')

        self.press(self.find(frame, pyatspi.ROLE_PUSH_BUTTON, 'Konec'))
        self.ends_with(game, 0)


if __name__ == '__main__':
    desktop.main()
