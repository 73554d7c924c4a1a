"""Cuts the COCO YOLOv8n detector at its six head convolutions and frees its input size.

    python3 derive_detector_heads.py yolov8n.onnx yolov8n_heads.onnx

The outputs are the raw heads for the strides 8, 16 and 32 in that order, each stride's box
logits ([1, 64, H/s, W/s]: 16 distance bins per side) before its class logits ([1, 80, H/s, W/s]).
The grid decode, sigmoid and DFL of the original graph are left out: they cost a fortieth of the
run for every one of the 8400 cells, while the program decodes only the cells above the threshold.
The input's height and width become symbolic, so any multiple of 32 runs. Needs only `onnx`.
"""
import sys

import onnx

HEADS = [
    name
    for i in range(3)
    for name in (f"/model.22/cv2.{i}/cv2.{i}.2/Conv_output_0", f"/model.22/cv3.{i}/cv3.{i}.2/Conv_output_0")
]


def main(source: str, target: str) -> None:
    model = onnx.load(source)
    graph = model.graph
    made_by = {out: node for node in graph.node for out in node.output}
    missing = [h for h in HEADS if h not in made_by]
    if missing:
        sys.exit(f"derive_detector_heads: not a YOLOv8 detector, no {missing[0]}")

    # Keep only the nodes the heads need, in their order.
    needed, stack = set(), list(HEADS)
    while stack:
        node = made_by.get(stack.pop())
        if node is None or id(node) in needed:
            continue
        needed.add(id(node))
        stack.extend(node.input)
    kept = [n for n in graph.node if id(n) in needed]
    used = {i for n in kept for i in n.input}
    initializers = [t for t in graph.initializer if t.name in used]

    image = graph.input[0]
    dims = image.type.tensor_type.shape.dim
    dims[2].dim_param = "height"
    dims[3].dim_param = "width"

    outputs = [
        onnx.helper.make_tensor_value_info(h, onnx.TensorProto.FLOAT, [1, 64 if "/cv2." in h else 80, None, None])
        for h in HEADS
    ]
    cut = onnx.helper.make_graph(kept, graph.name, [image], outputs, initializers)
    heads = onnx.helper.make_model(cut, opset_imports=model.opset_import, ir_version=model.ir_version,
                                   producer_name="velmora derive_detector_heads")
    onnx.checker.check_model(heads)
    onnx.save(heads, target)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: derive_detector_heads.py SOURCE.onnx TARGET.onnx")
    main(sys.argv[1], sys.argv[2])
