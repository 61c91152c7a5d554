#include "project/layers.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "base/filepath.h"
#include "base/files.h"
#include "base/gofmt.h"
#include "base/strings.h"
#include "core/core.h"
#include "core/jsonfile.h"
#include "project/projects.h"

namespace studio {

std::string layersRoot(const Projects& ps) {
    return pathJoin(ps.core().WS.Folder("claude"), "capas");
}

Result<std::string> layerDir(const Projects& ps, std::string_view dir) {
    std::string d = trimSpace(dir);
    if (d.empty()) return fail("falta la carpeta de la capa (src)");
    std::string root = layersRoot(ps);
    std::string abs;
    if (!contains(d, "/") && !contains(d, "\\")) {
        abs = pathJoin(root, d);
    } else {
        abs = TRY(ps.core().WS.Abs(d));
    }
    auto rel = pathRel(root, abs);
    if (!rel || *rel == "." || hasPrefix(*rel, "..") || contains(*rel, "/"))
        return fail("las capas viven en «Proyectos Claude/capas/<nombre>»");
    if (!fileExists(pathJoin(abs, "index.html"))) return fail(Errorf("la capa %s no tiene index.html", pathBase(abs)));
    return abs;
}

namespace {

// The page every new layer starts from; {{DUR}} becomes its length.
constexpr std::string_view kPaginaInicial = R"HTML(<!doctype html>
<html lang="es">
<head>
<meta charset="utf-8">
<title>Capa animada</title>
<style>
  html, body { margin: 0; padding: 0; background: transparent; overflow: hidden; }
  canvas { display: block; width: 100vw; height: 100vh; }
</style>
</head>
<body>
<canvas id="c"></canvas>
<!--
  Contrato de la página (Tolvane la dibuja cuadro a cuadro):
  1. Todo se dibuja en un solo canvas del tamaño del proyecto (?w= y ?h=), con fondo transparente.
  2. window.DUR es la duración en segundos (?dur=); las entradas y salidas se calculan con DUR.
  3. window.render(t) dibuja el instante t (0..DUR) desde cero: borra y redibuja todo, sin depender
     de llamadas anteriores, porque Tolvane salta a cualquier t. Puede devolver una promesa.
  4. window.READY = true cuando las fuentes, las imágenes y content.json están cargados.
  5. Los textos que la persona puede cambiar viven en content.json.
  6. La página nunca se anima sola: Tolvane llama a render(t).
-->
<script>
(async () => {
  const q = new URLSearchParams(location.search);
  const c = document.getElementById("c");
  c.width = Number(q.get("w")) || window.innerWidth || 1920;
  c.height = Number(q.get("h")) || window.innerHeight || 1080;
  const s = Math.min(c.width, c.height) / 1080;
  window.DUR = Number(q.get("dur")) || {{DUR}};
  let textos = {};
  try {
    textos = await (await fetch("content.json", { cache: "no-store" })).json();
  } catch (e) {
    textos = {};
  }
  await document.fonts.ready;
  const g = c.getContext("2d");
  const clamp = (x) => Math.max(0, Math.min(1, x));
  window.render = (t) => {
    g.clearRect(0, 0, c.width, c.height);
    const entrada = 1 - Math.pow(1 - clamp(t / 0.7), 3);
    const salida = 1 - Math.pow(clamp((t - (window.DUR - 0.5)) / 0.5), 3);
    const alfa = Math.min(entrada, salida);
    if (alfa <= 0) return;
    g.save();
    g.globalAlpha = alfa;
    g.fillStyle = "#ffffff";
    g.font = `bold ${92 * s}px "Segoe UI", system-ui, sans-serif`;
    g.textAlign = "center";
    g.textBaseline = "middle";
    g.shadowColor = "rgba(0, 0, 0, 0.5)";
    g.shadowBlur = 24 * s;
    g.fillText(textos.titulo || "", c.width / 2, c.height / 2 + (1 - entrada) * 60 * s);
    g.restore();
  };
  window.render(0);
  window.READY = true;
})();
</script>
</body>
</html>
)HTML";

}  // namespace

Result<std::string> nuevaCarpetaCapa(const Projects& ps, std::string_view titulo) {
    std::string t = trimSpace(titulo);
    std::string base = Slug(t.empty() ? "componente" : t);
    std::string root = layersRoot(ps);
    TRY(mkdirAll(root, 0755));
    for (int n = 1;; n++) {
        std::string cand = pathJoin(root, n == 1 ? base : Sprintf("%s-%d", base, n));
        // Made exclusively, so two programs at once never share a folder.
        if (::mkdir(cand.c_str(), 0755) == 0) return cand;
        if (errno != EEXIST) return fail(pathError("mkdir", cand, errno));
    }
}

Result<std::string> NewLayerFolder(const Projects& ps, std::string_view name, double dur) {
    std::string titulo = trimSpace(name);
    std::string dir = TRY(nuevaCarpetaCapa(ps, titulo.empty() ? "capa" : titulo));
    auto undo = [&](Error e) -> Result<std::string> {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        return fail(std::move(e));
    };
    std::string page = replaceAll(kPaginaInicial, "{{DUR}}", Sprintf("%.3f", std::max(0.1, dur)));
    if (auto r = writeFileAtomic(pathJoin(dir, "index.html"), page); !r) return undo(r.error());
    Json content = Json::object();
    content["titulo"] = titulo;
    if (auto r = writeJSONDocument(pathJoin(dir, "content.json"), content); !r) return undo(r.error());
    Json editable = Json::object();
    editable["file"] = "content.json";
    editable["kind"] = "texts";
    editable["label"] = "Textos de la animación";
    Json manifest = Json::object();
    manifest["editable"] = Json::array({editable});
    manifest["title"] = titulo;
    manifest["type"] = "capa";
    if (auto r = writeJSONDocument(pathJoin(dir, "brenk.json"), manifest); !r) return undo(r.error());
    return dir;
}

}  // namespace studio
