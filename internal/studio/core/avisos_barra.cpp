/*
 * Turns what waits now into a set of text keys, compares it with the set of the previous check,
 * and calls destacar with true when a key appears and with false when the last new one is gone.
 * The first complete check only fills vistos. Each later one replaces it, so a key that goes and
 * comes back counts as new.
 */
#include "core/avisos_barra.h"

namespace studio {

void AvisosBarra::revisar(const ChatAvisosFn* chat, const std::function<void(bool)>& destacar, const Time& now) {
    std::set<std::string> actuales;
    std::string pedidoDelCine;
    if (chat && *chat) {
        auto st = (*chat)();
        // A busy lock skips this check; the next tick catches up.
        if (!st) return;
        bool activo = st->directo || st->codigo.empty() || now.before(st->codigoHasta);
        if (st->permiso && st->permisoPanel.empty()) actuales.insert("permiso:" + st->permisoId);
        if (activo && st->frase && !st->fraseManual) actuales.insert("frase:" + st->fraseId);
        if (activo && st->cine) {
            const std::string& e = st->cineEstado;
            // The state is part of the key, so a film that goes from "revisión" to "error" calls
            // for attention again.
            if (e == "revisión" || e == "error" || e == "fallo") actuales.insert("cine:" + st->cineId + ":" + e);
            if (e != "listo") pedidoDelCine = st->cinePedido;
        }
    }
    for (const auto& [id, status] : pedidos) {
        if (!pedidoDelCine.empty() && id == pedidoDelCine) continue;
        actuales.insert("pedido:" + id + ":" + status);
    }
    if (!vistos) {
        // What already waits at start never calls for attention.
        vistos = std::move(actuales);
        nuevos.clear();
        return;
    }
    // The earlier size tells a set that has just emptied from one that was already empty, so
    // destacar(false) is not repeated on every check.
    size_t antes = nuevos.size();
    std::erase_if(nuevos, [&](const std::string& k) { return !actuales.count(k); });
    bool aparecio = false;
    for (const auto& k : actuales) {
        if (!vistos->count(k)) {
            nuevos.insert(k);
            aparecio = true;
        }
    }
    vistos = std::move(actuales);
    if (aparecio) {
        if (destacar) destacar(true);
    } else if (antes > 0 && nuevos.empty()) {
        if (destacar) destacar(false);
    }
}

}  // namespace studio
