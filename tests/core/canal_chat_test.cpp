// The chat link's sealed channel and its key file.
#include "core/canal_chat.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/files.h"
#include "platform/protect.h"
#include "support/tempapp.h"

using namespace studio;
using namespace studio::testing;

TEST(CanalChat, SealsAndOpensWithItsKeyAndLabelOnly) {
    CanalChat a(std::string(32, 'a')), b(std::string(32, 'b'));
    std::string plain = "{\"Args\":{},\"Hora\":1,\"Nombre\":\"estado\"}";
    std::string s1 = a.seal(plain, kEtiquetaEnlace), s2 = a.seal(plain, kEtiquetaEnlace);
    // Sealing adds a fixed 28 bytes: the 38 bytes of plain become 66.
    EXPECT_EQ(s1.size(), plain.size() + 28);
    EXPECT_NE(s1, s2);  // a fresh nonce each time
    EXPECT_EQ(*a.open(s1, kEtiquetaEnlace), plain);
    EXPECT_FALSE(b.open(s1, kEtiquetaEnlace));
    // The key is right and only the label differs, so the label takes part in the check.
    EXPECT_FALSE(a.open(s1, "TVNchaX"));
    std::string flipped = s1;
    // One changed bit must make open fail, not return altered text.
    flipped[20] ^= 1;
    EXPECT_FALSE(a.open(flipped, kEtiquetaEnlace));
    // 27 bytes is one short of the fixed overhead, so no sealed text can be this small.
    EXPECT_FALSE(a.open(s1.substr(0, 27), kEtiquetaEnlace));
    // An empty message is valid: open succeeds with "", which differs from its failure.
    EXPECT_EQ(*a.open(a.seal("", "x"), "x"), "");
}

TEST(CanalChat, TheKeyFileIsWrittenOnceAndReadBack) {
    TempApp t;
    std::string path = t.home + "/enlace-ravidor.json";
    EXPECT_FALSE(leerCanal(path));
    ASSERT_TRUE(GuardarPermisoChat(t.home));
    auto text = readFile(path);
    ASSERT_TRUE(text);
    // A JSON string of Base64; the raw key is nowhere in the clear.
    ASSERT_TRUE(text->starts_with("\"") && text->ends_with("\""));
    // Drops the two JSON quotes before decoding.
    auto blob = base64Decode(text->substr(1, text->size() - 2));
    ASSERT_TRUE(blob);
    auto key = unprotect(*blob);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 32u);
    EXPECT_EQ(text->find(*key), std::string::npos);
    // A second call keeps the key.
    ASSERT_TRUE(GuardarPermisoChat(t.home));
    EXPECT_EQ(*readFile(path), *text);
    auto c1 = leerCanal(path), c2 = leerCanal(path);
    ASSERT_TRUE(c1 && c2);
    // Two separate reads give the same key, so one channel opens what the other sealed.
    EXPECT_EQ(*c2->open(c1->seal("x", "y"), "y"), "x");
    ASSERT_TRUE(borrarPermisoChat(path));
    // Removing the permission leaves the file in place holding null, which reads as no channel.
    EXPECT_EQ(*readFile(path), "null");
    EXPECT_FALSE(leerCanal(path));
    ASSERT_TRUE(writeFile(path, "\"no es base64!\""));
    EXPECT_FALSE(leerCanal(path));
}
