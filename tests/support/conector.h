#pragma once
// A stand-in chat connector for a test: an empty script at bin/brenk-ravidor
// under a folder, which the program finds in place of its own while this
// object lives.
#include <functional>
#include <string>

namespace studio::testing {

class ConectorDePrueba {
public:
    explicit ConectorDePrueba(const std::string& dir);
    ~ConectorDePrueba();
    ConectorDePrueba(const ConectorDePrueba&) = delete;
    ConectorDePrueba& operator=(const ConectorDePrueba&) = delete;

    const std::string& ruta() const { return ruta_; }

private:
    std::string ruta_;
    std::function<std::string()> antes_;
};

}  // namespace studio::testing
