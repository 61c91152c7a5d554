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

class Contenido : public ContenidoArchivo {
public:
    explicit Contenido(struct archive* a) : a_(a) {}

    Result<void> copiarA(const std::string& out, int mode, int64_t tope) override {
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) return fail(pathError("open", out, errno));
        ::fchmod(fd, mode_t(mode));
        const void* buf;
        size_t size;
        la_int64_t off;
        int r;
        while ((r = archive_read_data_block(a_, &buf, &size, &off)) == ARCHIVE_OK) {
            // Blocks come with their offset (sparse entries leave holes).
            if (off >= tope) break;
            size_t n = size_t(std::min<int64_t>(int64_t(size), tope - off));
            if (::pwrite(fd, buf, n, off) != ssize_t(n)) {
                int err = errno;
                ::close(fd);
                return fail(pathError("write", out, err));
            }
        }
        if (::close(fd) != 0) return fail(pathError("close", out, errno));
        if (r != ARCHIVE_OK && r != ARCHIVE_EOF) return fail(noValido(a_));
        return {};
    }

private:
    struct archive* a_;
};

}  // namespace

Result<void> recorrerArchivo(const std::string& path,
                             const std::function<Result<void>(const EntradaArchivo&, ContenidoArchivo&)>& visit) {
    struct archive* a = archive_read_new();
    struct Closer {
        struct archive* a;
        ~Closer() { archive_read_free(a); }
    } closer{a};
    archive_read_support_format_zip(a);
    archive_read_support_format_tar(a);
    archive_read_support_filter_all(a);
    if (archive_read_open_filename(a, path.c_str(), 1 << 16) != ARCHIVE_OK) return fail(noValido(a));
    Contenido contenido(a);
    archive_entry* e = nullptr;
    while (true) {
        int r = archive_read_next_header(a, &e);
        if (r == ARCHIVE_EOF) return {};
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return fail(noValido(a));
        const char* name = archive_entry_pathname(e);
        EntradaArchivo entrada;
        entrada.nombre = name ? name : "";
        entrada.carpeta = archive_entry_filetype(e) == AE_IFDIR;
        entrada.archivo = archive_entry_filetype(e) == AE_IFREG;
        TRY(visit(entrada, contenido));
    }
}

}  // namespace studio
