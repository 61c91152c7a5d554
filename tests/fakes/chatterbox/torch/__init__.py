# A small stand-in for torch: devices chosen by FAKE_TORCH_DISPOSITIVO and
# one-row tensors of floats, enough for the engine's server.
import json
import os

_DISPOSITIVO = os.environ.get("FAKE_TORCH_DISPOSITIVO", "")

# Each process that imports it is noted, so that tests count server starts.
if os.environ.get("FAKE_CB_REGISTRO"):
    with open(os.environ["FAKE_CB_REGISTRO"], "a", encoding="utf-8") as _f:
        _f.write(json.dumps({"proceso": os.getpid()}) + "\n")


class _Cuda:
    vaciados = 0

    def is_available(self):
        return _DISPOSITIVO == "cuda"

    def empty_cache(self):
        _Cuda.vaciados += 1


class _Mps:
    def is_available(self):
        return _DISPOSITIVO == "mps"


class _Backends:
    mps = _Mps()


cuda = _Cuda()
backends = _Backends()


class Tensor:
    def __init__(self, valores):
        self.valores = list(valores)

    @property
    def shape(self):
        return (1, len(self.valores))


def zeros(filas, n):
    return Tensor([0.0] * int(n))


def cat(tensores, dim=1):
    todo = []
    for t in tensores:
        todo.extend(t.valores)
    return Tensor(todo)
