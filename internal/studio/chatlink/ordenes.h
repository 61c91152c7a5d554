#pragma once
// Window orders: the chat actions that only the window carries out for the
// assistant, each waiting for the window's one answer.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/json.h"
#include "base/timeutil.h"

namespace studio {

// The one answer a request waits for from the window: room for one value.
template <class T>
struct Buzon {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<T> valor;
    // Never blocks: the request was taken out of the link before, so only one answer comes.
    void enviar(T v) {
        {
            std::lock_guard lk(mu);
            if (valor) return;
            valor = std::move(v);
        }
        cv.notify_all();
    }
};

// One window order: a chat action that only the window can carry out. The
// state poll publishes the first five fields under "orden"; the window takes
// the order and reports its result through the control route.
struct ordenChat {
    std::string id;           // 20 lower-case hexadecimal digits
    std::string herramienta;  // the action's name
    double segundo = 0;       // where the playhead goes (ir_a_frase, ir_a_segundo)
    std::string texto;        // the narration text (narrar)
    Time vence;               // the deadline
    bool tomada = false;      // the window took it
    std::shared_ptr<Buzon<std::string>> respuesta = std::make_shared<Buzon<std::string>>();
    std::string vista;        // what "pantalla" reported
    double posicion = 0;
    static constexpr auto jsonFields() {
        return std::tuple{field("id", &ordenChat::id), field("herramienta", &ordenChat::herramienta),
                          field("segundo", &ordenChat::segundo), field("texto", &ordenChat::texto, kOmitEmpty),
                          field("vence", &ordenChat::vence)};
    }
};

// The text an order's window answer must equal for the order to succeed.
std::string_view resultadoOrden(std::string_view herramienta);

}  // namespace studio
