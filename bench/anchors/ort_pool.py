"""Imported before a peer builds its ONNX Runtime sessions: every session gets an intra-op pool as
large as the cores this process may use (its affinity) and one inter-op thread, whose threads sleep
between runs rather than spin, as the program's sessions do. Left at its defaults, ONNX Runtime takes
one pinned, spinning thread per machine core, whatever the bench was given, and the ratio then
depends on the load of the machine rather than on the peer."""
import os

import onnxruntime

_session = onnxruntime.InferenceSession


def cores():
    """The cores this process may run on."""
    return len(os.sched_getaffinity(0))


def sized_session(path_or_bytes, sess_options=None, *args, **kwargs):
    options = sess_options or onnxruntime.SessionOptions()
    options.intra_op_num_threads = cores()
    options.inter_op_num_threads = 1
    for key in ("session.intra_op.allow_spinning", "session.inter_op.allow_spinning"):
        options.add_session_config_entry(key, "0")
    return _session(path_or_bytes, options, *args, **kwargs)


onnxruntime.InferenceSession = sized_session
