#include "project/overlays.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/files.h"
#include "core/gofmt.h"
#include "project/tracks.h"

namespace studio {

namespace {

bool oneOf(std::string_view w, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), w) != words.end();
}

// The coverage of every pixel, row by row.
std::vector<uint8_t> maskPixels(int w, int h, std::string_view shape) {
    std::vector<uint8_t> px(size_t(w) * size_t(h));
    const double cx = w / 2.0, cy = h / 2.0;
    const double r = 0.14 * std::min(w, h);
    for (int j = 0; j < h; j++) {
        for (int i = 0; i < w; i++) {
            double x = i + 0.5, y = j + 0.5, g;
            if (shape == "circle") {
                double d = std::hypot((x - cx) / cx, (y - cy) / cy);
                g = (1 - d) * std::min(w, h) * 0.5;
            } else {
                double dx = std::max(std::abs(x - cx) - (cx - r), 0.0);
                double dy = std::max(std::abs(y - cy) - (cy - r), 0.0);
                g = r - std::hypot(dx, dy);
            }
            px[size_t(j) * size_t(w) + size_t(i)] = uint8_t(std::round(std::clamp(g + 0.5, 0.0, 1.0) * 255));
        }
    }
    return px;
}

struct PngFailure {
    char text[512] = {0};
};

void pngError(png_structp png, png_const_charp msg) {
    auto* f = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(f->text, sizeof f->text, "png: %s", msg ? msg : "error");
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Encodes the rows into an open file; the text of the first failure, else "".
// Kept free of objects with destructors: libpng leaves by longjmp.
void encodeGray(FILE* file, const uint8_t* px, int w, int h, PngFailure& failure) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, pngError, pngWarning);
    if (!png) {
        std::snprintf(failure.text, sizeof failure.text, "png: sin memoria");
        return;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(failure.text, sizeof failure.text, "png: sin memoria");
        return;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int j = 0; j < h; j++) png_write_row(png, px + size_t(j) * size_t(w));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
}

}  // namespace

Result<std::string> overlayShape(std::string_view word) {
    std::string w = foldName(word);
    if (oneOf(w, {"", "rect", "cuadro", "rectangulo"})) return std::string("rect");
    if (oneOf(w, {"round", "redondo", "esquinas", "redondeado"})) return std::string("round");
    if (oneOf(w, {"circle", "ovalo", "elipse", "circulo"})) return std::string("circle");
    return fail("forma: rect, round (esquinas redondeadas) o circle");
}

Result<std::string> overlayFit(std::string_view word) {
    std::string w = foldName(word);
    if (oneOf(w, {"", "cover", "fill", "llenar", "rellenar"})) return std::string("cover");
    if (oneOf(w, {"contain", "fit", "ajustar", "completo"})) return std::string("contain");
    return fail("ajuste: cover (llenar el recuadro) o contain (que se vea entero)");
}

Result<void> writeShapeMask(const std::string& path, int w, int h, std::string_view shape) {
    if (w <= 0 || h <= 0) return fail(Errorf("png: invalid format: invalid image size: %dx%d", w, h));
    std::vector<uint8_t> px = maskPixels(w, h, shape);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(pathError("open", path, errno));
    FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        int err = errno;
        ::close(fd);
        return fail(pathError("open", path, err));
    }
    PngFailure failure;
    encodeGray(file, px.data(), w, h, failure);
    bool flushed = std::fflush(file) == 0;
    int err = errno;
    bool closed = std::fclose(file) == 0;
    if (!closed && flushed) err = errno;
    if (failure.text[0]) return fail(std::string(failure.text));
    if (!flushed || !closed) return fail(pathError("write", path, err));
    return {};
}

}  // namespace studio
