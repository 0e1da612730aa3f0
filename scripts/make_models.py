#!/usr/bin/python3
"""Writes the synthetic test models: the three model files with the real models' input and
output names, shapes and element types, whose outputs follow the input image in a simple,
fixed way, plus broken variants for the error tests. Run by CMake at build time:

    /usr/bin/python3 scripts/make_models.py OUTPUT_FOLDER
    /usr/bin/python3 scripts/make_models.py --bench OUTPUT_FOLDER

The good models go to OUTPUT_FOLDER under their real file names, the broken ones to
OUTPUT_FOLDER/broken. With --bench only the benchmark's model set is written, straight into
OUTPUT_FOLDER (see bench/ below). Nothing here is trained: every weight is a fixed constant, so a test
can paint a patch into a frame and know exactly what the model answers.

nudenet_640m.onnx (body-part detector)
    input  "images"  float [batch, 3, height, width], planes red, green, blue, values 0..1
                     (the load fixes batch = 1, height = width = 640)
    output "output0" float [1, 22, 8400]
    The 8400 candidates are the cells of three grids over the 640 x 640 input, in this
    order: stride 8 (80 x 80 cells, candidates 0..6399), stride 16 (40 x 40, 6400..7999),
    stride 32 (20 x 20, 8000..8399), each grid row-major (cell row r, column c).
    Rows 0..3 (cx, cy, w, h in input pixels) are fixed: the candidate's own cell, so
    cx = (c + 0.5) * s, cy = (r + 0.5) * s, w = h = s.
    Rows 4..21 (class scores 0..17): only the stride-32 candidates respond to the image;
    the stride-8 and stride-16 candidates score 0 in every class. For a stride-32 cell,
    with R, G, B the mean of the red, green and blue planes over the cell's 32 x 32 pixels:
        class 3  "FEMALE_BREAST_EXPOSED"   = R
        class 1  "FACE_FEMALE"             = G
        class 14 "MALE_GENITALIA_EXPOSED"  = B
        every other class                  = 0
    So a pure red 32 x 32 square on a stride-32 cell of a black input gives one candidate,
    that cell's box, with class 3 at score 1. (On a black input all scores tie at 0 and the
    decoder's best class is 17, below any minimum score.)

face_yunet.onnx (face detector, read at 224 and at 960)
    input  "input"  float [1, 3, height, width], planes blue, green, red, values 0..255
                    (the loads fix height = width = 224 or 960)
    outputs, for each stride s in 8, 16, 32 with n = size / s cells a side and anchors
    row-major (anchor k is cell row k / n, column k % n):
        "cls_{s}" [1, n*n, 1], "obj_{s}" [1, n*n, 1], "bbox_{s}" [1, n*n, 4],
        "kps_{s}" [1, n*n, 10]
    Each stride reads one colour, the mean over the anchor's s x s cell divided by 255:
        stride 8 blue, stride 16 green, stride 32 red.
    cls = obj = that mean, so the decoder's score sqrt(cls * obj) is exactly the mean.
    bbox is fixed: (0.5, 0.5, 0, 0), so every face box is its own cell.
    kps is fixed, in cells from the cell's top-left corner: right eye (0.3, 0.35), left eye
    (0.7, 0.35), nose tip (0.5, 0.55), right mouth corner (0.35, 0.75), left mouth corner
    (0.65, 0.75).
    So a pure red square on one 32 x 32 cell of a black input gives one face, score 1, with
    that cell's box and the points above in that cell; strides 8 and 16 stay at 0 there.

face_mesh_v2.onnx (face mesh, no free dimensions)
    input  "input"       float [1, 3, 256, 256], planes red, green, blue, values 0..1
    output "Identity"    float [1, 1, 1, 1434]: 478 landmarks (x, y, z), x and y in input
                         pixels, all fixed (see MESH_POINTS below)
    output "Identity_1"  float [1, 1, 1, 1]: the face score, 30 * mean of the red plane over
                         the whole input (0 on black, 30 on all red)
    The eye and lip landmarks sit where a face's eyes and mouth fall in the reader's crop
    when the mouth is one eye distance below the eye line: right eye ring (16 points)
    around (256/3, 81.07), left eye ring around (512/3, 81.07), lips (40 points) around
    (128, 166.4); every other landmark at (128, 128). z is 0.

variants/ (models that answer differently, same signatures as above)
    mesh_follow.onnx       face mesh whose outlines follow the image instead of sitting still:
                           with B, G the blue and green planes, the right eye ring is centred on
                           the centroid of max(B - G, 0) (blue or magenta marks), the left eye
                           ring on that of max(G - B, 0) (green or yellow marks) and the lips
                           ring on that of min(B, G) (cyan or white marks), centroids in input
                           pixels with pixel (c, r) at (c + 0.5, r + 0.5); the rings keep their
                           radii (12 x 5, 12 x 5, 30 x 10), the other landmarks stay at
                           (128, 128), and the score is 30 * mean red as above. A crop without
                           one of the three marks gives 0 / 0, not a number, for that outline.
    yunet_inf_class.onnx   face detector whose "cls_{s}" outputs are all +infinity; "obj_{s}"
                           is the colour mean as above, so the score is sqrt(mean) once the
                           decoder clamps the class score to 1
    yunet_224.onnx         the face detector above with its input fixed at [1, 3, 224, 224]
                           instead of free height and width: the face reader at 224 reads it as
                           usual, while the whole-screen finder's session still builds (the
                           size overrides name no free dimension) but its first run, at 960,
                           fails on the input's dimensions

exact/ (a whole model set whose body-part detector answers with a patch's own box)
    nudenet_640m.onnx      body-part detector with the signature above that places a red patch
                           exactly instead of on the coarse cells. A pixel belongs to a patch
                           when its red exceeds the larger of its green and blue by more than
                           0.3. Only the stride-32 candidates respond, and only in class 3
                           "FEMALE_BREAST_EXPOSED", scoring the largest share of patch pixels
                           in a 32 x 32 window that starts in their cell at a step of 8 pixels
                           (1 for a patch of 40 pixels a side wherever it lies); every other
                           score is 0. Their rows 0..3 are the box around the patch pixels
                           within 4 cells of the candidate's cell either way (pixel c spanning
                           c .. c + 1), so every cell of a patch up to 128 input pixels a side
                           answers with that patch's box to the input pixel, and suppression
                           leaves one hit. Patches nearer each other than 4 cells share one
                           box. The stride-8 and stride-16 candidates are the fixed cells
                           above, scoring 0.
    face_yunet.onnx, face_mesh_v2.onnx
                           the models above, so that the folder is a whole model set

bench/ (written only with --bench, for the scan benchmark; never by the test build)
    nudenet_640m.onnx      body-part detector with exactly the signature above (input "images"
                           [batch, 3, height, width], output "output0" [1, 22, 8400], the same
                           candidate order) whose compute is that of a nano-size 640 detector:
                           a plain stack of 3 x 3 convolutions with SiLU (x * sigmoid(x)),
                           widths 16, 32, 64, 128, 256 at strides 2 to 32, and a two-convolution
                           head on each of the stride 8, 16 and 32 maps; 8.6 GFLOPs a run
                           (counting a multiply-add as two). The weights are seeded random
                           numbers, scaled layer by layer on a seeded noise input like the scan
                           benchmark's (see nudenet_heavy) so that every layer's outputs have
                           mean 0 and variance 1, as folded batch normalisation would leave
                           them, so nothing overflows or dies out. Its answers mean nothing:
                           rows 0..3 are the candidate's cell moved by up to one stride and
                           sized up to 8 strides; the class scores are sigmoids shifted so that,
                           on that input, about 20 of the 8400 x 18 scores pass the default
                           minimum score 0.3778, which keeps the decoder's and the
                           suppression's work like that of a real screen.
    face_yunet.onnx, face_mesh_v2.onnx
                           the models above, so that the folder is a whole model set
    marked/                a whole model set whose body-part detector answers exactly as the
                           synthetic nudenet_640m.onnx (a red cell is a breast, and so on) at the
                           compute of the benchmark's detector above: that detector runs on the
                           same input and 1e-6 times its answer is added to the synthetic answer,
                           too little to move a box or pass a score. The censoring quality
                           benchmark finds its marked patch with it at a real detector's cost.
    marked/exact/          the same for the exact detector (exact/ above): its answers at the
                           benchmark detector's compute.

broken/ (error tests)
    nudenet_21_rows.onnx   "output0" is [1, 21, 8400] (one score row short)
    nudenet_2d.onnx        "output0" is [22, 8400] (the same values without the batch axis)
    nudenet_nonfinite.onnx like nudenet_640m.onnx but for two classes: class 5
                           "MALE_BREAST_EXPOSED" is a positive not-a-number (bits 0x7FC00000)
                           on every stride-32 candidate, and class 14 "MALE_GENITALIA_EXPOSED"
                           is exp(1000 * B) - 1, so 0 on black and +infinity where the cell
                           holds any blue
    yunet_cls_size.onnx    "cls_8" holds 2 values per anchor
    yunet_no_stride.onnx   outputs named "cls", "obj", "bbox", "kps" (stride 8 only)
    yunet_nan_score.onnx   every "cls_{s}" value is not a number
    mesh_1404.onnx         "Identity" holds 468 x 3 = 1404 values
    mesh_no_score.onnx     no "Identity_1" (the score output is named "Identity_2")
    not_a_model.onnx       text, not a model
"""

