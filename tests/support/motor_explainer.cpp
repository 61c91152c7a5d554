/*
 * Copies the fixture engine into a folder of the test, takes the hash of the copied index as the
 * reviewed release and points the app's settings at the copy. The destructor puts the earlier
 * release back, but leaves the settings as they are.
 */
#include "support/motor_explainer.h"

#include <filesystem>
#include <stdexcept>

#include "base/digest.h"
#include "base/files.h"
#include "styles/explainer.h"

#ifndef TOLVANE_SOURCE_DIR
#define TOLVANE_SOURCE_DIR "."
#endif

namespace studio::testing {

MotorDePrueba::MotorDePrueba(App& app, std::string dir) : dir_(std::move(dir)), antes_(motorRevisado()) {
    std::error_code ec;
    std::filesystem::copy(std::string(TOLVANE_SOURCE_DIR) + "/tests/styles/motor", dir_,
                          std::filesystem::copy_options::recursive, ec);
    if (ec) throw std::runtime_error("copiar el motor de prueba: " + ec.message());
    auto index = readFile(dir_ + "/huellas.json");
    if (!index) throw std::runtime_error(index.error().text());
    // Every throw above comes before this global change: a constructor that throws runs no
    // destructor, so nothing would put antes_ back.
    fijarMotorRevisadoParaPruebas({sha256Hex(*index), kRevisionMotorPrueba});
    app.Store->UpdateConfig([&](Config& c) { c.ExplainerLib = dir_; });
}

MotorDePrueba::~MotorDePrueba() { fijarMotorRevisadoParaPruebas(antes_); }

}  // namespace studio::testing
