#pragma once
// Taskbar notices: when something waits for the person while the window is
// in the background (a work request that needs an answer or failed, an
// approval the chat assistant asks for, a phrase it proposes, an AI film that
// needs a look), the window's taskbar entry asks for attention until the
// person looks. The folder watcher runs the check on every tick.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "base/timeutil.h"

namespace studio {

// What the notices read of the chat link's state, taken under its lock.
struct ChatAvisos {
    bool permiso = false;  // an approval request is pending
    std::string permisoId, permisoPanel;
    bool directo = false;
    std::string codigo;
    Time codigoHasta;   // end of the code's validity
    bool frase = false;  // a phrase proposal is pending
    std::string fraseId;
    bool fraseManual = false;
    bool cine = false;  // the chat has an AI film
    std::string cineId, cineEstado, cinePedido;
};
// Reads the chat link's state without waiting for its lock: nothing when the
// lock is busy.
using ChatAvisosFn = std::function<std::optional<ChatAvisos>()>;

struct AvisosBarra {
    // Work requests that wait for the person: id to status.
    std::map<std::string, std::string> pedidos;
    // The keys of the previous check; absent before the first one.
    std::optional<std::set<std::string>> vistos;
    // The keys that appeared after the first check and are still there.
    std::set<std::string> nuevos;

    // One check. chat is null when the chat link is not offered; destacar
    // starts (true) or stops (false) the taskbar's call for attention.
    void revisar(const ChatAvisosFn* chat, const std::function<void(bool)>& destacar, const Time& now = Time::now());
};

}  // namespace studio
