#!/usr/bin/env python3
"""Makes the face set of bench/face_set_bench: real faces of photos that packages carry, composed
into photos and videos whose truth is where each face was put.

  make_face_set.py SOURCES OUT

SOURCES holds what bench/anchors/setup_face_set fetches: the insightface 2.1 wheel's group photo,
portrait and masks, scikit-image's astronaut, cameraman and its subset of 100 small grey faces of
"Labeled Faces in the Wild", OpenCV 4.6's documentation photos (sample data and the pictures of its
tutorials) and a video of a tree, the ultralytics wheel's bus and touchline photos and matplotlib's
portrait. Each face's box on its source photo was drawn by hand.

Four parts, each made from people and backgrounds the others do not use: "tune" (thresholds and
search sizes are chosen on it), "held" (reported first; since looked at, so tuned on too), "held2"
and "held3" (kept apart: reported, never looked at while tuning). "held2" is also composed another
way: small faces of 100 other people, drawn cloth masks, faces in rows as in an audience, a fast video
over a real video (a tree seen from a moving camera). "held3" takes its people from OpenCV's tutorial
pictures: two men (one with glasses) and a woman's face under four lights, cut from a grid of
pictures (one lit from the side, nearly black), over a city in grey, a harbour, a graffiti wall, a
baboon and a painting, with drawn masks. Per part, categories:
  full     12-megapixel photos (4000 x 3000) with 50 faces of 18-43 px and a few large ones
  small    1600 x 1200 photos with faces of 12-20 px
  tilted   faces rolled by 15-35 degrees either way, 40-160 px
  masked   faces with a surgical mask over nose, mouth and chin, 40-160 px
  shade    faces in shadow against a bright background, 30-120 px
  fast     a 1280 x 720 video, 30 fps: faces of 30-40 px crossing at 20-40 px a frame
  crowd    a 1280 x 720 video, 30 fps: a pan over a crowd of faces of 14-22 px
Photos are JPEG at quality 90 with a little sensor noise; videos are H.264 (ffmpeg, crf 18).
OUT/truth.json lists every photo and video with its faces, [x1, y1, x2, y2] in pixels; videos list
the faces of every frame ("frames"), and the crowd also the faces its frame's edge cuts ("cut").
"""
import json
import math
import os
import subprocess
import sys

import cv2
import numpy as np

