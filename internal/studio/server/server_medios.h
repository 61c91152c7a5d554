#pragma once
// The media, shell and library routes: open a folder, file or allowed page
// with the desktop's handler, ask for a folder, stream a media file, its
// thumbnail or one frame of it, store a recording made at the window, clean
// up a voice take, pull the sound out of a video, and list, import, trash and
// rename library files. Every path they take is resolved inside the work
// folder by Abs, links followed.
#include <string>
#include <vector>

namespace studio {

class Server;
class Response;
class Request;

// The link prefixes the open route hands to the desktop by default: web
// pages of the services and tools the window points to.
const std::vector<std::string>& enlacesPorDefecto();
// Whether a link begins, byte for byte, with one of the allowed prefixes.
bool enlacePermitido(const std::vector<std::string>& permitidos, const std::string& url);
// Whether a file may be opened with its program: a regular file (links
// followed) of a media kind, or a subtitle file (.ass, .srt, .vtt).
bool canOpenWithApp(const std::string& path);

void abrir(Server& s, Response& w, Request& r);
void pickFolder(Server& s, Response& w, Request& r);
void media(Server& s, Response& w, Request& r);
void thumb(Server& s, Response& w, Request& r);
void mediaFrame(Server& s, Response& w, Request& r);
void recordSave(Server& s, Response& w, Request& r);
void audioEnhance(Server& s, Response& w, Request& r);
void extractAudio(Server& s, Response& w, Request& r);
void library(Server& s, Response& w, Request& r);
void libImport(Server& s, Response& w, Request& r);
void libTrash(Server& s, Response& w, Request& r);
void libRename(Server& s, Response& w, Request& r);

}  // namespace studio