import math
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 13
STRIDES = (8, 16, 32)

# Landmark lists of the face mesh reader: the right eye, the left eye and the lips.
RIGHT_EYE = [7, 33, 133, 144, 145, 153, 154, 155, 157, 158, 159, 160, 161, 163, 173, 246]
LEFT_EYE = [249, 263, 362, 373, 374, 380, 381, 382, 384, 385, 386, 387, 388, 390, 398, 466]
LIPS = [0, 13, 14, 17, 37, 39, 40, 61, 78, 80, 81, 82, 84, 87, 88, 91, 95, 146, 178, 181,
        185, 191, 267, 269, 270, 291, 308, 310, 311, 312, 314, 317, 318, 321, 324, 375, 402,
        405, 409, 415]

EYE_Y = 128.0 - 0.55 * 256.0 / 3.0
MOUTH_Y = 128.0 + 0.45 * 256.0 / 3.0


def ring(cx, cy, rx, ry, count):
    return [(cx + rx * math.cos(2 * math.pi * i / count), cy + ry * math.sin(2 * math.pi * i / count))
            for i in range(count)]


def mesh_points(count=478):
    points = np.zeros((count, 3), dtype=np.float32)
    points[:, 0] = 128.0
    points[:, 1] = 128.0
    for indices, centre, radii in ((RIGHT_EYE, (256.0 / 3.0, EYE_Y), (12.0, 5.0)),
                                   (LEFT_EYE, (512.0 / 3.0, EYE_Y), (12.0, 5.0)),
                                   (LIPS, (128.0, MOUTH_Y), (30.0, 10.0))):
        for index, (x, y) in zip(indices, ring(centre[0], centre[1], radii[0], radii[1], len(indices))):
            if index < count:
                points[index, 0] = x
                points[index, 1] = y
    return points.reshape(1, 1, 1, count * 3)


