#pragma once
// The film plan (plan.json) and its validator, the one authority on what a plan
// may hold. Every road that accepts a plan (the Codex writer, the chat tools,
// the AI Film route, the film job, production, the rehearsal) calls Validar and
// refuses the plan with its text.
//
// The records live in studio::acciones: the project model has its own Escena
// (the clip scene layout), which this one must not be mistaken for.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace studio::acciones {

// One key row: its moment t (a fraction of the shot, 0..1) and then the columns
// of its kind. Rows may stop after any column from the third on; the missing
// columns keep the layer's or the camera's own value.
using FilaClave = std::vector<double>;

// Layer keys `claves`: [t, x, y, escala, giro, opacidad, z, escalaY].
enum ColumnaCapa : size_t {
    kCapaT,
    kCapaX,
    kCapaY,
    kCapaEscala,
    kCapaGiro,
    kCapaOpacidad,
    kCapaZ,
    kCapaEscalaY,
};
// Camera keys `camara`: [t, x, y, zoom, órbita, elevación].
enum ColumnaCamara : size_t {
    kCamaraT,
    kCamaraX,
    kCamaraY,
    kCamaraZoom,
    kCamaraOrbita,
    kCamaraElevacion,
};
// Gesture keys `gestos`: [t, left hand x, left hand y, right hand x, right hand y, mira, sonrie, paso].
enum ColumnaGesto : size_t {
    kGestoT,
    kGestoIzqX,
    kGestoIzqY,
    kGestoDerX,
    kGestoDerY,
    kGestoMira,
    kGestoSonrie,
    kGestoPaso,
};

// The plan's limits, as Plan::Validar checks them; the prompts that tell a
// plan writer the rules are built from them.
inline constexpr size_t kMaxTituloPlan = 70;
inline constexpr size_t kMaxEscenas = 24;
inline constexpr size_t kMaxTituloEscena = 45;
inline constexpr size_t kMaxTextoVoz = 180;
inline constexpr int kMinSegundos = 2;
inline constexpr int kMaxSegundos = 25;
inline constexpr double kMaxDuracion = 180;

inline constexpr size_t kMinColumnasClave = 3;
inline constexpr size_t kMaxColumnasCapa = 8;
inline constexpr size_t kMaxColumnasCamara = 6;
inline constexpr size_t kColumnasGesto = 8;
inline constexpr size_t kMaxClaves = 512;
inline constexpr size_t kMaxGestos = 64;

// Cost of one piece (not serialised): drawn objects and path bytes, nested
// pieces included, and the nesting depth (0 for a piece that uses no piece).
struct coste {
    int64_t objetos = 0;
    int64_t bytes = 0;
    int64_t nivel = 0;
    bool operator==(const coste&) const = default;
};
// Piece id -> its cost, as Costes builds it.
using CostesPiezas = std::map<std::string, coste>;

// One drawing layer of an original scene or of a piece.
struct Capa {
    std::vector<std::vector<double>> Perfil;  // [x, y] points of a box's cross-section
    std::string Rasgo;
    std::vector<FilaClave> Gestos;
    std::string Material;
    double Inclinacion = 0;
    double Orbita = 0;
    std::string Tinta;
    double HastaTrazo = 0;
    std::string Tipo;
    std::string Pieza;
    double X = 0, Y = 0, Z = 0;
    double Ancho = 0, Alto = 0, Fondo = 0;
    double Radio = 0;
    double Giro = 0;
    double Escala = 0;
    std::string Color;
    std::string Luz;
    std::string Borde;
    double Grosor = 0;
    std::string Texto;
    std::string Fuente;
    std::string Trazo;
    std::vector<FilaClave> Claves;

    // The layer's own numbers and its motion keys.
    Result<void> ValidarMovimiento() const;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("perfil", &Capa::Perfil, kOmitEmpty),
            field("rasgo", &Capa::Rasgo, kOmitEmpty),
            field("gestos", &Capa::Gestos, kOmitEmpty),
            field("material", &Capa::Material, kOmitEmpty),
            field("inclinacion", &Capa::Inclinacion, kOmitEmpty),
            field("orbita", &Capa::Orbita, kOmitEmpty),
            field("tinta", &Capa::Tinta, kOmitEmpty),
            field("hastaTrazo", &Capa::HastaTrazo, kOmitEmpty),
            field("tipo", &Capa::Tipo),
            field("pieza", &Capa::Pieza, kOmitEmpty),
            field("x", &Capa::X, kOmitEmpty),
            field("y", &Capa::Y, kOmitEmpty),
            field("z", &Capa::Z, kOmitEmpty),
            field("ancho", &Capa::Ancho, kOmitEmpty),
            field("alto", &Capa::Alto, kOmitEmpty),
            field("fondo", &Capa::Fondo, kOmitEmpty),
            field("radio", &Capa::Radio, kOmitEmpty),
            field("giro", &Capa::Giro, kOmitEmpty),
            field("escala", &Capa::Escala, kOmitEmpty),
            field("color", &Capa::Color, kOmitEmpty),
            field("luz", &Capa::Luz, kOmitEmpty),
            field("borde", &Capa::Borde, kOmitEmpty),
            field("grosor", &Capa::Grosor, kOmitEmpty),
            field("texto", &Capa::Texto, kOmitEmpty),
            field("fuente", &Capa::Fuente, kOmitEmpty),
            field("trazo", &Capa::Trazo, kOmitEmpty),
            field("claves", &Capa::Claves, kOmitEmpty),
        };
    }
};

