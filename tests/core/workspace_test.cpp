/*
 * Pins down how work folder paths are laid out and guarded, and how file names are made. The
 * fixture gives each test a sandboxed root, and the tests then call Ensure, Abs and Rel on real
 * folders and links, since the answers depend on what the disk holds. The naming tests are mostly
 * tables of input and wanted output, with UniquePath run against real files because it claims a
 * name by creating it. The last test moves from folder to folder inside a sandboxed home to see
 * which default is chosen.
 */
#include "core/workspace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "base/filepath.h"
#include "base/files.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "platform/userdirs.h"
#include "support/sandbox.h"

using namespace studio;
namespace fs = std::filesystem;

namespace {

struct WorkspaceTest : ::testing::Test {
    studio::testing::Sandbox box;
    // Declaration order matters here: the path comes from the sandbox and the workspace from the
    // path. The folder itself appears in SetUp, after all three exist.
    std::string root = box.sub("Tolvane");
    Workspace ws{root};
    void SetUp() override { fs::create_directories(root); }
};

// Folds both outcomes into one string so a table can hold values and errors side by side. The "ok:
// " prefix keeps a returned path from passing for an error message.
std::string errText(const Result<std::string>& r) {
    return r ? "ok: " + *r : r.error().text();
}

}  // namespace

TEST_F(WorkspaceTest, FolderTableAndFolder) {
    std::vector<std::string> keys;
    for (const auto& f : folderTable()) keys.push_back(f.Key);
    EXPECT_EQ(keys, (std::vector<std::string>{"generados", "editados", "importados", "audios", "grabaciones",
                                              "imagenes", "referencias", "claude"}));
    EXPECT_EQ(ws.Folder("claude"), root + "/Proyectos Claude");
    EXPECT_EQ(ws.Folder("importados"), root + "/Videos importados");
    // An unknown key gives the root itself, not an error or an empty path.
    EXPECT_EQ(ws.Folder("nada"), root);
    EXPECT_EQ(ws.Hidden("tmp"), root + "/.brenk/tmp");
    EXPECT_EQ(*marshal(folderTable()[5]), R"({"key":"imagenes","name":"Imágenes","kind":"image"})");
}

TEST_F(WorkspaceTest, EnsureLaysOutEveryFolderAndReportsTheFirstFailure) {
    ASSERT_TRUE(ws.Ensure());
    for (const auto& f : folderTable()) EXPECT_TRUE(dirExists(ws.Folder(f.Key))) << f.Name;
    for (const auto& h : hiddenSubdirs()) EXPECT_TRUE(dirExists(ws.Hidden(h))) << h;
    EXPECT_TRUE(ws.Ensure());  // again on a laid-out folder

    EXPECT_EQ(Workspace{}.Ensure().error().text(), "no hay carpeta de trabajo configurada");

    Workspace other{box.sub("otro")};
    fs::create_directories(other.Root);
    // A plain file already holding a folder's name makes mkdir fail at that row, so the error has
    // to name that row.
    ASSERT_TRUE(writeFile(other.Root + "/Editados", "no soy carpeta"));
    auto r = other.Ensure();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text().rfind("no se pudo crear Editados: mkdir ", 0), 0u) << r.error().text();
    EXPECT_TRUE(dirExists(other.Folder("generados")));  // the rows before it were made
}

