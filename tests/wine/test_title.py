"""The title: the frame title with the start settings once frames are drawn, a measured rate above
zero, and frames going on in Deferred mode (the worker pool and deferred contexts) at every update
method and with Burn CPU."""
import time
import unittest

from rovawine import Display, Program, wait_until


class TitleTest(unittest.TestCase):
    def test_frame_title_and_fps_in_each_mode(self):
        with Display() as display, Program(display) as program:
            window = program.main_window()
            title = program.title(window)
            self.assertEqual({k: v for k, v in title.items() if k != "fps"},
                             {"cubes": 4096, "threads": 4, "mode": "Immediate", "burn": "False",
                              "method": "UpdateSubresource"})
            for key, field, value in ((None, "mode", "Immediate"), ("F1", "mode", "Deferred"),
                                      ("F3", "method", "Map/Unmap"), ("F2", "burn", "True")):
                with self.subTest(setting=value):
                    if key:
                        display.key(key)
                    self.assertTrue(wait_until(lambda: program.title(window)[field] == value, 10))
                    # The rate is published once per whole second: after two, it was measured at this
                    # setting; and the picture goes on changing.
                    time.sleep(2.1)
                    self.assertTrue(program.frames_drawn(window), "no frames are drawn")
                    self.assertGreater(program.title(window)["fps"], 0, display.window_name(window))


if __name__ == "__main__":
    unittest.main()