// A reusable drawing. A piece may use only pieces listed before it.
struct Pieza {
    std::string ID;
    std::vector<Capa> Capas;

    static constexpr auto jsonFields() { return std::tuple{field("id", &Pieza::ID), field("capas", &Pieza::Capas)}; }
};

// One film scene.
struct Escena {
    std::string Titulo;
    std::string Texto;
    std::string Imagen;
    std::string Estilo;
    std::string Direccion;
    std::string Fondo;
    std::string Luz;
    std::vector<FilaClave> Camara;
    std::vector<Capa> Capas;
    double Segundos = 0;

    // The drawing of an original scene, given the plan's piece costs.
    Result<void> validarArte(const CostesPiezas& costes) const;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("titulo", &Escena::Titulo),
            field("texto", &Escena::Texto),
            field("imagen", &Escena::Imagen),
            field("estilo", &Escena::Estilo, kOmitEmpty),
            field("direccion", &Escena::Direccion, kOmitEmpty),
            field("fondo", &Escena::Fondo, kOmitEmpty),
            field("luz", &Escena::Luz, kOmitEmpty),
            field("camara", &Escena::Camara, kOmitEmpty),
            field("capas", &Escena::Capas, kOmitEmpty),
            field("segundos", &Escena::Segundos),
        };
    }
};

// One contact sound: its kind and the moment of contact as a fraction of the shot.
struct EfectoPlano {
    std::string Tipo;
    double En = 0;

    static constexpr auto jsonFields() {
        return std::tuple{field("tipo", &EfectoPlano::Tipo), field("en", &EfectoPlano::En)};
    }
};

// The sound of one scene (checked at production, not by Validar).
struct SonidoPlano {
    std::string Ambiente;
    std::vector<EfectoPlano> Efectos;

    static constexpr auto jsonFields() {
        return std::tuple{field("ambiente", &SonidoPlano::Ambiente),
                          field("efectos", &SonidoPlano::Efectos, kOmitEmpty)};
    }
};

// The whole film.
struct Plan {
    std::string Musica;
    std::vector<SonidoPlano> Sonido;
    bool SinSubtitulos = false;
    int FPS = 0;  // 0 means 24
    std::string Titulo;
    std::string Formato;
    std::string Paleta;
    std::vector<Escena> Escenas;
    std::vector<Pieza> Piezas;

    // The first problem of the plan, or nothing. The plan is not changed.
    Result<void> Validar() const;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("musica", &Plan::Musica, kOmitEmpty),
            field("sonido", &Plan::Sonido, kOmitEmpty),
            field("sinSubtitulos", &Plan::SinSubtitulos, kOmitEmpty),
            field("fps", &Plan::FPS, kOmitEmpty),
            field("titulo", &Plan::Titulo),
            field("formato", &Plan::Formato),
            field("paleta", &Plan::Paleta),
            field("escenas", &Plan::Escenas),
            field("piezas", &Plan::Piezas, kOmitEmpty),
        };
    }
};

// Validar of a plan that may be absent (null refuses with the title message).
Result<void> Validar(const Plan* plan);

// The picture "original": a scene drawn from its own layers.
inline constexpr std::string_view kImagenOriginal = "original";
// The catalogue pictures, in their fixed order.
const std::vector<std::string>& imagenesCatalogo();
bool esImagenCatalogo(std::string_view imagen);

// Not empty after trimming white space, at most limite code points (an invalid
// byte counts as one), no control character and neither "<" nor ">".
bool textoValido(std::string_view texto, size_t limite);

// One text field of the scene at position i (from 0). etiqueta is the field's
// name as written in the messages: "El título", "El texto de voz".
Result<void> validarCampoEscena(size_t i, std::string_view etiqueta, std::string_view texto, size_t limite);

// U+0000..U+001F and U+007F..U+009F.
bool esControl(char32_t r);

}  // namespace studio::acciones
