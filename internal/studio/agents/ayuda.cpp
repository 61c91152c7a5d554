// The help text of the console tool.
#include "agents/consola.h"

namespace studio {

// Hands out the console tool's whole help as one fixed Spanish text, with no parameters, state or
// way to fail. The text is written by hand and not derived from the code that runs the commands,
// so a command, option, default, price or exit code that changes there must be changed here too;
// examples are "completa" as the default topic of "guia" and the exit code 3 of "escritorio". The
// model names and prices it quotes also appear in more than one entry, so a change to one of them
// calls for a search through the whole text.
std::string_view textoAyuda() {
    // A raw string literal: quotes, backslashes and line breaks stand in it as they are printed,
    // and an escape such as \n would show up as two characters. It ends only at the closing
    // parenthesis followed by AYUDA and a quote, so new text may contain a parenthesis directly
    // before a quote. Leading spaces are part of the output: descriptions start at one shared
    // column, and a command too long for the left side puts its description on the next line at
    // that column. The text holds accents and signs beyond ASCII, so align by letters, not by
    // bytes.
    static constexpr std::string_view t = R"AYUDA(brenk — herramienta de comandos de Tolvane (respuestas en JSON)

  brenk estado                                   carpetas, ffmpeg, keys y pedidos pendientes
  brenk guia [tema]                              la guía de trabajo; temas: indice, edicion, operaciones, pelicula,
                                                 audio, estilos, exportacion, completa (por defecto)
  brenk sistema                                  requisitos del equipo (Claude Code, Node, Python, bash…)
  brenk pedidos [--estado pendiente]             lista de pedidos
  brenk pedido ver <id>                          un pedido entero (mira también su PEDIDO.md)
  brenk pedido estado <id> <estado> [--nota "…"]
                                                 estados: en_curso, necesita_respuesta, hecho, error
  brenk pedido nota <id> "texto"                 deja un mensaje para el usuario
  brenk medios [carpeta]                         archivos de la biblioteca (generados, editados, importados,
                                                 audios, imagenes)
  brenk info <archivo>                           duración, tamaño, audio
  brenk fotograma <archivo|proyecto:ID> --t 12.5 [--salida f.jpg] [--ancho 960] [--esperar 30]
                                                 un fotograma
  brenk fotogramas <archivo|proyecto:ID> --desde 47 --hasta 54 [--cada 1] [--ancho 640] [--salida carpeta]
                                                 fotogramas de un tramo; con proyecto:ID salen como al exportar
                                                 (textos, zonas, animaciones); --original da el video sin nada
                                                 encima; --esperar 120 espera a que las animaciones estén listas
  brenk proyectos                                proyectos de edición
  brenk proyecto ver <id> [--seccion clips,audio] [--desde S] [--hasta S]
                                                 un proyecto (o solo esas secciones y ese tramo)
  brenk proyecto nuevo --nombre "X" [archivos…]  proyecto nuevo, con archivos opcionales como clips
  brenk proyecto ops <id> [--rev N] --archivo ops.json
                                                 operaciones de edición desde un archivo, desde --json '[…]'
                                                 o desde la entrada estándar (--json -); cada audio, texto, zona o
                                                 animación va en una pista, por nombre o por id, y una pista con
                                                 nombre se crea si falta
  brenk proyecto deshacer <id>  |  brenk proyecto rehacer <id>
                                                 deshace el último cambio, o lo rehace
  brenk capa nueva <proyecto> --nombre "X" [--desde S] [--hasta S] [--sin-estilo]
                                                 crea una animación en código y la pone en el proyecto
  brenk capa estado <proyecto> [--esperar 120]   si las animaciones ya tienen sus fotogramas (o su error)
  brenk exportar <id> [--nota "…"] [--formato mp4|hevc|webm|prores|mp3|wav]
                                                 renderiza a Editados/<nombre>_vN.mp4
        [--calidad max|alta|media|liviana] [--tamano MB] [--alto 1080] [--volumen redes|voz]
                                                 tamaño exacto en MB (dos pasadas), lado corto en píxeles y
                                                 volumen (redes −14 LUFS, voz −16 LUFS)
  brenk modelos                                  modelos de video (precio por segundo) e imagen (por imagen)
  brenk generar --modelo wan-3.0 --prompt "…" --max-costo 1.5 [--duracion 5] [--resolucion 720p] [--proporcion 16:9]
                                                 genera un video; --max-costo (US$) es obligatorio
        [--semilla N] [--referencia img.png] [--primer-fotograma a.png] [--ultimo-fotograma b.png] [--sin-audio]
                                                 modelos: wan-3.0, wan-3.0-prime, omni-1.2, magi-2
        [--pedido ID]                            el gasto cuenta en el presupuesto del pedido (por defecto el
                                                 de BRENK_REQUEST)
  brenk imagen --prompt "…" --max-costo 0.2 [--tamano 1K|2K|4K] [--proporcion 1:1] [--cantidad 2]
        [--referencia img.png] [--transparente]  genera una imagen (nano-banana-3) y la guarda en Imágenes;
                                                 --transparente da un PNG con fondo transparente
  brenk imagen --prompt "…" --referencia img.png --zona x,y,ancho,alto
                                                 corrige solo un recuadro de la imagen (en porcentaje)
  brenk imagen --capas "la persona; el letrero" --referencia img.png
                                                 separa una imagen en 2 a 5 capas más el fondo rellenado; se
                                                 cobra una imagen por capa, fondo incluido
  brenk musica --prompt "…" --max-costo 0.1 [--modelo lyria-3-clip] [--instrumental]
                                                 música con Lyria: una canción de un par de minutos (US$ 0,08)
                                                 o un clip de 30 s (US$ 0,04); la letra sigue el idioma del
                                                 prompt; se guarda en Audios con su letra en _letra.txt
  brenk sonidos buscar "…" [--categoria efecto|musica] [--duracion corta] [--todas-las-licencias]
                                                 sonidos de Openverse; por defecto solo licencias de uso comercial
  brenk sonidos bajar <id> [--proyecto ID --en 3.4 --pista Efectos --volumen 0.8]
                                                 lo guarda en Audios con su licencia y, con un proyecto, lo pone
                                                 en la línea de tiempo
  brenk sonidos creditos <proyecto>              los sonidos de Openverse del proyecto y su atribución
  brenk extraer-audio <video> [--formato mp3|m4a|wav]
                                                 guarda el sonido de un video en Audios
  brenk mejorar-voz <audio>                      limpia una voz (graves, ruido, compresión, −16 LUFS) y escribe
                                                 al lado un archivo que termina en «(mejorada).wav»
  brenk descargar <enlace> [--modo av|video|audio] [--calidad max|1080|720|480] [--formato mp4|mkv|webm|mp3|m4a|wav]
                                                 descarga un video enlazado con yt-dlp, solo con permiso del
                                                 usuario y para contenido que pueda usar
  brenk subtitulos <proyecto> [--fuente mezcla] [--idioma es] [--pista Subtítulos] [--sin-resaltar]
                                                 voz a subtítulos con whisper.cpp en el PC; reemplaza los textos
                                                 de esa pista
  brenk dinamicos <proyecto> [--modo dinamicos|clasicos] [--entrega variada] [--entrada mixta]
                                                 textos dinámicos desde los subtítulos, con sus opciones de forma
  brenk narrar "texto" [--nombre Narración] [--voz es-VE-SebastianNeural] [--velocidad -5%]
                                                 voz guardada como .wav en Audios: sintética con edge-tts (la
                                                 de siempre), local-es (eSpeak NG, sin internet), o la voz
                                                 propia con chatterbox:<voz> o voicebox[:<nombre>]
  brenk voces                                    la voz sintética y las voces de Voicebox, si Voicebox está abierto
  brenk mcp                                      servidor de herramientas para Claude para escritorio
  brenk estilos                                  los estilos de componentes y subtítulos
  brenk estilo ver|revisar|lamina <slug>         un estilo: su estilo.json y GUIA.md, sus errores y avisos, o su lámina
  brenk estilo formato                           el formato de los estilos y componentes (FORMATO.md)
  brenk estilo nuevo --nombre "X" [--base slug]
                                                 un estilo propio, copia de otro
  brenk fuentes [texto] [--categoria sans|serif|grande|mano|mono] [--desde 40]
                                                 busca en el catálogo de tipografías libres
  brenk estilo fuente <estilo> <rol> "Familia" [--peso 800] [--mia]
                                                 pone una tipografía en un rol de un estilo propio
  brenk fuentes --mias                           las fuentes de licencia propia de la carpeta Fuentes
  brenk fuentes --fontshare                      dónde conseguir más tipografías libres
  brenk componentes <proyecto>                   los componentes del proyecto y si su estilo está al día
  brenk componente nuevo <proyecto> --tipo titulo [--textos '{…}' | --archivo textos.json] [--titulo "…"]
        [--estilo slug] [--desde S] [--hasta S] [--pista P] [--capa-nombre "…"] [--plano detras]
                                                 pone un componente con estilo como capa animada; cada campo
                                                 del tipo se puede dar como opción (--nombre, --cargo, …)
  brenk componente varios <proyecto> --json '[…]'
                                                 varios componentes de una vez (se prueban todos antes)
  brenk componente textos <proyecto> --capa l3 --titulo "…"
                                                 cambia los textos de un componente puesto
  brenk componente actualizar <proyecto> [--capa l3] [--estilo slug]
                                                 copia de nuevo el estilo en los componentes desactualizados
                                                 (con --estilo, en todos; con --capa, en ese)
  brenk escritorio [estado|conectar|mover]       la conexión con Claude para escritorio; «mover» solo la pasa a
                                                 esta copia cuando ya apuntaba a otra (lo usa el instalador);
                                                 termina con el código 3 si Claude está abierto
  brenk escenas <archivo|proyecto:ID> [--umbral 0.3]
                                                 cortes y cambios de plano en segundos, para poner efectos de sonido
  brenk peliculas                                películas en código (Davirazad Adavi)
  brenk pelicula ver <nombre>                    una película

Las rutas pueden ser relativas a la carpeta actual o a la carpeta de Tolvane.)AYUDA";
    // The view points into a literal that lives as long as the program, so callers may keep it
    // without copying. The text starts directly with "brenk" and stops after the last full stop
    // with no line break, so a caller that wants one at the end has to add it. The size of the
    // view is in bytes and is larger than the number of letters shown.
    return t;
}

}  // namespace studio