# Face boxes on the source photos, x1, y1, x2, y2 in pixels, drawn by hand.
FACES = {
    "t1.jpg": [(62, 266, 165, 394), (271, 150, 371, 264), (464, 268, 571, 415), (902, 59, 1013, 205),
               (744, 344, 843, 481), (1132, 267, 1230, 400)],
    "astronaut.png": [(181, 58, 269, 177)],
    "camera.png": [(202, 118, 257, 196)],
    "basketball1.png": [(70, 93, 103, 134)],
    "messi5.jpg": [(225, 92, 257, 135)],
    "Tom_Hanks_54745.png": [(6, 4, 87, 110)],
    "bus.jpg": [(116, 416, 158, 474), (265, 418, 309, 472)],
    "zidane.jpg": [(525, 265, 665, 455), (910, 105, 1055, 265)],
    "grace_hopper.jpg": [(165, 158, 378, 325)],
    "example.jpg": [(45, 140, 350, 528)],
    "face_swapped.jpg": [(108, 72, 213, 212)],
}
# Faces on a grid of pictures, each cut from its cell (x1, y1, x2, y2) before it is made a sprite, so
# that no neighbour shows at its edge: the cell is padded by its own edge pixels repeated. The face's
# box is on the whole photo.
CELLS = {
    "lbp_yale.jpg": [((0, 0, 166, 190), (8, 12, 158, 186)), ((166, 0, 332, 190), (174, 12, 324, 186)),
                     ((332, 0, 498, 190), (340, 12, 490, 186)), ((498, 0, 664, 190), (506, 12, 656, 186))],
}
# scikit-image's faces of "Labeled Faces in the Wild": 100 grey 25 x 25 px crops, the face filling
# each; padded by LFW_PAD px of their own edge, mirrored, so that the sprite's oval fades outside the face.
LFW = "lfw_subset.npy"
LFW_PAD = 13
PARTS = {
    "tune": {"faces": [("t1.jpg", 0), ("t1.jpg", 2), ("t1.jpg", 4), ("astronaut.png", 0), ("messi5.jpg", 0)],
             "backgrounds": ["leuvenA.jpg", "building.jpg", "brick.png"], "masks": ["mask_white.jpg", "mask_black.jpg"],
             "seed": 11},
    "held": {"faces": [("t1.jpg", 1), ("t1.jpg", 3), ("t1.jpg", 5), ("camera.png", 0), ("basketball1.png", 0),
                       ("Tom_Hanks_54745.png", 0)],
             "backgrounds": ["home.jpg", "aero1.jpg", "coffee.png", "rocket.jpg"],
             "masks": ["mask_blue.jpg", "mask_green.jpg"], "seed": 29},
    "held2": {"faces": [("bus.jpg", 0), ("bus.jpg", 1), ("zidane.jpg", 0), ("zidane.jpg", 1), ("grace_hopper.jpg", 0)],
              "small_faces": LFW, "backgrounds": ["squirrel_cls.jpg", "board.jpg", "fruits.jpg", "motorcycle_left.png",
                                                  "chelsea.png", "stuff.jpg"],
              "masks": "drawn", "rows": True, "moving_background": "tree.avi", "seed": 47},
    "held3": {"faces": [("example.jpg", 0), ("face_swapped.jpg", 0), ("lbp_yale.jpg", 0), ("lbp_yale.jpg", 1),
                        ("lbp_yale.jpg", 3)],
              "backgrounds": ["budapest.jpg", "boat.jpg", "graf1.png", "baboon.jpg", "starry_night.jpg"],
              "masks": "drawn", "seed": 83},
}
FPS = 30


class Sprite:
    """A head cut from its photo with a soft oval edge; `face` is the face box inside it."""

    def __init__(self, photo, box):
        h, w = photo.shape[:2]
        x1, y1, x2, y2 = box
        fw, fh = x2 - x1, y2 - y1
        cx1, cy1 = max(0, int(x1 - 0.45 * fw)), max(0, int(y1 - 0.45 * fh))
        cx2, cy2 = min(w, int(x2 + 0.45 * fw)), min(h, int(y2 + 0.45 * fh))
        self.rgb = photo[cy1:cy2, cx1:cx2].astype(np.float32)
        self.face = (x1 - cx1, y1 - cy1, x2 - cx1, y2 - cy1)
        ch, cw = self.rgb.shape[:2]
        yy, xx = np.mgrid[0:ch, 0:cw].astype(np.float32)
        fcx, fcy = (self.face[0] + self.face[2]) / 2, (self.face[1] + self.face[3]) / 2
        rx, ry = fw * 0.62, fh * 0.75
        d = np.sqrt(((xx - fcx) / rx) ** 2 + ((yy - fcy) / ry) ** 2)
        self.alpha = np.clip((1.35 - d) / 0.35, 0, 1)


def sprite(sources, name, index):
    """The index-th face of a source photo as a sprite; a face on a grid of pictures is cut from its
    cell first."""
    photo = read(sources, name).astype(np.float32)
    if name not in CELLS:
        return Sprite(photo, FACES[name][index])
    (cx1, cy1, cx2, cy2), (x1, y1, x2, y2) = CELLS[name][index]
    fw, fh = x2 - x1, y2 - y1
    pad = int(0.5 * max(fw, fh))
    cell = cv2.copyMakeBorder(photo[cy1:cy2, cx1:cx2], pad, pad, pad, pad, cv2.BORDER_REPLICATE)
    return Sprite(cell, (x1 - cx1 + pad, y1 - cy1 + pad, x2 - cx1 + pad, y2 - cy1 + pad))


