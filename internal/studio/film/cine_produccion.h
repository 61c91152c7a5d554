#pragma once
// The AI Film job's two film-side operations: the plan of an earlier AI film
// as the base of a new version (planBase), and the production task that
// turns an approved job into a verified MP4 in "Generados IA" (producirCine).
// The job itself lives in the chat link (server/cine_chat.h); the task
// reports only through pasoCine and never holds the link's lock while it
// works.
#include <memory>
#include <string>

#include "acciones/film.h"
#include "base/error.h"
#include "server/cine_chat.h"

namespace studio {

class Core;
class Films;
class Server;
struct Narrador;

// The validated plan of the AI film id in the agents' folder, with the
// labels of its rotulos.json (the person's edits) put back into it.
Result<acciones::Plan> planBase(const std::string& carpetaAgentes, const std::string& id);

// What the production task works with.
struct ProduccionCine {
    Core* core = nullptr;
    const Narrador* narrador = nullptr;
    Films* films = nullptr;
    double limite = kLimiteProduccion;  // seconds for the whole task (tests shorten it)
};

// Starts the production task of the job with the voice in the background.
void producirCine(Server& s, const ProduccionCine& p, std::shared_ptr<cineChat> job, std::string voz);

}  // namespace studio
