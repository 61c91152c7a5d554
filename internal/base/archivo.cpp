/*
 * Walks archives with libarchive and writes zips in memory. Both public walks pass recorrer a
 * lambda that opens their source; it turns each header into an EntradaArchivo and hands the
 * visitor one Contenido, which reads from whatever entry the archive handle stands on. When a
 * TopeArchivo is given, inflated bytes are drawn from it and its context is polled, so one bound
 * can span several walks. escribirZip stands apart and collects libarchive's output in a string.
 */
#include "base/archivo.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/files.h"
#include "base/gofmt.h"

namespace studio {

namespace {

Error noValido(struct archive* a) {
    const char* why = archive_error_string(a);
    return Errorf("el archivo descargado no es un zip válido: %w", Error(why ? why : "?"));
}

// One object serves the whole walk. Content is a forward stream: a second read of an entry
// continues where the first stopped, and the next header moves the handle on, so a visitor must
// read during its own visit.
class Contenido : public ContenidoArchivo {
public:
    Contenido(struct archive* a, TopeArchivo* tope) : a_(a), tope_(tope) {}

    // Counts n bytes inflated against the bound, if any; the end of its
    // context stops the read as well.
    Result<void> gastar(int64_t n) {
        if (!tope_) return {};
        TRY(tope_->ctx.err());
        // With inflado at 100, a read of 60 leaves 40; another 60 fails and sets it to 0, so later
        // non-empty reads fail too.
        if (n > tope_->inflado) {
            tope_->inflado = 0;
            return fail(kInfladoDeMas);
        }
        tope_->inflado -= n;
        return {};
    }

    Result<void> copiarA(const std::string& out, int mode, int64_t tope) override {
        // O_NOFOLLOW refuses a symbolic link as the last part of out. The umask trims the mode
        // given here and an existing file ignores it, hence the fchmod that follows.
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) return fail(pathError("open", out, errno));
        ::fchmod(fd, mode_t(mode));
        const void* buf;
        size_t size;
        la_int64_t off;
        int r;
        while ((r = archive_read_data_block(a_, &buf, &size, &off)) == ARCHIVE_OK) {
            // The whole block is charged, even the part beyond tope, because libarchive has
            // already inflated it.
            if (auto ok = gastar(int64_t(size)); !ok) {
                ::close(fd);
                return ok;
            }
            // Blocks come with their offset (sparse entries leave holes).
            if (off >= tope) break;
            // With tope 100, a block of 50 bytes at offset 80 writes 20; the next one, at 130,
            // ends the loop.
            size_t n = size_t(std::min<int64_t>(int64_t(size), tope - off));
            if (::pwrite(fd, buf, n, off) != ssize_t(n)) {
                int err = errno;
                ::close(fd);
                return fail(pathError("write", out, err));
            }
        }
        if (::close(fd) != 0) return fail(pathError("close", out, errno));
        // ARCHIVE_OK here means the loop stopped at tope, ARCHIVE_EOF that the entry ended. On an
        // error the partly written file stays for the caller to deal with.
        if (r != ARCHIVE_OK && r != ARCHIVE_EOF) return fail(noValido(a_));
        return {};
    }

    Result<std::string> leer(int64_t tope) override {
        std::string out;
        char buf[1 << 16];
        while (int64_t(out.size()) < tope) {
            // The request shrinks to the room left, so out never grows past tope.
            la_ssize_t n = archive_read_data(a_, buf, size_t(std::min<int64_t>(sizeof buf, tope - int64_t(out.size()))));
            if (n < 0) return fail(noValido(a_));
            if (n == 0) break;
            TRY(gastar(n));
            out.append(buf, size_t(n));
        }
        return out;
    }

private:
    struct archive* a_;
    TopeArchivo* tope_;
};

}  // namespace