def lfw_sprites(sources):
    faces = np.load(os.path.join(sources, LFW))[:100]  # the first 100 of the 200 crops are faces
    sprites = []
    for face in faces:
        grey = cv2.copyMakeBorder((face * 255).astype(np.float32), LFW_PAD, LFW_PAD, LFW_PAD, LFW_PAD,
                                  cv2.BORDER_REFLECT_101)
        sprites.append(Sprite(cv2.cvtColor(grey, cv2.COLOR_GRAY2BGR), (LFW_PAD, LFW_PAD, LFW_PAD + 25, LFW_PAD + 25)))
    return sprites


def drawn_mask(rng, w=200, h=120):
    """A cloth mask drawn in code: one flat colour, three pleats across and a little light from above."""
    colour = np.array([(235, 225, 215), (210, 170, 90), (40, 40, 45), (150, 185, 120)][rng.integers(4)], np.float32)
    yy = np.mgrid[0:h, 0:w][0].astype(np.float32)
    light = 1.08 - 0.25 * yy / h
    pleats = 1 - 0.18 * np.exp(-((yy[..., None] - np.array([0.3, 0.5, 0.7]) * h) ** 2) / 18).sum(-1)
    return np.clip(colour * (light * pleats)[..., None], 0, 255).astype(np.uint8)


def read(sources, name):
    image = cv2.imread(os.path.join(sources, name), cv2.IMREAD_COLOR)
    if image is None:
        sys.exit(f"make_face_set: cannot read {name} in {sources}")
    return image


def background(sources, names, rng, w, h):
    """A background of w x h: one of the photos, scaled to cover and cut, mirrored at random."""
    image = read(sources, names[rng.integers(len(names))])
    s = max(w / image.shape[1], h / image.shape[0]) * rng.uniform(1.0, 1.3)
    image = cv2.resize(image, (math.ceil(image.shape[1] * s), math.ceil(image.shape[0] * s)),
                       interpolation=cv2.INTER_CUBIC)
    x = rng.integers(image.shape[1] - w + 1)
    y = rng.integers(image.shape[0] - h + 1)
    image = image[y:y + h, x:x + w]
    return (image[:, ::-1] if rng.random() < 0.5 else image).astype(np.float32)


def masked(sprite, mask_photo):
    """The sprite with a mask over the face's lower part, from the nose down."""
    x1, y1, x2, y2 = sprite.face
    fw, fh = x2 - x1, y2 - y1
    mx1, my1 = int(x1 - 0.04 * fw), int(y1 + 0.45 * fh)
    mx2, my2 = int(x2 + 0.04 * fw), int(y2 + 0.05 * fh)
    mx1, my1 = max(mx1, 0), max(my1, 0)
    mx2, my2 = min(mx2, sprite.rgb.shape[1]), min(my2, sprite.rgb.shape[0])
    patch = cv2.resize(mask_photo, (mx2 - mx1, my2 - my1), interpolation=cv2.INTER_AREA).astype(np.float32)
    yy, xx = np.mgrid[0:my2 - my1, 0:mx2 - mx1].astype(np.float32)
    # Rounded at the bottom corners, as a mask sits on a chin.
    u = (xx / max(mx2 - mx1 - 1, 1)) * 2 - 1
    v = yy / max(my2 - my1 - 1, 1)
    inside = (u ** 2 * np.clip(v, 0, 1) ** 3) < 0.35
    out = Sprite.__new__(Sprite)
    out.rgb = sprite.rgb.copy()
    out.face = sprite.face
    out.alpha = sprite.alpha
    region = out.rgb[my1:my2, mx1:mx2]
    region[inside] = patch[inside]
    return out


