"""File > Exit, the close box and Alt+F4 each end the program with exit code 0."""
import unittest

from rovawine import Display, Program


class ExitTest(unittest.TestCase):
    def test_each_way_out_exits_with_zero(self):
        ways = (("File > Exit", lambda display, window: display.key("alt+f", "x")),
                ("close box", lambda display, window: display.close_box(window)),
                ("Alt+F4", lambda display, window: display.key("alt+F4")))
        with Display() as display:
            for name, close in ways:
                with self.subTest(way=name), Program(display) as program:
                    window = program.main_window()
                    close(display, window)
                    code = program.wait_exit(30)
                    self.assertEqual(code, 0, f"{name}: exit code {code}; output:\n{program.output()}")


if __name__ == "__main__":
    unittest.main()