namespace {

using Visita = std::function<Result<void>(const EntradaArchivo&, ContenidoArchivo&)>;

// Reads the archive that abrir opens on a, entry by entry: a zip alone
// through its central directory when tope bounds the read, else a zip or a
// tar under any compression.
Result<void> recorrer(const std::function<int(struct archive*)>& abrir, TopeArchivo* tope, const Visita& visit) {
    struct archive* a = archive_read_new();
    struct Closer {
        struct archive* a;
        ~Closer() { archive_read_free(a); }
    } closer{a};
    if (tope) {
        // Passing an entry by in a streamed zip or a compressed tar inflates
        // all of it; the central directory says where the next one starts.
        archive_read_support_format_zip_seekable(a);
    } else {
        archive_read_support_format_zip(a);
        archive_read_support_format_tar(a);
        archive_read_support_filter_all(a);
    }
    if (abrir(a) != ARCHIVE_OK) return fail(noValido(a));
    Contenido contenido(a, tope);
    archive_entry* e = nullptr;
    while (true) {
        // Checked per header as well, so a visitor that reads no content still stops when the
        // context ends.
        if (tope) TRY(tope->ctx.err());
        int r = archive_read_next_header(a, &e);
        if (r == ARCHIVE_EOF) return {};
        // A warning still leaves a usable header, so the entry is visited.
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return fail(noValido(a));
        const char* name = archive_entry_pathname(e);
        EntradaArchivo entrada;
        entrada.nombre = name ? name : "";
        entrada.carpeta = archive_entry_filetype(e) == AE_IFDIR;
        entrada.archivo = archive_entry_filetype(e) == AE_IFREG;
        if (archive_entry_size_is_set(e)) entrada.tamano = archive_entry_size(e);
        // Content the visitor leaves unread is skipped by the next header call.
        TRY(visit(entrada, contenido));
    }
}

}  // namespace

Result<void> recorrerArchivo(const std::string& path, const Visita& visit) {
    return recorrer([&](struct archive* a) { return archive_read_open_filename(a, path.c_str(), 1 << 16); },
                    nullptr, visit);
}

Result<void> recorrerZipEnMemoria(std::string_view datos, TopeArchivo& tope, const Visita& visit) {
    return recorrer([&](struct archive* a) { return archive_read_open_memory(a, datos.data(), datos.size()); },
                    &tope, visit);
}

Result<std::string> escribirZip(const std::vector<ArchivoZip>& archivos, const Time& mod) {
    struct archive* a = archive_write_new();
    struct Closer {
        struct archive* a;
        ~Closer() { archive_write_free(a); }
    } closer{a};
    std::string out;
    // libarchive takes the returned count as the bytes consumed, so it must be n for a full write.
    auto escribir = [](struct archive*, void* dest, const void* buf, size_t n) -> la_ssize_t {
        static_cast<std::string*>(dest)->append(static_cast<const char*>(buf), n);
        return la_ssize_t(n);
    };
    auto error = [a] {
        const char* why = archive_error_string(a);
        return Errorf("no pude escribir el zip: %w", Error(why ? why : "?"));
    };
    // A last block of 1 byte turns off the padding that would otherwise follow the end of the zip.
    if (archive_write_set_format_zip(a) != ARCHIVE_OK ||
        archive_write_set_options(a, "zip:compression=deflate") != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(a, 1) != ARCHIVE_OK ||
        archive_write_open(a, &out, nullptr, escribir, nullptr) != ARCHIVE_OK)
        return fail(error());
    int64_t secs = mod.unix();
    for (const auto& f : archivos) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname_utf8(e, f.nombre.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, la_int64_t(f.datos.size()));
        archive_entry_set_mtime(e, time_t(secs), 0);
        bool ok = archive_write_header(a, e) == ARCHIVE_OK &&
                  (f.datos.empty() || archive_write_data(a, f.datos.data(), f.datos.size()) == la_ssize_t(f.datos.size()));
        archive_entry_free(e);
        if (!ok) return fail(error());
    }
    // Closing writes the central directory, so out is a complete zip only after this succeeds.
    if (archive_write_close(a) != ARCHIVE_OK) return fail(error());
    return out;
}

}  // namespace studio
