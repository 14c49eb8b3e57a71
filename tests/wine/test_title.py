"""The title: "ROVA" until the first frame, then the frame title with the start settings, a measured
rate above zero, and frames going on in Deferred mode (the worker pool and deferred contexts) at
every update method and with Burn CPU."""
import re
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

    def test_title_is_rova_until_the_first_frame(self):
        # The first frame follows the showing of the window within microseconds, too soon to read the
        # title from X; Wine's window trace channel reports each title the window is given, in order.
        with Display() as display, Program(display, extra_env={"WINEDEBUG": "-all,trace+win"}) as program:
            window = program.main_window()
            display.close_box(window)
            program.wait_exit(30)
            output = program.output()
        created = re.search(r'^(\w+):trace:win:WIN_CreateWindowEx L"ROVA" L"ROVA"', output, flags=re.M)
        thread = created.group(1)
        shown = re.compile(rf"^{thread}:trace:win:dump_winpos_flags flags:.*SWP_SHOWWINDOW", flags=re.M)
        shown = shown.search(output, created.end()).start()
        # The titles the main thread gives its window (its other windows are Wine's and the IME's).
        texts = [(m.start(), m.group(1)) for m in
                 re.finditer(rf'^{thread}:trace:win:set_window_text L"(ROVA|FPS: [^"]*)"', output, flags=re.M)]
        self.assertEqual(texts[0][1], "ROVA")
        self.assertLess(texts[0][0], shown, "the window was shown before it had its title")
        first_frame = next(position for position, text in texts if text.startswith("FPS: "))
        self.assertLess(shown, first_frame, "the first frame title came before the window was shown")
        self.assertTrue(all(text.startswith("FPS: ") for _, text in texts[1:]), texts[:3])

if __name__ == "__main__":
    unittest.main()
