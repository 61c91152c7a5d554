"""Writes the font files of the built-in styles (estilos/<slug>/fuentes/) from
the @fontsource packages pinned in this folder's package-lock.json.

Every file is the package's Latin cut. The .woff2 files are copied as the
package has them; a .ttf is decompressed from its .woff2 and, for a variable
font, made a static instance at the weight the style uses. subtitulos.ttf is
such a static instance of the subtitle role's font at its weight, renamed
"Kelm <Nombre> Sub" (name IDs 1, 4, 6 and 16) as the licence asks of a
modified version. Each family's LICENSE is copied as OFL-<Family>.txt.

Usage: /usr/bin/python3 estilos.py <node_modules> <estilos folder>
"""
import io
import os
import shutil
import sys

from fontTools.ttLib import TTFont
from fontTools.varLib import instancer

# Packages by family: (package, file stem, variable).
FAMILIAS = {
    "Jost": ("@fontsource-variable/jost", "jost", True),
    "Bungee": ("@fontsource/bungee", "bungee", False),
    "Rubik": ("@fontsource-variable/rubik", "rubik", True),
    "Inter": ("@fontsource-variable/inter", "inter", True),
    "GochiHand": ("@fontsource/gochi-hand", "gochi-hand", False),
    "JetBrainsMono": ("@fontsource-variable/jetbrains-mono", "jetbrains-mono", True),
    "ChakraPetch": ("@fontsource/chakra-petch", "chakra-petch", False),
    "Manrope": ("@fontsource-variable/manrope", "manrope", True),
    "Oswald": ("@fontsource-variable/oswald", "oswald", True),
    "Barlow": ("@fontsource/barlow", "barlow", False),
    "Bangers": ("@fontsource/bangers", "bangers", False),
    "Archivo": ("@fontsource-variable/archivo", "archivo", True),
    "SpaceGrotesk": ("@fontsource-variable/space-grotesk", "space-grotesk", True),
    "Nunito": ("@fontsource-variable/nunito", "nunito", True),
    "PlusJakartaSans": ("@fontsource-variable/plus-jakarta-sans", "plus-jakarta-sans", True),
}

# Per style: its name, the files of fuentes/ as (file, family, weight), and
# the subtitle font as (family, weight).
ESTILOS = {
    "bauhaus": ("Bauhaus", [("Jost.woff2", "Jost", None)], ("Jost", 600)),
    "concurso": ("Concurso", [("Bungee.woff2", "Bungee", 400), ("Rubik.woff2", "Rubik", None)], ("Rubik", 800)),
    "brenk": (
        "Brenk",
        [("Inter.woff2", "Inter", None), ("gochi-hand.ttf", "GochiHand", 400),
         ("jetbrains-mono.ttf", "JetBrainsMono", 600)],
        ("Inter", 600),
    ),
    "holograma": (
        "Holograma",
        [("ChakraPetch-SemiBold.woff2", "ChakraPetch", 600), ("ChakraPetch-Medium.woff2", "ChakraPetch", 500),
         ("JetBrainsMono.woff2", "JetBrainsMono", None)],
        ("JetBrainsMono", 500),
    ),
    "keynote": ("Keynote", [("Manrope.woff2", "Manrope", None)], ("Manrope", 700)),
    "memphis": ("Memphis", [("Rubik.woff2", "Rubik", None)], ("Rubik", 900)),
    "noticiero": (
        "Noticiero",
        [("Oswald.woff2", "Oswald", None), ("Barlow-SemiBold.woff2", "Barlow", 600)],
        ("Barlow", 700),
    ),
    "pop": ("Pop", [("Bangers.woff2", "Bangers", 400), ("Archivo.woff2", "Archivo", None)], ("Archivo", 800)),
    "riso": ("Riso", [("SpaceGrotesk.woff2", "SpaceGrotesk", None)], ("SpaceGrotesk", 700)),
    "suave": ("Suave", [("Nunito.woff2", "Nunito", None)], ("Nunito", 700)),
    "suizo": ("Suizo", [("Inter.woff2", "Inter", None)], ("Inter", 700)),
    "vidrio": ("Vidrio", [("PlusJakartaSans.woff2", "PlusJakartaSans", None)], ("PlusJakartaSans", 700)),
}


def origen(modulos, familia, peso):
    """The package's Latin woff2 of a family: the variable file, or the static one at peso."""
    paquete, base, variable = FAMILIAS[familia]
    carpeta = os.path.join(modulos, paquete, "files")
    if variable:
        return os.path.join(carpeta, f"{base}-latin-wght-normal.woff2")
    return os.path.join(carpeta, f"{base}-latin-{peso or 400}-normal.woff2")


def estatica(modulos, familia, peso):
    """A static TrueType font of the family at peso."""
    fuente = TTFont(origen(modulos, familia, peso))
    fuente.flavor = None
    if "fvar" in fuente:
        ejes = {}
        for eje in fuente["fvar"].axes:
            ejes[eje.axisTag] = float(peso) if eje.axisTag == "wght" else eje.defaultValue
        fuente = instancer.instantiateVariableFont(fuente, ejes, updateFontNames=False)
    return fuente


def renombrar(fuente, familia):
    nombres = fuente["name"]
    for registro in list(nombres.names):
        if registro.nameID in (1, 2, 3, 4, 6, 16, 17, 21, 22, 25):
            nombres.removeNames(nameID=registro.nameID)
    postscript = familia.replace(" ", "") + "-Regular"
    for id_, texto in ((1, familia), (2, "Regular"), (3, postscript), (4, familia), (6, postscript), (16, familia)):
        nombres.setName(texto, id_, 3, 1, 0x409)
        nombres.setName(texto, id_, 1, 0, 0)
    if "STAT" in fuente:
        del fuente["STAT"]


def guardar(fuente, destino):
    datos = io.BytesIO()
    fuente.save(datos)
    with open(destino, "wb") as f:
        f.write(datos.getvalue())


def main():
    modulos, estilos = sys.argv[1], sys.argv[2]
    for slug, (nombre, archivos, (subFamilia, subPeso)) in ESTILOS.items():
        carpeta = os.path.join(estilos, slug, "fuentes")
        os.makedirs(carpeta, exist_ok=True)
        familias = set()
        for archivo, familia, peso in archivos:
            destino = os.path.join(carpeta, archivo)
            familias.add(familia)
            if archivo.endswith(".woff2"):
                shutil.copyfile(origen(modulos, familia, peso), destino)
            else:
                guardar(estatica(modulos, familia, peso), destino)
        familias.add(subFamilia)
        sub = estatica(modulos, subFamilia, subPeso)
        renombrar(sub, f"Kelm {nombre} Sub")
        guardar(sub, os.path.join(carpeta, "subtitulos.ttf"))
        for familia in sorted(familias):
            licencia = os.path.join(modulos, FAMILIAS[familia][0], "LICENSE")
            shutil.copyfile(licencia, os.path.join(carpeta, f"OFL-{familia}.txt"))


if __name__ == "__main__":
    main()