class Graph:
    """Collects nodes and constants, naming intermediate values uniquely."""

    def __init__(self):
        self.nodes = []
        self.initializers = []
        self.count = 0

    def name(self, stem):
        self.count += 1
        return f"{stem}_{self.count}"

    def const(self, array, stem="const"):
        name = self.name(stem)
        self.initializers.append(numpy_helper.from_array(np.asarray(array), name))
        return name

    def op(self, op_type, inputs, output=None, **attributes):
        output = output or self.name(op_type.lower())
        self.nodes.append(helper.make_node(op_type, inputs, [output], **attributes))
        return output

    def slice(self, source, start, end, axis=1):
        return self.op("Slice", [source, self.const(np.array([start], dtype=np.int64), "starts"),
                                 self.const(np.array([end], dtype=np.int64), "ends"),
                                 self.const(np.array([axis], dtype=np.int64), "axes")])

    def scalar(self, value, stem="scalar"):
        return self.const(np.array(value, dtype=np.float32), stem)

    def pool(self, source, stride):
        return self.op("AveragePool", [source], kernel_shape=[stride, stride], strides=[stride, stride])

    def conv(self, source, weights, bias=None):
        inputs = [source, self.const(np.asarray(weights, dtype=np.float32), "w")]
        if bias is not None:
            inputs.append(self.const(np.asarray(bias, dtype=np.float32), "b"))
        return self.op("Conv", inputs, kernel_shape=[1, 1])

    def reshape(self, source, shape, output=None):
        return self.op("Reshape", [source, self.const(np.asarray(shape, dtype=np.int64), "shape")], output)

    def per_anchor(self, source, values, output):
        """[1, values, n, n] -> [1, n*n, values], anchors row-major."""
        moved = self.op("Transpose", [source], perm=[0, 2, 3, 1])
        return self.reshape(moved, [1, -1, values], output)

    def model(self, inputs, outputs):
        graph = helper.make_graph(self.nodes, "synthetic", inputs, outputs, self.initializers)
        model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                                  producer_name="pixelshroud-tests")
        model.ir_version = 8
        onnx.checker.check_model(model)
        return model


def image_input(name, dims):
    return helper.make_tensor_value_info(name, TensorProto.FLOAT, dims)


