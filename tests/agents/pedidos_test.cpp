// Work requests changed by the console tool, as the agent changes them, and
// by the desktop program at the same time.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "agents/brenk.h"
#include "app/app.h"
#include "base/files.h"
#include "base/filepath.h"
#include "requests/requests.h"
#include "support/tempapp.h"

using namespace studio;
using studio::testing::brenk;
using studio::testing::TempApp;

namespace {

std::string nuevo(App& app) {
    NewRequestInput in;
    in.kind = "edicion";
    in.comment = "Quita el logo del final";
    return app.Requests->Create(Context::background(), in)->id;
}

}  // namespace

TEST(PedidosConsola, StatusAndNoteGoThroughTheStore) {
    TempApp t;
    std::string id = nuevo(*t.app);
    auto estado = brenk({"pedido", "estado", id, "necesita_respuesta", "--nota", "¿Azul o rojo?"});
    ASSERT_EQ(estado.code, 0) << estado.err;
    EXPECT_EQ(estado.json(), (Json{{"estado", "necesita_respuesta"}, {"ok", true}}));
    auto nota = brenk({"pedido", "nota", id, "Voy", "por", "el", "azul"});
    ASSERT_EQ(nota.code, 0) << nota.err;
    auto r = t->Requests->Load(id);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, "necesita_respuesta");
    ASSERT_EQ(r->messages.size(), 2u);
    EXPECT_EQ(r->messages[0].from, "Claude");
    EXPECT_EQ(r->messages[0].text, "¿Azul o rojo?");
    EXPECT_EQ(r->messages[1].text, "Voy por el azul");
    // The brief was written again by the console tool's save.
    auto md = readFile(pathJoin(t->Requests->dir(id), "PEDIDO.md")).value_or("");
    EXPECT_NE(md.find("- **Estado:** necesita_respuesta\n"), std::string::npos);
    EXPECT_NE(md.find("> Voy por el azul\n"), std::string::npos);

    auto missing = brenk({"pedido", "nota", "r-no-esta", "hola"});
    EXPECT_NE(missing.code, 0);
    EXPECT_NE(missing.err.find("pedido no encontrado: r-no-esta"), std::string::npos) << missing.err;
}

// Each change holds the record's lock across its load and its save: of
// changes made at once by several console tools and by this program, none
// is lost.
TEST(PedidosConsola, ChangesFromSeveralProgramsAreAllKept) {
    TempApp t;
    std::string id = nuevo(*t.app);
    constexpr int kN = 6;
    std::vector<std::thread> tools;
    for (int i = 0; i < kN; i++)
        tools.emplace_back([&, i] { EXPECT_EQ(brenk({"pedido", "nota", id, "consola", std::to_string(i)}).code, 0); });
    for (int i = 0; i < kN; i++) ASSERT_TRUE(t->Requests->AddMessage(id, "tú", "ventana " + std::to_string(i)));
    for (auto& th : tools) th.join();
    std::set<std::string> texts;
    for (const auto& m : t->Requests->Load(id)->messages) texts.insert(m.text);
    EXPECT_EQ(texts.size(), size_t(2 * kN));
}
