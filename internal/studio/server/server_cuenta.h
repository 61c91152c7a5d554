#pragma once
// The account routes: the account state, the browser sign-in and its return,
// signing out, the account pages, the community profile and the live
// classes. The work belongs to the App's Cuenta (account/cuenta.h).
#include "base/json.h"

namespace studio {

class Server;
class Response;
class Request;
struct Snapshot;

void cuentaVer(Server& s, Response& w, Request& r);
void cuentaAccion(Server& s, Response& w, Request& r);
void cuentaPerfil(Server& s, Response& w, Request& r);
// GET lists the classes; POST books a seat in {id}.
void cuentaClases(Server& s, Response& w, Request& r);
// The open return of the browser sign-in.
void cuentaVolver(Server& s, Response& w, Request& r);

// The state poll's "cuenta": the account state, signed out without an account client.
Json snapshotCuenta(Snapshot& snap);
// Whether this build has the maker's account service (the settings' "cuentaEnLinea"):
// without it the window offers no sign-in, which could only fail.
bool cuentaEnLinea(Server& s);

}  // namespace studio