TEST_F(WorkspaceTest, AbsAndRelRefuseWhatLiesOutsideTheRoot) {
    fs::create_directories(root + "/Editados");
    fs::create_directories(box.sub("afuera"));
    // This sibling's path begins with the root's own text, so a bare prefix comparison would take
    // "Tolvane2/x" for something inside "Tolvane".
    fs::create_directories(box.sub("Tolvane2"));
    ASSERT_TRUE(writeFile(box.sub("afuera/secreto.txt"), "x"));
    fs::create_symlink(box.sub("afuera"), root + "/Editados/salida");
    fs::create_symlink(box.sub("afuera/nuevo.txt"), root + "/colgante");  // a dangling link leading out
    fs::create_symlink(root + "/Editados", root + "/atajo");              // a link that stays inside

    const std::string outside = "la ruta está fuera de la carpeta de trabajo";
    struct Case {
        std::string in, want;
    } cases[] = {
        {"../otro", outside},
        {"..\\otro", outside},
        {box.sub("afuera/secreto.txt"), outside},
        {box.sub("Tolvane2/x"), outside},
        {"Editados/salida/secreto.txt", outside},
        {"Editados/salida", outside},
        {"colgante", outside},
        {"/", outside},
        {"   ", "ruta vacía"},
        {"", "ruta vacía"},
        {"Generados IA/clip.mp4", "ok: " + root + "/Generados IA/clip.mp4"},
        {"Editados\\clip.mp4", "ok: " + root + "/Editados/clip.mp4"},
        {" a/../b ", "ok: " + root + "/b"},
        {root + "/Editados/../Audios/x.wav", "ok: " + root + "/Audios/x.wav"},
        {"..notas", "ok: " + root + "/..notas"},
        {"atajo/clip.mp4", "ok: " + root + "/atajo/clip.mp4"},
        {root, "ok: " + root},
    };
    // Backslashes count as separators, and outer blanks go before the path is cleaned: " a/../b "
    // becomes "a/../b" and then "b" under the root. A leading ".." is refused as a whole path
    // element, which is why "..notas" passes.
    for (const auto& c : cases) EXPECT_EQ(errText(ws.Abs(c.in)), c.want) << c.in;

    EXPECT_EQ(*ws.Rel(root), ".");
    EXPECT_EQ(*ws.Rel(root + "/"), ".");
    EXPECT_EQ(*ws.Rel(root + "/Proyectos Claude/capas/a.png"), "Proyectos Claude/capas/a.png");
    EXPECT_EQ(*ws.Rel(root + "/..notas"), "..notas");
    EXPECT_EQ(errText(ws.Rel("Editados/x")), outside);  // relative: not a path Rel can place
    EXPECT_EQ(errText(ws.Rel(root + "/Editados/salida/secreto.txt")), outside);
    EXPECT_EQ(errText(Workspace{}.Abs("x")), outside);
}

TEST_F(WorkspaceTest, ARootReachedThroughALinkIsStillTheRoot) {
    fs::create_directories(root + "/Editados");
    fs::create_symlink(root, box.sub("enlace"));
    Workspace viaLink{box.sub("enlace")};
    // Rel compares where the paths really lead, so either spelling of the root gives the same
    // relative path. Abs keeps the spelling the workspace was built with, here the link's.
    EXPECT_EQ(*viaLink.Rel(root + "/Editados/a.mp4"), "Editados/a.mp4");
    EXPECT_EQ(*viaLink.Abs("Editados/a.mp4"), box.sub("enlace/Editados/a.mp4"));
    EXPECT_EQ(*ws.Rel(box.sub("enlace/Editados/a.mp4")), "Editados/a.mp4");
}

TEST(Naming, KindOf) {
    EXPECT_EQ(KindOf("VIDEO.MP4"), "video");
    // The dot belongs to the folder part, so the file has no extension and no kind.
    EXPECT_EQ(KindOf("carpeta.vieja/archivo"), "");
    EXPECT_EQ(KindOf(".heic"), "image");
    EXPECT_EQ(KindOf("voz.Opus"), "audio");
    EXPECT_EQ(KindOf("notas.txt"), "");
}

TEST(Naming, SafeName) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"  a:b?.txt.. ", "a_b_.txt"},
        {"...", "archivo"},
        {"", "archivo"},
        {"<x>|\"y\"*\\z/", "_x___y___z_"},
        {"a\tb\x01"
         "c",
         "a_b_c"},
        {"año \xff.mp4", "año \xEF\xBF\xBD.mp4"},
        {std::string(100, 'a'), std::string(80, 'a')},
        {repeat("ñ", 100), repeat("ñ", 80)},
    };
    // Each forbidden or control character becomes one underscore, so "<x>|" turns into "_x__". The
    // limit of 80 counts characters, not bytes: 80 "ñ" take 160 bytes and are kept whole. A name
    // with nothing left falls back to "archivo".
    for (const auto& c : cases) EXPECT_EQ(SafeName(c.in), c.want) << c.in;
}

TEST(Naming, SafeNameFitsTheFileSystemsLimit) {
    studio::TempDir dir;
    std::string name = SafeName(repeat("😀", 90));
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(validUTF8(name));
    // Each emoji takes 4 bytes, so the 80 characters otherwise allowed would need 320. The cut
    // falls at 63, or 252 bytes, because a 64th would reach 256 and pass the limit of 255.
    EXPECT_EQ(name, repeat("😀", 63));
    EXPECT_TRUE(writeFile(dir.join(name), "x"));
}

TEST(Naming, Slug) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"¡Hola, Mundo Cruel!", "hola-mundo-cruel"},
        {"Año Ñandú", "ano-nandu"},
        {"---", "pelicula"},
        {"Ø", "pelicula"},
        {"  Ça  va?  ", "ca-va"},
        {"ÀÉÎÕÜ 123", "aeiou-123"},
        {repeat("ab ", 20), "ab-ab-ab-ab-ab-ab-ab-ab-ab-ab-ab-ab-ab-a"},
        {repeat("abc ", 15), "abc-abc-abc-abc-abc-abc-abc-abc-abc-abc"},  // cut on a hyphen, trimmed again
    };
    // The limit is 40 characters. Thirteen "ab-" make 39, leaving room for one "a"; ten "abc-"
    // make exactly 40, and trimming the final hyphen leaves 39. Text that yields no usable letters
    // or digits becomes "pelicula".
    for (const auto& c : cases) EXPECT_EQ(Slug(c.in), c.want) << c.in;
    EXPECT_LE(Slug(repeat("palabra ", 10)).size(), 40u);
}

