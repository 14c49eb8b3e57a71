"""What a frame shows of the cube grid: the cubes as connected regions of non-black pixels, each with
its centre and size relative to the client area and its mean colour."""
from collections import deque


class Cube:
    def __init__(self, x, y, area, colour):
        self.x, self.y, self.area, self.colour = x, y, area, colour

    def __repr__(self):
        return f"Cube(x={self.x:.3f}, y={self.y:.3f}, area={self.area:.4f}, colour={self.colour})"


def cubes(image, threshold=48, smallest=30):
    """The cubes of an Image of the client area, in reading order (rows top to bottom)."""
    width, height, pixels = image.width, image.height, image.pixels
    lit = bytearray(1 if pixels[3 * i] + pixels[3 * i + 1] + pixels[3 * i + 2] > threshold else 0
                    for i in range(width * height))
    found = []
    for start in range(width * height):
        if not lit[start]:
            continue
        lit[start] = 0
        queue, members = deque([start]), []
        while queue:
            i = queue.popleft()
            members.append(i)
            x, y = i % width, i // width
            for n in ((i - 1) if x > 0 else -1, (i + 1) if x + 1 < width else -1,
                      (i - width) if y > 0 else -1, (i + width) if y + 1 < height else -1):
                if n >= 0 and lit[n]:
                    lit[n] = 0
                    queue.append(n)
        if len(members) < smallest:
            continue
        sx = sum(i % width for i in members)
        sy = sum(i // width for i in members)
        colour = tuple(round(sum(pixels[3 * i + c] for i in members) / len(members)) for c in range(3))
        found.append(Cube(sx / len(members) / width, sy / len(members) / height, len(members) / (width * height),
                          colour))
    return reading_order(found)


def reading_order(found, row_gap=0.05):
    """Rows top to bottom (a new row where the centres drop by more than row_gap), each left to right."""
    rows = []
    for cube in sorted(found, key=lambda c: c.y):
        if rows and cube.y - rows[-1][-1].y <= row_gap:
            rows[-1].append(cube)
        else:
            rows.append([cube])
    return [cube for row in rows for cube in sorted(row, key=lambda c: c.x)]
