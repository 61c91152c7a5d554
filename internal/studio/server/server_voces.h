#pragma once
// The voice routes: the voice catalogue, narration, voice previews, the recordings that can become a voice sample, making a
// sample for the local engine, and opening the voice-cloning app. The work
// belongs to voices/; these handlers hold no lock.
#include <cstdint>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace studio {

class Server;
class Response;
class Request;
class Library;
struct MediaItem;

// The media of the recordings, audio and imported folders (in that order,
// each in its own) that have sound and last at least 8 seconds.
Result<std::vector<MediaItem>> ChatterboxFuentes(const Context& ctx, Library& library);

// The most a preview request's body holds; its route reads one byte more
// to tell a longer body.
inline constexpr int64_t kMuestraCuerpo = 1024;

void voces(Server& s, Response& w, Request& r);
void narrar(Server& s, Response& w, Request& r);
void muestraVoz(Server& s, Response& w, Request& r);
void vocesFuentes(Server& s, Response& w, Request& r);
void vozChatterboxCrear(Server& s, Response& w, Request& r);
void voiceboxAbrir(Server& s, Response& w, Request& r);

}  // namespace studio
