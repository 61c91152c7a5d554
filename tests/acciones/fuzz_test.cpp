// Arbitrary documents fed to the plan validator: mutated valid plans and
// generated JSON, as trees and as damaged text. A fixed seed keeps every run
// the same; the number of documents is bounded so that the test stays quick.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "acciones/catalogo.h"
#include "acciones/film.h"
#include "acciones/planes.h"
#include "base/json.h"

using namespace studio;
using namespace studio::acciones;

namespace {

class Generador {
public:
    explicit Generador(uint32_t semilla) : rng_(semilla) {}

    size_t hasta(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    bool moneda(int unoEn = 2) { return hasta(size_t(unoEn)) == 0; }

    double numero() {
        static const double especiales[] = {0,
                                            -0.0,
                                            1,
                                            -1,
                                            0.5,
                                            2,
                                            24,
                                            25,
                                            60,
                                            150,
                                            150.5,
                                            360,
                                            361,
                                            500,
                                            512,
                                            600,
                                            5000,
                                            12000,
                                            12001,
                                            -12001,
                                            1e-7,
                                            1e21,
                                            1e308,
                                            -1e308,
                                            4.9e-324,
                                            std::numeric_limits<double>::quiet_NaN(),
                                            std::numeric_limits<double>::infinity(),
                                            -std::numeric_limits<double>::infinity()};
        if (moneda()) return especiales[hasta(std::size(especiales))];
        return std::uniform_real_distribution<double>(-20000, 20000)(rng_);
    }

    std::string texto() {
        static const char* piezas[] = {"original", "reloj", "rect",     "pieza",      "stickman", "ruta",
                                       "texto",    "caja",  "esfera",   "#ff00ff",    "#12345",   "brenk-dimensional",
                                       "M0 0 L",   "á",     "\n",       "\t",         "<",        ">",
                                       "\xff",     "\xc3",  "\xe2\x80", "\x7f",       "\u0085",   " ",
                                       "p1",       "9:16",  "tinta",    "ir_a_frase", "metal"};
        std::string s;
        size_t n = hasta(6);
        for (size_t i = 0; i < n; i++) s += piezas[hasta(std::size(piezas))];
        if (moneda(20)) s += std::string(4990 + hasta(20), moneda() ? '1' : 'L');
        if (moneda(40)) s = "M" + std::string(4999 + hasta(3), ' ');
        return s;
    }

    Json valor(int profundidad) {
        switch (profundidad <= 0 ? hasta(4) : hasta(7)) {
            case 0:
                return nullptr;
            case 1:
                return moneda();
            case 2: {
                double v = numero();
                if (moneda(3) && std::isfinite(v) && std::abs(v) < 1e15) return Json(int64_t(v));
                return v;
            }
            case 3:
                return texto();
            case 4:
            case 5: {
                Json a = Json::array();
                size_t n = hasta(10);
                for (size_t i = 0; i < n; i++) a.push_back(valor(profundidad - 1));
                return a;
            }
            default: {
                static const char* claves[] = {"titulo", "texto",    "imagen",  "capas",  "tipo", "pieza",  "claves",
                                               "camara", "segundos", "escenas", "piezas", "id",   "gestos", "perfil",
                                               "x",      "alto",     "ancho",   "trazo",  "TIPO", "numero"};
                Json o = Json::object();
                size_t n = hasta(6);
                for (size_t i = 0; i < n; i++) o[claves[hasta(std::size(claves))]] = valor(profundidad - 1);
                return o;
            }
        }
    }

    // Changes one node somewhere inside j.
    void mutar(Json& j) {
        Json* nodo = &j;
        while ((nodo->is_array() || nodo->is_object()) && !nodo->empty() && !moneda(3)) {
            auto it = nodo->begin();
            std::advance(it, hasta(nodo->size()));
            nodo = &*it;
        }
        switch (hasta(6)) {
            case 0:
                *nodo = valor(2);
                break;
            case 1:
                if (nodo->is_array() && !nodo->empty()) {
                    Json e = (*nodo)[hasta(nodo->size())];
                    size_t veces = 1 + hasta(moneda(10) ? 600 : 4);
                    for (size_t i = 0; i < veces; i++) nodo->push_back(e);
                }
                break;
            case 2:
                if (nodo->is_object() && !nodo->empty()) {
                    auto it = nodo->begin();
                    std::advance(it, hasta(nodo->size()));
                    nodo->erase(it);
                } else if (nodo->is_array() && !nodo->empty()) {
                    nodo->erase(hasta(nodo->size()));
                }
                break;
            case 3:
                *nodo = numero();
                break;
            case 4:
                *nodo = texto();
                break;
            default:
                if (nodo->is_object())
                    (*nodo)[moneda() ? "claves" : "pieza"] = valor(3);
                else
                    *nodo = Json::array({*nodo});
                break;
        }
    }

    // Byte damage to a document's text.
    void danar(std::string& s) {
        size_t n = 1 + hasta(4);
        for (size_t i = 0; i < n && !s.empty(); i++) {
            size_t at = hasta(s.size());
            switch (hasta(3)) {
                case 0:
                    s[at] = char(hasta(256));
                    break;
                case 1:
                    s.erase(at, 1 + hasta(8));
                    break;
                default:
                    s.insert(at, 1, "{}[],:\"0-e."[hasta(11)]);
                    break;
            }
        }
    }

private:
    std::mt19937 rng_;
};

std::vector<Json> semillas() {
    using namespace planes;
    std::vector<Json> v;
    v.push_back(toJson(plan(3)));

    Plan p = plan(1);
    p.Piezas = {{"hoja", {ruta("M0 0 L5 5"), rect()}}, {"rama", {usaPieza("hoja"), usaPieza("hoja")}}};
    Escena e = escenaOriginal({rect(), usaPieza("rama")});
    e.Estilo = "brenk-dimensional";
    e.Camara = {{0, 0, 0, 1}, {1, 10, 10, 2, 30, 10}};
    Capa s;
    s.Tipo = "stickman";
    s.Alto = 300;
    s.Rasgo = "barba";
    s.Gestos = {{0, -22, -39, 22, -39, 0, 0, 0}, {1, -10, -80, 22, -39, 0.5, 1, 0}};
    Capa c;
    c.Tipo = "caja";
    c.Ancho = c.Alto = c.Fondo = 50;
    c.Perfil = {{0, 0}, {1, 0}, {0, 1}};
    c.Material = "madera";
    c.Claves = {{0, 0, 0, 1, 0, 1, 0, 1}, {1, 5, 5}};
    e.Capas.push_back(s);
    e.Capas.push_back(c);
    p.Escenas.push_back(e);
    p.Sonido = {SonidoPlano{"lluvia", {EfectoPlano{"golpe", 0.5}}}};
    v.push_back(toJson(p));
    return v;
}

}  // namespace

TEST(PlanFuzz, ArbitraryDocumentsNeverCrashTheValidator) {
    Generador g(20240611);
    const auto base = semillas();
    for (const auto& s : base) {
        Plan p;
        ASSERT_TRUE(fromJson(s, p));
        ASSERT_TRUE(p.Validar()) << p.Validar().error().text();
    }

    size_t aceptados = 0, rechazados = 0;
    for (int i = 0; i < 4000; i++) {
        Json doc;
        if (i % 5 == 4) {
            doc = g.valor(5);
        } else {
            doc = base[g.hasta(base.size())];
            size_t n = 1 + g.hasta(8);
            for (size_t k = 0; k < n; k++) g.mutar(doc);
        }

        // The tree itself, which may hold numbers JSON text cannot (NaN, infinities).
        Plan p;
        (void)fromJson(doc, p);
        Result<void> r = p.Validar();
        (r ? aceptados : rechazados)++;
        if (!r) {
            EXPECT_FALSE(r.error().text().empty());
        }

        // What passes once passes again after a trip through plan.json.
        if (auto texto = marshal(p)) {
            auto otra = decodeJson<Plan>(*texto);
            ASSERT_TRUE(otra) << *texto;
            Result<void> r2 = otra->Validar();
            EXPECT_EQ(planes::texto(r2), planes::texto(r)) << *texto;
        }

        // The same document as damaged text.
        std::string texto = doc.dump(-1, ' ', false, Json::error_handler_t::replace);
        if (i % 2) g.danar(texto);
        Plan q;
        if (decodeJsonInto(texto, q) || true) (void)q.Validar();

        Accion a;
        if (decodeJsonInto(texto, a) || true) (void)a.Validar();
    }
    // The mutations stay close enough to real plans to reach both outcomes.
    EXPECT_GT(aceptados, 20u);
    EXPECT_GT(rechazados, 1000u);
    EXPECT_FALSE(Validar(nullptr));
}
