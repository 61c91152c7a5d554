# A stand-in for the engine's multilingual model: a sine tone of 0.05 s per
# ten letters, each load and each part noted in FAKE_CB_REGISTRO.
import json
import math
import os

import torch


def _anotar(registro):
    ruta = os.environ.get("FAKE_CB_REGISTRO")
    if ruta:
        with open(ruta, "a", encoding="utf-8") as f:
            f.write(json.dumps(registro, ensure_ascii=False) + "\n")


class ChatterboxMultilingualTTS:
    sr = 24000

    def __init__(self, carpeta, dispositivo, t3):
        self.carpeta = carpeta
        self.dispositivo = dispositivo
        self.t3 = t3

    @classmethod
    def from_local(cls, carpeta, dispositivo, t3=None):
        fallo = os.environ.get("FAKE_CB_FALLO")
        if fallo:
            raise RuntimeError(fallo)
        if not os.path.isfile(os.path.join(carpeta, t3)):
            raise FileNotFoundError("faltan los pesos " + t3)
        _anotar({"carga": os.path.basename(carpeta), "t3": t3, "dispositivo": dispositivo})
        return cls(carpeta, dispositivo, t3)

    def generate(self, texto, language_id="es", audio_prompt_path=None, exaggeration=0.5, cfg_weight=0.5,
                 temperature=0.8):
        _anotar({"parte": texto, "idioma": language_id, "voz": audio_prompt_path or ""})
        n = max(1, int(self.sr * 0.05 * max(1, len(texto) // 10)))
        return torch.Tensor(0.3 * math.sin(2 * math.pi * 440 * i / self.sr) for i in range(n))