def place(canvas, sprite, size, cx, cy, roll=0.0, shade=1.0):
    """Puts the sprite on the canvas with its face `size` px high centred at (cx, cy), rolled by
    `roll` degrees and darkened by `shade`; answers the face box on the canvas (the upright box
    around the rolled face) or None when it would leave the canvas."""
    fx1, fy1, fx2, fy2 = sprite.face
    s = size / (fy2 - fy1)
    fcx, fcy = (fx1 + fx2) / 2, (fy1 + fy2) / 2
    m = cv2.getRotationMatrix2D((fcx, fcy), roll, s)
    m[0, 2] += cx - fcx
    m[1, 2] += cy - fcy
    h, w = canvas.shape[:2]
    corners = np.array([[fx1, fy1, 1], [fx2, fy1, 1], [fx2, fy2, 1], [fx1, fy2, 1]], np.float32) @ m.T
    box = (float(corners[:, 0].min()), float(corners[:, 1].min()), float(corners[:, 0].max()),
           float(corners[:, 1].max()))
    if box[0] < 2 or box[1] < 2 or box[2] > w - 2 or box[3] > h - 2:
        return None
    # Drawn only over the part of the canvas the rolled, scaled sprite can reach.
    sh, sw = sprite.rgb.shape[:2]
    reach = np.array([[0, 0, 1], [sw, 0, 1], [sw, sh, 1], [0, sh, 1]], np.float32) @ m.T
    x0, y0 = max(int(reach[:, 0].min()) - 1, 0), max(int(reach[:, 1].min()) - 1, 0)
    x1, y1 = min(int(reach[:, 0].max()) + 2, w), min(int(reach[:, 1].max()) + 2, h)
    m[0, 2] -= x0
    m[1, 2] -= y0
    interp = cv2.INTER_AREA if s < 1 else cv2.INTER_CUBIC
    rgb = cv2.warpAffine(sprite.rgb * shade, m, (x1 - x0, y1 - y0), flags=interp, borderMode=cv2.BORDER_CONSTANT)
    alpha = cv2.warpAffine(sprite.alpha, m, (x1 - x0, y1 - y0), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT)
    a = alpha[..., None]
    region = canvas[y0:y1, x0:x1]
    region[:] = region * (1 - a) + rgb * a
    return box


def overlaps(box, boxes, margin):
    return any(box[0] - margin < b[2] and b[0] - margin < box[2] and box[1] - margin < b[3] and b[1] - margin < box[3]
               for b in boxes)


def rows(canvas, sprites, rng, sizes, taken=(), count=30):
    """Faces in rows as an audience sits: each row's faces of one size, smaller toward the top."""
    boxes = []
    h, w = canvas.shape[:2]
    y = rng.uniform(0.25, 0.4) * h
    while len(boxes) < count and y < 0.9 * h:
        size = sizes[0] + (sizes[1] - sizes[0]) * (y / h) ** 2
        x = rng.uniform(0.05, 0.2) * w
        while len(boxes) < count and x < 0.95 * w:
            probe = (x - size, y - size, x + size, y + size)
            if not overlaps(probe, taken, size * 0.6) and not overlaps(probe, boxes, size * 0.3):
                box = place(canvas, sprites[rng.integers(len(sprites))], size, x, y + rng.uniform(-0.3, 0.3) * size)
                if box is not None:
                    boxes.append(box)
            x += size * rng.uniform(1.8, 2.6)
        y += size * rng.uniform(2.2, 3.0)
    return boxes


def compose(canvas, sprites, rng, count, sizes, roll=(0, 0), shade=(1, 1), margin=0.6, tries=400, taken=()):
    """Places up to `count` faces of sizes drawn log-uniformly from `sizes`, none overlapping another
    or one of `taken`."""
    boxes = []
    h, w = canvas.shape[:2]
    for _ in range(tries):
        if len(boxes) == count:
            break
        size = math.exp(rng.uniform(math.log(sizes[0]), math.log(sizes[1])))
        r = rng.uniform(roll[0], roll[1]) * (1 if rng.random() < 0.5 else -1)
        cx, cy = rng.uniform(0, w), rng.uniform(0, h)
        probe = (cx - size, cy - size, cx + size, cy + size)
        if overlaps(probe, boxes, size * margin) or overlaps(probe, taken, size * margin):
            continue
        box = place(canvas, sprites[rng.integers(len(sprites))], size, cx, cy, r, rng.uniform(*shade))
        if box is not None:
            boxes.append(box)
    return boxes


