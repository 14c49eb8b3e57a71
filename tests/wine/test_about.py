"""The About dialog: Alt+?, Alt+/ and Help > About open it; Esc, Enter and its close box close it; no
frame is drawn while it is open; a screenshot shows its icon, texts and button."""
import os
import pathlib
import time
import unittest

from rovawine import Display, Program, wait_until

ABOUT = "^About ROVA$"


class AboutTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Class cleanups run even when set-up fails half-way.
        cls.display = Display().__enter__()
        cls.addClassCleanup(cls.display.__exit__, None, None, None)
        cls.program = Program(cls.display).__enter__()
        cls.addClassCleanup(cls.program.__exit__, None, None, None)
        cls.window = cls.program.main_window()
        cls.artifacts = pathlib.Path(os.environ.get("ROVA_ARTIFACTS", "/tmp"))
        cls.artifacts.mkdir(parents=True, exist_ok=True)

    def open_with(self, *keys):
        self.display.activate(self.window)
        self.display.key(*keys)
        dialogs = wait_until(lambda: self.display.windows(ABOUT), 10)
        self.assertTrue(dialogs, f"{' '.join(keys)} did not open the About dialog")
        return dialogs[0]

    def assert_closes(self, how, close):
        close()
        self.assertTrue(wait_until(lambda: not self.display.windows(ABOUT), 10), f"{how} did not close it")

    def test_accelerators_and_menu_open_it_and_keys_close_it(self):
        for opening, closing in ((("alt+question",), "Escape"), (("alt+slash",), "Return"),
                                 (("alt+h", "a"), "Escape")):
            with self.subTest(opening=opening):
                self.open_with(*opening)
                self.assert_closes(closing, lambda: self.display.key(closing))

    def test_close_box_closes_it(self):
        dialog = self.open_with("alt+question")
        self.assert_closes("the close box", lambda: self.display.close_box(dialog))

    def test_no_frame_is_drawn_while_it_is_open(self):
        self.assertTrue(self.program.frames_drawn(self.window), "frames were not drawn before the dialog")
        self.open_with("alt+question")
        time.sleep(0.5)
        self.assertFalse(self.program.frames_drawn(self.window), "frames were drawn while the dialog was open")
        self.assert_closes("Escape", lambda: self.display.key("Escape"))
        self.assertTrue(self.program.frames_drawn(self.window), "frames were not drawn after the dialog")

    def test_screenshot_shows_icon_texts_and_button(self):
        dialog = self.open_with("alt+question")
        x, y, width, height = self.display.geometry(dialog)
        image = self.display.screenshot(self.artifacts / "about.png", (x, y, width, height))
        self.assert_closes("Escape", lambda: self.display.key("Escape"))
        # Each part by where the template puts it: icon at the left, the texts beside it, OK below.
        icon = image.crop(0, 0, width // 6, height * 2 // 3)
        texts = image.crop(width // 4, 0, width * 3 // 4, height // 2)
        button = image.crop(width * 2 // 3, height * 2 // 3, width // 3, height // 3)
        self.assertTrue(any(r > 150 and b < 100 for r, g, b in colours(icon)), "no icon (orange) at the left")
        self.assertGreater(dark_fraction(texts), 0.005, "no text beside the icon")
        self.assertGreater(dark_fraction(button), 0.005, "no button at the bottom right")


def colours(image):
    return {image.pixel(x, y) for y in range(image.height) for x in range(image.width)}


def dark_fraction(image):
    dark = sum(1 for y in range(image.height) for x in range(image.width) if sum(image.pixel(x, y)) < 200)
    return dark / (image.width * image.height)


if __name__ == "__main__":
    unittest.main()
