/*
 * Signs a person in through the browser and keeps the resulting session encrypted in a file.
 * Entrar stores a pending entry and opens the service's page; Volver takes that entry when the
 * state matches, trades the code for a token and saves it. The pending entry lives in memory under
 * mu_, while the session is read from its file each time it is needed. Requests pass through
 * pedir, which turns a refusal into an error with its status, and conSesion adds the token and
 * drops a session the service rejects. Without an accepted base address these requests fail before
 * reaching the network.
 */
#include "account/cuenta.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/base64.h"
#include "base/digest.h"
#include "base/files.h"
#include "base/filepath.h"
#include "base/gofmt.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "core/secrets.h"
#include "platform/abrir.h"
#include "platform/desktop.h"

namespace studio {

namespace {

// "cuenta.json" holds the protected, Base64 form of the sign-in only.
struct registroCuenta {
    std::string sesion;
    static constexpr auto jsonFields() { return std::tuple{field("sesion", &registroCuenta::sesion)}; }
};

// The verifier travels only in this body; the address opened in the browser carries just its hash.
struct canjeCuenta {
    std::string codigo, verificador;
    static constexpr auto jsonFields() {
        return std::tuple{field("codigo", &canjeCuenta::codigo), field("verificador", &canjeCuenta::verificador)};
    }
};

struct respuestaCanje {
    std::string token;
    PerfilCuenta perfil;
    static constexpr auto jsonFields() {
        return std::tuple{field("token", &respuestaCanje::token), field("perfil", &respuestaCanje::perfil)};
    }
};

struct respuestaError {
    std::string error;
    static constexpr auto jsonFields() { return std::tuple{field("error", &respuestaError::error)}; }
};

// The scheme, host and port of an address: "https", "example.org", "443".
struct partesBase {
    std::string esquema, host, puerto;
};

std::optional<partesBase> partirBase(std::string_view base) {
    size_t sep = base.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    partesBase p{std::string(base.substr(0, sep)), "", ""};
    std::string_view resto = base.substr(sep + 3);
    // A base is scheme and host (a path may follow); a query, a fragment or
    // user details in it would change where the calls go.
    if (resto.find_first_of("?#@\\") != std::string_view::npos) return std::nullopt;
    // Without a slash find gives npos, and substr then takes all the rest.
    std::string_view autoridad = resto.substr(0, resto.find('/'));
    size_t dos = autoridad.rfind(':');
    // An address in brackets has colons of its own, so it is kept whole as the host and no port is
    // split off.
    if (dos != std::string_view::npos && autoridad.find(']') == std::string_view::npos) {
        p.puerto = std::string(autoridad.substr(dos + 1));
        autoridad = autoridad.substr(0, dos);
        // "host:" with nothing after the colon is refused, like a port with anything but digits.
        if (p.puerto.empty() || p.puerto.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    }
    p.host = std::string(autoridad);
    if (p.host.empty()) return std::nullopt;
    for (char c : p.host) {
        // The cast matters where char is signed: without it bytes from 0x80 up would count as
        // negative and be refused along with spaces and control characters.
        if (uint8_t(c) <= ' ') return std::nullopt;
    }
    return p;
}

}  // namespace

std::string baseCuenta(std::string_view base) {
    std::string b = trimSpace(base);
    while (b.ends_with('/')) b.pop_back();
    auto p = partirBase(b);
    if (!p) return "";
    if (p->esquema == "https") return b;
    if (p->esquema == "http" && p->host == "127.0.0.1") return b;
    return "";
}

// n counts random bytes, not characters: 24 bytes give a text of 32.
std::string azar(size_t n) {
    return base64URLEncode(randBytes(n));
}

// The hash can go in an address because the verifier cannot be worked out from it; showing the
// verifier later proves that the same program began the sign-in.
std::string retoDe(std::string_view verificador) {
    return base64URLEncode(sha256Sum(verificador));
}

// Works in one pass, so the "&" of an entity it has just written is not escaped again. Single
// quotes stay as they are, so an attribute holding the result needs double quotes.
std::string htmlEsc(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Trimmed first, so that outer spaces do not use up the n characters.
std::string recortar(std::string_view s, size_t n) {
    return truncateRunes(trimSpace(s), n);
}

Cuenta::Cuenta(std::string dir, std::string_view base, std::function<void()> avisar)
    : ahora([] { return Time::now(); }),
      abrir([](const std::string& url) { return OpenURL(url); }),
      dir_(std::move(dir)),
      base_(baseCuenta(base)),
      avisar_(std::move(avisar)) {
    // An empty function stands in for a missing one, so callers can call avisar_ without testing
    // it.
    if (!avisar_) avisar_ = [] {};
    // An empty base is a valid way to have no online account and logs nothing; only a refused one
    // is worth a warning.
    if (!base.empty() && base_.empty())
        logWarning("cuenta: la dirección del servicio no es https; la cuenta en línea queda apagada");
}

std::string Cuenta::archivo() const {
    return pathJoin(dir_, std::string(kArchivoCuenta));
}

std::string Cuenta::host() const {
    auto p = partirBase(base_);
    return p ? p->host : base_;
}

Result<void> Cuenta::configuradaOError() const {
    if (!configurada()) return fail("esta copia de Tolvane no tiene configurada la cuenta en línea");
    return {};
}

Result<void> Cuenta::Entrar(int puerto) {
    TRY(configuradaOError());
    auto nueva = std::make_unique<entradaCuenta>(entradaCuenta{azar(24), azar(32), ahora().add(kVenceEntrada)});
    // The values are URL-safe Base64 and digits: form encoding keeps them as they are.
    std::string url = base_ + "/entrar?app=1&estado=" + nueva->estado + "&puerto=" + std::to_string(puerto) +
                      "&reto=" + retoDe(nueva->verificador);
    // Kept for comparing only, never followed: once the lock is released another call may free the
    // entry.
    entradaCuenta* mia = nueva.get();
    {
        std::lock_guard lk(mu_);
        // Stored before the browser opens, because the answer may come back at once. It replaces
        // any earlier entry, so only the newest page can finish the sign-in.
        entrada_ = std::move(nueva);
    }
    if (auto r = abrir(url); !r) {
        // Dropped only while it is still this one: a newer "entrar" stays.
        std::lock_guard lk(mu_);
        if (entrada_.get() == mia) entrada_.reset();
        // The opener's own sentence would only say the same again.
        if (r.error().is(kNoSeAbrio)) return fail(Error::wrap("no pude abrir el navegador", r.error()));
        return fail(Errorf("no pude abrir el navegador: %w", r.error()));
    }
    return {};
}

// A browser that comes back after this finds no entry, and Volver refuses it.
void Cuenta::CancelarEntrada() {
    std::lock_guard lk(mu_);
    entrada_.reset();
}

Result<void> Cuenta::Volver(const Context& ctx, std::string_view codigo, std::string_view estado) {
    std::unique_ptr<entradaCuenta> tomada;
    {
        std::lock_guard lk(mu_);
        // A wrong state leaves the entry waiting, so a stray request cannot spend it. A right one
        // moves it out under the lock, so two calls cannot both use it.
        if (entrada_ && constantTimeEqual(estado, entrada_->estado)) tomada = std::move(entrada_);
    }
    // A taken sign-in is spent whatever follows.
    if (!tomada || !ahora().before(tomada->vence) || codigo.empty() || codigo.size() > 256)
        return fail("esta entrada ya no vale. Vuelve a Tolvane y elige «Entrar» otra vez");
    auto cuerpo = TRY(encodeValue(canjeCuenta{std::string(codigo), tomada->verificador}));
    auto texto = TRY(pedir(ctx, "POST", "/api/app/canjear", "", cuerpo));
    respuestaCanje r;
    TRY(entender(texto, r));
    if (r.token.empty()) return fail("el servidor de cuentas respondió algo que no pude comprobar");
    Time t = ahora();
    // A token that cannot be saved is not kept in memory either: the sign-in fails and avisar_ is
    // not called.
    if (auto w = guardarSesion(sesionCuenta{r.token, r.perfil, t, t}); !w)
        return fail(Errorf("no pude guardar la sesión en este equipo: %w", w.error()));
    avisar_();
    return {};
}

Result<void> Cuenta::Salir(const Context& ctx) {
    // The service is told when it can be; signing out never waits on it.
    if (auto s = leerSesion(); s && configurada()) (void)pedir(ctx, "POST", "/api/app/salir", s->token);
    // The result speaks of the local file only; a failed call to the service is ignored, and
    // avisar_ runs even if the removal failed.
    auto quitada = guardarSesion(std::nullopt);
    avisar_();
    return quitada;
}

CuentaEstado Cuenta::Estado() {
    CuentaEstado e;
    if (!configurada()) return e;
    {
        std::lock_guard lk(mu_);
        // An expired entry counts as not signing in, but it is left in place here.
        e.entrando = entrada_ && ahora().before(entrada_->vence);
    }
    if (auto s = leerSesion()) {
        e.con = true;
        e.nombre = s->perfil.nombre;
        e.correo = s->perfil.correo;
        e.redes = s->perfil.redes;
        if (!s->desde.isZero()) e.desde = s->desde.local().format("2006-01-02");
    }
    return e;
}

// A missing file, broken JSON, a text that does not decrypt and an empty token all read the same:
// no session.
std::optional<sesionCuenta> Cuenta::leerSesion() const {
    auto texto = readOwnFile(archivo());
    if (!texto) return std::nullopt;
    registroCuenta reg;
    if (!decodeJsonInto(*texto, reg) || reg.sesion.empty()) return std::nullopt;
    std::string plano = decryptKey(reg.sesion);
    if (plano.empty()) return std::nullopt;
    sesionCuenta s;
    if (!decodeJsonInto(plano, s) || s.token.empty()) return std::nullopt;
    return s;
}

Result<void> Cuenta::guardarSesion(const std::optional<sesionCuenta>& s) const {
    std::string path = archivo();
    if (!s) {
        // A file that is already gone counts as removed, so signing out twice succeeds.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(pathError("remove", path, errno));
        return {};
    }
    auto plano = TRY(encodeValue(*s));
    // Encryption comes before any write, so a failure here leaves the former session file
    // untouched.
    auto protegido = TRY(encryptKey(plano));
    TRY(mkdirAll(dir_, 0700));
    auto doc = TRY(encodeValue(registroCuenta{protegido}));
    // Readable by the owner alone, and replaced in one step so that a reader never meets half a
    // file.
    return writeFileAtomic(path, doc, 0600);
}

Result<std::string> Cuenta::pedir(const Context& ctx, std::string_view metodo, std::string_view ruta,
                                  std::string_view token, const std::optional<std::string>& cuerpo) const {
    TRY(configuradaOError());
    HttpRequest req{.method = std::string(metodo), .url = base_ + std::string(ruta)};
    if (cuerpo) {
        req.body = *cuerpo;
        req.headers.push_back({"Content-Type", "application/json"});
    }
    if (!token.empty()) req.headers.push_back({"Authorization", "Bearer " + std::string(token)});
    req.maxBody = kMaxRespuestaCuenta;
    // A redirect is an answer: the token and the code go to the base alone.
    req.followRedirects = false;
    auto resp = http_.send(ctx, req);
    if (!resp) {
        logWarning("cuenta: %v", resp.error());
        return fail(Error::wrap(Errorf("no pude conectar con %s. Revisa tu conexión", host()).text(), resp.error()));
    }
    // A redirect, not being followed, lands here too and is reported as a refusal.
    if (resp->status < 200 || resp->status > 299) {
        respuestaError re;
        if (!decodeJsonInto(resp->body, re)) re.error.clear();
        Error e = re.error.empty() ? Errorf("el servidor de cuentas respondió %d", resp->status) : Error(re.error);
        // conSesion relies on this detail to tell a rejected token from other failures.
        e.withDetail(std::make_shared<errEstadoHTTP>(resp->status, re.error));
        return fail(e);
    }
    return std::move(resp->body);
}

Result<sesionCuenta> Cuenta::conSesion(const Context& ctx, std::string_view metodo, std::string_view ruta,
                                       const std::optional<std::string>& cuerpo, std::string* respuesta) {
    TRY(configuradaOError());
    auto s = leerSesion();
    if (!s) return fail("primero entra con tu cuenta");
    auto r = pedir(ctx, metodo, ruta, s->token, cuerpo);
    if (!r) {
        const auto* d = r.error().as<errEstadoHTTP>();
        // Only these two statuses end the session; a lost connection or a 500 keeps it, so the
        // person stays signed in.
        if (d && (d->estado == 401 || d->estado == 403)) {
            (void)guardarSesion(std::nullopt);
            avisar_();
            return fail("tu sesión se cerró. Entra otra vez");
        }
        return fail(r.error());
    }
    // Written only on success, and a null pointer means that the caller does not want the body.
    if (respuesta) *respuesta = std::move(*r);
    return *s;
}

}  // namespace studio
