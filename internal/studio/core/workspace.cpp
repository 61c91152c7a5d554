#include "core/workspace.h"

#include <map>

#include "core/strings.h"

namespace studio {

std::string KindOf(std::string_view name) {
    static const std::map<std::string, std::string, std::less<>> table = {
        {".mp4", "video"},  {".mov", "video"},  {".m4v", "video"},  {".webm", "video"}, {".mkv", "video"},
        {".avi", "video"},  {".jpg", "image"},  {".jpeg", "image"}, {".png", "image"},  {".webp", "image"},
        {".bmp", "image"},  {".gif", "image"},  {".tif", "image"},  {".tiff", "image"}, {".heic", "image"},
        {".heif", "image"}, {".mp3", "audio"},  {".wav", "audio"},  {".m4a", "audio"},  {".aac", "audio"},
        {".ogg", "audio"},  {".flac", "audio"}, {".opus", "audio"},
    };
    for (size_t i = name.size(); i-- > 0;) {
        char c = name[i];
        if (c == '/' || c == '\\') return "";
        if (c == '.') {
            auto it = table.find(toLowerASCII(name.substr(i)));
            return it == table.end() ? "" : it->second;
        }
    }
    return "";
}

}  // namespace studio
