"""Started from a folder without the shader file, the program shows the "Error" box with its text and,
once it is dismissed, ends with a non-zero code and a line on stderr."""
import tempfile
import unittest

from rovawine import Display, Program, wait_until

TEXT = ("The FX file cannot be compiled.  Please run this executable from the directory that contains "
        "the FX file.")


class ErrorBoxTest(unittest.TestCase):
    def test_error_box_without_the_shader_file(self):
        # Wine's message-box trace channel reports the text the box was given (X shows only pixels).
        with tempfile.TemporaryDirectory() as empty, Display() as display, \
                Program(display, cwd=empty, extra_env={"WINEDEBUG": "-all,trace+msgbox"}) as program:
            boxes = wait_until(lambda: display.windows("^Error$"), 60)
            self.assertTrue(boxes, f"no window captioned Error; output:\n{program.output()}")
            self.assertFalse(display.windows("^FPS: "), "frames were drawn without the shader")
            display.activate(boxes[0])
            display.key("Return")
            code = program.wait_exit(30)
            output = program.output()
            self.assertIn(f'MSGBOX_OnInit L"{TEXT}"', output)
            self.assertEqual(output.count("MSGBOX_OnInit"), 1, "more than one message box")
            self.assertNotIn(code, (None, 0), f"exit code {code}")
            self.assertIn("Tutorial05.fx", output, "no line on stderr about the shader")


if __name__ == "__main__":
    unittest.main()
