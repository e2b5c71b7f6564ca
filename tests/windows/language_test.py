# SPDX-License-Identifier: MIT
"""The Windows program's language under Wine: the system's display language
(GetUserPreferredUILanguages) and LANGUAGE choose it, and a language whose
texts draw with the embedded faces alone gives the Linux build's pixels in
that language. wine.py's display and users, program_test.py's comparison."""
import os
import shutil
import subprocess
import tempfile
import unittest

from program_test import shots_match_the_linux_builds
from wine import WineTest


class Language(WineTest):
    def test_the_systems_language_is_the_windows_display_language(self):
        # Wine takes the user's display language (GetUserPreferredUILanguages)
        # from the locale it runs in, which the host must have: made here.
        locales = tempfile.mkdtemp(prefix="recomp-locales-")
        self.addCleanup(shutil.rmtree, locales, True)
        made = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", os.path.join(locales, "de_DE.UTF-8")],
                              capture_output=True, text=True, timeout=60)
        self.assertTrue(os.path.isdir(os.path.join(locales, "de_DE.UTF-8")), made.stderr)
        # German draws with the embedded faces alone: the same pixels as
        # the Linux build's in German.
        wine = {"LOCPATH": locales, "LANG": "de_DE.UTF-8", "LC_ALL": "de_DE.UTF-8", "LANGUAGE": ""}
        u = shots_match_the_linux_builds(self, {"LANGUAGE": "de"}, wine)
        self.assertIn(", in de", u.log)

    def test_language_chooses_on_windows_too(self):
        u = shots_match_the_linux_builds(self, {"LANGUAGE": "fr"}, {"LANGUAGE": "fr"})
        self.assertIn(", in fr", u.log)


if __name__ == "__main__":
    unittest.main()
