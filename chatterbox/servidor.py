# Tolvane's Chatterbox server: keeps one voice model loaded and speaks texts
# into WAV files for the studio. It listens on the loopback address alone,
# answers only requests that carry the token it was started with, and ends by
# itself after a while without requests, freeing the graphics memory.
#
#   python servidor.py --modelos <folder> --token <token>
#
# It prints "LISTO <port> <device>" once it listens.
import hmac
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

os.environ["HF_HUB_OFFLINE"] = "1"
os.environ["TRANSFORMERS_OFFLINE"] = "1"

import torch  # noqa: E402
import torchaudio  # noqa: E402
from chatterbox.mtl_tts import ChatterboxMultilingualTTS  # noqa: E402

MAX_PARTE = 260
PAUSA = 0.18
# Seconds without requests before the server ends; BRENK_CB_INACTIVO is for tests.
INACTIVO = float(os.environ.get("BRENK_CB_INACTIVO") or 900)
VIGILA = min(30.0, INACTIVO)
PESOS = {"es-latam": "t3_es_mx_latam.safetensors", "v3": "t3_mtl23ls_v3.safetensors"}


def argumentos(argv):
    args = {}
    i = 1
    while i + 1 < len(argv):
        args[argv[i]] = argv[i + 1]
        i += 2
    return args


ARGS = argumentos(sys.argv)
MODELOS = ARGS.get("--modelos", "")
TOKEN = ARGS.get("--token", "")

if torch.cuda.is_available():
    DISPOSITIVO = "cuda"
elif torch.backends.mps.is_available():
    DISPOSITIVO = "mps"
else:
    DISPOSITIVO = "cpu"

cargado = {"id": None, "modelo": None}
generando = threading.Lock()
ultimo = [time.monotonic()]


def modelo(mid):
    if mid not in PESOS:
        raise ValueError("modelo desconocido: " + str(mid))
    if cargado["id"] == mid:
        return cargado["modelo"]
    if cargado["modelo"] is not None:
        cargado["modelo"] = None
        cargado["id"] = None
        if DISPOSITIVO == "cuda":
            torch.cuda.empty_cache()
    m = ChatterboxMultilingualTTS.from_local(os.path.join(MODELOS, mid), DISPOSITIVO, t3=PESOS[mid])
    cargado["modelo"] = m
    cargado["id"] = mid
    return m


def frases(texto):
    out, actual = [], ""
    i = 0
    while i < len(texto):
        actual += texto[i]
        if texto[i] in ".!?;:…" and i + 1 < len(texto) and texto[i + 1].isspace():
            out.append(actual)
            actual = ""
        i += 1
    out.append(actual)
    return out


def cortar(frase):
    piezas = []
    while len(frase) > MAX_PARTE:
        coma = frase.rfind(",", 0, MAX_PARTE)
        corte = coma + 1 if coma > MAX_PARTE // 3 else MAX_PARTE
        piezas.append(frase[:corte].strip())
        frase = frase[corte:].strip()
    piezas.append(frase.strip())
    return piezas


def partes(texto):
    sueltas = []
    for f in frases(texto.strip()):
        sueltas.extend(cortar(f.strip()))
    out, actual = [], ""
    for s in sueltas:
        if not s:
            continue
        if not actual:
            actual = s
        elif len(actual) + 1 + len(s) <= MAX_PARTE:
            actual += " " + s
        else:
            out.append(actual)
            actual = s
    if actual:
        out.append(actual)
    return out


def generar(pedido):
    m = modelo(pedido.get("modelo") or "es-latam")
    voz = pedido.get("voz") or ""
    if voz and not os.path.isfile(voz):
        raise ValueError("no encuentro la muestra de la voz")
    idioma = pedido.get("idioma") or "es"
    exageracion = float(pedido.get("exageracion", 0.5))
    cfg = float(pedido.get("cfg", 0.5))
    temperatura = float(pedido.get("temperatura", 0.8))
    trozos = []
    for n, parte in enumerate(partes(pedido.get("texto") or "")):
        extra = {"audio_prompt_path": voz} if (voz and n == 0) else {}
        wav = m.generate(parte, language_id=idioma, exaggeration=exageracion, cfg_weight=cfg,
                         temperature=temperatura, **extra)
        if trozos:
            trozos.append(torch.zeros(1, int(m.sr * PAUSA)))
        trozos.append(wav)
    if not trozos:
        raise ValueError("el texto está vacío")
    todo = torch.cat(trozos, dim=1)
    torchaudio.save(pedido["salida"], todo, m.sr)
    return {"ok": True, "segundos": round(todo.shape[-1] / m.sr, 2), "dispositivo": DISPOSITIVO}


class Manejador(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def responder(self, estado, cuerpo):
        datos = json.dumps(cuerpo).encode("utf-8")
        self.send_response(estado)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(datos)))
        self.end_headers()
        self.wfile.write(datos)

    def permitido(self):
        if not hmac.compare_digest(self.headers.get("X-Brenk-Token", "").encode(), TOKEN.encode()):
            self.responder(403, {"error": "token"})
            return False
        ultimo[0] = time.monotonic()
        return True

    def do_GET(self):
        if self.permitido():
            self.responder(200, {"dispositivo": DISPOSITIVO, "modelo": cargado["id"]})

    def do_POST(self):
        if not self.permitido():
            return
        if self.path != "/generar":
            self.responder(404, {"error": "no existe"})
            return
        try:
            largo = int(self.headers.get("Content-Length") or 0)
            cuerpo = self.rfile.read(largo) if largo > 0 else b""
            pedido = json.loads(cuerpo.decode("utf-8")) if cuerpo else {}
            with generando:
                respuesta = generar(pedido)
            ultimo[0] = time.monotonic()
            self.responder(200, respuesta)
        except Exception as e:  # every failure is the answer's error
            self.responder(500, {"error": str(e)[:400]})


def vigilar(servidor):
    while True:
        time.sleep(VIGILA)
        if time.monotonic() - ultimo[0] > INACTIVO and not generando.locked():
            servidor.shutdown()
            return


def main():
    servidor = ThreadingHTTPServer(("127.0.0.1", 0), Manejador)
    servidor.daemon_threads = True
    threading.Thread(target=vigilar, args=(servidor,), daemon=True).start()
    print("LISTO", servidor.server_address[1], DISPOSITIVO, flush=True)
    servidor.serve_forever()


if __name__ == "__main__":
    main()
