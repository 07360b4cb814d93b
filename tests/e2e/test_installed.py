"""The game installed under a prefix (cmake --install), started the way a
desktop starts it, from its menu entry, and from the launcher `pelmora` in a
terminal somewhere else."""

import os
import re

import desktop
from desktop import MENU, DesktopTest

PREFIX = os.environ.get('PELMORA_INSTALLED', '')


class Installed(DesktopTest):

    def setUp(self):
        super().setUp()
        self.assertTrue(os.path.isdir(PREFIX), f'no installed game in {PREFIX!r}')
        # What the screen must show comes from the installed data.
        self.data = desktop.Data(os.path.join(PREFIX, 'share', 'pelmora', 'soubory'))

    def play_and_close(self, game):
        self.main_window(game)
        self.wait_for_menu(game)
        self.click_in(game.main, MENU['Konec'])
        self.ends_with(game, 0)
        self.assertEqual(game.process.stdout.read() + game.process.stderr.read(), b'', 'the game prints nothing')

    def test_from_the_menu_entry(self):
        """Exec run in the folder that Path names."""
        with open(os.path.join(PREFIX, 'share', 'applications', 'cz.dravelin.Pelmora.desktop'),
                  encoding='utf-8') as file:
            entry = file.read()
        exec_line = re.search(r'^Exec=(.*)$', entry, re.MULTILINE).group(1)
        path = re.search(r'^Path=(.*)$', entry, re.MULTILINE).group(1)
        self.assertNotIn('%', exec_line, 'the game takes no files or addresses')
        self.play_and_close(self.start(data=False, program=exec_line, cwd=path))

    def test_from_the_launcher_in_another_folder(self):
        """`pelmora` started in a folder without the game's data."""
        self.play_and_close(self.start(data=False, program=os.path.join(PREFIX, 'bin', 'pelmora')))


if __name__ == '__main__':
    desktop.main()
