"""Every key changes exactly its field of the title, and the bounds hold (one program for all)."""
import os
import unittest

from rovawine import Display, Program, wait_until


def without(title, *keys):
    return {k: v for k, v in title.items() if k not in ("fps",) + keys}


class KeysTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Class cleanups run even when set-up fails half-way.
        cls.display = Display().__enter__()
        cls.addClassCleanup(cls.display.__exit__, None, None, None)
        cls.program = Program(cls.display).__enter__()
        cls.addClassCleanup(cls.program.__exit__, None, None, None)
        cls.window = cls.program.main_window()

    def title(self):
        return self.program.title(self.window)

    def settled(self):
        """The title once every key sent so far has been handled: messages are handled in order, so
        a Burn CPU round trip (F2 twice) that shows in the title comes after all of them."""
        burn = self.title()["burn"]
        flipped = "True" if burn == "False" else "False"
        self.display.key("F2")
        self.assertTrue(wait_until(lambda: self.title()["burn"] == flipped, 30), "F2 was not handled")
        self.display.key("F2")
        self.assertTrue(wait_until(lambda: self.title()["burn"] == burn, 30), "F2 was not handled")
        return self.title()

    def press(self, key, field, expected):
        """Presses key; the field becomes expected and nothing else changes."""
        before = self.settled()
        self.display.key(key)
        after = wait_until(lambda: (t := self.title()) and t[field] == expected and t, 30)
        self.assertTrue(after, f"{key}: {field} did not become {expected}: {self.title()}")
        self.assertEqual(without(after, field), without(before, field), f"{key} changed another field")

    def test_function_keys_toggle_their_setting(self):
        start = self.settled()
        for key, field, values in (("F1", "mode", ("Immediate", "Deferred")),
                                   ("F2", "burn", ("False", "True")),
                                   ("F3", "method", ("UpdateSubresource", "Map/Unmap"))):
            other = values[1] if start[field] == values[0] else values[0]
            with self.subTest(key=key):
                self.press(key, field, other)
                self.press(key, field, start[field])

    def test_plus_and_minus_typed_and_on_the_keypad(self):
        side = int(self.settled()["cubes"] ** 0.5)
        self.assertGreater(side, 2)
        for key, step in (("minus", -1), ("KP_Subtract", -1), ("plus", +1), ("KP_Add", +1)):
            with self.subTest(key=key):
                side += step
                self.press(key, "cubes", side * side)

    def test_cubes_per_side_stay_within_1_and_256(self):
        start = self.settled()["cubes"]
        self.display.key(*["minus"] * 80, delay_ms=5)
        self.assertEqual(self.settled()["cubes"], 1)
        self.display.key(*["plus"] * 63, delay_ms=5)
        self.assertEqual(self.settled()["cubes"], 64 * 64)
        # '+' held from 64 until the title shows 256, then a little longer: it stays at 256.
        self.assertTrue(self.display.hold("plus", lambda: self.title()["cubes"] == 256 * 256), self.title())
        self.display.hold("plus", lambda: False, timeout=1)
        self.assertEqual(self.settled()["cubes"], 256 * 256)
        self.display.key(*["minus"] * (256 - int(start ** 0.5)), delay_ms=5)
        self.assertEqual(self.settled()["cubes"], start)

    def test_threads_stay_within_1_and_the_hardware_threads(self):
        # The Windows build's limit is the count of processors the process may run on (Wine reads the
        # affinity); the start value, 4, stands even above it, and Up then changes nothing.
        hardware = len(os.sched_getaffinity(0))
        start = self.settled()["threads"]
        self.press("Down", "threads", start - 1)
        if start - 1 < hardware:
            self.press("Up", "threads", start)
        else:
            self.display.key("Up")
            self.assertEqual(self.settled()["threads"], start - 1, "Up passed the hardware threads")
        self.display.key(*["Down"] * (start + 3), delay_ms=5)
        self.assertEqual(self.settled()["threads"], 1)
        self.display.key(*["Up"] * (hardware + 5), delay_ms=5)
        top = self.settled()["threads"]
        self.assertEqual(top, hardware)
        back = min(start, top)
        self.display.key(*["Down"] * (top - back), delay_ms=5)
        self.assertEqual(self.settled()["threads"], back)

if __name__ == "__main__":
    unittest.main()
