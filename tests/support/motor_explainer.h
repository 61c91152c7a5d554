#pragma once
// The fixture engine of the film-style tests (tests/styles/motor): a small
// Davirazad Adavi folder with its index, copied into the test's sandbox so
// that a test may change it, and accepted as the reviewed release while the
// copy lives.
#include <string>

#include "app/app.h"
#include "styles/explainer.h"

namespace studio::testing {

// The revision the fixture stands for.
inline constexpr const char* kRevisionMotorPrueba = "87e202f5c1d0b3a4e6f7081920a1b2c3d4e5f607";

class MotorDePrueba {
public:
    // Copies the fixture to dir and makes app's settings point at it.
    MotorDePrueba(App& app, std::string dir);
    ~MotorDePrueba();
    MotorDePrueba(const MotorDePrueba&) = delete;
    MotorDePrueba& operator=(const MotorDePrueba&) = delete;

    const std::string& dir() const { return dir_; }
    std::string path(const std::string& rel) const { return dir_ + "/" + rel; }

private:
    std::string dir_;
    MotorRevisado antes_;  // the reviewed release before, put back at the end
};

}  // namespace studio::testing