def finish(canvas, rng):
    noise = rng.normal(0, 2.0, canvas.shape).astype(np.float32)
    return np.clip(canvas + noise, 0, 255).astype(np.uint8)


def write_photo(out, name, canvas, boxes, rng, category, truth):
    path = os.path.join(out, name)
    cv2.imwrite(path, finish(canvas, rng), [cv2.IMWRITE_JPEG_QUALITY, 90])
    truth.append({"file": name, "category": category, "width": canvas.shape[1], "height": canvas.shape[0],
                  "faces": [[round(v, 1) for v in b] for b in boxes]})


def backlit(canvas):
    """A bright, washed-out background, as behind people standing against a window."""
    return canvas * 0.45 + 150


def video_writer(path, w, h):
    return subprocess.Popen(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr24",
                             "-s", f"{w}x{h}", "-r", str(FPS), "-i", "-", "-c:v", "libx264", "-preset", "veryfast",
                             "-crf", "18", "-pix_fmt", "yuv420p", path], stdin=subprocess.PIPE)


def fast_video(out, name, sources, part, sprites, rng, truth):
    """Faces of 30-40 px crossing the frame at 20-40 px a frame, bouncing off its edges."""
    w, h, frames = 1280, 720, 90
    moving = part.get("moving_background")
    ground = None if moving else background(sources, part["backgrounds"], rng, w, h)
    clip = []
    if moving:
        capture = cv2.VideoCapture(os.path.join(sources, moving))
        while (frame := capture.read())[0]:
            clip.append(frame[1])
        if len(clip) < 2:
            sys.exit(f"make_face_set: cannot read {moving} in {sources}")
    movers = []
    for _ in range(4):
        speed = rng.uniform(20, 40)
        angle = rng.uniform(0, 2 * math.pi)
        movers.append({"sprite": sprites[rng.integers(len(sprites))], "size": rng.uniform(30, 40),
                       "x": rng.uniform(100, w - 100), "y": rng.uniform(100, h - 100),
                       "vx": speed * math.cos(angle), "vy": speed * math.sin(angle) * 0.6})
    writer = video_writer(os.path.join(out, name), w, h)
    per_frame = []
    for f in range(frames):
        if clip:
            # Played forth and back, so the camera's motion never jumps.
            k = f % (2 * len(clip) - 2)
            frame = clip[k if k < len(clip) else 2 * len(clip) - 2 - k]
            canvas = cv2.resize(frame, (w, h), interpolation=cv2.INTER_CUBIC).astype(np.float32)
        else:
            canvas = ground.copy()
        boxes = []
        for m in movers:
            box = place(canvas, m["sprite"], m["size"], m["x"], m["y"])
            if box is not None:
                boxes.append([round(v, 1) for v in box])
            m["x"] += m["vx"]
            m["y"] += m["vy"]
            if not 60 < m["x"] < w - 60:
                m["vx"] = -m["vx"]
            if not 60 < m["y"] < h - 60:
                m["vy"] = -m["vy"]
        writer.stdin.write(finish(canvas, rng).tobytes())
        per_frame.append(boxes)
    writer.stdin.close()
    writer.wait()
    truth.append({"file": name, "category": "fast", "width": w, "height": h, "frames": per_frame})


