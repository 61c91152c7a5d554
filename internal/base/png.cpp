/*
 * Turns raw 8-bit pixels into PNG bytes held in a string, and PNG bytes into RGBA pixels. Encoding
 * uses libpng's row interface, whose callbacks append to a PngSink and report an error by jumping
 * back into encodePNG. Decoding uses the simplified png_image interface, which returns a status
 * and keeps its message in the image.
 */
#include "base/png.h"

#include <png.h>

#include <climits>
#include <csetjmp>
#include <vector>

#include "base/gofmt.h"

namespace studio {

namespace {

struct PngSink {
    std::string out;
    std::string err;
};

void writeData(png_structp png, png_bytep data, png_size_t n) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    sink->out.append(reinterpret_cast<const char*>(data), n);
}

void flushData(png_structp) {}

void onError(png_structp png, png_const_charp msg) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    sink->err = msg ? msg : "error";
    // libpng does not allow an error handler to return, so the message is stored before the jump.
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

}  // namespace

Result<std::string> encodePNG(const uint8_t* pixels, int width, int height, int channels, int level) {
    if (width <= 0 || height <= 0) return fail(Sprintf("png: tamaño inválido %dx%d", width, height));
    int colorType;
    if (channels == 1) {
        colorType = PNG_COLOR_TYPE_GRAY;
    } else if (channels == 4) {
        colorType = PNG_COLOR_TYPE_RGBA;
    } else {
        return fail(Sprintf("png: %d canales no soportados", channels));
    }
    PngSink sink;
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    size_t stride = size_t(width) * size_t(channels);
    // Rows point into the caller's buffer without a copy: width 3 with 4 channels gives a stride
    // of 12, so row 2 starts at byte 24.
    for (int y = 0; y < height; y++) rows[size_t(y)] = const_cast<png_bytep>(pixels + size_t(y) * stride);

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, onError, onWarning);
    if (!png) return fail("png: sin memoria");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return fail("png: sin memoria");
    }
    // setjmp gives 0 at first and nonzero when onError jumps here from a libpng call below. sink
    // and rows are built above it, so the jump skips no destructor.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return fail("png: " + sink.err);
    }
    png_set_write_fn(png, &sink, writeData, flushData);
    if (level >= 0) png_set_compression_level(png, level > 9 ? 9 : level);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::move(sink.out);
}

Result<PNGImage> decodePNG(std::string_view bytes, int64_t maxPixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        std::string why = image.message;
        png_image_free(&image);
        return fail("png: " + why);
    }
    // Only the header has been read, so an oversized image costs no pixel buffer. The 64-bit
    // product keeps 70000x70000 (4,900,000,000) from wrapping.
    if (int64_t(image.width) * int64_t(image.height) > maxPixels || image.width > INT32_MAX ||
        image.height > INT32_MAX) {
        png_image_free(&image);
        return fail(Sprintf("png: la imagen mide %dx%d", int64_t(image.width), int64_t(image.height)));
    }
    // The format must be set before PNG_IMAGE_SIZE, which depends on it: 2x2 in RGBA needs 16
    // bytes.
    image.format = PNG_FORMAT_RGBA;
    PNGImage out;
    out.width = int(image.width);
    out.height = int(image.height);
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        std::string why = image.message;
        png_image_free(&image);
        return fail("png: " + why);
    }
    return out;
}

}  // namespace studio
