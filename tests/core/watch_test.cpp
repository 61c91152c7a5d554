#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <filesystem>

#include "core/avisos_barra.h"
#include "base/files.h"
#include "base/filepath.h"
#include "core/watch.h"
#include "support/sandbox.h"

using namespace studio;

namespace {

void touch(const std::string& p, int64_t when) {
    if (!fileExists(p) && !dirExists(p)) {
        ASSERT_TRUE(writeFile(p, "x"));
    }
    struct utimbuf t {time_t(when), time_t(when)};
    ASSERT_EQ(utime(p.c_str(), &t), 0) << p;
}

}  // namespace

TEST(Watch, LatestModLooksTwoLevelsDown) {
    studio::TempDir tmp;
    std::string root = tmp.join("w");
    ASSERT_TRUE(mkdirAll(root + "/a/b/c"));
    touch(root + "/a/b/c/hondo.txt", 5000);  // three levels below: not seen
    touch(root + "/a/b/c", 1000);
    touch(root + "/a/b/nivel2.txt", 3000);   // inside a direct subfolder: seen
    touch(root + "/a/b", 1000);
    touch(root + "/a/f.txt", 2000);
    touch(root + "/a", 1000);
    EXPECT_EQ(latestMod(root + "/a", 2).unix(), 3000);
    EXPECT_EQ(latestMod(root + "/a", 1).unix(), 2000);
    EXPECT_EQ(latestMod(root + "/a", 3).unix(), 5000);
    EXPECT_TRUE(latestMod(root + "/no-existe", 2).isZero());
}

TEST(Watch, ScanRecordsFirstThenReportsChanges) {
    studio::TempDir tmp;
    std::vector<std::string> folders;
    for (const char* n : {"p", "q", "r"}) {
        folders.push_back(tmp.join(n));
        ASSERT_TRUE(mkdirAll(folders.back()));
        touch(folders.back(), 1000);
    }
    FolderScan scan(folders);
    auto first = scan.scan();
    EXPECT_FALSE(first.changed);
    EXPECT_TRUE(first.pedidos);  // the requests folder is read once at start
    EXPECT_FALSE(scan.scan().changed);
    // Two folders changing within one tick: one change.
    touch(folders[0] + "/uno", 2000);
    touch(folders[2] + "/dos", 2000);
    auto t = scan.scan();
    EXPECT_TRUE(t.changed);
    EXPECT_FALSE(t.pedidos);
    touch(folders[1] + "/pedido.json", 3000);
    t = scan.scan();
    EXPECT_TRUE(t.changed);
    EXPECT_TRUE(t.pedidos);
    // An entry that only became older is no change.
    touch(folders[0] + "/uno", 1200);
    EXPECT_FALSE(scan.scan().changed);
}

TEST(Watch, ThirteenFoldersInOrder) {
    Workspace ws{"/t"};
    auto f = watchedFolders(ws);
    ASSERT_EQ(f.size(), 13u);
    EXPECT_EQ(f[0], "/t/.brenk/proyectos");
    EXPECT_EQ(f[kWatchPedidos], "/t/.brenk/pedidos");
    EXPECT_EQ(f[3], "/t/Editados");
    EXPECT_EQ(f[10], "/t/Proyectos Claude/capas");
    EXPECT_EQ(f[11], "/t/.brenk/cache/capas");
    EXPECT_EQ(f[12], "/t/Proyectos Claude/estilos");
}

TEST(AvisosBarra, FlashesOnNewNoticesAndStopsWhenResolved) {
    AvisosBarra av;
    std::vector<bool> calls;
    auto flash = [&](bool on) { calls.push_back(on); };
    av.pedidos = {{"r1", "necesita_respuesta"}};
    av.revisar(nullptr, flash);
    EXPECT_TRUE(calls.empty());  // waiting at start: no flashing
    av.revisar(nullptr, flash);
    EXPECT_TRUE(calls.empty());

    av.pedidos["r2"] = "error";
    av.revisar(nullptr, flash);
    av.pedidos["r3"] = "necesita_respuesta";
    av.revisar(nullptr, flash);
    EXPECT_EQ(calls, (std::vector<bool>{true, true}));
    av.pedidos.erase("r2");
    av.revisar(nullptr, flash);
    EXPECT_EQ(calls.size(), 2u);  // one still waits
    av.pedidos.erase("r3");
    av.revisar(nullptr, flash);
    EXPECT_EQ(calls, (std::vector<bool>{true, true, false}));
    // A change of waiting status is a new notice.
    av.pedidos["r1"] = "error";
    av.revisar(nullptr, flash);
    EXPECT_EQ(calls.back(), true);
}

TEST(AvisosBarra, ChatLinkNotices) {
    Time now = Time::fromUnix(1000000);
    ChatAvisos st;
    bool busy = false;
    ChatAvisosFn fn = [&]() -> std::optional<ChatAvisos> {
        if (busy) return std::nullopt;
        return st;
    };
    AvisosBarra av;
    std::vector<bool> calls;
    auto flash = [&](bool on) { calls.push_back(on); };
    av.revisar(&fn, flash, now);

    // The AI film's request does not flash as a request while the film is not ready.
    st.cine = true;
    st.cineId = "f1";
    st.cinePedido = "r9";
    st.cineEstado = "produciendo";
    av.pedidos["r9"] = "necesita_respuesta";
    av.revisar(&fn, flash, now);
    EXPECT_TRUE(calls.empty());
    st.cineEstado = "revisión";
    av.revisar(&fn, flash, now);
    EXPECT_EQ(calls, (std::vector<bool>{true}));
    EXPECT_TRUE(av.nuevos.count("cine:f1:revisión"));

    // With an expired code a phrase does not count; an approval does.
    st.codigo = "ABC";
    st.codigoHasta = now.add(-1);
    st.frase = true;
    st.fraseId = "x1";
    av.revisar(&fn, flash, now);
    EXPECT_FALSE(av.vistos->count("frase:x1"));
    EXPECT_TRUE(av.vistos->count("pedido:r9:necesita_respuesta"));  // the link is no longer active
    st.permiso = true;
    st.permisoId = "p1";
    size_t before = calls.size();
    av.revisar(&fn, flash, now);
    EXPECT_TRUE(av.vistos->count("permiso:p1"));
    EXPECT_EQ(calls.size(), before + 1);

    // A busy lock changes nothing.
    auto seen = *av.vistos;
    busy = true;
    st.permisoId = "p2";
    av.revisar(&fn, flash, now);
    EXPECT_EQ(*av.vistos, seen);
}