TEST(Naming, UniquePathCountsUpAndReservesTheName) {
    studio::TempDir dir;
    ASSERT_TRUE(writeFile(dir.join("video.mp4"), "1"));
    ASSERT_TRUE(writeFile(dir.join("video (2).mp4"), "2"));
    EXPECT_EQ(*UniquePath(dir.path(), "video.mp4"), dir.join("video (3).mp4"));
    EXPECT_TRUE(fileExists(dir.join("video (3).mp4")));  // reserved
    // The file left by the previous call already holds (3), so the same request moves on to (4).
    EXPECT_EQ(*UniquePath(dir.path(), "video.mp4"), dir.join("video (4).mp4"));
    EXPECT_EQ(*UniquePath(dir.path(), "nuevo.wav"), dir.join("nuevo.wav"));

    ASSERT_TRUE(writeFile(dir.join("archivo"), ""));
    EXPECT_EQ(*UniquePath(dir.path(), "archivo"), dir.join("archivo (2)"));
    ASSERT_TRUE(mkdirAll(dir.join("carpeta.vieja")));
    // The number goes before the last dot even when the name taken belongs to a folder.
    EXPECT_EQ(*UniquePath(dir.path(), "carpeta.vieja"), dir.join("carpeta (2).vieja"));

    // A numbered name still fits in 255 bytes.
    std::string longName = std::string(251, 'x') + ".mp4";
    ASSERT_TRUE(writeFile(dir.join(longName), ""));
    auto p = UniquePath(dir.path(), longName);
    ASSERT_TRUE(p) << p.error().text();
    // The taken name is 251 + 4 = 255 bytes long. Adding " (2)" needs 4 more, so the stem gives up
    // 4 and ends at 247, with the extension intact.
    EXPECT_EQ(pathBase(*p), std::string(247, 'x') + " (2).mp4");

    // A folder that does not exist ends the search with its error.
    auto missing = UniquePath(dir.join("no/existe"), "a.mp4");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(kNotExist));
}

TEST(Naming, UniquePathNeverGivesTwoCallersTheSameName) {
    studio::TempDir dir;
    std::vector<std::string> got(64);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&, t] {
            // Each thread writes its own eight slots, t * 8 to t * 8 + 7, so the vector needs no
            // lock. A failed call leaves an empty string, which the last check looks for.
            for (int i = 0; i < 8; i++) got[t * 8 + i] = UniquePath(dir.path(), "toma.wav").value_or("");
        });
    }
    for (auto& th : threads) th.join();
    std::set<std::string> distinct(got.begin(), got.end());
    EXPECT_EQ(distinct.size(), got.size());
    EXPECT_EQ(distinct.count(""), 0u);
}

TEST(Naming, NewIDShape) {
    std::regex shape("r[0-9]{6}-[0-9]{6}-[0-9a-f]{6}");
    std::string a = newID("r"), b = newID("r");
    EXPECT_TRUE(std::regex_match(a, shape)) << a;
    // Two IDs made back to back may share the same digits for the time, so the random tail has to
    // tell them apart.
    EXPECT_NE(a, b);
    EXPECT_EQ(newID("p")[0], 'p');
}

TEST(WorkFolderPlace, DefaultAndOlderFolders) {
    studio::testing::Sandbox box;
    EXPECT_EQ(defaultWorkspaceFor(kDefaultEdition), box.home() + "/Tolvane");
    // Creating this folder changes the answer: the default moves from the home folder into Videos.
    fs::create_directories(box.home() + "/Videos");
    EXPECT_EQ(defaultWorkspaceFor(kDefaultEdition), box.home() + "/Videos/Tolvane");
    EXPECT_EQ(defaultWorkspaceFor(*findEdition("piloto")), box.home() + "/Videos/Tolvane Piloto");
    EXPECT_EQ(defaultWorkspaceFor(*findEdition("dimensional")), *executableDir() + "/Taller");
    EXPECT_EQ(legacyWorkspacesFor(kDefaultEdition),
              (std::vector<std::string>{box.home() + "/Videos/Quillane", box.home() + "/Videos/Dravik"}));
    EXPECT_TRUE(legacyWorkspacesFor(*findEdition("piloto")).empty());
    EXPECT_TRUE(legacyWorkspacesFor(*findEdition("ravidor")).empty());
}
