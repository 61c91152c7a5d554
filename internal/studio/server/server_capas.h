#pragma once
// The layer-frame routes: the window's capture loop stores each frame of an
// animated layer and then tells the studio that the drawing is complete or
// that it failed (or asks to draw it again). The frame cache belongs to the
// project store (project/layers.h); these routes check, read and pass on.
//
// Also the layer statuses of the project payload ("layers") and of the state
// poll ("layerJobs"), each with the address the window draws it from.
#include "base/json.h"
#include "project/project.h"

namespace studio {

class Server;
class Response;
class Request;
struct Snapshot;

// PUT /api/layer-frames/{key}/{i}: the raw body is the PNG of frame i, or,
// with the query's w and h, its pixels (w × h RGBA rows, straight alpha),
// encoded to a PNG by the store after the answer.
void layerFrame(Server& s, Response& w, Request& r);
// POST /api/layer-frames/{key}/done: {"frames", "error", "retry"}.
void layerDone(Server& s, Response& w, Request& r);

// The statuses of p's layers, in layer order, with their addresses.
Json payloadLayers(Server& s, const Project& p);
// The layers the window must draw now.
Json snapshotLayerJobs(Snapshot& snap);

}  // namespace studio
