"""The title: the frame title with the start settings once frames are drawn, and a measured rate."""
import unittest

from rovawine import Display, Program, wait_until


class TitleTest(unittest.TestCase):
    def test_frame_title_with_start_settings_and_fps_above_zero(self):
        with Display() as display, Program(display) as program:
            window = program.main_window()
            title = program.title(window)
            self.assertEqual({k: v for k, v in title.items() if k != "fps"},
                             {"cubes": 4096, "threads": 4, "mode": "Immediate", "burn": "False",
                              "method": "UpdateSubresource"})
            # The rate is published once per whole second.
            measured = wait_until(lambda: (program.title(window) or {}).get("fps", 0) > 0, 20)
            self.assertTrue(measured, f"fps stayed 0: {display.window_name(window)}")


if __name__ == "__main__":
    unittest.main()