def cell_boxes(size, strides=STRIDES):
    """The fixed candidate boxes (cx, cy, w, h) of every cell of the grids, [1, 4, cells]."""
    boxes = []
    for s in strides:
        n = size // s
        r, c = np.meshgrid(np.arange(n, dtype=np.float32), np.arange(n, dtype=np.float32), indexing="ij")
        cx = ((c + 0.5) * s).reshape(-1)
        cy = ((r + 0.5) * s).reshape(-1)
        side = np.full(n * n, float(s), dtype=np.float32)
        boxes.append(np.stack([cx, cy, side, side]))
    return np.concatenate(boxes, axis=1)[np.newaxis].astype(np.float32)


def nudenet(rows=22, flat=False, nonfinite=False, g=None, output="output0"):
    """The synthetic body-part detector; with a graph given, only its nodes are added to it,
    ending in the value named output."""
    standalone = g is None
    g = g or Graph()
    size = 640
    boxes = cell_boxes(size)
    coarse = (size // 32) ** 2
    silent = boxes.shape[2] - coarse

    weights = np.zeros((18, 3, 1, 1), dtype=np.float32)
    weights[3, 0] = 1.0   # red   -> FEMALE_BREAST_EXPOSED
    weights[1, 1] = 1.0   # green -> FACE_FEMALE
    weights[14, 2] = 1.0  # blue  -> MALE_GENITALIA_EXPOSED
    classes = rows - 4  # 18, or fewer for the broken variant
    scores = g.reshape(g.conv(g.pool("images", 32), weights[:classes]), [1, classes, coarse])
    if nonfinite:
        def rows_of(start, end):
            return g.slice(scores, start, end)
        nan = g.const(np.full((1, 1, coarse), np.nan, dtype=np.float32), "nan")
        blue = g.op("Mul", [rows_of(14, 15), g.const(np.array(1000.0, dtype=np.float32), "steep")])
        blue = g.op("Sub", [g.op("Exp", [blue]), g.const(np.array(1.0, dtype=np.float32), "one")])
        scores = g.op("Concat", [rows_of(0, 5), nan, rows_of(6, 14), blue, rows_of(15, 18)], axis=1)
    zeros = g.const(np.zeros((1, classes, silent), dtype=np.float32), "silent")
    scores = g.op("Concat", [zeros, scores], axis=2)
    if flat:
        g.reshape(g.op("Concat", [g.const(boxes, "boxes"), scores], axis=1), [rows, 8400], output)
        dims = [rows, 8400]
    else:
        g.op("Concat", [g.const(boxes, "boxes"), scores], output, axis=1)
        dims = [1, rows, 8400]
    if not standalone:
        return output
    return g.model([image_input("images", ["batch", 3, "height", "width"])],
                   [helper.make_tensor_value_info("output0", TensorProto.FLOAT, dims)])


# The exact detector: how much redder than green and blue a pixel must be to belong to a red
# patch, how many cells either way a cell looks for the rest of its patch, and the edge of a
# cell that sees no red (beyond any input).
EXACT_REDNESS = 0.3
EXACT_REACH = 4
EXACT_NOWHERE = 4096.0


def nudenet_exact(g=None, output="output0"):
    """The body-part detector that answers with the red patch's own box; with a graph given,
    only its nodes are added to it, ending in the value named output."""
    standalone = g is None
    g = g or Graph()
    size, s = 640, 32
    n = size // s
    red, green, blue = (g.slice("images", i, i + 1) for i in range(3))
    redness = g.op("Sub", [red, g.op("Max", [green, blue])])
    mask = g.op("Cast", [g.op("Greater", [redness, g.scalar(EXACT_REDNESS, "redness")])], to=TensorProto.FLOAT)

    def widest(values, across):
        """Per cell, the largest value within EXACT_REACH cells, [1, 1, n, n], from a map that
        is already one value per cell across `across` (2 for rows, 3 for columns)."""
        along = [1, s] if across == 2 else [s, 1]
        cells = g.op("MaxPool", [values], kernel_shape=along, strides=along)
        span = 2 * EXACT_REACH + 1
        return g.op("MaxPool", [cells], kernel_shape=[span, span], strides=[1, 1], pads=[EXACT_REACH] * 4)

    # Per band of cells, which columns (or rows) hold patch pixels; pixel c spans c .. c + 1,
    # and a column without any sits nowhere for the low edges and at 0 for the high ones.
    edges = np.arange(size, dtype=np.float32)
    low = {}
    high = {}
    for axis, band, shape in (("x", [s, 1], [1, 1, 1, size]), ("y", [1, s], [1, 1, size, 1])):
        held = g.op("MaxPool", [mask], kernel_shape=band, strides=band)
        across = 2 if axis == "x" else 3
        starts = g.const(edges.reshape(shape), axis + "_starts")
        ends = g.const((edges + 1).reshape(shape), axis + "_ends")
        nowhere = g.op("Mul", [g.op("Sub", [g.scalar(1.0, "one"), held]), g.scalar(EXACT_NOWHERE, "nowhere")])
        low[axis] = g.op("Neg", [widest(g.op("Neg", [g.op("Add", [starts, nowhere])]), across)])
        high[axis] = widest(g.op("Mul", [ends, held]), across)
    half = g.scalar(0.5, "half")
    centre = [g.op("Mul", [g.op("Add", [low[a], high[a]]), half]) for a in ("x", "y")]
    extent = [g.op("Sub", [high[a], low[a]]) for a in ("x", "y")]
    found = g.reshape(g.op("Concat", centre + extent, axis=1), [1, 4, n * n])
    boxes = g.op("Concat", [g.const(cell_boxes(size, STRIDES[:2]), "fixed"), found], axis=2)

    # A cell scores the largest share of patch pixels in a cell-sized window starting in it at
    # a step of a quarter cell, so that a patch scores alike wherever it lies on the cells:
    # means of quarter-cell blocks, then of 4 x 4 blocks, then the largest of a cell's four.
    step = s // 4
    blocks = g.op("AveragePool", [mask], kernel_shape=[step, step], strides=[step, step])
    windows = g.op("AveragePool", [blocks], kernel_shape=[4, 4], strides=[1, 1], pads=[0, 0, 3, 3],
                   count_include_pad=1)
    score = g.reshape(g.op("MaxPool", [windows], kernel_shape=[4, 4], strides=[4, 4]), [1, 1, n * n])
    before = g.const(np.zeros((1, 3, n * n), dtype=np.float32), "before")
    after = g.const(np.zeros((1, 14, n * n), dtype=np.float32), "after")
    scores = g.op("Concat", [before, score, after], axis=1)
    silent = g.const(np.zeros((1, 18, boxes_count(size) - n * n), dtype=np.float32), "silent")
    g.op("Concat", [boxes, g.op("Concat", [silent, scores], axis=2)], output, axis=1)
    if not standalone:
        return output
    return g.model([image_input("images", ["batch", 3, "height", "width"])],
                   [helper.make_tensor_value_info("output0", TensorProto.FLOAT, [1, 22, 8400])])


def boxes_count(size, strides=STRIDES):
    return sum((size // s) ** 2 for s in strides)


YUNET_POINTS = [0.3, 0.35, 0.7, 0.35, 0.5, 0.55, 0.35, 0.75, 0.65, 0.75]
YUNET_PLANES = {8: 0, 16: 1, 32: 2}  # input planes are blue, green, red


def yunet(cls_values=1, suffix=True, strides=STRIDES, cls_add=None, fixed_size=None):
    g = Graph()
    outputs = []
    for s in strides:
        pooled = g.pool("input", s)  # [1, 3, n, n], means 0..255
        pick = np.zeros((1, 3, 1, 1), dtype=np.float32)
        pick[0, YUNET_PLANES[s]] = 1.0 / 255.0
        score = g.conv(pooled, pick)  # [1, 1, n, n]
        nothing = np.zeros((4, 3, 1, 1), dtype=np.float32)
        box = g.conv(pooled, nothing, [0.5, 0.5, 0.0, 0.0])
        kps = g.conv(pooled, np.zeros((10, 3, 1, 1), dtype=np.float32), YUNET_POINTS)
        cls = score
        if cls_add is not None:
            cls = g.op("Add", [score, g.const(np.array(cls_add, dtype=np.float32), "cls_add")])
        if cls_values != 1:
            cls = g.op("Concat", [score] * cls_values, axis=1)
        tail = f"_{s}" if suffix else ""
        for prefix, value, count in (("cls", cls, cls_values), ("obj", score, 1), ("bbox", box, 4),
                                     ("kps", kps, 10)):
            name = prefix + tail
            g.per_anchor(value, count, name)
            outputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, [1, f"anchors{tail}", count]))
    side = ["height", "width"] if fixed_size is None else [fixed_size, fixed_size]
    return g.model([image_input("input", [1, 3] + side)], outputs)


def face_mesh(landmarks=478, score_name="Identity_1"):
    g = Graph()
    red = g.slice("input", 0, 1)
    mean = g.op("GlobalAveragePool", [red])  # [1, 1, 1, 1]
    g.op("Mul", [mean, g.const(np.array(30.0, dtype=np.float32), "scale")], score_name)
    # The landmarks are fixed; adding 0 x the score keeps them an ordinary computed output.
    nought = g.op("Mul", [mean, g.const(np.array(0.0, dtype=np.float32), "zero")])
    g.op("Add", [g.const(mesh_points(landmarks), "points"), nought], "Identity")
    return g.model([image_input("input", [1, 3, 256, 256])],
                   [helper.make_tensor_value_info("Identity", TensorProto.FLOAT, [1, 1, 1, landmarks * 3]),
                    helper.make_tensor_value_info(score_name, TensorProto.FLOAT, [1, 1, 1, 1])])


MESH_RINGS = ((RIGHT_EYE, (12.0, 5.0)), (LEFT_EYE, (12.0, 5.0)), (LIPS, (30.0, 10.0)))


def face_mesh_follow():
    g = Graph()
    size = 256

    red, green, blue = (g.slice("input", i, i + 1) for i in range(3))
    weights = (g.op("Relu", [g.op("Sub", [blue, green])]),
               g.op("Relu", [g.op("Sub", [green, blue])]),
               g.op("Min", [blue, green]))
    r, c = np.meshgrid(np.arange(size, dtype=np.float32), np.arange(size, dtype=np.float32), indexing="ij")
    xs = g.const((c + 0.5).reshape(1, 1, size, size), "xs")
    ys = g.const((r + 0.5).reshape(1, 1, size, size), "ys")
    centres = []
    for w in weights:
        total = g.op("GlobalAveragePool", [w])
        for grid in (xs, ys):
            centres.append(g.op("Div", [g.op("GlobalAveragePool", [g.op("Mul", [w, grid])]), total]))
    centres = g.reshape(g.op("Concat", centres, axis=1), [1, 6])  # right x, y, left x, y, lips x, y

    offsets = np.zeros((478, 3), dtype=np.float32)
    offsets[:, 0] = 128.0
    offsets[:, 1] = 128.0
    select = np.zeros((6, 478 * 3), dtype=np.float32)
    for ring_index, (indices, radii) in enumerate(MESH_RINGS):
        for index, (x, y) in zip(indices, ring(0.0, 0.0, radii[0], radii[1], len(indices))):
            offsets[index, 0] = x
            offsets[index, 1] = y
            select[2 * ring_index, 3 * index] = 1.0
            select[2 * ring_index + 1, 3 * index + 1] = 1.0
    points = g.op("Add", [g.op("MatMul", [centres, g.const(select, "select")]),
                          g.const(offsets.reshape(1, 478 * 3), "offsets")])
    g.reshape(points, [1, 1, 1, 478 * 3], "Identity")
    g.op("Mul", [g.op("GlobalAveragePool", [red]), g.const(np.array(30.0, dtype=np.float32), "scale")],
         "Identity_1")
    return g.model([image_input("input", [1, 3, 256, 256])],
                   [helper.make_tensor_value_info("Identity", TensorProto.FLOAT, [1, 1, 1, 1434]),
                    helper.make_tensor_value_info("Identity_1", TensorProto.FLOAT, [1, 1, 1, 1])])


# The benchmark's body-part detector: (input channels, output channels, stride) of every
# 3 x 3 convolution of the stack, and the indices of the layers whose outputs feed the heads
# at strides 8, 16 and 32.
HEAVY_STACK = ([(3, 16, 2), (16, 32, 2)] + [(32, 32, 1)] * 2 +
               [(32, 64, 2)] + [(64, 64, 1)] * 4 +
               [(64, 128, 2)] + [(128, 128, 1)] * 4 +
               [(128, 256, 2)] + [(256, 256, 1)] * 3)
HEAVY_TAPS = (8, 13, 17)
HEAVY_HEAD = 64          # channels of each head's two convolutions
HEAVY_SEED = 20240611
HEAVY_PASSING = 20       # scores above the default minimum on the calibration noise
DEFAULT_MIN_SCORE = 0.3778


def conv_forward(x, weights, bias, stride):
    """NumPy convolution of a [C, H, W] map with padding k // 2, as ONNX Runtime computes it."""
    k = weights.shape[2]
    pad = k // 2
    padded = np.pad(x, ((0, 0), (pad, pad), (pad, pad)))
    windows = np.lib.stride_tricks.sliding_window_view(padded, (k, k), axis=(1, 2))[:, ::stride, ::stride]
    channels, rows, cols = windows.shape[:3]
    patches = windows.transpose(1, 2, 0, 3, 4).reshape(rows * cols, channels * k * k)
    out = patches @ weights.reshape(weights.shape[0], -1).T + bias
    return np.ascontiguousarray(out.T.reshape(weights.shape[0], rows, cols))


def silu(x):
    return x / (1.0 + np.exp(-x))


def normalised(rng, x, cout, k, stride):
    """Random weights scaled so that their outputs on x have mean 0 and variance 1 per channel,
    with those outputs."""
    weights = rng.standard_normal((cout, x.shape[0], k, k)).astype(np.float32)
    raw = conv_forward(x, weights, np.zeros(cout, dtype=np.float32), stride)
    mean = raw.mean(axis=(1, 2))
    std = np.maximum(raw.std(axis=(1, 2)), 1e-6)
    weights = (weights / std[:, None, None, None]).astype(np.float32)
    bias = (-mean / std).astype(np.float32)
    return weights, bias, ((raw - mean[:, None, None]) / std[:, None, None]).astype(np.float32)


def heavy_flops():
    """Multiply-adds of one run of the benchmark's detector, counted twice (multiply and add)."""
    macs, side = 0, 640
    sides = []
    for cin, cout, stride in HEAVY_STACK:
        side //= stride
        sides.append(side)
        macs += cout * cin * 9 * side * side
    for tap in HEAVY_TAPS:
        side, cin = sides[tap], HEAVY_STACK[tap][1]
        macs += (HEAVY_HEAD * cin * 9 + HEAVY_HEAD * HEAVY_HEAD * 9 + 22 * HEAVY_HEAD) * side * side
    return 2 * macs


def nudenet_heavy(g=None, output="output0"):
    """The benchmark's detector; with a graph given, only its nodes are added to it, ending in
    the value named output."""
    standalone = g is None
    rng = np.random.default_rng(HEAVY_SEED)
    g = g or Graph()
    size = 640

    def conv(source, weights, bias, k, stride):
        return g.op("Conv", [source, g.const(weights, "w"), g.const(bias, "b")], kernel_shape=[k, k],
                    strides=[stride, stride], pads=[k // 2] * 4)

    def activation(source):
        return g.op("Mul", [source, g.op("Sigmoid", [source])])

    # The stack, calibrated on what the benchmark's scan feeds it: a frame of random bytes,
    # halved by 2 x 2 means, whose 540-pixel square is enlarged to 640 by nearest neighbours.
    frame = rng.integers(0, 256, (3, 1080, 1080), dtype=np.int64)
    half = (frame[:, 0::2, 0::2] + frame[:, 1::2, 0::2] + frame[:, 0::2, 1::2] + frame[:, 1::2, 1::2]) // 4
    near = ((np.arange(size) + 0.5) * (540 / size)).astype(np.int64)
    x = (half[:, near][:, :, near] / 255.0).astype(np.float32)
    value = "images"
    taps = []
    for index, (cin, cout, stride) in enumerate(HEAVY_STACK):
        weights, bias, y = normalised(rng, x, cout, 3, stride)
        x = silu(y)
        value = activation(conv(value, weights, bias, 3, stride))
        if index in HEAVY_TAPS:
            taps.append((value, x, STRIDES[len(taps)]))

    boxes, logits, scores = [], [], []
    for value, x, s in taps:
        n = size // s
        for _ in range(2):
            weights, bias, y = normalised(rng, x, HEAVY_HEAD, 3, 1)
            x = silu(y)
            value = activation(conv(value, weights, bias, 3, 1))
        box_w, box_b, _ = normalised(rng, x, 4, 1, 1)
        score_w, score_b, score_y = normalised(rng, x, 18, 1, 1)
        logits.append(score_y.reshape(18, -1))
        box = g.reshape(conv(value, box_w, box_b, 1, 1), [1, 4, n * n])
        scores.append((g.reshape(conv(value, score_w, score_b, 1, 1), [1, 18, n * n]), score_b))

        def rows_of(start, end, source=box):
            return g.slice(source, start, end)

        r, c = np.meshgrid(np.arange(n, dtype=np.float32), np.arange(n, dtype=np.float32), indexing="ij")
        centres = np.stack([((c + 0.5) * s).reshape(-1), ((r + 0.5) * s).reshape(-1)])[np.newaxis]
        xy = g.op("Add", [g.op("Mul", [g.op("Tanh", [rows_of(0, 2)]), g.const(np.array(float(s), dtype=np.float32))]),
                          g.const(centres.astype(np.float32), "centres")])
        wh = g.op("Mul", [g.op("Sigmoid", [rows_of(2, 4)]), g.const(np.array(8.0 * s, dtype=np.float32))])
        boxes.append(g.op("Concat", [xy, wh], axis=1))

    # One shift for every score logit, so that about HEAVY_PASSING scores pass the default
    # minimum on the calibration noise.
    everything = np.sort(np.concatenate(logits, axis=1).reshape(-1))
    shift = math.log(DEFAULT_MIN_SCORE / (1.0 - DEFAULT_MIN_SCORE)) - float(everything[-HEAVY_PASSING - 1])
    rows = []
    for value, _ in scores:
        rows.append(g.op("Sigmoid", [g.op("Add", [value, g.const(np.array(shift, dtype=np.float32), "shift")])]))
    g.op("Concat", [g.op("Concat", boxes, axis=2), g.op("Concat", rows, axis=2)], output, axis=1)
    if not standalone:
        return output
    return g.model([image_input("images", ["batch", 3, "height", "width"])],
                   [helper.make_tensor_value_info("output0", TensorProto.FLOAT, [1, 22, 8400])])


# How much of the benchmark detector's answer the marked detector adds to the synthetic one:
# enough that the runtime must compute it, far too little to move a box or pass a score.
MARKED_TRACE = 1e-6


def nudenet_marked(answers=nudenet):
    """The answers of a synthetic detector (the coarse one unless another is given) at the
    benchmark detector's compute."""
    g = Graph()
    plain = answers(g=g, output=g.name("synthetic"))
    heavy = nudenet_heavy(g=g, output=g.name("heavy"))
    trace = g.op("Mul", [heavy, g.const(np.array(MARKED_TRACE, dtype=np.float32), "trace")])
    g.op("Add", [plain, trace], "output0")
    return g.model([image_input("images", ["batch", 3, "height", "width"])],
                   [helper.make_tensor_value_info("output0", TensorProto.FLOAT, [1, 22, 8400])])


def write_bench(out):
    marked = os.path.join(out, "marked")
    marked_exact = os.path.join(marked, "exact")
    os.makedirs(marked_exact, exist_ok=True)
    for folder, detector in ((out, nudenet_heavy()), (marked, nudenet_marked()),
                             (marked_exact, nudenet_marked(nudenet_exact))):
        for name, model in (("nudenet_640m.onnx", detector), ("face_yunet.onnx", yunet()),
                            ("face_mesh_v2.onnx", face_mesh())):
            onnx.save(model, os.path.join(folder, name))
    print(f"make_models.py: benchmark detector of {heavy_flops() / 1e9:.2f} GFLOPs a run in {out}")
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--bench":
        return write_bench(argv[2])
    if len(argv) != 2:
        print("usage: make_models.py [--bench] OUTPUT_FOLDER", file=sys.stderr)
        return 2
    out = argv[1]
    broken = os.path.join(out, "broken")
    variants = os.path.join(out, "variants")
    exact = os.path.join(out, "exact")
    for folder in (broken, variants, exact):
        os.makedirs(folder, exist_ok=True)
    models = {
        os.path.join(out, "nudenet_640m.onnx"): nudenet(),
        os.path.join(out, "face_yunet.onnx"): yunet(),
        os.path.join(out, "face_mesh_v2.onnx"): face_mesh(),
        os.path.join(broken, "nudenet_21_rows.onnx"): nudenet(rows=21),
        os.path.join(broken, "nudenet_2d.onnx"): nudenet(flat=True),
        os.path.join(broken, "nudenet_nonfinite.onnx"): nudenet(nonfinite=True),
        os.path.join(broken, "yunet_cls_size.onnx"): yunet(cls_values=2),
        os.path.join(broken, "yunet_no_stride.onnx"): yunet(suffix=False, strides=(8,)),
        os.path.join(broken, "yunet_nan_score.onnx"): yunet(cls_add=float("nan")),
        os.path.join(broken, "mesh_1404.onnx"): face_mesh(landmarks=468),
        os.path.join(broken, "mesh_no_score.onnx"): face_mesh(score_name="Identity_2"),
        os.path.join(variants, "mesh_follow.onnx"): face_mesh_follow(),
        os.path.join(variants, "yunet_inf_class.onnx"): yunet(cls_add=float("inf")),
        os.path.join(variants, "yunet_224.onnx"): yunet(fixed_size=224),
        os.path.join(exact, "nudenet_640m.onnx"): nudenet_exact(),
        os.path.join(exact, "face_yunet.onnx"): yunet(),
        os.path.join(exact, "face_mesh_v2.onnx"): face_mesh(),
    }
    for path, model in models.items():
        onnx.save(model, path)
    with open(os.path.join(broken, "not_a_model.onnx"), "w", encoding="utf-8") as f:
        f.write("This file is plain text, not an ONNX model.\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