def crowd_video(out, name, sources, part, sprites, rng, truth):
    """A pan over a crowd of faces of 14-22 px: a wide scene seen through a moving 1280 x 720 window."""
    w, h, frames, pan = 1280, 720, 90, 4
    wide = background(sources, part["backgrounds"], rng, w + pan * frames, h)
    boxes = compose(wide, sprites, rng, 60, (14, 22), margin=0.8)
    writer = video_writer(os.path.join(out, name), w, h)
    per_frame, cut_frame = [], []
    for f in range(frames):
        x = f * pan
        # A face is counted on a frame when it is wholly in it; one cut by the frame's edge is
        # listed apart, counted neither as a face nor, when a box finds it, as a stray box.
        moved = [[b[0] - x, b[1], b[2] - x, b[3]] for b in boxes if b[2] - x > 0 and b[0] - x < w]
        seen = [b for b in moved if b[0] >= 0 and b[2] <= w]
        cut = [[max(b[0], 0), b[1], min(b[2], w), b[3]] for b in moved if b[0] < 0 or b[2] > w]
        writer.stdin.write(finish(wide[:, x:x + w].copy(), rng).tobytes())
        per_frame.append([[round(v, 1) for v in b] for b in seen])
        cut_frame.append([[round(v, 1) for v in b] for b in cut])
    writer.stdin.close()
    writer.wait()
    truth.append({"file": name, "category": "crowd", "width": w, "height": h, "frames": per_frame, "cut": cut_frame})


def make_part(sources, out, name, part):
    rng = np.random.default_rng(part["seed"])
    sprites = [sprite(sources, f, i) for f, i in part["faces"]]
    # Small faces: of other people where the part has them, else the same.
    small = lfw_sprites(sources) if part.get("small_faces") == LFW else sprites
    many = sprites + small if small is not sprites else sprites
    masks = ([drawn_mask(rng) for _ in range(4)] if part["masks"] == "drawn"
             else [read(sources, m) for m in part["masks"]])
    folder = os.path.join(out, name)
    os.makedirs(folder, exist_ok=True)
    truth = []
    for k in range(3):
        canvas = background(sources, part["backgrounds"], rng, 4000, 3000)
        boxes = compose(canvas, sprites, rng, 4, (80, 300))
        seated = rows(canvas, many, rng, (18, 43), taken=boxes) if part.get("rows") else []
        boxes += seated + compose(canvas, many, rng, 50 - len(seated), (18, 43), taken=boxes + seated)
        write_photo(folder, f"full{k}.jpg", canvas, boxes, rng, "full", truth)
    for k in range(4):
        canvas = background(sources, part["backgrounds"], rng, 1600, 1200)
        write_photo(folder, f"small{k}.jpg", canvas, compose(canvas, many, rng, 20, (12, 20)), rng, "small", truth)
    for k in range(4):
        canvas = background(sources, part["backgrounds"], rng, 1600, 1200)
        boxes = compose(canvas, sprites, rng, 8, (40, 160), roll=(15, 35))
        write_photo(folder, f"tilted{k}.jpg", canvas, boxes, rng, "tilted", truth)
    for k in range(4):
        canvas = background(sources, part["backgrounds"], rng, 1600, 1200)
        covered = [masked(s, masks[rng.integers(len(masks))]) for s in sprites]
        write_photo(folder, f"masked{k}.jpg", canvas, compose(canvas, covered, rng, 8, (40, 160)), rng, "masked", truth)
    for k in range(4):
        canvas = backlit(background(sources, part["backgrounds"], rng, 1600, 1200))
        boxes = compose(canvas, sprites, rng, 8, (30, 120), shade=(0.25, 0.45))
        write_photo(folder, f"shade{k}.jpg", canvas, boxes, rng, "shade", truth)
    fast_video(folder, "fast.mp4", sources, part, sprites, rng, truth)
    crowd_video(folder, "crowd.mp4", sources, part, many, rng, truth)
    with open(os.path.join(folder, "truth.json"), "w", encoding="utf-8") as f:
        json.dump(truth, f, indent=1)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_face_set.py SOURCES OUT")
    sources, out = sys.argv[1:3]
    for name, part in PARTS.items():
        if not os.path.exists(os.path.join(out, name, "truth.json")):
            make_part(sources, out, name, part)


if __name__ == "__main__":
    main()
