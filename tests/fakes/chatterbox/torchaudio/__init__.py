# A stand-in for torchaudio: save writes a 16-bit mono WAV.
import struct
import wave


def save(ruta, tensor, sr):
    with wave.open(ruta, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(int(sr))
        w.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, v)) * 32767)) for v in tensor.valores))
