/*
 * Packs a map of names and contents into a zip or tar held in a string, with libarchive writing
 * straight into a buffer sized beforehand.
 */
#include "support/archivos.h"

#include <archive.h>
#include <archive_entry.h>

namespace studio::testing {

std::string archiveOf(const std::map<std::string, std::string>& files, bool zip) {
    // The buffer cannot grow once libarchive has its address, so room is reserved first: 1 MiB to
    // spare and, per entry, 512 bytes beyond its name and content.
    size_t room = 1 << 20;
    for (const auto& [name, content] : files) room += name.size() + content.size() + 512;
    std::string out(room, '\0');
    size_t used = 0;
    struct archive* a = archive_write_new();
    if (zip) archive_write_set_format_zip(a);
    else archive_write_set_format_pax_restricted(a);
    archive_write_open_memory(a, out.data(), out.size(), &used);
    for (const auto& [name, content] : files) {
        bool folder = !name.empty() && name.back() == '/';
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_size(e, folder ? 0 : la_int64_t(content.size()));
        archive_entry_set_filetype(e, folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, 0755);
        archive_write_header(a, e);
        if (!folder) archive_write_data(a, content.data(), content.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    // Closing writes the end of the archive and so still raises used; the trim has to follow it.
    out.resize(used);
    return out;
}

}  // namespace studio::testing
